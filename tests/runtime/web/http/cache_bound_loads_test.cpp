// The cache folder's bound in the running player, as a page meets it: bodies loaded at once by
// XMLHttpRequest, far above the bound, each read whole while the bound's passes run (the task
// pool's workers held busy until every body was delivered and the passes had ended, so that every
// read comes after them); and a start whose pass over thousands of copies is held at its
// beginning while the page's frames and timers go on. A real server on 127.0.0.1 answers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "runtime/core/files/file_holds.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/async_task.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/web/http/cache_bound.h"
#include "runtime/web/http/network.h"
#include "tests/support/file_io.h"
#include "tests/support/folder_use.h"
#include "tests/support/http_server.h"
#include "tests/support/player_fixture.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/zeros_zip.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLoaders = R"JS(
var results = {};
function note(tag, text) { results[tag] = results[tag] ? results[tag] + ' then ' + text : text; }
function digest(buffer) {
  var b = new Uint8Array(buffer), h = 0;
  for (var i = 0; i < b.length; i++) h = (h * 31 + b[i]) >>> 0;
  return b.length + ':' + h;
}
function load(tag, url) {
  var x = new XMLHttpRequest();
  x.open('GET', url, true);
  x.responseType = 'arraybuffer';
  x.addEventListener('load', function () { note(tag, 'ok ' + digest(x.response)); });
  x.addEventListener('error', function (e) { note(tag, 'error ' + x.status + ' ' + e.message); });
  x.send();
}
)JS";

std::string digestOf(const std::string& bytes) {
    uint32_t h = 0;
    for (unsigned char c : bytes) h = h * 31 + c;
    return std::to_string(bytes.size()) + ":" + std::to_string(h);
}

// Keeps every worker of the task pool busy until opened, so that work posted meanwhile (a file
// read) waits behind it. A new item goes to the worker with the fewest queued items, not counting
// the one it runs: blockers are posted until each worker runs one (some queue behind another).
class BusyWorkers {
public:
    ~BusyWorkers() { open(); }
    [[nodiscard]] bool close() {
        std::unique_lock lock(mutex_);
        while (running_.size() < AsyncTaskPool::workerCount()) {
            const size_t before = running_.size();
            lock.unlock();
            const size_t queuedBefore = queued();
            AsyncTaskPool::post({}, nullptr, [this] {
                std::unique_lock inner(mutex_);
                running_.insert(std::this_thread::get_id());
                wake_.notify_all();
                wake_.wait(inner, [this] { return open_; });
            });
            lock.lock();
            // Either it runs on a worker that was idle, or it waits behind a blocker.
            if (!wake_.wait_for(lock, kRealTimeBound,
                                [&] { return running_.size() > before || queued() > queuedBefore; }))
                return false;
        }
        return true;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        wake_.notify_all();
    }

private:
    static size_t queued() {
        size_t n = 0;
        for (size_t i = 0; i < AsyncTaskPool::workerCount(); ++i) n += AsyncTaskPool::workerLoad(i);
        return n;
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<std::thread::id> running_;
    bool open_ = false;
};

class CacheBoundLoadsTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(server.ok());
        RuntimeServices table = productPageServices();
        table.builtinScripts = VeltoNativePlayer_ios::productServices().builtinScripts;
        services = table;
        RuntimeOptions::set(option_keys::kCacheLimitMB, "1");
        // The work directory under a folder of the test's, known before the player starts.
        RuntimeOptions::set(option_keys::kCachePath, home + "/store");
        work = home + "/store/games/";
    }
    void TearDown() override {
        CacheBound::setPassObserverForTesting({});
        PlatformTest::TearDown();
    }
    void run(const std::string& statements) {
        EXPECT_EQ(js("((0, eval)(" + jsonQuote(statements) + "), 'ran')"), "ran") << statements.substr(0, 200);
    }
    // Frames until pred holds, pumping the loop for the server's and the transfer engine's
    // threads in between (bounded in frames and real time: reaching that is a failure).
    bool framesUntil(const std::function<bool()>& pred) {
        for (int i = 0; i < 3000; ++i) {
            if (pred()) return true;
            tick();
            driver.pumpUntil(pred, 5ms);
        }
        return pred();
    }
    Network& network() { return context()->network()->network(); }

    HttpServer server;
    std::string work;
};

