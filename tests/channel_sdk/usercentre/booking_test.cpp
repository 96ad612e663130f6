// The bookings: the games on offer and, pushed from its bar button, the player's own. The first
// page as each screen loads (both device profiles), the next pages through the load-more footer
// with failures on the way, the end and the empty list, the requests the server got (path,
// carrier, exact keys); the rows (welfare tags, the discount badge and its corners, the icon's
// placeholder, a reused row); touching a row (the box address to the system opener, an http or
// https one only); answers the server should not send, and answers that come after a screen went.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/usercentre/qn_su_order_vc.h"
#include "port/device/device_profile.h"
#include "port/ui/core/application.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/layer.h"
#include "port/ui/core/screen.h"
#include "channel_sdk/ui/game_icon.h"
#include "tests/channel_sdk/ui/kit_images.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_booking_platform.h"

namespace velto::test {
namespace {

constexpr const char* kOffered = "Sdkhome/bookinglist";
constexpr const char* kBooked = "Sdkhome/mybookinglist";
constexpr const char* kBox = "https://box.example.test/wap/index";

class BookingTest : public UserCentreListsTest {
protected:
    void SetUp() override {
        UserCentreListsTest::SetUp();
        bookings = std::make_unique<ChannelBookingPlatform>(server, "u1", 3);
        vale().setChanelid(std::string("c9"));
        vale().setIosWapBoxUrl(std::string(kBox));
        // Game icons are fetched under the process's settings: this test's, with its server's
        // trust anchors.
        sdk::ShareVale::distroyInstance();
    }
    void TearDown() override {
        sdk::ShareVale::distroyInstance();
        UserCentreListsTest::TearDown();
        ui::Screen::mainScreen().reset();
    }
    void close() {
        window.reset();
        nav.reset();
    }

    // The games on offer, as the home shows them: the root of a navigation controller in the key
    // window.
    std::shared_ptr<sdk::QNSuOrderVC> openOffered() {
        auto s = std::make_shared<sdk::QNSuOrderVC>();
        show(s);
        return s;
    }
    // The player's bookings as the player reaches them: the bar button of the games on offer.
    std::shared_ptr<sdk::QNSuMyOrderVC> openBooked() {
        auto offered = openOffered();
        tap(*offered->navBtn());
        driver.advance(1s);  // the push's animation
        app->layoutIfNeeded();
        pump();
        if (nav->viewControllers().size() != 2) return nullptr;
        return std::dynamic_pointer_cast<sdk::QNSuMyOrderVC>(nav->viewControllers().back());
    }
    std::shared_ptr<sdk::QNSuOrderListVC> open(bool mine) {
        if (mine) return openBooked();
        return openOffered();
    }
    // Drags the list up until its footer asks for the next page (seen on the screen's side, so a
    // slow request is never asked twice), then waits until the server has it.
    void pullFooter(sdk::QNSuOrderListVC& list, std::string_view path) {
        const size_t before = requestCount(path);
        const ui::Rect f = list.tableView()->frame();
        const ui::Point low = list.view()->convertPoint({f.midX(), f.maxY() - 20}, nullptr);
        const ui::Point high = list.view()->convertPoint({f.midX(), f.minY() + 20}, nullptr);
        const size_t rows = list.dataSource().size();
        auto asked = [&] {
            return list.isPageRequestPending() || requestCount(path) > before || list.dataSource().size() != rows;
        };
        for (int i = 0; i < 12 && !asked(); ++i) {
            drag(low, high, 10, 20ms);
            driver.advance(1s);
        }
        if (asked()) waitForRequests(path, before + 1);
    }

