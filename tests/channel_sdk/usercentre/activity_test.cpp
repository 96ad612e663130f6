// The activity page as the welfare container makes it: the first page as it loads (request, rows
// and their heights, tags coloured from the reply, covers fetched or emptied), the empty-list
// notice centred in the tree and the picture and taken away by a pull-down with rows, touching an
// activity (its web page pushed with the exact address, back returning to the list), the next
// pages with failures on the way, the end, first pages and pull-downs that fail, answers the
// server should not send, and answers that come after the page went.
#include <fstream>
#include <optional>
#include <sstream>

#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/usercentre/qn_activity_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/screen.h"
#include "tests/channel_sdk/ui/kit_images.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/channel_sdk/usercentre/welfare_lists_fixture.h"

namespace velto::test {
namespace {

constexpr const char* kActivityList = "Sdkdetail/gameActivity";

class ActivityTest : public WelfareListsTest {
protected:
    void SetUp() override {
        WelfareListsTest::SetUp();
        // Covers are fetched with the process's settings: this test's server, not an earlier one's.
        sdk::ShareVale::distroyInstance();
        vale().setChanelid(std::string("c9"));
    }
    void TearDown() override {
        WelfareListsTest::TearDown();
        sdk::ShareVale::distroyInstance();
    }

    std::shared_ptr<sdk::QNActivityVC> open() {
        auto s = std::make_shared<sdk::QNActivityVC>();
        show(s);
        return s;
    }
    // The rows, laid out, once nothing is on its way any more.
    void waitForRows(sdk::QNActivityVC& s, size_t n) {
        UserCentreListsTest::waitForRows(s, n);
        idle();
    }
    // Waits until the pull-down header and the footer are at rest.
    void waitForRest(sdk::QNActivityVC& s) {
        ASSERT_TRUE(pumpUntil([&] { return !s.isHeaderRefreshing() && !s.isFooterRefreshing(); }));
        idle();
    }
    // A pull-down on the list: a drag down from its top, released past the header's threshold.
    void pullDown(sdk::QNActivityVC& s) {
        const ui::Rect f = s.tableView()->frame();
        const ui::Point top = s.view()->convertPoint({f.midX() + 120, f.minY() + 120}, nullptr);
        drag(top, {top.x, top.y + 300}, 20, 20ms);
        pump();
    }
    static sdk::QNActivityCell* cell(sdk::QNActivityVC& s, int row) {
        return dynamic_cast<sdk::QNActivityCell*>(s.tableView()->cellForRow({0, row}));
    }
    // The notice as the dump shows it: "none" when it is not on the page, else its frame.
    static std::string notice(sdk::QNActivityVC& s) {
        auto t = s.tempView();
        if (t->superview() != s.view().get()) return "none";
        return ui::toString(t->frame());
    }
    static std::vector<GameActivity> activities(int n) {
        std::vector<GameActivity> out;
        for (int i = 1; i <= n; ++i)
            out.push_back({"活动" + std::to_string(i), "2026-12-" + std::to_string(10 + i), "热门", "#FF5A3C", "",
                           "https://act.example.test/" + std::to_string(i)});
        return out;
    }
    std::string coverUrl(const char* name, uint32_t rgb) {
        const std::string file = serverApp->app.home() + "/" + name + ".png";
        writePng(file, 8, 8, rgb);
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        server.answer(std::string("/") + name + ".png", ChannelAnswer::raw(bytes.str(), "image/png"));
        return server.origin() + "/" + name + ".png";
    }
};

TEST_F(ActivityTest, FirstPageShowsTheActivitiesAsTallAsTheirContent) {
    const std::string cover = coverUrl("cover", 0x2080C0);
    games->setActivities({{"双旦狂欢", "2026-12-20", "热门", "#FF5A3C", cover, "https://act.example.test/1"},
                          {"充值返利活动开启，单日累计充值满额即可领取超值礼包，多充多得，先到先得", "2026-12-21",
                           "福利", "00AA00", "", "https://act.example.test/2"}});
    auto s = open();
    waitForRows(*s, 2);
    ASSERT_EQ(server.requests(kActivityList).size(), 1u);
    const ChannelRequest r = lastRequest(kActivityList);
    EXPECT_EQ(r.transport, ChannelTransport::Form);
    EXPECT_EQ(fieldsJson(r), R"({"appid":")" + vale().appID().value_or("?") + R"(","cpsId":"c9","gid":")" +
                                 vale().gameID().value_or("?") + R"(","pagecode":"1","type":"ios","username":"u1"})");
    EXPECT_EQ(rowTexts(*s->tableView()),
              (std::vector<std::string>{
                  "双旦狂欢 | 热门 | 发布时间：2026-12-20",
                  "充值返利活动开启，单日累计充值满额即可领取超值礼包，多充多得，先到先得 | 福利 | 发布时间：2026-12-21"}));
    EXPECT_EQ(s->tableView()->frame(), s->view()->bounds());
    EXPECT_EQ(s->view()->backgroundColor(), ui::Color::clear());
    EXPECT_EQ(s->tableView()->backgroundColor(), ui::Color::clear());
    EXPECT_TRUE(s->showRefreshHeader());
    EXPECT_NE(s->tableView()->refreshHeader(), nullptr);
    EXPECT_EQ(footerState(*s), "已全部加载完毕");
    EXPECT_EQ(notice(*s), "none");

