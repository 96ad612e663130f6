// The server-opening page from its scene: the first page as it loads (request, rows, badges, the
// dynamic-opening explanation coming and going), the next pages through the load-more footer
// with failures on the way, the end and the empty list, first pages that fail, answers the server
// should not send, and answers that come after the page went.
#include <optional>

#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/usercentre/qn_server_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/screen.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/channel_sdk/usercentre/welfare_lists_fixture.h"

namespace velto::test {
namespace {

// Checks what the page asks for and what it makes of the answers. A test puts servers into games
// or a ready answer on server, opens the page and waits until its rows or its request are in. The
// rows and the explanation are then flattened into strings, so one comparison covers text, order
// and colour, while page, totalPage and dataSource are read straight from the controller. The
// request log and the window can outlive one opening, so tests that open or reload again count
// requests from a number taken beforehand or drop the window between rounds.
constexpr const char* kServerList = "Server/lists2";

class ServerListTest : public WelfareListsTest {
protected:
    // Uses EXPECT because ASSERT macros need a function returning void. A scene that does not load
    // therefore comes back as null, for the caller to check before using it.
    std::shared_ptr<sdk::QNServerVC> open() {
        auto s = sdk::QNServerVC::fromStoryboard();
        EXPECT_NE(s, nullptr);
        if (s) show(s);
        return s;
    }
    // The rows, laid out, once nothing is on its way any more.
    void waitForRows(sdk::QNServerVC& s, size_t n) {
        // The qualified name is needed: this method hides the fixture's own waitForRows, and a
        // bare call would recurse.
        UserCentreListsTest::waitForRows(s, n);
        idle();
    }
    // The rows as shown: the labels' texts, and the badge's colour ("grey" or "purple").
    static std::vector<std::string> rows(ui::TableView& table) {
        std::vector<ui::TableViewCell*> cells = table.visibleCells();
        // The strings are compared in order, so the cells are put from top to bottom by their
        // frames instead of relying on the order the table hands them out.
        std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->frame().origin.y < b->frame().origin.y; });
        std::vector<std::string> out;
        for (ui::TableViewCell* c : cells) {
            auto* cell = dynamic_cast<sdk::QNServerCell*>(c);
            if (!cell) continue;
            std::vector<std::string> texts;
            labelTexts(*cell, texts);
            std::string line;
            // A time made of an empty day and an empty hour is a single space, so between two
            // separators it reads as " |   | " with three spaces.
            for (size_t i = 0; i < texts.size(); ++i) line += (i ? " | " : "") + texts[i];
            const auto bg = cell->statusL.lock()->backgroundColor();
            // The colours are compared exactly. A badge of some other colour ends in "(?)", which
            // makes the row's comparison fail with the row's text in the message.
            line += bg == ui::Color{2.0 / 3, 2.0 / 3, 2.0 / 3, 1}          ? " (grey)"
                    : bg == sdk::colorWithHexString("#6137E7") ? " (purple)"
                                                                : " (?)";
            out.push_back(line);
        }
        return out;
    }
    // The explanation above the list as the dump shows it: "none" or its labels' lines.
    static std::string header(sdk::QNServerVC& s) {
        auto head = s.tableView()->tableHeaderView();
        if (!head) return "none";
        std::string out = "frame=" + ui::toString(head->frame());
        // Only labels directly under the header view are listed; a label nested deeper would not
        // appear in the string.
        for (const auto& sub : head->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(sub.get()))
                out += " | " + ui::toString(l->frame()) + " " + l->text();
        return out;
    }
    // Odd numbers are open and even ones are not: servers(2) gives 双线1服 on 12-11, open, and 双线2服
    // on 12-12, not yet open. Tests rely on this for the badge they expect.
    static std::vector<GameServer> servers(int n) {
        std::vector<GameServer> out;
        for (int i = 1; i <= n; ++i)
            out.push_back({"双线" + std::to_string(i) + "服", "12-" + std::to_string(10 + i), "10:00", i % 2 == 1});
        return out;
    }
};