    // A row as the player sees it: "name | summary | tags: a,b | badge: text" (visible views only:
    // "-" for none). A hidden tag or badge that still holds a text is shown as "hidden text".
    static std::string rowLine(sdk::QNSuOrderCell& cell) {
        std::string line = cell.nameL.lock()->text() + " | " + cell.showL.lock()->text() + " | tags:";
        for (int i = 0; i < sdk::QNSuOrderCell::kWelfareTags; ++i) {
            ui::Label* tag = cell.welfareTag(i);
            if (!tag) return "tag " + std::to_string(10 + i) + " missing";
            if (!tag->isHidden())
                line += (line.back() == ':' ? "" : ",") + std::string("[") + tag->text() + "]";
            else if (!tag->text().empty())
                line += " hidden text [" + tag->text() + "]";
        }
        auto badge = cell.tagL.lock();
        line += " | badge: ";
        if (!badge->isHidden())
            line += "[" + badge->text() + "]";
        else
            line += badge->text().empty() ? "-" : "hidden text [" + badge->text() + "]";
        return line;
    }
    static std::vector<sdk::QNSuOrderCell*> cells(ui::TableView& table) {
        std::vector<ui::TableViewCell*> all = table.visibleCells();
        std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->frame().origin.y < b->frame().origin.y; });
        std::vector<sdk::QNSuOrderCell*> out;
        for (ui::TableViewCell* c : all)
            if (auto* cell = dynamic_cast<sdk::QNSuOrderCell*>(c); cell && !cell->isHidden()) out.push_back(cell);
        return out;
    }
    static std::vector<std::string> rows(ui::TableView& table) {
        std::vector<std::string> out;
        for (auto* c : cells(table)) out.push_back(rowLine(*c));
        return out;
    }
    // The whole screen in one text: title, nav stack depth, rows, footer, toasts on the screen and
    // on the window, the URLs handed to the system opener.
    std::string screen(sdk::QNSuOrderListVC& s) {
        std::string out = s.navTitleL()->text() + " @" + std::to_string(nav->viewControllers().size());
        for (const std::string& r : rows(*s.tableView())) out += "\n  " + r;
        out += "\n  footer: " + footerState(s);
        for (const std::string& t : toasts(*s.view())) out += "\n  toast: " + t;
        for (const std::string& t : toasts(*window)) out += "\n  toast: " + t;
        for (const std::string& u : ui::Application::shared().openedURLs()) out += "\n  opened: " + u;
        return out;
    }

    std::unique_ptr<ChannelBookingPlatform> bookings;
};

std::vector<BookingGame> allBooked(int n) {
    auto games = ChannelBookingPlatform::numbered(n);
    for (auto& g : games) g.booked = true;
    return games;
}

