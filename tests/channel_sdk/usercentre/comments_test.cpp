// The comments list and a comment's reply page against the channel server stand-in's comment
// rows: the sort menu and the requests the server got (path, carrier, exact keys), likes in the
// list and in the reply page's head (the count, the icon, the button, one like out per record, a
// reused row left alone), ribbons and badges (image names, colours and the turn in the PNG,
// badge offsets), the head's height, posting typed text from the input bar (keys, the emoji
// keyboard, a pasted line break) byte for byte, both lists page by page with failures on the
// way, the reply page's layout on both device profiles, bad answers and answers that come after
// the screens went.
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/text_measure.h"
#include "channel_sdk/usercentre/qn_ping_vc.h"
#include "channel_sdk/usercentre/qn_su_web_vc.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/screen.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/channel_sdk/ui/view_queries.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_comments_platform.h"

namespace velto::test {
namespace {

// Drives the comments page and its reply page by injected touches against a scripted server and
// checks the requests, the records, the cells and, for the ribbon, the rendered pixels. The
// fixture owns the server's comment rows. A test fills them, opens the page inside a host
// controller, waits for rows and then taps, drags or calls the page directly. Named gates hold an
// answer back until the test releases it, which fixes the order of overlapping answers. Loops over
// cases close the screens and rebuild the rows, so the counts of one case do not leak into the
// next. Cells are raw pointers and have to be fetched again after a reload.
constexpr const char* kList = "Sdkcomments/get";
constexpr const char* kReplies = "Sdkcomments/listscomments";
constexpr const char* kCommit = "Sdkcomments/commit";
constexpr const char* kGood = "Sdkcomments/good";

// Builds a row whose visible texts follow from its arguments, so expected strings can be written
// by hand: id 51 gives the time "12-51", and an empty content becomes "说说" plus the name. The like
// count doubles as the sort key for popularity.
GameComment comment(int64_t id, const std::string& name, int64_t good, const std::string& content = "") {
    GameComment c;
    c.id = id;
    c.full_name = name;
    c.content = content.empty() ? "说说" + name : content;
    c.createtime = "12-" + std::to_string(id % 100);
    c.good = good;
    return c;
}

// The guides container's place for the comments page: a child controller whose view sits below
// the container's bars (85 points, 109 over a bottom inset) and above the tab bar (49, 83), as
// the user centre shows it.
struct PageHost : ui::ViewController {
    // The host shares ownership of the page with the test that opened it, so the page can outlive
    // the window for as long as the test keeps its pointer.
    explicit PageHost(std::shared_ptr<sdk::QNPingVC> p) : page(std::move(p)) {}
    // Passes the services on to the page, since the page makes the requests and the host makes
    // none.
    void setApi(sdk::ApiServices* api) { page->setApi(api); }
    void viewDidLoad() override {
        addChildViewController(page);
        view()->addSubview(page->view());
    }
    // Places the page anew on each layout, choosing both margins by the bottom inset. A 667 point
    // high view without an inset leaves the page 667 - 85 - 49 = 533 points, starting at 85.
    void viewDidLayoutSubviews() override {
        const ui::Rect b = view()->bounds();
        const bool inset = ui::Screen::mainScreen().safeAreaInsets().bottom > 0;
        const double top = inset ? 109 : 85, tabBar = inset ? 83 : 49;
        page->view()->setFrame(ui::Rect{0, top, b.size.width, b.size.height - top - tabBar});
    }
    std::shared_ptr<sdk::QNPingVC> page;
};

// Adds the comment rows and the list helpers to the shared list fixture. A helper that uses ASSERT
// leaves only itself on failure, and the calling test goes on.
class CommentsTest : public UserCentreListsTest {
protected:
    // The base has to be set up first, because the comment platform is attached to its server. The
    // three ids set here return as appid, gid and cpsId in the expected request fields. The 3 is
    // the page size: nine comments make three pages.
    void SetUp() override {
        UserCentreListsTest::SetUp();
        comments = std::make_unique<ChannelCommentsPlatform>(server, "u1", 3);
        vale().setAppID(std::string("a7"));
        vale().setGameID(std::string("g5"));
        vale().setChanelid(std::string("c9"));
    }
    // The keyboard and the screen are shared by the tests of the process, so both are put back. A
    // keyboard left up or a cutout left simulated would shift the frames that the next test
    // measures.
    void TearDown() override {
        ui::Keyboard::shared().reset();
        UserCentreListsTest::TearDown();
        ui::Screen::mainScreen().reset();
    }

    // Shows a new page inside its host and returns the page itself. The first request may still be
    // out on return, so callers wait for rows or requests before they read anything.
    std::shared_ptr<sdk::QNPingVC> open() {
        auto s = std::make_shared<sdk::QNPingVC>();
        show(std::make_shared<PageHost>(s));
        return s;
    }
    // Drops the window and the navigation stack, then pumps so that pending work runs. The page
    // itself lives on until the caller's own pointer goes, which the loops leave to the end of the
    // iteration.
    void closeAll() {
        window.reset();
        nav.reset();
        pump();
    }
    template <class VC>
    void waitForRows(VC& s, size_t n) {
        // Passes a 30 second bound to the base helper of the same name, which this template hides.
        UserCentreListsTest::waitForRows(s, n, 30s);
    }
    // The rows in view, top first: name, time and text, then a comment's like count, joined by
    // " | ".
    static std::vector<std::string> rows(ui::TableView& table) {
        // Sorts by vertical position, because the order of the visible cells is not relied on.
        // Rows outside the view are missing from the result, and a cell of another type is
        // skipped. The labels are held weakly and must still be alive.
        std::vector<ui::TableViewCell*> cells = table.visibleCells();
        std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->frame().origin.y < b->frame().origin.y; });
        std::vector<std::string> out;
        for (ui::TableViewCell* c : cells) {
            if (auto* row = dynamic_cast<sdk::QNPingCell*>(c))
                out.push_back(row->nameL.lock()->text() + " | " + row->timeL.lock()->text() + " | " +
                              row->showL.lock()->text() + " | " + row->numberL.lock()->text());
            else if (auto* reply = dynamic_cast<sdk::QNPingTwoCell*>(c))
                out.push_back(reply->nameL.lock()->text() + " | " + reply->timeL.lock()->text() + " | " +
                              reply->showL.lock()->text());
        }
        return out;
    }
    // Scrolls the row into view and lays out before asking, since a row out of view may have no
    // cell. Returns null for a cell of another type. The pointer is good only while the table
    // keeps that cell, so tests ask again after a reload or a pop.
    sdk::QNPingCell* cellAt(sdk::QNPingVC& s, int row) {
        s.tableView()->scrollToRow({0, row}, ui::TableView::ScrollPosition::None, false);
        app->layoutIfNeeded();
        return dynamic_cast<sdk::QNPingCell*>(s.tableView()->cellForRow({0, row}));
    }
    // Compares pixels and not image pointers, so it holds even when the same name is loaded twice.
    // A view that is gone counts as not showing the image.
    static bool showsImage(const std::weak_ptr<ui::ImageView>& view, const std::string& name) {
        auto v = view.lock();
        return v && samePixels(v->image().get(), sdk::sdkImageNamed(name).get());
    }
    // Pushes the reply page of row and waits for its first page.
    std::shared_ptr<sdk::QNPingTwoVC> openReplies(sdk::QNPingVC& s, int row, size_t replies) {
        // Counts earlier reply requests first, so that the wait below is for this page's own
        // request and not for one from a page opened before. The list must be the only controller
        // on the stack, as the push is recognised by a stack of two. Returns null if the pushed
        // page is of another type.
        const size_t before = requestCount(kReplies);
        tapRow(*s.tableView(), row);
        EXPECT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 2; }));
        auto page = std::dynamic_pointer_cast<sdk::QNPingTwoVC>(nav->viewControllers().back());
        if (!page) return nullptr;
        waitForRequests(kReplies, before + 1);
        waitForRows(*page, replies);
        return page;
    }

    void pageThrough(bool replies);
    // A tap on the emoji keyboard of bar, at a point of the keyboard (it shows in its own window).
    void tapKeyboard(sdk::QNInputView& bar, ui::Point inKeyboard) {
        // The keyboard's window is not the one the other taps go to, so this touch needs an
        // injector bound to that window, with the point converted into its coordinates.
        ui::Window* host = ui::Keyboard::shared().inputViewWindow();
        ASSERT_TRUE(host);
        host->layoutIfNeeded();
        ui::TouchInjector touch(host);
        touch.tap(bar.stickerKeyboard()->convertPoint(inKeyboard, host));
        pump();
    }

    // Tests with several cases replace this object to start again from fresh rows and like counts.
    std::unique_ptr<ChannelCommentsPlatform> comments;
};

