// A kit screen over a running game, as the display shows them: a page draws its WebGL frame,
// and port/ui windows shown over the game's window (a navigation screen with a table, labels,
// a button and an image, a half-transparent alert window of a higher level, a hidden one) are
// composed over it in level order. The presented frame goes to a PNG file; read back, it has
// each view's colour where the view is, the labels' ink inside the rectangles port/text lays
// their text out in, and the game's own pixels wherever no window covers them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "port/gl/png.h"
#include "runtime/render/gl/screen_adapter.h"
#include "tests/support/kit_screen.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

namespace ui = port::ui;

class KitScreenTest : public PlatformTest {
protected:
    // 200 x 300 points at scale 2: frames of 400 x 600 pixels.
    KitScreenTest() : PlatformTest(200, 300, 2) {}

    // A page whose every frame clears to green with a blue square at its lower left.
    void runGame() {
        RuntimeServices table = productPageServices();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        table.webgl = product.webgl;
        table.canvas2d = product.canvas2d;
        services = table;
        startPlayer(R"(<html><body><script>
var canvas = document.createElement('canvas');
canvas.width = 200; canvas.height = 300;
var gl = canvas.getContext('webgl');
document.body.appendChild(canvas);
function frame() {
  gl.disable(gl.SCISSOR_TEST);
  gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  gl.enable(gl.SCISSOR_TEST);
  gl.scissor(0, 0, 20, 20);
  gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)");
        tick(4);
    }

    // The last presented frame through a PNG file and back.
    port::png::Image throughPng(const std::string& name) {
        const std::string path = homeDir.path() + "/" + name;
        std::string error;
        EXPECT_TRUE(port::png::write(path, sink->last.rgba.data(), sink->last.rgba.size(), sink->last.width,
                                     sink->last.height, &error))
            << error;
        std::optional<port::png::Image> read = port::png::read(path, &error);
        EXPECT_TRUE(read) << error;
        return read ? *read : port::png::Image{};
    }

    // A view's rectangle in the game view's points (which are the frame's, over the scale).
    ui::Rect onScreen(const ui::View& v, const ui::Rect& r) const {
        return v.convertRect(r, player->rtRootView()->getGLView().get());
    }
};

Rgb pixel(const port::png::Image& image, double xPoints, double yPoints) {
    const int x = int(xPoints * 2), y = int(yPoints * 2);
    const uint8_t* p = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

::testing::AssertionResult looksLike(const char* pointExpr, const char*, Rgb got, const ui::Color& want) {
    const int w[3] = {int(want.red * 255 + 0.5), int(want.green * 255 + 0.5), int(want.blue * 255 + 0.5)};
    const int g[3] = {got.r, got.g, got.b};
    for (int k = 0; k < 3; ++k)
        if (std::abs(g[k] - w[k]) > 2)
            return ::testing::AssertionFailure() << pointExpr << " is " << g[0] << "," << g[1] << "," << g[2]
                                                 << ", expected " << w[0] << "," << w[1] << "," << w[2];
    return ::testing::AssertionSuccess();
}

// Pixels of dark ink (text) in a rectangle of points.
int darkPixels(const port::png::Image& image, const ui::Rect& r) {
    int n = 0;
    for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
        for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
            const uint8_t* p = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++n;
        }
    return n;
}

// Pixels of white ink in a rectangle of points over a blue background.
int whitePixels(const port::png::Image& image, const ui::Rect& r) {
    int n = 0;
    for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
        for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x) {
            const uint8_t* p = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            if (p[0] > 160 && p[1] > 160) ++n;
        }
    return n;
}

const ui::Color kGame{0, 1, 0, 1}, kGameSquare{0, 0, 1, 1};