    // Each row as tall as its card: the long title takes a second line (two at most).
    auto* one = cell(*s, 0);
    auto* two = cell(*s, 1);
    ASSERT_TRUE(one && two);
    const double line = one->nameL.lock()->frame().size.height;
    EXPECT_GT(line, 0);
    EXPECT_GT(two->nameL.lock()->frame().size.height, line);
    for (auto* c : {one, two}) {
        const ui::Rect card = c->bgView.lock()->frame();
        EXPECT_EQ(c->frame().size.height, std::ceil(7.5 + card.size.height + 7.5));
        EXPECT_EQ(card, (ui::Rect{15, 7.5, c->frame().size.width - 30, 150 + 8 + c->nameL.lock()->frame().size.height + 6 + 18 + 10}));
        // The card's shadow, radius 10.
        EXPECT_EQ(c->bgView.lock()->layer().cornerRadius, 10);
        EXPECT_GT(c->bgView.lock()->layer().shadowOpacity, 0);
    }
    EXPECT_GT(s->tableView()->rectForRow({0, 1}).size.height, s->tableView()->rectForRow({0, 0}).size.height);
    // Tags on the reply's colours; the first cover fetched from its address, the second empty.
    EXPECT_EQ(one->tagL.lock()->backgroundColor(), (ui::Color{1, 90 / 255.0, 60 / 255.0, 1}));
    EXPECT_EQ(two->tagL.lock()->backgroundColor(), (ui::Color{0, 170 / 255.0, 0, 1}));
    ASSERT_TRUE(pumpUntil([] { return sdk::gameIconFetchesPending() == 0; }));
    ASSERT_NE(one->picView.lock()->image(), nullptr);
    EXPECT_EQ(colorOf(*one->picView.lock()->image()), 0x2080C0u);
    EXPECT_EQ(two->picView.lock()->image(), nullptr);
    EXPECT_EQ(server.requests("/cover.png").size(), 1u);
}

TEST_F(ActivityTest, OnBothDeviceProfilesTheListFillsThePageAndTheNoticeStaysCentred) {
    for (bool homeIndicator : {false, true}) {
        SCOPED_TRACE(homeIndicator ? "bottom inset" : "no bottom inset");
        if (homeIndicator) ui::Screen::mainScreen().simulateCutout(44, 34, 21);
        auto s = open();
        ASSERT_TRUE(pumpUntil([&] { return notice(*s) != "none"; }));
        waitForRest(*s);
        const ui::Rect table = s->tableView()->frame();
        EXPECT_EQ(table, s->view()->bounds());
        EXPECT_EQ(notice(*s), ui::toString(ui::Rect{table.midX() - 100, table.midY() - 60, 200, 120}));
        window.reset();
        nav.reset();
    }
    ui::Screen::mainScreen().reset();
}

