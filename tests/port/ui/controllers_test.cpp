// Containers and presentation: the order of the appearance calls for push, pop, present,
// dismiss and tab switches; dismissal handed to the presenter; the navigation bar's items and
// back button, the back pan, the tab bar's heights and its hiding under a pushed screen.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/controllers/tab_bar_controller.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::Rect;
using Trace = std::vector<std::string>;

// Records its appearance calls as "name.will+" (will appear), "name.did+", "name.will-" and
// "name.did-", and its own dismiss requests.
class ControllerProbe : public ui::ViewController {
public:
    // The trace is borrowed, not owned, so it has to outlive every appearance call made on the
    // probe. Several probes share one trace, which is what lets a test read the order of calls
    // between screens.
    ControllerProbe(std::string name, Trace* trace) : name_(std::move(name)), trace_(trace) {}
    // The animated flag is dropped here and in the three overrides below, so an entry tells which
    // call came and in what order, but not whether it was animated.
    void viewWillAppear(bool) override { trace_->push_back(name_ + ".will+"); }
    void viewDidAppear(bool) override { trace_->push_back(name_ + ".did+"); }
    void viewWillDisappear(bool) override { trace_->push_back(name_ + ".will-"); }
    void viewDidDisappear(bool) override { trace_->push_back(name_ + ".did-"); }

private:
    std::string name_;
    Trace* trace_;
};

// A navigation controller that records the dismiss requests made on it.
class GuardedNav : public ui::NavigationController {
public:
    GuardedNav(std::shared_ptr<ui::ViewController> root, Trace* trace)
        : NavigationController(std::move(root)), trace_(trace) {}
    // The entry is written before the base class does its work. Any appearance calls the dismissal
    // causes land after it, and the test that checks the front of the trace depends on that. The
    // completion is moved on, so this override must not use it afterwards.
    void dismissViewController(bool animated, std::function<void()> completion = {}) override {
        trace_->push_back("nav.dismiss");
        NavigationController::dismissViewController(animated, std::move(completion));
    }

private:
    Trace* trace_;
};

// The members are public because the case lambdas reach them through a plain UiControllers
// reference. Protected members would not be reachable that way from the class that TEST_F derives.
class UiControllers : public UiTest {
public:
    // Replaces any window shown before with a new one holding this root, then lays out at once, so
    // that tests can read frames without pumping first. Cases that only care about a later change
    // clear the trace after calling this, which keeps the root's own first appearance out of their
    // expectation.
    void show(std::shared_ptr<ui::ViewController> root) {
        window = std::make_shared<ui::Window>();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        app->layoutIfNeeded();
    }
    std::shared_ptr<ui::Window> window;
    Trace trace;
};

