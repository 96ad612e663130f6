// The floating button and the online-time reports on port/ui's headless application, the virtual
// clock and the SDK bundle the build drew, against the channel server stand-in: drops dragged by
// injected touches in portrait and landscape (with and without a home indicator) and where each
// docks; a touch that stays within 30 points (measured in single precision) is a tap that opens
// the user centre, whose logout reaches the game and ends the reports; reports every 120 s (none
// at the start, also while the button is hidden), the server's "z" -2 laying the stop screen that
// takes every touch; the facade's logout; a second start keeping one stream; the stop screen and
// the docked button in pixels over a game frame.
#include "channel_sdk/account/brv_helper_btn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channel_sdk/account/qn_game_over_view.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/qirn_sdk.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/app_paths.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/drawing.h"
#include "port/ui/views/label.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sdk::BRVHelperBtn;
using ui::Point;
using ui::Rect;

constexpr ui::Color kGameColor{0.2, 0.6, 0.4, 1};

// The game's screen: one coloured view.
class GameScreen : public ui::ViewController {
public:
    void loadView() override {
        auto view = std::make_shared<ui::View>();
        view->setBackgroundColor(kGameColor);
        setView(view);
    }
};

class HelperButtonTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        server.answer("login/setTime", ChannelAnswer::dictionary(port::Dictionary{{"z", 1}, {"b", "ok"}}));
        server.answer("login/logout", ChannelAnswer::dictionary(port::Dictionary{{"z", 1}, {"b", "ok"}}));
        account = std::make_unique<ServerApp>(server);
        account->vale->setUserName("player7");
        fs::copy(VELTO_SDK_BUNDLE_DIR, account->app.bundle() + "/VEVAR.bundle", fs::copy_options::recursive);
        ASSERT_TRUE(port::AppPaths::init(account->app.home() + "/home", account->app.bundle()));
    }
    void TearDown() override {
        BRVHelperBtn::destroyShared();
        root.reset();
        game.reset();
        server.stop();
        account.reset();
        port::AppPaths::reset();
        setLogLevel(LogWarning);
    }

    // The game's full-screen key window, in the orientation asked for.
    void showGame(bool landscape = false, bool homeIndicator = false) {
        if (homeIndicator) ui::Screen::mainScreen().simulateCutout();
        app->setStatusBarOrientation(landscape ? ui::InterfaceOrientation::LandscapeRight
                                               : ui::InterfaceOrientation::Portrait);
        game = std::make_shared<ui::Window>();
        root = std::make_shared<GameScreen>();
        game->setRootViewController(root);
        game->makeKeyAndVisible();
        app->layoutIfNeeded();
    }
    // A new shared button on the game's window, reporting to the stand-in.
    std::shared_ptr<BRVHelperBtn> freshButton() {
        BRVHelperBtn::destroyShared();
        auto button = BRVHelperBtn::shared();
        button->setApiServices(account->api.get());
        button->FailedBlock = [this](const std::string& message, const std::string& code) {
            failures.emplace_back(message, code);
        };
        return button;
    }
    // A finger on the button's visible half, dragged to `to` and lifted; then the animations end.
    void dragButton(const BRVHelperBtn& button, Point to, int steps = 8) {
        drag({button.center().x - 10, button.center().y}, to, steps, 16ms);
        driver.advance(2s);
    }
    size_t reports() { return server.requests("login/setTime").size(); }
    // Moves the clock and waits until the reports reach `count`.
    bool advanceUntilReports(port::Clock::Duration d, size_t count) {
        driver.advance(d);
        return driver.pumpUntil([&] { return reports() >= count; }, 10s);
    }
    sdk::QNGameOverView* stopScreen() const {
        for (const auto& v : game->subviews())
            if (auto* over = dynamic_cast<sdk::QNGameOverView*>(v.get())) return over;
        return nullptr;
    }

    ChannelServer server;
    std::unique_ptr<ServerApp> account;
    std::shared_ptr<ui::Window> game;
    std::shared_ptr<GameScreen> root;
    std::vector<std::pair<std::string, std::string>> failures;
};

// Which of the bundle's three pictures the button shows (compared by pixels).
std::string imageOf(const BRVHelperBtn& button) {
    const auto& image = button.image();
    if (!image) return "(none)";
    const ui::Picture shown = ui::pictureOf(*image);
    for (const char* name : {"qn_suIcon_right", "qn_suIcon_left", "qn_suIcon_center"}) {
        const auto candidate = sdk::sdkImageNamed(std::string(name) + ".png");
        if (candidate && ui::pictureOf(*candidate).rgba == shown.rgba) return name;
    }
    return "(another)";
}

