#pragma once
// The user centre's paged tabs ("福利", "攻略") against the channel server stand-in's welfare and
// guide rows: the container in a QNNavigationController in the key window, as the tab bar shows
// it, or inside a plain TabBarController of five tabs; segments tapped and pages swiped with
// injected touches on the virtual clock.
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/qn_navigation_controller.h"
#include "channel_sdk/usercentre/qn_su_strategy_vc.h"
#include "channel_sdk/usercentre/qn_su_welfare_vc.h"
#include "port/ui/controllers/tab_bar_controller.h"
#include "port/ui/core/screen.h"
#include "tests/channel_sdk/ui/view_queries.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_welfare_platform.h"

namespace velto::test {

// The request paths of the two pages: welfare and guides.
inline constexpr const char* kFuli = "Sdkdetail/fuli";
inline constexpr const char* kGuides = "Sdkdetail/gonglue";

class PagedTabsTest : public UserCentreListsTest {
protected:
    void SetUp() override {
        UserCentreListsTest::SetUp();
        welfare = std::make_unique<ChannelWelfarePlatform>(server, "u1", 3);
        vale().setChanelid(std::string("c9"));
        vale().setGameID(std::string("g7"));
        vale().setAppID(std::string("a5"));
    }
    void TearDown() override {
        tabs.reset();
        UserCentreListsTest::TearDown();
        ui::Screen::mainScreen().reset();
    }

    // A plain tab bar of five tabs whose second holds the container, in the key window.
    template <class VC>
    void showInTabs(const std::shared_ptr<VC>& screen) {
        screen->setApi(&api());
        nav = std::make_shared<sdk::QNNavigationController>(screen);
        tabs = std::make_shared<ui::TabBarController>();
        std::vector<std::shared_ptr<ui::ViewController>> all;
        for (int i = 0; i < 5; ++i) all.push_back(i == 1 ? nav : std::make_shared<ui::ViewController>());
        tabs->setViewControllers(all);
        tabs->setSelectedIndex(1);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        app->layoutIfNeeded();
        pump();
    }

    // A tap on a segment, then the page scroll's animation run out.
    void tapSegment(sdk::QNSegmentPagesVC& c, int i) {
        ui::Button* b = c.segmentAt(i);
        ASSERT_NE(b, nullptr);
        tap(*b);
        driver.advance(std::chrono::seconds(1));
        app->layoutIfNeeded();
        pump();
    }
    // A swipe across the paging area, right to left (next page) or left to right, then the
    // settling run out.
    void swipe(sdk::QNSegmentPagesVC& c, bool toNext) {
        ui::ScrollView& area = *c.scrollView();
        const ui::Rect f = area.frame();
        const ui::Point right = c.view()->convertPoint({f.maxX() - 40, f.midY()}, nullptr);
        const ui::Point left = c.view()->convertPoint({f.minX() + 40, f.midY()}, nullptr);
        drag(toNext ? right : left, toNext ? left : right, 8, std::chrono::milliseconds(16));
        driver.advance(std::chrono::seconds(1));
        app->layoutIfNeeded();
        pump();
    }
    // Which pages have their views, as "1100".
    static std::string builtPages(sdk::QNSegmentPagesVC& c) {
        std::string out;
        for (const auto& child : c.childViewControllers()) out += child->isViewLoaded() ? "1" : "0";
        return out;
    }
    static int selectedSegment(sdk::QNSegmentPagesVC& c) {
        int selected = -1;
        for (int i = 0; c.segmentAt(i); ++i)
            if (c.segmentAt(i)->isSelected()) selected = selected == -1 ? i : -2;  // -2: more than one
        return selected;
    }

    // The window, the navigation, the tabs and container (the last owners of the page weak
    // holds) go while answers are held at "late"; then those answers come.
    template <class Container>
    void closeTabsBeforeLateAnswers(std::shared_ptr<Container>& container,
                                    const std::weak_ptr<ui::ViewController>& weak) {
        window.reset();
        nav.reset();
        tabs.reset();
        container.reset();
        lateAnswersFindNothing(weak);
    }

    std::unique_ptr<ChannelWelfarePlatform> welfare;
    std::shared_ptr<ui::TabBarController> tabs;
};

}  // namespace velto::test
