// The ledgers: each kind opened as the home opens it, the tabs and the source menu driven by
// taps, the requests the server got (path, carrier, exact keys) and the list after success,
// refusal and a cut connection; paging to the end with a failure on the way; answers the
// server should not send; and answers that come after the screen went.
#include <atomic>

#include "channel_sdk/usercentre/qn_su_bill_vc.h"
#include "port/ui/controllers/drop_down_menu.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"

namespace velto::test {
namespace {

// What tells one ledger from another for these tests: the two flags the screen is opened with, and
// the request paths its income and expense tabs must use. The name only labels failures.
struct Kind {
    const char* name;
    bool isPtb, isStars;
    const char* income;
    const char* expense;
};
const Kind kPtb{"platform coins", true, false, "Userexpand/getptblog", "Userexpand/payptblog"};
const Kind kStars{"star coins", false, true, "Sdkhome/getstarcoinlog", "Sdkhome/paystarcoinlog"};
// Vouchers have no flag of their own. A screen with both flags false is the voucher ledger.
const Kind kVouchers{"vouchers", false, false, "Sdkhome/getdjqlog", "Sdkhome/paydjqlog"};

// Adds to the shared list fixture what is particular to a ledger: opening one by kind, reaching
// its expense tab and menu options, and building expected request fields and sample entries.
class LedgerTest : public UserCentreListsTest {
protected:
    // Sets the flags before the screen is shown, because the opening request, titles and menu
    // depend on them. With both set to true, the two flags are raised whatever the kind says. The
    // null check uses EXPECT and a plain return, since ASSERT cannot be used in a function that
    // returns a value.
    std::shared_ptr<sdk::QNSuBillVC> open(const Kind& kind, bool both = false) {
        auto screen = sdk::QNSuBillVC::fromStoryboard();
        EXPECT_NE(screen, nullptr);
        if (!screen) return nullptr;
        screen->isPtb = kind.isPtb || both;
        screen->isStars = kind.isStars || both;
        show(screen);
        return screen;
    }
    // Finds the tab by its tag among the header's direct subviews. A missing tab or a view of
    // another class throws, so the test fails here and not at some later tap.
    ui::Button& expenseButton(sdk::QNSuBillVC& s) {
        for (const auto& v : s.bgView.lock()->subviews())
            if (v->tag() == 11) return dynamic_cast<ui::Button&>(*v);
        throw std::logic_error("no expense tab");
    }
    // Opens the menu and taps option i.
    void pickOption(sdk::QNSuBillVC& s, int i) {
        tap(*s.menu());
        // ASSERT leaves only this helper. If the menu did not open, the option is not tapped, but
        // the calling test goes on with the failure recorded.
        ASSERT_TRUE(s.menu()->isOpen());
        tap(*s.menu()->listView()->subviews().at(size_t(i)));
    }
    // The full field text, with keys in alphabetical order and numbers sent as strings. It is
    // compared whole, so an extra key fails a test just as a missing or renamed one does.
    static std::string expectedFields(const char* screen, const char* page) {
        return std::string(R"({"appid":"77","pagecode":")") + page + R"(","screen":")" + screen +
               R"(","type":"ios","username":"u1"})";
    }
    // Builds n entries that can be told apart by number: i = 8 gives amount "8", date "2026-12-18"
    // and remark "备注8". Dates stay real up to n = 21.
    static std::vector<LedgerEntry> entries(int n, int source = 1) {
        std::vector<LedgerEntry> out;
        for (int i = 1; i <= n; ++i)
            out.push_back({std::to_string(i), "2026-12-" + std::to_string(10 + i), "备注" + std::to_string(i), source});
        return out;
    }
};

