// The gift packs page: the first list (type 0), the type buttons, claims and copies as taps on the
// rows' buttons, each with the request the server got and the screen after success, refusal and
// a cut connection (read from the view tree's dump); a failed list, after which the type of the
// packs shown is selected again; lists the server should not send; and answers that arrive for
// another type or after the page went.
#include <atomic>
#include <memory>
#include <regex>
#include <sstream>

#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/usercentre/qn_gift_vc.h"
#include "port/ui/base/pasteboard.h"
#include "tests/channel_sdk/ui/view_queries.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_gift_platform.h"

namespace velto::test {
namespace {

// The paths by which the server's answers are overridden and its logged requests counted.
constexpr const char* kList = "Sdkdetail/card";
constexpr const char* kClaim = "Card/receive";
// The dump prints colours as fractions of 255: 0x61 is 97 and gives 0.38, 0x37 is 55 and gives
// 0.216, 0xE7 is 231 and gives 0.906.
const char* const kPurple = "bg=(0.38 0.216 0.906 1)";  // "#6137E7"

class GiftTest : public UserCentreListsTest {
protected:
    void SetUp() override {
        UserCentreListsTest::SetUp();
        freshCase();
    }
    // The packs anew, the server's log and overrides cleared, no page.
    void freshCase() {
        // Runs before each test and again for each case in some tables, since a successful claim
        // changes the platform's packs for good.
        clearScreenAndServer();
        gifts = std::make_unique<ChannelGiftPlatform>(server, "u1");
        // The second number is the type: three packs of type 0, one of type 2, none of types 1 and
        // 3. Pack 502 is already claimed, so its row shows a code and a copy button from the
        // start.
        gifts->setPacks({{501, 0, "新手礼包", "NEW-501"},
                         {502, 0, "每日礼包", "DAY-502", "金币x1000", "2026-12-20", "每日可领", true},
                         {503, 0, "周末礼包", "WEEK-503"},
                         {601, 2, "VIP礼包", "VIP-601"}});
        // The general pasteboard is shared by the whole process, so a code copied by an earlier
        // test would otherwise still be there.
        ui::Pasteboard::general().clear();
    }
    // Waits for the expected number of packs and then forces layout, because the tests read the
    // dump and tap buttons straight away. A page that gets another number of packs fails here.
    std::shared_ptr<sdk::QNGiftVC> openPage(size_t rows = 3) {
        auto s = sdk::QNGiftVC::fromStoryboard();
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        show(s);
        EXPECT_TRUE(pumpUntil([&] { return s->dataSource.size() == rows; }));
        app->layoutIfNeeded();
        pump();
        return s;
    }

