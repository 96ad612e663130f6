// The base screens and navigation controllers on port/ui's headless application and the
// virtual clock: the list base's end of a refresh over a table of cases, its next-page step
// driven by injected drags (accepted, failed, refused, late replies), one header however often
// it is switched on; the back button and titles in the tree dump, going back from a root or a
// pushed screen, keyboard dismissal; pushes with back buttons, always animated; the back pan
// from anywhere; top bars of 64 and 88 points by the device's safe area.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/qn_base_vc.h"
#include "channel_sdk/ui/qn_navigation_controller.h"
#include "channel_sdk/ui/qn_refresh_view_controller.h"
#include "channel_sdk/ui/sdk_image.h"
#include "port/device/app_paths.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/touch.h"
#include "tests/channel_sdk/ui/kit_images.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using ui::Rect;
using namespace std::chrono_literals;

// A list of plain rows whose pages are asked for and answered by the test.
class ListVC : public sdk::QNRefreshViewController {
public:
    // The count is read from the base's data source on each call, so rows the base adds on an
    // accepted page show up here without the test keeping a number of its own.
    int numberOfRows(ui::TableView&, int) override { return int(dataSource().size()); }
    // Records the request and keeps its reply without answering, so the request stays open until
    // the test calls accepted or failed on it. Both vectors grow together: the reply at an index
    // belongs to the page number at the same index.
    void requestPage(int32_t pageNumber, sdk::PageReply reply) override {
        asked.push_back(pageNumber);
        replies.push_back(reply);
    }
    std::vector<int32_t> asked;
    std::vector<sdk::PageReply> replies;
};

// Records appearances with their animation flag.
class Probe : public ui::ViewController {
public:
    // One entry is added per call, so comparing the whole vector checks how often the screen
    // appeared as well as whether each appearance was animated.
    void viewWillAppear(bool animated) override { appeared.push_back(animated); }
    std::vector<bool> appeared;
};

class BaseScreensTest : public UiTest {
protected:
    void SetUp() override {
        // The same picture is written under both spellings of the name, so a lookup by either one
        // finds it. 50 pixels at @2x make 25 points, the size the back button checks below expect.
        writePng(dir.file("App.app/VEVAR.bundle/QN_nav_back@2x.png"), 50, 50, 0x333333);
        writePng(dir.file("App.app/VEVAR.bundle/QN_nav_back.png@2x.png"), 50, 50, 0x333333);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its app paths.
        ASSERT_TRUE(port::AppPaths::init(dir.file("home"), dir.file("App.app")));
    }
    void TearDown() override {
        // The window goes first, so that screens held only by it are destroyed while the app paths
        // are still set.
        window.reset();
        port::AppPaths::reset();
    }
    void show(std::shared_ptr<ui::ViewController> root) {
        // Assigning here drops the window of an earlier show. Tests that call show several times
        // therefore have one fixture window at a time, and an earlier screen lives on only if the
        // test holds it too.
        window = std::make_shared<ui::Window>();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        app->layoutIfNeeded();
    }
    using UiTest::drag;
    // Declaring this overload would hide the base's drag, and the four-argument call in it would
    // not compile, were it not for the using declaration above.
    void drag(ui::Point a, ui::Point b) { drag(a, b, 10, 20ms); }
    // Drags up until the footer starts loading (or gives up).
    void dragToEnd(ListVC& list) {
        const size_t before = list.asked.size();
        // Each round drags up by 500 points and then lets three seconds of virtual time pass. A
        // new entry in asked ends the loop. When the footer has no more to load, all twelve rounds
        // run and asked keeps its size, which callers check afterwards.
        for (int i = 0; i < 12 && list.asked.size() == before; ++i) {
            drag({100, 600}, {100, 100});
            driver.advance(3s);
        }
    }
    // The values are placeholders: the tests look only at how many rows there are.
    static std::vector<std::any> rows(int n) { return std::vector<std::any>(size_t(n), std::any(0)); }

    TempDir dir;
    std::shared_ptr<ui::Window> window;
};

