// The game's messages on the real runtime: a page started through the facade, with the product's
// glue (game bridge, aggregation SDK stand-in with this program's channel adapter over the
// scripted channel SDK, statistics against a loopback server). The page's script logs in, reports
// roles and pays through ExternalInterface; the answers come back to it; the channel lock turns a
// login into the other-platform alert.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/bridge/bridge_settings.h"
#include "port/ui/core/animation.h"
#include "app/bridge/channel_adapter.h"
#include "app/bridge/game_bridge.h"
#include "app/bridge/statistics.h"
#include "app/shell/shell_glue.h"
#include "port/device/plist.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/notification_center.h"
#include "port/sdk/aggregation_sdk.h"
#include "port/sdk/channel_sdk.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/window.h"
#include "tests/support/tool_runner.h"
#include "runtime/context/native_table.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/script_engine.h"
#include "tests/app/bridge/bridge_test_util.h"
#include "tests/support/context_fixture.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using port::sdk::AggregationSdk;
using Lines = std::vector<std::string>;

constexpr const char* kSign = "SIGN-7f3a9c";

class GameBridgeTest : public FacadeHostTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        setLogLevel(LogDebug);
        RuntimeServices table = recordingServices(trace, hooks);
        NativeTable::addTo(table);
        services = table;
        useAppHome(home, {{"VeltoStatisticsHost", server.url("")},
                          {"VeltoChannelLockHost", server.url("")},
                          {"VeltoAllowPlainHttp", true},
                          {"HVGameId", "1001"}});
        AggregationSdk::shared().reset();
        channelSdk = std::dynamic_pointer_cast<port::sdk::ScriptedChannelSdk>(port::sdk::ChannelSdk::shared());
        ASSERT_TRUE(channelSdk);
        // The shared objects of the process start over for each case.
        channelSdk->clearCalls();
        app::HVDataInfo::defaultInstance() = app::HVDataInfo();
        app::ChannelAdapterState::defaultCooperater() = app::ChannelAdapterState();
        app::ChannelLoginGuard::sharedInstance() = app::ChannelLoginGuard();
    }
    void TearDown() override {
        app::FenmoraJniHelper::defaultInstance().releaseFacade();
        AggregationSdk::shared().reset();
        setLogLevel(LogWarning);
        FacadeHostTest::TearDown();
    }
    // The launch's steps that reach the bridge side, then the game started and its script run.
    void launch(const std::string& lockAnswer) {
        routeStatistics(server, lockAnswer);
        attach();
        glue = app::makeProductShellGlue();
        glue->initBridge(*facade);
        const app::BridgeSettings s = app::BridgeSettings::current();
        ASSERT_EQ(glue->initAggregator(s.productKey, s.productCode, {}), 0);
        glue->statisticsInit(s.productCode, glue->aggregatorConfigValue("com.fenmora.channel").value_or("1200"));
        facade->startGame("http://localhost/index.html");
        tick(2);
        ASSERT_NE(facade->player()->getContext()->scriptEngine(), nullptr);
        run(R"JS(
          var got = [];
          velto_native.receivedPluginInfo = function (text) {
            var m = JSON.parse(text);
            got.push(m.functionName + '=' + m.value);
          };
        )JS");
    }
    void run(const std::string& script) {
        facade->player()->getContext()->scriptEngine()->evaluate(script, "game.js", 0);
        tick(2);
    }
    // The value of an expression in the game's context.
    std::string js(const std::string& expression) { return scriptValue(facade->player()->getContext(), expression); }
    Lines got() {
        Lines out;
        const std::string count = js("got.length");
        for (int i = 0; i < std::stoi(count); ++i) out.push_back(js("got[" + std::to_string(i) + "]"));
        return out;
    }
    Lines sdkCalls(const char* prefix) {
        Lines out;
        for (const std::string& c : AggregationSdk::shared().calls())
            if (c.starts_with(prefix)) out.push_back(c);
        return out;
    }
    bool waitForPosts(size_t n) { return server.waitForRequests(n, kRealTimeBound); }

    HttpServer server;
    std::unique_ptr<app::ShellGlue> glue;
    std::shared_ptr<port::sdk::ScriptedChannelSdk> channelSdk;
};

