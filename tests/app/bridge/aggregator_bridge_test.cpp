// The aggregator bridge without a game: a refused SDK login still posts the login start and
// answers -1; recharge results are logged by their error; forwarding reaches the channel SDK
// through the adapter and the orientation answer is always all four.
#include "app/bridge/aggregator_bridge.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/bridge/bridge_settings.h"
#include "app/bridge/channel_adapter.h"
#include "app/bridge/statistics.h"
#include "port/dispatch/notification_center.h"
#include "port/sdk/aggregation_sdk.h"
#include "port/sdk/channel_sdk.h"
#include "runtime/core/logger.h"
#include "tests/app/bridge/bridge_test_util.h"
#include "tests/support/frame_driver.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using app::AggregatorBridge;
using port::sdk::AggregationSdk;
using Lines = std::vector<std::string>;

// The settings, the aggregation SDK and the default bridge are process-wide, so SetUp builds them
// up in a fixed order and then empties the records. A test can therefore compare whole call and
// log lists.
class AggregatorBridgeTest : public testing::Test {
protected:
    void SetUp() override {
        setLogLevel(LogDebug);
        routeStatistics(server, R"({"code":200})");
        // The server's address is known only at run time, so it goes into Info.plist here, before
        // BridgeSettings::current() is asked below.
        useAppHome(home.path(), {{"VeltoStatisticsHost", server.url("")}, {"VeltoAllowPlainHttp", true}});
        AggregationSdk::shared().reset();
        app::ChannelAdapter::registerClass();
        const app::BridgeSettings s = app::BridgeSettings::current();
        port::sdk::AggregationConfig config{s.productKey, s.productCode, s.channelAdapterClass,
                                            s.channelInitNotification, s.channelLoginNotification,
                                            s.channelLogoutNotification, s.channelRechargeNotification};
        AggregatorBridge::defaultInstance().SdkInit();
        ASSERT_EQ(AggregationSdk::shared().initWithConfig(config, {}), 0);
        // The tests need the scripted SDK behind the shared pointer. If the cast gives null, the
        // fatal assertion in SetUp keeps the test body from running.
        channelSdk = std::dynamic_pointer_cast<port::sdk::ScriptedChannelSdk>(port::sdk::ChannelSdk::shared());
        ASSERT_TRUE(channelSdk);
        channelSdk->clearCalls();
        log.clear();
    }
    void TearDown() override {
        AggregationSdk::shared().reset();
        setLogLevel(LogWarning);
    }

    LogCapture log;
    TempDir home;
    HttpServer server;
    std::shared_ptr<port::sdk::ScriptedChannelSdk> channelSdk;
};

TEST_F(AggregatorBridgeTest, ARefusedLoginStillPostsItsStart) {
    // The SDK's own code, -5, shows up only in the warning; the caller gets -1 whatever that code
    // was.
    AggregationSdk::shared().setLoginResult(-5);
    EXPECT_EQ(AggregatorBridge::defaultInstance().SdkLogin(), -1);
    EXPECT_EQ(log.texts("WARNING"), Lines{"-5"});
    ASSERT_TRUE(server.waitForRequests(1, kRealTimeBound));
    EXPECT_EQ(postsTo(server, "/v2/user_login").at(0)["type"].asString(), "start");
    EXPECT_EQ(channelSdk->calls(), Lines{});  // the scripted answer came before the adapter
}

TEST_F(AggregatorBridgeTest, RechargeResultsAreLoggedByTheirError) {
    const std::string name = app::BridgeSettings::current().channelRechargeNotification;
    // lines is the number of INFO lines expected for an error: 0 gives three (the second holds the
    // order data), -400 and -401 give two, -1 just the heading.
    struct Case {
        int error;
        size_t lines;
    } cases[] = {{0, 3}, {-400, 2}, {-401, 2}, {-1, 1}};
    for (const Case& c : cases) {
        log.clear();
        port::NotificationCenter::defaultCenter().post(
            name, port::Dictionary{{"error", c.error}, {"orderId", "agg-1"}, {"cpOrderId", "cp-1"}});
        // There is no wait after the post, so the bridge has to log before post returns.
        const Lines lines = log.texts("INFO");
        EXPECT_EQ(lines.size(), c.lines) << c.error;
        // EXPECT does not stop the test, so the emptiness check must come before lines[0].
        EXPECT_TRUE(!lines.empty() && lines[0].starts_with("充值结果")) << c.error;
        if (c.error == 0) {
            EXPECT_EQ(lines.at(1), "充值成功数据：agg-1,cp-1");
        }
    }
}

TEST_F(AggregatorBridgeTest, ForwardingReachesTheChannelSdk) {
    AggregatorBridge& bridge = AggregatorBridge::defaultInstance();
    // 30 is 2 + 4 + 8 + 16, one bit for each orientation.
    EXPECT_EQ(bridge.supportedInterfaceOrientations(), 30);
    EXPECT_TRUE(bridge.handleOpenURL("qirn://pay?x=1"));
    EXPECT_TRUE(bridge.openURL("qirn://login", "com.qirn.box", {}));
    // From here the channel throws. The bridge must still answer true, and the single ERROR line
    // checked below is the trace of the exception.
    channelSdk->setThrowOnOpenURL(true);
    EXPECT_TRUE(bridge.openURLWithOptions("qirn://bad", {}));
    EXPECT_EQ(channelSdk->calls(), (Lines{"supportedInterfaceOrientations", "handleOpenURL:qirn://pay?x=1",
                                          "openURL:qirn://login|com.qirn.box", "openURLWithOptions:qirn://bad"}));
    EXPECT_EQ(log.texts("ERROR").size(), 1u);
    bridge.applicationDidEnterBackground();
    // The background event is looked up in the aggregation SDK's own call list, not the channel's,
    // which was compared above.
    const Lines calls = AggregationSdk::shared().calls();
    EXPECT_EQ(calls.back(), "applicationDidEnterBackground");
}

}  // namespace
}  // namespace velto::test
