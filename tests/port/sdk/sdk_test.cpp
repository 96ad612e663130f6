// The SDK stand-ins: the channel SDK's role report, login and pay screens and orientation
// rule; the aggregation SDK finding its adapter by class name, handing it the configuration,
// orders and roles, and reposting the adapter's notifications under its own names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/dispatch/notification_center.h"
#include "port/sdk/aggregation_sdk.h"
#include "port/sdk/channel_sdk.h"

namespace velto::port::sdk {
namespace {

using Lines = std::vector<std::string>;

// The first call has an empty last argument and still answers 1, the preset result; only the empty
// role name in the second call gives 2. The callbacks run inside the calls, so the results can be
// compared without waiting.
TEST(ScriptedChannelSdk, RoleReportsAnswerTwoAtOnceWhenAFieldIsEmpty) {
    ScriptedChannelSdk sdk;
    std::vector<int> results;
    auto keep = [&](int r) { results.push_back(r); };
    sdk.setUserInfoData("r1", "Ann", "3", "s1", "S 1", "", keep);
    sdk.setUserInfoData("r1", "", "3", "s1", "S 1", "", keep);
    // The preset answer is used when the required fields are filled, so the third report gives 0.
    sdk.setRoleReportResult(0);
    sdk.setUserInfoData("r1", "Ann", "3", "s1", "S 1", "x", keep);
    EXPECT_EQ(results, (std::vector<int>{1, 2, 0}));
    // A report answered with 2 is logged too, with its empty name showing as two bars in a row.
    EXPECT_EQ(sdk.calls(), (Lines{"setUserInfoData:r1|Ann|3|s1|S 1|", "setUserInfoData:r1||3|s1|S 1|",
                                  "setUserInfoData:r1|Ann|3|s1|S 1|x"}));
}

TEST(ScriptedChannelSdk, LoginScreenAnswersOnceAndFailuresKeepItOpen) {
    ScriptedChannelSdk sdk;
    Lines events;
    // Without an open screen there is no callback to answer, so the call reports false and no
    // event is recorded.
    EXPECT_FALSE(sdk.completeLogin("t", "u", "s", "1"));  // no screen open
    sdk.loadLoginView(
        [&](const std::string& time, const std::string& user, const std::string& sign, const std::string& rz) {
            events.push_back("ok:" + time + "|" + user + "|" + sign + "|" + rz);
        },
        [&](int code, const std::string& msg) { events.push_back("fail:" + std::to_string(code) + "|" + msg); });
    // A failure reaches the failure callback but leaves the screen open, so the completeLogin
    // after it still succeeds. That success closes the screen, and the repeated call returns false
    // and adds no event.
    EXPECT_TRUE(sdk.failLogin(-8, "busy"));
    EXPECT_TRUE(sdk.completeLogin("t", "u", "s", "1"));
    EXPECT_FALSE(sdk.completeLogin("t", "u", "s", "1"));
    EXPECT_EQ(events, (Lines{"fail:-8|busy", "ok:t|u|s|1"}));
}

// Portrait adds 2, and either landscape name adds the full 24, so portrait with only
// LandscapeRight gives 2 + 24 = 26. PortraitUpsideDown adds nothing to portrait, and an empty list
// falls back to 24.
TEST(ScriptedChannelSdk, OrientationMaskFollowsTheInfoList) {
    struct Case {
        Array list;
        int64_t mask;
    } cases[] = {
        {{}, 24},
        {{"UIInterfaceOrientationPortrait"}, 2},
        {{"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown"}, 2},
        {{"UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight"}, 24},
        {{"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeRight"}, 26},
    };
    for (const Case& c : cases) EXPECT_EQ(orientationMaskForInfoList(Value(c.list)), c.mask);
    // A null value, as when the entry is absent, takes the same fallback as an empty list.
    EXPECT_EQ(orientationMaskForInfoList(Value()), 24);
}

// An adapter that records what the SDK hands it and posts what a test tells it to.
class RecordingChannel : public AggregationChannel {
public:
    Lines calls;
    // Tests change this text after init to see how the SDK turns it into a number: "42" gives 42,
    // "abc" gives 0.
    std::string code = "42";
    int initWithDictionary(const Dictionary& config, const Value&) override {
        calls.push_back("init:" + config.at("productKey").asString() + "|" + config.at("productCode").asString());
        // The notification goes out while init is still running, so the SDK must be observing
        // before it calls the adapter, or the init notification would never be reposted.
        NotificationCenter::defaultCenter().post("ChanInit", Dictionary{{"error", 0}});
        return 0;
    }
    // This overload records nothing, so an "init:" entry in the calls proves that the SDK used the
    // one with the extra options.
    int initWithDictionary(const Dictionary&) override { return 0; }
    std::string channelCode() override { return code; }
    std::string channelName() override { return "rec"; }
    std::string channelVersion() override { return ""; }
    std::string frameworkVersion() override { return ""; }
    std::string appId() override { return ""; }
    std::string appKey() override { return ""; }
    std::string appName() override { return ""; }
    int loginCheckLevel() override { return 1; }
    int login() override {
        calls.push_back("login");
        return 0;
    }
    int logout() override {
        calls.push_back("logout");
        return 0;
    }
    int isLogined(const std::function<void(bool)>& cb) override { return 0; }
    std::string userId() override { return "u1"; }
    std::string userNick() override { return "nick"; }
    std::string sessionId() override { return "tok"; }
    Dictionary realNameInfo() override { return {}; }
    void updateUserId(const Value&) override {}
    void updateUserNick(const Value&) override {}
    void updateUserDict(const Dictionary&) override {}
    void updatePayDict(const Dictionary&) override {}
    // Forwarding with false lets both overloads leave the same kind of entry; only a role being
    // created ends in "|create".
    void updateRoleInfoWith(const ChannelRoleInfo& r) override { updateRoleInfoWith(r, false); }
    void updateRoleInfoWith(const ChannelRoleInfo& r, bool isCreate) override {
        calls.push_back("role:" + r.gameRoleID + "|" + r.gameRoleName + "|" + r.fightPower + (isCreate ? "|create" : ""));
    }
    // The cast to int prints the amount without decimals, so an amount of 6 appears as "6" in the
    // entry.
    int buyOrderId(const std::string& orderId, const ChannelProductInfo& p, const ChannelRoleInfo& r) override {
        calls.push_back("buy:" + orderId + "|" + p.goodsID + "|" + p.productOrderID + "|" + std::to_string(p.count) + "|" +
                        std::to_string(int(p.amount)) + "|" + p.extrasParams + "|" + r.serverId);
        return 0;
    }
    int openURL(const std::string&, const std::string&, const Value&) override { return 0; }
    // Of the three ways to open a URL only this one records, so an "open:" entry also tells which
    // overload the SDK chose.
    int openURL(const std::string& url) override {
        calls.push_back("open:" + url);
        return 0;
    }
    int openURLWithOptions(const std::string&, const Value&) override { return 0; }
    int64_t supportedInterfaceOrientations() override { return 2; }
};

class AggregationSdkTest : public testing::Test {
protected:
    // The SDK is one shared object, so it is reset before each test as well as after. Each test
    // gets a fresh adapter with an empty call list.
    void SetUp() override {
        AggregationSdk::shared().reset();
        channel = std::make_shared<RecordingChannel>();
        // The factory holds its own reference and hands out the same adapter each time, so the
        // test can inspect the very object the SDK talks to, even after a second init.
        ChannelAdapterRegistry::registerClass("RecordingChannel", [c = channel] { return c; });
        config.productKey = "k1";
        config.productCode = "c1";
        config.adapterClass = "RecordingChannel";
        config.channelInitNotification = "ChanInit";
        config.channelLoginNotification = "ChanLogin";
        config.channelLogoutNotification = "ChanLogout";
        config.channelRechargeNotification = "ChanRecharge";
        // Only the SDK's own names are observed, so an entry such as "VeltoAggregationLogin:0" can
        // come only from a repost and not from the adapter's "ChanLogin" directly.
        for (const char* name : {AggregationSdk::kInitFinishedNotification, AggregationSdk::kLoginNotification,
                                 AggregationSdk::kLogoutNotification, AggregationSdk::kRechargeNotification})
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification& n) { heard.push_back(n.name + ":" + std::to_string(n.userInfo["error"].asInt())); }));
    }
    void TearDown() override {
        // The observers capture this fixture, which is destroyed after each test. One left
        // registered would write into a dead object at the next post.
        for (auto t : tokens) NotificationCenter::defaultCenter().removeObserver(t);
        AggregationSdk::shared().reset();
    }
    std::shared_ptr<RecordingChannel> channel;
    AggregationConfig config;
    std::vector<NotificationCenter::Token> tokens;
    Lines heard;
};