TEST_F(GameBridgeTest, LoginAnswersTheGameAndFailuresAnswerEmpty) {
    launch(R"({"code":200})");
    ASSERT_TRUE(waitForPosts(2));  // app start and the lock query

    run("ExternalInterface.call('TQLogin', 'anything');");
    EXPECT_EQ(channelSdk->calls(), (Lines{"didFinishLaunching", "loadLoginView"}));
    ASSERT_TRUE(channelSdk->completeLogin("1700000000", "user42", kSign, "1"));
    tick(2);
    ASSERT_EQ(got().size(), 1u);
    EXPECT_EQ(js("JSON.stringify(JSON.parse(got[0].substring('loginCallBack='.length)))"),
              std::string("{\"uin\":\"user42\",\"sessionId\":\"") + kSign + "\",\"channel\":\"977\"}");
    EXPECT_NE(got()[0].find('\n'), std::string::npos);  // pretty-printed

    // A success without a token answers as a failure; so does a failed login.
    run("ExternalInterface.call('TQLogout', '');");
    run("ExternalInterface.call('TQLogin', '');");
    ASSERT_TRUE(channelSdk->completeLogin("1700000001", "user43", "", "1"));
    port::NotificationCenter::defaultCenter().post(app::BridgeSettings::current().channelLoginNotification,
                                                   port::Dictionary{{"error", -1}});
    // A logout notification answers the game whatever its error.
    port::NotificationCenter::defaultCenter().post(app::BridgeSettings::current().channelLogoutNotification,
                                                   port::Dictionary{{"error", -1}});
    tick(2);
    EXPECT_EQ(got(), (Lines{got()[0], "logoutCallBack=", "loginCallBack=", "loginCallBack=", "logoutCallBack="}));

    // The statistics saw both login starts and the finished logins with the user.
    ASSERT_TRUE(waitForPosts(2 + 2 + 2));
    const std::vector<port::Value> logins = postsTo(server, "/v2/user_login");
    ASSERT_EQ(logins.size(), 4u);
    Lines kinds;
    for (const port::Value& l : logins) kinds.push_back(l["type"].asString() + "|" + l["user_id"].asString());
    std::sort(kinds.begin(), kinds.end());  // any order of arrival
    EXPECT_EQ(kinds, (Lines{"start|", "start|", "success|user42", "success|user43"}));

    // No log line holds the sign (the user's token), the product key or code, or the key text.
    const app::BridgeSettings s = app::BridgeSettings::current();
    for (const ConsoleLine& l : log.allLines())
        for (const std::string& secret : {std::string(kSign), s.productKey, s.productCode, s.channelConfigKey})
            EXPECT_EQ(l.text.find(secret), std::string::npos) << l.text;
}

TEST_F(GameBridgeTest, RoleReportsAndPaymentsReachTheSdkAndTheStatistics) {
    launch(R"({"code":200})");
    run(R"JS(
      var role = { serverId: 's1', serverName: 'S 1', nickName: 'Ann', uid: '42', level: '9', vip: '2',
                   gameRoleBalance: '100', partyName: 'P', roleCreateTime: '1700', gameRolePower: '900' };
      ExternalInterface.call('TQSdkSubmitExtendData', 'not json');
      role.isCreateRole = '1';
      ExternalInterface.call('TQSdkSubmitExtendData', JSON.stringify(role));
      role.isCreateRole = '0';
      ExternalInterface.call('TQSdkSubmitExtendData', JSON.stringify(role));
      role.itemId = 'g1'; role.itemName = 'Gems'; role.orderId = 'A-7'; role.extrasParams = 'x=1';
      role.goodsDesc = '60 gems';
      [6, '6', '6.9'].forEach(function (price) {
        role.itemPrice = price;
        ExternalInterface.call('pay', JSON.stringify(role));
      });
    )JS");
    EXPECT_EQ(sdkCalls("updateRoleInfo"),
              (Lines{"updateRoleInfo:update role:|||||||||",
                     "updateRoleInfo:create role:s1|S 1|Ann|42|100|9|2|P|1700|900",
                     "updateRoleInfo:update role:s1|S 1|Ann|42|100|9|2|P|1700|900"}));
    // The SDK gets the game's own extras; after the call its order carries the statistics' text first.
    const std::string pay = "pay:g1|Gems|A-7|1|6||x=1|60 gems role:s1|S 1|Ann|42|100|9|2|P|1700|900";
    EXPECT_EQ(sdkCalls("pay"), (Lines{pay, pay, pay}));
    ASSERT_TRUE(AggregationSdk::shared().lastOrder());
    EXPECT_EQ(AggregationSdk::shared().lastOrder()->extras,
              "s1Data-S-DK42Data-S-DKS+1Data-S-DKAnnData-S-DKA-7Data-S-DKx=1");
    // The channel's pay screen, through the adapter.
    Lines screens;
    for (const std::string& c : channelSdk->calls())
        if (c.starts_with("loadToPayVC")) screens.push_back(c);
    EXPECT_EQ(screens, (Lines{"loadToPayVC:42|6.00|s1|Gems|60 gems|order-1", "loadToPayVC:42|6.00|s1|Gems|60 gems|order-2",
                              "loadToPayVC:42|6.00|s1|Gems|60 gems|order-3"}));

    ASSERT_TRUE(waitForPosts(2 + 3 + 3));  // start, lock, roles, pays
    const std::vector<port::Value> roles = postsTo(server, "/v2/role");
    ASSERT_EQ(roles.size(), 3u);
    // Posts travel on connections of their own: they may arrive in any order.
    Lines reports;
    for (const port::Value& r : roles)
        reports.push_back(r["type"].asString() + "|" + r["role_name"].asString() + "|" + r["user_id"].asString());
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (Lines{"create|Ann|无", "set|Ann|无", "set||无"}));
    const std::vector<port::Value> pays = postsTo(server, "/v2/pay");
    ASSERT_EQ(pays.size(), 3u);
    for (const port::Value& p : pays) {
        EXPECT_EQ(p["amount"].asString(), "6.000000");
        EXPECT_EQ(p["count"].asString(), "1");
        EXPECT_EQ(p["order_id"].asString(), "A-7");
        EXPECT_EQ(p["good_name"].asString(), "Gems");
    }
}