TEST_F(HelperButtonTest, MadeOnceOnTheTopWindowHalfOffTheRightEdge) {
    showGame();
    auto button = freshButton();
    EXPECT_EQ(BRVHelperBtn::shared(), button);
    EXPECT_EQ(button->superview(), game.get());
    EXPECT_EQ(button->frame(), Rect(345, 30, 60, 90));
    EXPECT_EQ(button->alpha(), 0.5);
    EXPECT_EQ(imageOf(*button), "qn_suIcon_right");
    EXPECT_EQ(button->imageEdgeInsets(), (ui::EdgeInsets{0, 0, 0, 30}));
    EXPECT_EQ(button->imageContentMode(), ui::ContentMode::ScaleAspectFit);
    EXPECT_EQ(button->status(), 0);
    EXPECT_EQ(button->screenFlag(), 1);
    EXPECT_EQ(button->keyWindowWidth(), 375);
    EXPECT_EQ(button->keyWindowHeight(), 667);

    BRVHelperBtn::hide();
    EXPECT_TRUE(button->isHidden());
    BRVHelperBtn::show();
    EXPECT_FALSE(button->isHidden());
}

TEST_F(HelperButtonTest, DropsDockAtTheNearestEdgeOrStay) {
    struct Drop {
        const char* what;
        bool landscape, homeIndicator;
        Point to;
        Point centre;
        int status;
        const char* image;
        double alpha;
    };
    // Portrait 375 x 667, landscape 667 x 375.
    const Drop drops[] = {
        {"right band: half off the right edge", false, false, {335, 333}, {375, 333}, 0, "qn_suIcon_right", 0.5},
        {"left band: half off the left edge", false, false, {30, 400}, {0, 400}, 0, "qn_suIcon_left", 0.5},
        {"near the top left (y < x): top, 60 below the edge in portrait", false, false, {40, 20}, {40, 60}, 1,
         "qn_suIcon_center", 0.51},
        {"right band near the top: top", false, false, {350, 10}, {350, 60}, 1, "qn_suIcon_center", 0.51},
        {"right band near the bottom (b < r): bottom", false, false, {350, 660}, {350, 667}, 0, "qn_suIcon_center",
         0.51},
        {"right band low but y >= r: right", false, false, {360, 650}, {375, 650}, 0, "qn_suIcon_right", 0.5},
        {"left band near the bottom (x > b): bottom", false, false, {20, 660}, {20, 667}, 0, "qn_suIcon_center",
         0.51},
        {"bottom band", false, false, {200, 640}, {200, 667}, 0, "qn_suIcon_center", 0.51},
        {"top band in portrait: held on the screen", false, false, {200, 30}, {200, 60}, 1, "qn_suIcon_center",
         0.51},
        {"middle: stays where dropped", false, false, {187, 333}, {187, 333}, 1, "qn_suIcon_center", 0.51},
        {"portrait with a home indicator: left docks as ever", false, true, {30, 400}, {0, 400}, 0,
         "qn_suIcon_left", 0.5},
        {"landscape left band", true, false, {30, 200}, {0, 200}, 0, "qn_suIcon_left", 0.5},
        {"landscape right band", true, false, {627, 187}, {667, 187}, 0, "qn_suIcon_right", 0.5},
        {"landscape top band: against the edge", true, false, {300, 20}, {300, 0}, 0, "qn_suIcon_center", 0.51},
        {"landscape middle", true, false, {333, 187}, {333, 187}, 1, "qn_suIcon_center", 0.51},
        {"landscape with a home indicator: left stops at x 60", true, true, {30, 200}, {60, 200}, 1,
         "qn_suIcon_center", 0.51},
    };
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.what);
        ui::Screen::mainScreen().clearSafeAreaInsets();
        showGame(d.landscape, d.homeIndicator);
        auto button = freshButton();
        ASSERT_EQ(button->screenFlag(), d.landscape ? 0 : 1);
        dragButton(*button, d.to);
        EXPECT_EQ(button->center(), d.centre);
        EXPECT_EQ(ui::presentation(*button).center, d.centre);
        EXPECT_EQ(button->status(), d.status);
        EXPECT_EQ(imageOf(*button), d.image);
        EXPECT_EQ(button->alpha(), d.alpha);
        EXPECT_FALSE(button->isMoving());
        EXPECT_EQ(button->touchCount(), 0);
        // A drag is no tap.
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_FALSE(button->isHidden());
    }
}