TEST_F(ServerListTest, FirstPageShowsServersWithTheirBadges) {
    games->setServers({{"双线1服", "12-15", "10:00", true}, {"双线2服", "12-16", "14:00", false}});
    auto s = open();
    ASSERT_NE(s, nullptr);
    waitForRows(*s, 2);
    ASSERT_EQ(server.requests().size(), 1u);
    const ChannelRequest r = server.requests()[0];
    EXPECT_EQ(r.relativePath, kServerList);
    EXPECT_EQ(r.transport, ChannelTransport::Form);
    EXPECT_EQ(fieldsJson(r), R"({"gid":")" + vale().gameID().value_or("?") + R"(","pagecode":"1"})");
    EXPECT_EQ(rows(*s->tableView()), (std::vector<std::string>{"双线1服 | 12-15 10:00 | 已开服 (grey)",
                                                               "双线2服 | 12-16 14:00 | 未开服 (purple)"}));
    EXPECT_EQ(s->tableView()->rowHeight(), 44);
    EXPECT_EQ(s->tableView()->frame(), s->view()->bounds());
    EXPECT_EQ(s->view()->backgroundColor(), ui::Color::clear());
    EXPECT_EQ(s->tableView()->backgroundColor(), ui::Color::clear());
    EXPECT_FALSE(s->showRefreshHeader());
    EXPECT_EQ(s->tableView()->refreshHeader(), nullptr);
    EXPECT_EQ(header(*s), "none");  // "auto" 0
    EXPECT_EQ(footerState(*s), "已全部加载完毕");  // one page of one: no more at once
    EXPECT_EQ(s->page, 1);
    EXPECT_EQ(s->totalPage, 1);
    // The badges in the tree: text and background.
    for (int row = 0; row < 2; ++row) {
        auto* c = dynamic_cast<sdk::QNServerCell*>(s->tableView()->cellForRow({0, row}));
        ASSERT_NE(c, nullptr);
        const std::string dump = ui::dumpViewTree(*c->statusL.lock());
        // The ".*" is a plain separator, not a pattern: the text before it and the text after it
        // are looked up separately in the dump, and the +2 skips the separator itself.
        const std::string expected = row == 0 ? " bg=" + ui::toString(ui::Color{2.0 / 3, 2.0 / 3, 2.0 / 3, 1}) +
                                                    ".* text=\"已开服\""
                                              : " bg=" + ui::toString(sdk::colorWithHexString("#6137E7")) +
                                                    ".* text=\"未开服\"";
        EXPECT_NE(dump.find(expected.substr(0, expected.find(".*"))), std::string::npos) << dump;
        EXPECT_NE(dump.find(expected.substr(expected.find(".*") + 2)), std::string::npos) << dump;
    }
    // The timeline point is its picture's shape in the SDK's purple.
    auto* cell = dynamic_cast<sdk::QNServerCell*>(s->tableView()->cellForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    const auto dir = std::filesystem::path(serverApp->app.home());
    // The whole window is drawn at two pixels per point, which is why the loops below move in
    // steps of 0.5.
    const auto png = throughPng(ui::renderView(*window, 2), 2, (dir / "servers.png").string());
    ASSERT_TRUE(png);
    const ui::Rect f = cell->pointIcon.lock()->frame();
    // Converting to no view gives window coordinates, which match the picture of the window.
    const ui::Point corner = cell->convertPoint(f.origin, nullptr);
    int purple = 0, other = 0;
    // The shift drops the lowest byte and leaves red, green and blue. The icon's corner pixel
    // stands for the background, so the shape must not reach into that corner.
    const uint32_t background = png->at(corner.x, corner.y) >> 8;
    for (double y = corner.y; y < corner.y + f.size.height; y += 0.5)
        for (double x = corner.x; x < corner.x + f.size.width; x += 0.5) {
            const uint32_t rgb = png->at(x, y) >> 8;
            // Fully inked pixels are the purple itself; edges blend it with the background.
            const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
            purple += rgb == 0x6137E7u;
            // A pixel is foreign if it is neither background nor mostly blue. The purple is 97,
            // 55, 231; mixed half with white it is 176, 155, 243, where blue still leads, so soft
            // edges pass.
            other += rgb != background && !(b > r && b > g);
        }
    EXPECT_GT(purple, 4);
    EXPECT_EQ(other, 0);
}

TEST_F(ServerListTest, OnBothDeviceProfilesTheListFillsThePage) {
    games->setServers(servers(2));
    // The plain screen has to come first, because the simulated cutout stays on the main screen
    // until the reset after the loop.
    for (bool homeIndicator : {false, true}) {
        SCOPED_TRACE(homeIndicator ? "bottom inset" : "no bottom inset");
        if (homeIndicator) ui::Screen::mainScreen().simulateCutout(44, 34, 21);
        auto s = open();
        waitForRows(*s, 2);
        EXPECT_EQ(s->tableView()->frame(), s->view()->bounds());
        EXPECT_EQ(rows(*s->tableView()).size(), 2u);
        window.reset();
        nav.reset();
    }
    // The main screen is shared, so an early return before this line would leave the insets to
    // whatever runs next.
    ui::Screen::mainScreen().reset();
}

TEST_F(ServerListTest, TheStatusReadsAsAFlag) {
    struct Case {
        const char* status;  // JSON
        const char* badge;
    };
    // Texts, numbers and booleans are read as flags, while null and an array count as not open,
    // even an array holding 1.
    const Case cases[] = {{R"("1")", "已开服 (grey)"}, {R"("0")", "未开服 (purple)"}, {"1", "已开服 (grey)"},
                          {"true", "已开服 (grey)"},   {"false", "未开服 (purple)"},  {"null", "未开服 (purple)"},
                          {R"("yes")", "已开服 (grey)"},  {R"("no")", "未开服 (purple)"},
                          {"[1]", "未开服 (purple)"}};
    // The body is put together as text so that each status keeps its exact JSON type. rows() sees
    // visible cells alone, so all nine rows, 396 points at 44 each, must fit on the page.
    std::string body = R"({"auto":0,"now_page":1,"total_page":1,"lists":[)";
    for (size_t i = 0; i < std::size(cases); ++i)
        body += std::string(i ? "," : "") + R"({"servername":"s)" + std::to_string(i) + R"(","status":)" +
                cases[i].status + "}";
    body += "]}";
    server.answer(kServerList, ChannelAnswer::raw(body, "application/json"));
    auto s = open();
    waitForRows(*s, std::size(cases));
    const auto shown = rows(*s->tableView());
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].status);
        // Without "day" and "hour" the time is the separator alone, never "(null)".
        EXPECT_EQ(shown[i], "s" + std::to_string(i) + " |   | " + cases[i].badge);
    }
}

