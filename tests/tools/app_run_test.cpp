// velto-app's run in the test's own process on the virtual clock, as its main() runs it with the
// default options: offline, the version check makes all of its 151 attempts over some 75 s of
// virtual time, and the app ends with the no-network alert, its button tapped, and status 1,
// never cut short by a time limit of its own. Content servers that answer without end, inflate a
// small answer to gigabytes or trickle a byte at a time: each ends in bounded memory with one line
// naming the URL and its bound, the installed game as it was; and whatever the version server
// does (never answers, trickles, sends 50 MiB), the version check ends by its deadline. The
// command line's time limit and usage lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "app/shell/package_updater.h"
#include "port/audio/audio_output.h"
#include "port/net/url_session.h"
#include "port/device/app_paths.h"
#include "port/ui/core/application.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/platform/player.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/app/shell/streaming_server.h"
#include "tests/support/frame_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/resident_peak.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"
#include "tools/velto-app/app_run.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using tools::AppParseResult;

TEST(AppCommandLine, NoTimeLimitUnlessOneIsGiven) {
    const AppParseResult plain = tools::parseAppCommandLine({"--home", "/h"});
    ASSERT_EQ(plain.action, AppParseResult::Action::Run) << plain.error;
    EXPECT_EQ(plain.options.timeout, 0);
    const AppParseResult limited = tools::parseAppCommandLine({"--timeout", "2.5"});
    ASSERT_EQ(limited.action, AppParseResult::Action::Run) << limited.error;
    EXPECT_EQ(limited.options.timeout, 2.5);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } errors[] = {
        {{"--timeout", "0"}, "--timeout needs seconds above 0"},
        {{"--timeout", "5s"}, "--timeout needs seconds above 0"},
        {{"--timeout", "inf"}, "--timeout needs seconds above 0"},
        {{"--frames", "0"}, "add --window"},
        {{"--size", "100000x100000"}, "each side is 1 to 16384 points"},
        {{"--size", "2100x2100", "--scale", "8"}, "needs a drawable of 16800x16800 pixels; the limit is 16384"},
        {{"--size", "1x1", "--scale", "0.1"}, "makes a drawable of 0x0 pixels; each side needs at least 1 pixel"},
        {{"--option", "preloadPath=/x"}, "the app's launch sets it"},
        {{"--fast"}, "unknown argument"},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const AppParseResult r = tools::parseAppCommandLine(c.args);
        EXPECT_EQ(r.action, AppParseResult::Action::Error);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
    // The help offers what happens here: the retries before the alert, the check's deadline, and
    // what the server serves.
    const std::string help = tools::appUsageText();
    const std::string deadline =
        "within " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                           app::versionCheckDeadline(app::AppSettings().versionRetries))
                           .count()) +
        " s";
    for (const std::string& words : {std::string("about 77 s"), deadline, std::string("no-network alert"),
                                     std::string("version.txt"), std::string("game.zip.sha256")})
        EXPECT_NE(help.find(words), std::string::npos) << words;
}