TEST_F(KitScreenTest, AKitScreenOverAGameFrameInAPng) {
    runGame();
    ASSERT_EQ(sink->last.width, 400);
    const port::png::Image game = throughPng("game.png");
    ASSERT_EQ(game.width, 400);
    EXPECT_PRED_FORMAT2(looksLike, pixel(game, 100, 150), kGame);
    EXPECT_PRED_FORMAT2(looksLike, pixel(game, 5, 295), kGameSquare);

    KitScreen kit = KitScreen::show(ui::Rect(20, 30, 160, 240), ui::Rect(120, 240, 90, 40));
    // The alert's level, not its showing first, puts it in front; hidden, the first frame
    // leaves it out too.
    kit.alert->setHidden(true);
    tick();
    const port::png::Image under = throughPng("kit-under-alert.png");
    kit.alert->setHidden(false);
    tick();
    const port::png::Image shot = throughPng("kit.png");
    ASSERT_EQ(shot.width, 400);
    ASSERT_EQ(shot.height, 600);

    // The game where no window covers it: the corners, left of the card, and its square.
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, 2, 2), kGame);
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, 10, 150), kGame);
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, 190, 20), kGame);
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, 5, 295), kGameSquare);
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, 100, 285), kGame);  // below the card and the alert

    // The navigation bar across the card's top, its title inked in the middle.
    ui::NavigationBar& bar = kit.navigation->navigationBar();
    const ui::Rect barRect = onScreen(bar, bar.bounds());
    EXPECT_NEAR(barRect.minX(), 20, 1e-9);
    EXPECT_NEAR(barRect.minY(), 30, 1e-9);
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, barRect.minX() + 3, barRect.midY()), kit::kBar);
    const ui::Label& title = *bar.titleLabel();
    const ui::Rect titleRect = onScreen(title, title.bounds());
    EXPECT_GT(darkPixels(shot, titleRect), 30);

    // The table's header: its grey, the image's two halves, the blue button with its white
    // title inside it.
    kit::ListScreen& list = *kit.list;
    const ui::Rect header = onScreen(*list.table()->tableHeaderView(), list.table()->tableHeaderView()->bounds());
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, header.minX() + 3, header.minY() + 3), kit::kHeader);
    const ui::Rect image = onScreen(*list.image(), list.image()->bounds());
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, image.midX(), image.minY() + 5), kit::kImageTop);
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, image.midX(), image.maxY() - 5), kit::kImageBottom);
    const ui::Rect button = onScreen(*list.button(), list.button()->bounds());
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, button.minX() + 5, button.minY() + 3), kit::kButton);
    const double enterWidth = list.button()->titleFont()->width("Enter");
    EXPECT_GT(whitePixels(shot, button), 30);
    EXPECT_EQ(whitePixels(shot, ui::Rect(button.minX() + 2, button.minY() + 2, (button.width() - enterWidth) / 2 - 3,
                                         button.height() - 4)),
              0);  // left of the centred title

    // Rows: the second's yellow, and each visible row's label inked where port/text lays its
    // text out (from the label's left edge, the measured width, the line's height around the
    // middle), blank to the right of it.
    ui::TableViewCell* second = list.table()->cellForRow({0, 1});
    ASSERT_TRUE(second);
    const ui::Rect secondRect = onScreen(*second, second->bounds());
    EXPECT_PRED_FORMAT2(looksLike, pixel(shot, secondRect.maxX() - 4, secondRect.midY()), kit::kSelected);
    int checked = 0;
    for (ui::TableViewCell* cell : list.table()->visibleCells()) {
        const ui::Label& label = cell->textLabel();
        const ui::Rect laidOut = onScreen(label, label.bounds());
        if (laidOut.maxY() > 235) continue;  // under the alert
        const ui::FontRef& font = label.font();
        const double width = font->width(label.text());
        const ui::Rect ink(laidOut.minX(), laidOut.midY() - font->lineHeight() / 2, width, font->lineHeight());
        EXPECT_GT(darkPixels(shot, ink), 40) << label.text();
        EXPECT_EQ(darkPixels(shot, ui::Rect(ink.maxX() + 2, laidOut.minY(), laidOut.maxX() - ink.maxX() - 2,
                                            laidOut.height())),
                  0)
            << label.text();
        EXPECT_EQ(darkPixels(shot, ui::Rect(laidOut.minX(), ink.minY() - 6, laidOut.width(), 4)), 0)
            << label.text();  // above the line
        ++checked;
    }
    EXPECT_GE(checked, 3);

    // The alert window over both, at half its opacity: half of what is under it, over the card
    // and over the game alike.
    for (ui::Point p : {ui::Point{150, 245}, ui::Point{190, 250}, ui::Point{185, 275}}) {
        const Rgb before = pixel(under, p.x, p.y), after = pixel(shot, p.x, p.y);
        EXPECT_NEAR(after.r, before.r / 2.0, 1.5) << p.x << "," << p.y;
        EXPECT_NEAR(after.g, before.g / 2.0, 1.5) << p.x << "," << p.y;
        EXPECT_NEAR(after.b, before.b / 2.0, 1.5) << p.x << "," << p.y;
    }
    EXPECT_GT(pixel(under, 190, 250).g, 250);  // the game, before the alert
    // Nowhere the hidden red window.
    int red = 0;
    for (size_t i = 0; i < shot.rgba.size(); i += 4)
        if (shot.rgba[i] > 240 && shot.rgba[i + 1] < 20 && shot.rgba[i + 2] < 20) ++red;
    EXPECT_EQ(red, 0);

    // The card goes: the game is back where it was.
    kit.card->setHidden(true);
    kit.alert->setHidden(true);
    tick();
    EXPECT_EQ(throughPng("after.png").rgba, game.rgba);
}

}  // namespace
}  // namespace velto::test
