// The message centre: the first page as the screen loads (on both device profiles), the next
// pages through the load-more footer with failures on the way, the end and the empty list, the
// requests the server got (path, carrier, exact keys), touching a message (its web page pushed,
// the mark-read call, the dot and the home's badge after success, refusal and a cut connection;
// one call out per message, from whichever screen, the badge lowered once),
// answers the server should not send, and answers that come after the screen went.
#include <atomic>
#include <filesystem>

#include "channel_sdk/usercentre/qn_user_msg_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/device_profile.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/screen.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_message_platform.h"

namespace velto::test {
namespace {

// Both are paths relative to the server's root, as ChannelRequest::relativePath holds them. The
// answer rules, the request log and the fixture's request counters take the same text, so a test
// fakes and counts the same call.
constexpr const char* kList = "Mynews/listnews";
constexpr const char* kRead = "Mynews/news";

// Adds to the list fixture a platform that serves messages, a label in place of the home's unread
// badge, and a count of the refresh block's runs. A test that needs rows calls setMessages before
// open(), because showing the screen already asks for page 1.
class MessageCentreTest : public UserCentreListsTest {
protected:
    void SetUp() override {
        // The base comes first: it makes the server, the app and the ShareVale that the lines
        // below use.
        UserCentreListsTest::SetUp();
        // The 3 is the page length here: inbox(8) comes as pages of 3, 3 and 2 rows, so totalPage
        // is 3.
        messages = std::make_unique<ChannelMessagePlatform>(server, "u1", 3);
        // This value goes out as "channel" in the list's requests, where the tests compare it; the
        // mark-read call does not carry it.
        vale().setChanelid(std::string("c9"));
        badge = std::make_shared<ui::Label>();
    }
    void TearDown() override {
        // The base drops the window and the navigation controller before the screen's profile is
        // reset. Resetting here as well as in the test keeps a simulated cutout from reaching the
        // next test when an ASSERT ends this one early.
        UserCentreListsTest::TearDown();
        ui::Screen::mainScreen().reset();
    }

    // A new screen, opened as the home opens it: its refresh block lowers the home's badge.
    std::shared_ptr<sdk::QNUserMsgVC> open() {
        auto s = std::make_shared<sdk::QNUserMsgVC>();
        std::weak_ptr<ui::Label> weakBadge = badge;
        // Set before show(), so the block is in place by the time the first answers come. It holds
        // the badge weakly and the fixture by plain pointer, so it must not run after the fixture
        // has gone. The count goes up even when the badge no longer exists.
        s->setRefreshBlock([this, weakBadge] {
            ++refreshed;
            if (auto b = weakBadge.lock()) sdk::lowerUnreadBadge(*b);
        });
        show(s);
        return s;
    }
    // The rows as shown: "● " before an unread one (its dot visible), then the labels' texts.
    static std::vector<std::string> rows(ui::TableView& table) {
        // These are the visible cells, sorted by height on screen instead of relying on the order
        // the table gives. An index into the result is therefore a row number just while the list
        // stands at its top; after scrolling to the end, back() is the last row.
        std::vector<ui::TableViewCell*> cells = table.visibleCells();
        std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->frame().origin.y < b->frame().origin.y; });
        std::vector<std::string> out;
        for (ui::TableViewCell* c : cells) {
            auto* cell = dynamic_cast<sdk::QNUserMsgCell*>(c);
            if (!cell) continue;
            // pointView is a weak pointer: a cell whose dot view is gone reads like one whose dot
            // is hidden, without the mark.
            auto dot = cell->pointView.lock();
            std::vector<std::string> texts;
            labelTexts(*cell, texts);
            std::string line = dot && !dot->isHidden() ? "● " : "";
            // A visible label with no text still takes its place, so an unread message with just
            // the title "t" reads "● t |  | ".
            for (size_t i = 0; i < texts.size(); ++i) line += (i ? " | " : "") + texts[i];
            out.push_back(line);
        }
        return out;
    }
    // Pages at 127.0.0.1:1, where nothing listens: a page opened fails at once, with no name for
    // the machine's resolver to look up.
    static std::vector<UserMessage> inbox(int n, int readFrom = 1000) {
        std::vector<UserMessage> out;
        // Numbers run from 1, and a message counts as read from readFrom on: inbox(3, 2) gives one
        // unread and two read, while the default of 1000 leaves a short inbox wholly unread. The
        // date's day is 10 + i, so message 8 carries "12-18".
        for (int i = 1; i <= n; ++i)
            out.push_back({i, "标题" + std::to_string(i), "内容" + std::to_string(i), "12-" + std::to_string(10 + i),
                           "https://127.0.0.1:1/news/m" + std::to_string(i), i >= readFrom});
        return out;
    }
    // Being hidden wins over the text. A badge nobody has set is visible and empty, so it gives ""
    // and not "hidden".
    std::string badgeState() const { return badge->isHidden() ? "hidden" : badge->text(); }

