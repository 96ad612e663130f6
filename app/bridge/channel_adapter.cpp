/*
 * Translates the aggregation SDK's requests into channel SDK calls and turns the callbacks into
 * notifications. A result first updates the shared login guard and adapter state, then an info
 * object maps its state number to a notification name and dictionary, which is posted on the
 * default centre. initWithDictionary should come first, because it stores the configuration that
 * channelCode reads. The guard and the state are process-wide objects without locks of their own,
 * so callers have to keep access to them on one thread.
 */
#include "app/bridge/channel_adapter.h"

#include <cstdio>
#include <exception>

#include "app/bridge/bridge_settings.h"
#include "app/bridge/channel_config.h"
#include "port/device/bundle.h"
#include "port/device/files.h"
#include "port/dispatch/notification_center.h"
#include "runtime/core/logger.h"

namespace velto::app {

namespace {

void post(const std::string& name, port::Dictionary dict) {
    port::NotificationCenter::defaultCenter().post(name, port::Value(std::move(dict)));
}

// 1 << 20 is 1,048,576 bytes, the size limit findConfigDict hands to the file reader.
constexpr uint64_t kMaxConfigSize = 1 << 20;

// atoi gives 0 for empty or non-numeric text, so an unknown status counts the same as "0".
int rzValue(const std::string& status) { return std::atoi(status.c_str()); }

}  // namespace

// --- notification infos ---

ChannelInitNotifyInfo ChannelInitNotifyInfo::info() { return {}; }

std::string ChannelInitNotifyInfo::getNotifyName() const { return BridgeSettings::current().channelInitNotification; }

// The texts are fixed per outcome; the message member does not reach the dictionary.
port::Dictionary ChannelInitNotifyInfo::getNotifyDic() const {
    if (state == 1) return {{"error", 0}, {"msg", "channel init success"}};
    return {{"error", -1}, {"msg", "channel init fail"}};
}

ChannelLoginNotifyInfo ChannelLoginNotifyInfo::info() { return {}; }

ChannelLoginNotifyInfo ChannelLoginNotifyInfo::zhuxiaoInfo() {
    ChannelLoginNotifyInfo i;
    i.state = 2;
    return i;
}

std::string ChannelLoginNotifyInfo::getNotifyName() const {
    const BridgeSettings s = BridgeSettings::current();
    // Any state other than 1 takes the logout name, matching the test in getNotifyDic.
    return state == 1 ? s.channelLoginNotification : s.channelLogoutNotification;
}

port::Dictionary ChannelLoginNotifyInfo::getNotifyDic() const {
    if (state != 1) return {{"error", 0}, {"msg", "logout"}};
    port::Dictionary d{{"error", 0}, {"msg", "login success"}};
    // Empty values are left out, so an observer must expect userId and sessionId to be absent even
    // after a successful login.
    if (!uid.empty()) d["userId"] = uid;
    if (!sessionId.empty()) d["sessionId"] = sessionId;
    return d;
}

ChannelRechargeNotifyInfo ChannelRechargeNotifyInfo::info() { return {}; }

std::string ChannelRechargeNotifyInfo::getNotifyName() const {
    return BridgeSettings::current().channelRechargeNotification;
}

port::Dictionary ChannelRechargeNotifyInfo::getNotifyDic() const {
    // State 1 becomes error 0, state 2 becomes -32 and anything else -31; the state 3 that
    // buyOrderId uses for a failed payment therefore arrives as -31.
    const int error = state == 1 ? 0 : state == 2 ? -32 : -31;
    return {{"error", error},
            {"msg", message},
            {"orderId", orderId},
            {"cpOrderId", cpOrderID},
            {"sdkOrderId", channelSDKOrderID}};
}

// --- state and guard ---

ChannelAdapterState& ChannelAdapterState::defaultCooperater() {
    static ChannelAdapterState* state = new ChannelAdapterState;
    return *state;
}

void ChannelAdapterState::loginStateChange(const ChannelLoginNotifyInfo& info) {
    if (info.state == 2) isLogin = false;
    else if (info.state == 1) isLogin = true;
    else return;
    userNick = info.userNick;
    userId = info.uid;
    sessionId = info.sessionId;
    // Posted last, so that an observer asking the adapter for the user or the login state gets the
    // new values. On logout the info's empty fields have by then wiped the previous user.
    post(info.getNotifyName(), info.getNotifyDic());
}

void ChannelAdapterState::updateLoginInfo(const ChannelLoginNotifyInfo& info) {
    userId = info.uid;
    userNick = info.userNick;
    sessionId = info.sessionId;
    // Every state but 1 counts as logged out here, whereas loginStateChange ignores states other
    // than 1 and 2.
    isLogin = info.state == 1;
}

int64_t ChannelAdapterState::intValueToInterfaceOrientationMask(const port::Dictionary& config) {
    // Numbers are turned into text so that 1 and "1" compare alike; a missing key or another type
    // gives an empty text.
    auto text = [&](const char* key) -> std::string {
        auto it = config.find(key);
        if (it == config.end()) return {};
        if (it->second.isString()) return it->second.asString();
        if (it->second.isNumber()) return std::to_string(it->second.asInt());
        return {};
    };
    const std::string up = text("orientationPotrait"), down = text("orientationPotraitDown"),
                      left = text("orientationHomeLeft"), right = text("orientationHomeRight");
    // Four explicit zeros mean no restriction and give all bits, 2 + 4 + 8 + 16 = 30. Missing keys
    // are not zeros: an empty dictionary falls through and gives 0.
    if (up == "0" && down == "0" && left == "0" && right == "0") return 30;
    int64_t mask = 0;
    // The bits add up to a UIInterfaceOrientationMask: portrait and home-left both "1" give 2 + 16
    // = 18.
    if (up == "1") mask += 2;
    if (down == "1") mask += 4;
    if (left == "1") mask += 16;
    if (right == "1") mask += 8;
    return mask;
}

// Picks one orientation from a mask, landscape before portrait: 30 gives 3, 6 gives 1, 4 gives 2.
// A mask with none of the four bits also ends at 3.
int64_t ChannelAdapterState::interfaceOrientationMaskToInterfaceOrientation(int64_t mask) {
    if (mask & (8 | 16)) return 3;
    if (mask & 2) return 1;
    if (mask & 4) return 2;
    return 3;
}

// Counts just the four orientation bits, so 30 gives 4, 18 gives 2 and other bits add nothing.
int ChannelAdapterState::countOfUIinterfaceOrientationMask(int64_t mask) {
    int n = 0;
    for (int64_t bit : {2, 4, 8, 16})
        if (mask & bit) ++n;
    return n;
}

ChannelLoginGuard& ChannelLoginGuard::sharedInstance() {
    static ChannelLoginGuard* guard = new ChannelLoginGuard;
    return *guard;
}

// --- adapter ---

std::shared_ptr<ChannelAdapter> ChannelAdapter::defaultChannel() {
    // The initialiser runs once, on the first call. The static pointer keeps one reference for
    // good, which the handlers capturing the adapter in login depend on.
    static std::shared_ptr<ChannelAdapter> adapter = [] {
        ChannelAdapterState::defaultCooperater();
        return std::make_shared<ChannelAdapter>(port::sdk::ChannelSdk::shared());
    }();
    return adapter;
}

// The class name is read at this moment, so a later change of the setting is not followed. The
// factory hands out the same shared adapter at each call and creates it when first asked.
void ChannelAdapter::registerClass() {
    port::sdk::ChannelAdapterRegistry::registerClass(BridgeSettings::current().channelAdapterClass,
                                                     [] { return defaultChannel(); });
}

ChannelAdapter::ChannelAdapter(std::shared_ptr<port::sdk::ChannelSdk> sdk) : sdk_(std::move(sdk)) {}

int ChannelAdapter::initWithDictionary(const port::Dictionary& config, const port::Value& launchOptions) {
    // Stored before the notification goes out, so an observer that asks for channelCode already
    // finds the configuration.
    ChannelAdapterState::defaultCooperater().channelCfgDic = config;
    sdk_->didFinishLaunching();
    // The posted state is a fixed 1, hence error 0; it does not depend on an answer from
    // didFinishLaunching.
    const ChannelInitNotifyInfo info = ChannelInitNotifyInfo::successInfo();
    post(info.getNotifyName(), info.getNotifyDic());
    return initWithDictionary(config);
}

std::string ChannelAdapter::channelCode() {
    const port::Dictionary& cfg = ChannelAdapterState::defaultCooperater().channelCfgDic;
    auto text = [](const port::Value& v) {
        if (v.isString()) return v.asString();
        if (v.isNumber()) return std::to_string(v.asInt());
        return std::string();
    };
    // The configuration handed in at initialisation wins over the file. If it has the key, the
    // file is not read, even when the value is neither text nor number and yields an empty code.
    if (auto it = cfg.find("channel_type"); it != cfg.end()) return text(it->second);
    const port::Dictionary found = findConfigDict();
    // The fixed code applies only when the file gave nothing at all; a file without channel_type
    // yields an empty code instead.
    if (found.empty()) return "977";
    auto it = found.find("channel_type");
    return it == found.end() ? std::string() : text(it->second);
}

std::string ChannelAdapter::channelName() { return BridgeSettings::current().channelName; }

int ChannelAdapter::login() {
    ChannelLoginGuard& guard = ChannelLoginGuard::sharedInstance();
    // While the flag is set, a repeated call opens no second login view and still returns 0.
    // loginSucceeded and loggedOut clear the flag.
    if (guard.hasShowLogin) return 0;
    // Set before the view is loaded: if a handler ran during that call, setting it afterwards
    // would undo the handler's reset and block the next login.
    guard.hasShowLogin = true;
    sdk_->loadLoginView(
        // The adapter lives for the process (defaultChannel), so the handlers may keep it.
        [this](const std::string&, const std::string& userName, const std::string& sign, const std::string& rz) {
            loginSucceeded(userName, sign, rz);
        },
        [this](int code, const std::string&) { loginFailed(code); });
    return 0;
}

void ChannelAdapter::loginSucceeded(const std::string& userName, const std::string& sign,
                                    const std::string& realNameStatus) {
    ChannelLoginGuard& guard = ChannelLoginGuard::sharedInstance();
    // Guard and real-name status are updated before the notification, so an observer can already
    // call login again or read realNameInfo for this user.
    guard.hasShowLogin = false;
    guard.rzStatus = realNameStatus;
    ChannelLoginNotifyInfo info = ChannelLoginNotifyInfo::info();
    // The channel gives one name, which serves as both id and nick; sign becomes the session id.
    // The info keeps its default state 1, which marks a login.
    info.uid = userName;
    info.userNick = userName;
    info.sessionId = sign;
    ChannelAdapterState::defaultCooperater().loginStateChange(info);
}

void ChannelAdapter::loginFailed(int code) {
    if (code == -9) loggedOut();  // only a logout from the user centre changes anything
}

// The logout notification is posted at once, without waiting for a callback from the channel SDK.
int ChannelAdapter::logout() {
    sdk_->loginOut();
    loggedOut();
    return 0;
}

void ChannelAdapter::loggedOut() {
    ChannelLoginGuard& guard = ChannelLoginGuard::sharedInstance();
    guard.hasShowLogin = false;
    guard.rzStatus = std::string("0");  // (assigning the literal trips a false -Wrestrict in GCC 12)
    ChannelAdapterState& state = ChannelAdapterState::defaultCooperater();
    state.isLogin = false;
    // A fresh info has empty user fields, so passing it on with state 2 also clears the id, nick
    // and session of the last user.
    ChannelLoginNotifyInfo info = ChannelLoginNotifyInfo::info();
    info.state = 2;
    state.loginStateChange(info);
}

int ChannelAdapter::isLogined(const std::function<void(bool)>& callback) {
    // The callback runs before this method returns; an empty one is skipped, as calling it would
    // throw.
    if (callback) callback(ChannelAdapterState::defaultCooperater().isLogin);
    return 0;
}

std::string ChannelAdapter::userId() { return ChannelAdapterState::defaultCooperater().userId; }
std::string ChannelAdapter::userNick() { return ChannelAdapterState::defaultCooperater().userNick; }
std::string ChannelAdapter::sessionId() { return ChannelAdapterState::defaultCooperater().sessionId; }

port::Dictionary ChannelAdapter::realNameInfo() {
    const int rz = rzValue(ChannelLoginGuard::sharedInstance().rzStatus);
    // The age is one of three fixed numbers, not the player's own: status "0" gives realName false
    // and -1, "2" gives true and 10, "1" gives true and 20. Before the first login the empty
    // status counts as 0.
    return {{"realName", rz != 0}, {"age", rz == 0 ? -1 : rz == 2 ? 10 : 20}, {"realResumeGame", true}, {"other", ""}};
}

void ChannelAdapter::updateUserId(const port::Value& userId) {
    // Empty or non-text values are ignored, so they cannot erase the id set by the login.
    if (userId.isString() && !userId.asString().empty()) ChannelAdapterState::defaultCooperater().userId = userId.asString();
}

void ChannelAdapter::updateUserNick(const port::Value& userNick) {
    if (userNick.isString() && !userNick.asString().empty())
        ChannelAdapterState::defaultCooperater().userNick = userNick.asString();
}

void ChannelAdapter::updateUserDict(const port::Dictionary& dict) { ChannelAdapterState::defaultCooperater().userDict = dict; }

void ChannelAdapter::updatePayDict(const port::Dictionary& dict) { ChannelAdapterState::defaultCooperater().payDict = dict; }

// The creation flag is ignored: new and updated roles are sent alike. The result is only logged,
// so a failed submission does not reach the caller.
void ChannelAdapter::updateRoleInfoWith(const ChannelRoleInfo& role, bool) {
    sdk_->setUserInfoData(role.gameRoleID, role.gameRoleName, role.gameUserLevel, role.serverId, role.serverName, "",
                          [](int result) {
                              switch (result) {
                                  case 1: nativeLog(LogInfo, "提交成功"); break;
                                  case 2: nativeLog(LogInfo, "信息不全"); break;
                                  case 0: nativeLog(LogInfo, "服务连接失败"); break;
                                  default: nativeLog(LogInfo, "%d", result); break;
                              }
                          });
}

int ChannelAdapter::buyOrderId(const std::string& orderId, const ChannelProductInfo& product,
                               const ChannelRoleInfo& role) {
    ChannelAdapterState& state = ChannelAdapterState::defaultCooperater();
    state.orderId = orderId;
    state.productInfo = product;
    state.roleInfo = role;
    char money[64];
    // Formats the amount with two decimals, so 6 becomes "6.00". Even the largest float, with 39
    // digits before the point, fits the 64 bytes.
    snprintf(money, sizeof money, "%.2f", double(product.amount));
    // Both order ids are captured by value, because the payment callbacks may run after this
    // method has returned and its reference parameters are gone.
    auto notify = [orderId, cpOrderId = product.productOrderID](int64_t stateValue) {
        ChannelRechargeNotifyInfo info = ChannelRechargeNotifyInfo::info();
        info.orderId = orderId;
        info.cpOrderID = cpOrderId;
        info.state = stateValue;
        post(info.getNotifyName(), info.getNotifyDic());
    };
    sdk_->loadToPayVC(role.gameRoleID, money, role.serverId, product.productName, product.productDesc, orderId,
                      [notify](const std::string&, const std::string&) { notify(1); },
                      [notify](const std::string&, int, const std::string&) { notify(3); });
    return 0;
}

int ChannelAdapter::openURL(const std::string& url, const std::string& sourceApplication,
                            const port::Value& annotation) {
    sdk_->openURL(url, sourceApplication, annotation);
    return 0;
}

int ChannelAdapter::openURL(const std::string& url) {
    // An exception derived from std::exception is logged and goes no further, so the caller gets 0
    // either way. The three-argument overload has no such catch and lets exceptions through.
    try {
        sdk_->handleOpenURL(url);
    } catch (const std::exception& e) {
        nativeLog(LogError, "%s,%s", "openURL:application:", e.what());
    }
    return 0;
}

int ChannelAdapter::openURLWithOptions(const std::string& url, const port::Value& options) {
    try {
        sdk_->openURLWithOptions(url, options);
    } catch (const std::exception& e) {
        nativeLog(LogError, "%s,%s", "openURL:application:options:", e.what());
    }
    return 0;
}

int64_t ChannelAdapter::supportedInterfaceOrientations() { return sdk_->supportedInterfaceOrientations(); }

// Reads and decodes the file anew at each call. A missing file returns an empty dictionary without
// a log line, while a failed read or an empty decoding result is logged.
port::Dictionary ChannelAdapter::findConfigDict() {
    const BridgeSettings s = BridgeSettings::current();
    const std::string path = port::Bundle::main().pathForResource(s.channelConfigFile, "cfg");
    if (path.empty()) return {};
    port::FileRead file = port::readWholeFile(path, kMaxConfigSize);
    if (!file.ok()) {
        nativeLog(LogError, "channel configuration cannot be read: %s", file.error.c_str());
        return {};
    }
    port::Dictionary dict = readChannelConfig(file.bytes, s.channelConfigKey);
    if (dict.empty()) nativeLog(LogError, "channel configuration cannot be read: neither a property list nor an archive");
    return dict;
}

std::optional<port::Data> ChannelAdapter::DES128DecryptData(const port::Data& data, const std::string& keyText) {
    return desDecrypt(data, keyText);
}

// Splits at the first and the last "=", so "a=b=c" gives {a: c}, dropping the middle. A part
// without "=" becomes its own value, and a repeated key keeps the last one. Nothing is
// percent-decoded, and the result is set for every input.
std::optional<port::Dictionary> ChannelAdapter::praramsDicFromAtEqualStr(const std::string& text) {
    port::Dictionary dict;
    size_t start = 0;
    // The comparison includes the end of the text, so an empty text or a trailing "&" still yields
    // one empty part, stored under an empty key. After the last part start is size + 1, which ends
    // the loop.
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        if (amp == std::string::npos) amp = text.size();
        const std::string part = text.substr(start, amp - start);
        const size_t first = part.find('=');
        const size_t last = part.rfind('=');
        if (first == std::string::npos) dict[part] = part;
        else dict[part.substr(0, first)] = part.substr(last + 1);
        start = amp + 1;
    }
    return dict;
}

}  // namespace velto::app