    // The list as the dump shows it: one line per row, its labels' texts and its button's title
    // and background, "|" between them.
    static std::vector<std::string> rows(sdk::QNGiftVC& s) {
        // The raw strings need the delimiter "re" because the patterns contain a bracket followed
        // by a quote, which would end a plain raw string.
        static const std::regex text(R"re(text="([^"]*)")re"), title(R"re(title\[normal\]="([^"]*)")re"),
            background(R"re(bg=\([^)]*\))re");
        // One inner list per row. A line naming the cell class opens a new one, and lines before
        // the first cell belong to the table and are skipped.
        std::vector<std::vector<std::string>> fields;
        std::istringstream dump(ui::dumpViewTree(*s.tableView.lock()));
        for (std::string line; std::getline(dump, line);) {
            std::smatch m;
            if (line.find("QNGiftCell") != std::string::npos)
                fields.emplace_back();
            else if (fields.empty())
                continue;
            else if (line.find("Label") != std::string::npos)
                // An empty label's line has no text.
                fields.back().push_back(std::regex_search(line, m, text) ? m[1].str() : std::string());
            else if (line.find("Button") != std::string::npos && std::regex_search(line, m, title)) {
                // A match object of its own, so that the title found in m is still there when both
                // are joined, for example as "[领取 bg=(0.38 0.216 0.906 1)]".
                std::smatch bg;
                std::regex_search(line, bg, background);
                fields.back().push_back("[" + m[1].str() + " " + bg[0].str() + "]");
            }
        }
        std::vector<std::string> out;
        for (const auto& f : fields) {
            std::string row;
            // Empty fields keep their separators, so a missing text shows as a gap and cannot
            // shift the fields after it.
            for (size_t i = 0; i < f.size(); ++i) row += (i ? " | " : "") + f[i];
            out.push_back(row);
        }
        return out;
    }
    // The list's height as the root view's constraint line and the table's frame show it.
    static double listHeight(sdk::QNGiftVC& s) {
        // Reads the height constraint from the dump and checks the table's frame against it.
        // Layout must have run since the last change, or the two differ.
        const std::string dump = ui::dumpViewTree(*s.view());
        static const std::regex constraint(R"(giftTable\.height=([0-9.]+))");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(dump, m, constraint)) << dump;
        const double h = std::stod(m[1].str());
        EXPECT_EQ(s.tableView.lock()->frame().size.height, h);
        return h;
    }
    ui::Button& typeButton(sdk::QNGiftVC& s, int type) {
        // The buttons carry their type in the tag, counted from 10: type 0 has tag 10 and type 2
        // has tag 12.
        return *dynamic_cast<ui::Button*>(s.btnsView.lock()->viewWithTag(10 + type));
    }
    sdk::QNGiftCell& cell(sdk::QNGiftVC& s, int row) {
        auto* c = dynamic_cast<sdk::QNGiftCell*>(s.tableView.lock()->cellForRow({0, row}));
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // The dump's line of a type button.
    static std::string line(const ui::View& v) {
        std::string d = ui::dumpViewTree(v);
        // The first line of a dump is the view itself. Cutting there keeps the colours and states
        // of its subviews out of the search.
        return d.substr(0, d.find('\n'));
    }

    std::unique_ptr<ChannelGiftPlatform> gifts;
};

// What the type 0 packs must look like. An unclaimed pack shows its contents, its expiry date and
// a purple claim button. The claimed one shows its code, its note and a grey copy button.
const std::vector<std::string> kTypeZero = {
    "新手礼包 | 钻石x100，金币x5000 | 有效期至：2026-12-31 | [领取 bg=(0.38 0.216 0.906 1)]",
    "每日礼包 | 礼包码：DAY-502 | 每日可领 | [复制 bg=(0.667 0.667 0.667 1)]",
    "周末礼包 | 钻石x100，金币x5000 | 有效期至：2026-12-31 | [领取 bg=(0.38 0.216 0.906 1)]",
};

TEST_F(GiftTest, TheFirstListIsTypeZeroAndAsTallAsItsRows) {
    auto s = openPage();
    ASSERT_EQ(requestCount(kList), 1u);
    const ChannelRequest r = lastRequest(kList);
    EXPECT_EQ(r.transport, ChannelTransport::Form);
    // The type goes out as the text "0" in the field lx.
    EXPECT_EQ(fieldsJson(r), R"({"appid":"77","gid":"1001","lx":"0","username":"u1"})");
    EXPECT_EQ(rows(*s), kTypeZero);
    // Each row is 120 high, and the list is laid out at full height so that the page scrolls and
    // not the table.
    EXPECT_EQ(listHeight(*s), 3 * 120);
    // The panel ends under the list, the page's scroll under the panel; the panel's shadow.
    auto panel = s->giftView.lock();
    // 50 above the list, 360 for the three rows and 12 below make a panel of 422. With 12 above
    // and below it the page scrolls over 446.
    EXPECT_EQ(panel->frame(), (ui::Rect{16, 12, 343, 50 + 360 + 12}));
    EXPECT_EQ(s->scrollView.lock()->contentSize().height, 12 + 422 + 12);
    EXPECT_NE(line(*panel).find("shadow="), std::string::npos) << line(*panel);
    EXPECT_NE(line(*s->view()).find("bg=(0 0 0 0)"), std::string::npos);
    // Type 0 is selected without a tap.
    EXPECT_EQ(s->nowBtn.lock(), s->oneBtn.lock());
    EXPECT_EQ(s->oneBtn.lock()->tag(), 10);
}

TEST_F(GiftTest, TypeButtonsAsTaps) {
    struct Case {
        int type;
        std::vector<std::string> rows;
    };
    // The list sizes run 3, 1, 0, 3, so each step changes the count. That lets the wait below tell
    // the new list from the old one.
    const Case cases[] = {
        {2, {"VIP礼包 | 钻石x100，金币x5000 | 有效期至：2026-12-31 | [领取 bg=(0.38 0.216 0.906 1)]"}},
        {3, {}},
        {0, kTypeZero},
    };
    auto s = openPage();
    // The type selected before the tap, kept so that its button can be checked for having gone
    // back to plain.
    int selected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const size_t before = requestCount(kList);
        tap(typeButton(*s, c.type));
        waitForRequests(kList, before + 1);
        EXPECT_EQ(lastRequest(kList).text("lx"), std::to_string(c.type));
        ASSERT_TRUE(pumpUntil([&] { return s->dataSource.size() == c.rows.size(); }));
        app->layoutIfNeeded();
        EXPECT_EQ(rows(*s), c.rows);
        // Type 3 has no packs: the list shrinks to 0 and the panel to 50 + 0 + 12 = 62.
        EXPECT_EQ(listHeight(*s), 120.0 * double(c.rows.size()));
        EXPECT_EQ(s->giftView.lock()->frame().size.height, 50 + 120.0 * double(c.rows.size()) + 12);
        // The tapped button is the selected one, purple; the one before is plain again.
        const std::string now = line(typeButton(*s, c.type)), was = line(typeButton(*s, selected));
        EXPECT_NE(now.find(kPurple), std::string::npos) << now;
        EXPECT_NE(now.find(" selected"), std::string::npos) << now;
        EXPECT_NE(was.find("bg=(0 0 0 0)"), std::string::npos) << was;
        EXPECT_EQ(was.find(" selected"), std::string::npos) << was;
        EXPECT_EQ(s->selectedType(), c.type);
        selected = c.type;
        // The selected type again: nothing.
        tap(typeButton(*s, c.type));
        idle();
        EXPECT_EQ(requestCount(kList), before + 1);
    }
}

TEST_F(GiftTest, ClaimingAsATapOnTheRowButton) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;  // nothing: the platform's
        const char* toast;
        bool reloads;
        const char* firstRowAfter;
        const char* warnKey;
    };
    // Status 1 or 2, also as the text "1", reloads the list. Status 0, a missing status and a
    // failed request do not. With status 1 the toast is fixed, while a refusal or status 2 shows
    // the server's text.
    const Case cases[] = {
        {"a 1", std::nullopt, "领取成功", true,
         "新手礼包 | 礼包码：NEW-501 | 请在游戏内兑换 | [复制 bg=(0.667 0.667 0.667 1)]", nullptr},
        {"a 2", ChannelAnswer::dictionary(json(R"({"a":2,"b":"已发放到邮箱"})")), "已发放到邮箱", true, nullptr, nullptr},
        {"a 0", ChannelAnswer::dictionary(json(R"({"a":0,"b":"礼包已领完"})")), "礼包已领完", false, nullptr, nullptr},
        {"a as text", ChannelAnswer::dictionary(json(R"({"a":"1","b":"好"})")), "好", true, nullptr, nullptr},
        {"no a", ChannelAnswer::dictionary(json(R"({"b":"稍后再试"})")), "稍后再试", false, nullptr, "a"},
        {"cut", ChannelAnswer::cut(), "服务器错误", false, nullptr, nullptr},
        {"not decodable", ChannelAnswer::raw("%%%"), "服务器错误", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        // An overridden claim never reaches the platform, so the pack stays unclaimed there. That
        // is why a reload after such an answer brings the same rows back.
        if (c.answer) server.answer(kClaim, *c.answer);
        auto s = openPage();
        // Started once the page is up, so that only lines written from the claim onwards are
        // searched.
        LogCapture log;
        tap(*cell(*s, 0).btn.lock());
        waitForRequests(kClaim, 1);
        const ChannelRequest r = lastRequest(kClaim);
        EXPECT_EQ(r.transport, ChannelTransport::Coded);
        // The coded body as the server decoded it: the pack's id as the list gave it (a number).
        EXPECT_EQ(fieldsJson(r), R"({"cardid":501,"username":"u1"})");
        ASSERT_TRUE(pumpUntil([&] { return !toastsOn(*window).empty(); }));
        std::vector<std::string> expected = kTypeZero;
        if (c.firstRowAfter) expected[0] = c.firstRowAfter;
        if (c.reloads) {
            waitForRequests(kList, 2);
            // The reload asks for the selected type, which is still 0.
            EXPECT_EQ(lastRequest(kList).text("lx"), "0");
            // The rows may change a while after the request was logged, so they are compared again
            // on each pass.
            EXPECT_TRUE(pumpUntil([&] {
                app->layoutIfNeeded();
                return rows(*s) == expected;
            }));
        }
        idle();
        // Exactly one toast, and on the window: the claim's message does not belong to the page's
        // own view, as the next check confirms.
        EXPECT_EQ(toastsOn(*window), std::vector<std::string>{c.toast});
        EXPECT_TRUE(toastsOn(*s->view()).empty());
        // One request for opening the page and, where the claim reloads, one more. A second reload
        // would show here.
        EXPECT_EQ(requestCount(kList), c.reloads ? 2u : 1u);
        EXPECT_EQ(rows(*s), expected);
        if (c.warnKey) EXPECT_TRUE(warned(log, kClaim, c.warnKey));
    }
}