    // Held by pointer so that a test can put a new platform in its place. As a member of the
    // derived class it is destroyed before the base's server, which it was built on.
    std::unique_ptr<ChannelMessagePlatform> messages;
    std::shared_ptr<ui::Label> badge;  // the home's unread badge
    int refreshed = 0;
};

TEST_F(MessageCentreTest, FirstPageOnBothProfilesWithDotsOnUnreadMessages) {
    struct Case {
        const char* what;
        bool homeIndicator;
        double top;
    };
    for (const Case& c : {Case{"no bottom inset", false, 64}, Case{"bottom inset", true, 88}}) {
        SCOPED_TRACE(c.what);
        // Done before open(), so that the screen is laid out with the insets from the start. The
        // reset at the end of the loop undoes it.
        if (c.homeIndicator) ui::Screen::mainScreen().simulateCutout(44, 34, 21);
        // Both cases share one server; without this the second would find the first one's request
        // in the log as well.
        server.clearRequests();
        messages->setMessages({{7, "系统通知", "欢迎来到游戏", "2026-12-01", "https://a.test/7", false},
                               {8, "活动", "双倍经验", "2026-12-02", "https://a.test/8", true}});
        auto s = open();
        waitForRows(*s, 2);
        // Asked without a path on purpose: opening the screen sends the list request and nothing
        // else.
        ASSERT_EQ(server.requests().size(), 1u);
        const ChannelRequest r = server.requests()[0];
        EXPECT_EQ(r.relativePath, kList);
        EXPECT_EQ(r.transport, ChannelTransport::Form);
        // Comparing the whole field set as JSON also catches a field too many, and shows that the
        // page number travels as text.
        EXPECT_EQ(fieldsJson(r), R"({"channel":"c9","pagecode":"1","username":"u1"})");
        EXPECT_EQ(s->navTitleL()->text(), "消息中心");
        const ui::Rect v = s->view()->bounds();
        // The table starts 64 (88) points from the screen's top, under the navigation bar.
        const double top = c.top - s->view()->convertPoint({0, 0}, nullptr).y;
        // The place is checked in window points and then as a frame in the screen's own view. The
        // two differ by where that view starts: with the table due at 64, a view starting at 0
        // needs a frame at 64, and one starting at 64 needs a frame at 0.
        EXPECT_EQ(s->tableView()->convertPoint({0, 0}, nullptr).y, c.top);
        EXPECT_EQ(s->tableView()->frame(), (ui::Rect{0, top, v.size.width, v.size.height - top}));
        EXPECT_EQ(s->tableView()->rowHeight(), 82);
        EXPECT_FALSE(s->showRefreshHeader());
        EXPECT_EQ(rows(*s->tableView()), (std::vector<std::string>{"● 系统通知 | 2026-12-01 | 欢迎来到游戏",
                                                                   "活动 | 2026-12-02 | 双倍经验"}));
        EXPECT_EQ(footerState(*s), "已全部加载完毕");  // "allnum" 1: no more at once
        EXPECT_EQ(s->page, 1);
        EXPECT_EQ(s->totalPage, 1);
        window.reset();
        nav.reset();
        ui::Screen::mainScreen().reset();
    }
}

