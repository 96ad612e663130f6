// The player's update around the frame: its steps in order, the present, the memory poll, and
// the screen cleared before the first drawing after a presented frame (read back from the
// presented frames).
#include <GLES2/gl2.h>

#include "runtime/core/script/external_interface.h"
#include "runtime/platform/screen_gl_context.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using Steps = std::vector<std::string>;

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << " " << c.g << " " << c.b << " " << c.a << ")";
}

class PlayerFrameTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        setEntryOptions();
        for (const char* name : {"@onState", "@onError"})
            ExternalInterface::registerHandler(name, [this, name](const std::string& v) {
                trace.add(std::string("host.") + name + ":" + v);
            });
        makePlayer();
        player->start();
        player->startMainLoop();
        layout();
    }
    Rgba shown(int x, int y) const {
        const port::Frame& f = sink->last;
        const size_t i = (size_t(y) * size_t(f.width) + size_t(x)) * 4;
        return {f.rgba[i], f.rgba[i + 1], f.rgba[i + 2], f.rgba[i + 3]};
    }
    // Fills the screen with a colour in the frame's timers step; drawn marks it as screen work.
    void paintIn(float r, float g, float b, bool drawn) {
        hooks.onTimersUpdate = [=](NativeContext* c) {
            GLState::bindFramebuffer(GL_FRAMEBUFFER, c->glContext()->framebuffer());
            GLState::viewport(0, 0, 16, 12);
            GLState::clearColor(r, g, b, 1);
            GLState::clear(GL_COLOR_BUFFER_BIT);
            if (drawn) c->glContext()->setPresentPending(true);
        };
    }
    // As WebGL draws to the screen: the clear the last present left pending, then only a
    // scissored corner (the bottom left 4 x 4 pixels) in a colour.
    void paintCornerIn(float r, float g, float b) {
        hooks.onTimersUpdate = [=](NativeContext* c) {
            RenderContext* screen = c->glContext();
            GLState::bindFramebuffer(GL_FRAMEBUFFER, screen->framebuffer());
            screen->clearIfPending();
            screen->setPresentPending(true);
            GLState::enable(GL_SCISSOR_TEST);
            GLState::scissor(0, 0, 4, 4);
            GLState::clearColor(r, g, b, 1);
            GLState::clear(GL_COLOR_BUFFER_BIT);
            GLState::disable(GL_SCISSOR_TEST);
        };
    }
    void paintNothing() { hooks.onTimersUpdate = nullptr; }
};

TEST_F(PlayerFrameTest, AnUpdateRunsTheFrameThenPresentsAndPollsMemory) {
    tick(2);  // the page arrives and ends
    trace.clear();
    tick();
    EXPECT_EQ(trace.without({"ei.", "host."}),
              (Steps{"touch.flush", "fps.update", "scriptEngine.tickPendingReject", "asyncTasks.update",
                     "core.onTick", "media.update", "timers.update", "splash.draw", "present", "memory.lowMemory",
                     "imageCache.onMemoryWarning:0"}));
    hooks.lowMemory = true;
    trace.clear();
    tick();
    EXPECT_EQ(trace.only({"imageCache"}), (Steps{"imageCache.onMemoryWarning:1"}));
    EXPECT_EQ(log.texts("WARNING").back(), "getMemoryWarning");
}

TEST_F(PlayerFrameTest, TheScreenKeepsItsPictureUntilAFrameDrawsAgain) {
    tick(2);
    ASSERT_EQ(context()->state(), NativeContext::kStateStarting);
    const int presents = sink->count;

    // A frame that draws: shown, and the game is running from it.
    paintIn(1, 0, 0, true);
    tick();
    EXPECT_EQ(sink->count, presents + 1);
    EXPECT_EQ(shown(3, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(context()->state(), NativeContext::kStateRunning);

    // A frame that draws nothing (still presented while the game starts) shows the last
    // picture, as a page that stops drawing does; the clear stays pending.
    paintNothing();
    tick();
    EXPECT_EQ(shown(3, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(context()->screen()->clearPending());

    // The next frame that draws starts from a clear screen (the layer is opaque, so cleared
    // shows black); the game's own clear colour and scissor survive in the shadow.
    paintCornerIn(0, 0, 1);
    tick();
    const int bottom = sink->last.height - 1;  // frames are top row first
    EXPECT_EQ(shown(1, bottom - 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(shown(8, bottom - 8), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(context()->screen()->state().clearColor[2], 1.0f);
    EXPECT_FALSE(context()->screen()->clearPending());

    // Running with a source: a frame whose animation callbacks drew nothing is not presented,
    // and then the next update does not clear what is on the screen.
    auto* source = new StubRenderingContext(RenderingContext::kWebGL, context());
    context()->glContext()->setSource(source);
    source->dropRef();
    context()->scriptEngine()->evaluate("velto_native.rafRan = true;", "t.js", 0);
    paintIn(0, 1, 0, false);
    const int before = sink->count;
    tick();
    EXPECT_EQ(sink->count, before);
    EXPECT_FALSE(player->clearScreenBuffer());
    paintNothing();
    context()->scriptEngine()->evaluate("velto_native.rafRan = false;", "t.js", 0);
    tick();
    EXPECT_EQ(sink->count, before + 1);
    EXPECT_EQ(shown(3, 3), (Rgba{0, 255, 0, 255}));

    driver.runDue();
    EXPECT_EQ(trace.only({"host."}), (Steps{"host.@onState:{\"state\":\"starting\"}",
                                            "host.@onState:{\"state\":\"running\"}"}));
    context()->glContext()->setSource(nullptr);
}

}  // namespace
}  // namespace velto::test