TEST_F(GiftTest, CopyPutsTheCodeOnThePasteboardAndToastsATenthOfASecondLaterEachTime) {
    auto s = openPage();
    // The count is needed because both copies put the same text on the pasteboard. Only the change
    // count shows that the second tap copied again.
    const int64_t changes = ui::Pasteboard::general().changeCount();
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        tap(*cell(*s, 1).btn.lock());
        EXPECT_EQ(ui::Pasteboard::general().string(), "DAY-502");
        EXPECT_EQ(ui::Pasteboard::general().changeCount(), changes + i);
        // The two steps pin the delay down: nothing after 99 ms, the toast after one more.
        driver.advance(std::chrono::milliseconds(99));
        EXPECT_TRUE(toastsOn(*window).empty());
        driver.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(toastsOn(*window), std::vector<std::string>{"复制成功"});
        // The toast runs its course before the next tap.
        driver.advance(std::chrono::seconds(3));
        EXPECT_TRUE(toastsOn(*window).empty());
    }
    idle();
    // The copy button sits where the claim button is on other rows, so this makes sure that
    // copying sends no claim and reloads nothing.
    EXPECT_EQ(requestCount(kClaim), 0u);
    EXPECT_EQ(requestCount(kList), 1u);
}

TEST_F(GiftTest, AListThatFailsKeepsTheRows) {
    struct Case {
        const char* what;
        ChannelAnswer answer;
        bool warns;
    };
    // Four ways to fail with the same result for the user. The HTTP 500 carries a valid empty
    // array, so a page that looked at the body alone would wrongly clear the list. Only the
    // well-formed object of the wrong kind has to leave a warning.
    const Case cases[] = {
        {"an error object", ChannelAnswer::json(json(R"({"a":0,"b":"参数错误"})")), true},
        {"not JSON", ChannelAnswer::raw("<html>busy</html>", "application/json"), false},
        {"HTTP 500", ChannelAnswer::bare(500, "[]"), false},
        {"cut", ChannelAnswer::cut(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        auto s = openPage();
        // Shared and captured by value, so the flag stays valid for as long as the server keeps
        // the override, even past this round of the loop.
        auto failing = std::make_shared<std::atomic<bool>>(true);
        server.answerWhen(kList, [failing](const ChannelRequest&) { return failing->load(); }, c.answer);
        LogCapture log;
        tap(typeButton(*s, 1));
        waitForRequests(kList, 2);
        EXPECT_EQ(lastRequest(kList).text("lx"), "1");
        // A failed list puts its toast on the page's view, unlike the messages of a claim, which
        // go on the window.
        ASSERT_TRUE(pumpUntil([&] { return !toastsOn(*s->view()).empty(); }));
        idle();
        EXPECT_EQ(toastsOn(*s->view()), std::vector<std::string>{"服务器错误"});
        EXPECT_EQ(rows(*s), kTypeZero);
        EXPECT_EQ(listHeight(*s), 360);
        if (c.warns) EXPECT_TRUE(warned(log, kList, "(body)"));
        // The type of the packs shown is the selected one again (a claim's reload asks for it),
        // and the tapped one is plain.
        EXPECT_EQ(s->selectedType(), 0);
        const std::string shown = line(typeButton(*s, 0)), tapped = line(typeButton(*s, 1));
        EXPECT_NE(shown.find(kPurple), std::string::npos) << shown;
        EXPECT_NE(shown.find(" selected"), std::string::npos) << shown;
        EXPECT_NE(tapped.find("bg=(0 0 0 0)"), std::string::npos) << tapped;
        EXPECT_EQ(tapped.find(" selected"), std::string::npos) << tapped;
        // So tapping it again asks again.
        failing->store(false);
        tap(typeButton(*s, 1));
        waitForRequests(kList, 3);
        EXPECT_EQ(lastRequest(kList).text("lx"), "1");
        ASSERT_TRUE(pumpUntil([&] { return s->dataSource.empty(); }));
        EXPECT_EQ(s->selectedType(), 1);
    }
}

TEST_F(GiftTest, PacksTheServerShouldNotSendShowWhatCanBeFilled) {
    // The number, the text and the null are dropped with a warning, and three objects remain. The
    // first has its status, name and code in unexpected types: the text "1" counts as claimed, and
    // the numbers 123 and 456 are shown as digits. A null status or "no" counts as unclaimed.
    server.answer(kList, ChannelAnswer::json(json(R"([1,"x",null,
        {"id":"7","name":123,"status":"1","code":456,"card_context":[]},{"status":null},{"id":"8","status":"no"}])")));
    LogCapture log;
    auto s = openPage(3);
    EXPECT_EQ(rows(*s), (std::vector<std::string>{"123 | 礼包码：456 |  | [复制 bg=(0.667 0.667 0.667 1)]",
                                                  " |  | 有效期至： | [领取 bg=(0.38 0.216 0.906 1)]",
                                                  " |  | 有效期至： | [领取 bg=(0.38 0.216 0.906 1)]"}));
    EXPECT_EQ(listHeight(*s), 360);
    EXPECT_TRUE(warned(log, kList, "(body)"));
    // A pack without an id is claimed without one; an id given as a text goes back as that text.
    struct Case {
        int row;
        const char* fields;
    };
    // Row 1 has no id, so the field is left out and not sent empty. Row 2 sends "8" in quotes,
    // unlike pack 501, whose numeric id goes out as a number.
    const Case cases[] = {{1, R"({"username":"u1"})"}, {2, R"({"cardid":"8","username":"u1"})"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const size_t before = requestCount(kClaim);
        tap(*cell(*s, c.row).btn.lock());
        waitForRequests(kClaim, before + 1);
        EXPECT_EQ(fieldsJson(lastRequest(kClaim)), c.fields);
        ASSERT_TRUE(pumpUntil([&] { return !toastsOn(*window).empty(); }));
        EXPECT_EQ(toastsOn(*window).back(), ChannelGiftPlatform::kUnknown);
        // The toast has to be gone before the next case, or its wait for a toast would end at
        // once.
        driver.advance(std::chrono::seconds(3));
    }
    // A copy of a code given as a number copies its digits.
    tap(*cell(*s, 0).btn.lock());
    EXPECT_EQ(ui::Pasteboard::general().string(), "456");
}

TEST_F(GiftTest, AHundredThousandPacksScrollInsideTheirPanel) {
    // Packs with only an id, a name and a status, to keep the text small and to leave contents and
    // expiry empty in the rows.
    std::string many = "[";
    for (int i = 0; i < 100000; ++i)
        many += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"name":"礼包)" + std::to_string(i) +
                R"(","status":0})";
    many += "]";
    // Replaces the answer for type 0 only. Type 2 still comes from the platform and supplies the
    // short list at the end.
    server.answerWhen(
        kList, [](const ChannelRequest& r) { return r.text("lx") == "0"; }, ChannelAnswer::raw(many, "application/json"));
    // Opened by hand and not with openPage, because loading this many packs needs a longer limit
    // than the helper gives.
    auto s = sdk::QNGiftVC::fromStoryboard();
    ASSERT_NE(s, nullptr);
    show(s);
    ASSERT_TRUE(pumpUntil([&] { return s->dataSource.size() == 100000; }, std::chrono::seconds(120)));
    app->layoutIfNeeded();
    pump();
    auto table = s->tableView.lock();
    // Beyond kMaxLaidOutRows the table stops growing and scrolls by itself. At full height it
    // would be 12,000,000 points tall, with every row in view and a cell for each.
    EXPECT_EQ(listHeight(*s), sdk::QNGiftVC::kMaxLaidOutRows * 120.0);
    EXPECT_TRUE(table->isScrollEnabled());
    EXPECT_LE(table->visibleCells().size(), size_t(sdk::QNGiftVC::kMaxLaidOutRows));
    // The last pack is there to reach.
    table->scrollToRow({0, 99999}, ui::TableView::ScrollPosition::Bottom, false);
    app->layoutIfNeeded();
    EXPECT_EQ(rows(*s).back(), "礼包99999 |  | 有效期至： | [领取 bg=(0.38 0.216 0.906 1)]");
    // A short list after it shows from its first row, laid out whole again.
    tap(typeButton(*s, 2));
    ASSERT_TRUE(pumpUntil([&] { return s->dataSource.size() == 1; }));
    app->layoutIfNeeded();
    EXPECT_EQ(rows(*s), (std::vector<std::string>{
                            "VIP礼包 | 钻石x100，金币x5000 | 有效期至：2026-12-31 | [领取 bg=(0.38 0.216 0.906 1)]"}));
    // Back under the limit, all of the state for the long list must be undone: the height, the
    // table's own scrolling and the offset. A leftover offset would push the single row out of
    // sight.
    EXPECT_EQ(listHeight(*s), 120);
    EXPECT_FALSE(table->isScrollEnabled());
    EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(GiftTest, AnAnswerForATypeNoLongerSelectedReachesNothing) {
    auto s = openPage();
    // Holds only the answer for type 2, so the type asked for after it is answered first.
    server.answerWhen(
        kList, [](const ChannelRequest& r) { return r.text("lx") == "2"; },
        ChannelAnswer::json(json(R"([{"id":9,"name":"迟到的礼包"}])")).heldBy("late"));
    tap(typeButton(*s, 2));
    ASSERT_TRUE(server.waitForHeld("late", 1, std::chrono::milliseconds(5000)));
    // Type 0 is selected again while type 2 is still under way, so the answer to come belongs to a
    // type that is no longer selected.
    tap(typeButton(*s, 0));
    // The third request, after the one on opening and the one for type 2. The late answer is
    // released only when this one has been sent.
    waitForRequests(kList, 3);
    idle(1);
    server.release("late");
    idle();
    // A page that took the answer regardless would show the single late pack under the button of
    // type 0.
    EXPECT_EQ(rows(*s), kTypeZero);
    EXPECT_EQ(s->selectedType(), 0);
}

TEST_F(GiftTest, AnswersAfterThePageWentChangeNothing) {
    server.answerWhen(
        kClaim, [](const ChannelRequest&) { return true; },
        ChannelAnswer::dictionary(json(R"({"a":1,"b":"ok"})")).heldBy("late"));
    auto s = openPage();
    tap(*cell(*s, 0).btn.lock());
    ASSERT_TRUE(server.waitForHeld("late", 1, std::chrono::milliseconds(5000)));
    // Set only now, because openPage above needs the real list. The same name "late" makes the
    // claim and the list count as two held answers and go out together.
    server.answerWhen(
        kList, [](const ChannelRequest&) { return true; }, ChannelAnswer::json(json("[]")).heldBy("late"));
    tap(typeButton(*s, 1));
    ASSERT_TRUE(server.waitForHeld("late", 2, std::chrono::milliseconds(5000)));
    // A copy's toast is due after the page went too.
    tap(*cell(*s, 1).btn.lock());
    std::weak_ptr<sdk::QNGiftVC> weak = s;
    // A second window takes over as the key window, so a toast that still came after the page went
    // would have somewhere to appear and be found.
    auto other = std::make_shared<ui::Window>();
    other->makeKeyAndVisible();
    window.reset();
    nav.reset();
    s.reset();
    // Two requests and a delayed toast are pending at this point. None of them may own the page,
    // or it would live on until they are done.
    EXPECT_TRUE(weak.expired());
    // The held claim answers with status 1, which on a living page reloads the list. The count
    // shows that it no longer does.
    const size_t lists = requestCount(kList);
    server.release("late");
    idle();
    // Well past the tenth of a second after which a copy shows its toast.
    driver.advance(std::chrono::seconds(1));
    EXPECT_TRUE(toastsOn(*other).empty());
    EXPECT_EQ(requestCount(kList), lists);
}

}  // namespace
}  // namespace velto::test