TEST_F(MessageCentreTest, TheUnreadDotIsRedInThePicture) {
    messages->setMessages({{1, "未读", "a", "t", "https://a.test/1", false}, {2, "已读", "b", "t", "https://a.test/2", true}});
    auto s = open();
    waitForRows(*s, 2);
    auto* unread = dynamic_cast<sdk::QNUserMsgCell*>(s->tableView()->cellForRow({0, 0}));
    auto* read = dynamic_cast<sdk::QNUserMsgCell*>(s->tableView()->cellForRow({0, 1}));
    ASSERT_TRUE(unread && read);
    const auto dir = std::filesystem::path(serverApp->app.home());
    // The window is drawn at scale 2 and goes through a PNG file and back. The same 2 goes to
    // throughPng, and the points below are given to at() unscaled.
    const auto png = throughPng(ui::renderView(*window, 2), 2, (dir / "messages.png").string());
    ASSERT_TRUE(png);
    // A read message's dot is hidden but keeps its view and frame, so the same helper finds the
    // matching spot in both rows.
    auto centre = [&](sdk::QNUserMsgCell& cell) {
        const ui::Rect f = cell.pointView.lock()->frame();
        return cell.convertPoint({f.midX(), f.midY()}, nullptr);
    };
    const ui::Point a = centre(*unread), b = centre(*read);
    // Pixels are compared as 0xRRGGBBAA, so this is opaque red. The next check shifts the alpha
    // byte out, so red of whatever opacity at the read row's spot would fail it.
    EXPECT_EQ(png->at(a.x, a.y), 0xFF0000FFu);
    EXPECT_NE(png->at(b.x, b.y) >> 8, 0xFF0000u);
}

TEST_F(MessageCentreTest, PagesToTheEndAndAFailedPageIsAskedForAgain) {
    messages->setMessages(inbox(8));
    // 0 lets the platform answer; 1 to 4 choose failures[failNext - 1]. The exchange(0) below uses
    // the choice up with one request: 2 gives the refusal, held at "fail2", and the next request
    // reaches the platform again.
    std::atomic<int> failNext{0};
    const ChannelAnswer failures[] = {
        ChannelAnswer::cut(),
        ChannelAnswer::json(json(R"({"a":0,"b":"请稍后再试"})")),
        ChannelAnswer::raw("<html>502</html>"),
        ChannelAnswer::json(json(R"({"a":1,"c":[{"id":99,"title":"x"}]})")),  // no page number
    };
    server.answerWhen(
        kList, [&](const ChannelRequest&) { return failNext.load() > 0; },
        [&](const ChannelRequest&) {
            const int i = failNext.exchange(0) - 1;
            return failures[i].heldBy("fail" + std::to_string(i + 1));
        });
    auto s = open();
    waitForRows(*s, 3);
    EXPECT_EQ(s->page, 1);
    EXPECT_EQ(s->totalPage, 3);
    EXPECT_EQ(footerState(*s), "idle");

    // One call asks for one page: it holds the answer until the list is at rest, so the new rows
    // cannot set off a further pull.
    dragToEnd(*s, kList);
    waitForRows(*s, 6);
    EXPECT_EQ(lastRequest(kList).text("pagecode"), "2");
    EXPECT_EQ(fieldsJson(lastRequest(kList)), R"({"channel":"c9","pagecode":"2","username":"u1"})");
    EXPECT_EQ(s->page, 2);

    const char* names[] = {"cut", "refused", "not JSON", "no nowpage"};
    for (int failure = 1; failure <= 4; ++failure) {
        SCOPED_TRACE(names[failure - 1]);
        failNext = failure;
        // Counted before the pull, so that "before + 1" shows one request per pull, and after the
        // failure shows that the list did not retry by itself.
        const size_t before = requestCount(kList);
        dragToEnd(*s, kList);
        ASSERT_EQ(requestCount(kList), before + 1);
        EXPECT_EQ(lastRequest(kList).text("pagecode"), "3");
        const std::string gate = "fail" + std::to_string(failure);
        // dragToEnd has opened its own gate by now; the answer still waits at its "fail" gate, so
        // the pull can be checked before the failure lands.
        ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
        driver.advance(3s);  // the list comes to rest, so no scroll pulls again on its own
        server.release(gate);
        ASSERT_TRUE(pumpUntil([&] { return !s->isPageRequestPending(); }));
        idle();
        EXPECT_EQ(requestCount(kList), before + 1);
        // The page must stay at 2, because the next pull asks for the one after it. Had a failure
        // moved it on, page 3 would be skipped.
        EXPECT_EQ(s->page, 2);
        EXPECT_EQ(s->dataSource().size(), 6u);
        EXPECT_EQ(footerState(*s), "idle");
        // The refusal brings a text of its own in "b", and the screen shows it as a toast.
        if (failure == 2) EXPECT_EQ(toasts(*s->view()).back(), "请稍后再试");
        driver.advance(3s);  // the toast goes
    }
    // The retry asks for the same page, which now comes; then nothing more is asked.
    dragToEnd(*s, kList);
    EXPECT_EQ(lastRequest(kList).text("pagecode"), "3");
    // rows is handed over in place of the fixture's rowTexts so that the dot is compared too.
    expectAllLoaded(*s, kList, "● 标题8 | 12-18 | 内容8", rows);
}

