// The game view's layer as the display shows it: the views the window stacks above the game
// view (editors inserted into the root view) are painted over each presented frame, where they
// are and at the screen's scale; without such views the frame is the GL picture unchanged.
#include <GLES2/gl2.h>

#include "port/ui/core/drawing.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/views/text_field.h"
#include "runtime/platform/screen_gl_context.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

class CompositorTest : public PlatformTest {
protected:
    CompositorTest() : PlatformTest(60, 40, 2) {}
    void SetUp() override {
        PlatformTest::SetUp();
        startPlayer();
        // Every frame fills the screen green and counts as drawn.
        hooks.onTimersUpdate = [](NativeContext* c) {
            GLState::bindFramebuffer(GL_FRAMEBUFFER, c->glContext()->framebuffer());
            GLState::viewport(0, 0, 120, 80);
            GLState::clearColor(0, 1, 0, 1);
            GLState::clear(GL_COLOR_BUFFER_BIT);
            c->glContext()->setPresentPending(true);
        };
        tick(2);
    }
    uint32_t shown(int x, int y) const {
        const port::Frame& f = sink->last;
        const size_t i = (size_t(y) * size_t(f.width) + size_t(x)) * 4;
        return uint32_t(f.rgba[i]) << 24 | uint32_t(f.rgba[i + 1]) << 16 | uint32_t(f.rgba[i + 2]) << 8 |
               f.rgba[i + 3];
    }
    EAGLLayer& layer() { return player->rtRootView()->getGLView()->eaglLayer(); }
    // The frame presented next, with the overlay pass on or off.
    port::Frame frameWith(bool overlay) {
        layer().overlayPass = overlay;
        tick();
        layer().overlayPass = true;
        return sink->last;
    }
};

constexpr uint32_t kGreen = 0x00FF00FF, kWhite = 0xFFFFFFFF;

TEST_F(CompositorTest, EditorAboveTheGameViewIsPaintedOverTheFrame) {
    // Nothing above the game view: the pass leaves the frame as GL drew it.
    const port::Frame plain = frameWith(false);
    ASSERT_EQ(plain.width, 120);
    EXPECT_EQ(frameWith(true).rgba, plain.rgba);

    auto field = std::make_shared<port::ui::TextField>(port::ui::Rect(10, 10, 30, 14));
    field->setBackgroundColor(port::ui::Color{1, 1, 1, 1});
    field->setFont(port::ui::Font::systemFont(10));
    field->setTextColor(port::ui::Color{0, 0, 0, 1});
    player->rtRootView()->insertSubview(field, 5);
    ASSERT_TRUE(field->becomeFirstResponder());
    port::ui::Keyboard::shared().typeText("WW");
    tick();
    EXPECT_EQ(shown(5, 5), kGreen);
    EXPECT_EQ(shown(10 * 2 + 1, 10 * 2 + 1), kWhite);  // the field's corner, at 2 pixels a point
    EXPECT_EQ(shown(40 * 2 + 2, 12 * 2), kGreen);      // just right of it
    // The text's ink and the caret after it are in the picture.
    int ink = 0;
    for (int y = 20; y < 48; ++y)
        for (int x = 20; x < 20 + int(field->font()->width("WW") * 2); ++x)
            if ((shown(x, y) >> 24) < 100) ++ink;
    EXPECT_GT(ink, 20);
    const port::ui::Rect caret = field->caretRect().offsetBy(10, 10);
    EXPECT_EQ(shown(int(caret.midX() * 2), int(caret.midY() * 2)) >> 8, 0x007AFFu);

    // Switched off, the same frame is GL's alone; removed, the editor leaves no trace.
    EXPECT_EQ(frameWith(false).rgba, plain.rgba);
    field->removeFromSuperview();
    EXPECT_EQ(frameWith(true).rgba, plain.rgba);
}