TEST_F(BookingTest, BothListsLoadTheirFirstPageWithTheSameKeysOnBothProfiles) {
    struct Case {
        const char* what;
        bool homeIndicator;
        const char* system;
        double top;
    };
    for (const Case& c : {Case{"no bottom inset", false, "14.0", 64}, Case{"bottom inset", true, "14.0", 88},
                          Case{"bottom inset before system 11", true, "10.3", 64}}) {
        SCOPED_TRACE(c.what);
        port::DeviceProfile device = phoneProfile();
        device.systemVersion = c.system;
        port::ScopedDeviceProfile system{device};
        if (c.homeIndicator) ui::Screen::mainScreen().simulateCutout(44, 34, 21);
        server.clearRequests();
        bookings->setGames({{1, "星河战记", "", "送648", "1.2G", 12345, "0.1折", {"首充", "礼包"}, false},
                            {2, "仙侠情缘", "", "送VIP", "800M", 99, "", {}, true}});
        auto s = openOffered();
        waitForRows(*s, 2);
        ASSERT_EQ(server.requests().size(), 1u);
        ChannelRequest r = server.requests()[0];
        EXPECT_EQ(r.relativePath, kOffered);
        EXPECT_EQ(r.transport, ChannelTransport::Form);
        EXPECT_EQ(fieldsJson(r), R"({"cpsId":"c9","pagecode":"1","type":"ios","username":"u1"})");
        const ui::Rect v = s->view()->bounds();
        // The table starts 64 (88) points from the screen's top, under the navigation bar, never
        // above the view (system 10 on a screen with a home indicator: the bar is 88 points high).
        const double viewTop = s->view()->convertPoint({0, 0}, nullptr).y;
        const double top = std::max(0.0, c.top - viewTop);
        EXPECT_EQ(s->tableView()->convertPoint({0, 0}, nullptr).y, std::max(c.top, viewTop));
        EXPECT_EQ(s->tableView()->frame(), (ui::Rect{0, top, v.size.width, v.size.height - top}));
        EXPECT_EQ(s->tableView()->rowHeight(), 90);
        EXPECT_FALSE(s->showRefreshHeader());
        EXPECT_EQ(screen(*s), "游戏预约 @1\n"
                              "  星河战记 | 送648 1.2G 12345人在玩 | tags:[ 首充 ],[ 礼包 ] | badge: [  0.1折  ]\n"
                              "  仙侠情缘 | 送VIP 800M 99人在玩 | tags: | badge: -\n"
                              "  footer: 已全部加载完毕");
        EXPECT_EQ(s->page, 1);
        EXPECT_EQ(s->totalPage, 1);
        // The bar button, then the player's bookings pushed on the same navigation controller.
        auto button = s->navBtn();
        EXPECT_EQ(button->frame().size, (ui::Size{80, 25}));
        EXPECT_EQ(button->title(), "我的预约");
        EXPECT_EQ(button->titleFont()->pointSize(), 14);
        EXPECT_EQ(s->navigationItem().rightBarButtonItem->customView->bounds(), button->bounds());
        tap(*button);
        driver.advance(1s);
        waitForRequests(kBooked, 1);
        ASSERT_EQ(nav->viewControllers().size(), 2u);
        auto mine = std::dynamic_pointer_cast<sdk::QNSuMyOrderVC>(nav->viewControllers().back());
        ASSERT_NE(mine, nullptr);
        waitForRows(*mine, 1);
        r = lastRequest(kBooked);
        EXPECT_EQ(r.transport, ChannelTransport::Form);
        EXPECT_EQ(fieldsJson(r), R"({"cpsId":"c9","pagecode":"1","type":"ios","username":"u1"})");
        EXPECT_EQ(mine->tableView()->convertPoint({0, 0}, nullptr).y, std::max(c.top, viewTop));
        EXPECT_EQ(mine->tableView()->frame(), (ui::Rect{0, top, v.size.width, v.size.height - top}));
        EXPECT_EQ(mine->navigationItem().rightBarButtonItem, nullptr);
        EXPECT_EQ(screen(*mine), "我的预约 @2\n"
                                 "  仙侠情缘 | 送VIP 800M 99人在玩 | tags: | badge: -\n"
                                 "  footer: 已全部加载完毕");
        // Each tap pushes a new list; back discards it.
        std::weak_ptr<sdk::QNSuMyOrderVC> first = mine;
        mine.reset();
        nav->popViewController(false);
        app->layoutIfNeeded();
        pump();
        EXPECT_TRUE(first.expired());
        tap(*button);
        driver.advance(1s);
        waitForRequests(kBooked, 2);
        EXPECT_EQ(nav->viewControllers().size(), 2u);
        EXPECT_EQ(requestCount(kOffered), 1u);  // the games on offer are not asked again
        close();
        ui::Screen::mainScreen().reset();
    }
}

