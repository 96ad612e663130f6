// The player's fixed orders, with recording services in every slot: start, nested pause and
// resume, stop, a reload on the tick after it was asked for, and destroy.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "port/device/app_paths.h"
#include "runtime/context/game_folders.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"

#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using Steps = std::vector<std::string>;
using namespace std::chrono_literals;

const Steps kStartSteps = {
    "memory.create", "scriptEngine.create", "textInput.new",
    // the services made, in member order ...
    "asyncTasks.create", "timers.create", "imageSystem.create", "media.create", "touch.create",
    "domParser.create", "network.create",
    // ... then started in the same order
    "asyncTasks.init", "timers.init", "imageSystem.init", "media.bindAudioEngine", "touch.init",
    "textInput.create", "network.start", "imageCache.create", "scriptEngine.init", "splash.create",
    "sensors.create",
    // the built-in scripts, around the page request
    "network.submit:http://localhost/index.html", "builtin.load", "script:ZXMLParser", "script:WebGame",
    "domParser.resume"};

const Steps kStopSteps = {
    "splash.delete", "scriptEngine.shutdown", "scriptEngine.delete", "timers.delete", "network.cancelAll",
    "network.delete", "domParser.clear", "domParser.delete", "touch.delete", "media.reset", "media.delete",
    "textInput.delete", "asyncTasks.delete", "nativeRender.shutdown", "imageCache.delete", "fonts.clear",
    "alerts.clear", "indexedDb.closeAll", "webStorage.shutdown", "imageSystem.delete"};

const Steps kPauseSteps = {"network.pauseAll", "media.pause", "core.onPause", "splash.onPause", "sensors.pauseAll"};
const Steps kResumeSteps = {"network.resumeAll", "media.resume", "core.onResume", "splash.onResume",
                            "sensors.resumeAll"};

Steps concat(std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class PlayerLifecycleTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        setEntryOptions();
        makePlayer();
        trace.frames = false;
        trace.clear();
    }
    // Start as the facade does: start, then the display link.
    void startRunning() {
        player->start();
        player->startMainLoop();
        layout();
        tick(2);  // the page arrives
        trace.clear();
    }
    Steps lifeSteps() const { return trace.without({"ei.", "host.", "core.launch", "core.onHtmlLoaded", "domParser.parse", "webStorage.init"}); }
};

TEST_F(PlayerLifecycleTest, StartRunsItsStepsInOrder) {
    player->start();
    EXPECT_EQ(lifeSteps(), kStartSteps);
    EXPECT_EQ(context()->state(), NativeContext::kStateNew);  // until the page ends
    EXPECT_TRUE(context()->running());
    EXPECT_EQ(player->eaglView()->getCtx(), context());
    // The application's details went into the options (empty without a bundle).
    EXPECT_TRUE(RuntimeOptions::contains(option_keys::kAppName));
}

TEST_F(PlayerLifecycleTest, TheInternalFolderTurnsOnDebugMode) {
    // Without it: the work directory under Library, in the root of the page's origin, no debug
    // mode.
    player->start();
    EXPECT_FALSE(context()->debugMode());
    EXPECT_EQ(FileUtils::getWorkDirectory(),
              port::AppPaths::library() + "/origins/" + originFolderName("http://localhost/index.html") + "/games/");
    player->stop(false);

    std::filesystem::create_directories(port::AppPaths::documents() + "/velto_internal");
    player->start();
    EXPECT_TRUE(context()->debugMode());
    EXPECT_EQ(getLogLevel(), LogDebug);
    EXPECT_EQ(FileUtils::getWorkDirectory(), port::AppPaths::documents() + "/games/");
    const std::string logFile = LogFileSink::path();
    EXPECT_EQ(logFile.rfind(port::AppPaths::documents() + "/games/log/", 0), 0u) << logFile;
    EXPECT_EQ(logFile.substr(logFile.size() - 8), "-log.txt");
    const Steps warnings = log.texts("WARNING");
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "debug mode : true"), warnings.end());
    player->stop(false);
    setLogLevel(LogWarning);
    ExternalInterface::setDebugLogging(false);
}

