// The channel adapter over the scripted channel SDK: its configuration file (a property list,
// or a keyed archive enciphered by the openssl command), the login guard and the notifications
// of login, logout and payment, the real-name answer, the money text of the pay screen and
// the orientation rules.
#include "app/bridge/channel_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bridge/channel_config.h"
#include "port/device/plist.h"
#include "port/dispatch/notification_center.h"
#include "runtime/core/logger.h"
#include "tests/app/bridge/bridge_test_util.h"
#include "tests/support/file_io.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

using app::ChannelAdapter;
using app::ChannelAdapterState;
using app::ChannelLoginGuard;
using Lines = std::vector<std::string>;

// {"key":value,...} in key order, texts quoted, numbers and booleans as they are.
std::string show(const port::Value& v) {
    std::string out = "{";
    for (const auto& [k, e] : v.asDictionary()) {
        // More than the opening brace means an entry is already there, so a comma is due.
        if (out.size() > 1) out += ',';
        out += "\"" + k + "\":";
        // Texts are not escaped: the result is for comparing, not for parsing.
        if (e.isString()) out += "\"" + e.asString() + "\"";
        else if (e.isBool()) out += e.asBool() ? "true" : "false";
        else out += std::to_string(e.asInt());
    }
    return out + "}";
}

// Each test gets its own adapter over its own scripted SDK, not the shared one, so call lists
// start empty. What the adapter posts is collected in heard as the name followed by show() of its
// user info.
class ChannelAdapterTest : public testing::Test {
protected:
    void SetUp() override {
        useAppHome(home.path(), {{"VeltoChannelConfigFile", "chan"}});
        sdk = std::make_shared<port::sdk::ScriptedChannelSdk>();
        adapter = std::make_shared<ChannelAdapter>(sdk);
        // Every notification the adapter posts, with its user info.
        token = port::NotificationCenter::defaultCenter().addObserver("", [this](const port::Notification& n) {
            // The empty name lets in the whole default centre, so the prefix keeps other senders
            // out of heard.
            if (n.name.starts_with("Channel")) heard.push_back(n.name + " " + show(n.userInfo));
        });
        // These two objects outlive a test. A guard left set would turn the next test's login()
        // into a no-op, and an old user id would still be answered.
        ChannelAdapterState::defaultCooperater() = ChannelAdapterState();
        ChannelLoginGuard::sharedInstance() = ChannelLoginGuard();
    }
    // The observer holds this, so it has to go before the fixture does; a later post would
    // otherwise write into a destroyed heard.
    void TearDown() override { port::NotificationCenter::defaultCenter().removeObserver(token); }
    // The bundle folder made by useAppHome, with the name "chan" from Info.plist and the extension
    // .cfg.
    std::string cfgPath() const { return home.path() + "/Bridge.app/chan.cfg"; }

    TempDir home;
    std::shared_ptr<port::sdk::ScriptedChannelSdk> sdk;
    std::shared_ptr<ChannelAdapter> adapter;
    port::NotificationCenter::Token token = 0;
    Lines heard;
};

TEST_F(ChannelAdapterTest, ChannelTypeComesFromAPlistOrADesKeyedArchive) {
    EXPECT_EQ(adapter->channelCode(), "977");  // no file

    ASSERT_TRUE(port::PropertyList::writeFile(cfgPath(), port::Dictionary{{"channel_type", "1201"}},
                                              port::PlistFormat::Xml));
    // The same adapter answered 977 a moment ago, so the file is read again on a later question
    // rather than remembered.
    EXPECT_EQ(adapter->channelCode(), "1201");

    const port::Data archive = keyedArchiveOf({{"channel_type", "1733"}, {"orientationHomeLeft", "1"}});
    // The enciphered archive takes the place of the property list under the same name. No setting
    // tells the adapter which form it will find.
    writeBytes(cfgPath(), opensslDesEncrypt(archive, "pulvaxite", home.path()));
    EXPECT_EQ(adapter->channelCode(), "1733");
    EXPECT_EQ(adapter->findConfigDict(), (port::Dictionary{{"channel_type", "1733"}, {"orientationHomeLeft", "1"}}));

    // The initialisation dictionary names the channel first.
    adapter->initWithDictionary(port::Dictionary{{"channel_type", "55"}}, {});
    // The file still says 1733, so 55 can only come from the dictionary.
    EXPECT_EQ(adapter->channelCode(), "55");
}