TEST_F(CompositorTest, TheOpaqueLayerShowsEveryPixelOpaqueWithItsColourUnchanged) {
    // The game clears to a translucent colour; the layer is opaque, so the display shows each
    // pixel at full alpha with the colour GL wrote, whether or not views are painted over it.
    hooks.onTimersUpdate = [](NativeContext* c) {
        GLState::bindFramebuffer(GL_FRAMEBUFFER, c->glContext()->framebuffer());
        GLState::viewport(0, 0, 120, 80);
        GLState::clearColor(0.2f, 0.6f, 0.8f, 0.5f);
        GLState::clear(GL_COLOR_BUFFER_BIT);
        c->glContext()->setPresentPending(true);
    };
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "overlay pass" : "no overlay pass");
        const port::Frame f = frameWith(overlay);
        ASSERT_EQ(f.rgba.size(), size_t(120) * 80 * 4);
        size_t wrong = 0;
        for (size_t i = 0; i < f.rgba.size(); i += 4)
            if (f.rgba[i] != 51 || f.rgba[i + 1] != 153 || f.rgba[i + 2] != 204 || f.rgba[i + 3] != 255) ++wrong;
        EXPECT_EQ(wrong, 0u) << "first pixel " << std::hex << shown(0, 0);
    }
}

// A bar that paints its colour as content and counts its paintings.
class CountingBar final : public port::ui::View {
public:
    using View::View;
    void draw(port::ui::DrawContext& context) const override {
        ++paintings;
        context.fillRect(bounds(), colour);
    }
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override { return port::ui::Digest().add(colour).value(); }
    port::ui::Color colour{0, 0, 1, 1};
    mutable int paintings = 0;
};

TEST_F(CompositorTest, FullScreenPresentationOverTheGameIsWhatTheDisplayShows) {
    // A screen presented full screen by the game's controller takes the game view out of the
    // window; the game keeps drawing, but the display shows the presented screen (and nothing of
    // the game) until it is dismissed. The game's frame is not read back meanwhile, and the
    // screen is painted again only when something on it changes.
    const port::Frame plain = frameWith(false);
    const std::shared_ptr<port::FrameSink>& drawableSink = layer().drawable()->frameSink();
    EXPECT_TRUE(drawableSink->wantsPixels());
    auto screen = std::make_shared<port::ui::ViewController>();
    screen->view()->setBackgroundColor(port::ui::Color{1, 1, 1, 1});
    auto bar = std::make_shared<CountingBar>(port::ui::Rect(0, 30, 60, 10));
    screen->view()->addSubview(bar);
    screen->setModalPresentationStyle(port::ui::ModalPresentationStyle::FullScreen);
    controller->presentViewController(screen, false);
    ASSERT_EQ(player->rtRootView()->window(), nullptr);
    tick();
    ASSERT_EQ(sink->last.width, 120);
    ASSERT_EQ(sink->last.rgba.size(), size_t(120) * 80 * 4);
    EXPECT_FALSE(drawableSink->wantsPixels()) << "the hidden game frame is read back";
    EXPECT_EQ(shown(5, 5), kWhite);
    EXPECT_EQ(shown(119, 59), kWhite);
    EXPECT_EQ(shown(5, 65), 0x0000FFFFu);  // the bar, at 2 pixels a point

    // Frames of the same screen show the same picture, painted once.
    const int paintings = bar->paintings;
    tick(3);
    EXPECT_EQ(bar->paintings, paintings);
    EXPECT_EQ(shown(5, 65), 0x0000FFFFu);
    // A change on it, of its content or its place, shows in the next frame.
    bar->colour = port::ui::Color{1, 0, 0, 1};
    tick();
    EXPECT_EQ(shown(5, 65), 0xFF0000FFu);
    bar->setFrame(port::ui::Rect(0, 10, 60, 10));
    tick();
    EXPECT_EQ(shown(5, 65), kWhite);
    EXPECT_EQ(shown(5, 25), 0xFF0000FFu);
    EXPECT_EQ(bar->paintings, paintings + 2);

    // With the overlay pass off the frame is GL's alone, as before.
    EXPECT_EQ(frameWith(false).rgba, plain.rgba);

    // Dismissed, the game view is back in the window and the frame is the game's again.
    controller->dismissViewController(false);
    ASSERT_NE(player->rtRootView()->window(), nullptr);
    EXPECT_EQ(frameWith(true).rgba, plain.rgba);
    EXPECT_TRUE(drawableSink->wantsPixels());
}

}  // namespace
}  // namespace velto::test