TEST_F(HelperButtonTest, DockingAndTheMoveRunOnTheClock) {
    showGame();
    auto button = freshButton();
    // Released 40 points from the right edge: 0.1 s to the edge.
    ui::TouchInjector touch;
    drag({365, 75}, {335, 333}, 8, 16ms, touch);
    EXPECT_EQ(button->center(), (Point{375, 333}));
    EXPECT_NE(ui::presentation(*button).center.x, 375);
    driver.advance(50ms);
    EXPECT_TRUE(ui::isAnimating(*button));
    driver.advance(60ms);
    EXPECT_FALSE(ui::isAnimating(*button));
    EXPECT_EQ(ui::presentation(*button).center, (Point{375, 333}));

    // The drag moves the centre at 600 points a second: 300 points take half a second.
    button->starMoveToCenter({375, 33});
    driver.advance(490ms);
    EXPECT_TRUE(ui::isAnimating(*button));
    driver.advance(20ms);
    EXPECT_FALSE(ui::isAnimating(*button));
}

TEST_F(HelperButtonTest, FreeButtonOnAnEdgeIsPulledIn) {
    showGame();
    auto button = freshButton();
    const struct {
        Point at, pulled;
    } cases[] = {{{0, 300}, {60, 300}}, {{375, 300}, {315, 300}}, {{200, 667}, {200, 607}}, {{200, 0}, {200, 60}}};
    for (const auto& c : cases) {
        button->setStatus(0);
        button->setCenter(c.at);
        button->setStatus(1);
        driver.advance(1s);
        EXPECT_EQ(button->center(), c.pulled) << ui::toString(c.at);
    }
    // Docked (status 0) nothing moves.
    button->setStatus(0);
    button->setCenter({0, 300});
    button->recordScreenStatus();
    EXPECT_EQ(button->center(), (Point{0, 300}));
}

TEST_F(HelperButtonTest, TouchWithinThirtyPointsIsATapThatOpensTheUserCentre) {
    showGame();
    auto button = freshButton();
    button->startTimer();
    // The finger wanders up to 25 points from the centre (375, 75) and is lifted.
    ui::TouchInjector touch;
    drag({365, 75}, {355, 90}, 6, 16ms, touch);
    EXPECT_EQ(button->center(), (Point{375, 75}));
    EXPECT_TRUE(button->isHidden());
    auto* tabs = dynamic_cast<sdk::QNSuTabBarVC*>(root->presentedViewController());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    ASSERT_TRUE(tabs->logoutBlock);
    EXPECT_EQ(imageOf(*button), "qn_suIcon_right");

    // Reports go on while the user centre is open; its logout reaches the game and ends them.
    ASSERT_TRUE(advanceUntilReports(120s, 1));
    tabs->logoutBlock();
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
    EXPECT_EQ(button->timer(), nullptr);
    driver.advance(600s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 1u);

    // Without a failure block or a timer the logout does nothing more.
    button->FailedBlock = nullptr;
    tabs->logoutBlock();
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(HelperButtonTest, TheThirtyPointCircleIsMeasuredInSinglePrecision) {
    showGame();
    // The second move decides (the first is ignored): its distance from the centre (375, 75).
    const struct {
        double x;
        bool tap;
        const char* what;
    } cases[] = {
        {346, true, "29 points: a tap"},
        {345, false, "30 points: a drag"},
        {345.000001, false, "29.999999 points, 30 in single precision: a drag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto button = freshButton();
        ui::TouchInjector touch;
        touch.down(0, {365, 75});
        pump();
        touch.move(0, {366, 76});
        pump();
        touch.move(0, {c.x, 75});
        pump();
        EXPECT_EQ(button->touchCount(), c.tap ? 1 : 2);
        EXPECT_EQ(button->isMoving(), !c.tap);
        touch.up(0);
        pump();
        driver.advance(1s);
        EXPECT_EQ(root->presentedViewController() != nullptr, c.tap);
        if (root->presentedViewController()) root->dismissViewController(false);
        pump();
    }
}

TEST_F(HelperButtonTest, ReportsEveryTwoMinutesNoneAtTheStartAlsoWhileHidden) {
    LogCapture logs;
    setLogLevel(LogInfo);
    showGame();
    auto button = freshButton();
    button->startTimer();
    bool started = false;
    for (const auto& line : logs.lines()) started = started || line.text.find("开启定时器") != std::string::npos;
    EXPECT_TRUE(started);

    driver.runDue();  // the tick at the start
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 0u);
    BRVHelperBtn::hide();
    driver.advance(119s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 0u);
    ASSERT_TRUE(advanceUntilReports(1s, 1));
    const ChannelRequest first = server.requests("login/setTime").front();
    EXPECT_EQ(first.transport, ChannelTransport::Coded);
    EXPECT_EQ(first.text("n"), "player7");
    EXPECT_EQ(first.text("g"), "1001");
    ASSERT_TRUE(advanceUntilReports(120s, 2));
    ASSERT_TRUE(advanceUntilReports(120s, 3));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 3u);
    EXPECT_TRUE(button->isHidden());

    // Other replies and failed calls are only logged: the reports go on.
    server.answer("login/setTime", ChannelAnswer::bare(500));
    ASSERT_TRUE(advanceUntilReports(120s, 4));
    server.answer("login/setTime", ChannelAnswer::dictionary(port::Dictionary{{"z", -1}, {"b", "no"}}));
    ASSERT_TRUE(advanceUntilReports(120s, 5));
    ASSERT_TRUE(advanceUntilReports(120s, 6));
    EXPECT_EQ(stopScreen(), nullptr);
}

