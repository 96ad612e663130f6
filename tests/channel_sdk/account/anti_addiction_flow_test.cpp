// Online time after a login through the login window, against the channel platform stand-in and
// its rule for minors: the game opens the window through the facade, the player logs in with
// injected touches and keys and picks a sub-account; from then on the floating button's timer
// reports every 120 s. A verified minor's reports end at the day's allowance with the stop screen
// over the game; an adult plays on; logging in again without a logout keeps one stream; a tap on
// the button opens the user centre, whose logout reaches the game as -9 and ends the reports.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/qn_game_over_view.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "tests/channel_sdk/account/login_window_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

class AntiAddictionFlowTest : public LoginWindowFixture {
protected:
    // The day's allowance: the third report reaches it.
    static constexpr int64_t kAllowance = 3 * ChannelPlatform::kReportSeconds;

    void SetUp() override {
        LoginWindowFixture::SetUp();
        platform->setNotice(std::nullopt);
        platform->setAllowance(kAllowance);
        ASSERT_TRUE(platform->makeAccount({.userName = "minor01", .password = kPassword, .realName = RealName::Minor}));
        ASSERT_TRUE(platform->makeAccount({.userName = "adult01", .password = kPassword, .realName = RealName::Adult}));
    }

    // The game opens the login window; the player logs in on the password page (or the window
    // logs in by itself with the stored account when `automatic`) and picks the first
    // sub-account. Returns when the game heard of it, which starts the timer, and the window went.
    void logIn(const std::string& user, bool automatic = false) {
        if (automatic) {
            open();
        } else {
            ASSERT_NE(openForThePlayer(), nullptr);
            passwordLogin(user, kPassword);
        }
        ASSERT_TRUE(waitFor([&] { return controller() && controller()->loginData().userName.present(); }));
        throughPauseToNotice();
        pickFirstSubAccount();
        ASSERT_TRUE(failures.empty());
        timerStart = driver.now();
        driver.advance(1s);  // the window fades out
        ASSERT_EQ(controller(), nullptr);
    }

    size_t reports() const { return sent("login/setTime"); }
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

    port::Clock::TimePoint timerStart{};
};

TEST_F(AntiAddictionFlowTest, MinorReportsFromTwoMinutesOnUntilTheAllowanceStopsTheGame) {
    logIn("minor01");
    auto button = sdk::BRVHelperBtn::shared();
    ASSERT_NE(button->timer(), nullptr);
    EXPECT_EQ(button->window(), game.get());
    EXPECT_FALSE(button->isHidden());
    // None at the start; hidden, the button still reports.
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 0u);
    sdk::BRVHelperBtn::hide();
    driver.advanceTo(timerStart + 119s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 0u);
    ASSERT_TRUE(reportsAt(120s, 1));
    EXPECT_EQ(server.requests("login/setTime")[0].text("n"), "minor01");
    ASSERT_TRUE(reportsAt(240s, 2));
    ASSERT_TRUE(runUntilIdle());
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
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 3u);
    EXPECT_EQ(platform->reports("minor01"), 3);
}

TEST_F(AntiAddictionFlowTest, AdultPlaysOnPastTheAllowance) {
    logIn("adult01");
    for (size_t n = 1; n <= 5; ++n) ASSERT_TRUE(reportsAt(std::chrono::seconds(120 * long(n)), n));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 5u);
    EXPECT_GT(platform->onlineSeconds("adult01"), kAllowance);
    EXPECT_EQ(stopScreen(), nullptr);
    EXPECT_NE(sdk::BRVHelperBtn::shared()->timer(), nullptr);
    EXPECT_FALSE(sdk::BRVHelperBtn::shared()->timer()->isCancelled());

    // The game's logout ends the reports.
    facade->loginOut();
    driver.advance(600s);
    ASSERT_TRUE(runUntilIdle());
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
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 1u);
    ASSERT_TRUE(reportsAt(120s, 2));
    ASSERT_TRUE(reportsAt(240s, 3));
    ASSERT_TRUE(reportsAt(360s, 4));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 4u);
}

TEST_F(AntiAddictionFlowTest, TapOnTheButtonOpensTheUserCentreWhoseLogoutReachesTheGame) {
    logIn("minor01");
    auto button = sdk::BRVHelperBtn::shared();
    ui::TouchInjector(game.get()).tap({365, 75});
    pump();
    EXPECT_TRUE(button->isHidden());
    auto* tabs = dynamic_cast<sdk::QNSuTabBarVC*>(game->rootViewController()->presentedViewController());
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(reportsAt(120s, 1));
    tabs->logoutBlock();
    EXPECT_EQ(failures, (std::vector<HostFailure>{{-9, "注销"}}));
    EXPECT_EQ(button->timer(), nullptr);
    driver.advance(600s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(reports(), 1u);
}

}  // namespace
}  // namespace velto::test
