// The paged tabs' container, as "福利" (four pages) and "攻略" (two): the bar and the paging area
// on both device profiles, a page made only when first shown (its first request only then), a
// segment tap scrolling to width × index, a swipe moving the selection, the selected segment
// doing nothing, the selected segment's colours in the picture, pages of other screens not in
// the storyboard yet standing in as empty pages with a WARN line, and the back button closing
// the user centre.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/dump_text.h"
#include "channel_sdk/usercentre/qn_activity_vc.h"
#include "channel_sdk/usercentre/qn_gift_vc.h"
#include "channel_sdk/usercentre/qn_ping_vc.h"
#include "channel_sdk/usercentre/qn_server_vc.h"
#include "port/ui/core/drawing.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/channel_sdk/usercentre/paged_tabs_fixture.h"

namespace velto::test {
namespace {

class PagedTabsContainerTest : public PagedTabsTest {};

TEST_F(PagedTabsContainerTest, BarAndPagingAreaOnBothProfiles) {
    struct Case {
        const char* what;
        bool strategy;
        bool homeIndicator;
        double barTop, bottomRoom;
    };
    const Case cases[] = {
        {"welfare, no bottom inset", false, false, 85, 49},
        {"welfare, bottom inset", false, true, 109, 83},
        {"guides, no bottom inset", true, false, 85, 49},
        {"guides, bottom inset", true, true, 109, 83},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.homeIndicator) ui::Screen::mainScreen().simulateCutout(44, 34, 21);
        std::shared_ptr<sdk::QNSegmentPagesVC> s;
        if (c.strategy)
            s = std::make_shared<sdk::QNSuStrategyVC>();
        else
            s = std::make_shared<sdk::QNSuWelfareVC>();
        showInTabs(s);
        const ui::Rect v = s->view()->bounds();
        const double barW = c.strategy ? 240 : v.size.width - 64;
        // The distances are from the screen's edges: the navigation bar above the view and the
        // tab bar under it take their share.
        const double viewTop = s->view()->convertPoint({0, 0}, nullptr).y;
        const double viewBottom = s->view()->convertPoint({0, v.size.height}, nullptr).y;
        const double screenH = window->bounds().size.height;
        EXPECT_GT(viewTop, 0);
        EXPECT_LT(viewBottom, screenH);
        const double barTop = c.barTop - viewTop;
        const double bottomRoom = std::max(0.0, c.bottomRoom - (screenH - viewBottom));
        const std::vector<std::string> titles =
            c.strategy ? std::vector<std::string>{"攻略", "评论"} : std::vector<std::string>{"福利", "活动", "礼包", "开服"};
        EXPECT_EQ(s->navigationItem().title, c.strategy ? "攻略" : "福利");
        EXPECT_EQ(s->view()->backgroundColor(), sdk::colorWithHexString("#F9F9F9"));
        EXPECT_EQ(s->topView()->frame(), (ui::Rect{(v.size.width - barW) / 2, barTop, barW, 36}));
        EXPECT_EQ(s->topView()->convertPoint({0, 0}, nullptr).y, c.barTop);
        EXPECT_EQ(s->topView()->layer().borderWidth, 1);
        EXPECT_EQ(s->topView()->layer().borderColor, sdk::colorWithHexString("#6137E7"));
        EXPECT_EQ(s->topView()->layer().cornerRadius, 18);
        const double top = barTop + 36 + 21;
        EXPECT_EQ(s->scrollView()->frame(), (ui::Rect{0, top, v.size.width, v.size.height - top - bottomRoom}));
        EXPECT_EQ(screenH - s->scrollView()->convertPoint({0, s->scrollView()->bounds().size.height}, nullptr).y,
                  c.bottomRoom);
        EXPECT_EQ(s->scrollView()->contentSize(), (ui::Size{double(titles.size()) * v.size.width, 0}));
        EXPECT_TRUE(s->scrollView()->isPagingEnabled());
        EXPECT_FALSE(s->scrollView()->bounces());
        for (size_t i = 0; i < titles.size(); ++i) {
            ui::Button* b = s->segmentAt(int(i));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->tag(), 10 + int(i));
            EXPECT_EQ(b->title(ui::ControlState::Normal), titles[i]);
            const double w = barW / double(titles.size());
            EXPECT_EQ(b->frame(), (ui::Rect{double(i) * w, 0, w, 36}));
        }
        EXPECT_EQ(s->nowBtn(), s->segmentAt(0));
        EXPECT_EQ(selectedSegment(*s), 0);
        EXPECT_EQ(builtPages(*s), c.strategy ? "10" : "1000");
        // The first page fills the area at offset 0.
        const auto& first = s->childViewControllers()[0];
        EXPECT_EQ(first->view()->frame(), (ui::Rect{0, 0, v.size.width, v.size.height - top - bottomRoom}));
        auto back = std::dynamic_pointer_cast<ui::Button>(s->navigationItem().leftBarButtonItem->customView);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->frame().size, (ui::Size{25, 25}));
        window.reset();
        nav.reset();
        tabs.reset();
        ui::Screen::mainScreen().reset();
    }
}