TEST(AppRunOffline, DefaultOptionsWaitForEveryRetryAndEndWithTheNoNetworkAlert) {
    port::setAudioOutput({port::AudioOutputKind::Null, {}});
    ExternalInterface::registerHandler("@veltoGameStarted", [](const std::string&) {});
    TempDir home;
    // A content server that is gone: every version request is refused at once.
    std::string content;
    int port = 0;
    {
        HttpServer gone;
        content = gone.url("/");
        port = gone.port();
    }
    const std::string bundle = home.path() + "/App.app";
    writeInfoPlist(bundle, loopbackSettings(content, port));
    const AppParseResult parsed =
        tools::parseAppCommandLine({"--home", home.path(), "--bundle", bundle, "--size", "20x20", "--scale", "1"});
    ASSERT_EQ(parsed.action, AppParseResult::Action::Run) << parsed.error;

    LogCapture log;
    FrameDriver driver;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = 0;
    int exitStatus = -1;
    bool finished = false;
    const auto start = driver.now();
    {
        auto run = tools::AppRun::start(parsed.options, &status);
        ASSERT_TRUE(run) << status;
        // Virtual time moves on between the refused requests, which come back in real time; it
        // stands while one is out, so that no window of the progress watch passes meanwhile.
        const auto until = std::chrono::steady_clock::now() + 90s;
        while (!run->finished() && std::chrono::steady_clock::now() < until) {
            if (port::UrlSession::liveTaskCount() > 0) {
                driver.pumpUntil([] { return false; }, 1ms);
            } else {
                driver.advance(20ms);
                std::this_thread::sleep_for(200us);
            }
        }
        finished = run->finished();
        if (finished) exitStatus = run->finish();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const auto elapsed = driver.now() - start;
    port::ui::Application::shared().reset();
    if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
    ExternalInterface::reset();
    RuntimeOptions::clear();
    port::AppPaths::reset();

    ASSERT_TRUE(finished) << out;
    EXPECT_EQ(exitStatus, 1) << out;
    size_t attempts = 0;
    for (const auto& line : log.lines()) attempts += line.text.rfind("version check failed", 0) == 0;
    EXPECT_EQ(attempts, 151u);
    // 150 pauses of 0.5 s between the attempts, and no limit of the app's own before them: the
    // retries run out before the check's deadline.
    EXPECT_GE(elapsed, 75s);
    EXPECT_LT(elapsed, app::versionCheckDeadline(150));
    std::printf("offline: %.2f s of the app's clock\n", std::chrono::duration<double>(elapsed).count());
    size_t alerts = 0;
    for (const auto& line : log.lines()) alerts += line.text == "alert: 提示 / 请检查网络连接";
    EXPECT_EQ(alerts, 1u);
    EXPECT_EQ(countLinesWith(out, "velto-app: alert button: 退出游戏"), 1u) << out;
    EXPECT_EQ(err.find("did not start"), std::string::npos) << err;
}

// What a run of velto-app against a content server came to.
struct HostileRun {
    bool finished = false;
    int status = -1;
    std::string out;
    std::vector<ConsoleLine> lines;
    long peakKb = 0;
    long growthKb = 0;  // how far the peak rose above what the process held when the run began
    std::chrono::nanoseconds elapsed{};
    std::map<std::string, std::string> gameAfter;
    bool packageLeft = false;
};

// How a run's virtual time moves.
enum class Pace {
    // 20 ms a round while no transfer runs, still while one does.
    StillDuringTransfers,
    // A round waits (briefly) for the server to write more first and then moves 500 ms, so that
    // bytes keep arriving between the steps of the clock as a server that trickles sends them.
    Paced,
    // 250 ms a round whatever runs: for servers whose transfers never end on their own, where
    // what the run waits for is a deadline of the app's clock.
    Free,
};
constexpr auto kFreeStep = 250ms;

// Starts velto-app on a bundle naming the server (and the retries; below 0 the app's own), over an
// installed old game, and runs it until it ends.
HostileRun runAgainst(StreamingServer& server, int64_t retries, const std::map<std::string, std::string>& oldGame,
                      Pace pace) {
    HostileRun result;
    TempDir home;
    const std::string bundle = home.path() + "/App.app";
    auto settings = loopbackSettings(server.url("/"), server.port());
    if (retries >= 0) settings.push_back({"VeltoVersionRetries", std::to_string(retries), PlistEntry::Kind::Integer});
    writeInfoPlist(bundle, settings);
    const std::string game = gameFolderUnder(home.path(), server.port());
    for (const auto& [name, content] : oldGame) {
        std::filesystem::create_directories(std::filesystem::path(game + name).parent_path());
        std::ofstream(game + name, std::ios::binary) << content;
    }
    const AppParseResult parsed = tools::parseAppCommandLine(
        {"--home", home.path(), "--bundle", bundle, "--size", "20x20", "--scale", "1", "--frames", "3"});
    EXPECT_EQ(parsed.action, AppParseResult::Action::Run) << parsed.error;

    LogCapture log;
    FrameDriver driver;
    testing::internal::CaptureStdout();
    int status = 0;
    const auto start = driver.now();
    ResidentPeak peak;
    {
        auto run = tools::AppRun::start(parsed.options, &status);
        EXPECT_TRUE(run) << status;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (run && !run->finished() && std::chrono::steady_clock::now() < until) {
            if (pace == Pace::Free) {
                driver.pumpUntil([] { return false; }, 1ms);
                driver.advance(kFreeStep);
            } else if (pace == Pace::Paced) {
                const int64_t before = server.bytesWritten();
                const auto wait = std::chrono::steady_clock::now() + 50ms;
                while (server.bytesWritten() == before && std::chrono::steady_clock::now() < wait)
                    driver.pumpUntil([] { return false; }, 1ms);
                driver.advance(500ms);
            } else if (port::UrlSession::liveTaskCount() > 0) {
                // The clock stands while a transfer runs: however long the machine takes over
                // it, no window of the progress watch passes meanwhile.
                driver.pumpUntil([] { return false; }, 1ms);
            } else {
                driver.advance(20ms);
                std::this_thread::sleep_for(200us);
            }
        }
        result.finished = run && run->finished();
        if (result.finished) result.status = run->finish();
    }
    result.peakKb = peak.peakKb();
    result.growthKb = peak.growthKb();
    result.out = testing::internal::GetCapturedStdout();
    result.lines = log.lines();
    result.elapsed = driver.now() - start;
    server.stop();
    port::ui::Application::shared().reset();
    if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
    ExternalInterface::reset();
    RuntimeOptions::clear();
    port::AppPaths::reset();
    result.gameAfter = readTree(game);
    result.packageLeft = std::filesystem::exists(home.path() + "/Documents/sdcard/veltoGame.temp.zip");
    return result;
}

// Each hostile answer: the app ends as it does without a network (the alert, status 1) or runs the
// old game (status 0); one line names the URL and the bound or the stall; the installed game is
// byte for byte as it was, nothing of the package is left, and the run adds far less to the
// process than the gigabyte a held body would take (the process stays under 600 MB uninstrumented).
TEST(AppRunHostileServer, AnswersWithoutEndOrProgressEndBoundedAndKeepTheOldGame) {
    port::setAudioOutput({port::AudioOutputKind::Null, {}});
    ExternalInterface::registerHandler("@veltoGameStarted", [](const std::string&) {});
    const std::map<std::string, std::string> oldGame = {
        {"index.html", "<html><body><script>console.log('game v1 running')</script></body></html>"},
        {"version.txt", "v1"}};
    using Stream = StreamingServer::Stream;
    // The case's answers for the version, the package and its digest; the package probe states
    // probedLength ("" for none).
    struct Case {
        const char* label;
        std::function<void(Stream&)> version, package, digest;
        std::string probedLength;
        int64_t retries;
        bool paced;
        int status;
        std::string tag;      // the one line's level
        std::string line;     // what it says, after the URL (PORT stands for the server's port)
        size_t lineCount;     // lines that say it (one per attempt)
    };
    auto v2 = [](Stream& s) {
        if (s.head(200, {{"Content-Length", "2"}})) s.write("v2");
    };
    auto noDigest = [](Stream& s) { s.head(404, {{"Content-Length", "0"}}); };
    auto zerosWithoutEnd = [](Stream& s) {
        if (s.head(200)) writeZeros(s);
    };
    const Case cases[] = {
        {"version.txt gzip-encoded, 4 GiB inflated",
         [](Stream& s) {
             if (s.head(200, {{"Content-Encoding", "gzip"}})) writeGzipZeros(s, uint64_t(4) << 30);
         },
         {}, noDigest, "", 1, false, 1, "WARNING",
         "version check failed: http://127.0.0.1:PORT/version.txt sent more than 65536 bytes (the bound)", 2},
        {"version.txt a byte at a time", [](Stream& s) {
             if (s.head(200)) trickle(s, 5ms);
         },
         {}, noDigest, "", 0, true, 1, "WARNING", "version check failed: http://127.0.0.1:PORT/version.txt moved ", 1},
        {"a package without end, 5,000 bytes stated by the probe", v2, zerosWithoutEnd, noDigest, "5000", 0, false, 0,
         "ERROR", "package refused: http://127.0.0.1:PORT/game.zip sent more than the 5000 bytes the server stated", 1},
        {"a package stating more than the bound on packages", v2,
         [](Stream& s) {
             if (s.head(200, {{"Content-Length", std::to_string(int64_t(2) << 30)}})) writeZeros(s);
         },
         noDigest, "", 0, false, 0, "ERROR",
         "package refused: http://127.0.0.1:PORT/game.zip states 2147483648 bytes, more than 1073741824 bytes "
         "(the bound on packages)",
         1},
        {"a package without end or any length", v2, zerosWithoutEnd, noDigest, "", 0, false, 0, "ERROR",
         "package refused: http://127.0.0.1:PORT/game.zip sent more than 1073741824 bytes (the bound on packages)", 1},
        {"a package a byte at a time", v2, [](Stream& s) {
             if (s.head(200, {{"Content-Length", "100000"}})) trickle(s, 5ms);
         },
         noDigest, "100000", 0, true, 1, "WARNING", "package download failed: http://127.0.0.1:PORT/game.zip moved ",
         1},
        {"a digest file without end", v2,
         [](Stream& s) {
             if (s.head(200, {{"Content-Length", "22"}})) s.write(std::string(22, '\0'));
         },
         zerosWithoutEnd, "", 0, false, 1, "WARNING",
         "digest request failed: http://127.0.0.1:PORT/game.zip.sha256 sent more than 65536 bytes (the bound)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamingServer server([&c](const StreamingServer::Request& r, Stream& s) {
            if (r.path == "/version.txt") {
                c.version(s);
            } else if (r.path == "/game.zip" && r.method == "HEAD") {
                if (c.probedLength.empty())
                    s.head(200);
                else
                    s.head(200, {{"Content-Length", c.probedLength}});
            } else if (r.path == "/game.zip") {
                c.package(s);
            } else if (r.path == "/game.zip.sha256") {
                c.digest(s);
            } else {
                s.head(404, {{"Content-Length", "0"}});
            }
        });
        ASSERT_TRUE(server.ok());
        const HostileRun run =
            runAgainst(server, c.retries, oldGame, c.paced ? Pace::Paced : Pace::StillDuringTransfers);
        ASSERT_TRUE(run.finished) << run.out;
        EXPECT_EQ(run.status, c.status) << run.out;
        std::string line = c.line;
        line.replace(line.find("PORT"), 4, std::to_string(server.port()));
        size_t saying = 0, errors = 0;
        std::string all;
        for (const auto& l : run.lines) {
            all += l.tag + ": " + l.text + "\n";
            saying += l.tag == c.tag && l.text.rfind(line, 0) == 0;
            errors += l.tag == "ERROR";
        }
        EXPECT_EQ(saying, c.lineCount) << all;
        EXPECT_EQ(errors, c.tag == "ERROR" ? 1u : 0u) << all;
        if (c.status == 0)
            EXPECT_EQ(countLinesWith(run.out, "velto-app: ran 3 game frames"), 1u) << run.out;
        else
            EXPECT_EQ(countLinesWith(run.out, "velto-app: alert button: 退出游戏"), 1u) << run.out;
        if (c.paced) {
            // Each attempt ran a whole window of the clock: no idle time-out ended it first.
            EXPECT_GE(run.elapsed, c.lineCount * app::kProgressWindow);
            EXPECT_NE(all.find(" bytes in 30 s, below 30720"), std::string::npos) << all;
        }
        EXPECT_EQ(run.gameAfter, oldGame);
        EXPECT_FALSE(run.packageLeft);
        // What the run itself added: far below the gigabyte a held body would take. An
        // instrumented build's allocator keeps freed pieces resident beside its quarantine, more
        // of them the more the sizes of the pieces vary (which a busy machine changes), and what
        // earlier cases of the program left stays too: there the process's own peak says nothing
        // of this run, and only the growth is bounded.
        EXPECT_LT(run.growthKb, 300L * 1024 + kQuarantineKb);
        if (kQuarantineKb == 0) EXPECT_LT(run.peakKb, 600L * 1024);
        RecordProperty(std::string("peak_kb_") + c.label, std::to_string(run.peakKb));
        std::printf("%s: peak %ld kB (%ld kB more than at its start), %.1f s of the app's clock\n", c.label,
                    run.peakKb, run.growthKb,
                    std::chrono::duration<double>(run.elapsed).count());
    }
}