TEST_F(BookingTest, RowsShowUpToThreeTagsABadgeWithTwoRoundCornersAndThePlaceholderIcon) {
    // The second game's icon comes from the server.
    const std::string iconFile = serverApp->app.home() + "/icon.png";
    writePng(iconFile, 8, 8, 0x2080C0);
    std::ifstream in(iconFile, std::ios::binary);
    std::stringstream iconBytes;
    iconBytes << in.rdbuf();
    server.answer("/icon.png", ChannelAnswer::raw(iconBytes.str(), "image/png"));
    bookings = std::make_unique<ChannelBookingPlatform>(server, "u1", 10);
    bookings->setGames({
        {7, "零", "not an address", "w", "1M", 0, "", {}, false},
        {8, "一", server.origin() + "/icon.png", "w", "1M", 1, "9折", {"a"}, false},
        {9, "二", "", "w", "1M", 2, "", {"满减", "首充"}, false},
        {10, "三", "", "w", "1M", 3, "0.5折", {"x", "y", "z"}, false},
        {11, "四", "", "w", "1M", 4, "", {"p", "q", "r", "s"}, false},
    });
    auto s = openOffered();
    waitForRows(*s, 5);
    EXPECT_EQ(rows(*s->tableView()), (std::vector<std::string>{
                                         "零 | w 1M 0人在玩 | tags: | badge: -",
                                         "一 | w 1M 1人在玩 | tags:[ a ] | badge: [  9折  ]",
                                         "二 | w 1M 2人在玩 | tags:[ 满减 ],[ 首充 ] | badge: -",
                                         "三 | w 1M 3人在玩 | tags:[ x ],[ y ],[ z ] | badge: [  0.5折  ]",
                                         "四 | w 1M 4人在玩 | tags:[ p ],[ q ],[ r ] | badge: -",
                                     }));
    // "id" is the game's gid.
    EXPECT_EQ(s->modelAt(0)->gid.integer(), 7);
    EXPECT_EQ(s->modelAt(4)->gid.integer(), 11);
    EXPECT_EQ(s->modelAt(4)->fuli.size(), 4u);

    auto shown = cells(*s->tableView());
    ASSERT_EQ(shown.size(), 5u);
    // Two tags: 10 and 11 shown side by side, 12 hidden.
    sdk::QNSuOrderCell& two = *shown[2];
    EXPECT_FALSE(two.welfareTag(0)->isHidden());
    EXPECT_FALSE(two.welfareTag(1)->isHidden());
    EXPECT_TRUE(two.welfareTag(2)->isHidden());
    EXPECT_EQ(two.welfareTag(0)->tag(), 10);
    EXPECT_EQ(two.welfareTag(2)->tag(), 12);
    EXPECT_GT(two.welfareTag(1)->frame().minX(), two.welfareTag(0)->frame().maxX());
    // The badge: as wide as its text, its top right and bottom left corners rounded by 7.
    sdk::QNSuOrderCell& badged = *shown[1];
    auto badge = badged.tagL.lock();
    const ui::Rect b = badge->bounds();
    auto* mask = dynamic_cast<ui::ShapeLayer*>(badge->layer().mask.get());
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->frame(), b);
    EXPECT_EQ(mask->path, ui::BezierPath::roundedRect(
                              b, unsigned(ui::BezierPath::Corner::topRight) | unsigned(ui::BezierPath::Corner::bottomLeft),
                              {7, 7}));
    EXPECT_NEAR(b.size.width, badge->font()->width("  9折  "), 1);
    const auto png = throughPng(ui::renderView(*window, 2), 2,
                                (std::filesystem::path(serverApp->app.home()) / "bookings.png").string());
    ASSERT_TRUE(png);
    const ui::Point o = badge->convertPoint({0, 0}, nullptr);
    const uint32_t fill = png->at(o.x + b.size.width / 2, o.y + 1);
    EXPECT_EQ(png->at(o.x + 0.5, o.y + 0.5), fill);                                   // square
    EXPECT_EQ(png->at(o.x + b.size.width - 0.5, o.y + b.size.height - 0.5), fill);    // square
    EXPECT_NE(png->at(o.x + b.size.width - 0.5, o.y + 0.5), fill);                    // round
    EXPECT_NE(png->at(o.x + 0.5, o.y + b.size.height - 0.5), fill);                   // round
    // An icon that is no address shows the placeholder alone; an address, the image it names.
    ASSERT_TRUE(pumpUntil([] { return sdk::gameIconFetchesPending() == 0; }));
    auto icon = shown[0]->iconView.lock();
    EXPECT_TRUE(samePixels(icon->image().get(), sdk::sdkImageNamed("qn_tab_gamePlace.png").get()));
    auto fetched = shown[1]->iconView.lock()->image();
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(colorOf(*fetched), 0x2080C0u);
    EXPECT_EQ(server.requests("/icon.png").size(), 1u);
}

