/*
 * Records what a Network tells its listener as plain text lines and gives each web test a fresh
 * environment to run in. Callbacks format their arguments into a shared log, which the tests then
 * search by prefix. The fixture sets up process-wide state before a test and takes it down
 * afterwards, while its waiting helpers alternate between running the main loop and draining the
 * task pool's main-thread list.
 */
#include "tests/runtime/web/http/web_test_support.h"

#include <sys/stat.h>

#include <filesystem>

#include "port/device/app_paths.h"
#include "port/dispatch/run_loop.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/async_task.h"
#include "tests/support/idle_barrier.h"

namespace velto::web_test {

namespace fs = std::filesystem;

int64_t mtimeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

// Matches by prefix because these events carry a payload; "abort" has none and is compared whole.
// Headers and progress do not count as an end.
bool ListenerLog::finished() const {
    for (const auto& e : events) {
        if (e.rfind("success", 0) == 0 || e.rfind("data", 0) == 0 || e.rfind("error", 0) == 0 ||
            e.rfind("timeout", 0) == 0 || e == "abort") {
            return true;
        }
    }
    return false;
}

std::vector<std::string> ListenerLog::of(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.rfind(kind, 0) == 0) out.push_back(e);
    }
    return out;
}

// Searches from the back: "header 200 {}", "abort", "deleted" gives "abort". An empty string means
// nothing but deletion was heard.
std::string ListenerLog::final() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (*it != "deleted") return *it;
    }
    return {};
}

RecordingListener::~RecordingListener() {
    // Writes directly instead of through add(), so a deletion off the main thread does not raise
    // offMain.
    log_->deleted = true;
    log_->events.push_back("deleted");
}

void RecordingListener::add(std::string event) {
    if (!port::MainLoop::isMainThread()) ++log_->offMain;
    log_->events.push_back(std::move(event));
}

void RecordingListener::onSuccess(const std::string& url, const std::string& path) {
    add("success " + url + " " + path);
}
void RecordingListener::onSuccessData(const std::string& url, const uint8_t* data, uint64_t length,
                                      bool) {
    // The explicit length keeps zero bytes inside the body.
    add("data " + url + " " + std::string(reinterpret_cast<const char*>(data), length));
}
void RecordingListener::onError(const std::string& record) { add("error " + record); }
void RecordingListener::onTimeout(const std::string& record) { add("timeout " + record); }
void RecordingListener::onHeader(const std::string& json, int32_t status) {
    add("header " + std::to_string(status) + " " + json);
}
void RecordingListener::onProgress(int64_t loaded, int64_t total) {
    add("progress " + std::to_string(loaded) + "/" + std::to_string(total));
}
void RecordingListener::onAbort() { add("abort"); }

std::unique_ptr<RequestInfo> makeRequest(const std::string& url, int32_t type, uint64_t timeoutMs) {
    auto r = std::make_unique<RequestInfo>();
    r->url = url;
    r->type = type;
    r->timeout = timeoutMs;
    return r;
}

void WebFixture::SetUp() {
    root = tmp.path();
    home = root + "/home";
    work = root + "/work/";
    RuntimeOptions::clear();
    ASSERT_TRUE(port::AppPaths::init(home));
    fs::create_directories(work);
    FileUtils::setWorkDirectory(work);
    AsyncTaskPool::create();
}

void WebFixture::TearDown() {
    // The pool was created last and goes first, before the file state and options are reset.
    AsyncTaskPool::destroy();
    FileUtils::closePackages();
    FileUtils::reset();
    RuntimeOptions::clear();
    port::AppPaths::reset();
}

bool WebFixture::pump(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
    return driver.pumpUntil(
        [&] {
            // Draining before the check lets pred see what those tasks just did.
            AsyncTaskPool::drainMainThread();
            return pred();
        },
        bound);
}

void WebFixture::idle(Network& n, size_t heldTasks) {
    ASSERT_TRUE(test::urlEngineTurn());
    // The empty block returns only after the blocks queued before it, so the engine turn must come
    // first.
    if (const auto& queue = n.registry().queue()) ASSERT_TRUE(queue->sync([] {}));
    // A drained task may start new work, so the loop ends only when the list is still empty after
    // an idle wait.
    for (;;) {
        ASSERT_TRUE(test::runUntilIdle({.heldTasks = heldTasks}));
        if (AsyncTaskPool::pendingMainThreadCount() == 0) break;
        AsyncTaskPool::drainMainThread();
    }
}

std::unique_ptr<Network> WebFixture::makeNetwork() {
    auto n = std::make_unique<Network>(nullptr);
    // The sink captures the fixture, so the Network must not call it after the fixture is gone.
    // Type 1 with text "a" is stored as "1:a".
    n->setFpsLogSink([this](std::string_view text, int type) {
        fpsLines.push_back(std::to_string(type) + ":" + std::string(text));
        return boardShown;
    });
    n->start();
    // The start's pass of the cache folder's bound runs on its own thread: tests begin once it
    // has ended.
    EXPECT_TRUE(pump([&] { return n->cacheBoundSettled(); }));
    return n;
}

}  // namespace velto::web_test