TEST_F(MessageCentreTest, FirstPageEmptyRefusedOrFailed) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;  // none: the platform's (no messages)
        const char* footer;
        const char* toast;
    };
    // The case without an answer has to come first: answers set by the later ones are not cleared
    // between cases. After a failed first page the list has no footer at all, hence "none", while
    // an empty but valid page says that everything is loaded.
    const Case cases[] = {
        {"empty", std::nullopt, "已全部加载完毕", nullptr},
        {"empty c", ChannelAnswer::json(json(R"({"a":1,"c":[],"nowpage":1,"allnum":1})")), "已全部加载完毕", nullptr},
        {"refused", ChannelAnswer::json(json(R"({"a":0,"b":"账号异常"})")), "none", "账号异常"},
        {"cut", ChannelAnswer::cut(), "none", nullptr},
        {"not JSON", ChannelAnswer::raw("<html>502</html>"), "none", nullptr},
        {"HTTP 500", ChannelAnswer::bare(500, "{}"), "none", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer) server.answer(kList, *c.answer);
        const size_t before = requestCount(kList);
        auto s = open();
        waitForRequests(kList, before + 1);
        // A refusal shows itself by its toast. The other cases leave nothing to wait for, so they
        // run until no work is left before checking that nothing changed.
        if (c.toast)
            ASSERT_TRUE(pumpUntil([&] { return !toasts(*s->view()).empty(); }));
        else
            idle();
        EXPECT_TRUE(s->dataSource().empty());
        EXPECT_TRUE(rows(*s->tableView()).empty());
        EXPECT_EQ(footerState(*s), c.footer);
        if (c.toast) EXPECT_EQ(toasts(*s->view()).back(), c.toast);
        dragsAskNothingMore(kList, before + 1);
        window.reset();
        nav.reset();
    }
}

