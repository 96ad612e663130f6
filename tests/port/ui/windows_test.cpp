// Windows over a base view, as the display stacks them (level, then the order shown; hidden
// ones and those made clear left out), the touches that go by the same order, and pictures of
// views: image contexts at a scale, opaque or not, renderInContext and drawViewHierarchyInRect,
// and the PNG bytes and files of the images.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "port/gl/png.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/window.h"
#include "port/ui/views/label.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using ui::Rect;

uint32_t rgbaAt(const std::vector<uint8_t>& frame, int width, int x, int y) {
    const uint8_t* p = frame.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::shared_ptr<ui::Window> solidWindow(const Rect& frame, const ui::Color& color, double level) {
    auto w = std::make_shared<ui::Window>(frame);
    w->setBackgroundColor(color);
    w->setWindowLevel(level);
    return w;
}

class UiWindows : public UiTest {};

TEST_F(UiWindows, ShownWindowsStackByLevelThenTheOrderShownAndTouchesFollowThatOrder) {
    auto a = solidWindow(Rect(0, 0, 100, 100), ui::Color{1, 0, 0, 1}, 0);
    auto b = solidWindow(Rect(0, 0, 100, 100), ui::Color{0, 1, 0, 1}, 0);
    auto c = solidWindow(Rect(0, 0, 100, 100), ui::Color{0, 0, 1, 1}, 2000);
    auto d = solidWindow(Rect(0, 0, 100, 100), ui::Color{1, 1, 1, 1}, -1);
    using Order = std::vector<ui::Window*>;
    EXPECT_EQ(app->windowsInStackingOrder(), Order{});  // windows start hidden
    // Created a, b, c, d; shown c, b, a, d: level first, then the later shown in front.
    c->setHidden(false);
    b->setHidden(false);
    a->setHidden(false);
    d->setHidden(false);
    EXPECT_EQ(app->windowsInStackingOrder(), (Order{d.get(), b.get(), a.get(), c.get()}));
    // Making an already shown window key and visible brings it to the front of its level;
    // showing a shown window again, or making it key alone, moves nothing.
    b->makeKeyAndVisible();
    EXPECT_EQ(app->windowsInStackingOrder(), (Order{d.get(), a.get(), b.get(), c.get()}));
    a->setHidden(false);
    a->makeKeyWindow();
    EXPECT_EQ(app->windowsInStackingOrder(), (Order{d.get(), a.get(), b.get(), c.get()}));
    // Hidden and shown again: front of its level.
    a->setHidden(true);
    EXPECT_EQ(app->windowsInStackingOrder(), (Order{d.get(), b.get(), c.get()}));
    a->setHidden(false);
    EXPECT_EQ(app->windowsInStackingOrder(), (Order{d.get(), b.get(), a.get(), c.get()}));
    // A level change takes effect at once.
    d->setWindowLevel(3000);
    EXPECT_EQ(app->windowsInStackingOrder(), (Order{b.get(), a.get(), c.get(), d.get()}));

    // Touches go to the front-most window under the point: the same order.
    EXPECT_EQ(app->windowAt({50, 50}), d.get());
    d->setHidden(true);
    c->setHidden(true);
    EXPECT_EQ(app->windowAt({50, 50}), a.get());
    b->makeKeyAndVisible();
    EXPECT_EQ(app->windowAt({50, 50}), b.get());
    EXPECT_EQ(app->windowAt({150, 50}), nullptr);
}

// A base view in a window at level 0 and windows over it: what the compositor puts over the
// base's frame.
class UiWindowsOverBase : public UiTest {
protected:
    void SetUp() override {
        game = std::make_shared<ui::Window>(Rect(0, 0, 100, 80));
        base = std::make_shared<ui::View>(Rect(0, 0, 100, 80));
        game->addSubview(base);
        game->makeKeyAndVisible();
    }
    // The frame the compositor leaves of a grey frame at scale 1.
    std::vector<uint8_t> composite() {
        std::vector<uint8_t> frame(size_t(100) * 80 * 4, 0x40);
        ui::drawViewsAbove(*base, 1, frame.data(), 100, 80);
        return frame;
    }
    uint32_t at(int x, int y) {
        if (frame_.empty()) frame_ = composite();
        return rgbaAt(frame_, 100, x, y);
    }
    void recomposite() { frame_.clear(); }

    std::shared_ptr<ui::Window> game;
    std::shared_ptr<ui::View> base;
    std::vector<uint8_t> frame_;
};

constexpr uint32_t kGrey = 0x40404040u;

TEST_F(UiWindowsOverBase, WindowsOverTheBasesWindowArePaintedInStackingOrderWhereTheyAre) {
    // Windows under the game's window (a lower level, or its level and shown before it) and
    // hidden ones leave the frame alone.
    auto under = solidWindow(Rect(0, 0, 100, 80), ui::Color{1, 1, 1, 1}, -1);
    under->setHidden(false);
    auto hidden = solidWindow(Rect(0, 0, 100, 80), ui::Color{1, 1, 1, 1}, 5000);
    EXPECT_FALSE(ui::hasViewsAbove(*base));
    EXPECT_EQ(at(50, 40), kGrey);

    // An alert window (level 2000) shown before a card at the game's level: the alert is on top
    // where they overlap; each where it is on the screen (the screen's points, scale 1).
    auto alert = solidWindow(Rect(40, 30, 40, 20), ui::Color{0, 0, 1, 1}, 2000);
    alert->setHidden(false);
    auto card = solidWindow(Rect(10, 10, 50, 50), ui::Color{1, 0, 0, 1}, 0);
    auto inner = std::make_shared<ui::View>(Rect(5, 5, 10, 10));
    inner->setBackgroundColor(ui::Color{0, 1, 0, 1});
    card->addSubview(inner);
    card->setHidden(false);
    ASSERT_TRUE(ui::hasViewsAbove(*base));
    recomposite();
    EXPECT_EQ(at(5, 5), kGrey);     // outside every window
    EXPECT_EQ(at(12, 12), kRed);    // the card
    EXPECT_EQ(at(17, 17), kGreen);  // the card's subview, at the card's origin + 5
    EXPECT_EQ(at(45, 35), kBlue);   // alert over card
    EXPECT_EQ(at(70, 45), kBlue);   // alert alone
    EXPECT_EQ(at(61, 25), kGrey);   // right of the card, above the alert

    // The card made key and visible stays under the alert (its level is lower); raised to 3000
    // it comes over it.
    card->makeKeyAndVisible();
    recomposite();
    EXPECT_EQ(at(45, 35), kBlue);
    card->setWindowLevel(3000);
    recomposite();
    EXPECT_EQ(at(45, 35), kRed);
    EXPECT_EQ(at(70, 45), kBlue);

    // A window's alpha applies to all of it; hidden, it goes, and its subviews with it.
    card->setAlpha(0.5);
    recomposite();
    EXPECT_EQ(at(12, 12), 0xA02020A0u);  // half red over 0x40 in every channel
    EXPECT_EQ(at(17, 17), 0x20A020A0u);
    card->setHidden(true);
    recomposite();
    EXPECT_EQ(at(12, 12), kGrey);
    EXPECT_EQ(at(17, 17), kGrey);
    EXPECT_EQ(at(45, 35), kBlue);
    alert->setAlpha(0);
    EXPECT_FALSE(ui::hasViewsAbove(*base));
    (void)hidden;
}

TEST_F(UiWindowsOverBase, ViewsInTheBasesWindowGoUnderTheWindowsAbove) {
    auto editor = std::make_shared<ui::View>(Rect(0, 0, 30, 30));
    editor->setBackgroundColor(ui::Color{0, 1, 0, 1});
    game->addSubview(editor);  // above the base in its own window
    auto alert = solidWindow(Rect(20, 20, 30, 30), ui::Color{0, 0, 1, 1}, 2000);
    alert->setHidden(false);
    EXPECT_EQ(at(10, 10), kGreen);
    EXPECT_EQ(at(25, 25), kBlue);
    EXPECT_EQ(at(45, 45), kBlue);
    EXPECT_EQ(at(55, 55), kGrey);
    // Hiding the base's own window hides its views, not the windows over it.
    game->setHidden(true);
    recomposite();
    EXPECT_EQ(at(10, 10), kGrey);
    EXPECT_EQ(at(45, 45), kGrey);  // the base's window is no longer shown: nothing is over it
}

TEST_F(UiWindowsOverBase, TheWindowAndAboveIsTheBaseWindowsPictureWithTheOthersOnTop) {
    game->setBackgroundColor(ui::Color{1, 1, 1, 1});
    auto alert = solidWindow(Rect(90, 70, 30, 30), ui::Color{0, 0, 1, 1}, 2000);  // half off screen
    alert->setHidden(false);
    auto below = solidWindow(Rect(0, 0, 100, 80), ui::Color{1, 0, 0, 1}, -5);
    below->setHidden(false);
    const ui::Picture p = ui::renderWindowAndAbove(*game, 2);
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 160);
    EXPECT_EQ(p.at(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(p.at(185, 145), kBlue);
    EXPECT_EQ(p.at(179, 145), 0xFFFFFFFFu);
}

// ---- capture -------------------------------------------------------------------------------------

// A login card: rounded, clipping, moved far off its place (as the card starts its drop), with
// a label and a coloured strip inside.
struct Card {
    std::shared_ptr<ui::View> card = std::make_shared<ui::View>(Rect(30, 40, 100, 60));
    std::shared_ptr<ui::Label> label = std::make_shared<ui::Label>(Rect(10, 10, 80, 20));
    std::shared_ptr<ui::View> strip = std::make_shared<ui::View>(Rect(0, 50, 100, 10));
    Card() {
        card->setBackgroundColor(ui::Color{1, 1, 1, 1});
        card->layer().cornerRadius = 8;
        card->setClipsToBounds(true);
        card->setTransform(ui::AffineTransform::translation(0, -600));
        label->setText("Login");
        label->setFont(ui::Font::systemFont(14));
        strip->setBackgroundColor(ui::Color{0, 0, 1, 1});
        card->addSubview(label);
        card->addSubview(strip);
    }
};

// Dark pixels in a rectangle of pixels.
int inkIn(const ui::Picture& p, int x0, int y0, int x1, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t v = p.at(x, y);
            if ((v & 0xFF) > 200 && (v >> 24) < 100) ++ink;
        }
    return ink;
}

TEST_F(UiWindows, AViewRendersItsTreeIntoAnImageAtTheScreensScale) {
    Card c;
    // Scale 0: the main screen's (2 on the fixture's phone); the view's frame and transform
    // play no part, only its bounds.
    std::shared_ptr<ui::Image> image = ui::captureView(*c.card);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 200);
    EXPECT_EQ(image->height(), 120);
    EXPECT_EQ(image->scale(), 2);
    const ui::Picture p = ui::pictureOf(*image);
    EXPECT_EQ(p.at(100, 20), 0xFFFFFFFFu);  // the card's white
    EXPECT_EQ(p.at(100, 110), kBlue);       // the strip, at 55 points down
    EXPECT_EQ(p.at(0, 0), 0u);              // cut off by the rounded corner: clear
    // The label's text is inked inside the label, from its left edge for its measured width.
    const double width = c.label->font()->width("Login");
    EXPECT_GT(inkIn(p, 20, 20, int(20 + width * 2), 60), 40);
    EXPECT_EQ(inkIn(p, int(20 + width * 2) + 4, 0, 200, 100), 0);

    // Opaque at scale 3: black where nothing is drawn (the corner), no alpha.
    std::shared_ptr<ui::Image> opaque = ui::captureView(*c.card, 3, true);
    ASSERT_TRUE(opaque);
    const ui::Picture o = ui::pictureOf(*opaque);
    EXPECT_EQ(o.width, 300);
    EXPECT_EQ(o.at(0, 0), 0x000000FFu);
    EXPECT_EQ(o.at(150, 165), kBlue);

    // A hidden view renders nothing; an empty one gives no image.
    c.card->setHidden(true);
    EXPECT_EQ(ui::pictureOf(*ui::captureView(*c.card)).at(100, 20), 0u);
    EXPECT_EQ(ui::captureView(ui::View(Rect(0, 0, 0, 10))), nullptr);
}

