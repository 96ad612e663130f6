// The HTTP cache folder as the built `velto` leaves it, run as a user runs it against a loopback
// server: a game that busts the cache at every launch stays within the folder's bound; a run
// killed in the middle of a transfer leaves a temporary that the next start removes; and a sound
// of 100 MiB, larger than any body held in memory, plays.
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
#include <string>
#include <thread>
#include <vector>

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
    std::vector<std::string> words = {runner, "run", url, "--frames", "100000", "--size", "32x24", "--home", homeText};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&child, runner.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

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
    std::string wav(44 + kBytes, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&wav[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&wav[at], &v, 2); };
    std::memcpy(&wav[0], "RIFF", 4);
    put32(4, 36 + kBytes);
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, kChannels);
    put32(24, kRate);
    put32(28, kRate * kChannels * 2);
    put16(32, kChannels * 2);
    put16(34, 16);
    std::memcpy(&wav[36], "data", 4);
    put32(40, kBytes);
    // A square wave, so that the sound is not silence.
    for (size_t at = 44; at + 1 < wav.size(); at += 2) put16(at, ((at / 200) & 1) ? 0x2000 : 0xE000);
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

}  // namespace