TEST_F(MessageCentreTest, TouchingAMessageOpensItsPageAndOnlyTheServersYesTakesTheDot) {
    struct Case {
        const char* what;
        int row;
        std::optional<ChannelAnswer> answer;  // none: a yes
        bool markRead;                        // a mark-read call goes out
        bool dotGone;
        const char* badgeBefore;
        const char* badgeAfter;
    };
    // A confirmed read lowers the badge by one, and from "1" it is hidden instead of showing "0".
    // A refusal, a cut connection or an unreadable reply leaves dot and badge as they were.
    const Case cases[] = {
        {"unread, confirmed", 0, std::nullopt, true, true, "3", "2"},
        {"last unread, confirmed", 0, std::nullopt, true, true, "1", "hidden"},
        {"unread, refused", 0, ChannelAnswer::json(json(R"({"a":0,"b":"失败"})")), true, false, "3", "3"},
        {"unread, cut", 0, ChannelAnswer::cut(), true, false, "3", "3"},
        {"unread, not JSON", 0, ChannelAnswer::raw("oops"), true, false, "3", "3"},
        {"already read", 1, std::nullopt, false, false, "3", "3"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A gate name per round, so that releasing an earlier round's gate does not let this
        // round's answer through.
        const std::string gate = "read" + std::to_string(++round);
        server.clearRequests();
        messages->setMessages({{41, "新版本", "更新说明", "12-01", "https://127.0.0.1:1/news/41", false},
                               {42, "旧闻", "已看过", "12-02", "https://127.0.0.1:1/news/42", true}});
        // The answer is held until the page is on screen: the dot must not go before it.
        server.answerWhen(
            kRead, [](const ChannelRequest&) { return true; },
            (c.answer ? *c.answer : ChannelAnswer::json(json(R"({"a":1,"b":"ok"})"))).heldBy(gate));
        // The round before may have hidden the badge, as "last unread, confirmed" does, so text,
        // visibility and counter are set afresh.
        badge->setHidden(false);
        badge->setText(c.badgeBefore);
        refreshed = 0;
        auto s = open();
        waitForRows(*s, 2);
        const std::string before = rows(*s->tableView()).at(size_t(c.row));
        tapRow(*s->tableView(), c.row);
        // The web page is pushed at once, with the message's title and address.
        ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 2; }));
        auto web = std::dynamic_pointer_cast<sdk::QNSuWebVC>(nav->viewControllers().back());
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(web->name(), c.row == 0 ? "新版本" : "旧闻");
        EXPECT_EQ(web->url(), c.row == 0 ? "https://127.0.0.1:1/news/41" : "https://127.0.0.1:1/news/42");
        EXPECT_TRUE(web->isShowSuperVc());
        if (c.markRead) {
            ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
            const ChannelRequest r = lastRequest(kRead);
            EXPECT_EQ(r.transport, ChannelTransport::Form);
            EXPECT_EQ(fieldsJson(r), R"({"id":"41","username":"u1"})");
            EXPECT_EQ(s->modelAt(0)->isRead(), false);  // not before the server says so
            EXPECT_EQ(badgeState(), c.badgeBefore);
            server.release(gate);
        }
        // Needed in the already read case too: a count of 0 means something just when no request
        // can still be on its way.
        idle();
        EXPECT_EQ(requestCount(kRead), c.markRead ? 1u : 0u);
        // Going back puts the list on screen again, so that its visible cells show the state after
        // the answer.
        nav->popViewController(false);
        app->layoutIfNeeded();
        pump();
        const std::string after = rows(*s->tableView()).at(size_t(c.row));
        // The mark is cut off by its length in bytes, 3 for the UTF-8 dot and 1 for the space, so
        // the rest of the row must be unchanged.
        EXPECT_EQ(after, c.dotGone ? before.substr(std::string("● ").size()) : before);
        EXPECT_EQ(badgeState(), c.badgeAfter);
        EXPECT_EQ(refreshed, c.dotGone ? 1 : 0);
        EXPECT_TRUE(toasts(*s->view()).empty());  // a failed mark-read says nothing
        window.reset();
        nav.reset();
        server.release(gate);
    }
}

