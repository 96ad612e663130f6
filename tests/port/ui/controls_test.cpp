// Buttons, resizable images and the activity indicator as the SDK's screens use them: per-state
// values resolved as the platform resolves them, control events from injected touches, edge
// insets placing image and title, backgrounds and images in pixels, nine-part images with
// corners at their size, and the indicator's phase on the virtual clock.
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/image_view.h"
#include "port/ui/views/activity_indicator.h"
#include "port/ui/views/control.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::Color;
using ui::ControlEvent;
using ui::ControlState;
using ui::EdgeInsets;
using ui::Rect;

constexpr uint32_t kYellow = 0xFFFF00FF;

// Pictures written as PNG files into the bundle of a scratch home and loaded by name.
class UiControls : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(port::AppPaths::init(home.path()));
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        pump();
    }
    void TearDown() override { port::AppPaths::reset(); }

    // rects: each filled with its colour, in order, on a transparent w x h picture.
    std::shared_ptr<ui::Image> picture(const std::string& name, int w, int h,
                                       const std::vector<std::pair<Rect, uint32_t>>& rects) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(s);
        for (const auto& [r, c] : rects) {
            cairo_set_source_rgba(cr, (c >> 24) / 255.0, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                                  (c & 255) / 255.0);
            cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        EXPECT_EQ(cairo_surface_write_to_png(s, (port::AppPaths::bundle() + "/" + name).c_str()),
                  CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
        return ui::Image::named(name);
    }
    std::shared_ptr<ui::Image> solid(const std::string& name, uint32_t colour, int w = 1, int h = 1) {
        return picture(name, w, h, {{Rect(0, 0, w, h), colour}});
    }

    TempDir home;
    std::shared_ptr<ui::Window> window;
};

TEST_F(UiControls, EachStateShowsItsOwnValuesOrTheNormalOnes) {
    ui::Button b(ui::ButtonType::Custom, Rect(0, 0, 100, 40));
    auto normalImage = solid("n.png", kRed), selectedImage = solid("s.png", kGreen);
    b.setTitle("normal");
    b.setTitle("pressed", ControlState::Highlighted);
    b.setTitle("chosen", ControlState::Selected);
    b.setTitleColor(Color{0, 0, 0, 1});
    b.setTitleColor(Color{0.5, 0.5, 0.5, 1}, ControlState::Disabled);
    b.setImage(normalImage);
    b.setImage(selectedImage, ControlState::Selected);

    struct Case {
        bool enabled, selected, highlighted;
        ControlState state;
        const char* title;
        double grey;
        const ui::Image* image;
    };
    const Case cases[] = {
        {true, false, false, ControlState::Normal, "normal", 0, normalImage.get()},
        {true, false, true, ControlState::Highlighted, "pressed", 0, normalImage.get()},
        {true, true, false, ControlState::Selected, "chosen", 0, selectedImage.get()},
        // A combined state without values of its own falls back to normal, not to selected.
        {true, true, true, ControlState::Selected | ControlState::Highlighted, "normal", 0, normalImage.get()},
        {false, false, false, ControlState::Disabled, "normal", 0.5, normalImage.get()},
        // Disabled wins over highlighted: a disabled control is never highlighted.
        {false, false, true, ControlState::Disabled, "normal", 0.5, normalImage.get()},
        {false, true, false, ControlState::Selected | ControlState::Disabled, "normal", 0, normalImage.get()},
    };
    for (const Case& c : cases) {
        b.setEnabled(c.enabled);
        b.setSelected(c.selected);
        b.setHighlighted(c.highlighted);
        SCOPED_TRACE(ui::stateName(c.state));
        EXPECT_EQ(b.state(), c.state);
        EXPECT_EQ(b.currentTitle(), c.title);
        EXPECT_EQ(b.titleColor(b.state()).red, c.grey);
        EXPECT_EQ(b.currentImage().get(), c.image);
    }
    // Setting a value for the combined state gives it its own.
    b.setTitle("chosen+pressed", ControlState::Selected | ControlState::Highlighted);
    b.setEnabled(true);
    b.setSelected(true);
    b.setHighlighted(true);
    EXPECT_EQ(b.currentTitle(), "chosen+pressed");
    // A null image clears the state's own one.
    b.setImage(nullptr, ControlState::Selected);
    EXPECT_EQ(b.image(ControlState::Selected), normalImage);
}