TEST_F(BookingTest, AReusedRowHidesAndEmptiesTheBadgeAndTagsOfTheGameItShowedBefore) {
    bookings = std::make_unique<ChannelBookingPlatform>(server, "u1", 30);
    auto games = ChannelBookingPlatform::numbered(30);
    games[0].box_discount = "0.1折";
    games[0].fuli = {"首充", "礼包", "返利"};
    bookings->setGames(games);
    auto s = openOffered();
    waitForRows(*s, 30);
    sdk::QNSuOrderCell* first = cells(*s->tableView()).at(0);
    EXPECT_EQ(rowLine(*first), "游戏1 | 福利1 1M 100人在玩 | tags:[ 首充 ],[ 礼包 ],[ 返利 ] | badge: [  0.1折  ]");
    s->tableView()->scrollToRow({0, 29}, ui::TableView::ScrollPosition::Bottom, false);
    app->layoutIfNeeded();
    pump();
    // The row that showed the first game now shows another one, with nothing of the first left.
    bool reused = false;
    for (sdk::QNSuOrderCell* c : cells(*s->tableView())) {
        EXPECT_EQ(rowLine(*c).find("hidden text"), std::string::npos) << rowLine(*c);
        EXPECT_EQ(rowLine(*c).find("0.1折"), std::string::npos) << rowLine(*c);
        if (c == first) {
            reused = true;
            EXPECT_NE(c->model(), s->modelAt(0));
            EXPECT_TRUE(c->tagL.lock()->isHidden());
            EXPECT_EQ(c->tagL.lock()->text(), "");
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(c->welfareTag(i)->isHidden());
        }
    }
    EXPECT_TRUE(reused);
}

// The footer's pages for both lists: next pages, failures (each changes nothing and the retry
// asks for the same page), the end with no more requests.
TEST_F(BookingTest, BothListsPageToTheEndAndAFailedPageIsAskedForAgain) {
    const ChannelAnswer failures[] = {
        ChannelAnswer::cut(),
        ChannelAnswer::raw("<html>502</html>"),
        ChannelAnswer::bare(500, "{}"),
        ChannelAnswer::json(json(R"({"lists":[{"id":99,"gamename":"x"}],"total_page":3})")),  // no now_page
        ChannelAnswer::json(json(R"({"lists":[{"id":99,"gamename":"x"}],"now_page":"three"})")),
        ChannelAnswer::json(json(R"({"msg":"用户不存在"})")),
        ChannelAnswer::json(json(R"({"lists":[{"id":99,"gamename":"x"}],"now_page":2,"total_page":3})")),  // old page
    };
    const char* names[] = {"cut", "not JSON", "HTTP 500", "no now_page", "now_page a word", "refused", "another page"};
    for (const bool mine : {false, true}) {
        SCOPED_TRACE(mine ? "my bookings" : "games on offer");
        const char* path = mine ? kBooked : kOffered;
        bookings->setGames(allBooked(8));
        // Each page's answer waits until the list came to rest from the drag that asked for it:
        // a list still moving when its rows arrive would ask for the page after on its own.
        const std::string held = std::string(path) + " page ";
        bookings->holdNextPages(held);
        auto deliver = [&](int pageNumber) {
            ASSERT_TRUE(server.waitForHeld(held + std::to_string(pageNumber), 1, kRealTimeBound));
            driver.advance(3s);
            server.release(held + std::to_string(pageNumber));
        };
        std::atomic<int> failNext{0};
        server.answerWhen(
            path, [&](const ChannelRequest&) { return failNext.load() > 0; },
            [&](const ChannelRequest&) {
                const int i = failNext.exchange(0) - 1;
                return failures[i].heldBy(std::string(path) + std::to_string(i));
            });
        auto s = open(mine);
        ASSERT_NE(s, nullptr);
        waitForRows(*s, 3);
        EXPECT_EQ(s->page, 1);
        EXPECT_EQ(s->totalPage, 3);
        EXPECT_EQ(footerState(*s), "idle");

        pullFooter(*s, path);
        deliver(2);
        waitForRows(*s, 6);
        EXPECT_EQ(fieldsJson(lastRequest(path)), R"({"cpsId":"c9","pagecode":"2","type":"ios","username":"u1"})");
        EXPECT_EQ(s->page, 2);

        for (int failure = 1; failure <= int(std::size(failures)); ++failure) {
            SCOPED_TRACE(names[failure - 1]);
            failNext = failure;
            const size_t before = requestCount(path);
            pullFooter(*s, path);
            ASSERT_EQ(requestCount(path), before + 1);
            EXPECT_EQ(lastRequest(path).text("pagecode"), "3");
            const std::string gate = std::string(path) + std::to_string(failure - 1);
            ASSERT_TRUE(server.waitForHeld(gate, 1, kRealTimeBound));
            driver.advance(3s);  // the list comes to rest, so no scroll pulls again on its own
            server.release(gate);
            ASSERT_TRUE(pumpUntil([&] { return !s->isPageRequestPending(); }));
            idle();
            EXPECT_EQ(requestCount(path), before + 1);
            EXPECT_EQ(s->page, 2);
            EXPECT_EQ(s->dataSource().size(), 6u);
            EXPECT_EQ(footerState(*s), "idle");
            EXPECT_TRUE(toasts(*s->view()).empty());  // no failure says anything
            EXPECT_TRUE(toasts(*window).empty());
        }
        // The retry asks for the same page, which now comes; then nothing more is asked.
        pullFooter(*s, path);
        EXPECT_EQ(lastRequest(path).text("pagecode"), "3");
        deliver(3);
        waitForRows(*s, 8);
        EXPECT_EQ(s->page, 3);
        ASSERT_TRUE(pumpUntil([&] { return footerState(*s) == "已全部加载完毕"; }));
        idle();
        s->tableView()->scrollToRow({0, 7}, ui::TableView::ScrollPosition::Bottom, false);
        app->layoutIfNeeded();
        const auto shown = rows(*s->tableView());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), "游戏8 | 福利8 8M 800人在玩 | tags: | badge: -");
        const size_t atEnd = requestCount(path);
        for (int i = 0; i < 3; ++i) drag({187, 600}, {187, 200}, 10, 20ms);
        idle();
        EXPECT_EQ(requestCount(path), atEnd);
        close();
        server.clearAnswers(path);
        bookings = std::make_unique<ChannelBookingPlatform>(server, "u1", 3);
    }
}

