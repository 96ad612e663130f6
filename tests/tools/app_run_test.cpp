// velto-app's run in the test's own process on the virtual clock, as its main() runs it with the
// default options: offline, the version check makes all of its 151 attempts over some 75 s of
// virtual time, and the app ends with the no-network alert, its button tapped, and status 1,
// never cut short by a time limit of its own. The command line's time limit and usage lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "port/audio/audio_output.h"
#include "port/device/app_paths.h"
#include "port/ui/core/application.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/platform/player.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/frame_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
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
    // The help offers what happens here: the retries before the alert, and what the server serves.
    const std::string help = tools::appUsageText();
    for (const char* words : {"about 77 s", "no-network alert", "version.txt", "game.zip.sha256"})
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
        // Virtual time moves on while the refused requests come back in real time.
        const auto until = std::chrono::steady_clock::now() + 90s;
        while (!run->finished() && std::chrono::steady_clock::now() < until) {
            driver.advance(20ms);
            std::this_thread::sleep_for(200us);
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
    // 150 pauses of 0.5 s between the attempts, and no limit of the app's own before them.
    EXPECT_GE(elapsed, 75s);
    size_t alerts = 0;
    for (const auto& line : log.lines()) alerts += line.text == "alert: 提示 / 请检查网络连接";
    EXPECT_EQ(alerts, 1u);
    EXPECT_EQ(countLinesWith(out, "velto-app: alert button: 退出游戏"), 1u) << out;
    EXPECT_EQ(err.find("did not start"), std::string::npos) << err;
}

}  // namespace
}  // namespace velto::test