TEST_F(UiControls, TouchesSendDownUpInsideAndUpOutsideToTheActions) {
    struct Case {
        const char* name;
        std::vector<ui::Point> moves;  // after the touch down at (50, 20), before the touch up
        bool enabled;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"tap", {}, true, {"down", "upInside"}},
        // Within the platform's 70-point slop around the bounds the touch still counts as inside.
        {"slide a little off", {{50, 100}}, true, {"down", "dragInside", "upInside"}},
        {"slide far away", {{50, 300}}, true, {"down", "dragOutside", "upOutside"}},
        {"away and back", {{50, 300}, {60, 25}}, true, {"down", "dragOutside", "dragInside", "upInside"}},
        {"disabled", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<ui::Button>(ui::ButtonType::Custom, Rect(100, 100, 100, 40));
        window->addSubview(b);
        b->setEnabled(c.enabled);
        b->setTitle("go");
        b->setTitle("going", ControlState::Highlighted);
        std::vector<std::string> events;
        std::vector<std::string> titlesSeen;
        const std::pair<ControlEvent, const char*> names[] = {{ControlEvent::TouchDown, "down"},
                                                              {ControlEvent::TouchDragInside, "dragInside"},
                                                              {ControlEvent::TouchDragOutside, "dragOutside"},
                                                              {ControlEvent::TouchUpInside, "upInside"},
                                                              {ControlEvent::TouchUpOutside, "upOutside"}};
        for (auto [event, name] : names) {
            b->addAction(event, [&events, &titlesSeen, name = std::string(name)](ui::Control& sender, ControlEvent) {
                events.push_back(name);
                titlesSeen.push_back(static_cast<ui::Button&>(sender).currentTitle());
            });
        }
        ui::TouchInjector touch;
        touch.down(0, {150, 120});
        pump();
        for (ui::Point p : c.moves) {
            touch.move(0, {p.x + 100, p.y + 100});
            pump();
        }
        touch.up(0);
        pump();
        EXPECT_EQ(events, c.events);
        // Highlighted from touch down while inside; released, it is normal again.
        if (!titlesSeen.empty()) EXPECT_EQ(titlesSeen.front(), "going");
        EXPECT_EQ(b->currentTitle(), "go");
        b->removeFromSuperview();
    }
}

TEST_F(UiControls, InsetsPlaceImageAndTitleAsTheScreensArrangeThem) {
    auto icon = solid("icon.png", kRed, 20, 20);
    ui::Button b(ui::ButtonType::Custom, Rect(0, 0, 120, 80));
    b.setImage(icon);
    b.setTitle("Title");
    const ui::Size title = b.titleSize();
    ASSERT_GT(title.width, 10);
    // Side by side, the pair centred.
    const double left = 60 - (20 + title.width) / 2;
    EXPECT_EQ(b.imageRect(), Rect(left, 30, 20, 20));
    EXPECT_EQ(b.titleRect(), Rect(left + 20, 40 - title.height / 2, title.width, title.height));

    // Image above title (the kit's style 0 with space s): both centred horizontally; each
    // moves by half its insets' difference, so the gap between them is s / 2.
    const double s = 6, h = s / 2;
    b.setTitleEdgeInsets(EdgeInsets{0, -20, -20 - h, 0});
    b.setImageEdgeInsets(EdgeInsets{-title.height - h, 0, 0, -title.width});
    const Rect img = b.imageRect(), txt = b.titleRect();
    EXPECT_DOUBLE_EQ(img.midX(), 60);
    EXPECT_DOUBLE_EQ(txt.midX(), 60);
    EXPECT_DOUBLE_EQ(txt.minY() - img.maxY(), h);

    // The content insets move the whole arrangement; an image larger than its room is bounded.
    ui::Button half(ui::ButtonType::Custom, Rect(0, 0, 60, 90));
    half.setImage(solid("tall.png", kGreen, 60, 90));
    half.setImageEdgeInsets(EdgeInsets{0, 0, 0, 30});
    half.setImageContentMode(ui::ContentMode::ScaleAspectFit);
    EXPECT_EQ(half.imageRect(), Rect(0, 0, 30, 90));
    const ui::Picture p = ui::renderView(half, 1);
    // Aspect fit: 30 x 45 in the middle of the left half, nothing on the right half.
    EXPECT_EQ(p.at(15, 45), kGreen);
    EXPECT_EQ(p.at(15, 10), 0u);
    EXPECT_EQ(p.at(45, 45), 0u);
    half.setContentEdgeInsets(EdgeInsets{10, 0, 0, 0});
    EXPECT_EQ(half.imageRect(), Rect(0, 10, 30, 80));
}

