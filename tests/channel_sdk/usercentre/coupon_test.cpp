// The coupon centre: the claim list with its hidden claimed rows, claiming one (by its record)
// and all, each as a tap with the request the server got and the screen after success, refusal
// and a cut connection; the box page; my coupons pushed from the bar button, its tabs and paging;
// answers the server should not send; and answers after the screen went.
#include <atomic>

#include "channel_sdk/usercentre/qn_su_coupon_vc.h"
#include "channel_sdk/ui/sdk_image.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"

namespace velto::test {
namespace {

// These paths are both the key for overriding an answer and the key for counting and reading
// logged requests, so a changed path has to change here once for both uses.
constexpr const char* kList = "Sdkdetail/couponlists";
constexpr const char* kClaim = "Sdkdetail/getcoupon";
constexpr const char* kClaimAll = "Sdkdetail/getcouponall";
constexpr const char* kMine = "Sdkhome/mycoupon";

class CouponTest : public UserCentreListsTest {
protected:
    // The base class goes first because freshCase works on the server and window state that the
    // base holds.
    void SetUp() override {
        UserCentreListsTest::SetUp();
        freshCase();
    }
    // The platform's rows and coupons anew, the server's log and overrides cleared, no screen.
    void freshCase() {
        // The table-driven tests call this again for each case. A successful claim marks the
        // coupon in the platform, so without a new platform the next case would start with coupon
        // 13 already claimed.
        clearScreenAndServer();
        platform = std::make_unique<ChannelUserCentrePlatform>(server, "u1", 3);
        // Coupon 12 starts out claimed and sits between two unclaimed ones. That gives the row
        // heights 110, 0, 110 and shows that a hidden row leaves its neighbours in place. The
        // claim tests tap coupon 13, at index 2.
        platform->setCoupons({{11, "5", "20"}, {12, "10", "50", "2026-12-01至2026-12-15", "2026-12-15", "测试游戏", true},
                              {13, "30", "100"}});
    }
    // Waits until the data source holds the given number of records. Claimed ones count too, so
    // the default is 3 although two rows are visible. The checks are EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    std::shared_ptr<sdk::QNSuCouponVC> openClaimList(size_t rows = 3) {
        auto s = sdk::QNSuCouponVC::fromStoryboard();
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        show(s);
        EXPECT_TRUE(pumpUntil([&] { return s->dataSource().size() == rows; }));
        // The records can be in before the table has laid out its rows. Callers read heights,
        // cells and button frames right away, so layout is forced here.
        app->layoutIfNeeded();
        pump();
        return s;
    }
    ui::Button* sceneButton(sdk::QNSuCouponVC& s, const std::string& title) {
        // Looks only at the direct children of the root view, and the first button with that title
        // wins. A button nested deeper gives nullptr.
        for (const auto& v : s.view()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(v.get()); b && b->title() == title) return b;
        return nullptr;
    }
    // Whether the first row of my coupons shows the bundle's card of that name.
    static bool showsCard(sdk::QNSuMyCouponVC& s, const char* name) {
        auto* cell = dynamic_cast<sdk::QNSuMyCouponCell*>(s.tableView()->cellForRow({0, 0}));
        if (!cell || !cell->bgPic.lock()) return false;
        auto card = sdk::sdkImageNamed(name);
        // Compares pixels and not image objects, so a card loaded a second time still counts as
        // the same one.
        return samePixels(cell->bgPic.lock()->image().get(), card.get());
    }
    // Reads the height of each row the table counts, hidden ones included. A claimed coupon
    // therefore shows up as 0 and is not left out, and the positions match those in the data
    // source.
    static std::vector<double> heights(sdk::QNSuCouponVC& s) {
        std::vector<double> out;
        for (int i = 0; i < s.tableView()->numberOfRows(0); ++i) out.push_back(s.tableView()->rectForRow({0, i}).size.height);
        return out;
    }
};

TEST_F(CouponTest, TheClaimListHidesClaimedCouponsInRowsOfNoHeight) {
    auto s = openClaimList();
    // Opening the screen asks for the list exactly once. The claim tests below build on this count
    // to show that nothing reloads.
    ASSERT_EQ(requestCount(kList), 1u);
    const ChannelRequest r = lastRequest(kList);
    EXPECT_EQ(r.transport, ChannelTransport::Form);
    // The channel id comes from the running configuration, so the expected text is put together
    // with it. The other fields are fixed by the fixture.
    EXPECT_EQ(fieldsJson(r), R"({"cpsId":")" + vale().chanelid().value_or("?") +
                                 R"(","gid":"1001","type":"ios","username":"u1"})");
    EXPECT_EQ(s->navTitleL()->text(), "抵扣券领取");
    EXPECT_EQ(heights(*s), (std::vector<double>{110, 0, 110}));
    // Two texts for three rows: the claimed coupon 12, with its own dates, must not appear.
    // Coupons 11 and 13 were set up without dates or a game, so theirs are the defaults of the
    // test's coupon record.
    EXPECT_EQ(rowTexts(*s->tableView()),
              (std::vector<std::string>{"5 | 满20元可用 | 适用于《测试游戏》 | 2026-12-01至2026-12-31",
                                        "30 | 满100元可用 | 适用于《测试游戏》 | 2026-12-01至2026-12-31"}));
    EXPECT_EQ(footerState(*s), "已全部加载完毕");
    // The card, stretched at its middle.
    const std::string dump = ui::dumpViewTree(*s->tableView());
    EXPECT_NE(dump.find("caps=(0 36 0 179) stretch"), std::string::npos) << dump;
    // Table between the banner and the buttons: top 131, 72 free below.
    const double h = s->view()->bounds().size.height;
    // For a view 667 high this would be a table of 667 - 131 - 72 = 464.
    EXPECT_EQ(s->tableView()->frame(), (ui::Rect{0, 131, 375, h - 131 - 72}));
    EXPECT_EQ(s->navBtn()->title(), "我的抵扣券");
    EXPECT_EQ(s->navBtn()->frame().size, (ui::Size{80, 25}));
}