// The like counts 5, 9 and 1 give the order 乙, 甲, 丙 by popularity, while the ids give 丙, 乙, 甲 by
// time. The two orders differ in their first row, so a sort that was ignored cannot pass.
TEST_F(CommentsTest, FirstPageByPopularityThenByTimeReplacesTheList) {
    comments->setComments({comment(1, "甲", 5), comment(2, "乙", 9), comment(3, "丙", 1)});
    auto s = open();
    waitForRows(*s, 3);
    // Counts requests to every path, so opening the page must cause this one and nothing else.
    ASSERT_EQ(server.requests().size(), 1u);
    const ChannelRequest first = server.requests()[0];
    EXPECT_EQ(first.relativePath, kList);
    EXPECT_EQ(first.transport, ChannelTransport::Form);
    // Compares the whole set of fields, so an additional key fails the test just as a missing one
    // does. Here px is "1" for popularity, in step with the page's flag.
    EXPECT_EQ(fieldsJson(first), R"({"appid":"a7","cpsId":"c9","gid":"g5","pagecode":"1","px":"1","username":"u1"})");
    EXPECT_EQ(s->flag, 1);
    EXPECT_EQ(s->menu()->title(), "按热度");
    EXPECT_EQ(s->menuArr(), (std::vector<std::string>{"按时间", "按热度"}));
    EXPECT_TRUE(s->showRefreshHeader());
    EXPECT_EQ(rows(*s->tableView()), (std::vector<std::string>{"乙 | 12-2 | 说说乙 | 9", "甲 | 12-1 | 说说甲 | 5",
                                                               "丙 | 12-3 | 说说丙 | 1"}));
    // Banner, header line, table down to the bar, bar at the bottom.
    const ui::Rect v = s->view()->bounds();
    // The parts stack from the top: the banner ends at 44, a gap of 10 leads to the header line at
    // 54, and that line's 30 points end at 84, where the table starts. The table gives up another
    // 44 at the bottom for the bar.
    EXPECT_EQ(s->picView()->frame(), (ui::Rect{0, 0, v.size.width, 44}));
    EXPECT_EQ(s->topView()->frame(), (ui::Rect{0, 54, v.size.width, 30}));
    EXPECT_EQ(s->inputView()->frame(), (ui::Rect{0, v.size.height - 44, v.size.width, 44}));
    EXPECT_EQ(s->tableView()->frame(), (ui::Rect{0, 84, v.size.width, v.size.height - 44 - 84}));
    // The menu is 80 wide and starts 96 from the right edge, which leaves a margin of 16.
    EXPECT_EQ(s->menu()->frame(), (ui::Rect{v.size.width - 96, 0, 80, 30}));

    // The menu by taps: "按时间" asks page 1 by time, and its answer replaces the rows.
    tap(*s->menu());
    ASSERT_TRUE(s->menu()->isOpen());
    ui::View* list = s->menu()->listView();
    ASSERT_TRUE(list);
    // A point 15 down the open list falls on its first option, "按时间". It is converted to window
    // coordinates, in which the touch is injected.
    const ui::Point option = list->convertPoint({list->bounds().midX(), 15}, nullptr);
    ui::TouchInjector touch;
    touch.tap(option);
    pump();
    EXPECT_EQ(s->flag, 0);
    waitForRequests(kList, 2);
    EXPECT_EQ(fieldsJson(lastRequest(kList)),
              R"({"appid":"a7","cpsId":"c9","gid":"g5","pagecode":"1","px":"0","username":"u1"})");
    // Waits for the first row to change, because the number of rows is three both before and after
    // and could not show that the new answer has landed.
    ASSERT_TRUE(pumpUntil([&] { return !rows(*s->tableView()).empty() && rows(*s->tableView())[0].rfind("丙", 0) == 0; }));
    EXPECT_EQ(rows(*s->tableView()), (std::vector<std::string>{"丙 | 12-3 | 说说丙 | 1", "乙 | 12-2 | 说说乙 | 9",
                                                               "甲 | 12-1 | 说说甲 | 5"}));
    // Three and not six: page 1 replaces the records instead of being added to them.
    EXPECT_EQ(s->dataSource().size(), 3u);
    // The pull-down keeps the chosen order.
    s->autoTriggerHeaderRefresh();
    waitForRequests(kList, 3);
    EXPECT_EQ(lastRequest(kList).text("px"), "0");
}

// Both comments have no likes, so the newer one comes first: the long text with id 2 is row 0 and
// the short one is row 1.
TEST_F(CommentsTest, RowsAreAsHighAsTheirTextAndTheHeadAddsItsFixedPart) {
    const std::string longText = "很长的评论内容，" + std::string(40, 'w') + "，还有一段。";
    comments->setComments({comment(1, "短", 0, "一行"), comment(2, "长", 0, longText)});
    auto s = open();
    waitForRows(*s, 2);
    auto* shortRow = cellAt(*s, 1);
    auto* longRow = cellAt(*s, 0);
    ASSERT_TRUE(shortRow && longRow);
    const double w = s->tableView()->bounds().size.width;
    for (auto [row, text] : {std::pair{shortRow, std::string("一行")}, std::pair{longRow, longText}}) {
        SCOPED_TRACE(text);
        // The text is measured at the width the cell gives it, derived from the table's width. The
        // row then adds 65 above and 53 below that height.
        const double h = sdk::getHeightWithText(text, sdk::QNPingCell::textWidth(w), 13);
        EXPECT_EQ(row->frame().size.height, 65 + h + 53);
        // The text label shows the whole text at that height.
        EXPECT_EQ(row->showL.lock()->frame().size.height, h);
    }
    EXPECT_GT(longRow->frame().size.height, shortRow->frame().size.height);

    // headH: the text at screen width - 32 in 13 points, plus 147.5, kept once read.
    auto record = s->modelAt(0);
    // The head is measured at screen width less 32, not at the cell's text width, so this height
    // may differ from the row's for the same text.
    const double screenText = sdk::getHeightWithText(longText, ui::Screen::mainScreen().bounds().size.width - 32, 13);
    EXPECT_EQ(record->headH(), screenText + 147.5);
    // Changing the content after the first read shows that the height is cached: the short text
    // would measure lower, yet the old value comes back and the reply page is laid out with it.
    record->content = sdk::ReplyField("一行");
    EXPECT_EQ(record->headH(), screenText + 147.5);
    // The comment has no replies, which shows that the head does not depend on there being rows.
    auto page = openReplies(*s, 0, 0);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->headView());
    EXPECT_EQ(page->headView()->frame().size.height, screenText + 147.5);
    EXPECT_EQ(page->headView()->frame().size.width, page->view()->bounds().size.width);
    EXPECT_EQ(page->tableView()->tableHeaderView(), page->headView());
    EXPECT_EQ(page->headModel(), record);  // the list's very record
}