TEST_F(MessageCentreTest, AMessageOpenedAgainBeforeItsAnswerIsMarkedReadOnce) {
    messages->setMessages({{51, "活动", "内容", "12-01", "https://127.0.0.1:1/news/51", false},
                           {52, "公告", "内容", "12-02", "https://127.0.0.1:1/news/52", false}});
    badge->setHidden(false);
    badge->setText("3");
    // The answers are held; the platform has not marked anything read while they are.
    server.answerWhen(kRead, [](const ChannelRequest& r) { return r.text("id") == "51"; },
                      ChannelAnswer::json(json(R"({"a":1,"b":"ok"})")).heldBy("first"));
    // The rules match by message id and have separate gates, so one message's call can be answered
    // while the other's waits or has not been made.
    server.answerWhen(kRead, [](const ChannelRequest& r) { return r.text("id") == "52"; }, ChannelAnswer::cut().heldBy("second"));
    // Touches a message, and goes back from its page.
    const auto openAndBack = [&](sdk::QNUserMsgVC& s, int row) {
        // Measured against the current depth, since the helper also runs from the second screen:
        // the stack goes from 1 to 2 there and from 2 to 3 here.
        const size_t depth = nav->viewControllers().size();
        tapRow(*s.tableView(), row);
        ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == depth + 1; }));
        nav->popViewController(false);
        app->layoutIfNeeded();
        pump();
    };
    auto s = open();
    waitForRows(*s, 2);

    // Opened twice, and again from a second screen (the home opens the centre anew), while the
    // first mark-read is out: one call.
    openAndBack(*s, 0);
    ASSERT_TRUE(server.waitForHeld("first", 1, kRealTimeBound));
    openAndBack(*s, 0);
    // One answer is held at "first" on purpose; without the 1, waiting for idle would wait for it
    // too.
    idle(1);
    EXPECT_EQ(requestCount(kRead), 1u);
    {
        // Made by hand because open() would replace the window and navigation controller, and the
        // first screen with them. It loads its own models, still unread, so the single call cannot
        // rest on a flag in the first screen's model.
        auto again = std::make_shared<sdk::QNUserMsgVC>();
        again->setApi(&api());
        nav->pushViewController(again, false);
        app->layoutIfNeeded();
        waitForRows(*again, 2);
        EXPECT_FALSE(again->modelAt(0)->isRead());
        openAndBack(*again, 0);
        idle(1);
        EXPECT_EQ(requestCount(kRead), 1u);
        nav->popViewController(false);
        pump();
    }
    // The yes lowers the badge once and takes the dot away; the message is read now.
    server.release("first");
    idle();
    EXPECT_EQ(badgeState(), "2");
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(s->modelAt(0)->isRead());
    // Now that the model is read, touching it opens the page and sends nothing.
    openAndBack(*s, 0);
    idle();
    EXPECT_EQ(requestCount(kRead), 1u);

    // A failed call frees its message too: opening it once more asks again.
    openAndBack(*s, 1);
    ASSERT_TRUE(server.waitForHeld("second", 1, kRealTimeBound));
    openAndBack(*s, 1);
    idle(1);
    // One call for message 51 and one for 52: the second touch of 52, while its answer is held,
    // added none.
    EXPECT_EQ(requestCount(kRead), 2u);
    server.release("second");
    idle();
    EXPECT_EQ(badgeState(), "2");
    server.clearAnswers(kRead);
    // Built after the answers are cleared and given message 52 alone, unread. The open screen is
    // not reloaded, so its row 1 is still message 52.
    messages = std::make_unique<ChannelMessagePlatform>(server, "u1", 3);
    messages->setMessages({{52, "公告", "内容", "12-02", "https://127.0.0.1:1/news/52", false}});
    openAndBack(*s, 1);
    idle();
    EXPECT_EQ(requestCount(kRead), 3u);
    // Down from "2" by this one success. Two confirmed reads, 51 and 52, make two runs of the
    // refresh block; the cut call made none.
    EXPECT_EQ(badgeState(), "1");
    EXPECT_EQ(refreshed, 2);
}