TEST_F(UiControls, AWrappingTitleBreaksAtWordsWithinTheButton) {
    ui::Button b(ui::ButtonType::Custom, Rect(0, 0, 100, 80));
    b.setTitle("alpha beta gamma");
    const double line = b.titleFont()->lineHeight();
    // One line by default: cut at the content's edges, as wide as the room.
    EXPECT_EQ(b.titleRect().height(), line);
    EXPECT_EQ(b.titleRect().width(), 100);
    b.setTitleNumberOfLines(0);
    const Rect r = b.titleRect();
    EXPECT_GE(r.height(), 2 * line);
    EXPECT_LE(r.width(), 100);
    EXPECT_DOUBLE_EQ(r.midY(), 40);
}

TEST_F(UiControls, BackgroundsImagesAndTitlesFollowTheStateInPixels) {
    ui::Button b(ui::ButtonType::Custom, Rect(0, 0, 100, 40));
    // 1 x 1 colour images as backgrounds: the colour stretches over the button.
    b.setBackgroundImage(solid("blue.png", kBlue));
    b.setBackgroundImage(solid("grey.png", 0x808080FF), ControlState::Disabled);
    b.setImage(solid("dot.png", kRed, 8, 8));
    EXPECT_EQ(ui::renderView(b, 1).at(2, 2), kBlue);
    EXPECT_EQ(ui::renderView(b, 1).at(50, 20), kRed);
    b.setEnabled(false);
    ui::Picture disabled = ui::renderView(b, 1);
    EXPECT_EQ(disabled.at(2, 2), 0x808080FFu);
    // No image of its own while disabled: the normal one, fainter.
    EXPECT_NE(disabled.at(50, 20), kRed);
    EXPECT_GT(disabled.at(50, 20) >> 24, 0x80u);
    b.setEnabled(true);
    b.setHighlighted(true);
    // Highlighted without an image of its own: darker.
    const uint32_t pressed = ui::renderView(b, 1).at(50, 20);
    EXPECT_LT(pressed >> 24, 0xF0u);
    EXPECT_EQ(pressed & 0xFF, 0xFFu);
    b.setHighlighted(false);

    // The title in its colour, inked inside its rectangle only.
    b.setImage(nullptr);
    b.setTitle("WWW");
    b.setTitleColor(Color{1, 1, 0, 1});
    const ui::Picture p = ui::renderView(b, 1);
    const Rect t = b.titleRect();
    int inside = 0, outside = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (p.at(x, y) != kYellow) continue;
            (t.contains({x + 0.5, y + 0.5}) ? inside : outside)++;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST_F(UiControls, TheDumpShowsEachStatesValuesAndTheFlags) {
    auto b = std::make_shared<ui::Button>(ui::ButtonType::Custom, Rect(0, 0, 50, 30));
    b->setTitle("复制");
    b->setTitle("已复制", ControlState::Selected);
    b->setTitleColor(Color{1, 0, 0, 1}, ControlState::Disabled);
    b->setImage(solid("i.png", kRed), ControlState::Selected);
    b->setBackgroundImage(solid("bg.png", kBlue)->resizableImage(EdgeInsets{0, 0, 0, 0}));
    b->setSelected(true);
    b->setEnabled(false);
    b->setTitleEdgeInsets(EdgeInsets{0, 4, 0, 0});
    window->addSubview(b);
    const std::string dump = ui::dumpViewTree(*b);
    for (const char* part : {"title[normal]=\"复制\"", "title[selected]=\"已复制\"", "color[disabled]=(1 0 0 1)",
                             "image[selected]=\"i.png\"", "background[normal]=\"bg.png\" caps=(0 0 0 0)",
                             " selected", " disabled", "titleInsets=(0 4 0 0)"})
        EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
}

// A 30 x 30 picture: 10-pixel red corners with a white pixel each at their outer corner, green
// edges, and a centre whose left half is blue and right half yellow (so tiling and stretching
// differ).
class UiResizableImage : public UiControls {
protected:
    std::shared_ptr<ui::Image> nine() {
        return picture("nine.png", 30, 30,
                       {{Rect(0, 0, 30, 30), kGreen},
                        {Rect(0, 0, 10, 10), kRed},
                        {Rect(20, 0, 10, 10), kRed},
                        {Rect(0, 20, 10, 10), kRed},
                        {Rect(20, 20, 10, 10), kRed},
                        {Rect(0, 0, 1, 1), kWhite},
                        {Rect(29, 29, 1, 1), kWhite},
                        {Rect(10, 10, 5, 10), kBlue},
                        {Rect(15, 10, 5, 10), kYellow}});
    }
};

TEST_F(UiResizableImage, CornersKeepTheirSizeWhileTheMiddleTilesOrStretches) {
    auto base = nine();
    ASSERT_NE(base, nullptr);
    struct Case {
        ui::Image::ResizingMode mode;
        uint32_t at17, at52;  // centre row, x = 17 and x = 52
    };
    const Case cases[] = {
        // Tiled: 5 blue, 5 yellow, again and again from x = 10.
        {ui::Image::ResizingMode::Tile, kYellow, kBlue},
        // Stretched: blue over the first half of the 80-point middle (10..50), yellow after.
        {ui::Image::ResizingMode::Stretch, kBlue, kYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        auto view = std::make_shared<ui::ImageView>(Rect(0, 0, 100, 60));
        view->setImage(base->resizableImage(EdgeInsets{10, 10, 10, 10}, c.mode));
        const ui::Picture p = ui::renderView(*view, 1);
        // Corners unscaled: the white pixel stays one pixel, the red square stays 10 x 10.
        EXPECT_EQ(p.at(0, 0), kWhite);
        EXPECT_EQ(p.at(1, 1), kRed);
        EXPECT_EQ(p.at(9, 9), kRed);
        EXPECT_EQ(p.at(99, 59), kWhite);
        EXPECT_EQ(p.at(98, 58), kRed);
        EXPECT_EQ(p.at(90, 50), kRed);
        EXPECT_EQ(p.at(89, 50), kGreen);  // the bottom edge starts where the corner ends
        EXPECT_EQ(p.at(50, 5), kGreen);
        EXPECT_EQ(p.at(5, 30), kGreen);
        EXPECT_EQ(p.at(17, 30), c.at17);
        EXPECT_EQ(p.at(52, 30), c.at52);
        EXPECT_NE(ui::dumpViewTree(*view).find("caps=(10 10 10 10)"), std::string::npos) << ui::dumpViewTree(*view);
    }
    // The older form: caps of 10, the one column and row after them stretched (here blue).
    auto old = base->stretchableImage(10, 10);
    EXPECT_EQ(old->capInsets(), (EdgeInsets{10, 10, 19, 19}));
    ui::ImageView v(Rect(0, 0, 100, 60));
    v.setImage(old);
    const ui::Picture p = ui::renderView(v, 1);
    EXPECT_EQ(p.at(0, 0), kWhite);
    EXPECT_EQ(p.at(40, 25), kBlue);
    EXPECT_EQ(p.at(99, 59), kWhite);
    // Smaller than its caps: they shrink together and nothing is drawn outside.
    ui::ImageView small(Rect(0, 0, 12, 12));
    small.setImage(base->resizableImage(EdgeInsets{10, 10, 10, 10}));
    const ui::Picture q = ui::renderView(small, 1);
    EXPECT_EQ(q.at(0, 0), kWhite);
    EXPECT_EQ(q.at(11, 11), kWhite);
    // Caps larger than the picture are kept inside it.
    EXPECT_EQ(base->resizableImage(EdgeInsets{50, 25, 50, 25})->capInsets(), (EdgeInsets{30, 25, 0, 5}));
}

TEST_F(UiControls, TheActivityIndicatorTurnsOnTheClockAndHidesWhenStopped) {
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(spinner->frame().size, (ui::Size{37, 37}));
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->isAnimating());
    window->addSubview(spinner);
    spinner->setColor(Color{1, 0, 0, 1});
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(spinner->phase(), 0);
    driver.advance(250ms);  // a quarter turn: the fourth spoke leads
    EXPECT_EQ(spinner->phase(), 3);
    driver.advance(800ms);
    EXPECT_EQ(spinner->phase(), 0);  // 1.05 s: round again
    const uint64_t digest = spinner->contentDigest();
    driver.advance(100ms);
    EXPECT_NE(spinner->contentDigest(), digest);  // the compositor repaints it as it turns

    // Drawn: the leading spoke (at twelve o'clock after 1.15 s: spoke 1) is brighter than the
    // one just ahead of it, which is last in the trail.
    const ui::Picture p = ui::renderView(*spinner, 2);
    auto alphaAt = [&](double angle) {
        const double r = 37 * 0.75 / 2 * 2;  // three quarters out along the spoke, in pixels
        return p.at(int(37 + std::cos(angle) * r), int(37 + std::sin(angle) * r)) & 0xFF;
    };
    const double step = 2 * M_PI / 12;
    EXPECT_GT(alphaAt(-M_PI / 2 + step), alphaAt(-M_PI / 2 + 2 * step) + 80);
    EXPECT_EQ(p.at(37, 37), 0u);  // the middle stays clear
    EXPECT_NE(ui::dumpViewTree(*spinner).find("style=whiteLarge animating color=(1 0 0 1)"), std::string::npos)
        << ui::dumpViewTree(*spinner);

    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
    spinner->startAnimating();
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(spinner->phase(), 0);
    EXPECT_EQ(ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::Gray).color(), (Color{0.6, 0.6, 0.6, 1}));
}

}  // namespace
}  // namespace velto::test