// Each case runs its change and the trace is compared straight after, with no pump and no clock
// advance. All the expected calls, the did ones included, must therefore have been made by the
// time the push, present or select call returns, even when it was asked to animate.
TEST_F(UiControllers, AppearanceCallsComeInThePlatformsOrder) {
    struct Case {
        const char* name;
        // Builds the screen, clears the trace and makes the change.
        std::function<void(UiControllers&, Trace&)> act;
        // The whole trace must match, so an extra call fails a case as surely as a missing or
        // misplaced one.
        Trace expected;
    };
    // Two orders are pinned down. For push, pop and tab switches the leaving screen gets its did-
    // before the arriving one gets did+. For full-screen present and dismiss it is the other way
    // round: did+ comes first and did- last.
    const std::vector<Case> cases = {
        {"push",
         [](UiControllers& t, Trace& tr) {
             auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ControllerProbe>("A", &tr));
             t.show(nav);
             tr.clear();
             nav->pushViewController(std::make_shared<ControllerProbe>("B", &tr), true);
         },
         {"A.will-", "B.will+", "A.did-", "B.did+"}},
        {"pop",
         [](UiControllers& t, Trace& tr) {
             auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ControllerProbe>("A", &tr));
             t.show(nav);
             nav->pushViewController(std::make_shared<ControllerProbe>("B", &tr), true);
             // Clearing here drops what the set-up push recorded, so that just the pop is
             // compared.
             tr.clear();
             nav->popViewController(true);
         },
         {"B.will-", "A.will+", "B.did-", "A.did+"}},
        {"pop to root skips the middle",
         [](UiControllers& t, Trace& tr) {
             auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ControllerProbe>("A", &tr));
             t.show(nav);
             nav->pushViewController(std::make_shared<ControllerProbe>("B", &tr), false);
             nav->pushViewController(std::make_shared<ControllerProbe>("C", &tr), false);
             // B has been covered by C by now. Popping to the root must not wake it on the way
             // out, so no entry of B may follow this point.
             tr.clear();
             nav->popToRootViewController(true);
         },
         {"C.will-", "A.will+", "C.did-", "A.did+"}},
        {"present full screen",
         [](UiControllers& t, Trace& tr) {
             auto a = std::make_shared<ControllerProbe>("A", &tr);
             t.show(a);
             tr.clear();
             auto b = std::make_shared<ControllerProbe>("B", &tr);
             // The style is set before presenting because it decides whether the presenter is
             // taken away: with FullScreen A gets its disappearance calls, with OverFullScreen
             // further down it gets none.
             b->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
             a->presentViewController(b, true);
         },
         {"A.will-", "B.will+", "B.did+", "A.did-"}},
        {"dismiss full screen",
         [](UiControllers& t, Trace& tr) {
             auto a = std::make_shared<ControllerProbe>("A", &tr);
             t.show(a);
             auto b = std::make_shared<ControllerProbe>("B", &tr);
             b->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
             a->presentViewController(b, true);
             tr.clear();
             b->dismissViewController(true);
         },
         {"B.will-", "A.will+", "A.did+", "B.did-"}},
        {"cross-dissolve over the presenter leaves it alone",
         [](UiControllers& t, Trace& tr) {
             auto a = std::make_shared<ControllerProbe>("A", &tr);
             t.show(a);
             auto b = std::make_shared<ControllerProbe>("B", &tr);
             b->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
             b->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
             // Cleared before the presentation, not after it, so this one case covers both the
             // present and the dismiss. A would show up in the trace if either of them touched it.
             tr.clear();
             a->presentViewController(b, true);
             b->dismissViewController(true);
         },
         {"B.will+", "B.did+", "B.will-", "B.did-"}},
        {"present a navigation controller full screen",
         [](UiControllers& t, Trace& tr) {
             auto a = std::make_shared<ControllerProbe>("A", &tr);
             t.show(a);
             tr.clear();
             // The container is a plain navigation controller that records nothing itself. The
             // entries of N show that the container passes the appearance calls on to its top
             // screen.
             auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ControllerProbe>("N", &tr));
             nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
             a->presentViewController(nav, true);
         },
         {"A.will-", "N.will+", "N.did+", "A.did-"}},
        {"tab switch",
         [](UiControllers& t, Trace& tr) {
             auto tabs = std::make_shared<ui::TabBarController>();
             tabs->setViewControllers({std::make_shared<ControllerProbe>("A", &tr), std::make_shared<ControllerProbe>("B", &tr)});
             t.show(tabs);
             tr.clear();
             // Index 0 is selected from the start, so this moves from A to B. Setting the index in
             // code is enough to trigger the appearance calls; no tap is involved.
             tabs->setSelectedIndex(1);
         },
         {"A.will-", "B.will+", "A.did-", "B.did+"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        c.act(*this, trace);
        EXPECT_EQ(trace, c.expected);
        // Lets go of this case's window before the next case starts. Should that add entries, the
        // clear at the top of the loop removes them.
        window.reset();
    }
}

// Follows the window's subviews rather than the trace: full screen means that the presenter's view
// is out of the window, not merely covered.
TEST_F(UiControllers, FullScreenPresentationTakesThePresenterAwayUntilDismissed) {
    auto a = std::make_shared<ControllerProbe>("A", &trace);
    show(a);
    auto b = std::make_shared<ControllerProbe>("B", &trace);
    b->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    a->presentViewController(b, false);
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews()[0], b->view());
    // Showing the window again does not bring the covered root back.
    window->setHidden(true);
    // Hiding and showing is the step that could add the root view again. The count must stay at
    // one while B is presented.
    window->setHidden(false);
    EXPECT_EQ(window->subviews().size(), 1u);
    // Here the presenter is asked, not the presented screen as in the cases above; both ways end
    // the presentation.
    a->dismissViewController(false);
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews()[0], a->view());
    // The root view was out of the window for a while, so its frame is checked too: it has to fill
    // the window again when it returns.
    EXPECT_EQ(a->view()->frame(), window->bounds());
}