// Runs one like per kind of answer. The count, the icon and the button may change only once an
// accepting answer has come, and a failure has to leave the row ready for another try.
TEST_F(CommentsTest, LikesCountOnceAndFollowOnlyTheRecordTheRowShows) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;  // none: the platform's
        bool liked;
    };
    // Only a status of 1 counts as a like, as a number or as text. A refusal, a broken connection
    // and a body that cannot be parsed leave the record as it was.
    const Case cases[] = {
        {"accepted", std::nullopt, true},
        {"refused", ChannelAnswer::json(json(R"({"a":0,"b":"不能点赞"})")), false},
        {"status as text", ChannelAnswer::json(json(R"({"a":"1"})")), true},
        {"cut", ChannelAnswer::cut(), false},
        {"not JSON", ChannelAnswer::raw("<html>"), false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A gate name of its own per case keeps a release or a held count from one case from
        // touching the next.
        const std::string gate = "like" + std::to_string(++round);
        server.clearRequests();
        server.clearAnswers(kGood);
        comments = std::make_unique<ChannelCommentsPlatform>(server, "u1", 3);
        comments->setComments({comment(11, "甲", 7)});
        if (c.answer) server.answer(kGood, *c.answer);
        server.answerWhen(kGood, [](const ChannelRequest&) { return true; },
                          [&, gate](const ChannelRequest&) {
                              // Without a scripted answer the handler itself accepts with status
                              // 1. Either way the answer is held, so the state between tap and
                              // answer can be looked at.
                              return (c.answer ? *c.answer : ChannelAnswer::json(json(R"({"a":1,"b":"ok"})"))).heldBy(gate);
                          });
        auto s = open();
        waitForRows(*s, 1);
        auto* row = cellAt(*s, 0);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->numberL.lock()->text(), "7");
        EXPECT_TRUE(showsImage(row->goodIcon, "qn_tab_ping_good0.png"));
        EXPECT_TRUE(row->goodBtn.lock()->isEnabled());
        // Two taps while the first is out: one request.
        tap(*row->goodBtn.lock());
        tap(*row->goodBtn.lock());
        ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
        // Gives a second request time to appear before the count is read. The 1 allows for the
        // like that stays open at the gate.
        idle(1);  // the like held at the gate
        EXPECT_EQ(requestCount(kGood), 1u);
        const ChannelRequest r = lastRequest(kGood);
        EXPECT_EQ(r.transport, ChannelTransport::Form);
        EXPECT_EQ(fieldsJson(r), R"({"appid":"a7","comments_id":"11","username":"u1"})");
        EXPECT_EQ(row->numberL.lock()->text(), "7");  // nothing before the answer
        server.release(gate);
        idle();
        auto record = s->modelAt(0);
        // An accepted like turns 7 into 8 on the record itself, and the row has to follow it in
        // its label, icon and button.
        EXPECT_EQ(record->good, c.liked ? 8 : 7);
        EXPECT_EQ(record->isgood, c.liked ? 1 : 0);
        EXPECT_EQ(row->numberL.lock()->text(), c.liked ? "8" : "7");
        EXPECT_TRUE(showsImage(row->goodIcon, c.liked ? "qn_tab_ping_good1.png" : "qn_tab_ping_good0.png"));
        EXPECT_EQ(row->goodBtn.lock()->isEnabled(), !c.liked);
        EXPECT_TRUE(toasts(*s->view()).empty());  // a like says nothing
        // Not liked: the next tap sends again (nothing is left out).
        if (!c.liked) {
            // Removes the scripted failure so the retry meets the platform. A failed like must
            // also have cleared the mark that a like is out, or this tap would send nothing.
            server.clearAnswers(kGood);
            tap(*row->goodBtn.lock());
            waitForRequests(kGood, 2);
            // Its answer back before the next case scripts the server: a request still being
            // answered would take the next case's held answer (and its record's one like out).
            idle();
        }
        // The screens go before the next case opens its own page, so lookups through the window
        // and the stack cannot find the old ones.
        closeAll();
    }
}

// With 4 and 3 likes the unliked comment is row 0 and the one already liked by u1 is row 1. That
// one must arrive with its button off without any tap in this session.
TEST_F(CommentsTest, ALikeAnswerLeavesAReusedRowAloneAndALikedRecordArrivesDisabled) {
    GameComment liked = comment(21, "乙", 3);
    liked.likedBy = {"u1"};
    comments->setComments({comment(20, "甲", 4), liked});
    auto s = open();
    waitForRows(*s, 2);
    auto* row = cellAt(*s, 0);
    auto* likedRow = cellAt(*s, 1);
    ASSERT_TRUE(row && likedRow);
    EXPECT_FALSE(likedRow->goodBtn.lock()->isEnabled());
    EXPECT_TRUE(showsImage(likedRow->goodIcon, "qn_tab_ping_good1.png"));

    server.answerWhen(kGood, [](const ChannelRequest&) { return true; },
                      ChannelAnswer::json(json(R"({"a":1})")).heldBy("reuse"));
    auto first = s->modelAt(0);
    tap(*row->goodBtn.lock());
    ASSERT_TRUE(server.waitForHeld("reuse", 1, kRealTimeBound));
    // The row is given another record before the answer comes (as a reused row is).
    auto other = std::make_shared<sdk::QNPingModel>();
    other->good = 100;
    row->setModel(other);
    server.release("reuse");
    // The answer still counts on the record it was sent for, 4 to 5, although no row shows that
    // record any more.
    ASSERT_TRUE(pumpUntil([&] { return first->good == 5; }));
    idle();
    EXPECT_EQ(first->isgood, 1);
    // The row must compare its present record with the liked one before it redraws. Without that,
    // the other comment would show a like it did not get.
    EXPECT_EQ(row->numberL.lock()->text(), "100");
    EXPECT_TRUE(showsImage(row->goodIcon, "qn_tab_ping_good0.png"));
    EXPECT_TRUE(row->goodBtn.lock()->isEnabled());
    EXPECT_EQ(other->good, 100);
}

// The head and the list row show the same record object, so a like given on the reply page reaches
// the list without the list being fetched again.
TEST_F(CommentsTest, ALikeInTheReplyPagesHeadShowsInTheListsRow) {
    comments->setComments({comment(30, "甲", 2)});
    auto s = open();
    waitForRows(*s, 1);
    auto page = openReplies(*s, 0, 0);
    ASSERT_TRUE(page && page->headView());
    auto& head = *page->headView();
    EXPECT_EQ(head.goodL.lock()->text(), "2");
    tap(*head.goodBtn.lock());
    ASSERT_TRUE(pumpUntil([&] { return head.goodL.lock()->text() == "3"; }));
    EXPECT_EQ(fieldsJson(lastRequest(kGood)), R"({"appid":"a7","comments_id":"30","username":"u1"})");
    EXPECT_TRUE(showsImage(head.goodPic, "qn_tab_ping_good1.png"));
    EXPECT_FALSE(head.goodBtn.lock()->isEnabled());
    nav->popViewController(false);
    app->layoutIfNeeded();
    pump();
    // The row is fetched after the pop, since the cell used to open the page may have been
    // replaced or redrawn meanwhile.
    auto* row = cellAt(*s, 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->numberL.lock()->text(), "3");
    EXPECT_TRUE(showsImage(row->goodIcon, "qn_tab_ping_good1.png"));
    EXPECT_FALSE(row->goodBtn.lock()->isEnabled());
    // The like also reached the server's own row, so a later fetch would give the same 3.
    EXPECT_EQ(comments->comments()[0].good, 3);
}

