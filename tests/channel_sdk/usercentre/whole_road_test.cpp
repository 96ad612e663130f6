// The whole road from the login window to the user centre and out, through the facade against
// the channel platform stand-in: the game opens the login window, the player logs in with typed
// keys and picks a sub-account, taps the floating button, finds five tabs with the button gone,
// opens the tasks tab (its address reaches the server with every value whole and a sign Python's
// hashlib agrees with) and logs out from the home page: the game hears (-9, "注销"), the button
// stays hidden and no online-time report follows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/usercentre/qn_su_user_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/webview/web_view.h"
#include "tests/channel_sdk/account/login_window_fixture.h"
#include "tests/channel_sdk/usercentre/python_md5.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

using sdk::QNSuTabBarVC;

constexpr const char* kTaskKey = "task-key-012";  // the scratch app's "QIRNEL_TASK_KEY"

class WholeRoadTest : public LoginWindowFixture {};

TEST_F(WholeRoadTest, LoginWindowThenFloatingButtonThenTasksTabThenLogoutFromHome) {
    server.answer("Agreement/rw", ChannelAnswer::raw("<html><body>tasks</body></html>", "text/html; charset=utf-8"));
    ASSERT_NE(openForThePlayer(), nullptr);
    passwordLogin(kUser, kPassword);
    ASSERT_TRUE(waitFor([&] { return controller() && controller()->loginData().userName.present(); }));
    throughPauseToNotice();
    pickFirstSubAccount();
    const auto timerStart = driver.now();
    driver.advance(1s);  // the window fades out
    ASSERT_EQ(controller(), nullptr);
    ASSERT_TRUE(failures.empty());
    auto button = sdk::BRVHelperBtn::shared();
    ASSERT_FALSE(button->isHidden());
    ASSERT_NE(button->timer(), nullptr);

    // The player's tap on the button's visible half.
    ui::TouchInjector(game.get()).tap({365, 75});
    pump();
    app->layoutIfNeeded();
    auto* tabs = dynamic_cast<QNSuTabBarVC*>(game->rootViewController()->presentedViewController());
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(button->isHidden());
    std::vector<std::string> titles;
    for (const auto& b : tabs->tabBar().buttons()) titles.push_back(b->item().title);
    EXPECT_EQ(titles, (std::vector<std::string>{"我的", "福利", "任务", "攻略", "客服"}));

    std::string why;
    if (port::webview::webEngineAvailable(&why)) {
        // The tasks tab: the server reads the logged-in player's values back whole.
        tap(*tabs->tabBar().buttons()[2]);
        app->layoutIfNeeded();
        ASSERT_TRUE(waitFor([&] { return sent("Agreement/rw") == 1; }));
        const ChannelRequest got = server.requests("Agreement/rw")[0];
        const std::string user = vale->userName().value_or("");
        ASSERT_FALSE(user.empty());
        EXPECT_EQ(got.text("username"), user);
        EXPECT_EQ(got.text("imel"), api->advertisingIdentifier());
        EXPECT_EQ(got.text("gameid"), vale->gameID().value_or(""));
        EXPECT_EQ(got.text("device"), "ios");
        const std::string time = got.text("logintime");
        EXPECT_EQ(time, std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                           driver.clock().wallNow().time_since_epoch())
                                           .count()));
        const std::string sign = pythonMd5("username=" + user + "&appkey=" + kTaskKey + "&logintime=" + time);
        ASSERT_EQ(sign.size(), 32u) << "python3 with hashlib is needed";
        EXPECT_EQ(got.text("sign"), sign);
    } else {
        std::cout << "tasks page skipped: " << why << "\n";
    }

    // Logout from the home page, through the block the tab bar handed it.
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers().at(0).get());
    ASSERT_NE(nav, nullptr);
    auto* home = dynamic_cast<sdk::QNSuUserVC*>(nav->viewControllers().front().get());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(home->logoutBlock);
    auto logout = home->logoutBlock;
    logout();
    pump();
    EXPECT_EQ(failures, (std::vector<HostFailure>{{-9, "注销"}}));
    EXPECT_EQ(game->rootViewController()->presentedViewController(), nullptr);
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->timer(), nullptr);
    driver.advanceTo(timerStart + 121s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(sent("login/setTime"), 0u);
    EXPECT_TRUE(button->isHidden());
}

}  // namespace
}  // namespace velto::test
