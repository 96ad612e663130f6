// The media system as the product table wires it into a runtime context: the engine is made at
// init with the context's runtime mode, updated by every frame, paused and resumed with the
// context, and deleted at stop; an interruption in a mini-game reaches the script as a global event.
#include <gtest/gtest.h>

#include "port/audio/audio_session.h"
#include "port/ui/core/application.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/web/audio/media_system.h"
#include "tests/support/audio_loopback.h"
#include "tests/support/context_fixture.h"

namespace velto::test {
namespace {

using Steps = std::vector<std::string>;

class Element : public AudioPlayerListener {
public:
    void onPlayerEvent(AudioPlayer*, int event) override { events.push_back(event); }
    bool isPlayingElement() const override { return playing; }
    void pauseElement() override {
        playing = false;
        if (player) player->pause(false);
    }
    AudioPlayer* player = nullptr;
    bool playing = false;
    std::vector<int> events;
};

class MediaSystemTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        port::AudioSession::shared().reset();
        audio = std::make_unique<LoopbackAudio>(driver);
        ASSERT_TRUE(audio->ok());
        RuntimeServices table = recordingServices(trace, hooks);
        // The product's media system in the recording table.
        table.mediaSystem = RuntimeServices::standard().mediaSystem;
        makeContext(std::move(table));
        hooks.pageEndsOnParse = false;
        RuntimeOptions::set(option_keys::kEntry, "");
    }
    void TearDown() override {
        ContextTest::TearDown();
        audio.reset();
        port::AudioSession::shared().reset();
    }
    std::unique_ptr<LoopbackAudio> audio;
};

TEST_F(MediaSystemTest, EngineLivesFromInitToStopAndRunsWithTheFrames) {
    EXPECT_EQ(MediaSystem::currentEngine(), nullptr);
    startContext();
    AudioEngine* engine = MediaSystem::currentEngine();
    ASSERT_NE(engine, nullptr);
    auto* media = dynamic_cast<MediaSystem*>(ctx->mediaSystem());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->engine(), engine);
    EXPECT_EQ(engine->runtimeMode(), 0);
    EXPECT_EQ(engine->sourceCount(), 24u);

    // Its task queue runs in the frame's update, once per frame.
    int ran = 0;
    engine->postTask([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    frame();
    EXPECT_EQ(ran, 1);
    engine->postTask([&] { ++ran; });
    frame();
    frame();
    EXPECT_EQ(ran, 2);

    ctx->pause();
    EXPECT_TRUE(engine->paused());
    // A paused context runs no frame updates.
    engine->postTask([&] { ++ran; });
    frame();
    EXPECT_EQ(ran, 2);
    ctx->resume();
    EXPECT_FALSE(engine->paused());
    frame();
    EXPECT_EQ(ran, 3);

    ctx->stop(true);
    EXPECT_EQ(MediaSystem::currentEngine(), nullptr);
    EXPECT_EQ(ctx->mediaSystem(), nullptr);
}

TEST_F(MediaSystemTest, MiniGameInterruptionReachesTheScript) {
    RuntimeOptions::set(option_keys::kRuntimeMode, "1");
    if (!port::ui::Application::shared().isLaunched()) port::ui::Application::shared().launch();
    port::ui::Application::shared().becomeActive();
    startContext();
    AudioEngine* engine = MediaSystem::currentEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->runtimeMode(), 1);
    // The recording mini-game adapter only traces its run: the recording page adapter's
    // invokeCallback stands in for the script side.
    evaluate(kRecordingPageAdapter);
    // A playing element (its sound not loaded yet: playing is the element's flag).
    Element element;
    element.player = engine->createPlayer(&element);
    element.playing = true;
    engine->addActive(element.player);
    trace.clear();
    port::AudioSession::shared().injectInterruption(port::AudioSessionInterruptionType::Began);
    port::AudioSession::shared().injectInterruption(port::AudioSessionInterruptionType::Ended);
    EXPECT_FALSE(element.playing);
    EXPECT_EQ(trace.only({"core.invokeCallback"}),
              (Steps{"core.invokeCallback:{\"functionName\":\"RTGlobalEvent\",\"value\":\"{\\\"cmd\\\": "
                     "\\\"AudioInterruptionBegin\\\"}\"}",
                     "core.invokeCallback:{\"functionName\":\"RTGlobalEvent\",\"value\":\"{\\\"cmd\\\": "
                     "\\\"AudioInterruptionEnd\\\"}\"}"}));
    engine->destroyPlayer(element.player);
}

}  // namespace
}  // namespace velto::test