TEST_F(BookingTest, AFirstPageThatIsEmptyOrFailsShowsNothingAndAsksNothingMore) {
    struct Case {
        const char* what;
        std::optional<ChannelAnswer> answer;  // none: the platform's (no games)
        const char* footer;
    };
    const Case cases[] = {
        {"empty", std::nullopt, "已全部加载完毕"},
        {"empty lists", ChannelAnswer::json(json(R"({"lists":[],"now_page":1,"total_page":0})")), "已全部加载完毕"},
        {"refused", ChannelAnswer::json(json(R"({"msg":"用户不存在"})")), "none"},
        {"cut", ChannelAnswer::cut(), "none"},
        {"not JSON", ChannelAnswer::raw("<html>502</html>"), "none"},
        {"HTTP 500", ChannelAnswer::bare(500, "{}"), "none"},
    };
    for (const bool mine : {false, true}) {
        const char* path = mine ? kBooked : kOffered;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mine ? "my bookings, " : "games on offer, ") + c.what);
            server.clearAnswers(path);
            bookings = std::make_unique<ChannelBookingPlatform>(server, "u1", 3);
            if (c.answer) server.answer(path, *c.answer);
            const size_t before = requestCount(path);
            LogCapture log;
            auto s = open(mine);
            ASSERT_NE(s, nullptr);
            waitForRequests(path, before + 1);
            // Until the answer came: the footer shows, or the failure is in the log.
            ASSERT_TRUE(pumpUntil([&] {
                if (footerState(*s) != "none") return true;
                for (const auto& l : log.allLines())
                    if (l.text.find("error = ") != std::string::npos || l.text.find("\"now_page\"") != std::string::npos)
                        return true;
                return false;
            }));
            idle();
            EXPECT_EQ(screen(*s), std::string(mine ? "我的预约 @2" : "游戏预约 @1") + "\n  footer: " + c.footer);
            dragsAskNothingMore(path, before + 1);
            close();
        }
    }
}