TEST_F(ChannelAdapterTest, UnreadableConfigurationsGiveNothing) {
    LogCapture log;
    const port::Data archive = keyedArchiveOf({{"channel_type", "1733"}});
    const port::Data wrongKey = opensslDesEncrypt(archive, "otherkey", home.path());
    const port::Data right = opensslDesEncrypt(archive, "pulvaxite", home.path());
    // Three bytes less leaves a length that is not a multiple of the 8-byte DES block.
    port::Data truncated(right.begin(), right.end() - 3);
    port::Data flipped = right;
    flipped.back() ^= 0x55;  // the padding no longer checks
    for (const port::Data& bytes : {wrongKey, truncated, flipped, port::Data{'x', 'y'}}) {
        writeBytes(cfgPath(), bytes);
        EXPECT_TRUE(adapter->findConfigDict().empty());
        EXPECT_EQ(adapter->channelCode(), "977");
    }
    // Four inputs, each read twice (by findConfigDict and by channelCode before it falls back to
    // 977), come to one error line per read.
    EXPECT_EQ(log.texts("ERROR").size(), 8u);
    // A deciphered archive that is not a dictionary, and one whose dictionary refers to itself.
    EXPECT_EQ(app::unarchiveDictionary(keyedArchiveOf({})), port::Dictionary{});
    port::Data plainPlist;
    EXPECT_FALSE(app::unarchiveDictionary(plainPlist));
    // The root is object 1. Its key is object 2, "self", and its value is object 1 again, so
    // following the values would never end.
    const port::Value cyclic = port::Dictionary{
        {"$archiver", "NSKeyedArchiver"},
        {"$top", port::Dictionary{{"root", 1}}},
        {"$objects", port::Array{"$null", port::Dictionary{{"NS.keys", port::Array{2}}, {"NS.objects", port::Array{1}}},
                                 "self"}}};
    EXPECT_FALSE(app::unarchiveDictionary(port::PropertyList::write(cyclic, port::PlistFormat::Binary).bytes));
    // The key text's first 8 bytes are the key: the 9th does not matter.
    EXPECT_EQ(app::desDecrypt(right, "pulvaxitZ"), archive);
}