// The rule that one like may be out holds per comment and not per record object: a pull-down makes
// a second record of comment 61, and both the row and the reply page's head must still see that
// its like is out.
TEST_F(CommentsTest, OneLikePerCommentIsOutAcrossAPullDownAndTheReplyPage) {
    comments->setComments({comment(61, "甲", 7), comment(62, "乙", 3)});
    // The like's answer is held; the platform has not counted it while it is.
    server.answerWhen(kGood, [](const ChannelRequest&) { return true; },
                      ChannelAnswer::json(json(R"({"a":1,"b":"ok"})")).heldBy("like"));
    auto s = open();
    waitForRows(*s, 2);
    auto first = s->modelAt(0);
    auto* row = cellAt(*s, 0);
    ASSERT_TRUE(row && first);
    tap(*row->goodBtn.lock());
    ASSERT_TRUE(server.waitForHeld("like", 1, kRealTimeBound));

    // A pull-down makes new records of the same comments: the new one of comment 61 is not liked
    // yet, and its like button asks nothing while the first like is out.
    const size_t lists = requestCount(kList);
    const ui::Rect f = s->tableView()->frame();
    // Pulls down 240 points from just below the table's top, far enough to trigger the refresh.
    drag(s->view()->convertPoint({f.midX(), f.minY() + 10}, nullptr),
         s->view()->convertPoint({f.midX(), f.minY() + 250}, nullptr), 10, 20ms);
    waitForRequests(kList, lists + 1);
    // The new records carry the same ids and counts as the old ones, so only a changed pointer
    // shows that the list was replaced.
    ASSERT_TRUE(pumpUntil([&] { return s->modelAt(0) && s->modelAt(0) != first; }));
    // Lets the list settle after the pull, so that the tap below lands on the row and not on one
    // still moving.
    driver.advance(2s);
    app->layoutIfNeeded();
    pump();
    auto again = s->modelAt(0);
    EXPECT_EQ(again->Id.textOr(), "61");
    EXPECT_EQ(again->isgood, 0);
    row = cellAt(*s, 0);
    // Makes sure the row shows the new record. A tap on a row still bound to the old one would
    // prove nothing about the comment's second record.
    ASSERT_TRUE(row && row->model() == again);
    // The button is enabled, so what stops the second request is the check for a like that is out
    // and not a disabled button.
    ASSERT_TRUE(row->goodBtn.lock()->isEnabled());
    tap(*row->goodBtn.lock());
    idle(1);
    EXPECT_EQ(requestCount(kGood), 1u);
    // Nor from the comment's reply page.
    auto page = openReplies(*s, 0, 0);
    ASSERT_TRUE(page && page->headView());
    EXPECT_EQ(page->headModel(), again);
    tap(*page->headView()->goodBtn.lock());
    idle(1);
    EXPECT_EQ(requestCount(kGood), 1u);
    nav->popViewController(false);
    app->layoutIfNeeded();
    pump();

    // The answer counts once on each record of the comment: the one it was sent for and the
    // list's new one, whose row shows it; the comment is liked, so nothing more goes out.
    server.release("like");
    idle();
    // Both records go from 7 to 8 from a single answer. Counting twice on one of them would give
    // 9, and updating only the sender would leave the visible row at 7.
    EXPECT_EQ(first->good, 8);
    EXPECT_EQ(first->isgood, 1);
    EXPECT_EQ(again->good, 8);
    EXPECT_EQ(again->isgood, 1);
    EXPECT_EQ(s->modelAt(1)->good, 3);
    row = cellAt(*s, 0);
    ASSERT_TRUE(row && row->model() == again);
    EXPECT_EQ(row->numberL.lock()->text(), "8");
    EXPECT_FALSE(row->goodBtn.lock()->isEnabled());
    tap(*row->goodBtn.lock());
    idle();
    EXPECT_EQ(requestCount(kGood), 1u);
}