TEST_F(HelperButtonTest, SpentAllowanceLaysTheStopScreenThatTakesEveryTouch) {
    showGame();
    auto button = freshButton();
    button->startTimer();
    BRVHelperBtn::hide();
    server.answer("login/setTime", ChannelAnswer::dictionary(port::Dictionary{{"z", -2}, {"b", "今日时长已用完"}}));
    driver.runDue();
    ASSERT_TRUE(advanceUntilReports(120s, 1));
    ASSERT_TRUE(driver.pumpUntil([&] { return stopScreen() != nullptr; }, 10s));
    sdk::QNGameOverView* over = stopScreen();
    EXPECT_EQ(over->frame(), ui::Screen::mainScreen().bounds());
    EXPECT_EQ(game->subviews().back().get(), over);
    ASSERT_NE(button->timer(), nullptr);  // kept, cancelled, until a logout clears it
    EXPECT_TRUE(button->timer()->isCancelled());
    // The server's message is not shown.
    EXPECT_EQ(ui::dumpViewTree(*game).find("今日时长已用完"), std::string::npos);

    // Shown again, the button stays beneath: every point of the screen hits the stop screen.
    BRVHelperBtn::show();
    for (double x = 0.5; x < 375; x += 23)
        for (double y = 0.5; y < 667; y += 29) {
            ui::View* hit = game->hitTest({x, y}, nullptr);
            ASSERT_NE(hit, nullptr);
            EXPECT_TRUE(hit->isDescendantOf(over)) << x << "," << y << " hit " << hit->className();
        }
    ui::View* onButton = game->hitTest({370, 75}, nullptr);
    ASSERT_NE(onButton, nullptr);
    EXPECT_TRUE(onButton->isDescendantOf(over));
    // A tap where the button is opens nothing.
    ui::TouchInjector touch;
    touch.tap({370, 75});
    driver.advance(1s);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    driver.advance(600s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 1u);
}

TEST_F(HelperButtonTest, FacadeLogoutHidesTheButtonAndEndsTheReports) {
    showGame();
    auto button = freshButton();
    sdk::QirnSDK facade(sdk::QirnSdkParts{nullptr, std::make_shared<sdk::BRVHelperButtonPart>(), nullptr, nullptr},
                        *account->api);
    button->startTimer();
    ASSERT_TRUE(advanceUntilReports(120s, 1));
    facade.loginOut();
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->timer(), nullptr);
    EXPECT_TRUE(driver.pumpUntil([&] { return server.requests("login/logout").size() == 1; }, 10s));
    driver.advance(600s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 1u);

    // Logging out again, without a timer, only hides and reports the logout.
    facade.loginOut();
    EXPECT_TRUE(driver.pumpUntil([&] { return server.requests("login/logout").size() == 2; }, 10s));
}