TEST_F(ActivityTest, TagColoursWithOrWithoutHashAndUnreadableOnesClear) {
    struct Case {
        const char* flagColor;  // JSON
        ui::Color colour;
    };
    const ui::Color clear = ui::Color::clear();
    const Case cases[] = {
        {R"("#6137E7")", {0x61 / 255.0, 0x37 / 255.0, 0xE7 / 255.0, 1}},
        {R"("6137e7")", {0x61 / 255.0, 0x37 / 255.0, 0xE7 / 255.0, 1}},
        {R"(" #FF0000 ")", {1, 0, 0, 1}},
        {R"("red")", clear},
        {R"("#FFF")", clear},
        {R"("#FF00FF00")", clear},
        {R"("")", clear},
        {"null", clear},
        {"16711680", clear},  // a number's decimal text is no colour
    };
    std::string body = R"({"now_page":1,"total_page":1,"lists":[)";
    for (size_t i = 0; i < std::size(cases); ++i)
        body += std::string(i ? "," : "") + R"({"post_title":"a)" + std::to_string(i) + R"(","flag":"tag","flag_color":)" +
                cases[i].flagColor + "}";
    body += "]}";
    server.answer(kActivityList, ChannelAnswer::raw(body, "application/json"));
    auto s = open();
    waitForRows(*s, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].flagColor);
        s->tableView()->scrollToRow({0, int(i)}, ui::TableView::ScrollPosition::Middle, false);
        app->layoutIfNeeded();
        auto* c = cell(*s, int(i));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->nameL.lock()->text(), "a" + std::to_string(i));
        // The tree dump shows the tag's colour (or its absence) as drawn.
        const std::string dump = ui::dumpViewTree(*c->tagL.lock());
        const std::string bg = " bg=" + ui::toString(cases[i].colour);
        EXPECT_NE(dump.find(bg), std::string::npos) << dump;
    }
}

TEST_F(ActivityTest, ACoverThatIsNoAddressIsEmptiedOnAReusedRow) {
    const std::string red = coverUrl("red", 0xFF0000);
    games->setActivities({{"一", "d", "f", "#000000", red, "https://act.example.test/1"}});
    auto s = open();
    waitForRows(*s, 1);
    ASSERT_TRUE(pumpUntil([] { return sdk::gameIconFetchesPending() == 0; }));
    auto* c = cell(*s, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->picView.lock()->image(), nullptr);
    for (const char* notAnAddress : {"暂无图片", "", "javascript:alert(1)"}) {
        SCOPED_TRACE(notAnAddress);
        games->setActivities({{"一", "d", "f", "#000000", red, "https://act.example.test/1"}});
        const size_t asked = requestCount(kActivityList);
        pullDown(*s);
        waitForRequests(kActivityList, asked + 1);
        waitForRest(*s);
        ASSERT_TRUE(pumpUntil([&] { return sdk::gameIconFetchesPending() == 0 && cell(*s, 0) &&
                                           cell(*s, 0)->picView.lock()->image() != nullptr; }));
        waitForRest(*s);
        const size_t before = requestCount(kActivityList);
        games->setActivities({{"一", "d", "f", "#000000", notAnAddress, "https://act.example.test/1"}});
        pullDown(*s);
        waitForRequests(kActivityList, before + 1);
        waitForRest(*s);
        ASSERT_TRUE(pumpUntil([&] { return cell(*s, 0) && cell(*s, 0)->dic()["pic1"] == port::Value(notAnAddress); }));
        EXPECT_EQ(cell(*s, 0), c);  // the same row, reused
        EXPECT_EQ(c->picView.lock()->image(), nullptr);
    }
    // A fetch still running when the row is given no address does not bring its picture back.
    server.answer("/red.png", ChannelAnswer::raw("", "image/png").heldBy("slow"));
    c->setDic(json((R"({"pic1":")" + red + R"("})").c_str()));
    ASSERT_TRUE(server.waitForHeld("slow", 1, kRealTimeBound));
    c->setDic(json(R"({"pic1":"none"})"));
    server.release("slow");
    idle();
    EXPECT_EQ(sdk::gameIconFetchesPending(), 0u);
    EXPECT_EQ(c->picView.lock()->image(), nullptr);
}

TEST_F(ActivityTest, TheEmptyNoticeIsCentredAndAPullDownWithRowsTakesItAway) {
    auto s = open();
    waitForRequests(kActivityList, 1);
    ASSERT_TRUE(pumpUntil([&] { return notice(*s) != "none"; }));
    waitForRest(*s);
    const ui::Rect table = s->tableView()->frame();
    EXPECT_EQ(notice(*s), ui::toString(ui::Rect{table.midX() - 100, table.midY() - 60, 200, 120}));
    EXPECT_EQ(footerState(*s), "已全部加载完毕");
    const std::string dump = ui::dumpViewTree(*s->tempView());
    EXPECT_NE(dump.find("text=\"此游戏暂无活动，敬请期待哦~\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("frame=(40 0; 120 95)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("frame=(0 100; 200 20)"), std::string::npos) << dump;
    auto* label = dynamic_cast<ui::Label*>(s->tempView()->subviews().at(1).get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
    EXPECT_NE(dynamic_cast<ui::ImageView*>(s->tempView()->subviews().at(0).get())->image(), nullptr);

    // In the picture the notice's pixels sit around the table's centre: the bounding box of what
    // differs from the page's background, below the bar, is centred within a point.
    const auto dir = std::filesystem::path(serverApp->app.home());
    const auto png = throughPng(ui::renderView(*window, 2), 2, (dir / "activities-empty.png").string());
    ASSERT_TRUE(png);
    const ui::Point centre = s->view()->convertPoint({table.midX(), table.midY()}, nullptr);
    const uint32_t background = png->at(centre.x - 140, centre.y);
    double minX = 1e9, maxX = -1, minY = 1e9, maxY = -1;
    for (double y = centre.y - 150; y < centre.y + 150; y += 0.5)
        for (double x = centre.x - 150; x < centre.x + 150; x += 0.5)
            if (png->at(x, y) != background) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, minX);
    EXPECT_NEAR((minX + maxX) / 2, centre.x, 1.0);
    EXPECT_LE(minY, centre.y - 20);       // the picture in the notice's upper part
    EXPECT_GE(maxY, centre.y + 40);       // the text in its lower part
    EXPECT_LE(maxY, centre.y + 60);

    // It stays centred when the page takes another size (as in the welfare container).
    const ui::Rect shown = s->view()->frame();
    s->view()->setFrame({0, 0, 300, 500});
    s->view()->layoutIfNeeded();
    EXPECT_EQ(notice(*s), ui::toString(ui::Rect{50, 190, 200, 120}));
    s->view()->setFrame(shown);
    s->view()->layoutIfNeeded();

    // A pull-down that fails keeps it; one with rows takes it away.
    server.answer(kActivityList, ChannelAnswer::cut());
    pullDown(*s);
    waitForRequests(kActivityList, 2);
    waitForRest(*s);
    EXPECT_NE(notice(*s), "none");
    resetPlatform(kActivityList);
    games->setActivities(activities(2));
    pullDown(*s);
    waitForRequests(kActivityList, 3);
    EXPECT_EQ(lastRequest(kActivityList).text("pagecode"), "1");
    waitForRows(*s, 2);
    EXPECT_EQ(notice(*s), "none");
    EXPECT_EQ(rowTexts(*s->tableView()).size(), 2u);
    // And an empty one brings it back, the old rows gone.
    games->setActivities({});
    pullDown(*s);
    waitForRequests(kActivityList, 4);
    waitForRows(*s, 0);
    EXPECT_NE(notice(*s), "none");
}

TEST_F(ActivityTest, TouchingAnActivityPushesItsPageAndBackReturnsToTheList) {
    const std::string address = server.url("act/page") + "?id=7&from=sdk&name=%E6%B4%BB%E5%8A%A8#top";
    server.answer("act/page", ChannelAnswer::raw("<html><body>活动</body></html>", "text/html"));
    auto list = activities(2);
    list[1].openurl = address;
    games->setActivities(list);
    auto s = open();
    waitForRows(*s, 2);
    const size_t listed = requestCount(kActivityList);
    tapRow(*s->tableView(), 1);
    ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 2; }));
    auto web = std::dynamic_pointer_cast<sdk::QNSuWebVC>(nav->viewControllers().back());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->url(), address);
    EXPECT_EQ(web->name(), "");
    EXPECT_TRUE(web->isShowSuperVc());
    idle();
    driver.advance(1s);  // the push's animation ends
    app->layoutIfNeeded();
    ASSERT_NE(web->backBtn(), nullptr);
    tap(*web->backBtn());
    driver.advance(1s);
    app->layoutIfNeeded();
    ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 1; }));
    EXPECT_EQ(nav->topViewController(), s.get());
    EXPECT_EQ(s->dataSource().size(), 2u);
    EXPECT_EQ(requestCount(kActivityList), listed);  // the list is not asked for again
    EXPECT_EQ(rowTexts(*s->tableView()).size(), 2u);
}