TEST_F(BookingTest, TouchingARowOpensTheBoxPageOutsideOnlyForAWebAddress) {
    struct Case {
        const char* what;
        bool mine;
        std::optional<std::string> box;
        bool opened;
    };
    const Case cases[] = {
        {"https, games on offer", false, kBox, true},
        {"https, my bookings", true, kBox, true},
        {"http", false, "http://box.example.test/wap", true},
        {"upper-case scheme", false, "HTTPS://BOX.example.test/", true},
        {"another app's scheme", false, "qnbox://open?game=1", false},
        {"javascript", true, "javascript:alert(1)", false},
        {"a file", false, "file:///etc/passwd", false},
        {"empty", false, "", false},
        {"none", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::Application::shared().reset();
        bookings->setGames(allBooked(2));
        vale().setIosWapBoxUrl(c.box);
        auto s = open(c.mine);
        ASSERT_NE(s, nullptr);
        const char* path = c.mine ? kBooked : kOffered;
        waitForRows(*s, 2);
        const size_t requests = server.requests().size();
        LogCapture log;
        tapRow(*s->tableView(), 1);
        idle();
        const std::string opened = c.opened ? "\n  opened: " + *c.box : "";
        EXPECT_EQ(screen(*s), std::string(c.mine ? "我的预约 @2" : "游戏预约 @1") +
                                  "\n  游戏1 | 福利1 1M 100人在玩 | tags: | badge: -"
                                  "\n  游戏2 | 福利2 2M 200人在玩 | tags: | badge: -"
                                  "\n  footer: 已全部加载完毕" +
                                  opened);
        // No booking call of its own: whatever reached the server since the tap is the lists'
        // (on a loaded machine a list's own request can land late).
        const std::vector<ChannelRequest> all = server.requests();
        for (size_t i = requests; i < all.size(); ++i)
            EXPECT_TRUE(all[i].relativePath == kBooked || all[i].relativePath == kOffered) << all[i].path;
        bool warning = false;
        for (const auto& l : log.allLines())
            warning |= l.text.find(path) != std::string::npos && l.text.find("box address") != std::string::npos;
        EXPECT_EQ(warning, !c.opened);
        close();
    }
}

TEST_F(BookingTest, BadAnswersFillWhatTheyCanOrChangeNothingWithAWarning) {
    const std::string big(1 << 20, 'x');
    std::string many = R"({"now_page":1,"total_page":1,"lists":[)";
    for (int i = 0; i < 100000; ++i)
        many += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"gamename":"g)" + std::to_string(i) + "\"}";
    many += "]}";
    struct Case {
        const char* what;
        std::string body;
        bool taken;  // false: the earlier row and page stay
        size_t rows;
        int32_t page;
        const char* warnKey;
        const char* firstRow;
    };
    const Case cases[] = {
        {"numbers and texts swapped",
         R"({"now_page":"1","total_page":"2","lists":[{"id":"7","gamename":12,"welfare":null,"gamesize":true,)"
         R"("downloadnum":"3万","box_discount":5,"fuli":["a",2,null,{"x":1},true,"b"]}]})",
         true, 1, 1, nullptr, "12 |  1 3万人在玩 | tags:[ a ],[ 2 ],[ 1 ] | badge: [  5  ]"},
        {"fuli not a list", R"({"now_page":1,"lists":[{"gamename":"g","fuli":"a,b"}]})", true, 1, 1, nullptr,
         "g |   人在玩 | tags: | badge: -"},
        {"empty badge", R"({"now_page":1,"lists":[{"gamename":"g","box_discount":""}]})", true, 1, 1, nullptr,
         "g |   人在玩 | tags: | badge: -"},
        {"no now_page", R"({"total_page":2,"lists":[{"gamename":"g"}]})", false, 0, 0, "now_page", nullptr},
        {"now_page a word", R"({"now_page":"one","lists":[]})", false, 0, 0, "now_page", nullptr},
        {"not an object", R"([1,2,3])", false, 0, 0, "now_page", nullptr},
        {"no lists", R"({"now_page":1,"total_page":1})", true, 0, 1, "lists", nullptr},
        {"lists an object", R"({"now_page":1,"total_page":1,"lists":{"gamename":"g"}})", true, 0, 1, "lists", nullptr},
        {"mixed entries", R"({"now_page":1,"total_page":1,"lists":[3,"x",null,{"gamename":"g9"},[]]})", true, 1, 1,
         "lists", "g9 |   人在玩 | tags: | badge: -"},
        {"now_page -1", R"({"now_page":-1,"total_page":-5,"lists":[{"gamename":"g"}]})", true, 1, 0, nullptr,
         "g |   人在玩 | tags: | badge: -"},
        {"now_page 2^31", R"({"now_page":2147483648,"total_page":2147483648,"lists":[{"gamename":"g"}]})", true, 1,
         2147483646, nullptr, "g |   人在玩 | tags: | badge: -"},
        {"1 MB texts", R"({"now_page":1,"lists":[{"gamename":")" + big + R"(","welfare":")" + big + R"(","fuli":[")" +
                           big + R"("]}]})",
         true, 1, 1, nullptr, nullptr},
        {"100,000 entries", many, true, 100000, 1, nullptr, "g0 |   人在玩 | tags: | badge: -"},
    };
    auto s = openOffered();
    waitForRequests(kOffered, 1);
    idle();
    const auto known = [] {
        auto m = std::make_shared<sdk::QNSuOrderModel>();
        m->gamename = "known";
        return m;
    };
    badFirstPages(*s, kOffered, cases, known, "known |   人在玩 | tags: | badge: -",
                  [&] { return rows(*s->tableView()); });
}

