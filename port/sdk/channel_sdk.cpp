/*
 * Holds the process's one channel SDK and implements the scripted one, which writes down its calls
 * and keeps the handlers it is given. loadLoginView and loadToPayVC store their handlers; a later
 * completeLogin, failLogin, completePay or failPay takes the matching one and runs it, or returns
 * false if there is none. Handlers run with mutex_ released, so they may call the SDK again. The
 * installed SDK sits in a slot with a mutex of its own.
 */
#include "port/sdk/channel_sdk.h"

#include <stdexcept>

#include "port/device/bundle.h"
#include "port/sdk/record_line.h"

namespace velto::port::sdk {

namespace {

std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<ChannelSdk>& installedSlot() {
    static std::shared_ptr<ChannelSdk> slot;
    return slot;
}

}  // namespace

std::shared_ptr<ChannelSdk> ChannelSdk::shared() {
    std::lock_guard lock(slotMutex());
    std::shared_ptr<ChannelSdk>& slot = installedSlot();
    // The scripted SDK is made on demand and kept in the slot, so later calls get the same object,
    // with its recorded lines, until install replaces it.
    if (!slot) slot = std::make_shared<ScriptedChannelSdk>();
    return slot;
}

void ChannelSdk::install(std::shared_ptr<ChannelSdk> sdk) {
    std::lock_guard lock(slotMutex());
    // Installing nullptr empties the slot, and the next shared() makes a fresh scripted SDK with
    // no lines or handlers. Callers that still hold the old pointer keep using the old object.
    installedSlot() = std::move(sdk);
}

int64_t orientationMaskForInfoList(const Value& list) {
    bool portrait = false, landscape = false;
    for (const Value& entry : list.asArray()) {
        const std::string& s = entry.asString();
        // The prefix also matches the upside-down entry, which therefore counts as plain portrait
        // and does not add its own bit 4.
        if (s.starts_with("UIInterfaceOrientationPortrait")) portrait = true;
        if (s.starts_with("UIInterfaceOrientationLandscape")) landscape = true;
    }
    // 26 is 2 + 8 + 16, portrait with both landscape directions; 24 is 8 + 16, so a single
    // landscape entry still yields both directions.
    if (portrait && landscape) return 26;
    if (portrait) return 2;
    return 24;
}

// Locks mutex_, which is not recursive, so the methods below record first and lock afterwards.
void ScriptedChannelSdk::record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> ScriptedChannelSdk::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void ScriptedChannelSdk::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void ScriptedChannelSdk::didFinishLaunching() { record("didFinishLaunching"); }

void ScriptedChannelSdk::loadLoginView(LoginSuccess success, LoginFailure failure) {
    record("loadLoginView");
    // A second call replaces the handlers of the first, which then never run.
    std::lock_guard lock(mutex_);
    loginSuccess_ = std::move(success);
    loginFailure_ = std::move(failure);
}

void ScriptedChannelSdk::loginOut() { record("loginOut"); }

void ScriptedChannelSdk::setUserInfoData(const std::string& roleId, const std::string& roleName,
                                         const std::string& roleLevel, const std::string& zoneId,
                                         const std::string& zoneName, const std::string& attach,
                                         RoleResult result) {
    record("setUserInfoData:" + joinFields({roleId, roleName, roleLevel, zoneId, zoneName, attach}));
    // attach may be empty; only the other five texts count. With an empty zoneName the answer is 2
    // whatever result was scripted.
    const bool complete = !roleId.empty() && !roleName.empty() && !roleLevel.empty() && !zoneId.empty() &&
                          !zoneName.empty();
    int answer = 2;
    if (complete) {
        std::lock_guard lock(mutex_);
        answer = roleResult_;
    }
    // Runs before this method returns, so the caller must be ready for the answer during its own
    // call.
    if (result) result(answer);
}

void ScriptedChannelSdk::loadToPayVC(const std::string& roleId, const std::string& money,
                                     const std::string& serverId, const std::string& productName,
                                     const std::string& productDesc, const std::string& attach,
                                     PaySuccess success, PayFailure failure) {
    record("loadToPayVC:" + joinFields({roleId, money, serverId, productName, productDesc, attach}));
    // As with login, only the latest payment's handlers are kept.
    std::lock_guard lock(mutex_);
    paySuccess_ = std::move(success);
    payFailure_ = std::move(failure);
}

void ScriptedChannelSdk::handleOpenURL(const std::string& url) {
    record("handleOpenURL:" + url);
    std::lock_guard lock(mutex_);
    // The line is already recorded when this throws, so a test can still see the URL; the guard
    // releases the mutex on the way out.
    if (throwOnOpenURL_) throw std::invalid_argument("malformed URL");
}

void ScriptedChannelSdk::openURL(const std::string& url, const std::string& sourceApplication, const Value&) {
    record("openURL:" + url + "|" + sourceApplication);
    std::lock_guard lock(mutex_);
    if (throwOnOpenURL_) throw std::invalid_argument("malformed URL");
}

void ScriptedChannelSdk::openURLWithOptions(const std::string& url, const Value&) {
    record("openURLWithOptions:" + url);
    std::lock_guard lock(mutex_);
    if (throwOnOpenURL_) throw std::invalid_argument("malformed URL");
}

int64_t ScriptedChannelSdk::supportedInterfaceOrientations() {
    record("supportedInterfaceOrientations");
    return orientationMaskForInfoList(Bundle::main().objectForInfoDictionaryKey("UISupportedInterfaceOrientations"));
}

bool ScriptedChannelSdk::completeLogin(const std::string& loginTime, const std::string& userName,
                                       const std::string& sign, const std::string& realNameStatus) {
    LoginSuccess handler;
    {
        std::lock_guard lock(mutex_);
        handler = std::move(loginSuccess_);
        // Both handlers are cleared, so a second answer returns false. The explicit nullptr is
        // needed because a moved-from std::function has an unspecified value. Clearing before the
        // handler runs lets it open a new login screen whose handlers survive.
        loginSuccess_ = nullptr;
        loginFailure_ = nullptr;
    }
    if (!handler) return false;
    handler(loginTime, userName, sign, realNameStatus);
    return true;
}

bool ScriptedChannelSdk::failLogin(int code, const std::string& message) {
    LoginFailure handler;
    {
        std::lock_guard lock(mutex_);
        // Copied rather than moved: failLogin can be answered several times and completeLogin can
        // still follow.
        handler = loginFailure_;  // the screen stays open after a failure
    }
    if (!handler) return false;
    handler(code, message);
    return true;
}

bool ScriptedChannelSdk::completePay(const std::string& message, const std::string& money) {
    PaySuccess handler;
    {
        std::lock_guard lock(mutex_);
        handler = std::move(paySuccess_);
        paySuccess_ = nullptr;
        payFailure_ = nullptr;
    }
    if (!handler) return false;
    handler(message, money);
    return true;
}

// Unlike a failed login, a failed payment closes the screen: both handlers are dropped, and a
// later completePay returns false until loadToPayVC is called again.
bool ScriptedChannelSdk::failPay(const std::string& message, int code, const std::string& money) {
    PayFailure handler;
    {
        std::lock_guard lock(mutex_);
        handler = std::move(payFailure_);
        paySuccess_ = nullptr;
        payFailure_ = nullptr;
    }
    if (!handler) return false;
    handler(message, code, money);
    return true;
}

void ScriptedChannelSdk::setRoleReportResult(int result) {
    std::lock_guard lock(mutex_);
    roleResult_ = result;
}

// Stays in force for handleOpenURL, openURL and openURLWithOptions until it is switched off.
void ScriptedChannelSdk::setThrowOnOpenURL(bool on) {
    std::lock_guard lock(mutex_);
    throwOnOpenURL_ = on;
}

}  // namespace velto::port::sdk