TEST_F(ChannelAdapterTest, LoginGuardAndLoginNotifications) {
    adapter->initWithDictionary(port::Dictionary{}, {});
    EXPECT_EQ(sdk->calls(), Lines{"didFinishLaunching"});
    EXPECT_EQ(heard, Lines{"ChannelInitFinishedNotification {\"error\":0,\"msg\":\"channel init success\"}"});
    heard.clear();
    sdk->clearCalls();

    EXPECT_EQ(adapter->login(), 0);
    EXPECT_EQ(adapter->login(), 0);  // the screen is open: nothing
    EXPECT_EQ(sdk->calls(), Lines{"loadLoginView"});
    // Compare -9 below: that code is handled as a logout, while -8 neither posts nor lets the next
    // login() open the screen.
    ASSERT_TRUE(sdk->failLogin(-8, "x"));  // changes nothing; the guard stays set
    EXPECT_TRUE(heard.empty());
    adapter->login();
    EXPECT_EQ(sdk->calls(), Lines{"loadLoginView"});

    ASSERT_TRUE(sdk->completeLogin("1700000000", "U7", "S7", "2"));
    EXPECT_EQ(heard, Lines{"ChannelLoginNotification {\"error\":0,\"msg\":\"login success\",\"sessionId\":\"S7\","
                           "\"userId\":\"U7\"}"});
    EXPECT_EQ(adapter->userId(), "U7");
    // The nickname is the user id; the login answer brings no other name.
    EXPECT_EQ(adapter->userNick(), "U7");
    EXPECT_EQ(adapter->sessionId(), "S7");
    bool logged = false;
    // The callback has to run before isLogined returns, since logged is a local read on the next
    // line.
    adapter->isLogined([&](bool v) { logged = v; });
    EXPECT_TRUE(logged);
    // The age follows the last argument of completeLogin: "2" gives 10 here and "1" gives 20
    // further down. After a logout it is -1.
    EXPECT_EQ(adapter->realNameInfo(), (port::Dictionary{{"realName", true}, {"age", 10}, {"realResumeGame", true},
                                                          {"other", ""}}));
    // An empty text and a value that is not a text are both ignored; U7 stays until a text with
    // content arrives.
    adapter->updateUserId(port::Value(""));
    adapter->updateUserId(port::Value(5));
    EXPECT_EQ(adapter->userId(), "U7");
    adapter->updateUserId(port::Value("U8"));
    EXPECT_EQ(adapter->userId(), "U8");

    // A logout from the user centre.
    heard.clear();
    adapter->login();
    ASSERT_TRUE(sdk->failLogin(-9, "注销"));
    EXPECT_EQ(heard, Lines{"ChannelLogoutNotification {\"error\":0,\"msg\":\"logout\"}"});
    EXPECT_EQ(adapter->userId(), "");
    EXPECT_EQ(adapter->realNameInfo()["age"], port::Value(-1));

    // A success with an empty sign: no "sessionId".
    heard.clear();
    adapter->login();
    ASSERT_TRUE(sdk->completeLogin("t", "U9", "", "1"));
    // The adapter still reports error 0, so a listener has to look for "sessionId" itself. The
    // game bridge answers such a login with an empty loginCallBack.
    EXPECT_EQ(heard, Lines{"ChannelLoginNotification {\"error\":0,\"msg\":\"login success\",\"userId\":\"U9\"}"});
    EXPECT_EQ(adapter->realNameInfo()["age"], port::Value(20));
    heard.clear();
    adapter->logout();
    EXPECT_EQ(heard, Lines{"ChannelLogoutNotification {\"error\":0,\"msg\":\"logout\"}"});
    EXPECT_EQ(sdk->calls().back(), "loginOut");
}

TEST_F(ChannelAdapterTest, PayScreenGetsTheMoneyTextAndAnswersAsRechargeNotifications) {
    port::sdk::ChannelRoleInfo role;
    role.gameRoleID = "r1";
    role.serverId = "s1";
    port::sdk::ChannelProductInfo product;
    product.productName = "Gems";
    product.productDesc = "60 gems";
    product.productOrderID = "cp-1";
    // 0.1f has no exact binary form, so the pair checks that the text is rounded to two decimals:
    // "6.00" and "0.10".
    for (float amount : {6.0f, 0.1f}) {
        product.amount = amount;
        adapter->buyOrderId("agg-1", product, role);
    }
    EXPECT_EQ(sdk->calls(), (Lines{"loadToPayVC:r1|6.00|s1|Gems|60 gems|agg-1", "loadToPayVC:r1|0.10|s1|Gems|60 gems|agg-1"}));
    // The pay answers carry the order of the latest buyOrderId: agg-1 for this success, then agg-2
    // for the failure, which becomes error -31. The order id stays in the shared state even after
    // that failure.
    ASSERT_TRUE(sdk->completePay());
    adapter->buyOrderId("agg-2", product, role);
    ASSERT_TRUE(sdk->failPay());
    EXPECT_EQ(heard, (Lines{"ChannelRechargeNotification {\"cpOrderId\":\"cp-1\",\"error\":0,\"msg\":\"recharge message\","
                            "\"orderId\":\"agg-1\",\"sdkOrderId\":\"\"}",
                            "ChannelRechargeNotification {\"cpOrderId\":\"cp-1\",\"error\":-31,\"msg\":\"recharge message\","
                            "\"orderId\":\"agg-2\",\"sdkOrderId\":\"\"}"}));
    EXPECT_EQ(ChannelAdapterState::defaultCooperater().orderId, "agg-2");
}