TEST_F(CouponTest, OnAPhoneWithAHomeIndicatorTheTablesMoveDown) {
    // Has to happen before the screen opens, so that its first layout already sees the cutout.
    ui::Screen::mainScreen().simulateCutout();
    auto s = openClaimList();
    const double h = s->view()->bounds().size.height;
    // Against the plain phone the top moves from 131 to 155, which is 24 more, and the space kept
    // free below grows from 72 to 106, which is 34 more.
    EXPECT_EQ(s->tableView()->frame(), (ui::Rect{0, 155, s->view()->bounds().size.width, h - 155 - 106}));
    tap(*s->navBtn());
    idle();
    // Gives the push time to finish before the top controller is looked up and its layout read.
    driver.advance(1s);
    auto* mine = dynamic_cast<sdk::QNSuMyCouponVC*>(nav->topViewController());
    ASSERT_NE(mine, nullptr);
    // The tab bar moves by the same 24: it starts at 64 on the plain phone and at 88 here.
    EXPECT_EQ(mine->topView()->frame().origin.y, 88);
}

TEST_F(CouponTest, ClaimingOneAsATapOnItsRow) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;  // nothing: the platform's
        const char* toast;
        std::vector<double> heightsAfter;
        bool claimedAtPlatform;
    };
    // Only a status of 1 collapses the row. A refusal or a null status shows the server's own
    // text. A cut or undecodable answer has no text to show, so the general server error appears
    // instead.
    const Case cases[] = {
        {"success", std::nullopt, "领取成功", {110, 0, 0}, true},
        {"refused", ChannelAnswer::dictionary(json(R"({"a":0,"b":"今日已领完"})")), "今日已领完", {110, 0, 110}, false},
        {"cut", ChannelAnswer::cut(), "服务器错误", {110, 0, 110}, false},
        {"no status", ChannelAnswer::dictionary(json(R"({"a":null,"b":"稍后再试"})")), "稍后再试", {110, 0, 110}, false},
        {"not decodable", ChannelAnswer::raw("%%%"), "服务器错误", {110, 0, 110}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        // Comes after freshCase, which clears overrides, and before the tap that sends the claim.
        if (c.answer) server.answer(kClaim, *c.answer);
        auto s = openClaimList();
        // Row 2 is coupon 13. It lies directly under the row of no height, so the tap also checks
        // that the hidden row does not take the touch.
        tapRow(*s->tableView(), 2);
        waitForRequests(kClaim, 1);
        const ChannelRequest r = lastRequest(kClaim);
        EXPECT_EQ(r.transport, ChannelTransport::Coded);
        // The coupon id goes as a number.
        EXPECT_EQ(fieldsJson(r), R"({"cid":13,"username":"u1"})");
        // The toast is the sign that the answer has been handled. Heights read before it would
        // still be the old ones, and the failing cases would pass without proving anything.
        ASSERT_TRUE(pumpUntil([&] { return !toasts(*s->view()).empty(); }));
        app->layoutIfNeeded();
        EXPECT_EQ(toasts(*s->view()).back(), c.toast);
        EXPECT_EQ(heights(*s), c.heightsAfter);
        // An overridden answer is given in place of the platform's, so the platform's own record
        // changes only in the success case.
        EXPECT_EQ(platform->coupons()[2].claimed, c.claimedAtPlatform);
        // Still one list request: the row collapsed because the record on the screen was marked,
        // not because a fresh list came.
        EXPECT_EQ(requestCount(kList), 1u);
    }
}