// Covers both orders in which the server can handle a like and a pull-down. If the new list was
// made first it says 7 and the answer must add one; if it was made afterwards it already says 8
// and the answer must not make it 9.
TEST_F(CommentsTest, ALikeAnsweredAfterAPullDownShowsOnTheRowOfItsCommentOnce) {
    struct Case {
        const char* what;
        bool countedBeforeTheList;            // the new list was made after the platform counted the like
        std::optional<ChannelAnswer> answer;  // none: the platform's
        bool liked;
    };
    const Case cases[] = {
        {"accepted, the new list made before the like", false, std::nullopt, true},
        {"accepted, the new list counting it already", true, std::nullopt, true},
        {"refused", false, ChannelAnswer::json(json(R"({"a":0,"b":"已经点过赞了"})")), false},
        {"cut", false, ChannelAnswer::cut(), false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string likeGate = "like" + std::to_string(++round), listGate = "list" + std::to_string(round);
        server.clearRequests();
        server.clearAnswers(kGood);
        server.clearAnswers(kList);
        comments = std::make_unique<ChannelCommentsPlatform>(server, "u1", 3);
        comments->setComments({comment(71, "甲", 7), comment(72, "乙", 3)});
        // The pull-down's list is made when its request arrives and held until the test lets it go;
        // so is the like's answer (the platform's, counted on arrival, or the scripted one).
        auto holdList = std::make_shared<std::atomic<bool>>(false);
        server.holdWhen(kList, [holdList](const ChannelRequest&) { return holdList->load(); }, listGate);
        // A scripted failure replaces the platform's handling, so the like is not counted.
        // Otherwise the platform handles it on arrival and only its answer is held, which lets the
        // list be made with the like already in it.
        if (c.answer)
            server.answerWhen(kGood, [](const ChannelRequest&) { return true; }, c.answer->heldBy(likeGate));
        else
            server.holdWhen(kGood, [](const ChannelRequest&) { return true; }, likeGate);
        auto s = open();
        waitForRows(*s, 2);
        auto first = s->modelAt(0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Id.textOr(), "71");
        holdList->store(true);
        // Checks that the row still shows the old record before tapping, then returns once the
        // server holds the answer. By then the platform has counted an accepted like.
        auto like = [&] {
            auto* row = cellAt(*s, 0);
            ASSERT_TRUE(row && row->model() == first);
            tap(*row->goodBtn.lock());
            ASSERT_TRUE(server.waitForHeld(likeGate, 1, kRealTimeBound));
        };
        auto pullDown = [&] {
            const ui::Rect f = s->tableView()->frame();
            drag(s->view()->convertPoint({f.midX(), f.minY() + 10}, nullptr),
                 s->view()->convertPoint({f.midX(), f.minY() + 250}, nullptr), 10, 20ms);
            ASSERT_TRUE(server.waitForHeld(listGate, 1, kRealTimeBound));
        };
        // The order of these two calls decides which count the new list carries, since its body is
        // made on arrival and not on release.
        if (c.countedBeforeTheList) {
            like();
            pullDown();
        } else {
            pullDown();
            like();
        }
        // The new list replaces the records; then the like's answer comes.
        server.release(listGate);
        ASSERT_TRUE(pumpUntil([&] { return s->modelAt(0) && s->modelAt(0) != first; }));
        driver.advance(2s);
        app->layoutIfNeeded();
        pump();
        auto again = s->modelAt(0);
        EXPECT_EQ(again->Id.textOr(), "71");
        // Read before the like's answer is released, to confirm that the case was really set up: 8
        // if the list already counts the like, otherwise 7.
        EXPECT_EQ(again->good, c.countedBeforeTheList ? 8 : 7);
        server.release(likeGate);
        idle();

        // The row shows the comment as the platform has it now.
        const int64_t count = comments->comments()[0].good;
        EXPECT_EQ(count, c.liked ? 8 : 7);
        auto* row = cellAt(*s, 0);
        ASSERT_TRUE(row && row->model() == again);
        EXPECT_EQ(again->good, count);
        EXPECT_EQ(again->isgood, c.liked ? 1 : 0);
        EXPECT_EQ(row->numberL.lock()->text(), std::to_string(count));
        EXPECT_TRUE(showsImage(row->goodIcon, c.liked ? "qn_tab_ping_good1.png" : "qn_tab_ping_good0.png"));
        EXPECT_EQ(row->goodBtn.lock()->isEnabled(), !c.liked);
        // The other comment is untouched.
        EXPECT_EQ(s->modelAt(1)->good, 3);
        EXPECT_EQ(s->modelAt(1)->isgood, 0);
        // Liked: a second tap sends nothing.
        if (c.liked) {
            tap(*row->goodBtn.lock());
            idle();
            EXPECT_EQ(requestCount(kGood), 1u);
        }
        closeAll();
    }
}

// Feeds the list one record at a time and reads the ribbon and badges off its row. The level picks
// the image and the colour, the coins go into the text, and the badges depend on their fields
// being filled.
TEST_F(CommentsTest, RibbonsAndBadgesByRecord) {
    auto badgeServer = [&](const char* name) { return server.url(std::string("badges/") + name); };
    struct Case {
        const char* what;
        const char* entry;  // the record's JSON, badge addresses as "VIP" and "PAY"
        bool ribbon;
        const char* ribbonImage;
        const char* ribbonText;
        const char* colour;
        bool vip, pay;
        double payLeft;  // 0: not checked
    };
    // Level 0, no level and a level that is no number give no ribbon. Level 100,000 still gives
    // one, but without a picture as there is no such image, and missing coins leave the number out
    // of the text.
    const Case cases[] = {
        {"level 1, both badges", R"({"id":1,"level":1,"goldcoin":50,"vippic":"VIP","paypic":{"pic":"PAY"}})", true,
         "qn_tab_ping_gold1.png", "奖励50金币", "#6137E7", true, true, 60},
        {"level 2, title only", R"({"id":2,"level":2,"goldcoin":"80","paypic":{"pic":"PAY"}})", true,
         "qn_tab_ping_gold2.png", "奖励80金币", "#e6a04d", false, true, 5},
        {"level as text", R"({"id":3,"level":"3","goldcoin":1})", true, "qn_tab_ping_gold3.png", "奖励1金币", "#e6a04d",
         false, false, 0},
        {"level 0", R"({"id":4,"level":0,"vippic":"VIP"})", false, nullptr, nullptr, nullptr, true, false, 0},
        {"no level, empty badges", R"({"id":5,"vippic":"","paypic":[]})", false, nullptr, nullptr, nullptr, false, false, 0},
        {"level a word", R"({"id":6,"level":"../../x","goldcoin":9})", false, nullptr, nullptr, nullptr, false, false, 0},
        {"level 100,000, no coins", R"({"id":7,"level":100000})", true, nullptr, "奖励金币", "#e6a04d", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string entry = c.entry;
        // The key includes its quotation marks and is replaced by the quoted address, so the entry
        // stays valid JSON. An entry without the key is left as it is.
        for (auto [key, url] : {std::pair{"\"VIP\"", badgeServer("vip.png")}, std::pair{"\"PAY\"", badgeServer("pay.png")}})
            if (auto at = entry.find(key); at != std::string::npos) entry.replace(at, strlen(key), "\"" + url + "\"");
        // The record is sent as written instead of through the platform's rows, so odd types such
        // as a level given as text reach the page unchanged.
        server.answer(kList, ChannelAnswer::raw(R"({"a":1,"c":{"now_page":1,"total_page":1,"lists":[)" + entry + "]}}",
                                                "application/json"));
        auto s = open();
        waitForRows(*s, 1);
        auto* row = cellAt(*s, 0);
        ASSERT_TRUE(row);
        EXPECT_EQ(!row->goldView.lock()->isHidden(), c.ribbon);
        if (c.ribbonImage) EXPECT_TRUE(showsImage(row->goldPicView, c.ribbonImage));
        if (c.ribbon && !c.ribbonImage) EXPECT_EQ(row->goldPicView.lock()->image(), nullptr);
        if (c.ribbonText) {
            EXPECT_EQ(row->goldL.lock()->text(), c.ribbonText);
            EXPECT_EQ(row->goldL.lock()->textColor(), sdk::colorWithHexString(c.colour));
        }
        EXPECT_EQ(!row->vipPic.lock()->isHidden(), c.vip);
        EXPECT_EQ(!row->payPic.lock()->isHidden(), c.pay);
        // The title badge makes room for the other badge: it sits at 60 when both are shown and
        // moves to 5 when it stands alone.
        if (c.payLeft) EXPECT_EQ(row->payPicLeft.lock()->constant(), c.payLeft);
        // The ribbon is turned -45 degrees.
        const ui::AffineTransform t = row->goldL.lock()->transform();
        EXPECT_NEAR(t.b, -std::sqrt(0.5), 1e-12);
        EXPECT_NEAR(t.a, std::sqrt(0.5), 1e-12);
        EXPECT_EQ(row->goldPicView.lock()->transform(), t);
        closeAll();
    }
}

// A badge field that is filled but is no web address still shows the badge view, but without a
// picture. The view must be emptied then, or a reused row would go on showing another comment's
// badge.
TEST_F(CommentsTest, AReusedRowsBadgesGivenTextsThatAreNoAddressesAreEmptied) {
    GameComment c = comment(1, "甲", 0);
    c.vippic = "vip";
    c.paypic = "javascript:alert(1)";
    comments->setComments({c});
    auto s = open();
    waitForRows(*s, 1);
    auto* row = cellAt(*s, 0);
    ASSERT_TRUE(row);
    // As a reused row still showing the pictures of the comment it showed before.
    auto vip = row->vipPic.lock(), pay = row->payPic.lock();
    vip->setImage(sdk::sdkImageNamed("qn_noPic.png"));
    pay->setImage(sdk::sdkImageNamed("qn_noPic.png"));
    // Setting the same record again runs the row's whole update, as reuse would.
    row->setModel(s->modelAt(0));
    EXPECT_FALSE(vip->isHidden());
    EXPECT_FALSE(pay->isHidden());
    EXPECT_EQ(vip->image(), nullptr);
    EXPECT_EQ(pay->image(), nullptr);
    // The offset follows from the first badge's field being filled, not from its picture, so it
    // stays at 60 although both pictures are gone.
    EXPECT_EQ(row->payPicLeft.lock()->constant(), 60);
}

// Checks the turn in the finished picture and not just in the transform. It collects the pixels in
// the text's colour and fits a line through them.
TEST_F(CommentsTest, TheRibbonsTextColourRunsUpToTheRightInThePicture) {
    GameComment one = comment(1, "甲", 0), two = comment(2, "乙", 0);
    one.level = 1;
    one.goldcoin = 88888;
    two.level = 2;
    two.goldcoin = 88888;
    comments->setComments({one, two});
    auto s = open();
    waitForRows(*s, 2);
    const auto dir = std::filesystem::path(serverApp->app.home());
    // Renders at two pixels per point and goes through a PNG file, so that saved pixels are
    // examined.
    const auto png = throughPng(ui::renderView(*window, 2), 2, (dir / "ribbons.png").string());
    ASSERT_TRUE(png);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        auto* row = cellAt(*s, r);
        ASSERT_TRUE(row);
        const uint32_t want = r == 0 ? 0xE6A04Du : 0x6137E7u;  // popularity ties: the newer first
        const ui::View& ribbon = *row->goldView.lock();
        // The ribbon's corner in window coordinates, because the picture shows the whole window.
        const ui::Point o = ribbon.convertPoint({0, 0}, nullptr);
        // The text's pixels: near the colour; their cloud leans up to the right (y falls as x grows).
        double n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0;
        // Half a point is one pixel at this scale, so the 70 by 70 point square at the ribbon's
        // corner is read pixel by pixel.
        for (double y = 0; y < 70; y += 0.5)
            for (double x = 0; x < 70; x += 0.5) {
                // The shift drops the lowest byte and leaves red, green and blue in the same
                // layout as the wanted colour.
                const uint32_t p = png->at(o.x + x, o.y + y) >> 8;
                const int dr = int(p >> 16) - int(want >> 16), dg = int((p >> 8) & 255) - int((want >> 8) & 255),
                          db = int(p & 255) - int(want & 255);
                // Allows a total difference of 24 over the three channels, which takes slightly
                // blended text pixels and leaves out the background and the ribbon's picture.
                if (std::abs(dr) + std::abs(dg) + std::abs(db) > 24) continue;
                ++n;
                sx += x;
                sy += y;
                sxy += x * y;
                sxx += x * x;
            }
        // Also guards the division below, which needs points with different x values.
        ASSERT_GT(n, 10) << "no pixels of the ribbon's colour";
        // The slope of the least squares line. With y growing downward, a text turned up to the
        // right gives about -1. The bounds of -0.5 and -2 leave room for the height of the
        // letters, which blurs the line.
        const double slope = (sxy - sx * sy / n) / (sxx - sx * sx / n);
        EXPECT_LT(slope, -0.5);
        EXPECT_GT(slope, -2.0);
    }
}

// Builds the text in three ways, by keys, by the emoji keyboard and by pasting, and compares it
// with the decoded form field. The list page stays open throughout, and the reply cases push their
// page over it and pop it again.
TEST_F(CommentsTest, PostingTypedTextReachesTheServerByteForByte) {
    comments->setComments({comment(40, "甲", 1)});
    auto s = open();
    waitForRows(*s, 1);
    const auto& all = sdk::QNStickerDataManager::sharedInstance().allEmojis();
    struct Case {
        const char* what;
        bool replyPage;
        std::optional<ChannelAnswer> answer;
        const char* toast;
    };
    // Both accepted and refused posts show the server's own words. A broken connection has none,
    // so the page shows its fixed error text.
    const Case cases[] = {
        {"comment", false, std::nullopt, ChannelCommentsPlatform::kPosted},
        {"reply", true, std::nullopt, ChannelCommentsPlatform::kPosted},
        {"comment, refused", false, ChannelAnswer::json(json(R"({"a":0,"b":"含有敏感词"})")), "含有敏感词"},
        {"reply, cut", true, ChannelAnswer::cut(), "服务器错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearAnswers(kCommit);
        comments = std::make_unique<ChannelCommentsPlatform>(server, "u1", 3);
        comments->setComments({comment(40, "甲", 1)});
        if (c.answer) server.answer(kCommit, *c.answer);
        std::shared_ptr<sdk::QNPingTwoVC> page;
        if (c.replyPage) {
            page = openReplies(*s, 0, 0);
            ASSERT_TRUE(page);
        }
        // From here on the case works on whichever page is in front, through its base class and
        // its bar.
        ui::ViewController& screen = page ? static_cast<ui::ViewController&>(*page) : *s;
        sdk::QNInputView& bar = page ? *page->inputView() : *s->inputView();
        // Taken after the reply page has loaded, so that its own first request does not count as a
        // fetch caused by posting.
        const size_t lists = requestCount(kList) + requestCount(kReplies);
        // Keys, then the emoji keyboard, then a pasted line break and the signs a form must escape.
        tap(*bar.textView());
        ASSERT_TRUE(bar.isFirstResponder());
        ASSERT_TRUE(ui::Keyboard::shared().typeText("好评 "));
        driver.advance(1s);  // the bar has come up with the keyboard
        tap(*bar.emojiBtn());
        ASSERT_EQ(bar.keyboardType(), 2u);
        // The first key of the emoji keyboard, in its own window.
        tapKeyboard(bar, {(375 - 224) / 8.0 + 16, 12 + 16});
        ui::Pasteboard::general().setString("\na&b=c+d 100%");
        bar.textView()->paste();
        // The emoji goes out as its text name. The signs &, =, + and % have a meaning in form
        // data, so they would split or change the content if they were not escaped.
        const std::string want = "好评 " + all[0]->image() + "\na&b=c+d 100%";
        EXPECT_EQ(bar.plainText(), want);
        // The emoji keyboard's send key.
        tapKeyboard(bar, {350, 190});
        waitForRequests(kCommit, 1);
        const ChannelRequest r = lastRequest(kCommit);
        EXPECT_EQ(r.transport, ChannelTransport::Form);
        EXPECT_EQ(r.text("content"), want);
        port::Dictionary fields = r.fields;
        // The content was compared on its own above. Without it the remaining fields can be
        // compared exactly, and a reply differs from a comment by the pid of the comment it
        // answers.
        fields.erase("content");
        EXPECT_EQ(port::writeJson(port::Value(fields)).value_or("?"),
                  c.replyPage ? R"({"appid":"a7","cpsId":"c9","gid":"g5","pid":"40","username":"u1"})"
                              : R"({"appid":"a7","cpsId":"c9","gid":"g5","username":"u1"})");
        EXPECT_EQ(bar.plainText(), "");  // the bar is emptied at once
        ASSERT_TRUE(pumpUntil([&] { return !toastsOn(*screen.view()).empty(); }));
        EXPECT_EQ(toastsOn(*screen.view()).back(), c.toast);
        idle();
        // A successful post does not refresh the list, so the new comment is not expected in the
        // rows here.
        EXPECT_EQ(requestCount(kList) + requestCount(kReplies), lists);  // nothing fetched again
        // Lets the toast run out. The next wait is satisfied by any toast on the screen and could
        // otherwise read this one.
        driver.advance(3s);
        ui::Keyboard::shared().reset();
        if (page) {
            nav->popViewController(false);
            app->layoutIfNeeded();
            pump();
        }
        // The next case waits for one commit in total, so this one's must be removed from the log.
        server.clearRequests();
    }
    // An empty bar still posts, and the server's word is shown.
    server.clearAnswers(kCommit);
    comments = std::make_unique<ChannelCommentsPlatform>(server, "u1", 3);
    // Calls the bar's send handler directly, as no text has been typed. The key must be present
    // with an empty value, since the server's answer for empty text depends on the request going
    // out.
    s->inputViewDidClickSendButton(*s->inputView());
    waitForRequests(kCommit, 1);
    EXPECT_TRUE(lastRequest(kCommit).fields.count("content"));
    EXPECT_EQ(lastRequest(kCommit).text("content"), "");
    ASSERT_TRUE(pumpUntil([&] { return !toastsOn(*s->view()).empty(); }));
    EXPECT_EQ(toastsOn(*s->view()).back(), ChannelCommentsPlatform::kEmpty);
}

// Runs the same layout without and with screen insets. The navigation bar ends at 64 in the first
// profile and at 88 in the second, where the simulated top inset is 44.
TEST_F(CommentsTest, ReplyPageLayoutOnBothProfiles) {
    struct Case {
        const char* what;
        bool homeIndicator;
        double bottom, top;
    };
    for (const Case& c : {Case{"no bottom inset", false, 0, 64}, Case{"bottom inset", true, 34, 88}}) {
        SCOPED_TRACE(c.what);
        // Set before the page is opened, so that its first layout already sees the insets.
        if (c.homeIndicator) ui::Screen::mainScreen().simulateCutout(44, 34, 21);
        GameComment head = comment(50, "甲", 0);
        GameComment reply = comment(51, "回复者", 0, "同意");
        // With a pid the row belongs to comment 50 and not to the list, which is why the list
        // shows one row and the reply page one reply.
        reply.pid = 50;
        reply.vippic = server.url("badges/v.png");
        comments->setComments({head, reply});
        auto s = open();
        waitForRows(*s, 1);
        auto page = openReplies(*s, 0, 1);
        ASSERT_TRUE(page);
        app->layoutIfNeeded();
        EXPECT_EQ(page->navTitleL()->text(), "评论");
        const ui::Rect v = page->view()->bounds();
        const double h = page->inputView()->heightThatFits();
        EXPECT_EQ(page->inputView()->frame(), (ui::Rect{0, v.size.height - h - c.bottom, v.size.width, h}));
        // The table starts 64 (88) points from the screen's top, under the navigation bar.
        const double top = c.top - page->view()->convertPoint({0, 0}, nullptr).y;
        EXPECT_EQ(page->tableView()->convertPoint({0, 0}, nullptr).y, c.top);
        EXPECT_EQ(page->tableView()->frame(), (ui::Rect{0, top, v.size.width, v.size.height - h - c.bottom - top}));
        EXPECT_FALSE(page->showRefreshHeader());
        const ChannelRequest r = lastRequest(kReplies);
        EXPECT_EQ(r.transport, ChannelTransport::Form);
        EXPECT_EQ(fieldsJson(r),
                  R"({"appid":"a7","comments_id":"50","cpsId":"c9","gid":"g5","pagecode":"1","username":"u1"})");
        // A reply row has no like count, so its text ends after the content.
        EXPECT_EQ(rows(*page->tableView()), (std::vector<std::string>{"回复者 | 12-51 | 同意"}));
        auto* cell = dynamic_cast<sdk::QNPingTwoCell*>(page->tableView()->cellForRow({0, 0}));
        ASSERT_TRUE(cell);
        EXPECT_FALSE(cell->vipPic.lock()->isHidden());
        EXPECT_TRUE(cell->payPic.lock()->isHidden());
        EXPECT_EQ(footerState(*page), "已全部加载完毕");
        closeAll();
        // Resets the screen after the page has gone, so that no layout of this case runs with the
        // next one's insets.
        ui::Screen::mainScreen().reset();
    }
}

// Both taps lead to the same web page class and differ in title and address. The comment needs a
// title badge address, since a hidden badge could not be tapped.
TEST_F(CommentsTest, TheBannerAndTheTitleBadgeOpenTheirPages) {
    GameComment c = comment(60, "甲", 0);
    c.paypic = server.url("badges/p.png");
    comments->setComments({c});
    auto s = open();
    waitForRows(*s, 1);
    struct Case {
        const char* what;
        std::function<void()> touch;
        const char* name;
        const char* path;
    };
    auto* row = cellAt(*s, 0);
    ASSERT_TRUE(row);
    const Case cases[] = {
        {"banner", [&] { tap(*s->picView()); }, "评论规则", "Agreement/yz"},
        {"title badge", [&] { tap(*row->payPic.lock()); }, "用户头衔等级说明", "Agreement/tx"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.touch();
        ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 2; }));
        auto web = std::dynamic_pointer_cast<sdk::QNSuWebVC>(nav->viewControllers().back());
        ASSERT_TRUE(web);
        EXPECT_EQ(web->name(), k.name);
        EXPECT_EQ(web->url(), server.url(k.path));
        EXPECT_TRUE(web->isShowSuperVc());
        // Takes the stack back to the list, as the next case recognises its push by a stack of
        // two.
        nav->popViewController(false);
        app->layoutIfNeeded();
        pump();
    }
}