TEST_F(BookingTest, AnswersAfterTheScreenWentChangeNothing) {
    bookings->setGames(allBooked(6));
    // My bookings' first page held, then back to the games on offer before it comes.
    server.answerWhen(kBooked, [](const ChannelRequest&) { return true; },
                      ChannelAnswer::json(json(R"({"now_page":1,"total_page":1,"lists":[{"gamename":"late"}]})"))
                          .heldBy("late mine"));
    auto mine = openBooked();
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(server.waitForHeld("late mine", 1, kRealTimeBound));
    auto offered = std::dynamic_pointer_cast<sdk::QNSuOrderVC>(nav->viewControllers().front());
    waitForRows(*offered, 3);
    std::weak_ptr<sdk::QNSuMyOrderVC> weakMine = mine;
    mine.reset();
    nav->popViewController(false);
    app->layoutIfNeeded();
    pump();
    EXPECT_TRUE(weakMine.expired());
    server.release("late mine");
    idle();
    const std::string before = screen(*offered);
    EXPECT_EQ(rows(*offered->tableView()).size(), 3u);

    // A next page held, then the whole user centre closed.
    server.answerWhen(kOffered, [](const ChannelRequest&) { return true; },
                      ChannelAnswer::json(json(R"({"now_page":2,"total_page":2,"lists":[{"gamename":"late"}]})"))
                          .heldBy("late next"));
    pullFooter(*offered, kOffered);
    ASSERT_TRUE(server.waitForHeld("late next", 1, kRealTimeBound));
    std::weak_ptr<sdk::QNSuOrderVC> weakOffered = offered;
    offered.reset();
    close();
    EXPECT_TRUE(weakOffered.expired());
    server.release("late next");
    idle();
    driver.advance(3s);
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
    EXPECT_EQ(requestCount(kOffered), 2u);
    EXPECT_EQ(requestCount(kBooked), 1u);
    EXPECT_NE(before.find("游戏3"), std::string::npos);
    EXPECT_EQ(before.find("late"), std::string::npos);
}

}  // namespace
}  // namespace velto::test