TEST_F(LedgerTest, EachKindOpensOnItsIncomeListWithScreenZero) {
    struct Case {
        Kind kind;
        bool both;
        const char* currency;
        const char* title;
        bool menuShown;
        const char* menuTitle;
    };
    const Case cases[] = {
        {kPtb, false, "平台币", "平台币明细", false, ""},
        {kPtb, true, "平台币", "平台币明细", false, ""},  // both flags: platform coins win
        {kStars, false, "星币", "星币明细", true, "后台发放"},
        {kVouchers, false, "代金券", "代金券明细", true, "后台代充"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + (c.both ? " (both flags)" : ""));
        // The counts below start from zero for each kind. Without this, the check for exactly one
        // request would fail from the second case on.
        server.clearRequests();
        platform->setLedger(c.kind.income, {{"5", "2026-12-01 10:00", "充值", 1}, {"12.5", "2026-12-02", "返利", 2}});
        auto s = open(c.kind, c.both);
        waitForRows(*s, 2);
        // An ASSERT, because the next line reads element 0. It also shows that opening a ledger
        // sends one request and no second one for the menu or the tabs.
        ASSERT_EQ(server.requests().size(), 1u);
        const ChannelRequest r = server.requests()[0];
        EXPECT_EQ(r.relativePath, c.kind.income);
        EXPECT_EQ(r.transport, ChannelTransport::Form);
        EXPECT_EQ(fieldsJson(r), expectedFields("0", "1"));
        EXPECT_EQ(s->showL.lock()->text(), c.currency);
        EXPECT_EQ(s->navTitleL()->text(), c.title);
        // A menu that was not added to the view and one that was added but hidden both count as
        // not shown.
        const bool menuIn = s->menu()->superview() != nullptr && !s->menu()->isHidden();
        EXPECT_EQ(menuIn, c.menuShown);
        if (c.menuShown) EXPECT_EQ(s->menu()->title(), c.menuTitle);
        EXPECT_EQ(rowTexts(*s->tableView()),
                  (std::vector<std::string>{"2026-12-01 10:00 | 充值 | +5", "2026-12-02 | 返利 | +12.5"}));
        EXPECT_EQ(footerState(*s), "已全部加载完毕");  // one page of one
        // The table lies under the header, 16 points in from each side.
        const ui::Rect header = s->bgView.lock()->frame();
        const double h = s->view()->bounds().size.height;
        // 343 is a 375-point width less 16 on each side. The table starts 5 points below the
        // header, and its height is what remains, so it ends exactly at the bottom of the view.
        EXPECT_EQ(s->tableView()->frame(), (ui::Rect{16, header.maxY() + 5, 343, h - header.maxY() - 5}));
    }
}