// Pages through the comments (or the first comment's replies) to the end, with each kind of
// failure of the last page on the way: the retry asks for the same page.
void CommentsTest::pageThrough(bool replies) {
    {
        const char* path = replies ? kReplies : kList;
        // The first comment has 100 likes and so stays in row 0, from which the reply page is
        // opened. As comments the nine rows fill three pages of three; as replies the other eight
        // make pages of 3, 3 and 2.
        std::vector<GameComment> all = {comment(1, "头", 100)};
        for (int i = 2; i <= 9; ++i) {
            all.push_back(comment(i, "人" + std::to_string(i), replies ? 0 : 10 - i));
            if (replies) all.back().pid = 1;
        }
        comments->setComments(all);
        // Holds the number of the failure to give next, counted from 1, with 0 for none. The test
        // sets it and the server's handler clears it.
        std::atomic<int> failNext{0};
        const ChannelAnswer failures[] = {
            ChannelAnswer::cut(),
            ChannelAnswer::json(json(R"({"a":0,"b":"请稍后再试"})")),
            ChannelAnswer::raw("<html>502</html>"),
            ChannelAnswer::json(json(R"({"a":1,"c":{"lists":[{"id":99}]}})")),  // no page number
            ChannelAnswer::json(json(R"({"a":1,"c":{"now_page":5,"lists":[{"id":99}]}})")),  // another page
        };
        server.answerWhen(
            path, [&](const ChannelRequest&) { return failNext.load() > 0; },
            [&](const ChannelRequest&) {
                // Reads and clears the number in one step, so one request fails and the next goes
                // to the platform again. A value of 3 takes the entry at index 2 and holds it at
                // the gate "fail3".
                const int i = failNext.exchange(0) - 1;
                return failures[i].heldBy("fail" + std::to_string(i + 1));
            });
        auto s = open();
        // Both pages share this base, so the steps below are written once for either list.
        sdk::QNRefreshViewController* list = s.get();
        std::shared_ptr<sdk::QNPingTwoVC> page;
        if (replies) {
            waitForRows(*s, 1);
            page = openReplies(*s, 0, 3);
            ASSERT_TRUE(page);
            list = page.get();
        } else {
            waitForRows(*s, 3);
        }
        EXPECT_EQ(list->page, 1);
        EXPECT_EQ(list->totalPage, 3);
        // Page 2 is held until the list has come to rest: an answer that lands while it still
        // moves into the end lets the footer pull page 3 on its own.
        server.holdWhen(path, [](const ChannelRequest& r) { return r.text("pagecode") == "2"; }, "page2");
        dragToEnd(*list, path);
        ASSERT_EQ(requestCount(path), 2u);
        ASSERT_TRUE(server.waitForHeld("page2", 1, kRealTimeBound));
        driver.advance(3s);
        server.release("page2");
        // Long enough for the answer under the sanitizers on a loaded machine.
        ASSERT_TRUE(pumpUntil([&] { return list->dataSource().size() == 6; }, 30s));
        EXPECT_EQ(lastRequest(path).text("pagecode"), "2");
        EXPECT_EQ(list->page, 2);
        const char* names[] = {"cut", "refused", "not JSON", "no now_page", "another page"};
        for (int failure = 1; failure <= 5; ++failure) {
            SCOPED_TRACE(names[failure - 1]);
            // Set before the drag, because the request that the drag causes has to find it.
            failNext = failure;
            const size_t before = requestCount(path);
            dragToEnd(*list, path);
            ASSERT_EQ(requestCount(path), before + 1);
            EXPECT_EQ(lastRequest(path).text("pagecode"), "3");
            const std::string gate = "fail" + std::to_string(failure);
            ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
            driver.advance(3s);
            server.release(gate);
            // A failed page changes no rows, so the end of the request is the only thing to wait
            // for.
            ASSERT_TRUE(pumpUntil([&] { return !list->isPageRequestPending(); }));
            idle();
            // The page does not ask again by itself. Since its page number stays at 2, the next
            // pull asks for page 3 once more.
            EXPECT_EQ(requestCount(path), before + 1);
            EXPECT_EQ(list->page, 2);
            // The last two failures carry a record with id 99 and must not add it: a page is taken
            // only if the answer names the page that was asked for.
            EXPECT_EQ(list->dataSource().size(), 6u);
            // An idle footer can be pulled again. A footer left loading or marked as finished
            // would block the retry.
            EXPECT_EQ(footerState(*list), "idle");
            if (failure == 2) EXPECT_EQ(toastsOn(*list->view()).back(), "请稍后再试");
            driver.advance(3s);
        }
        dragToEnd(*list, path);
        EXPECT_EQ(lastRequest(path).text("pagecode"), "3");
        ASSERT_TRUE(pumpUntil([&] { return list->dataSource().size() == (replies ? 8u : 9u); }));
        EXPECT_EQ(list->page, 3);
        ASSERT_TRUE(pumpUntil([&] { return footerState(*list) == "已全部加载完毕"; }));
        idle();
        const size_t atEnd = requestCount(path);
        // Further pulls at the end must send nothing once the last page has been taken.
        for (int i = 0; i < 3; ++i) drag({187, 600}, {187, 200}, 10, 20ms);
        idle();
        EXPECT_EQ(requestCount(path), atEnd);
    }
}