TEST_F(MessageCentreTest, BadAnswersFillWhatTheyCanOrChangeNothingWithAWarning) {
    // 1,048,576 characters, used for both title and content, so that case's body is over 2 MB.
    const std::string big(1 << 20, 'x');
    std::string many = R"({"a":1,"nowpage":1,"allnum":1,"c":[)";
    for (int i = 0; i < 100000; ++i) many += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"title":"t)" + std::to_string(i) + "\"}";
    many += "]}";
    // badFirstPages is a template and reads these members by name; without a member called warnKey
    // it would skip the check for warnings.
    struct Case {
        const char* what;
        std::string body;
        size_t rows;  // taken false: the earlier row stays
        bool taken;
        int32_t page;
        const char* warnKey;
        const char* firstRow;
    };
    // Where taken is false, rows and page are not compared: the known row and page 7 must stay.
    // Usable parts are kept: "mixed entries" has five entries, gives one row and still warns about
    // "c". Page numbers are bounded: -1 ends as 0, and 2147483648 as 2147483646, so that adding
    // one for the next page still fits an int32_t. A null firstRow leaves the text unchecked.
    const Case cases[] = {
        {"numbers and texts swapped",
         R"({"a":"1","nowpage":"1","allnum":"2","c":[{"id":"5","title":12,"addtime":null,"content":true,"status":"0"}]})", 1,
         true, 1, nullptr, "● 12 |  | 1"},
        {"status read", R"({"a":1,"nowpage":1,"allnum":1,"c":[{"id":5,"title":"t","status":1}]})", 1, true, 1, nullptr,
         "t |  | "},
        {"status an object", R"({"a":1,"nowpage":1,"allnum":1,"c":[{"title":"t","status":{"x":1}}]})", 1, true, 1,
         nullptr, "● t |  | "},
        {"no nowpage", R"({"a":1,"allnum":2,"c":[{"title":"t"}]})", 0, false, 0, "nowpage", nullptr},
        {"nowpage a word", R"({"a":1,"nowpage":"one","c":[]})", 0, false, 0, "nowpage", nullptr},
        {"no status", R"({"nowpage":1,"allnum":1,"c":[{"title":"t"}]})", 0, false, 0, "a", nullptr},
        {"status a list", R"({"a":[1],"nowpage":1,"c":[]})", 0, false, 0, "a", nullptr},
        {"not an object", R"([1,2,3])", 0, false, 0, "a", nullptr},
        {"no c", R"({"a":1,"nowpage":1,"allnum":1})", 0, true, 1, "c", nullptr},
        {"c an object", R"({"a":1,"nowpage":1,"allnum":1,"c":{"title":"t"}})", 0, true, 1, "c", nullptr},
        {"mixed entries", R"({"a":1,"nowpage":1,"allnum":1,"c":[3,"x",null,{"title":"t9"},[]]})", 1, true, 1, "c",
         "● t9 |  | "},
        {"nowpage -1", R"({"a":1,"nowpage":-1,"allnum":-5,"c":[{"title":"t"}]})", 1, true, 0, nullptr, "● t |  | "},
        {"nowpage 2^31", R"({"a":1,"nowpage":2147483648,"allnum":2147483648,"c":[{"title":"t"}]})", 1, true,
         2147483646, nullptr, "● t |  | "},
        {"1 MB texts", R"({"a":1,"nowpage":1,"allnum":1,"c":[{"title":")" + big + R"(","content":")" + big + R"("}]})", 1,
         true, 1, nullptr, nullptr},
        {"100,000 entries", many, 100000, true, 1, nullptr, "● t0 |  | "},
    };
    auto s = open();
    waitForRequests(kList, 1);
    // The screen's own first load must be over, or its answer could land in the first case and
    // overwrite the known row.
    idle();
    const auto known = [] {
        auto m = std::make_shared<sdk::QNUserMsgModel>();
        m->title = "known";
        return m;
    };
    // With no knownRow given, a reply that is not taken is checked by row count, page and warning,
    // not by the row's text.
    badFirstPages(*s, kList, cases, known, nullptr, [&] { return rows(*s->tableView()); });
}

TEST_F(MessageCentreTest, AnswersAfterTheScreenWentChangeNothing) {
    messages->setMessages(inbox(5));
    auto s = open();
    waitForRows(*s, 3);
    // Set after the first page is in, since this rule matches every list request and would have
    // held that one too.
    server.answerWhen(
        kList, [](const ChannelRequest&) { return true; },
        ChannelAnswer::json(json(R"({"a":1,"nowpage":2,"allnum":2,"c":[{"title":"late"}]})")).heldBy("late"));
    server.answerWhen(kRead, [](const ChannelRequest&) { return true; },
                      ChannelAnswer::json(json(R"({"a":1})")).heldBy("late"));
    dragToEnd(*s, kList);
    // The test's own hold on the model lets it be examined after the screen is gone.
    auto model = s->modelAt(0);
    s->readNewsWithModel(model, {0, 0});
    // Two answers: page 2 and the mark-read call. Both requests must have reached the server
    // before the screen closes, or there would be no late answer to test.
    ASSERT_TRUE(server.waitForHeld("late", 2, kRealTimeBound));
    // This also empties s, so what follows looks at the model, the badge and the counter.
    closeBeforeLateAnswers(s);
    EXPECT_EQ(refreshed, 0);
    EXPECT_FALSE(model->isRead());
    EXPECT_EQ(badgeState(), "");
}

}  // namespace
}  // namespace velto::test