TEST_F(PlayerLifecycleTest, PausesNestAndOnlyTheOutermostActs) {
    startRunning();
    trace.frames = true;
    player->pause();
    player->pause();
    EXPECT_EQ(lifeSteps(), kPauseSteps);
    player->resume();  // one of two: still paused
    tick(3);
    EXPECT_EQ(lifeSteps(), kPauseSteps);  // no resume, and no frame ran
    EXPECT_FALSE(context()->running());
    player->resume();
    player->resume();  // unbalanced: ignored
    EXPECT_EQ(lifeSteps(), concat({kPauseSteps, kResumeSteps}));
    EXPECT_EQ(context()->pauseCount(), 0);
}

TEST_F(PlayerLifecycleTest, WhilePausedNothingRunsAndWorkWaits) {
    startRunning();
    tick();
    const double delta = context()->frameDelta();
    EXPECT_NEAR(delta, 1.0 / 60, 1e-4);
    trace.frames = true;
    player->pause();
    player->callVeltoInterface("greet", "while paused");
    trace.clear();
    driver.advance(5s);  // many refreshes, none of them a frame
    EXPECT_EQ(trace.only({"timers.update", "core.invokeCallback", "asyncTasks.update"}), Steps{});
    player->resume();
    tick();
    // The first frame after the resume passes the delta from before the pause, and delivers.
    EXPECT_DOUBLE_EQ(context()->frameDelta(), delta);
    EXPECT_EQ(trace.only({"core.invokeCallback"}),
              (Steps{"core.invokeCallback:{\"functionName\":\"greet\",\"value\":\"while paused\"}"}));
}

TEST_F(PlayerLifecycleTest, StopTearsDownInOrder) {
    player->start();
    trace.clear();
    player->stop(true);
    EXPECT_EQ(lifeSteps(), kStopSteps);
    EXPECT_EQ(context()->state(), NativeContext::kStateStopped);
    EXPECT_EQ(player->eaglView()->getCtx(), nullptr);
    EXPECT_FALSE(RuntimeOptions::contains(option_keys::kEntry));  // cleared with the options
}

TEST_F(PlayerLifecycleTest, AReloadReplacesTheContextOnTheNextTick) {
    startRunning();
    iOSNativeContext* before = context();
    const uint32_t framesBefore = before->frameCount();
    bool asked = false;
    hooks.onTimersUpdate = [&](NativeContext* c) {
        if (!asked) c->requestReload("http://localhost/index.html?second");
        asked = true;
    };
    tick();  // the frame that asks finishes as usual
    EXPECT_EQ(context(), before);
    EXPECT_TRUE(before->reloadRequested());
    trace.clear();
    tick();
    // A new context (which may well sit at the old one's address): no frame of its own yet.
    EXPECT_GT(framesBefore, 0u);
    EXPECT_EQ(context()->frameCount(), 0u);
    Steps start = kStartSteps;
    for (auto& s : start)
        if (s.rfind("network.submit:", 0) == 0) s = "network.submit:http://localhost/index.html?second";
    // Stop without clearing the options (the new Entry stays), one present, the old context
    // goes, the new one starts.
    EXPECT_EQ(lifeSteps(), concat({kStopSteps, {"present", "sensors.delete"}, start}));
    EXPECT_FALSE(context()->reloadRequested());
    EXPECT_EQ(context()->pauseCount(), 0);
    // And it runs: its frames come from the display link again.
    trace.frames = true;
    trace.clear();
    layout();
    tick();
    EXPECT_TRUE(trace.has("timers.update"));
}

TEST_F(PlayerLifecycleTest, DestroyTearsEverythingDownAndForgetsTheHost) {
    ExternalInterface::registerHandler("TQLogin", [](const std::string&) {});
    startRunning();
    player->destroy();
    EXPECT_EQ(lifeSteps(), concat({kStopSteps, {"present", "sensors.delete", "fps.destroy"}}));
    EXPECT_EQ(trace.only({"ei.reset"}).size(), 1u);
    EXPECT_EQ(trace.steps().front(), "ei.reset:");
    EXPECT_EQ(player->getContext(), nullptr);
    EXPECT_EQ(player->eaglView()->getCtx(), nullptr);
    EXPECT_FALSE(player->eaglView()->available());
    EXPECT_FALSE(ExternalInterface::isRegistered("TQLogin"));

    // The next player is a new one, with a new context.
    auto next = VeltoNativePlayer_ios::getInstance(services);
    EXPECT_NE(next, player);
    EXPECT_NE(next->getContext(), nullptr);
    next->destroy();
    // No tick reaches the destroyed player.
    trace.frames = true;
    trace.clear();
    tick(3);
    EXPECT_EQ(trace.steps(), Steps{});
}

}  // namespace
}  // namespace velto::test