TEST_F(ActivityTest, PagesToTheEndAndAFailedPageIsAskedForAgain) {
    games->setActivities(activities(8));
    auto s = open();
    waitForRows(*s, 3);
    EXPECT_EQ(s->page, 1);
    EXPECT_EQ(s->totalPage, 3);
    EXPECT_EQ(footerState(*s), "idle");

    dragToEnd(*s, kActivityList);
    waitForRows(*s, 6);
    EXPECT_EQ(fieldsJson(lastRequest(kActivityList)), R"({"appid":")" + vale().appID().value_or("?") + R"(","cpsId":"c9","gid":")" +
                                                  vale().gameID().value_or("?") +
                                                  R"(","pagecode":"2","type":"ios","username":"u1"})");
    EXPECT_EQ(s->page, 2);

    failedNextPagesAreAskedForAgain(
        *s, kActivityList,
        {{"cut", ChannelAnswer::cut()},
         {"not JSON", ChannelAnswer::raw("<html>502</html>")},
         {"HTTP 500", ChannelAnswer::bare(500, "{}")},
         {"no now_page", ChannelAnswer::json(json(R"({"lists":[{"post_title":"x"}]})"))},
         {"now_page null", ChannelAnswer::json(json(R"({"now_page":null,"lists":[{"post_title":"x"}]})"))},
         {"another page", ChannelAnswer::json(json(R"({"now_page":2,"lists":[{"post_title":"x"}]})"))}});
    // The retried page comes; then nothing more is asked.
    // Rows not measured yet count with an estimate: scrolling to the last one takes a few passes.
    expectAllLoaded(*s, kActivityList, "活动8 | 热门 | 发布时间：2026-12-18", rowTexts, 4);
    const size_t atEnd = requestCount(kActivityList);

    // A pull-down starts over at page 1 and replaces the rows.
    games->setActivities(activities(2));
    s->tableView()->scrollToRow({0, 0}, ui::TableView::ScrollPosition::Top, false);
    app->layoutIfNeeded();
    pullDown(*s);
    waitForRequests(kActivityList, atEnd + 1);
    EXPECT_EQ(lastRequest(kActivityList).text("pagecode"), "1");
    waitForRows(*s, 2);
    EXPECT_EQ(s->page, 1);
    EXPECT_EQ(s->totalPage, 1);
}