TEST_F(CouponTest, ClaimingAllEmptiesTheListWithoutAskingForItAgain) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;
        const char* toast;
        size_t rowsAfter;
    };
    // Here success removes the records themselves, 3 to 0, while claiming a single coupon keeps
    // its record and gives the row no height. Each failure leaves all three.
    const Case cases[] = {
        {"success", std::nullopt, "领取成功", 0},
        {"refused", ChannelAnswer::dictionary(json(R"({"a":-1,"b":"活动已结束"})")), "活动已结束", 3},
        {"cut", ChannelAnswer::cut(), "服务器错误", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        if (c.answer) server.answer(kClaimAll, *c.answer);
        auto s = openClaimList();
        ui::Button* all = sceneButton(*s, "一键领取");
        ASSERT_NE(all, nullptr);
        tap(*all);
        waitForRequests(kClaimAll, 1);
        const ChannelRequest r = lastRequest(kClaimAll);
        EXPECT_EQ(r.transport, ChannelTransport::Coded);
        // Claiming all names the game and the user but no coupon, unlike the single claim with its
        // cid.
        EXPECT_EQ(fieldsJson(r), R"({"gid":"1001","username":"u1"})");
        ASSERT_TRUE(pumpUntil([&] { return !toasts(*s->view()).empty(); }));
        app->layoutIfNeeded();
        EXPECT_EQ(toasts(*s->view()).back(), c.toast);
        EXPECT_EQ(s->dataSource().size(), c.rowsAfter);
        // The table has to agree with the data source. A list emptied without a reload would still
        // report three rows.
        EXPECT_EQ(s->tableView()->numberOfRows(0), int(c.rowsAfter));
        EXPECT_EQ(requestCount(kList), 1u);
    }
}

TEST_F(CouponTest, AClaimAnsweredAfterClaimAllEmptiedTheListOnlyToasts) {
    // Holds the single claim's answer under the name "one" until the test releases it. The claim
    // for all is not overridden, so the platform answers it at once and overtakes the first.
    server.answerWhen(
        kClaim, [](const ChannelRequest&) { return true; },
        ChannelAnswer::dictionary(json(R"({"a":1,"b":"ok"})")).heldBy("one"));
    auto s = openClaimList();
    // Keeps a reference to the record of its own, because the list drops its records when
    // everything is claimed and the mark is checked after that.
    auto record = s->coupons()[0];
    tapRow(*s->tableView(), 0);
    // The first claim must have reached the server before the second button is tapped, otherwise
    // the order this test is about would be left to chance.
    ASSERT_TRUE(server.waitForHeld("one", 1, kRealTimeBound));
    tap(*sceneButton(*s, "一键领取"));
    ASSERT_TRUE(pumpUntil([&] { return s->dataSource().empty(); }));
    driver.advance(3s);  // the first toast goes
    server.release("one");
    // This wait works only because the earlier toast has gone. With that one still on the screen
    // it would end at once, before the late answer was handled.
    ASSERT_TRUE(pumpUntil([&] { return !toasts(*s->view()).empty(); }));
    // The success text is the screen's own: the server's "ok" is not shown.
    EXPECT_EQ(toasts(*s->view()), std::vector<std::string>{"领取成功"});
    EXPECT_EQ(s->tableView()->numberOfRows(0), 0);
    // The record the answer named is marked; no row came back for it.
    EXPECT_TRUE(record->is_get.flag());
    EXPECT_EQ(requestCount(kList), 1u);
}