// Ten bodies at once, ten times the bound, each read by the page only after every one of them
// was delivered and the bound's passes had ended: every load gets its whole body, whether the
// server forbade keeping it or not, compressed or not. Once read, the bodies are the bound's
// again.
TEST_F(CacheBoundLoadsTest, BodiesInFlightAreReadWholeWhateverTheBound) {
    startPlayer("<html><body></body></html>");
    tick(4);
    run(kLoaders);
    constexpr int kLoads = 10;
    constexpr size_t kSize = 1 << 20;
    struct Row {
        const char* name;
        const char* cacheControl;
        bool gzip;
    } rows[] = {
        {"no-store", "no-store", false},
        {"no-store gzip", "no-store", true},
        {"kept", "max-age=86400", false},
        {"kept gzip", "max-age=86400", true},
    };
    const std::string zeros = gzipOfZeros(kSize);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = "/row" + std::to_string(++n);
        std::vector<std::string> bodies;
        for (int i = 0; i < kLoads; ++i) {
            std::string body(kSize, '\0');
            for (size_t b = 0; b < body.size(); ++b) body[b] = char((b * 7919 + size_t(i) * 131) >> 5);
            bodies.push_back(row.gzip ? std::string(kSize, '\0') : body);
            HttpReply reply{.headers = {{"Cache-Control", row.cacheControl}, {"Content-Type", "application/octet-stream"}},
                            .body = row.gzip ? zeros : body};
            if (row.gzip) reply.headers.push_back({"Content-Encoding", "gzip"});
            server.route("GET", path + "/" + std::to_string(i), reply);
        }
        const size_t requestsBefore = server.requestCount();
        const int64_t passesBefore = network().cacheBound().passes();

        BusyWorkers workers;
        ASSERT_TRUE(workers.close());
        std::string statements;
        for (int i = 0; i < kLoads; ++i)
            statements += "load('" + std::to_string(n) + "-" + std::to_string(i) + "', '" +
                          server.url(path + "/" + std::to_string(i)) + "');";
        run(statements);
        // Every body delivered (the loads' reads wait behind the busy workers), and every pass
        // that made due ended.
        ASSERT_TRUE(framesUntil([&] {
            return server.requestCount() == requestsBefore + kLoads && network().liveTaskCount() == 0 &&
                   network().cacheBoundSettled();
        }));
        EXPECT_GT(network().cacheBound().passes(), passesBefore);
        EXPECT_GE(FileHolds::count(), size_t(kLoads));
        EXPECT_GT(folderUse(work + "http/").bytes, int64_t(kLoads) * int64_t(kSize));

        workers.open();
        ASSERT_TRUE(framesUntil([&] {
            return js("Object.keys(results).length") == std::to_string(n * kLoads);
        })) << js("JSON.stringify(results)");
        for (int i = 0; i < kLoads; ++i) {
            const std::string tag = std::to_string(n) + "-" + std::to_string(i);
            EXPECT_EQ(js("results['" + tag + "']"), "ok " + digestOf(bodies[size_t(i)])) << tag;
        }

        // Read, they are the bound's again: a pass keeps what was answered since the pass before
        // it, the next one takes that too.
        for (int pass = 0; pass < 2; ++pass) {
            network().reduceCache();
            ASSERT_TRUE(framesUntil([&] { return network().cacheBoundSettled(); }));
        }
        EXPECT_LE(folderUse(work + "http/").bytes, int64_t(1) << 20);
    }

    // A body that is not there when the page reads it fails with its cause, not as a bare error
    // of a status 200.
    run("var missing; velto_native.readResource('" + server.url("/never") + "', {"
        "onSuccess: function () { missing = 'read'; },"
        "onError: function (status, cause) { missing = 'error ' + JSON.stringify(status) + ' ' + cause; } }, 1, true);");
    ASSERT_TRUE(framesUntil([&] { return js("missing !== undefined") == "true"; }));
    EXPECT_EQ(js("missing").rfind("error \"\" no file at " + work + "http/", 0), 0u) << js("missing");
}