// A spent-allowance answer that arrives after the logout stopped the reports stops nothing.
TEST_F(HelperButtonTest, SpentAllowanceAnsweredAfterTheLogoutLaysNothing) {
    showGame();
    auto button = freshButton();
    sdk::QirnSDK facade(sdk::QirnSdkParts{nullptr, std::make_shared<sdk::BRVHelperButtonPart>(), nullptr, nullptr},
                        *account->api);
    server.answer("login/setTime",
                  ChannelAnswer::dictionary(port::Dictionary{{"z", -2}, {"b", "今日时长已用完"}}).heldBy("late"));
    button->startTimer();
    driver.runDue();
    ASSERT_TRUE(advanceUntilReports(120s, 1));
    ASSERT_TRUE(server.waitForHeld("late", 1, 5s));
    facade.loginOut();
    server.release("late");
    driver.advance(1s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(stopScreen(), nullptr);
}

TEST_F(HelperButtonTest, StartingAgainKeepsOneStream) {
    showGame();
    auto button = freshButton();
    button->startTimer();
    driver.advance(60s);
    auto first = button->timer();
    button->startTimer();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_NE(button->timer(), first);
    // The first stream would report at 120 s; the second reports at 180 s, 300 s, ...
    driver.advance(60s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 0u);
    ASSERT_TRUE(advanceUntilReports(60s, 1));
    ASSERT_TRUE(advanceUntilReports(120s, 2));
    ASSERT_TRUE(advanceUntilReports(120s, 3));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 3u);
}

