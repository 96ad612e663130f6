// Online time after a login through the login window, against the channel platform stand-in and
// its rule for minors: the game opens the window through the facade, the player logs in with
// injected touches and keys and picks a sub-account; from then on the floating button's timer
// reports every 120 s. A verified minor's reports end at the day's allowance with the stop screen
// over the game; an adult plays on; logging in again without a logout keeps one stream.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/qn_game_over_view.h"
#include "channel_sdk/account/qn_login_vc.h"
#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/account/qn_sub_view.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/qirn_sdk.h"
#include "port/device/app_paths.h"
#include "port/ui/keyboard.h"
#include "port/ui/table_view.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/channel_platform.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Game : public ui::ViewController {
public:
    void loadView() override {
        auto view = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
        view->setBackgroundColor(ui::Color{0.3, 0.5, 0.7, 1});
        setView(view);
    }
};

class AntiAddictionFlowTest : public UiTest {
protected:
    static constexpr const char* kPassword = "Pw-Minor-41";
    // The day's allowance: the third report reaches it.
    static constexpr int64_t kAllowance = 3 * ChannelPlatform::kReportSeconds;

    void SetUp() override {
        ASSERT_TRUE(server.ok());
        sdk::BRVHelperBtn::destroyShared();
        account = std::make_unique<ServerApp>(server);
        fs::copy(VELTO_SDK_BUNDLE_DIR, account->app.bundle() + "/VEVAR.bundle", fs::copy_options::recursive);
        ASSERT_TRUE(port::AppPaths::init(account->app.home() + "/home", account->app.bundle()));
        platform = std::make_unique<ChannelPlatform>(server);
        platform->setNotice(std::nullopt);
        platform->setAllowance(kAllowance);
        ASSERT_TRUE(platform->makeAccount({.userName = "minor01", .password = kPassword, .realName = RealName::Minor}));
        ASSERT_TRUE(platform->makeAccount({.userName = "adult01", .password = kPassword, .realName = RealName::Adult}));

        game = std::make_shared<ui::Window>();
        game->setRootViewController(std::make_shared<Game>());
        game->makeKeyAndVisible();
        app->layoutIfNeeded();
        sdk::QirnSdkParts parts;
        parts.loginWindow = std::make_shared<sdk::QNLoginWindow>(*account->api);
        parts.helperButton = std::make_shared<sdk::BRVHelperButtonPart>();
        facade = std::make_unique<sdk::QirnSDK>(std::move(parts), *account->api);
    }
    void TearDown() override {
        if (auto vc = controller()) {
            vc->goBackToPreviousWindow();
            driver.advance(1s);
        }
        sdk::BRVHelperBtn::destroyShared();
        server.stop();
        facade.reset();
        game.reset();
        account.reset();
        port::AppPaths::reset();
    }

    std::shared_ptr<sdk::QNLoginVC> controller() const {
        for (ui::Window* w : ui::Application::shared().windows()) {
            auto* nav = dynamic_cast<ui::NavigationController*>(w->rootViewController().get());
            if (nav && !nav->viewControllers().empty())
                if (auto vc = std::dynamic_pointer_cast<sdk::QNLoginVC>(nav->viewControllers().front())) return vc;
        }
        return nullptr;
    }
    // A tap in the middle of the view, on whatever window is in front there.
    void tapOn(const ui::View& view) {
        const ui::Point p = view.convertPoint({view.bounds().midX(), view.bounds().midY()}, nullptr);
        ui::TouchInjector(app->windowAt(p)).tap(p);
        pump();
    }
    bool waitFor(const std::function<bool()>& pred) { return driver.pumpUntil(pred, 10s); }
    void settle() { driver.pumpUntil([] { return false; }, 300ms); }

    // The player types the user name and password into the password page and logs in.
    void typePassword(sdk::QNLoginVC& vc, const std::string& user) {
        ui::View* pageButton = vc.btnsView.lock()->viewWithTag(11);
        ASSERT_NE(pageButton, nullptr);
        tapOn(*pageButton);
        app->layoutIfNeeded();
        auto page = vc.pwdView();
        for (auto [field, text] : {std::pair{page->nameF(), std::string_view(user)}, {page->pwdF(), kPassword}}) {
            field->setText("");
            tapOn(*field);
            ASSERT_TRUE(field->isFirstResponder());
            ui::Keyboard::shared().typeText(text);
            pump();
        }
        page->loginBtnClick();
    }
    // The game opens the login window; the player logs in with the password page (or the window
    // logs in by itself with the stored account when `automatic`) and picks the first
    // sub-account. Returns when the game heard of it (the timer then runs).
    void logIn(const std::string& user, bool automatic = false) {
        const size_t before = successes;
        facade->loadLoginView([this](const std::string&, const std::string&, const std::string&,
                                     const std::string&) { ++successes; },
                              [](int code, const std::string& message) {
                                  ADD_FAILURE() << "login failed: " << code << " " << message;
                              });
        pump();
        app->layoutIfNeeded();
        driver.advance(1s);  // the card drops into place
        auto vc = controller();
        ASSERT_NE(vc, nullptr);
        if (!automatic) typePassword(*vc, user);
        ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
        driver.advance(1s);  // the pause before the notice and the picker
        ASSERT_TRUE(waitFor([&] { return !vc->subNameView()->dataSource.empty(); }));
        app->layoutIfNeeded();
        auto table = vc->subNameView()->tableView.lock();
        ASSERT_NE(table, nullptr);
        ASSERT_FALSE(table->visibleCells().empty());
        tapOn(*table->visibleCells().front());
        // The card falls for 0.3 s; then the game hears of the login and the timer starts.
        ASSERT_TRUE(waitFor([&] { return ui::isAnimating(*vc->loginView.lock()); }));
        driver.advance(300ms);
        pump();
        ASSERT_EQ(successes, before + 1);
        timerStart = driver.now();
        vc.reset();
        driver.advance(1s);  // the window fades out
        ASSERT_EQ(controller(), nullptr);
    }