TEST_F(CommentsTest, TheCommentsPageToTheEndAndAFailedPageIsAskedForAgain) { pageThrough(false); }
TEST_F(CommentsTest, TheRepliesPageToTheEndAndAFailedPageIsAskedForAgain) { pageThrough(true); }

// An accepted answer without entries is a finished, empty list, and its footer says so. A refusal
// or failure leaves the footer out, as the page cannot tell whether there are comments.
TEST_F(CommentsTest, FirstPageEmptyRefusedOrFailed) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;
        const char* footer;
        const char* toast;
    };
    const Case cases[] = {
        {"empty", std::nullopt, "已全部加载完毕", nullptr},
        {"no lists", ChannelAnswer::json(json(R"({"a":1,"c":{"now_page":1,"total_page":0}})")), "已全部加载完毕", nullptr},
        {"refused", ChannelAnswer::json(json(R"({"a":0,"b":"暂无权限"})")), "none", "暂无权限"},
        {"no c", ChannelAnswer::json(json(R"({"a":1,"b":"x"})")), "none", nullptr},
        {"cut", ChannelAnswer::cut(), "none", nullptr},
        {"not JSON", ChannelAnswer::raw("<html>502</html>"), "none", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearAnswers(kList);
        comments = std::make_unique<ChannelCommentsPlatform>(server, "u1", 3);
        if (c.answer) server.answer(kList, *c.answer);
        // The request log is not cleared between cases, so each one waits for one more than it
        // found.
        const size_t before = requestCount(kList);
        auto s = open();
        waitForRequests(kList, before + 1);
        if (c.toast)
            ASSERT_TRUE(pumpUntil([&] { return !toastsOn(*s->view()).empty(); }));
        else
            idle();
        EXPECT_TRUE(s->dataSource().empty());
        EXPECT_EQ(footerState(*s), c.footer);
        if (c.toast) EXPECT_EQ(toastsOn(*s->view()).back(), c.toast);
        // The header has to stop on failures too, or the user could not pull again.
        EXPECT_FALSE(s->isHeaderRefreshing());
        closeAll();
    }
}

