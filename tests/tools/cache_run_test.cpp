// The HTTP cache folder as the built `velto` leaves it, run as a user runs it against a loopback
// server: a game that busts the cache at every launch stays within the folder's bound; a run
// killed in the middle of a transfer leaves a temporary that the next start removes; a sound
// of 100 MiB, larger than any body held in memory, plays; pictures and sounds a page dropped let
// their copies go; and copies hundreds of folders deep are brought within the bound during the
// run, under a low descriptor limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "port/gl/png.h"
#include "tests/support/folder_use.h"
#include "tests/support/http_server.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using velto::test::HttpReply;
using velto::test::HttpServer;
using Outcome = velto::test::ProgramRun;

Outcome runVelto(const std::string& args) { return velto::test::runProgram(VELTO_RUNNER, args); }

using velto::test::FolderUse;
using velto::test::folderUse;

// A page whose script runs `body` once the document is there, with ping(name, then) telling the
// server (which the test reads after the run) how far it got, then calling then, and end() ending
// the run: a run's frame count only bounds a page that never ends it, so that a loaded machine
// cannot cut a run short.
std::string page(const std::string& body) {
    return "<html><body><script>\n"
           "function end() {\n"
           "  velto_native.sendInfoToPlugin(JSON.stringify({functionName: 'exitRuntime', value: ''}));\n"
           "}\n"
           "function ping(what, then) {\n"
           "  var next = then || function () {};\n"
           "  velto_native.loadResource('/ping?' + what, {onSuccess: next, onError: next});\n"
           "}\n" +
           body + "\n</script></body></html>\n";
}

std::vector<std::string> pings(const HttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
        if (r.path == "/ping") out.push_back(r.query);
    return out;
}

// What folderUse finds under root, and whether its walk went through whole: a walk beside
// removals may lose a folder, and count less than there is.
bool wholeUse(const fs::path& root, FolderUse& use) {
    use = {};
    std::error_code ec;
    auto it = fs::recursive_directory_iterator(root, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) return false;
        use.bytes += int64_t(st.st_blocks) * 512;
        if (S_ISREG(st.st_mode)) ++use.files;
    }
    return !ec;
}

// Starts words[0] with its arguments, its output (both streams) written to log; the child's pid.
pid_t spawnWithOutputTo(std::vector<std::string> words, const std::string& log) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : -1;
}

// A 16-bit PCM WAV file of these bytes of samples, made by fill (the byte offset of each sample).
std::string wavFile(uint32_t rate, uint16_t channels, uint32_t bytes, const std::function<uint16_t(size_t)>& fill) {
    std::string wav(44 + size_t(bytes), '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&wav[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&wav[at], &v, 2); };
    std::memcpy(&wav[0], "RIFF", 4);
    put32(4, 36 + bytes);
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, rate);
    put32(28, rate * channels * 2);
    put16(32, uint16_t(channels * 2));
    put16(34, 16);
    std::memcpy(&wav[36], "data", 4);
    put32(40, bytes);
    for (size_t at = 44; at + 1 < wav.size(); at += 2) put16(at, fill(at));
    return wav;
}

class CacheRunTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        server.route("GET", "/ping", HttpReply{.headers = {{"Cache-Control", "no-store"}}, .body = "ok"});
        home = fs::path(tmp.path()) / "home";
    }
    HttpServer server;
    velto::test::TempDir tmp;
    fs::path home;
};