TEST_F(HelperButtonTest, StopScreenLayout) {
    sdk::QNGameOverView over(Rect(0, 0, 375, 667));
    EXPECT_EQ(over.backgroundColor(), (ui::Color{0, 0, 0, 0.2}));
    ASSERT_EQ(over.subviews().size(), 1u);
    const ui::View& box = *over.subviews().front();
    EXPECT_EQ(box.frame(), Rect(37.5, 183.5, 300, 300));
    EXPECT_EQ(box.backgroundColor(), (ui::Color{1, 1, 1, 1}));
    EXPECT_EQ(box.layer().cornerRadius, 8);
    EXPECT_TRUE(box.clipsToBounds());
    ASSERT_EQ(box.subviews().size(), 2u);
    auto* title = dynamic_cast<ui::Label*>(box.subviews()[0].get());
    auto* body = dynamic_cast<ui::Label*>(box.subviews()[1].get());
    ASSERT_NE(title, nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(title->text(), "防沉迷提示");
    EXPECT_EQ(title->font()->pointSize(), 18);
    EXPECT_EQ(title->textColor(), ui::Color::black());
    EXPECT_EQ(title->center().x, 150);
    EXPECT_EQ(title->frame().minY(), 15);
    EXPECT_GT(title->frame().width(), 50);
    EXPECT_EQ(body->frame(), Rect(25, 100, 250, 100));
    EXPECT_EQ(body->numberOfLines(), 0);
    EXPECT_EQ(body->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(body->text(), "根据国家规定，未成年玩家每日在线时间受限。您今天的游戏时间已经到达上限。");
    EXPECT_EQ(body->font()->pointSize(), 16);
    EXPECT_EQ(body->textColor(), (ui::Color{1, 0, 0, 1}));
}

// --- pixels ---------------------------------------------------------------------------------

// The game's frame (a flat colour at scale 2) with what the windows put over it.
std::vector<uint8_t> composeOverGame(const ui::View& gameView, int width, int height) {
    std::vector<uint8_t> frame(size_t(width) * height * 4);
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = uint8_t(std::lround(kGameColor.red * 255));
        frame[i + 1] = uint8_t(std::lround(kGameColor.green * 255));
        frame[i + 2] = uint8_t(std::lround(kGameColor.blue * 255));
        frame[i + 3] = 255;
    }
    ui::drawViewsAbove(gameView, 2, frame.data(), width, height);
    return frame;
}

std::optional<PngPixels> framePng(const std::vector<uint8_t>& rgba, int width, int height, const std::string& path) {
    ui::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba = rgba;
    return throughPng(picture, 2, path);
}

uint8_t channel(uint32_t rgba, int shift) { return uint8_t(rgba >> shift); }
bool near(uint32_t rgba, double r, double g, double b, int tolerance = 2) {
    return std::abs(int(channel(rgba, 24)) - int(std::lround(r))) <= tolerance &&
           std::abs(int(channel(rgba, 16)) - int(std::lround(g))) <= tolerance &&
           std::abs(int(channel(rgba, 8)) - int(std::lround(b))) <= tolerance;
}
bool isRed(uint32_t rgba) { return channel(rgba, 24) > 180 && channel(rgba, 16) < 110 && channel(rgba, 8) < 110; }
bool isDark(uint32_t rgba) { return channel(rgba, 24) < 100 && channel(rgba, 16) < 100 && channel(rgba, 8) < 100; }

TEST_F(HelperButtonTest, StopScreenOverTheGameInPixels) {
    showGame();
    freshButton();
    game->addSubview(std::make_shared<sdk::QNGameOverView>(ui::Screen::mainScreen().bounds()));
    TempDir dir;
    const auto png = framePng(composeOverGame(*root->view(), 750, 1334), 750, 1334, dir / "stop.png");
    ASSERT_TRUE(png);
    const double gr = kGameColor.red * 255, gg = kGameColor.green * 255, gb = kGameColor.blue * 255;
    // The game at 80 % around the box, the box's rounded corners included.
    for (Point p : {Point{5, 5}, Point{370, 660}, Point{20, 333}, Point{38, 184.5}, Point{336.5, 482.5}})
        EXPECT_TRUE(near(png->at(p.x, p.y), gr * 0.8, gg * 0.8, gb * 0.8)) << ui::toString(p) << std::hex << " "
                                                                           << png->at(p.x, p.y);
    // White inside the box away from the texts.
    for (Point p : {Point{45, 190}, Point{187, 260}, Point{330, 470}, Point{187, 470}})
        EXPECT_TRUE(near(png->at(p.x, p.y), 255, 255, 255)) << ui::toString(p);
    // The title: dark ink centred on the box's middle, in its top band; the body: red ink inside
    // its rectangle and nowhere else.
    double inkLeft = 1e9, inkRight = -1;
    int red = 0, redOutside = 0;
    for (double y = 183.5; y < 483.5; y += 0.5)
        for (double x = 37.5; x < 337.5; x += 0.5) {
            const uint32_t px = png->at(x, y);
            const bool inTitle = y < 183.5 + 50;
            const bool inBody = x >= 62.5 && x < 312.5 && y >= 283.5 && y < 383.5;
            if (isDark(px)) {
                EXPECT_TRUE(inTitle) << x << "," << y;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
            if (isRed(px)) (inBody ? red : redOutside)++;
        }
    ASSERT_GT(inkRight, inkLeft);
    EXPECT_NEAR((inkLeft + inkRight) / 2, 187.5, 3);
    EXPECT_GT(red, 500);
    EXPECT_EQ(redOutside, 0);
}

TEST_F(HelperButtonTest, DockedButtonHalfOffTheRightEdgeAtHalfAlpha) {
    showGame();
    auto button = freshButton();
    TempDir dir;
    const auto png = framePng(composeOverGame(*root->view(), 750, 1334), 750, 1334, dir / "button.png");
    ASSERT_TRUE(png);
    // The disc's visible half at x 345..375, y 45..105 (the image fitted into the left half):
    // brand colour at half strength over the game.
    const ui::Picture art = ui::pictureOf(*button->image());
    const double s = button->image()->scale();
    const uint32_t brand = art.at(int(3 * s), int(30 * s));
    ASSERT_EQ(brand & 0xFF, 0xFFu);
    const double gr = kGameColor.red * 255, gg = kGameColor.green * 255, gb = kGameColor.blue * 255;
    EXPECT_TRUE(near(png->at(348, 75), (channel(brand, 24) + gr) / 2, (channel(brand, 16) + gg) / 2,
                     (channel(brand, 8) + gb) / 2))
        << std::hex << png->at(348, 75) << " brand " << brand;
    // Above the disc, and past the button to its left, the game shows untouched.
    EXPECT_TRUE(near(png->at(360, 40), gr, gg, gb, 0));
    EXPECT_TRUE(near(png->at(340, 75), gr, gg, gb, 0));
    // The docked-left look after a drop at the left edge: the disc's half against x 0.
    dragButton(*button, {30, 400});
    const auto left = framePng(composeOverGame(*root->view(), 750, 1334), 750, 1334, dir / "left.png");
    ASSERT_TRUE(left);
    EXPECT_TRUE(near(left->at(27, 400), (channel(brand, 24) + gr) / 2, (channel(brand, 16) + gg) / 2,
                     (channel(brand, 8) + gb) / 2))
        << std::hex << left->at(27, 400);
    EXPECT_TRUE(near(left->at(40, 400), gr, gg, gb, 0));
}

}  // namespace
}  // namespace velto::test