// The start's pass over a folder of thousands of copies, far over the bound, held at its
// beginning: the page arrives, draws its frames and runs its timers meanwhile, and the frames it
// shows do not wait for the pass. Let go, the pass keeps the copies used last.
TEST_F(CacheBoundLoadsTest, TheStartsPassRunsBesideTheFrames) {
    constexpr int kCopies = 3000;
    const std::string host = work + "http/127.0.0.1%3A9/";
    for (int i = 0; i < kCopies; ++i) {
        const std::string body = host + "a" + std::to_string(i / 100) + "/f" + std::to_string(i) + "#body";
        writeFile(body, std::string(4096, 'c'));
        writeFile(body + "#header", "Cache-Control: max-age=86400\r\n");
        struct timespec times[2] = {{time_t(1000 + i), 0}, {time_t(1000 + i), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, body.c_str(), times, 0), 0);
    }
    ASSERT_GT(folderUse(work + "http/").bytes, int64_t(16) << 20);

    std::mutex mutex;
    std::condition_variable wake;
    bool waiting = false, go = false, timedOut = false;
    CacheBound::setPassObserverForTesting([&] {
        std::unique_lock lock(mutex);
        waiting = true;
        wake.notify_all();
        // Bounded, so that a pass run on the main thread fails the test instead of hanging it.
        timedOut = !wake.wait_for(lock, kRealTimeBound, [&] { return go; });
        waiting = false;
    });
    struct Opener {
        std::mutex& mutex;
        std::condition_variable& wake;
        bool& go;
        ~Opener() {
            std::lock_guard lock(mutex);
            go = true;
            wake.notify_all();
        }
    } opener{mutex, wake, go};

    startPlayer(
        "<html><body><script>\n"
        "var frames = 0, timers = 0;\n"
        "var canvas = document.createElement('canvas');\n"
        "canvas.width = 8; canvas.height = 8;\n"
        "document.body.appendChild(canvas);\n"
        "var g = canvas.getContext('2d');\n"
        "function frame() { frames++; g.fillStyle = frames % 2 ? '#f00' : '#0f0'; g.fillRect(0, 0, 8, 8);"
        " requestAnimationFrame(frame); }\n"
        "requestAnimationFrame(frame);\n"
        "setInterval(function () { timers++; }, 10);\n"
        "</script></body></html>");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(lock, kRealTimeBound, [&] { return waiting || timedOut; }));
        ASSERT_FALSE(timedOut) << "the start's pass held the main thread";
    }
    ASSERT_TRUE(framesUntil([&] {
        return context()->state() == NativeContext::kStateRunning && js("frames > 20 && timers > 20") == "true";
    })) << js("frames + ' ' + timers");
    const int shown = sink->count;
    tick(10);
    EXPECT_GT(sink->count, shown);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(waiting);
        EXPECT_FALSE(timedOut);
        go = true;
        wake.notify_all();
    }

    ASSERT_TRUE(framesUntil([&] { return network().cacheBoundSettled(); }));
    EXPECT_FALSE(timedOut);
    const FolderUse use = folderUse(work + "http/");
    EXPECT_LE(use.bytes, int64_t(1) << 20);
    // The copies used last stay; the oldest went with their folders.
    const std::string newest = host + "a29/f" + std::to_string(kCopies - 1) + "#body";
    EXPECT_TRUE(fileExists(newest));
    EXPECT_TRUE(fileExists(newest + "#header"));
    EXPECT_FALSE(fs::exists(host + "a0"));
}

}  // namespace
}  // namespace velto::test
