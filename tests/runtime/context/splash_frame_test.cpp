// The start-up splash in the runtime's own frame, on the virtual clock: a WebGL game that draws
// its first frame only after a while stays hidden behind the splash until then and through the
// splash's fade-out after it; the change to running is what ends the splash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/render/webgl/webgl_context.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_shadow_diff.h"

namespace velto::test {
namespace {

constexpr int kScreen = 32;

// The game clears the screen to blue on every animation frame from its 30th (half a second), on
// the WebGL context `gl` that draws to the screen.
constexpr char kLateGame[] = R"JS(
  var frames = 0;
  function tick() {
    if (++frames >= 30) { gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT); }
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
)JS";

// Frames of 1/60 s until 4 s with "velto.logo" as given; the frame at which the game ran, and the
// first at which its colour was on screen. After every frame the screen's record is what GL holds.
struct GameRun {
    int runningAt = -1, firstShown = -1;
};

class SplashFrameTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        useProductScriptServices();
        ASSERT_FALSE(HasFatalFailure());
        RuntimeServices table = ctx->services();
        table.splash = RuntimeServices::standard().splash;
        // No network: the empty entry page is not fetched, the test stands in for its loader.
        table.network = nullptr;
        makeContext(std::move(table));
        attachScreen(kScreen);
        ScreenAdapter::setViewMetrics(1.0, kScreen, kScreen);
    }
    void TearDown() override {
        if (webgl) webgl->dropRef();
        AdapterTest::TearDown();
        ScreenAdapter::reset(nullptr);
    }

    GameRun run(const char* option) {
        GameRun r;
        const std::vector<uint8_t> blue{0, 0, 255, 255};
        RuntimeOptions::set(option_keys::kLogo, option);
        start(0);
        ScreenAdapter::setViewMetrics(1.0, kScreen, kScreen);
        // The first WebGL context draws to the screen, as a canvas the size of the screen makes it.
        webgl = new WebGLContext(ctx->webglHost(), nullptr, 0);
        webgl->resize(kScreen, kScreen);
        JSGlobalContextRef js = ctx->scriptEngine()->context();
        JsHandle(js, JSContextGetGlobalObject(js)).setProperty("gl", BoundObject::getJsObject(js, webgl));
        evaluate(kLateGame);
        // The entry page ended, as the loader reports it.
        ctx->setState(NativeContext::kStateStarting);
        for (int f = 1; f <= 240; ++f) {
            frame(1.0f / 60);
            if (r.runningAt < 0 && ctx->state() == NativeContext::kStateRunning) r.runningAt = f;
            if (r.firstShown < 0 && corner() == blue) r.firstShown = f;
            ctx->glContext()->makeCurrent();
            EXPECT_EQ(diffWithGL(ctx->glContext()->state(), true), std::vector<std::string>{}) << "frame " << f;
        }
        EXPECT_EQ(corner(), blue);
        return r;
    }

    WebGLContext* webgl = nullptr;

    // The screen's top-left pixel: outside the logo, so the game's colour or the splash's clear.
    std::vector<uint8_t> corner() {
        ctx->glContext()->makeCurrent();
        return readFramebuffer(ctx->glContext()->framebuffer(), 0, kScreen - 1, 1, 1);
    }
};



TEST_F(SplashFrameTest, WithoutTheSplashTheGameShowsWhenItRuns) {
    const GameRun r = run("0");
    EXPECT_GE(r.runningAt, 30);
    EXPECT_LE(r.runningAt, 32);
    EXPECT_EQ(r.firstShown, r.runningAt);
}

TEST_F(SplashFrameTest, TheSplashCoversTheGameUntilItRunsAndThroughTheFadeOut) {
    const GameRun r = run("1");
    // The game's first drawn frame still makes it run; the splash then fades out from 2 s to 3 s.
    EXPECT_GE(r.runningAt, 30);
    EXPECT_LE(r.runningAt, 32);
    EXPECT_GE(r.firstShown, 180);
    EXPECT_LE(r.firstShown, 183);
}

}  // namespace
}  // namespace velto::test
