/*
 * Carries the game's calls to the aggregation SDK and the SDK's results back. SdkInit has to run
 * first: the observers it registers are how the outcome of a login, logout or payment gets here,
 * while the return values of those calls say at most whether a request was started. Login, payment
 * and role updates are also reported to Datasdk, and the login and logout handlers answer the game
 * through FenmoraJniHelper.
 */
#include "app/bridge/aggregator_bridge.h"

#include <memory>

#include "app/bridge/game_bridge.h"
#include "app/bridge/game_message.h"
#include "app/bridge/statistics.h"
#include "port/device/user_defaults.h"
#include "runtime/core/logger.h"

namespace velto::app {

namespace {

using port::sdk::AggregationSdk;

std::string text(const port::Value& m, const char* key) { return messageText(m, key).value_or(""); }

// The fallback is -1 rather than 0, since the handlers below read 0 as success.
int errorOf(const port::Notification& n) { return int(n.userInfo["error"].asInt(-1)); }

}  // namespace

// Allocated once and never deleted, so the pointer captured by the observers of SdkInit stays
// valid for the life of the process.
AggregatorBridge& AggregatorBridge::defaultInstance() {
    static AggregatorBridge* bridge = new AggregatorBridge;
    return *bridge;
}

// The dictionary's names differ from the SDK's: nickName fills roleName, uid fills roleId, level
// fills userLevel. SdkPay and SdkSetdata both build their role here, so a renamed key affects
// payments and role updates alike.
port::sdk::RoleInfo AggregatorBridge::roleInfo(const port::Value& m) {
    port::sdk::RoleInfo r;
    r.serverId = text(m, "serverId");
    r.serverName = text(m, "serverName");
    r.roleName = text(m, "nickName");
    r.roleId = text(m, "uid");
    r.balance = text(m, "gameRoleBalance");
    r.userLevel = text(m, "level");
    r.vipLevel = text(m, "vip");
    r.partyName = text(m, "partyName");
    r.createTime = text(m, "roleCreateTime");
    r.fightingPower = text(m, "gameRolePower");
    return r;
}

int AggregatorBridge::SdkInit() {
    port::NotificationCenter& center = port::NotificationCenter::defaultCenter();
    // Without this removal a second SdkInit would leave two sets of observers, and one login would
    // reach the game and the statistics twice.
    for (auto token : observers_) center.removeObserver(token);
    observers_ = {
        center.addObserver(AggregationSdk::kInitFinishedNotification, [this](const auto& n) { sdkInitResult(n); }),
        center.addObserver(AggregationSdk::kLoginNotification, [this](const auto& n) { sdkLoginResult(n); }),
        center.addObserver(AggregationSdk::kLogoutNotification, [this](const auto& n) { sdkLogoutResult(n); }),
        center.addObserver(AggregationSdk::kRechargeNotification, [this](const auto& n) { sdkRechargeResult(n); }),
    };
    return 0;
}

int AggregatorBridge::SdkLogin() {
    // The channel lock: this device logs in through another platform.
    if (port::UserDefaults::standard().stringForKey(Datasdk::kForLoginKey) == std::optional<std::string>("false")) {
        HVDataInfo::defaultInstance().warningforLogin();
        return 0;
    }
    const int result = AggregationSdk::shared().login();
    // Posted before the result is checked, so the statistics also count attempts the SDK refused
    // to start.
    Datasdk::defaultInstance().LoginStartPost();
    if (result != 0) {
        nativeLog(LogWarning, "%d", result);
        return -1;
    }
    return 0;
}

int AggregatorBridge::SdkLogout() {
    AggregationSdk::shared().logout();
    return 0;
}

int AggregatorBridge::SdkPay(const port::Value& m) {
    const port::sdk::RoleInfo role = roleInfo(m);
    auto order = std::make_shared<port::sdk::OrderInfo>();
    order->goodsId = text(m, "itemId");
    order->productName = text(m, "itemName");
    order->cpOrderId = text(m, "orderId");
    order->count = 1;
    order->amount = float(messageInteger(m, "itemPrice"));
    order->callbackUrl = "";
    order->extras = text(m, "extrasParams");
    order->productDesc = text(m, "goodsDesc");
    AggregationSdk::shared().pay(order, role);
    // The SDK holds the order: its extras now carry the statistics' text before the game's.
    order->extras = Datasdk::extrasParamsForHV(order->extras, order->cpOrderId);
    Datasdk::defaultInstance().PayPost(order->cpOrderId, order->goodsId, order->productName, order->count,
                                       order->amount);
    return 0;
}

void AggregatorBridge::SdkSetdata(const port::Value& m) {
    const port::sdk::RoleInfo role = roleInfo(m);
    // Only the text "1" marks a new role; an absent key or another text means an update. The flag
    // picks both the SDK's argument and the "create" or "set" label of the statistics.
    const bool isCreate = messageText(m, "isCreateRole") == std::optional<std::string>("1");
    AggregationSdk::shared().updateRoleInfo(role, isCreate);
    Datasdk::defaultInstance().SetdataPost(isCreate ? "create" : "set", role.roleId, role.roleName, role.serverId,
                                           role.serverName, role.userLevel, role.vipLevel);
}

void AggregatorBridge::sdkInitResult(const port::Notification& n) {
    nativeLog(LogInfo, "init result:%s", describeForLog(n.userInfo).c_str());
    if (errorOf(n) == 0) nativeLog(LogInfo, "aggregation SDK initialised");
    else nativeLog(LogWarning, "aggregation SDK failed to initialise");
}

// The game gets the result code of failures too, while the statistics hear of successes only. The
// user id and nick come from the SDK object, not from the notification.
void AggregatorBridge::sdkLoginResult(const port::Notification& n) {
    nativeLog(LogInfo, "登录成功通知%s", describeForLog(n.userInfo).c_str());
    const int error = errorOf(n);
    FenmoraJniHelper::defaultInstance().SNSLoginResult(error);
    if (error == 0) {
        AggregationSdk& sdk = AggregationSdk::shared();
        Datasdk::defaultInstance().LoginFinishPost(sdk.userId(), sdk.userNick());
    }
}

// No error code is looked at: any logout notification tells the game that the logoff succeeded.
void AggregatorBridge::sdkLogoutResult(const port::Notification& n) {
    nativeLog(LogInfo, "logout result:%s", describeForLog(n.userInfo).c_str());
    FenmoraJniHelper::defaultInstance().tqLogoffSuccess();
}

// Recharge results end in the log and are not passed to the game here. Of the failures, -400 and
// -401 get their own line; another code, such as -1, shows up just in the dictionary logged first.
void AggregatorBridge::sdkRechargeResult(const port::Notification& n) {
    nativeLog(LogInfo, "充值结果%s", describeForLog(n.userInfo).c_str());
    const int error = errorOf(n);
    if (error == 0) {
        nativeLog(LogInfo, "充值成功数据：%s,%s", n.userInfo["orderId"].asString().c_str(),
                  n.userInfo["cpOrderId"].asString().c_str());
        nativeLog(LogInfo, "recharge succeeded");
    } else if (error == -400 || error == -401) {
        nativeLog(LogInfo, "recharge failed");
    }
}

void AggregatorBridge::applicationWillResignActive() { AggregationSdk::shared().applicationWillResignActive(); }
void AggregatorBridge::applicationDidEnterBackground() { AggregationSdk::shared().applicationDidEnterBackground(); }
void AggregatorBridge::applicationWillEnterForeground() { AggregationSdk::shared().applicationWillEnterForeground(); }
void AggregatorBridge::applicationDidBecomeActive() { AggregationSdk::shared().applicationDidBecomeActive(); }
void AggregatorBridge::applicationWillTerminate() { AggregationSdk::shared().applicationWillTerminate(); }

void AggregatorBridge::didRegisterForRemoteNotifications(const port::Data& deviceToken) {
    AggregationSdk::shared().didRegisterForRemoteNotifications(deviceToken);
}

void AggregatorBridge::didFailToRegisterForRemoteNotifications(const std::string& error) {
    AggregationSdk::shared().didFailToRegisterForRemoteNotifications(error);
}

void AggregatorBridge::didReceiveRemoteNotification(const port::Value& userInfo) {
    AggregationSdk::shared().didReceiveRemoteNotification(userInfo);
}

int64_t AggregatorBridge::supportedInterfaceOrientations() {
    // The SDK is told of the query but its answer is dropped; 30 is 2 + 4 + 8 + 16, the four
    // orientation bits together.
    AggregationSdk::shared().supportedInterfaceOrientations();
    return 30;
}

bool AggregatorBridge::handleOpenURL(const std::string& url) {
    AggregationSdk::shared().openURL(url);
    return true;
}

bool AggregatorBridge::openURL(const std::string& url, const std::string& sourceApplication,
                               const port::Value& annotation) {
    AggregationSdk::shared().openURL(url, sourceApplication, annotation);
    return true;
}

bool AggregatorBridge::openURLWithOptions(const std::string& url, const port::Value& options) {
    AggregationSdk::shared().openURLWithOptions(url, options);
    return true;
}

}  // namespace velto::app