TEST_F(UiWindows, ImageContextsTakeLayersAndHierarchiesWhereTheCallerPutsThem) {
    Card c;
    ui::ImageContext context({120, 80}, false, 1);
    ASSERT_TRUE(context.isValid());
    context.drawContext().fillRect(Rect(0, 0, 120, 80), ui::Color{0, 1, 0, 1});
    // renderInContext at a translated origin.
    cairo_t* cr = context.drawContext().cairo();
    cairo_save(cr);
    cairo_translate(cr, 10, 5);
    context.renderLayer(*c.card);
    cairo_restore(cr);
    const ui::Picture p = ui::pictureOf(*context.image());
    EXPECT_EQ(p.at(5, 5), kGreen);
    EXPECT_EQ(p.at(60, 25), 0xFFFFFFFFu);
    EXPECT_EQ(p.at(60, 62), kBlue);  // 5 + 55 + 2
    EXPECT_EQ(p.at(60, 70), kGreen);  // below the card

    // drawViewHierarchyInRect scales the view into the rectangle; the image taken before
    // stays as it was.
    ui::ImageContext half({50, 30}, false, 2);
    EXPECT_TRUE(half.drawViewHierarchy(*c.card, Rect(0, 0, 50, 30)));
    const ui::Picture h = ui::pictureOf(*half.image());
    EXPECT_EQ(h.width, 100);
    EXPECT_EQ(h.at(50, 10), 0xFFFFFFFFu);
    EXPECT_EQ(h.at(50, 57), kBlue);  // the strip at 27.5 points of 30
    EXPECT_FALSE(half.drawViewHierarchy(*c.card, Rect(0, 0, 0, 0)));

    // Sizes that cannot make a bitmap give an invalid context that draws nothing.
    for (ui::Size bad : {ui::Size{0, 10}, ui::Size{10, -1}, ui::Size{std::nan(""), 10}, ui::Size{20000, 10}}) {
        ui::ImageContext none(bad, false, 1);
        EXPECT_FALSE(none.isValid());
        none.renderLayer(*c.card);
        EXPECT_EQ(none.image(), nullptr);
    }
}