TEST_F(ServerListTest, TheExplanationComesAndGoesWithEachFirstPage) {
    games->setServers(servers(2), true);
    auto s = open();
    waitForRows(*s, 2);
    const double w = s->view()->bounds().size.width;
    const std::string shown = header(*s);
    // The title spans 10 to 26 and the body 36 to 76, which leaves 4 points below it in the 80
    // point header.
    EXPECT_EQ(shown, "frame=" + ui::toString(ui::Rect{0, 0, w, 80}) + " | " + ui::toString(ui::Rect{0, 10, w, 16}) +
                         " 开服说明：动态开服 | " + ui::toString(ui::Rect{0, 36, w, 40}) +
                         " 动态开服即上一区服玩家人数达到要求后自动开启下一区服，请以游戏内具体区服为准");
    // The first row sits under the explanation.
    EXPECT_EQ(s->tableView()->rectForRow({0, 0}).origin.y, 80);
    auto head = s->tableView()->tableHeaderView();
    auto* body = dynamic_cast<ui::Label*>(head->subviews().at(1).get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->numberOfLines(), 0);
    EXPECT_EQ(body->textAlignment(), ui::TextAlignment::Center);

    // The page has no pull-down: a new first page comes only when asked for (as a container
    // would on showing the page again).
    struct Step {
        bool dynamic;
        const char* expected;  // "none" or "shown"
    };
    // Each first page lists one server of its own name, so that its answer is known to be in.
    int round = 0;
    // An ASSERT that fails in here leaves only the lambda, and the test goes on. Waiting for
    // exactly one row also shows that a first page replaces the old rows instead of adding to
    // them.
    auto firstPage = [&](bool dynamic) {
        const std::string name = "第" + std::to_string(++round) + "服";
        games->setServers({{name, "12-20", "10:00", true}}, dynamic);
        s->tableViewDidTriggerHeaderRefresh();
        ASSERT_TRUE(pumpUntil([&] {
            const port::Value* first = s->serverAt(0);
            return s->dataSource().size() == 1 && first && (*first)["servername"] == port::Value(name);
        }));
        idle();
    };
    // The explanation is showing when the loop starts, so each of the three steps flips it; a step
    // that changed nothing would be caught.
    for (const Step& step : {Step{false, "none"}, Step{true, "shown"}, Step{false, "none"}}) {
        SCOPED_TRACE(step.dynamic);
        firstPage(step.dynamic);
        if (std::string(step.expected) == "none") {
            EXPECT_EQ(header(*s), "none");
            EXPECT_EQ(s->tableView()->rectForRow({0, 0}).origin.y, 0);
        } else {
            EXPECT_EQ(s->tableView()->tableHeaderView(), head);  // made once
            EXPECT_EQ(header(*s), shown);
        }
    }
    // A first page that fails keeps the explanation as it was.
    firstPage(true);
    server.answer(kServerList, ChannelAnswer::cut());
    // The log already holds the earlier first pages, so the count is taken before the reload and
    // the wait is for one more.
    const size_t before = requestCount(kServerList);
    s->tableViewDidTriggerHeaderRefresh();
    // A failed page changes no row that could be waited for, so the request count is what tells
    // that it was asked.
    waitForRequests(kServerList, before + 1);
    idle();
    EXPECT_EQ(header(*s), shown);
}