TEST_F(UiControllers, AChildsDismissGoesToThePresenterSkippingThePresentedOverride) {
    auto root = std::make_shared<ControllerProbe>("root", &trace);
    show(root);
    auto child = std::make_shared<ControllerProbe>("child", &trace);
    // The child is the root of the presented container. It was never presented itself, which makes
    // it the right one to ask who its presenter is.
    auto nav = std::make_shared<GuardedNav>(child, &trace);
    root->presentViewController(nav, false);
    // The child and its container name the same presenter, so the lookup climbs from the child to
    // the container that was presented.
    EXPECT_EQ(child->presentingViewController(), root.get());
    EXPECT_EQ(nav->presentingViewController(), root.get());

    trace.clear();
    child->dismissViewController(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The dismissal worked, yet the container's override left no entry: the child's request went
    // to the presenter directly. Code that must see such requests cannot count on overriding
    // dismiss in the container.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "nav.dismiss"), 0);

    // Asked directly, the presented controller's own override runs.
    root->presentViewController(nav, false);
    trace.clear();
    nav->dismissViewController(false);
    // Being first matters, not just being present: the override has to run before the dismissal
    // sends its appearance calls.
    EXPECT_EQ(trace.front(), "nav.dismiss");
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // A child presenting presents from its container, which is what it then reports.
    root->presentViewController(nav, false);
    auto sheet = std::make_shared<ControllerProbe>("sheet", &trace);
    child->presentViewController(sheet, false);
    EXPECT_EQ(sheet->presentingViewController(), nav.get());
    EXPECT_EQ(nav->presentedViewController(), sheet.get());
}

TEST_F(UiControllers, NavigationBarShowsTheTopItemAndABackButton) {
    auto a = std::make_shared<ControllerProbe>("A", &trace);
    a->setTitle("Home");
    auto nav = std::make_shared<ui::NavigationController>(a);
    show(nav);
    // One bar serves the whole stack. This reference is kept across the pushes and pops below,
    // while the bar's content changes with the top item.
    ui::NavigationBar& bar = nav->navigationBar();
    EXPECT_EQ(bar.frame(), Rect(0, 0, 375, 20 + 44));  // under the status bar
    EXPECT_EQ(a->view()->frame(), Rect(0, 64, 375, 667 - 64));
    EXPECT_EQ(bar.leftView(), nullptr);  // nothing to go back to
    ASSERT_NE(bar.titleLabel(), nullptr);
    EXPECT_EQ(bar.titleLabel()->text(), "Home");
    EXPECT_NEAR(bar.titleLabel()->frame().midX(), 187.5, 1);

    auto b = std::make_shared<ControllerProbe>("B", &trace);
    auto titleView = std::make_shared<ui::View>(Rect(0, 0, 120, 30));
    b->navigationItem().titleView = titleView;
    bool tapped = false;
    // The item holds a title, a custom view and an action, in that order. With no custom view the
    // bar makes a button from the title. The action captures a local by reference, so it must not
    // run after the test has ended.
    b->navigationItem().rightBarButtonItem = std::make_shared<ui::BarButtonItem>(
        ui::BarButtonItem{"Done", nullptr, [&] { tapped = true; }});
    nav->pushViewController(b, false);
    app->layoutIfNeeded();
    EXPECT_EQ(bar.titleView(), titleView.get());
    // The title view keeps its own size and is centred in the 44 points below the status bar: x is
    // 375 / 2 - 120 / 2 = 127.5 and y is 20 + 22 - 15 = 27.
    EXPECT_EQ(titleView->frame(), Rect(187.5 - 60, 20 + 22 - 15, 120, 30));
    ASSERT_NE(bar.leftView(), nullptr);
    EXPECT_EQ(bar.leftView()->frame().minX(), 16);
    const std::string dump = ui::dumpViewTree(*window);
    EXPECT_NE(dump.find("NavigationBar frame=(0 0; 375 64) bg=(1 1 1 1) safe=(20 0 0 0) titleView back=\"Home\" right"),
              std::string::npos)
        << dump;

    // The bar items are buttons that answer taps.
    ui::TouchInjector touch;
    // Converting to a null view gives window coordinates, which the injector takes. The right item
    // is tapped first because the back tap afterwards pops this screen, and its items go with it.
    touch.tap(bar.rightView()->convertPoint({5, 5}, nullptr));
    pump();
    EXPECT_TRUE(tapped);
    touch.tap(bar.leftView()->convertPoint({5, 5}, nullptr));
    pump();
    EXPECT_EQ(nav->topViewController(), a.get());
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // A shadow image replaces the default line; a custom left view replaces the back button.
    bar.setShadowImage(ui::BarImage::filled({1, 1}, 2, ui::Color{1, 0, 0, 1}));
    nav->pushViewController(b, false);
    auto custom = std::make_shared<ui::View>(Rect(0, 0, 70, 30));
    b->navigationItem().leftBarButtonItem = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem{"", custom, {}});
    // The left item was changed after the push, so the bar is told to read the top item again, and
    // the layout then gives the custom view its place before its frame is checked.
    nav->updateBar();
    app->layoutIfNeeded();
    EXPECT_EQ(bar.leftView(), custom.get());
    EXPECT_EQ(custom->frame(), Rect(16, 20 + 22 - 15, 70, 30));
    const ui::Picture pic = ui::renderView(*nav->view(), 2);
    // The picture is drawn at scale 2, so row 128 is the first one below the 64-point bar. Pixels
    // are packed as red, green, blue, alpha, which makes this opaque red.
    EXPECT_EQ(pic.at(100, 64 * 2), 0xFF0000FFu);  // the shadow image just below the bar
}