TEST_F(GameBridgeTest, ChannelLockTurnsLoginIntoTheOtherPlatformAlert) {
    launch(R"({"code":299,"msg":"locked"})");
    const std::string defaultsFile = port::UserDefaults::standard().filePath();
    auto stored = [&] {
        return port::PropertyList::readFile(defaultsFile).value["HVforlogin"].asString();
    };
    // The answer is stored through a synced write, which a disk that other programs keep busy can
    // hold for seconds: the wait's bound is the one every real-time wait has.
    const auto end = std::chrono::steady_clock::now() + kRealTimeBound;
    while (stored() != "false" && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(stored(), "false");

    run("ExternalInterface.call('TQLogin', '');");
    auto* alert = dynamic_cast<port::ui::AlertController*>(controller->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), app::Datasdk::kOtherPlatformMessage);
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0].title(), "确定");
    EXPECT_EQ(sdkCalls("login"), Lines{});
    EXPECT_EQ(channelSdk->calls(), Lines{"didFinishLaunching"});
    EXPECT_EQ(got(), Lines{});
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(postsTo(server, "/v2/user_login").size(), 0u);

    // The next start's answer lifts the lock.
    server.route("GET", "/device/query", HttpReply{.body = R"({"code":200})"});
    glue->statisticsInit("", "1200");
    const auto end2 = std::chrono::steady_clock::now() + kRealTimeBound;
    while (stored() != "Yes" && std::chrono::steady_clock::now() < end2) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(stored(), "Yes");
}

TEST_F(GameBridgeTest, LaunchSplashCoversTheGameThenFadesItIn) {
    launch(R"({"code":200})");
    const std::string image = home + "/Bridge.app/splash.png";
    int status = -1;
    runTool("convert -size 8x8 xc:red " + shellQuote(image), &status);
    ASSERT_EQ(status, 0);
    glue->showAppSplash("splash.png");
    ASSERT_FALSE(port::ui::Application::shared().windows().empty());
    port::ui::Window* window = port::ui::Application::shared().windows().back();
    const std::shared_ptr<port::ui::View> root = window->rootViewController()->view();
    auto splash = std::dynamic_pointer_cast<port::ui::ImageView>(window->subviews().back());
    ASSERT_TRUE(splash);
    ASSERT_TRUE(splash->image());
    EXPECT_EQ(splash->frame(), port::ui::Screen::mainScreen().bounds());
    EXPECT_EQ(root->alpha(), 0);

    driver.advance(1900ms);  // the splash alone for 2 s
    EXPECT_EQ(root->alpha(), 0);
    driver.advance(1100ms);  // then a 2 s fade: the model is there at once, the screen halfway
    EXPECT_EQ(root->alpha(), 1);
    EXPECT_NEAR(port::ui::presentation(*root).alpha, 0.5, 0.02);
    EXPECT_EQ(splash->superview(), window);
    driver.advance(1100ms);
    EXPECT_EQ(port::ui::presentation(*root).alpha, 1);
    EXPECT_EQ(splash->superview(), nullptr);
}

}  // namespace
}  // namespace velto::test