TEST_F(ServerListTest, PagesToTheEndAndAFailedPageIsAskedForAgain) {
    // Eight servers come as pages of 3, 3 and 2, so there are three pages and the last one is
    // short.
    games->setServers(servers(8));
    auto s = open();
    waitForRows(*s, 3);
    EXPECT_EQ(s->page, 1);
    EXPECT_EQ(s->totalPage, 3);
    EXPECT_EQ(footerState(*s), "idle");

    dragToEnd(*s, kServerList);
    waitForRows(*s, 6);
    EXPECT_EQ(fieldsJson(lastRequest(kServerList)), R"({"gid":")" + vale().gameID().value_or("?") + R"(","pagecode":"2"})");
    EXPECT_EQ(s->page, 2);

    // Page 2 is in, so page 3 is wanted. The answer with now_page 4 is well formed but belongs to
    // another page. The entry "x" would show up as a row if a bad answer were taken.
    failedNextPagesAreAskedForAgain(
        *s, kServerList,
        {{"cut", ChannelAnswer::cut()},
         {"not JSON", ChannelAnswer::raw("<html>502</html>")},
         {"HTTP 500", ChannelAnswer::bare(500, "{}")},
         {"no now_page", ChannelAnswer::json(json(R"({"auto":0,"lists":[{"servername":"x"}]})"))},
         {"now_page a word", ChannelAnswer::json(json(R"({"auto":0,"now_page":"三","lists":[{"servername":"x"}]})"))},
         {"another page", ChannelAnswer::json(json(R"({"auto":0,"now_page":4,"lists":[{"servername":"x"}]})"))}});
    // The retried page comes; then nothing more is asked.
    expectAllLoaded(*s, kServerList, "双线8服 | 12-18 10:00 | 未开服 (purple)", rows);
}

TEST_F(ServerListTest, FirstPageEmptyOrFailed) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;  // none: the platform's (no servers)
        const char* footer;
    };
    // An empty list that was answered properly ends the list, while a failed page leaves no footer
    // at all. The case without now_page carries "auto" 1, so a refused answer must not bring up
    // the explanation either.
    const Case cases[] = {
        {"empty", std::nullopt, "已全部加载完毕"},
        {"empty lists", ChannelAnswer::json(json(R"({"auto":0,"lists":[],"now_page":1,"total_page":1})")),
         "已全部加载完毕"},
        {"cut", ChannelAnswer::cut(), "none"},
        {"not JSON", ChannelAnswer::raw("<html>502</html>"), "none"},
        {"HTTP 500", ChannelAnswer::bare(500, "{}"), "none"},
        {"no now_page", ChannelAnswer::json(json(R"({"auto":1,"lists":[{"servername":"x"}],"total_page":1})")),
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer)
            server.answer(kServerList, *c.answer);
        else
            resetPlatform(kServerList);
        // Taken before opening, because opening the page already sends the request.
        const size_t before = requestCount(kServerList);
        auto s = open();
        waitForRequests(kServerList, before + 1);
        idle();
        EXPECT_TRUE(s->dataSource().empty());
        EXPECT_TRUE(rows(*s->tableView()).empty());
        EXPECT_EQ(footerState(*s), c.footer);
        EXPECT_EQ(header(*s), "none");
        EXPECT_TRUE(toasts(*s->view()).empty());
        // Neither the ended list nor the failed page may turn a drag into another request, so the
        // count stays at the one from opening.
        dragsAskNothingMore(kServerList, before + 1);
        window.reset();
        nav.reset();
    }
}