TEST_F(ChannelAdapterTest, RoleReportsAndOpenUrlExceptions) {
    LogCapture log;
    // The expected lines are INFO, so the level must let them through. This fixture's TearDown
    // does not restore it, hence the reset at the end of the test.
    setLogLevel(LogDebug);
    port::sdk::ChannelRoleInfo role;
    role.gameRoleID = "r1";
    role.gameRoleName = "Ann";
    role.gameUserLevel = "3";
    role.serverId = "s1";
    role.serverName = "S 1";
    adapter->updateRoleInfoWith(role, true);
    // A missing server name does not hold the report back: both calls reach the SDK, and only the
    // log line tells a full report from an incomplete one.
    role.serverName.clear();
    adapter->updateRoleInfoWith(role);
    EXPECT_EQ(sdk->calls(), (Lines{"setUserInfoData:r1|Ann|3|s1|S 1|", "setUserInfoData:r1|Ann|3|s1||"}));
    EXPECT_EQ(log.texts("INFO"), (Lines{"提交成功", "信息不全"}));

    sdk->setThrowOnOpenURL(true);
    // The adapter catches the channel's exception, logs one error and answers 0.
    EXPECT_EQ(adapter->openURL("qirn://x"), 0);
    EXPECT_EQ(adapter->openURLWithOptions("qirn://y", {}), 0);
    EXPECT_EQ(log.texts("ERROR").size(), 2u);
    setLogLevel(LogWarning);
}

TEST(ChannelAdapterRules, OrientationsAndParameterText) {
    // The bits are 2 for orientationPotrait, 4 for orientationPotraitDown, 8 for
    // orientationHomeRight and 16 for orientationHomeLeft. Portrait with home right is 2 + 8 = 10.
    // All four set to "0" count as no restriction and give 30, while an empty configuration gives
    // 0.
    struct Case {
        port::Dictionary config;
        int64_t mask;
    } cases[] = {
        {{{"orientationPotrait", "0"}, {"orientationPotraitDown", "0"}, {"orientationHomeLeft", "0"},
          {"orientationHomeRight", "0"}},
         30},
        {{{"orientationHomeLeft", "1"}}, 16},
        {{{"orientationPotrait", "1"}, {"orientationHomeRight", "1"}}, 10},
        {{}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ChannelAdapterState::intValueToInterfaceOrientationMask(c.config), c.mask);
    EXPECT_EQ(ChannelAdapterState::interfaceOrientationMaskToInterfaceOrientation(16), 3);
    // When several bits are set one orientation has to win: 2 goes before 4, so 6 gives 1. An
    // empty mask gives 3, the same as 16.
    EXPECT_EQ(ChannelAdapterState::interfaceOrientationMaskToInterfaceOrientation(2 | 4), 1);
    EXPECT_EQ(ChannelAdapterState::interfaceOrientationMaskToInterfaceOrientation(4), 2);
    EXPECT_EQ(ChannelAdapterState::interfaceOrientationMaskToInterfaceOrientation(0), 3);
    EXPECT_EQ(ChannelAdapterState::countOfUIinterfaceOrientationMask(30), 4);
    EXPECT_EQ(ChannelAdapter::praramsDicFromAtEqualStr("a=b&c=d"), (port::Dictionary{{"a", "b"}, {"c", "d"}}));
    // With two equals signs the last part is the value and the middle one is dropped. A piece
    // without any sign becomes both key and value.
    EXPECT_EQ(ChannelAdapter::praramsDicFromAtEqualStr("k=v=w&solo"), (port::Dictionary{{"k", "w"}, {"solo", "solo"}}));
}

}  // namespace
}  // namespace velto::test