TEST_F(AggregationSdkTest, InitFindsTheAdapterByClassNameAndRepostsItsNotifications) {
    AggregationSdk& sdk = AggregationSdk::shared();
    AggregationConfig unknown = config;
    unknown.adapterClass = "NoSuchChannel";
    EXPECT_EQ(sdk.initWithConfig(unknown, {}), kAggregationNoChannel);
    EXPECT_EQ(sdk.login(), -1);  // nothing initialised
    // A preset result other than 0 is returned before the adapter is touched, which is why its
    // call list is still empty afterwards.
    sdk.setInitResult(7);
    EXPECT_EQ(sdk.initWithConfig(config, {}), 7);
    EXPECT_TRUE(channel->calls.empty());
    sdk.setInitResult(0);
    ASSERT_EQ(sdk.initWithConfig(config, {}), 0);
    EXPECT_EQ(channel->calls, (Lines{"init:k1|c1"}));
    // Three inits have been tried by now, but only the successful one was announced.
    EXPECT_EQ(heard, (Lines{"VeltoAggregationInitFinished:0"}));

    NotificationCenter::defaultCenter().post("ChanLogin", Dictionary{{"error", 0}, {"userId", "u1"}});
    NotificationCenter::defaultCenter().post("ChanLogout", Dictionary{{"error", 0}});
    // The error code passes through unchanged: -31 goes in under the adapter's name and comes out
    // under the SDK's.
    NotificationCenter::defaultCenter().post("ChanRecharge", Dictionary{{"error", -31}});
    EXPECT_EQ(heard, (Lines{"VeltoAggregationInitFinished:0", "VeltoAggregationLogin:0", "VeltoAggregationLogout:0",
                            "VeltoAggregationRecharge:-31"}));
    // A second init replaces the observers: each notification is reposted once.
    ASSERT_EQ(sdk.initWithConfig(config, {}), 0);
    // The second init announced itself again, so that entry is dropped first. If the old observers
    // had stayed, the logout below would be heard twice.
    heard.clear();
    NotificationCenter::defaultCenter().post("ChanLogout", Dictionary{{"error", 0}});
    EXPECT_EQ(heard, (Lines{"VeltoAggregationLogout:0"}));
}