// Five launches of a game that fetches its eight 2 MiB assets under a new query at every launch,
// with the folder bound to 20 MiB: the whole home (the cache folder and the little else a run
// keeps) ends every launch within the bound and a megabyte, although the launches fetched 80 MiB.
// Assets marked "no-store" go with the run that fetched them; assets the server lets the cache
// keep stay, 16 MiB a launch, until the bound removes the oldest.
TEST_F(CacheRunTest, FiveLaunchesOfACacheBustingGameStayWithinTheBound) {
    constexpr long long kBound = 20LL << 20;
    for (const char* control : {"no-store", "max-age=3600"}) {
        const bool kept = std::string(control) != "no-store";
        server.route("GET", "/asset", HttpReply{.headers = {{"Cache-Control", control}}, .body = std::string(2 << 20, 'a')});
        for (int launch = 1; launch <= 5; ++launch) {
            SCOPED_TRACE(std::string(control) + ", launch " + std::to_string(launch));
            // The launch's own query, as a game that busts the cache sets from the clock.
            server.route("GET", "/index.html",
                         HttpReply{.headers = {{"Cache-Control", "no-store"}},
                                   .body = page("var left = 8;\n"
                                                "for (var i = 0; i < 8; i++) {\n"
                                                "  var x = new XMLHttpRequest();\n"
                                                "  x.open('GET', '/asset?c=" + std::string(control) + "&v=" + std::to_string(launch) + "&i=' + i);\n"
                                                "  x.responseType = 'arraybuffer';\n"
                                                "  x.onload = function () { if (--left === 0) ping('loaded', end); };\n"
                                                "  x.onerror = function () { ping('failed', end); };\n"
                                                "  x.send();\n"
                                                "}\n")});
            const size_t before = pings(server).size();
            const Outcome o = runVelto("run " + server.url("/index.html") + " --frames 6000 --size 32x24 --home " +
                                       home.string() + " --option cacheLimitMB=20");
            EXPECT_EQ(o.status, 0) << o.output;
            const auto heard = pings(server);
            ASSERT_EQ(heard.size(), before + 1) << o.output;
            EXPECT_EQ(heard.back(), "loaded");
            const FolderUse use = folderUse(home);
            std::printf("%s, launch %d: %lld files, %lld bytes in the home folder (cache bound %lld)\n", control, launch,
                        (long long)use.files, (long long)use.bytes, kBound);
            if (kept) {
                EXPECT_GE(use.bytes, 8LL << 20);
            } else {
                EXPECT_LT(use.bytes, 1LL << 20);
            }
            EXPECT_LE(use.bytes, kBound + (1LL << 20));
        }
    }
}