TEST_F(LedgerTest, TabsAndMenuAsTapsAskForTheirListAndFilter) {
    enum class Act { Expense, IncomeAgain, ExpenseThenIncome, Option0, Option2 };
    struct Case {
        const char* what;
        Kind kind;
        Act act;
        const char* path;  // nullptr: no request
        const char* screen;
        bool menuShown;
        const char* menuTitle;
        const char* sign;
    };
    // Opening asks for screen 0, but a tap on a tab asks for screen 1, even when it returns to
    // income. A menu option at index i asks for screen i + 1, so index 2 gives "3". A null menu
    // title goes with the cases where no menu is shown.
    const Case cases[] = {
        {"ptb expense", kPtb, Act::Expense, "Userexpand/payptblog", "1", false, nullptr, "-"},
        {"ptb selected tab again", kPtb, Act::IncomeAgain, nullptr, "0", false, nullptr, "+"},
        {"stars expense", kStars, Act::Expense, "Sdkhome/paystarcoinlog", "1", false, nullptr, "-"},
        {"stars back to income", kStars, Act::ExpenseThenIncome, "Sdkhome/getstarcoinlog", "1", true, "后台发放", "+"},
        {"stars option 金币兑换", kStars, Act::Option0, "Sdkhome/getstarcoinlog", "1", true, "后台发放", "+"},
        {"vouchers expense", kVouchers, Act::Expense, "Sdkhome/paydjqlog", "1", true, "游戏充值", "-"},
        {"vouchers option 渠道代充", kVouchers, Act::Option2, "Sdkhome/getdjqlog", "3", true, "渠道代充", "+"},
        {"vouchers selected tab again", kVouchers, Act::IncomeAgain, nullptr, "0", true, "后台代充", "+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        // Ledgers stay set from one case to the next, so both paths are emptied first. Then only
        // the list that the last request should read gets entries, and rows from the wrong tab
        // cannot pass for the right ones.
        for (const char* p : {c.kind.income, c.kind.expense}) platform->setLedger(p, {});
        // One entry of each source: the filter shows in the rows.
        platform->setLedger(c.path ? c.path : c.kind.income, {{"5", "t1", "r1", 1}, {"6", "t2", "r2", 2}, {"7", "t3", "r3", 3}});
        auto s = open(c.kind);
        waitForRequests(c.kind.income, 1);
        // The opening load must be over before the requests are counted and anything is tapped.
        // Three entries fill a single page, so the footer reaches its end text whether the income
        // list is full or empty.
        ASSERT_TRUE(pumpUntil([&] { return footerState(*s) == "已全部加载完毕"; }));
        const size_t before = server.requests().size();
        switch (c.act) {
            case Act::Expense: tap(expenseButton(*s)); break;
            case Act::IncomeAgain: tap(*s->oneBtn.lock()); break;
            case Act::ExpenseThenIncome:
                // There is no wait between the two taps, so the expense answer may still be on its
                // way when income is asked for. The rows must end up as the income list all the
                // same.
                tap(expenseButton(*s));
                tap(*s->oneBtn.lock());
                break;
            case Act::Option0: pickOption(*s, 1); break;  // "金币兑换" is option 1: screen 2
            case Act::Option2: pickOption(*s, 2); break;
        }
        if (!c.path) {
            // Time for a request that should not have been sent to reach the server. Counting at
            // once could miss it.
            idle();
            EXPECT_EQ(server.requests().size(), before);
        } else {
            // The opening already sent one request to the income path, so acts that end on income
            // wait for the second. The expense path has had none before, so one is enough.
            waitForRequests(c.path, c.act == Act::ExpenseThenIncome || c.act == Act::Option0 || c.act == Act::Option2 ? 2 : 1);
            const ChannelRequest r = lastRequest(c.path);
            EXPECT_EQ(r.transport, ChannelTransport::Form);
            // Option0 taps index 1, which asks for screen 2, so the screen in its table row is not
            // used. The expected rows below make the same replacement, and the two must agree.
            const char* screen = c.act == Act::Option0 ? "2" : c.screen;
            EXPECT_EQ(fieldsJson(r), expectedFields(screen, "1"));
            EXPECT_EQ(s->url(), c.path);
        }
        // The list the request named, with the tab's sign (never the amount's).
        const std::string screen = c.path ? (c.act == Act::Option0 ? "2" : c.screen) : "0";
        // Screen 0 shows all three sources, and any other screen shows only the entry whose source
        // has that number.
        const size_t n = screen == "0" ? 3 : 1;
        std::vector<std::string> rows;
        // Waits for the count and the sign together, as either alone could match before the new
        // list is in. The count is tested first, so rows[0] is not read from an empty list.
        ASSERT_TRUE(pumpUntil([&] {
            app->layoutIfNeeded();
            rows = rowTexts(*s->tableView());
            return rows.size() == n && rows[0].find(std::string(" | ") + c.sign) != std::string::npos;
        })) << (rows.empty() ? "no rows" : rows[0]);
        // A row's text begins with its time, and the entry of source 2 has time "t2". The first
        // two characters therefore tell which source passed the filter.
        if (screen != "0") EXPECT_EQ(rows[0].substr(0, 2), "t" + screen);
        const bool menuIn = s->menu()->superview() != nullptr && !s->menu()->isHidden();
        EXPECT_EQ(menuIn, c.menuShown);
        if (c.menuTitle && c.act != Act::Option0) EXPECT_EQ(s->menu()->title(), c.menuTitle);
        // The underline stands under the selected tab.
        auto line = s->indicator.lock();
        auto now = s->nowBtn.lock();
        ASSERT_TRUE(line && now);
        EXPECT_DOUBLE_EQ(line->frame().midX(), now->frame().midX());
    }
}

// Eight entries come as pages of 3, 3 and 2, so there are three pages in all. Page 2 loads
// normally, page 3 fails twice, and then it loads.
TEST_F(LedgerTest, PagesToTheEndAndAFailedPageIsAskedForAgain) {
    platform->setLedger(kVouchers.income, entries(8));
    // Set by the test and put back to 0 by whichever rule answers, so each failure hits exactly
    // one request. At 0 neither rule applies and the ledger itself answers.
    std::atomic<int> failNext{0};  // 1: cut the next page, 2: refuse it
    server.answerWhen(
        kVouchers.income, [&](const ChannelRequest&) { return failNext.load() == 1; },
        [&](const ChannelRequest&) {
            failNext = 0;
            return ChannelAnswer::cut().heldBy("fail1");
        });
    server.answerWhen(
        kVouchers.income, [&](const ChannelRequest&) { return failNext.load() == 2; },
        [&](const ChannelRequest&) {
            failNext = 0;
            return ChannelAnswer::json(json(R"({"a":0,"b":"请稍后再试"})")).heldBy("fail2");
        });
    auto s = open(kVouchers);
    waitForRows(*s, 3);
    EXPECT_EQ(s->page, 1);
    EXPECT_EQ(s->totalPage, 3);
    EXPECT_EQ(footerState(*s), "idle");

    dragToEnd(*s, kVouchers.income);
    waitForRows(*s, 6);
    EXPECT_EQ(lastRequest(kVouchers.income).text("pagecode"), "2");
    EXPECT_EQ(s->page, 2);

    for (int failure : {1, 2}) {
        SCOPED_TRACE(failure == 1 ? "cut" : "refused");
        failNext = failure;
        const size_t before = requestCount(kVouchers.income);
        dragToEnd(*s, kVouchers.income);
        ASSERT_EQ(requestCount(kVouchers.income), before + 1);
        EXPECT_EQ(lastRequest(kVouchers.income).text("pagecode"), "3");
        // Held until the list has come to rest, so that no scroll pulls again on its own.
        const std::string gate = "fail" + std::to_string(failure);
        ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
        driver.advance(3s);
        server.release(gate);
        // The pending mark must clear after a failure as it does after success, or the pull that
        // follows could not send a request.
        ASSERT_TRUE(pumpUntil([&] { return !s->isPageRequestPending(); }));
        idle();
        // The count is still one higher after the idle time: a failed page is not asked for again
        // until the user pulls.
        EXPECT_EQ(requestCount(kVouchers.income), before + 1);
        // The page number moves only on success. Had it gone to 3 here, the next pull would skip
        // the last two entries.
        EXPECT_EQ(s->page, 2);
        EXPECT_EQ(s->dataSource().size(), 6u);
        EXPECT_EQ(footerState(*s), "idle");
        if (failure == 2) EXPECT_EQ(toasts(*s->view()).back(), "请稍后再试");
    }
    // The retry asks for the same page, which now comes.
    dragToEnd(*s, kVouchers.income);
    EXPECT_EQ(lastRequest(kVouchers.income).text("pagecode"), "3");
    waitForRows(*s, 8);
    EXPECT_EQ(s->page, 3);
    ASSERT_TRUE(pumpUntil([&] { return footerState(*s) == "已全部加载完毕"; }));
    auto rows = rowTexts(*s->tableView());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "2026-12-18 | 备注8 | +8");
    // At the end nothing more is asked.
    const size_t atEnd = requestCount(kVouchers.income);
    // Three separate pulls at the end of the list, since a single one might ask nothing for some
    // other reason.
    for (int i = 0; i < 3; ++i) drag({187, 600}, {187, 200}, 10, 20ms);
    idle();
    EXPECT_EQ(requestCount(kVouchers.income), atEnd);
}