TEST_F(AggregationSdkTest, RequestsReachTheAdapterAndTheOrderStaysHeld) {
    AggregationSdk& sdk = AggregationSdk::shared();
    ASSERT_EQ(sdk.initWithConfig(config, {}), 0);
    // Init has already left its own entry, which is removed so that the list below holds the
    // requests alone.
    channel->calls.clear();
    EXPECT_EQ(sdk.login(), 0);
    // A preset failure is returned without asking the adapter, so the two login calls leave a
    // single "login" entry.
    sdk.setLoginResult(-5);
    EXPECT_EQ(sdk.login(), -5);
    RoleInfo role;
    role.serverId = "s1";
    role.roleId = "r1";
    role.roleName = "Ann";
    role.fightingPower = "900";
    auto order = std::make_shared<OrderInfo>();
    order->goodsId = "g1";
    order->cpOrderId = "cp-1";
    order->count = 1;
    order->amount = 6;
    order->extras = "x=1";
    sdk.pay(order, role);
    // Paying the same order again gives it a new SDK order number, order-1 and then order-2, while
    // the game's own number cp-1 stays the same.
    sdk.pay(order, role);
    sdk.updateRoleInfo(role, true);
    sdk.openURL("qirn://pay");
    EXPECT_EQ(channel->calls, (Lines{"login", "buy:order-1|g1|cp-1|1|6|x=1|s1", "buy:order-2|g1|cp-1|1|6|x=1|s1",
                                     "role:r1|Ann|900|create", "open:qirn://pay"}));
    // This compares pointers: the SDK holds the caller's order object itself, not a copy.
    EXPECT_EQ(sdk.lastOrder(), order);
    EXPECT_EQ(sdk.channelType(), 42);
    // The code is read from the adapter at each request, so the change shows without another init.
    channel->code = "abc";
    EXPECT_EQ(sdk.channelType(), 0);
    EXPECT_EQ(sdk.userId(), "u1");
    EXPECT_EQ(sdk.userToken(), "tok");
    const Lines calls = sdk.calls();
    // Fields left unset stay in the entry as empty text between bars, which keeps the position of
    // the others fixed.
    EXPECT_EQ(calls.at(4), "pay:g1||cp-1|1|6||x=1| role:s1||Ann|r1||||||900");
    EXPECT_EQ(sdk.configValue("com.fenmora.channel"), std::nullopt);
    sdk.setConfigValues({{"com.fenmora.channel", "1300"}, {"n", 5}});
    EXPECT_EQ(sdk.configValue("com.fenmora.channel"), "1300");
    // Only text values are handed out: the number 5 is stored under "n" but reads as absent.
    EXPECT_EQ(sdk.configValue("n"), std::nullopt);
}

}  // namespace
}  // namespace velto::port::sdk
