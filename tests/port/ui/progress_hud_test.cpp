// The progress overlay: it covers its view and swallows every touch there until it has gone
// (also during its fade out), finds the newest overlay of a view, and draws a dark box in the
// middle with the indicator over whatever it covers.
#include <gtest/gtest.h>

#include <memory>

#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::Point;
using ui::ProgressHUD;
using ui::Rect;

class CountingButton final : public ui::View {
public:
    using View::View;
    void touchesBegan(const ui::TouchSet&, const ui::Event&) override { ++touches; }
    int touches = 0;
};

class UiProgressHUD : public UiTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        content = std::make_shared<ui::View>(Rect(20, 40, 300, 400));
        content->setBackgroundColor(ui::Color::white(1, 1));
        window->addSubview(content);
        target = std::make_shared<CountingButton>(Rect(10, 10, 60, 60));
        content->addSubview(target);
        outside = std::make_shared<CountingButton>(Rect(0, 500, 60, 60));
        window->addSubview(outside);
    }
    int tap(Point windowPoint) {
        ui::TouchInjector(window.get()).tap(windowPoint);
        pump();
        return target->touches;
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> content;
    std::shared_ptr<CountingButton> target;
    std::shared_ptr<CountingButton> outside;
};

TEST_F(UiProgressHUD, CatchesTouchesOnItsViewUntilItHasGone) {
    ASSERT_EQ(tap({40, 70}), 1);
    auto hud = ProgressHUD::showHUDAddedTo(*content, true);
    EXPECT_EQ(hud->frame(), content->bounds());
    EXPECT_EQ(ProgressHUD::HUDForView(*content), hud.get());
    // At once, while it still fades in, and after.
    EXPECT_EQ(tap({40, 70}), 1);
    driver.advance(1s);
    EXPECT_EQ(tap({40, 70}), 1);
    // Only its view is covered.
    ui::TouchInjector(window.get()).tap({30, 530});
    pump();
    EXPECT_EQ(outside->touches, 1);
    EXPECT_NE(ui::dumpViewTree(*window).find("ProgressHUD"), std::string::npos);

    EXPECT_TRUE(ProgressHUD::hideHUDForView(*content, true));
    EXPECT_EQ(ProgressHUD::HUDForView(*content), nullptr);
    EXPECT_FALSE(ProgressHUD::hideHUDForView(*content, true));
    driver.advance(200ms);
    EXPECT_EQ(hud->superview(), content.get()) << "still fading";
    EXPECT_EQ(tap({40, 70}), 1);
    driver.advance(200ms);
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_EQ(ui::dumpViewTree(*window).find("ProgressHUD"), std::string::npos);
    EXPECT_FALSE(hud->indicator().isAnimating());
    EXPECT_EQ(tap({40, 70}), 2);
}

TEST_F(UiProgressHUD, HidesTheNewestFirstAndAtOnceWhenNotAnimated) {
    EXPECT_FALSE(ProgressHUD::hideHUDForView(*content, false));
    auto first = ProgressHUD::showHUDAddedTo(*content, false);
    auto second = ProgressHUD::showHUDAddedTo(*content, false);
    EXPECT_EQ(ProgressHUD::HUDForView(*content), second.get());
    EXPECT_TRUE(ProgressHUD::hideHUDForView(*content, false));
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(ProgressHUD::HUDForView(*content), first.get());
    EXPECT_EQ(tap({40, 70}), 0);
    EXPECT_TRUE(ProgressHUD::hideHUDForView(*content, false));
    EXPECT_EQ(tap({40, 70}), 1);
}

TEST_F(UiProgressHUD, DrawsADarkBoxWithTheIndicatorInTheMiddle) {
    auto hud = ProgressHUD::showHUDAddedTo(*content, true);
    driver.advance(1s);
    const ui::Rect bezel = hud->bezel().frame();
    EXPECT_NEAR(bezel.midX(), 150, 1);
    EXPECT_NEAR(bezel.midY(), 200, 1);
    EXPECT_TRUE(hud->indicator().isAnimating());
    const ui::Picture picture = ui::renderView(*content, 1);
    auto rgb = [&](int x, int y) { return picture.at(x, y) >> 8; };
    EXPECT_EQ(rgb(5, 5), 0xFFFFFFu) << "the view around the box shows as it was";
    const uint32_t corner = rgb(int(bezel.minX()) + 12, int(bezel.minY()) + 12);
    EXPECT_LT(corner >> 16, 0x50u) << "dark box";
    // Some spoke of the indicator is light inside the box.
    int light = 0;
    for (int y = int(bezel.minY()) + 20; y < int(bezel.maxY()) - 20; ++y)
        for (int x = int(bezel.minX()) + 20; x < int(bezel.maxX()) - 20; ++x)
            if ((rgb(x, y) >> 16) > 0xB0) ++light;
    EXPECT_GT(light, 10);
    // Faded in from nothing: half way the box is lighter than at the end.
    auto again = ProgressHUD::showHUDAddedTo(*target, true);
    EXPECT_NEAR(ui::presentation(*again).alpha, 0, 1e-9);
    driver.advance(150ms);
    EXPECT_GT(ui::presentation(*again).alpha, 0.1);
    EXPECT_LT(ui::presentation(*again).alpha, 0.9);
}

}  // namespace
}  // namespace velto::test