// The version check as a whole ends by its deadline on the app's clock, however the version
// server behaves: a server that never answers, one that trickles and one that sends 50 MiB each
// end the way a server that drops every request at once ends (the no-network alert, or the old
// game), with the app's own retries, within the deadline. Without it each attempt runs to its own
// limit and the retries multiply that: 150 of 10 s, 30 s or the time 50 MiB takes.
TEST(AppRunHostileServer, TheVersionCheckEndsByItsDeadlineWhateverTheServerDoes) {
    port::setAudioOutput({port::AudioOutputKind::Null, {}});
    ExternalInterface::registerHandler("@veltoGameStarted", [](const std::string&) {});
    const std::map<std::string, std::string> oldGame = {
        {"index.html", "<html><body><script>console.log('game v1 running')</script></body></html>"},
        {"version.txt", "v1"}};
    using Stream = StreamingServer::Stream;
    auto ending = [](const HostileRun& run) {
        return std::to_string(run.status) + " / alerts tapped " +
               std::to_string(countLinesWith(run.out, "velto-app: alert button: 退出游戏")) + " / game frames " +
               std::to_string(countLinesWith(run.out, "velto-app: ran 3 game frames"));
    };
    // What the app does when every request fails at once and no retry is left.
    std::string offline;
    {
        StreamingServer dropping([](const StreamingServer::Request&, Stream&) {});
        ASSERT_TRUE(dropping.ok());
        const HostileRun run = runAgainst(dropping, 0, oldGame, Pace::StillDuringTransfers);
        ASSERT_TRUE(run.finished) << run.out;
        offline = ending(run);
    }
    const auto deadline = app::versionCheckDeadline(app::AppSettings().versionRetries);
    // The figure the help gives for a server that refuses at once, with a few seconds more; a
    // check of few retries still has its first attempt's whole progress window.
    EXPECT_EQ(deadline, 80s);
    EXPECT_EQ(app::versionCheckDeadline(0), app::kProgressWindow + app::kVersionCheckGrace);

    struct Case {
        const char* label;
        std::function<void(Stream&)> version;
        Pace pace;
        // Whether the deadline is certain to be what ends it: a server that sends its 50 MiB fast
        // fails each attempt at once, so the retries may run out first.
        bool byDeadline;
    };
    const Case cases[] = {
        {"never answers",
         [](Stream& s) {
             while (!s.stopping()) std::this_thread::sleep_for(2ms);
         },
         Pace::Free, true},
        {"a byte at a time",
         [](Stream& s) {
             if (s.head(200)) trickle(s, 5ms);
         },
         Pace::Paced, true},
        {"50 MiB",
         [](Stream& s) {
             if (s.head(200, {{"Content-Length", std::to_string(50 << 20)}})) writeZeros(s, uint64_t(50) << 20);
         },
         Pace::Free, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamingServer server([&c](const StreamingServer::Request& r, Stream& s) {
            if (r.path == "/version.txt")
                c.version(s);
            else
                s.head(404, {{"Content-Length", "0"}});
        });
        ASSERT_TRUE(server.ok());
        const HostileRun run = runAgainst(server, -1, oldGame, c.pace);
        ASSERT_TRUE(run.finished) << run.out;
        EXPECT_EQ(ending(run), offline) << run.out;
        size_t attempts = 0, gaveUp = 0;
        std::string all;
        for (const auto& l : run.lines) {
            all += l.tag + ": " + l.text + "\n";
            attempts += l.text.rfind("version check failed: ", 0) == 0;
            gaveUp += l.text.rfind("version check gave up: no version within 80 s", 0) == 0;
        }
        // Within the deadline, give or take the steps the run moves the clock by.
        EXPECT_LE(run.elapsed, deadline + 1s) << all;
        EXPECT_LE(attempts, 151u) << all;
        if (c.byDeadline) {
            EXPECT_EQ(gaveUp, 1u) << all;
            EXPECT_GE(run.elapsed, deadline) << all;
        } else {
            EXPECT_EQ(gaveUp + (attempts == 151u ? 1 : 0), 1u) << all;
        }
        EXPECT_EQ(run.gameAfter, oldGame);
        EXPECT_FALSE(run.packageLeft);
        std::printf("%s: %zu attempts, %.1f s of the app's clock\n", c.label, attempts,
                    std::chrono::duration<double>(run.elapsed).count());
    }
}

}  // namespace
}  // namespace velto::test