TEST_F(ActivityTest, FirstPagesAndPullDownsThatFailKeepTheRows) {
    struct Case {
        const char* what;
        ChannelAnswer answer;
    };
    const Case cases[] = {
        {"cut", ChannelAnswer::cut()},
        {"not JSON", ChannelAnswer::raw("<html>502</html>")},
        {"HTTP 500", ChannelAnswer::bare(500, "{}")},
        {"no now_page", ChannelAnswer::json(json(R"({"lists":[],"total_page":1})"))},
    };
    games->setActivities(activities(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the first page: no rows, no notice, no footer; the header stops.
        server.answer(kActivityList, c.answer);
        const size_t before = requestCount(kActivityList);
        auto s = open();
        waitForRequests(kActivityList, before + 1);
        waitForRest(*s);
        EXPECT_TRUE(s->dataSource().empty());
        EXPECT_EQ(notice(*s), "none");
        EXPECT_EQ(footerState(*s), "none");
        EXPECT_TRUE(toasts(*s->view()).empty());
        // A pull-down that the platform answers fills the list.
        resetPlatform(kActivityList);
        games->setActivities(activities(2));
        pullDown(*s);
        waitForRows(*s, 2);
        waitForRest(*s);
        // A pull-down that fails keeps them.
        server.answer(kActivityList, c.answer);
        pullDown(*s);
        waitForRequests(kActivityList, before + 3);
        waitForRest(*s);
        EXPECT_EQ(s->dataSource().size(), 2u);
        EXPECT_EQ(rowTexts(*s->tableView()).size(), 2u);
        EXPECT_EQ(s->page, 1);
        EXPECT_EQ(footerState(*s), "已全部加载完毕");
        window.reset();
        nav.reset();
        resetPlatform(kActivityList);
        games->setActivities(activities(2));
    }
}

TEST_F(ActivityTest, BadAnswersFillWhatTheyCanOrChangeNothingWithAWarning) {
    const std::string big(1 << 20, 'x');
    const std::string many = manyEntries(R"({"now_page":1,"total_page":1,)", [](int i) {
        return R"({"post_title":"t)" + std::to_string(i) + R"(","flag":"f"})";
    });
    const std::vector<BadAnswer> cases = {
        {"numbers and texts swapped",
         R"({"now_page":"1","total_page":"2","lists":[{"post_title":12,"post_date":null,"flag":true,"pic1":5,"openurl":[]}]})",
         1, true, 1, nullptr, "12 | 1 | 发布时间："},
        {"no now_page", R"({"total_page":2,"lists":[{"post_title":"t"}]})", 0, false, 0, "now_page", nullptr},
        {"not an object", R"(["now_page",1])", 0, false, 0, "now_page", nullptr},
        {"no lists", R"({"now_page":1,"total_page":1})", 0, true, 1, "lists", nullptr},
        {"lists a text", R"({"now_page":1,"total_page":1,"lists":"none"})", 0, true, 1, "lists", nullptr},
        {"mixed entries", R"({"now_page":1,"total_page":1,"lists":[3,"x",null,{"post_title":"t9"},[]]})", 1, true, 1,
         "lists", "t9 |  | 发布时间："},
        {"now_page -1", R"({"now_page":-1,"total_page":-5,"lists":[{"post_title":"t"}]})", 1, true, 0, nullptr,
         "t |  | 发布时间："},
        {"now_page 2^31", R"({"now_page":2147483648,"total_page":2147483648,"lists":[{"post_title":"t"}]})", 1, true,
         2147483646, nullptr, "t |  | 发布时间："},
        {"1 MB texts",
         R"({"now_page":1,"total_page":1,"lists":[{"post_title":")" + big + R"(","flag":")" + big + R"(","pic1":"https://)" +
             big + R"("}]})",
         1, true, 1, nullptr, nullptr},
        {"100,000 entries", many, 100000, true, 1, nullptr, "t0 | f | 发布时间："},
    };
    auto s = open();
    waitForRequests(kActivityList, 1);
    waitForRest(*s);
    badFirstPages(*s, kActivityList, cases, [] { return json(R"({"post_title":"known"})"); }, "known |  | 发布时间：",
                  [&] { return rowTexts(*s->tableView()); },
                  [&](const BadAnswer& c) {
                      // The notice shows exactly when a page was taken without rows.
                      EXPECT_EQ(notice(*s) == "none", !c.taken || c.rows > 0);
                  });
    ASSERT_TRUE(pumpUntil([] { return sdk::gameIconFetchesPending() == 0; }));
}

TEST_F(ActivityTest, AnswersAfterThePageWentChangeNothing) {
    games->setActivities(activities(5));
    auto s = open();
    waitForRows(*s, 3);
    server.answerWhen(kActivityList, [](const ChannelRequest&) { return true; },
                      ChannelAnswer::json(json(R"({"now_page":2,"total_page":2,"lists":[{"post_title":"late"}]})"))
                          .heldBy("late"));
    dragToEnd(*s, kActivityList);
    ASSERT_TRUE(server.waitForHeld("late", 1, kRealTimeBound));
    s->tableViewDidTriggerHeaderRefresh();
    ASSERT_TRUE(server.waitForHeld("late", 2, kRealTimeBound));
    closeBeforeLateAnswers(s);
}

}  // namespace
}  // namespace velto::test