TEST_F(PagedTabsContainerTest, ATapScrollsToItsPageAndBuildsItOnceTheSelectedOneDoesNothing) {
    auto s = std::make_shared<sdk::QNSuStrategyVC>();
    s->setApi(&api());
    // Made but not shown: no page, no request.
    EXPECT_FALSE(s->isViewLoaded());
    idle();
    EXPECT_EQ(requestCount(kGuides), 0u);
    showInTabs(s);
    waitForRequests(kGuides, 1);
    EXPECT_EQ(builtPages(*s), "10");
    auto ping = std::dynamic_pointer_cast<sdk::QNPingVC>(s->childViewControllers()[1]);
    ASSERT_NE(ping, nullptr);
    const double w = s->scrollView()->bounds().size.width;

    // The selected segment: no scroll, nothing built.
    tap(*s->segmentAt(0));
    EXPECT_FALSE(s->scrollView()->isScrollAnimating());
    driver.advance(1s);
    EXPECT_EQ(s->scrollView()->contentOffset().x, 0);
    EXPECT_EQ(builtPages(*s), "10");

    // "评论": the comments page is built when the scroll ends there, framed at its offset.
    tap(*s->segmentAt(1));
    EXPECT_TRUE(s->scrollView()->isScrollAnimating());
    EXPECT_FALSE(ping->isViewLoaded());  // not before the scroll has ended
    driver.advance(1s);
    pump();
    EXPECT_EQ(s->scrollView()->contentOffset().x, w);
    EXPECT_EQ(builtPages(*s), "11");
    EXPECT_EQ(ping->view()->frame(), (ui::Rect{w, 0, w, s->scrollView()->bounds().size.height}));
    EXPECT_EQ(ping->view()->superview(), s->scrollView().get());
    EXPECT_EQ(selectedSegment(*s), 1);
    const auto pingView = ping->view();

    // Back and forth: the same views, no new first request of the guides.
    tapSegment(*s, 0);
    EXPECT_EQ(s->scrollView()->contentOffset().x, 0);
    tapSegment(*s, 1);
    EXPECT_EQ(ping->view(), pingView);
    idle();
    EXPECT_EQ(requestCount(kGuides), 1u);
}