// Sends answers with wrong types, wrong shapes and numbers out of range. A usable answer fills
// what it can, and one whose data part is no object changes nothing.
TEST_F(CommentsTest, BadAnswersFillWhatTheyCanOrChangeNothing) {
    const std::string big(1 << 20, 'x');
    struct Case {
        const char* what;
        std::string body;
        bool taken;
        size_t rows;
        int32_t page;
        const char* firstRow;
    };
    // Numbers are brought into range and not wrapped: a page of -1 becomes 0, 2^31 likes become
    // 2147483647, and a page of 2^31 ends at 2147483646, one below the largest value. A name given
    // as the number 12 is taken as text, and entries that are no objects are dropped.
    const Case cases[] = {
        {"types swapped",
         R"({"a":"1","c":{"now_page":"1","total_page":"1","lists":[{"id":"5","full_name":12,"good":"x","content":null,"isgood":"0"}]}})",
         true, 1, 1, "12 |  |  | 0"},
        {"entries not objects", R"({"a":1,"c":{"now_page":1,"lists":[1,"x",null,{"full_name":"t"}]}})", true, 1, 1,
         "t |  |  | 0"},
        {"lists an object", R"({"a":1,"c":{"now_page":1,"lists":{"full_name":"t"}}})", true, 0, 1, nullptr},
        {"c a list", R"({"a":1,"c":[{"now_page":1}]})", false, 0, 0, nullptr},
        {"now_page -1", R"({"a":1,"c":{"now_page":-1,"total_page":-3,"lists":[{"full_name":"t"}]}})", true, 1, 0,
         "t |  |  | 0"},
        {"now_page 2^31", R"({"a":1,"c":{"now_page":2147483648,"lists":[]}})", true, 0, 2147483646, nullptr},
        {"good 2^31", R"({"a":1,"c":{"now_page":1,"lists":[{"full_name":"t","good":2147483648}]}})", true, 1, 1,
         "t |  |  | 2147483647"},
        {"1 MB comment", R"({"a":1,"c":{"now_page":1,"lists":[{"full_name":"t","content":")" + big + R"("}]}})", true, 1, 1,
         nullptr},
    };
    // The page's own first request has to be over before the scripted answers start, or its answer
    // could overwrite one of theirs.
    auto s = open();
    waitForRequests(kList, 1);
    idle();
    // Makes a record with a recognisable name, so rows that were there before an answer can be
    // told from rows it brought.
    const auto known = [] {
        auto m = std::make_shared<sdk::QNPingModel>();
        m->full_name = sdk::ReplyField("known");
        return m;
    };
    badFirstPages(*s, kList, cases, known, nullptr, [&] { return rows(*s->tableView()); });
    // The 1 MB comment opens as a head too.
    auto page = openReplies(*s, 0, 0);
    ASSERT_TRUE(page && page->headView());
    EXPECT_GT(page->headView()->frame().size.height, 147.5);
}

// Leaves five requests open, lets the screens go and then answers them. The open requests must not
// keep the page, the list or the record alive, and their answers must find nothing to change.
TEST_F(CommentsTest, AnswersAfterTheScreensWentChangeNothing) {
    std::vector<GameComment> all;
    for (int i = 1; i <= 5; ++i) all.push_back(comment(i, "人" + std::to_string(i), 10 - i));
    comments->setComments(all);
    auto s = open();
    waitForRows(*s, 3);
    auto page = openReplies(*s, 0, 0);
    ASSERT_TRUE(page);
    auto record = page->headModel();
    // Four paths share one gate, so a single release lets the late answers go together. Their body
    // would suit each request: a status, a message for a toast and a list with a record.
    for (const char* path : {kList, kReplies, kGood, kCommit})
        server.answerWhen(path, [](const ChannelRequest&) { return true; },
                          ChannelAnswer::json(json(R"({"a":1,"b":"晚了","c":{"now_page":1,"lists":[{"id":77}]}})"))
                              .heldBy("late"));
    page->tableViewDidTriggerHeaderRefresh();
    tap(*page->headView()->goodBtn.lock());
    page->doCommitWithText("晚到的回复");
    s->tableViewDidTriggerHeaderRefresh();
    s->doCommitWithText("晚到的评论");
    // The five are the replies' refresh, the like, the posted reply, the list's refresh and the
    // posted comment. Both posts go to the same path.
    ASSERT_TRUE(server.waitForHeld("late", 5, kRealTimeBound));
    // Weak pointers watch the objects without keeping them alive. The test's own strong pointers
    // must be dropped as well before the checks mean anything.
    std::weak_ptr<sdk::QNPingVC> weakList = s;
    std::weak_ptr<sdk::QNPingTwoVC> weakPage = page;
    std::weak_ptr<sdk::QNPingModel> weakRecord = record;
    closeAll();
    s.reset();
    page.reset();
    record.reset();
    // Checked while the answers are still held, so an expired pointer shows that no open request
    // owns the screen.
    EXPECT_TRUE(weakList.expired());
    EXPECT_TRUE(weakPage.expired());
    EXPECT_TRUE(weakRecord.expired());
    server.release("late");
    idle();
    driver.advance(3s);
    // A late answer must not put its message on whatever window is left. Without a window there is
    // nowhere for a toast to show.
    if (ui::Window* top = sdk::BRVWindowManager::topWindow()) EXPECT_TRUE(toastsOn(*top).empty());
}

}  // namespace
}  // namespace velto::test