TEST_F(CouponTest, TheBoxPageOpensOnlyAsAWebAddress) {
    struct Case {
        const char* url;
        bool opened;
    };
    // Only the https address may be handed to the application. The other two leave the count of
    // opened addresses unchanged and write to the log.
    const Case cases[] = {{"https://box.example/wap", true}, {"qirnel://rw", false}, {"", false}};
    auto s = openClaimList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The address changes while the screen stays open, so the button has to read it at the
        // time of the tap and not when the screen loads.
        vale().setIosWapBoxUrl(std::string(c.url));
        const size_t before = app->openedURLs().size();
        // Starts just before the tap, so that lines from opening the screen cannot satisfy the
        // check for a logged refusal.
        LogCapture log;
        tap(*sceneButton(*s, "去盒子"));
        driver.advance(100ms);
        EXPECT_EQ(app->openedURLs().size(), before + (c.opened ? 1 : 0));
        if (c.opened) EXPECT_EQ(app->openedURLs().back(), c.url);
        if (!c.opened) EXPECT_FALSE(log.allLines().empty());
        EXPECT_EQ(nav->topViewController(), s.get());
    }
}

TEST_F(CouponTest, MyCouponsFromTheBarButtonWithTabsAndPages) {
    std::vector<ClaimCoupon> held;
    // Seven coupons of 1 to 7 yuan with thresholds of 10 to 70. They arrive as pages of 3, 3 and
    // 1, so the data source grows 3, 6, 7.
    for (int i = 1; i <= 7; ++i) held.push_back({100 + i, std::to_string(i), std::to_string(10 * i)});
    // Belongs to the other tab: it must not show up among the first seven, and it is the single
    // record once status "0" is asked for.
    held.push_back({200, "8", "80", "", "2026-01-01", "旧游戏", false, false});
    platform->setMyCoupons(held);
    auto list = openClaimList();
    tap(*list->navBtn());
    driver.advance(1s);
    auto* s = dynamic_cast<sdk::QNSuMyCouponVC*>(nav->topViewController());
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return s->dataSource().size() == 3; }));
    app->layoutIfNeeded();
    pump();
    ChannelRequest r = lastRequest(kMine);
    EXPECT_EQ(r.transport, ChannelTransport::Form);
    EXPECT_EQ(fieldsJson(r), R"({"appid":"77","cpsId":")" + vale().chanelid().value_or("?") +
                                 R"(","gid":"1001","pagecode":"1","status":"1","username":"u1"})");
    EXPECT_EQ(s->navTitleL()->text(), "我的抵扣券");
    // The third part is put together from the first two: threshold 10 and amount 1 give "满10减1".
    EXPECT_EQ(rowTexts(*s->tableView()).at(0), "¥1 | 满10可用 | 满10减1 | 测试游戏可用 | 2026-12-31到期");
    EXPECT_TRUE(showsCard(*s, "qn_tab_myCouponBg1.png"));
    EXPECT_EQ(s->topView()->frame(), (ui::Rect{0, 64, 375, 45}));
    EXPECT_EQ(s->tableView()->frame().origin.y, 109);

    // Pages 2 and 3 (the last), one cut on the way: the retry asks for the same page. The cut
    // is held until the list has come to rest, so that no scroll pulls again on its own.
    std::atomic<bool> cutNext{false};
    // Clearing the flag while answering limits the cut to one request. The retry no longer matches
    // and gets the platform's real page 3.
    server.answerWhen(
        kMine, [&](const ChannelRequest&) { return cutNext.load(); },
        [&](const ChannelRequest&) {
            cutNext = false;
            return ChannelAnswer::cut().heldBy("cut");
        });
    dragToEnd(*s, kMine);
    ASSERT_TRUE(pumpUntil([&] { return s->dataSource().size() == 6; }));
    EXPECT_EQ(lastRequest(kMine).text("pagecode"), "2");
    cutNext = true;
    dragToEnd(*s, kMine);
    EXPECT_EQ(lastRequest(kMine).text("pagecode"), "3");
    ASSERT_TRUE(server.waitForHeld("cut", 1, kRealTimeBound));
    driver.advance(3s);
    // Counted while the cut is still held, so any request sent on its own after the release would
    // show as a difference.
    const size_t asked = requestCount(kMine);
    server.release("cut");
    ASSERT_TRUE(pumpUntil([&] { return !s->isPageRequestPending(); }));
    idle();
    EXPECT_EQ(requestCount(kMine), asked);
    // The page number moves only with a page that arrived. It stays at 2, which is why the next
    // pull asks for page 3 again and skips nothing.
    EXPECT_EQ(s->page, 2);
    EXPECT_EQ(s->dataSource().size(), 6u);
    EXPECT_EQ(footerState(*s), "idle");
    dragToEnd(*s, kMine);
    EXPECT_EQ(lastRequest(kMine).text("pagecode"), "3");
    ASSERT_TRUE(pumpUntil([&] { return s->dataSource().size() == 7; }));
    ASSERT_TRUE(pumpUntil([&] { return footerState(*s) == "已全部加载完毕"; }));
    const size_t atEnd = requestCount(kMine);
    // A plain drag of 400 points upwards. The list is complete, so this must not lead to a
    // request.
    drag({187, 600}, {187, 200}, 10, 20ms);
    idle();
    EXPECT_EQ(requestCount(kMine), atEnd);

    // The unusable tab: status "0" from page 1, the other card; tapping it again sends nothing.
    ui::Button* unusable = nullptr;
    for (const auto& v : s->topView()->subviews())
        if (v->tag() == 11) unusable = dynamic_cast<ui::Button*>(v.get());
    ASSERT_NE(unusable, nullptr);
    tap(*unusable);
    // One record and not eight: changing the tab replaces the list and does not append to it.
    ASSERT_TRUE(pumpUntil([&] { return s->dataSource().size() == 1; }));
    driver.advance(3s);
    // The table keeps its scroll position over a reload, as a table does: back to the top.
    s->tableView()->scrollToRow({0, 0}, ui::TableView::ScrollPosition::Top, false);
    app->layoutIfNeeded();
    pump();
    r = lastRequest(kMine);
    EXPECT_EQ(r.text("status"), "0");
    EXPECT_EQ(r.text("pagecode"), "1");
    EXPECT_EQ(s->status(), "0");
    // The selected tab is disabled, which is what keeps the second tap below from sending
    // anything.
    EXPECT_FALSE(unusable->isEnabled());
    EXPECT_EQ(s->indicator.lock()->center().x, unusable->center().x);
    EXPECT_TRUE(showsCard(*s, "qn_tab_myCouponBg0.png"));
    EXPECT_EQ(rowTexts(*s->tableView()).at(0), "¥8 | 满80可用 | 满80减8 | 旧游戏可用 | 2026-01-01到期");
    const size_t after = requestCount(kMine);
    tap(*unusable);
    idle();
    EXPECT_EQ(requestCount(kMine), after);
}