TEST_F(PagedTabsContainerTest, WelfareTapsScrollToWidthTimesIndexAndBuildOnlyThatPage) {
    LogCapture log;
    auto s = std::make_shared<sdk::QNSuWelfareVC>();
    showInTabs(s);
    waitForRequests(kFuli, 1);
    const double w = s->scrollView()->bounds().size.width;
    struct Step {
        int segment;
        const char* built;
    };
    // "开服" from "福利" passes the two pages between without building them.
    const Step steps[] = {{3, "1001"}, {2, "1011"}, {0, "1011"}, {1, "1111"}, {3, "1111"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.segment);
        tapSegment(*s, step.segment);
        EXPECT_EQ(s->scrollView()->contentOffset(), (ui::Point{w * step.segment, 0}));
        EXPECT_EQ(builtPages(*s), step.built);
        EXPECT_EQ(selectedSegment(*s), step.segment);
        EXPECT_EQ(s->nowBtn(), s->segmentAt(step.segment));
        const auto& page = s->childViewControllers()[size_t(step.segment)];
        EXPECT_EQ(page->view()->frame().origin.x, w * step.segment);
    }
    EXPECT_EQ(requestCount(kFuli), 1u);
    // Every page got the container's services: each built page asked its own server path once.
    EXPECT_NE(dynamic_cast<sdk::QNGiftVC*>(s->childViewControllers()[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<sdk::QNServerVC*>(s->childViewControllers()[3].get()), nullptr);
    for (const char* path : {sdk::QNActivityVC::kListPath, sdk::QNGiftVC::kListPath, sdk::QNServerVC::kListPath}) {
        SCOPED_TRACE(path);
        waitForRequests(path, 1);
        EXPECT_EQ(requestCount(path), 1u);
    }
    // No page stood in empty.
    for (const auto& l : log.allLines()) EXPECT_EQ(l.text.find("an empty page stands in"), std::string::npos) << l.text;
}

TEST_F(PagedTabsContainerTest, ASwipeMovesTheSelectionAndBuildsThePageOnFirstArrival) {
    auto s = std::make_shared<sdk::QNSuWelfareVC>();
    showInTabs(s);
    waitForRequests(kFuli, 1);
    const double w = s->scrollView()->bounds().size.width;
    struct Step {
        bool toNext;
        int page;
        const char* built;
    };
    const Step steps[] = {{true, 1, "1100"}, {true, 2, "1110"}, {false, 1, "1110"}, {true, 2, "1110"},
                          {true, 3, "1111"}, {true, 3, "1111"}};  // the last page: nowhere further
    for (const Step& step : steps) {
        SCOPED_TRACE(step.page);
        swipe(*s, step.toNext);
        EXPECT_EQ(s->scrollView()->contentOffset().x, w * step.page);
        EXPECT_EQ(selectedSegment(*s), step.page);
        EXPECT_EQ(s->nowBtn(), s->segmentAt(step.page));
        EXPECT_EQ(builtPages(*s), step.built);
    }
    // The guides' container the same way: swiping to "评论" builds the comments page.
    auto g = std::make_shared<sdk::QNSuStrategyVC>();
    showInTabs(g);
    EXPECT_EQ(builtPages(*g), "10");
    swipe(*g, true);
    EXPECT_EQ(selectedSegment(*g), 1);
    EXPECT_EQ(builtPages(*g), "11");
    EXPECT_NE(std::dynamic_pointer_cast<sdk::QNPingVC>(g->childViewControllers()[1]), nullptr);
}

TEST_F(PagedTabsContainerTest, TheDumpShowsTheBarAndThePagesAfterATap) {
    auto s = std::make_shared<sdk::QNSuStrategyVC>();
    showInTabs(s);
    tapSegment(*s, 1);
    std::vector<std::string> lines;
    std::istringstream in(ui::dumpViewTree(*s->topView()) + ui::dumpViewTree(*s->scrollView()));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 4u);
    // 85 points from the screen's top is 21 in a view under the 64-point navigation bar.
    EXPECT_EQ(lines[0], "View \"topView\" frame=(67.5 21; 240 36) bg=(1 1 1 1) radius=18 border=1(0.38 0.216 0.906 1)");
    EXPECT_EQ(lines[1].rfind("  Button \"segment0\" tag=10 frame=(0 0; 120 36) title[normal]=\"攻略\"", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].find(" selected"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("  Button \"segment1\" tag=11 frame=(120 0; 120 36) title[normal]=\"评论\"", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" selected"), std::string::npos) << lines[2];
    // The area scrolled one page, both pages placed side by side in it.
    const double w = s->scrollView()->bounds().size.width, h = s->scrollView()->bounds().size.height;
    const std::string area = "ScrollView \"scrollView\" frame=(0 78; " + sdk::dumpNumber(w) + " " + sdk::dumpNumber(h) +
                             ") bounds=(" + sdk::dumpNumber(w) + " 0; ";
    EXPECT_EQ(lines[3].rfind(area, 0), 0u) << lines[3];
    size_t pages = 0;
    for (const auto& l : lines)
        if (l.rfind("  View frame=", 0) == 0 && l.find(" vc") != std::string::npos) ++pages;
    EXPECT_EQ(pages, 2u);
}

TEST_F(PagedTabsContainerTest, TheSelectedSegmentIsPurpleWithAWhiteTitleInThePicture) {
    auto s = std::make_shared<sdk::QNSuWelfareVC>();
    showInTabs(s);
    tapSegment(*s, 2);
    const auto dir = std::filesystem::path(serverApp->app.home());
    const auto png = throughPng(ui::renderView(*window, 2), 2, (dir / "segments.png").string());
    ASSERT_TRUE(png);
    // Inside each segment, clear of the pill's rounded ends and of the title: its background; and
    // over the title: its text colour among the pixels.
    auto inWindow = [&](ui::Button& b, double x, double y) { return b.convertPoint({x, y}, nullptr); };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ui::Button& b = *s->segmentAt(i);
        const bool selected = i == 2;
        const ui::Point bg = inWindow(b, b.bounds().midX(), 4);
        EXPECT_EQ(png->at(bg.x, bg.y), selected ? 0x6137E7FFu : 0xFFFFFFFFu);
        // The title's ink: white on the selected one, dark ("#333333") on the others.
        int white = 0, dark = 0;
        for (double dx = -14; dx <= 14; dx += 0.5)
            for (double dy = -7; dy <= 7; dy += 0.5) {
                const ui::Point p = inWindow(b, b.bounds().midX() + dx, b.bounds().midY() + dy);
                const uint32_t px = png->at(p.x, p.y);
                if (px == 0xFFFFFFFFu) ++white;
                if (px == 0x333333FFu) ++dark;
            }
        if (selected) {
            EXPECT_GT(white, 10);
            EXPECT_EQ(dark, 0);
        } else {
            EXPECT_GT(dark, 10);
        }
    }
}

TEST_F(PagedTabsContainerTest, BackClosesTheUserCentreAndShowsTheFloatingButtonUnlessSwitchedOff) {
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "switched off" : "shown");
        // The switch of the services the container was made with; the process's says the opposite.
        vale().setIsHideSuspend(hidden);
        sdk::ShareVale::distroyInstance();
        sdk::ShareVale::sharedInstance().setIsHideSuspend(!hidden);
        auto root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto s = std::make_shared<sdk::QNSuStrategyVC>();
        s->setApi(&api());
        nav = std::make_shared<sdk::QNNavigationController>(s);
        root->presentViewController(nav, false);
        app->layoutIfNeeded();
        pump();
        sdk::BRVHelperBtn::hide();
        ASSERT_EQ(root->presentedViewController(), nav.get());
        tap(*s->backBtn());
        driver.advance(2s);
        pump();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        auto button = sdk::BRVHelperBtn::shared();
        EXPECT_EQ(!button->isHidden(), !hidden);
        sdk::BRVHelperBtn::destroyShared();
        window.reset();
        nav.reset();
        sdk::ShareVale::distroyInstance();
    }
}

}  // namespace
}  // namespace velto::test