TEST_F(BaseScreensTest, FinishingARefreshSetsTheFooterFromThePageCount) {
    struct Case {
        std::string what;
        bool header, footerShown;
        int32_t page, total;
        ui::RefreshState footerBefore, footerAfter;
    };
    // The footer's end state follows from page against total, whichever control finished: 1 of 3
    // leaves it idle, while 3 of 3, 4 of 3 and 0 of 0 all mean no more data. A footer that is
    // switched off keeps its state.
    const Case cases[] = {
        {"header, more pages: loads again", true, true, 1, 3, ui::RefreshState::NoMoreData, ui::RefreshState::Idle},
        {"header, last page", true, true, 3, 3, ui::RefreshState::Idle, ui::RefreshState::NoMoreData},
        {"header, footer off: untouched", true, false, 3, 3, ui::RefreshState::Idle, ui::RefreshState::Idle},
        {"footer, nothing at all", false, true, 0, 0, ui::RefreshState::Refreshing, ui::RefreshState::NoMoreData},
        {"footer, more pages", false, true, 1, 3, ui::RefreshState::Refreshing, ui::RefreshState::Idle},
        {"footer, past the last", false, true, 4, 3, ui::RefreshState::Refreshing, ui::RefreshState::NoMoreData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = std::make_shared<ListVC>();
        show(list);
        list->setShowRefreshHeader(true);
        list->setShowRefreshFooter(true);
        // Taken before the footer may be switched off further down, because the table returns null
        // for it from then on while the test still has to read its state.
        auto footer = list->tableView()->refreshFooter();
        ASSERT_NE(footer, nullptr);
        // Only two starting states need a step. A new footer is already idle, which the check
        // before the second pump confirms for the idle cases.
        if (c.footerBefore == ui::RefreshState::NoMoreData) footer->endRefreshingWithNoMoreData();
        if (c.footerBefore == ui::RefreshState::Refreshing) footer->beginRefreshing();
        if (c.header) list->tableView()->refreshHeader()->beginRefreshing();
        pump();
        if (!c.footerShown) list->setShowRefreshFooter(false);
        // Set after the pump, so that the outcome rests on these numbers and not on anything the
        // beginRefreshing calls set going.
        list->page = c.page;
        list->totalPage = c.total;
        // The first argument tells which control's refresh is ending, true for the header and
        // false for the footer.
        list->tableViewDidFinishTriggerHeader(c.header, true);
        // Nothing happens before the main loop's next turn.
        EXPECT_EQ(footer->state(), c.footerBefore);
        pump();
        EXPECT_EQ(footer->state(), c.footerAfter);
        EXPECT_FALSE(list->isHeaderRefreshing());
        if (c.footerAfter == ui::RefreshState::NoMoreData)
            EXPECT_EQ(footer->stateLabel().text(), "已全部加载完毕");
    }
}

TEST_F(BaseScreensTest, ControlsAttachOnceWithTheirIdentifiersAndGoAway) {
    auto list = std::make_shared<ListVC>();
    show(list);
    EXPECT_EQ(list->page, 0);
    EXPECT_EQ(list->tableView()->superview(), list->view().get());
    EXPECT_EQ(list->tableView()->separatorStyle(), ui::TableView::SeparatorStyle::None);
    EXPECT_EQ(list->tableView()->tableFooterView(), list->defaultFooterView());
    EXPECT_EQ(list->navigationItem().titleView.get(), list->navTitleL());
    int headerRefreshes = 0;
    // The override replaces the base's reaction to a header refresh with a count, so both ways of
    // triggering one can be told apart by number. The counter is a pointer to a local and must be
    // set before anything triggers.
    struct Counting : ListVC {
        int* count = nullptr;
        void tableViewDidTriggerHeaderRefresh() override { ++*count; }
    };
    auto counting = std::make_shared<Counting>();
    counting->count = &headerRefreshes;
    show(counting);
    counting->autoTriggerHeaderRefresh();  // no header yet: nothing
    EXPECT_EQ(headerRefreshes, 0);
    counting->setShowRefreshHeader(true);
    auto header = counting->tableView()->refreshHeader();
    counting->setShowRefreshHeader(true);
    EXPECT_EQ(counting->tableView()->refreshHeader(), header);
    int headers = 0;
    // Counts the subviews by class name, because a second header left in the table would not show
    // through refreshHeader(), which returns just one.
    for (const auto& v : counting->tableView()->subviews()) headers += v->className() == "RefreshHeader";
    EXPECT_EQ(headers, 1);
    EXPECT_TRUE(header->isStateLabelHidden());
    EXPECT_EQ(header->accessibilityIdentifier(), "refresh_header");
    counting->autoTriggerHeaderRefresh();
    EXPECT_EQ(headerRefreshes, 1);
    EXPECT_FALSE(counting->isHeaderRefreshing());  // called at once, the control not started
    // Starting the control itself reaches the same override by the end of the pump, and this time
    // the list does report a running refresh, unlike after autoTriggerHeaderRefresh.
    header->beginRefreshing();
    pump();
    EXPECT_EQ(headerRefreshes, 2);
    EXPECT_TRUE(counting->isHeaderRefreshing());
    counting->setShowRefreshFooter(true);
    EXPECT_EQ(counting->tableView()->refreshFooter()->accessibilityIdentifier(), "refresh_footer");
    EXPECT_EQ(counting->tableView()->refreshFooter()->title(ui::RefreshState::NoMoreData), "已全部加载完毕");
    counting->setShowRefreshHeader(false);
    counting->setShowRefreshFooter(false);
    EXPECT_EQ(counting->tableView()->refreshHeader(), nullptr);
    EXPECT_EQ(counting->tableView()->refreshFooter(), nullptr);
    // The test still holds the old header, so it can check that the control really left the table
    // and was not merely forgotten by it.
    EXPECT_EQ(header->superview(), nullptr);
    EXPECT_FALSE(counting->isHeaderRefreshing());
}

TEST_F(BaseScreensTest, OnlyAnAcceptedNextPageMovesThePageAndAddsRows) {
    enum class Answer { Accepted, AcceptedLast, Failed, OtherPage, Nothing };
    struct Case {
        std::string what;
        Answer answer;
        int32_t pageAfter;
        size_t rowsAfter;
        ui::RefreshState footerAfter;
    };
    // Every case starts at page 1 of 3 with 20 rows and asks for page 2. An accepted reply brings
    // 10 rows, giving 30. With a total of 3 the footer can load again; with a total of 2 the list
    // is at its end. A failed or refused reply leaves page and rows as they were.
    const Case cases[] = {
        {"accepted", Answer::Accepted, 2, 30, ui::RefreshState::Idle},
        {"accepted, the last page", Answer::AcceptedLast, 2, 30, ui::RefreshState::NoMoreData},
        {"failed", Answer::Failed, 1, 20, ui::RefreshState::Idle},
        {"refused: a reply for another page", Answer::OtherPage, 1, 20, ui::RefreshState::Idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = std::make_shared<ListVC>();
        show(list);
        // 20 rows of 44 points make 880 points of content, more than one 500-point drag covers, so
        // the footer has to be scrolled to.
        list->tableView()->setRowHeight(44);
        list->dataSource() = rows(20);
        list->page = 1;
        list->totalPage = 3;
        list->setShowRefreshFooter(true);
        list->tableView()->reloadData();
        app->layoutIfNeeded();
        auto footer = list->tableView()->refreshFooter();

        dragToEnd(*list);
        // Asked for page 2, nothing changed yet.
        ASSERT_EQ(list->asked, std::vector<int32_t>{2});
        EXPECT_EQ(list->page, 1);
        EXPECT_EQ(list->dataSource().size(), 20u);
        EXPECT_TRUE(list->isFooterRefreshing());
        EXPECT_TRUE(list->isPageRequestPending());
        // More drags while it is out ask nothing more.
        drag({100, 600}, {100, 100});
        driver.advance(3s);
        EXPECT_EQ(list->asked.size(), 1u);

        const sdk::PageReply reply = list->replies.back();
        switch (c.answer) {
            case Answer::Accepted: reply.accepted(rows(10), 2, 3); break;
            // The total comes down from 3 to 2 with this reply, so page 2 becomes the last one.
            case Answer::AcceptedLast: reply.accepted(rows(10), 2, 2); break;
            case Answer::Failed: reply.failed(); break;
            // Page 5 is not the page 2 that was asked for, so the rows, the page and the total of
            // 9 are all dropped.
            case Answer::OtherPage: reply.accepted(rows(10), 5, 9); break;
            case Answer::Nothing: break;
        }
        // A second answer to the same request counts for nothing.
        reply.accepted(rows(7), 2, 3);
        // The second answer names the right page, so only the first answer having used up the
        // request can rule it out. If it were taken, the failed case would end at page 2 with 27
        // rows instead of page 1 with 20.
        pump();
        EXPECT_EQ(list->page, c.pageAfter);
        EXPECT_EQ(list->dataSource().size(), c.rowsAfter);
        EXPECT_EQ(list->tableView()->numberOfRows(0), int(c.rowsAfter));
        EXPECT_EQ(footer->state(), c.footerAfter);
        EXPECT_FALSE(list->isPageRequestPending());
        // An accepted reply also replaces the total; a refused one must leave the old 3 in place.
        if (c.answer == Answer::AcceptedLast) EXPECT_EQ(list->totalPage, 2);
        if (c.answer == Answer::OtherPage) EXPECT_EQ(list->totalPage, 3);

        // The next pull asks for the page after the one now held (none after the last).
        dragToEnd(*list);
        // After an accepted page 2 of 3 the next request is for page 3. After a failure or a
        // refusal the page is still 1, so page 2 is asked for again.
        if (c.footerAfter == ui::RefreshState::NoMoreData)
            EXPECT_EQ(list->asked.size(), 1u);
        else
            EXPECT_EQ(list->asked.back(), list->page + 1);
    }
}

TEST_F(BaseScreensTest, AReplyAfterTheListWentChangesNothing) {
    auto list = std::make_shared<ListVC>();
    show(list);
    list->totalPage = 2;
    // The page starts at 0, so this asks for page 1. The late reply below names that same page and
    // would be valid if the list were still there.
    list->loadNextPage();
    ASSERT_EQ(list->replies.size(), 1u);
    // A copy, so that the reply outlives both the list and its vector of replies.
    const sdk::PageReply reply = list->replies[0];
    list->tableViewDidFinishTriggerHeader(false, true);  // queued work must not outlive it either
    list->replies.clear();
    // The window and the local pointer each own the list, so both must let go before the reply is
    // used.
    window.reset();
    list.reset();
    reply.accepted(rows(3), 1, 2);
    reply.failed();
    // Runs the work queued by tableViewDidFinishTriggerHeader, now that its list is gone.
    pump();
    // Without a subclass's request a pull ends at once, failed, and the footer is ready again.
    auto plain = std::make_shared<sdk::QNRefreshViewController>();
    show(plain);
    plain->page = 1;
    plain->totalPage = 3;
    plain->setShowRefreshFooter(true);
    plain->tableView()->refreshFooter()->beginRefreshing();
    pump();
    // Ending a refresh is queued for a later turn of the main loop, so a second turn follows the
    // one that may only start the request.
    pump();
    EXPECT_EQ(plain->page, 1);
    EXPECT_FALSE(plain->isPageRequestPending());
    EXPECT_EQ(plain->tableView()->refreshFooter()->state(), ui::RefreshState::Idle);
}

TEST_F(BaseScreensTest, BackButtonAndTitlesInTheTreeAndGoingBack) {
    auto presenter = std::make_shared<ui::ViewController>();
    // The navigation controller is presented over this screen and not made the root, so that going
    // back from its own root has something to dismiss.
    show(presenter);
    auto root = std::make_shared<sdk::QNBaseVC>();
    auto nav = std::make_shared<sdk::QNNavigationController>(root);
    presenter->presentViewController(nav, false);
    app->layoutIfNeeded();
    root->setTitle("登录");
    app->layoutIfNeeded();
    ASSERT_NE(root->titlelable(), nullptr);
    // 95 x 30, centred in the bar's content part by the bar.
    EXPECT_EQ(root->titlelable()->frame(), Rect(187.5 - 47.5, 20 + 22 - 15, 95, 30));
    EXPECT_TRUE(root->titlelable()->font()->isBold());
    EXPECT_EQ(root->titlelable()->font()->pointSize(), 20);
    EXPECT_EQ(nav->navigationBar().titleView(), root->titlelable());
    const std::string dump = ui::dumpViewTree(*window);
    EXPECT_NE(dump.find("NavigationBar frame=(0 0; 375 64) bg=(1 1 1 1) safe=(20 0 0 0) titleView left"),
              std::string::npos)
        << dump;
    // The indentation is part of the match: the title label and the left view are siblings, and
    // the button sits inside the left view. The label's x of 140 is half of 375 less half of 95.
    EXPECT_NE(dump.find("      Label frame=(140 27; 95 30) text=\"登录\"\n"
                        "      View frame=(16 27; 70 30) bg=(0 0 0 0)\n"
                        "        Button frame=(0 2; 30 25) color[normal]=(1 1 1 1) image[normal]="),
              std::string::npos)
        << dump;
    auto* backButton = dynamic_cast<ui::Button*>(nav->navigationBar().leftView()->subviews().at(0).get());
    ASSERT_NE(backButton, nullptr);
    ASSERT_NE(backButton->image(), nullptr);  // the bundle's @2x picture
    EXPECT_EQ(backButton->image()->size(), (ui::Size{25, 25}));

    // The image-and-text title, then a pushed screen's back button pops and takes it away.
    auto second = std::make_shared<sdk::QNBaseVC>();
    nav->pushViewController(second, false);
    second->SetBarTitleViewWithTitle("充值", sdk::imageWithColor({1, 0, 0, 1}));
    app->layoutIfNeeded();
    ui::View* titled = nav->navigationBar().viewWithTag(sdk::QNBaseVC::kBarTitleTag);
    ASSERT_NE(titled, nullptr);
    // The 120 points are a 95-point label starting at 25, with the image in the space before it.
    // The 20-point image is centred in the height of 30, hence its y of 5.
    EXPECT_EQ(titled->bounds(), Rect(0, 0, 120, 30));
    ASSERT_EQ(titled->subviews().size(), 2u);
    EXPECT_EQ(titled->subviews()[0]->frame(), Rect(25, 0, 95, 30));
    EXPECT_EQ(titled->subviews()[1]->frame(), Rect(0, 5, 20, 20));
    ui::TouchInjector touch;
    ui::View* back = nav->navigationBar().leftView()->subviews().at(0).get();
    // The injector is given a point in the window's coordinates, so the button's own point is
    // converted with a null target view.
    touch.tap(back->convertPoint({10, 10}, nullptr));
    pump();
    app->layoutIfNeeded();
    EXPECT_EQ(nav->topViewController(), root.get());
    // The navigation bar is shared by the whole stack, so a popped screen's title has to be taken
    // out of it.
    EXPECT_EQ(nav->navigationBar().viewWithTag(sdk::QNBaseVC::kBarTitleTag), nullptr);
    // At the root going back dismisses the whole navigation controller.
    root->popAction();
    pump();
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST_F(BaseScreensTest, ReturnAndATouchOnTheViewEndEditing) {
    auto vc = std::make_shared<sdk::QNBaseVC>();
    show(vc);
    auto field = std::make_shared<ui::TextField>(Rect(20, 100, 200, 30));
    field->setDelegate(vc.get());
    vc->view()->addSubview(field);
    app->layoutIfNeeded();
    ASSERT_TRUE(field->becomeFirstResponder());
    // The delegate method is called directly, as the field would before a change. Ordinary text is
    // allowed and editing goes on; a newline is refused and ends editing, so Return never gets
    // into the text.
    EXPECT_TRUE(vc->textFieldShouldChangeCharacters(*field, {}, "a"));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(vc->textFieldShouldChangeCharacters(*field, {}, "\n"));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "");
    // A touch elsewhere on the view hides the keyboard too.
    ASSERT_TRUE(field->becomeFirstResponder());
    ui::TouchInjector touch;
    // The field covers y from 100 to 130, so this point lies on the view well outside it.
    touch.tap({200, 500});
    pump();
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(BaseScreensTest, PushesGetBackButtonsAndAlwaysAnimate) {
    auto root = std::make_shared<Probe>();
    auto nav = std::make_shared<sdk::QNNavigationController>(root);
    show(nav);
    EXPECT_EQ(root->navigationItem().leftBarButtonItem, nullptr);
    EXPECT_FALSE(root->hidesBottomBarWhenPushed());
    auto second = std::make_shared<Probe>();
    // Asks for no animation; the single true recorded by the probe below shows that the controller
    // animates all the same and that the screen appeared once.
    nav->pushViewController(second, false);
    ASSERT_NE(second->navigationItem().leftBarButtonItem, nullptr);
    EXPECT_EQ(second->navigationItem().leftBarButtonItem->customView->frame().size, (ui::Size{25, 25}));
    EXPECT_TRUE(second->hidesBottomBarWhenPushed());
    EXPECT_EQ(second->appeared, std::vector<bool>{true});
    EXPECT_EQ(nav->navigationBar().titleColor(), ui::Color::black());
    app->layoutIfNeeded();
    // The shadow line just under the bar is #f0f0f0.
    const ui::Picture pic = ui::renderView(*nav->view(), 2);
    // The picture is drawn at scale 2, so pixel row 128 is the first one below the 64-point bar.
    // The last byte of the colour is a full alpha.
    EXPECT_EQ(pic.at(100, 64 * 2), 0xF0F0F0FFu);
    ui::TouchInjector touch;
    touch.tap(nav->navigationBar().leftView()->convertPoint({12, 12}, nullptr));
    pump();
    EXPECT_EQ(nav->topViewController(), root.get());
}

TEST_F(BaseScreensTest, BackPanFromAnywhereOnceAsked) {
    struct Case {
        bool overridden;
        double startX;
        bool pops;
    };
    // Without the override a pan that starts 100 points in must not pop. With it the same pan
    // does, and one starting near the edge at 5 still works.
    for (const Case& c : {Case{false, 100, false}, Case{true, 100, true}, Case{true, 5, true}}) {
        SCOPED_TRACE(std::to_string(c.overridden) + " from " + std::to_string(c.startX));
        auto root = std::make_shared<Probe>();
        auto nav = std::make_shared<sdk::QNBaseNav>(root);
        show(nav);
        if (c.overridden) nav->overrideGesture();
        // The gesture may begin only when there is a screen to go back to: refused with the root
        // alone, allowed once a second controller is pushed.
        EXPECT_FALSE(nav->gestureRecognizerShouldBegin());
        EXPECT_EQ(nav->navigationBar().tintColor(), ui::Color::black());
        nav->pushViewController(std::make_shared<Probe>(), false);
        EXPECT_TRUE(nav->gestureRecognizerShouldBegin());
        drag({c.startX, 300}, {c.startX + 250, 300});
        EXPECT_EQ(nav->topViewController() == root.get(), c.pops);
        // At the root a pan does nothing.
        if (c.pops) {
            // Repeats the pan that has just popped, now with only the root left, which must stay
            // on the stack.
            drag({c.startX, 300}, {c.startX + 250, 300});
            EXPECT_EQ(nav->viewControllers().size(), 1u);
        }
    }
}

TEST_F(BaseScreensTest, TopBarIs64Or88ByTheBottomSafeArea) {
    struct Case {
        double cutout, homeIndicator, bar;
    };
    // The bar is 44 points plus the top inset: 20 + 44 = 64 and 44 + 44 = 88. The bottom inset
    // changes with it, 0 for the low bar and 34 for the high one.
    for (const Case& c : {Case{20, 0, 64}, Case{44, 34, 88}}) {
        SCOPED_TRACE(c.bar);
        ui::Screen::mainScreen().simulateCutout(c.cutout, c.homeIndicator, c.homeIndicator ? 21 : 0);
        // Built anew for each simulated device, after the insets are set. Holding both kinds by
        // their common base lets one loop check them alike.
        const std::shared_ptr<ui::NavigationController> navs[] = {
            std::make_shared<sdk::QNNavigationController>(std::make_shared<Probe>()),
            std::make_shared<sdk::QNBaseNav>(std::make_shared<Probe>())};
        for (const auto& nav : navs) {
            show(nav);
            EXPECT_EQ(nav->barHeight(), c.bar);
            // Checks the bar as laid out, not just the height the controller reports.
            EXPECT_EQ(nav->navigationBar().frame().maxY(), c.bar);
        }
    }
    // The main screen is a shared object, so insets left on it could reach tests that run later in
    // the same process.
    ui::Screen::mainScreen().clearSafeAreaInsets();
}

}  // namespace
}  // namespace velto::test