TEST_F(CouponTest, MyCouponsBadAnswersAndEmptyList) {
    // "taken" says whether the answer counts as a page. If it does not, the list stays empty and
    // the page number stays 0. "warnKey" is the field the log line must name, or null where none
    // is checked.
    struct Case {
        const char* what;
        ChannelAnswer answer;
        bool taken;
        size_t rows;
        int32_t page;
        const char* warnKey;
    };
    // Built once outside the loop: a single page of 100,000 small objects, to check that a huge
    // list is taken whole.
    std::string many = R"({"now_page":1,"total_page":1,"lists":[)";
    for (int i = 0; i < 100000; ++i) many += std::string(i ? "," : "") + R"({"coupon_money":)" + std::to_string(i) + "}";
    many += "]}";
    // The page number decides. Without it even a good entry is dropped, while the text "2" is read
    // as 2. Entries that are not objects are skipped one by one, so [1, {...}, "x"] leaves one
    // row. 2147483648 does not fit an int32 and becomes 2147483646, so that page plus one still
    // fits.
    const Case cases[] = {
        {"empty", ChannelAnswer::json(json(R"({"now_page":1,"total_page":0,"lists":[]})")), true, 0, 1, nullptr},
        {"no page number", ChannelAnswer::json(json(R"({"lists":[{"coupon_money":1}]})")), false, 0, 0, "now_page"},
        {"wrong types", ChannelAnswer::json(json(R"({"now_page":"2","total_page":[],"lists":{"a":1}})")), true, 0, 2,
         "lists"},
        {"not JSON", ChannelAnswer::raw("nope", "application/json"), false, 0, 0, nullptr},
        {"non-object entries", ChannelAnswer::json(json(R"({"now_page":1,"lists":[1,{"coupon_money":2},"x"]})")), true,
         1, 1, "lists"},
        {"2^31", ChannelAnswer::json(json(R"({"now_page":2147483648,"total_page":1,"lists":[]})")), true, 0,
         2147483646, nullptr},
        {"100,000 entries", ChannelAnswer::raw(many, "application/json"), true, 100000, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer(kMine, c.answer);
        auto s = std::make_shared<sdk::QNSuMyCouponVC>();
        // Opened before the screen is shown, because the first page is asked for and judged while
        // the screen loads.
        LogCapture log;
        show(s);
        waitForRequests(kMine, 1);
        // The refresh footer appears once a page has been taken, so it marks the end of handling.
        // The long limit is for the 100,000 entries. A refused answer gives no such sign, so the
        // test can only let things settle.
        if (c.taken)
            ASSERT_TRUE(pumpUntil([&] { return s->tableView()->refreshFooter() != nullptr; }, 120s));
        else
            idle();
        EXPECT_EQ(s->dataSource().size(), c.rows);
        EXPECT_EQ(s->page, c.page);
        if (c.taken && c.page >= s->totalPage)
            ASSERT_TRUE(pumpUntil([&] { return footerState(*s) == "已全部加载完毕"; }));
        if (c.warnKey) EXPECT_TRUE(warned(log, kMine, c.warnKey)) << "no WARN line naming " << c.warnKey;
        // Takes the screen down and empties the log, so that the next case's wait for one request
        // is not met by this one's.
        window.reset();
        nav.reset();
        server.clearRequests();
    }
}

TEST_F(CouponTest, AnswersAfterTheScreensWentChangeNothing) {
    // One body serves all three paths, with a status, a text and a list in it. They share the name
    // "late", so the held answers are counted together and released at once.
    for (const char* path : {kList, kClaim, kClaimAll})
        server.answerWhen(
            path, [](const ChannelRequest&) { return true; },
            ChannelAnswer::dictionary(json(R"({"a":1,"b":"ok","c":{"data":[{"cid":1}]}})")).heldBy("late"));
    auto s = sdk::QNSuCouponVC::fromStoryboard();
    ASSERT_NE(s, nullptr);
    show(s);
    ASSERT_TRUE(server.waitForHeld("late", 1, kRealTimeBound));
    // The real list answer is being held, so a list is handed in directly. Without it there would
    // be no record to claim.
    s->didLoadList(json(R"({"a":1,"c":{"data":[{"cid":5}]}})"));
    s->getCoupon(s->coupons()[0]);
    s->getAllCoupons();
    // List, claim and claim for all must be waiting before the screen closes. One that had not
    // been sent yet would not be tested.
    ASSERT_TRUE(server.waitForHeld("late", 3, kRealTimeBound));
    closeBeforeLateAnswers(s);
}

}  // namespace
}  // namespace velto::test