// A run killed while a body is on its way leaves the transfer's temporary in the cache folder;
// the next start removes it before anything else.
TEST_F(CacheRunTest, TheTemporaryOfAKilledTransferGoesAtTheNextStart) {
    // A body that takes minutes: a piece, then a long wait before each next one.
    server.route("GET", "/slow", HttpReply{.body = std::string(1 << 20, 's'), .pieceSize = 4096, .pieceDelay = 1000ms});
    server.route("GET", "/index.html",
                 HttpReply{.body = page("velto_native.loadResource('/slow', {onSuccess: function () {}, "
                                        "onError: function () {}});")});
    const std::string runner = VELTO_RUNNER;
    const std::string url = server.url("/index.html");
    const std::string homeText = home.string();
    const pid_t child =
        spawnWithOutputTo({runner, "run", url, "--frames", "100000", "--size", "32x24", "--home", homeText}, "/dev/null");
    ASSERT_GT(child, 0);

    // Killed once the slow body's temporary holds its first piece (the page's own transfer has a
    // temporary of its own for a moment, which is gone by the time it is looked at).
    std::vector<std::string> temporaries;
    const auto deadline = std::chrono::steady_clock::now() + velto::test::kRealTimeBound;
    while (temporaries.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        for (const std::string& t : velto::test::filesNamedWith(home, "#temp-")) {
            std::error_code ec;
            if (fs::file_size(t, ec) >= 4096 && !ec) temporaries.push_back(t);
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_TRUE(fs::exists(temporaries[0]));

    server.route("GET", "/index.html", HttpReply{.body = page("ping('started', end);")});
    const Outcome o = runVelto("run " + url + " --frames 6000 --size 32x24 --home " + homeText);
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(velto::test::filesNamedWith(home, "#temp"), std::vector<std::string>{});
    EXPECT_EQ(pings(server), std::vector<std::string>{"started"});
}

// A WAV of 100 MiB (ten minutes of stereo) from the server: more than any body held in memory,
// but a sound is read from its file, so it loads and plays.
TEST_F(CacheRunTest, ASoundOf100MiBFromTheServerPlays) {
    constexpr uint32_t kRate = 44100, kChannels = 2, kBytes = 100u << 20;
    // A square wave, so that the sound is not silence.
    std::string wav = wavFile(kRate, kChannels, kBytes, [](size_t at) { return ((at / 200) & 1) ? 0x2000 : 0xE000; });
    server.route("GET", "/big.wav", HttpReply{.headers = {{"Content-Type", "audio/wav"}}, .body = std::move(wav)});
    server.route("GET", "/index.html",
                 HttpReply{.body = page("var a = new Audio();\n"
                                        "var told = false;\n"
                                        "a.addEventListener('canplaythrough', function () { ping('canplay'); });\n"
                                        "a.addEventListener('timeupdate', function () {\n"
                                        "  if (!told && a.currentTime > 0) { told = true; ping('playing&duration=' + Math.round(a.duration), end); }\n"
                                        "});\n"
                                        "a.addEventListener('error', function () { ping('error', end); });\n"
                                        "a.src = '/big.wav';\n"
                                        "a.play();\n")});
    const Outcome o = runVelto("run " + server.url("/index.html") + " --frames 6000 --size 32x24 --home " + home.string());
    EXPECT_EQ(o.status, 0) << o.output;
    const auto heard = pings(server);
    EXPECT_EQ(heard, (std::vector<std::string>{"canplay", "playing&duration=594"})) << o.output;
    EXPECT_EQ(o.output.find("bound of"), std::string::npos) << o.output;
}

// A game's pictures and sounds, loaded and then dropped as games drop them, with the folder bound
// to 2 MiB: 300 pictures of about 150 KB each, drawn once, their handlers cleared and their source
// emptied; 1,500 pictures of about 13 KB drawn once and forgotten, their source left as it was;
// 1,200 sounds of about 12 KB each, their source emptied once they can play. The copies go with
// what reads them: the folder ends within twice its bound, although each page fetched 14 to 44 MB.
// While a dropped picture or a sound kept its file, the folder kept about all of them.
TEST_F(CacheRunTest, PicturesAndSoundsAPageDroppedLetTheirCopiesGo) {
    constexpr long long kBound = 2LL << 20;
    std::mt19937 random(7);
    // A picture of side x side random pixels.
    auto picture = [&](int side) {
        std::vector<uint8_t> pixels(size_t(side) * side * 4);
        for (uint8_t& b : pixels) b = uint8_t(random());
        auto png = velto::port::png::encode(pixels.data(), pixels.size(), side, side);
        return png ? std::string(png->begin(), png->end()) : std::string();
    };
    // The page runs one(i) for each of total items, at most ten at a time; each calls done(ok);
    // once all are done, a few frames, then the count of failures and the end.
    auto driver = [](int total, const std::string& one) {
        return page("var next = 0, finished = 0, failed = 0, total = " + std::to_string(total) + ";\n"
                    "function settle(frames) {\n"
                    "  if (frames === 0) { ping('done&failed=' + failed, end); return; }\n"
                    "  requestAnimationFrame(function () { settle(frames - 1); });\n"
                    "}\n"
                    "function done(ok) {\n"
                    "  finished++; if (!ok) failed++;\n"
                    "  if (finished < total) { if (next < total) one(next++); return; }\n"
                    "  settle(10);\n"
                    "}\n" +
                    one + "\nfor (var i = 0; i < 10; i++) one(next++);\n");
    };
    const std::string canvas = "var c = document.createElement('canvas'); c.width = 16; c.height = 16;\n"
                               "var ctx = c.getContext('2d');\n";
    struct Row {
        const char* name;
        int count;
        std::function<std::string()> body;  // item i's bytes
        const char* type;
        std::string one;  // the page's function one(i)
    } rows[] = {
        {"pictures emptied", 300, [&] { return picture(192); }, "image/png",
         canvas + "function one(i) {\n"
                  "  var img = new Image();\n"
                  "  img.onload = function () {\n"
                  "    ctx.drawImage(img, 0, 0, 16, 16);\n"
                  "    img.onload = null; img.onerror = null; img.src = '';\n"
                  "    done(true);\n"
                  "  };\n"
                  "  img.onerror = function () { img.onload = null; img.onerror = null; done(false); };\n"
                  "  img.src = '/item/' + i;\n"
                  "}\n"},
        {"pictures forgotten", 1500, [&] { return picture(56); }, "image/png",
         canvas + "function one(i) {\n"
                  "  var img = new Image();\n"
                  "  img.onload = function () { ctx.drawImage(img, 0, 0, 16, 16); done(true); };\n"
                  "  img.onerror = function () { done(false); };\n"
                  "  img.src = '/item/' + i;\n"
                  "}\n"},
        {"sounds emptied", 1200,
         [&] { return wavFile(22050, 1, 12000, [&](size_t) { return uint16_t(random()); }); }, "audio/wav",
         "function one(i) {\n"
         "  var a = new Audio();\n"
         "  a.addEventListener('canplaythrough', function () { a.src = ''; done(true); });\n"
         "  a.addEventListener('error', function () { done(false); });\n"
         "  a.src = '/item/' + i;\n"
         "}\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        long long fetched = 0;
        for (int i = 0; i < row.count; ++i) {
            std::string body = row.body();
            ASSERT_FALSE(body.empty());
            fetched += (long long)body.size();
            server.route("GET", "/item/" + std::to_string(i),
                         HttpReply{.headers = {{"Content-Type", row.type}, {"Cache-Control", "max-age=86400"}},
                                   .body = std::move(body)});
        }
        server.route("GET", "/index.html", HttpReply{.headers = {{"Cache-Control", "no-store"}}, .body = driver(row.count, row.one)});
        const fs::path rowHome = home / std::to_string(&row - rows);
        const Outcome o = runVelto("run " + server.url("/index.html") + " --frames 1000000 --size 32x24 --home " +
                                   rowHome.string() + " --option cacheLimitMB=2");
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_EQ(pings(server), std::vector<std::string>{"done&failed=0"}) << o.output;
        const FolderUse use = folderUse(rowHome);
        std::printf("%s, %d fetched (%lld bytes): %lld files, %lld bytes in the home folder (cache bound %lld)\n",
                    row.name, row.count, fetched, (long long)use.files, (long long)use.bytes, kBound);
        EXPECT_LE(use.bytes, 2 * kBound);
    }
}

// A hundred loads of 512 KiB, 300 folders deep, run under a descriptor limit of 256: once the
// page has had its last answer, the folder comes within three times its bound of 2 MiB while the
// run goes on, loading nothing more (the 300 folders' own blocks take about 1.2 MB, and go with the
// copies). A walk that kept a folder open a level never reached the copies, and the folder kept
// all 50 MiB, after the next start too; and the copies the last passes had kept because they had
// just been answered stayed for the rest of the run, with no load to make another pass due.
TEST_F(CacheRunTest, CopiesDeepDownComeWithinTheBoundUnderALowDescriptorLimit) {
    constexpr long long kBound = 2LL << 20;
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "/d";
    server.route("GET", deep + "/blob",
                 HttpReply{.headers = {{"Cache-Control", "max-age=86400"}}, .body = std::string(512 * 1024, 'z')});
    // The page never ends the run itself: the test stops it once it has seen what it waits for.
    server.route("GET", "/index.html",
                 HttpReply{.headers = {{"Cache-Control", "no-store"}},
                           .body = page("var left = 100;\n"
                                        "function one(i) {\n"
                                        "  var x = new XMLHttpRequest();\n"
                                        "  x.open('GET', '" + deep + "/blob?i=' + i);\n"
                                        "  x.responseType = 'arraybuffer';\n"
                                        "  x.onload = function () { if (--left === 0) ping('loaded'); else if (i + 4 < 100) one(i + 4); };\n"
                                        "  x.onerror = function () { ping('failed'); };\n"
                                        "  x.send();\n"
                                        "}\n"
                                        "for (var i = 0; i < 4; i++) one(i);\n")});
    const std::string log = (fs::path(tmp.path()) / "run.log").string();
    const std::string limited = "ulimit -n 256 && exec " + std::string(VELTO_RUNNER) + " run " +
                                server.url("/index.html") + " --frames 100000000 --size 32x24 --home " + home.string() +
                                " --option cacheLimitMB=2";
    const pid_t child = spawnWithOutputTo({"/bin/sh", "-c", limited}, log);
    ASSERT_GT(child, 0);
    // Waits for the last answer, then for a whole walk (one no removal cut short) to find the
    // folder within three times the bound; stops at a hang's bound, or when the run ends.
    bool loaded = false, within = false, exited = false;
    const auto deadline = std::chrono::steady_clock::now() + velto::test::kRealTimeBound;
    while (!within && !exited && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        int status = 0;
        exited = ::waitpid(child, &status, WNOHANG) == child;
        const std::vector<std::string> seen = pings(server);
        loaded = !seen.empty();
        if (!loaded) continue;
        FolderUse now;
        within = wholeUse(home, now) && now.bytes <= 3 * kBound;
    }
    if (!exited) {
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pings(server), std::vector<std::string>{"loaded"}) << output;
    const FolderUse use = folderUse(home);
    std::printf("100 loads 300 folders deep under 256 descriptors: %lld files, %lld bytes (bound %lld)\n",
                (long long)use.files, (long long)use.bytes, kBound);
    EXPECT_TRUE(within) << output;
    EXPECT_LE(use.bytes, 3 * kBound) << output;
}

}  // namespace