TEST_F(UiWindows, ImagesGivePngBytesAndFilesThatDecodeToTheirPixels) {
    Card c;
    c.card->setTransform(ui::AffineTransform());
    c.card->setAlpha(0.5);  // straight alpha in the file
    for (bool opaque : {false, true}) {
        std::shared_ptr<ui::Image> image = ui::captureView(*c.card, 2, opaque);
        ASSERT_TRUE(image);
        const std::vector<uint8_t> bytes = ui::pngData(*image);
        ASSERT_GT(bytes.size(), 8u);
        EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
        std::string error;
        std::optional<port::png::Image> back = port::png::decode(bytes.data(), bytes.size(), &error);
        ASSERT_TRUE(back) << error;
        ASSERT_EQ(back->width, 200);
        ASSERT_EQ(back->height, 120);
        const ui::Picture p = ui::pictureOf(*image);
        // Premultiplied pixels against the file's straight ones: equal within rounding.
        for (auto [x, y] : {std::pair{100, 20}, {100, 110}, {0, 0}, {30, 40}}) {
            const uint32_t v = p.at(x, y);
            const uint8_t* f = back->rgba.data() + (size_t(y) * 200 + size_t(x)) * 4;
            const int a = int(v & 0xFF);
            EXPECT_EQ(f[3], a) << x << "," << y;
            if (a == 0) continue;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(f[k] * a / 255.0, double((v >> (24 - 8 * k)) & 0xFF), 1.0) << x << "," << y;
        }
        if (opaque) EXPECT_EQ(back->rgba[3], 255);
    }

    TempDir dir;
    const std::string path = dir.path() + "/card.png";
    std::shared_ptr<ui::Image> image = ui::captureView(*c.card, 1);
    std::string error;
    ASSERT_TRUE(ui::writePng(*image, path, &error)) << error;
    std::optional<port::png::Image> read = port::png::read(path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->width, 100);
    // Into a folder that does not exist: a reason, and no file or temporary left behind.
    EXPECT_FALSE(ui::writePng(*image, dir.path() + "/missing/card.png", &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(ui::writePng(*image, "", &error));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// Fonts keep the lines they drew: a label that shows a new text every frame, past what one font
// keeps, still draws each text as a font that never drew anything does.
TEST_F(UiWindows, ALabelDrawsEveryNewTextAsAFreshFontWould) {
    auto shared = ui::Font::systemFont(13);
    ui::Label label(Rect(0, 0, 120, 20));
    label.setFont(shared);
    for (int i = 0; i < 150; ++i) {
        const std::string text = "Round " + std::to_string(i % 75) + (i % 2 ? " ok" : " go");
        label.setText(text);
        const ui::Picture cached = ui::renderView(label, 1);
        ui::Label fresh(Rect(0, 0, 120, 20));
        fresh.setFont(ui::Font::systemFont(13));
        fresh.setText(text);
        ASSERT_EQ(cached.rgba, ui::renderView(fresh, 1).rgba) << text;
        ASSERT_EQ(shared->breakLines(text, 30).size(), fresh.font()->breakLines(text, 30).size()) << text;
    }
}

}  // namespace
}  // namespace velto::test