TEST_F(ServerListTest, BadAnswersFillWhatTheyCanOrChangeNothingWithAWarning) {
    const std::string big(1 << 20, 'x');
    // The opening text ends in a comma because the entries are still to follow it.
    const std::string many = manyEntries(R"({"auto":0,"now_page":1,"total_page":1,)", [](int i) {
        return R"({"servername":"s)" + std::to_string(i) + R"(","status":1})";
    });
    // Only an unreadable now_page refuses the whole answer; missing or odd lists and total_page
    // are taken with a warning. In the mixed list one of five entries is an object, so one row
    // remains. A now_page of -1 is expected as 0 and 2^31 as 2147483646, to which one can still be
    // added in a 32-bit int.
    const std::vector<BadAnswer> cases = {
        {"numbers and texts swapped",
         R"({"auto":"1","now_page":"1","total_page":"2","lists":[{"servername":12,"day":null,"hour":true,"status":"1"}]})",
         1, true, 1, nullptr, "12 |  1 | 已开服 (grey)"},
        {"no now_page", R"({"auto":0,"total_page":2,"lists":[{"servername":"t"}]})", 0, false, 0, "now_page", nullptr},
        {"now_page a word", R"({"now_page":"one","lists":[]})", 0, false, 0, "now_page", nullptr},
        {"not an object", R"([1,2,3])", 0, false, 0, "now_page", nullptr},
        {"no lists", R"({"now_page":1,"total_page":1})", 0, true, 1, "lists", nullptr},
        {"lists an object", R"({"now_page":1,"total_page":1,"lists":{"servername":"t"}})", 0, true, 1, "lists", nullptr},
        {"mixed entries", R"({"now_page":1,"total_page":1,"lists":[3,"x",null,{"servername":"t9"},[]]})", 1, true, 1,
         "lists", "t9 |   | 未开服 (purple)"},
        {"total_page a word", R"({"now_page":1,"total_page":"many","lists":[{"servername":"t"}]})", 1, true, 1,
         "total_page", "t |   | 未开服 (purple)"},
        {"now_page -1", R"({"now_page":-1,"total_page":-5,"lists":[{"servername":"t"}]})", 1, true, 0, nullptr,
         "t |   | 未开服 (purple)"},
        {"now_page 2^31", R"({"now_page":2147483648,"total_page":2147483648,"lists":[{"servername":"t"}]})", 1, true,
         2147483646, nullptr, "t |   | 未开服 (purple)"},
        {"1 MB texts", R"({"now_page":1,"total_page":1,"lists":[{"servername":")" + big + R"(","day":")" + big + R"("}]})",
         1, true, 1, nullptr, nullptr},
        {"100,000 entries", many, 100000, true, 1, nullptr, "s0 |   | 已开服 (grey)"},
    };
    auto s = open();
    waitForRequests(kServerList, 1);
    idle();
    // The known row is there to tell an answer that changed nothing from one that emptied the
    // list. It has no status and so reads as not open.
    badFirstPages(*s, kServerList, cases, [] { return json(R"({"servername":"known"})"); }, "known |   | 未开服 (purple)",
                  [&] { return rows(*s->tableView()); });
}

TEST_F(ServerListTest, AnswersAfterThePageWentChangeNothing) {
    // Five servers make two pages, so the footer still has a page to ask for.
    games->setServers(servers(5));
    auto s = open();
    waitForRows(*s, 3);
    // Set only after the first page is in, so that it catches the second. It carries both a new
    // row and "auto" 1, two changes that would show if it were applied.
    server.answerWhen(kServerList, [](const ChannelRequest&) { return true; },
                      ChannelAnswer::json(json(R"({"auto":1,"now_page":2,"total_page":2,"lists":[{"servername":"late"}]})"))
                          .heldBy("late"));
    dragToEnd(*s, kServerList);
    // The request must have reached the server before the page closes, or there would be no late
    // answer to test.
    ASSERT_TRUE(server.waitForHeld("late", 1, kRealTimeBound));
    closeBeforeLateAnswers(s);
}

}  // namespace
}  // namespace velto::test