    size_t reports() const { return server.requests("login/setTime").size(); }
    // Moves the clock to `t` after the timer's start and waits until `count` reports arrived.
    bool reportsAt(port::Clock::Duration t, size_t count) {
        driver.advanceTo(timerStart + t);
        return waitFor([&] { return reports() >= count; });
    }
    sdk::QNGameOverView* stopScreen() const {
        for (const auto& v : game->subviews())
            if (auto* over = dynamic_cast<sdk::QNGameOverView*>(v.get())) return over;
        return nullptr;
    }

    ChannelServer server;
    std::unique_ptr<ServerApp> account;
    std::unique_ptr<ChannelPlatform> platform;
    std::unique_ptr<sdk::QirnSDK> facade;
    std::shared_ptr<ui::Window> game;
    size_t successes = 0;
    port::Clock::TimePoint timerStart{};
};

TEST_F(AntiAddictionFlowTest, MinorReportsFromTwoMinutesOnUntilTheAllowanceStopsTheGame) {
    logIn("minor01");
    auto button = sdk::BRVHelperBtn::shared();
    ASSERT_NE(button->timer(), nullptr);
    EXPECT_EQ(button->window(), game.get());
    EXPECT_FALSE(button->isHidden());
    // None at the start; hidden, the button still reports.
    settle();
    EXPECT_EQ(reports(), 0u);
    sdk::BRVHelperBtn::hide();
    driver.advanceTo(timerStart + 119s);
    settle();
    EXPECT_EQ(reports(), 0u);
    ASSERT_TRUE(reportsAt(120s, 1));
    EXPECT_EQ(server.requests("login/setTime")[0].text("n"), "minor01");
    ASSERT_TRUE(reportsAt(240s, 2));
    settle();
    EXPECT_EQ(stopScreen(), nullptr);
    // The third report spends the allowance.
    ASSERT_TRUE(reportsAt(360s, 3));
    ASSERT_TRUE(waitFor([&] { return stopScreen() != nullptr; }));
    EXPECT_EQ(platform->onlineSeconds("minor01"), kAllowance);
    sdk::QNGameOverView* over = stopScreen();
    EXPECT_EQ(over->frame(), ui::Screen::mainScreen().bounds());
    // Every point of the game, the button's place among them, is the stop screen's.
    sdk::BRVHelperBtn::show();
    for (ui::Point p : {ui::Point{5, 5}, ui::Point{370, 75}, ui::Point{187, 333}, ui::Point{30, 660}}) {
        ui::Window* front = app->windowAt(p);
        ASSERT_EQ(front, game.get());
        ui::View* hit = front->hitTest(p, nullptr);
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit->isDescendantOf(over)) << ui::toString(p);
    }
    driver.advance(600s);
    settle();
    EXPECT_EQ(reports(), 3u);
    EXPECT_EQ(platform->reports("minor01"), 3);
}

TEST_F(AntiAddictionFlowTest, AdultPlaysOnPastTheAllowance) {
    logIn("adult01");
    for (size_t n = 1; n <= 5; ++n) ASSERT_TRUE(reportsAt(std::chrono::seconds(120 * long(n)), n));
    settle();
    EXPECT_EQ(reports(), 5u);
    EXPECT_GT(platform->onlineSeconds("adult01"), kAllowance);
    EXPECT_EQ(stopScreen(), nullptr);
    EXPECT_NE(sdk::BRVHelperBtn::shared()->timer(), nullptr);
    EXPECT_FALSE(sdk::BRVHelperBtn::shared()->timer()->isCancelled());

    // The game's logout ends the reports.
    facade->loginOut();
    driver.advance(600s);
    settle();
    EXPECT_EQ(reports(), 5u);
}

TEST_F(AntiAddictionFlowTest, SecondLoginWithoutLogoutKeepsOneStream) {
    logIn("adult01");
    ASSERT_TRUE(reportsAt(120s, 1));
    // Logged in again 60 s after the first report: the first timer's tick at 240 s never comes.
    driver.advance(60s);
    logIn("adult01", true);
    EXPECT_EQ(server.requests("login/dologin").size(), 2u);  // the stored account, nothing typed
    driver.advanceTo(timerStart + 119s);
    settle();
    EXPECT_EQ(reports(), 1u);
    ASSERT_TRUE(reportsAt(120s, 2));
    ASSERT_TRUE(reportsAt(240s, 3));
    ASSERT_TRUE(reportsAt(360s, 4));
    settle();
    EXPECT_EQ(reports(), 4u);
}

}  // namespace
}  // namespace velto::test
