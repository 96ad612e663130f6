/*
 * Checks how a simulated cut-out and the status bar become safe area insets: first for the window
 * and root view in each orientation, then for subviews by their frames, then as change callbacks.
 * The fixture puts a window with a freely rotating root controller on a tall phone; the tests set
 * the screen's insets, rotate or add views, and read the results. Insets can be read at once,
 * while the callbacks are counted after a pump. EdgeInsets are written top, left, bottom, right.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using ui::EdgeInsets;
using ui::InterfaceOrientation;
using ui::Rect;

// Supports every orientation, so the controller's mask never limits the rotations the tests ask
// for, and counts its inset callbacks.
class AnyOrientation : public ui::ViewController {
public:
    ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return ui::OrientationMask::All;
    }
    void viewSafeAreaInsetsDidChange() override { ++changes; }
    int changes = 0;
};

// Records the insets read inside the callback itself, so each entry also shows that the getter
// already gives the new value when the callback comes.
class SafeAreaProbe : public ui::View {
public:
    using View::View;
    void safeAreaInsetsDidChange() override { seen.push_back(safeAreaInsets()); }
    std::vector<EdgeInsets> seen;
};

// A 375 x 812 phone: the cut-out phone's shape.
class UiSafeArea : public UiTest {
protected:
    // Declared before root and window: members are built in this order and destroyed in reverse,
    // so the profile outlives both.
    port::ScopedDeviceProfile tall{phoneProfile(375, 812, 3)};
    std::shared_ptr<AnyOrientation> root = std::make_shared<AnyOrientation>();
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    void SetUp() override {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
};

TEST_F(UiSafeArea, InsetsPerSimulatedOrientation) {
    ui::Screen& screen = ui::Screen::mainScreen();
    // 44 is the portrait top and both landscape sides, 34 the portrait bottom, 21 the landscape
    // bottom; upside down swaps 44 and 34.
    screen.simulateCutout(44, 34, 21);
    EXPECT_TRUE(screen.hasCutout());
    struct Case {
        InterfaceOrientation o;
        Rect bounds;
        EdgeInsets window;  // status bar included
        Rect statusBar;
    } cases[] = {
        {InterfaceOrientation::LandscapeRight, {0, 0, 812, 375}, {0, 44, 21, 44}, {}},
        {InterfaceOrientation::LandscapeLeft, {0, 0, 812, 375}, {0, 44, 21, 44}, {}},
        {InterfaceOrientation::PortraitUpsideDown, {0, 0, 375, 812}, {34, 0, 44, 0}, {0, 0, 375, 34}},
        {InterfaceOrientation::Portrait, {0, 0, 375, 812}, {44, 0, 34, 0}, {0, 0, 375, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ui::orientationName(c.o));
        ASSERT_TRUE(app->rotate(c.o));
        EXPECT_EQ(screen.bounds(), c.bounds);
        EXPECT_EQ(window->frame(), c.bounds);
        EXPECT_EQ(window->safeAreaInsets(), c.window);
        EXPECT_EQ(root->view()->safeAreaInsets(), c.window);
        EXPECT_EQ(app->statusBarFrame(), c.statusBar);
        // Native bounds stay portrait in every orientation: 375 * 3 = 1125 by 812 * 3 = 2436.
        EXPECT_EQ(ui::Screen::mainScreen().nativeBounds(), Rect(0, 0, 1125, 2436));
    }

    // A cut-out on one side only, as some devices report it.
    screen.setSafeAreaInsets(InterfaceOrientation::LandscapeRight, {0, 44, 21, 0});
    screen.setSafeAreaInsets(InterfaceOrientation::LandscapeLeft, {0, 0, 21, 44});
    ASSERT_TRUE(app->rotate(InterfaceOrientation::LandscapeRight));
    EXPECT_EQ(window->safeAreaInsets(), (EdgeInsets{0, 44, 21, 0}));
    ASSERT_TRUE(app->rotate(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(window->safeAreaInsets(), (EdgeInsets{0, 0, 21, 44}));

    // A phone without a cut-out: only the status bar, and nothing once it is hidden.
    screen.clearSafeAreaInsets();
    // Back to portrait, where the 20-point status bar gives the only inset.
    ASSERT_TRUE(app->rotate(InterfaceOrientation::Portrait));
    EXPECT_FALSE(screen.hasCutout());
    EXPECT_EQ(window->safeAreaInsets(), (EdgeInsets{20, 0, 0, 0}));
    app->setStatusBarHidden(true);
    EXPECT_TRUE(window->safeAreaInsets().isZero());
}

TEST_F(UiSafeArea, ViewsGetTheOverlapOfTheUnsafeEdges) {
    ui::Screen::mainScreen().simulateCutout(44, 34, 21);
    struct Case {
        Rect frame;  // in the root controller's view
        // The overlap with each unsafe edge, at most the view's height. The safe area runs from 44
        // to 812 - 34 = 778: a top at 20 gives 44 - 20 = 24, a bottom at 800 gives 800 - 778 = 22.
        EdgeInsets expected;
    } cases[] = {
        {{0, 0, 375, 812}, {44, 0, 34, 0}},
        {{0, 44, 375, 734}, {0, 0, 0, 0}},  // already inside the safe area
        {{0, 20, 100, 100}, {24, 0, 0, 0}},
        {{0, 700, 375, 100}, {0, 0, 22, 0}},
        {{0, 790, 375, 22}, {0, 0, 22, 0}},  // wholly in the bottom inset
        {{0, 0, 375, 30}, {30, 0, 0, 0}},    // never more than the view
    };
    for (const Case& c : cases) {
        auto v = std::make_shared<ui::View>(c.frame);
        root->view()->addSubview(v);
        // No pump is needed before this read.
        EXPECT_EQ(v->safeAreaInsets(), c.expected) << ui::toString(c.frame);
        v->removeFromSuperview();
        EXPECT_TRUE(v->safeAreaInsets().isZero());  // outside a window
    }
}

TEST_F(UiSafeArea, ChangesAreReportedOnceByTheLayoutPass) {
    ui::Screen::mainScreen().simulateCutout(44, 34, 21);
    auto probe = std::make_shared<SafeAreaProbe>(Rect(0, 0, 375, 812));
    root->view()->addSubview(probe);
    pump();
    EXPECT_EQ(probe->seen, (std::vector<EdgeInsets>{{44, 0, 34, 0}}));
    EXPECT_EQ(root->changes, 1);
    // A pass with unchanged insets reports nothing.
    pump();
    EXPECT_EQ(probe->seen.size(), 1u);

    // Rotating changes the window's size: the probe keeps its frame (nothing resizes it) and so
    // is now partly off the landscape window; its insets follow.
    ASSERT_TRUE(app->rotate(InterfaceOrientation::LandscapeRight));
    // Resized before the pump, so rotation and new frame together make one report.
    probe->setFrame(Rect(0, 0, 812, 375));
    pump();
    EXPECT_EQ(probe->seen.back(), (EdgeInsets{0, 44, 21, 44}));
    EXPECT_EQ(probe->seen.size(), 2u);
    EXPECT_EQ(root->changes, 2);
}

}  // namespace
}  // namespace velto::test