TEST_F(LedgerTest, AnEmptyListAndFailedFirstPagesLeaveTheListAsItWas) {
    // Empty: no rows, the footer says all is loaded, drags ask nothing.
    auto s = open(kPtb);
    waitForRequests(kPtb.income, 1);
    ASSERT_TRUE(pumpUntil([&] { return footerState(*s) == "已全部加载完毕"; }));
    EXPECT_TRUE(rowTexts(*s->tableView()).empty());
    drag({187, 600}, {187, 200}, 10, 20ms);
    idle();
    EXPECT_EQ(requestCount(kPtb.income), 1u);
    driver.advance(3s);  // the list bounces back

    // The expense list holds rows; switching back to income fails in three ways, each leaving
    // the expense rows and their paging as they were.
    platform->setLedger(kPtb.expense, entries(2));
    tap(expenseButton(*s));
    waitForRows(*s, 2);
    idle();
    // Kept for the comparison after the loop, which shows that four failures in a row left the
    // expense rows unchanged.
    const auto shown = rowTexts(*s->tableView());
    ASSERT_EQ(shown.size(), 2u);
    struct Case {
        const char* what;
        ChannelAnswer answer;
        const char* toast;
    };
    const Case cases[] = {
        {"refused", ChannelAnswer::json(json(R"({"a":0,"b":"账号异常"})")), "账号异常"},
        {"cut", ChannelAnswer::cut(), nullptr},
        {"not JSON", ChannelAnswer::raw("<html>502</html>"), nullptr},
        {"HTTP 500", ChannelAnswer::bare(500, "{}"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer(kPtb.income, c.answer);
        const size_t before = requestCount(kPtb.income);
        tap(*s->oneBtn.lock());
        waitForRequests(kPtb.income, before + 1);
        EXPECT_EQ(lastRequest(kPtb.income).text("screen"), "1");
        // Only a refusal brings a text to show. The other failures give no visible sign to wait
        // for, so the test lets things settle instead.
        if (c.toast)
            ASSERT_TRUE(pumpUntil([&] { return !toasts(*s->view()).empty(); }));
        else
            idle();
        EXPECT_EQ(s->dataSource().size(), 2u);
        EXPECT_EQ(s->page, 1);
        if (c.toast) EXPECT_EQ(toasts(*s->view()).back(), c.toast);
        // An old toast must be gone before the next case, or its text could be taken for the new
        // one.
        driver.advance(3s);  // the toast goes
        EXPECT_TRUE(toasts(*s->view()).empty());
        // Tapping a tab that is already selected sends nothing, so the screen has to leave income
        // before the next case can ask for it again.
        tap(expenseButton(*s));  // back, for the next case
        waitForRows(*s, 2);
    }
    EXPECT_EQ(rowTexts(*s->tableView()), shown);
}

TEST_F(LedgerTest, BadAnswersFillWhatTheyCanOrChangeNothingWithAWarning) {
    const std::string big(1 << 20, 'x');
    std::string many = R"({"a":1,"c":{"now_page":1,"total_page":1,"lists":[)";
    // Amounts run from 0 to 99999, which is why the first row expected of this body is "+0". The
    // comma goes before every entry but the first.
    for (int i = 0; i < 100000; ++i) many += std::string(i ? "," : "") + R"({"money":)" + std::to_string(i) + "}";
    many += "]}}";
    struct Case {
        const char* what;
        std::string body;
        size_t rows;  // after the answer; 0 with taken false: the earlier row stays
        // Whether the answer replaces the list. This is separate from the warning: an answer
        // without "lists" is taken as an empty list and still warns.
        bool taken;
        int32_t page;
        const char* warnKey;  // the key a WARN line names, or nullptr
        const char* firstRow;
    };
    // A missing or unusable status or now_page rejects the whole answer, while bad entries inside
    // "lists" are dropped one by one: of five mixed entries only the one with money 9 remains.
    // Page numbers are held in range: -1 becomes 0, and 2147483648, too big for int32_t, becomes
    // 2147483646, so that adding one still fits.
    const Case cases[] = {
        {"numbers as texts", R"({"a":"1","c":{"now_page":"1","total_page":"2","lists":[{"money":"3","time":7,"remark":null}]}})",
         1, true, 1, nullptr, "7 |  | +3"},
        {"no now_page", R"({"a":1,"c":{"total_page":2,"lists":[{"money":1}]}})", 0, false, 0, "now_page", nullptr},
        {"no status", R"({"c":{"now_page":1,"total_page":1,"lists":[{"money":1}]}})", 0, false, 0, "a", nullptr},
        {"status a list", R"({"a":[1],"c":{"now_page":1,"total_page":1,"lists":[]}})", 0, false, 0, "a", nullptr},
        {"c is a list", R"({"a":1,"c":[1,2]})", 0, false, 0, "now_page", nullptr},
        {"now_page a flag-like text", R"({"a":1,"c":{"now_page":"one","lists":[]}})", 0, false, 0, "now_page", nullptr},
        {"no lists", R"({"a":1,"c":{"now_page":1,"total_page":1}})", 0, true, 1, "lists", nullptr},
        {"lists of mixed entries", R"({"a":1,"c":{"now_page":1,"total_page":1,"lists":[3,"x",null,{"money":9},[]]}})",
         1, true, 1, "lists", " |  | +9"},
        {"now_page -1", R"({"a":1,"c":{"now_page":-1,"total_page":-5,"lists":[{"money":1}]}})", 1, true, 0, nullptr,
         " |  | +1"},
        {"now_page 2^31", R"({"a":1,"c":{"now_page":2147483648,"total_page":2147483648,"lists":[{"money":1}]}})", 1,
         true, 2147483646, nullptr, " |  | +1"},
        {"1 MB remark", R"({"a":1,"c":{"now_page":1,"total_page":1,"lists":[{"money":1,"remark":")" + big + R"("}]}})",
         1, true, 1, nullptr, nullptr},
        {"100,000 entries", many, 100000, true, 1, nullptr, " |  | +0"},
    };
    auto s = open(kPtb);
    waitForRequests(kPtb.income, 1);
    // Lets the opening answer finish first, so it cannot arrive among the bad ones and change the
    // list.
    idle();
    // A known row first, so that "changes nothing" can be seen.
    badFirstPages(*s, kPtb.income, cases, [] { return json(R"({"money":"42"})"); }, nullptr,
                  [&] { return rowTexts(*s->tableView()); });
}

TEST_F(LedgerTest, AnswersAfterTheScreenWentChangeNothing) {
    // Five entries make two pages, so there is a next page for the drag to ask for.
    platform->setLedger(kVouchers.income, entries(5));
    auto s = open(kVouchers);
    waitForRows(*s, 3);
    // The next page and a filter's first page are held at the server while the screen goes.
    server.answerWhen(
        kVouchers.income, [](const ChannelRequest&) { return true; },
        ChannelAnswer::json(json(R"({"a":1,"c":{"now_page":2,"total_page":2,"lists":[{"money":1}]}})")).heldBy("late"));
    dragToEnd(*s, kVouchers.income);
    pickOption(*s, 1);
    // Both requests must have reached the server before the screen closes. Otherwise only one
    // answer, or none, would come late and the test would prove less.
    ASSERT_TRUE(server.waitForHeld("late", 2, kRealTimeBound));
    closeBeforeLateAnswers(s);
}

}  // namespace
}  // namespace velto::test
