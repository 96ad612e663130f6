#pragma once
// The program's channel adapter: what the aggregation SDK finds by class name and drives, turned
// into the channel SDK's calls, with outcomes posted back as the adapter's four notifications
// (names from the bridge settings) on the default notification centre. With it: its state, the
// login guard and the notification infos.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "port/base/value.h"
#include "port/sdk/aggregation_sdk.h"
#include "port/sdk/channel_sdk.h"

namespace velto::app {

using port::sdk::ChannelProductInfo;
using port::sdk::ChannelRoleInfo;

class ChannelInitNotifyInfo {
public:
    static ChannelInitNotifyInfo info();
    static ChannelInitNotifyInfo successInfo() { return info(); }
    int64_t state = 1;
    std::string message = "init message";
    std::string getNotifyName() const;
    port::Dictionary getNotifyDic() const;
};

class ChannelLoginNotifyInfo {
public:
    static ChannelLoginNotifyInfo info();         // state 1
    static ChannelLoginNotifyInfo zhuxiaoInfo();  // state 2 (logged out)
    int64_t state = 1;
    std::string uid, userNick, sessionId, message;
    std::string getNotifyName() const;
    port::Dictionary getNotifyDic() const;
};

class ChannelRechargeNotifyInfo {
public:
    static ChannelRechargeNotifyInfo info();
    int64_t state = 1;
    std::string message = "recharge message";
    std::string orderId, cpOrderID, channelSDKOrderID;
    std::string getNotifyName() const;
    port::Dictionary getNotifyDic() const;
};

// The adapter's state (one shared instance).
class ChannelAdapterState {
public:
    static ChannelAdapterState& defaultCooperater();

    // State 1 logs in, 2 logs out (any other: nothing); then the user fields follow the info and
    // its notification is posted.
    void loginStateChange(const ChannelLoginNotifyInfo& info);
    // Copies the user into the state; posts nothing.
    void updateLoginInfo(const ChannelLoginNotifyInfo& info);
    static int64_t intValueToInterfaceOrientationMask(const port::Dictionary& config);
    static int64_t interfaceOrientationMaskToInterfaceOrientation(int64_t mask);
    static int countOfUIinterfaceOrientationMask(int64_t mask);
    void addNotifications() {}

    bool isLogin = false;
    bool isOnLogin = false;
    port::Dictionary channelCfgDic;
    std::string orderId;
    port::Dictionary userExtInfo;
    ChannelProductInfo productInfo;
    ChannelRoleInfo roleInfo;
    std::string userId, userNick, sessionId;
    port::Dictionary userDict, payDict;
};

// Whether a login screen is open, and the real-name status of the last login.
class ChannelLoginGuard {
public:
    static ChannelLoginGuard& sharedInstance();
    bool hasShowLogin = false;
    std::string rzStatus;
};

class ChannelAdapter : public port::sdk::AggregationChannel {
public:
    // The shared adapter over the shared channel SDK.
    static std::shared_ptr<ChannelAdapter> defaultChannel();
    // Registers defaultChannel under the class name of the bridge settings.
    static void registerClass();

    explicit ChannelAdapter(std::shared_ptr<port::sdk::ChannelSdk> sdk);

    int initWithDictionary(const port::Dictionary& config, const port::Value& launchOptions) override;
    int initWithDictionary(const port::Dictionary& config) override { return 0; }
    std::string channelCode() override;
    std::string channelName() override;
    std::string channelVersion() override { return "2.71"; }
    std::string frameworkVersion() override { return "v1"; }
    std::string appId() override { return ""; }
    std::string appKey() override { return ""; }
    std::string appName() override { return ""; }
    int loginCheckLevel() override { return 1; }
    int login() override;
    int logout() override;
    int isLogined(const std::function<void(bool)>& callback) override;
    std::string userId() override;
    std::string userNick() override;
    std::string sessionId() override;
    port::Dictionary realNameInfo() override;
    void updateUserId(const port::Value& userId) override;
    void updateUserNick(const port::Value& userNick) override;
    void updateUserDict(const port::Dictionary& dict) override;
    void updatePayDict(const port::Dictionary& dict) override;
    void updateRoleInfoWith(const ChannelRoleInfo& role) override { updateRoleInfoWith(role, false); }
    void updateRoleInfoWith(const ChannelRoleInfo& role, bool isCreate) override;
    int buyOrderId(const std::string& orderId, const ChannelProductInfo& product, const ChannelRoleInfo& role) override;
    int openURL(const std::string& url, const std::string& sourceApplication, const port::Value& annotation) override;
    int openURL(const std::string& url) override;
    int openURLWithOptions(const std::string& url, const port::Value& options) override;
    int64_t supportedInterfaceOrientations() override;

    // The configuration file of the bundle (bridge settings' name, type "cfg"); empty when
    // missing or unreadable (logged).
    port::Dictionary findConfigDict();
    static std::optional<port::Data> DES128DecryptData(const port::Data& data, const std::string& keyText);
    // "a=b&c=d" to {a: b, c: d}: each part split at "=", key the first piece, value the last.
    static std::optional<port::Dictionary> praramsDicFromAtEqualStr(const std::string& text);

private:
    void loginSucceeded(const std::string& userName, const std::string& sign, const std::string& realNameStatus);
    void loginFailed(int code);
    // Guard cleared, real-name status "0", the logout notification.
    void loggedOut();

    std::shared_ptr<port::sdk::ChannelSdk> sdk_;
};

}  // namespace velto::app