TEST_F(UiControllers, BackPanPopsFromTheEdgeOrFromAnywhereWhenAsked) {
    struct Case {
        bool anywhere;
        double startX, endX;
        bool pops;
    };
    // Half the width is 187.5 points. The first case travels 245 and pops; the second travels 115
    // and does not. The last one travels 200 points but to the left, which shows that direction
    // counts as well as distance.
    const Case cases[] = {
        {false, 5, 250, true},     // from the edge, past half the width
        {false, 5, 120, false},    // from the edge, not far enough: springs back
        {false, 100, 300, false},  // not from the edge
        {true, 100, 300, true},    // from anywhere
        {true, 300, 100, false},   // leftwards is no back pan
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startX) + " -> " + std::to_string(c.endX));
        auto a = std::make_shared<ControllerProbe>("A", &trace);
        auto b = std::make_shared<ControllerProbe>("B", &trace);
        auto nav = std::make_shared<ui::NavigationController>(a);
        nav->setBackPanFromAnywhere(c.anywhere);
        show(nav);
        nav->pushViewController(b, false);
        ui::TouchInjector touch;
        touch.down(0, {c.startX, 300});
        pump();
        // Moves the finger in ten equal steps with 16 ms between them, pumping after each, so the
        // recognizer sees a drag of 160 ms and not one jump. The first case moves 24.5 points a
        // step.
        for (int i = 1; i <= 10; ++i) {
            driver.advance(16ms);
            touch.move(0, {c.startX + (c.endX - c.startX) * i / 10, 300});
            pump();
        }
        touch.up(0);
        pump();
        EXPECT_EQ(nav->topViewController(), c.pops ? static_cast<ui::ViewController*>(a.get()) : b.get());
        // Popped or sprung back, the screen on top must end at the left edge and not be left where
        // the finger let go.
        EXPECT_EQ(nav->topViewController()->view()->frame().minX(), 0);
        window.reset();
    }
}

TEST_F(UiControllers, TabBarHeightsItemsAndHidingUnderAPushedScreen) {
    struct Case {
        double homeIndicator;
        double height;
    };
    // The bar is 49 points plus the home indicator's inset: 49 + 0 = 49 and 49 + 34 = 83.
    for (const Case& c : {Case{0, 49}, Case{34, 83}}) {
        SCOPED_TRACE(c.height);
        ui::Screen::mainScreen().simulateCutout(c.homeIndicator ? 44 : 20, c.homeIndicator, 21);
        auto root = std::make_shared<ControllerProbe>("A", &trace);
        root->tabBarItem().title = "Home";
        auto nav = std::make_shared<ui::NavigationController>(root);
        auto other = std::make_shared<ControllerProbe>("B", &trace);
        other->tabBarItem().title = "Me";
        auto tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({nav, other});
        show(tabs);
        ui::TabBar& bar = tabs->tabBar();
        EXPECT_EQ(bar.frame(), Rect(0, 667 - c.height, 375, c.height));
        // The selected screen ends where the bar begins, so with the home indicator it is 667 - 83
        // = 584 points tall.
        EXPECT_EQ(nav->view()->frame(), Rect(0, 0, 375, 667 - c.height));
        ASSERT_EQ(bar.buttons().size(), 2u);
        // The items share the width equally, 375 / 2 = 187.5, and stay 49 points tall. In the
        // taller bar the extra 34 points lie below them.
        EXPECT_EQ(bar.buttons()[1]->frame(), Rect(187.5, 0, 187.5, 49));

        auto pushed = std::make_shared<ControllerProbe>("C", &trace);
        // Set before the push, since it is the push that hides the bar. The navigation view then
        // takes the full 667 points, and the pop brings the bar back.
        pushed->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(pushed, true);
        EXPECT_TRUE(tabs->isTabBarHidden());
        EXPECT_TRUE(bar.isHidden());
        EXPECT_EQ(nav->view()->frame(), Rect(0, 0, 375, 667));
        nav->popViewController(true);
        EXPECT_FALSE(bar.isHidden());

        // A tap on an item asks first, then selects and reports.
        int asked = 0, told = 0;
        // Refuses the first tap and allows the second: asked becomes 1, and 1 > 1 is false, then 2
        // > 1 is true. A refusal must leave the selected index at 0.
        tabs->shouldSelect = [&](ui::TabBarController&, ui::ViewController&) { return ++asked > 1; };
        // Adds one only when the reported controller is the second tab's, so told being 1 proves
        // both that the right one was passed and that the refused tap was not reported.
        tabs->didSelect = [&](ui::TabBarController&, ui::ViewController& v) { told += &v == other.get(); };
        ui::TouchInjector touch;
        const ui::Point onMe = bar.buttons()[1]->convertPoint({90, 20}, nullptr);
        touch.tap(onMe);
        pump();
        EXPECT_EQ(tabs->selectedIndex(), 0);  // refused
        driver.advance(1s);
        touch.tap(onMe);
        pump();
        EXPECT_EQ(tabs->selectedIndex(), 1);
        EXPECT_EQ(told, 1);
        window.reset();
    }
}

TEST_F(UiControllers, TabItemsDrawImagesAsTheyAreAndTitlesInTheirTint) {
    auto a = std::make_shared<ControllerProbe>("A", &trace);
    // The fields are title, image and selected image. The selected one is green and the normal one
    // red, so a pixel's colour tells which of the two was drawn. The second tab has no selected
    // image.
    a->tabBarItem() = {"WWWW", ui::BarImage::filled({24, 24}, 2, ui::Color{1, 0, 0, 1}),
                       ui::BarImage::filled({24, 24}, 2, ui::Color{0, 1, 0, 1})};
    auto b = std::make_shared<ControllerProbe>("B", &trace);
    b->tabBarItem() = {"WWWW", ui::BarImage::filled({24, 24}, 2, ui::Color{1, 0, 0, 1}), {}};
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({a, b});
    show(tabs);
    ui::TabBar& bar = tabs->tabBar();
    // Blue and magenta occur in neither image, so pixels of these colours can be put down to the
    // titles.
    bar.setTintColor(ui::Color{0, 0, 1, 1});
    bar.setUnselectedItemTintColor(ui::Color{1, 0, 1, 1});
    const ui::Picture pic = ui::renderView(bar, 2);
    // Images at their own colours: the selected item's selected image, the other's image.
    EXPECT_EQ(pic.at(int(93.75 * 2), 15 * 2), 0x00FF00FFu);
    // At scale 2 the bar is 750 pixels wide. The two samples sit at the middle of each half, 93.75
    // and 281.25 points across, and 15 points down, inside the images.
    EXPECT_EQ(pic.at(int(281.25 * 2), 15 * 2), 0xFF0000FFu);
    // Titles: count the pixels of each tint under the images.
    auto count = [&](int x0, int x1, uint32_t rgb) {
        int n = 0;
        // Scans the rows from 33 to 48 points, in pixels. The shift drops the alpha byte and the
        // match is exact, so blended pixels at the edges of glyphs are not counted; the checks
        // below therefore ask for a modest minimum.
        for (int y = 33 * 2; y < 48 * 2; ++y)
            for (int x = x0; x < x1; ++x)
                if ((pic.at(x, y) >> 8) == rgb) ++n;
        return n;
    };
    EXPECT_GT(count(0, 375, 0x0000FF), 10);
    // Guards against both titles being drawn in the selected tint: no pure blue may appear in the
    // right half.
    EXPECT_EQ(count(375, 750, 0x0000FF), 0);
    EXPECT_GT(count(375, 750, 0xFF00FF), 10);
}

}  // namespace
}  // namespace velto::test
