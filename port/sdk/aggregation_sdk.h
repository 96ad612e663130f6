#pragma once
// The channel-aggregation SDK as the app shell uses it: one login and payment interface over
// the distribution channels, which reaches the channel through a channel adapter that it finds
// by class name in a registry (the app fills it) and drives through AggregationChannel. This is
// a stand-in: it does what the shell relies on (initialise, configuration values, login,
// logout, pay, role update, the logged-in user, lifecycle and open-URL forwarding), reposts the
// adapter's four result notifications under its own names, records every call and can be
// scripted (its init and login results) by tests.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/base/value.h"
#include "port/dispatch/notification_center.h"

namespace velto::port::sdk {

// The role the SDK hands the adapter (texts).
struct ChannelRoleInfo {
    std::string serverId, serverName, gameRoleName, gameRoleID, gameUserBalance, vipLevel, gameUserLevel,
        partyName, roleCreatTime, fightPower, profession;
};

// The product of a payment as the SDK hands it to the adapter.
struct ChannelProductInfo {
    std::string goodsID, productName, productOrderID;  // productOrderID: the game's order id
    uint64_t count = 0;
    float amount = 0;
    std::string callbackUrl, extrasParams;
    float price = 0;
    std::string quantifier, productDesc;
};

// The SDK's role info object, built by the shell.
struct RoleInfo {
    std::string serverId, serverName, roleName, roleId, balance, userLevel, vipLevel, partyName, createTime,
        fightingPower;
};

// The SDK's order info object; the SDK keeps the one it was handed (shared), and the shell may
// change it after the pay call.
struct OrderInfo {
    std::string goodsId, productName, cpOrderId;
    uint64_t count = 0;
    float amount = 0;
    std::string callbackUrl, extras, productDesc;
};

// The operations of a channel adapter that the SDK calls; results are 0 for success or accepted.
// Outcomes come back as the adapter's notifications (AggregationConfig's names).
class AggregationChannel {
public:
    virtual ~AggregationChannel() = default;
    virtual int initWithDictionary(const Dictionary& config, const Value& launchOptions) = 0;
    virtual int initWithDictionary(const Dictionary& config) = 0;
    virtual std::string channelCode() = 0;
    virtual std::string channelName() = 0;
    virtual std::string channelVersion() = 0;
    virtual std::string frameworkVersion() = 0;
    virtual std::string appId() = 0;
    virtual std::string appKey() = 0;
    virtual std::string appName() = 0;
    virtual int loginCheckLevel() = 0;
    virtual int login() = 0;
    virtual int logout() = 0;
    virtual int isLogined(const std::function<void(bool)>& callback) = 0;
    virtual std::string userId() = 0;
    virtual std::string userNick() = 0;
    virtual std::string sessionId() = 0;
    virtual Dictionary realNameInfo() = 0;
    virtual void updateUserId(const Value& userId) = 0;
    virtual void updateUserNick(const Value& userNick) = 0;
    virtual void updateUserDict(const Dictionary& dict) = 0;
    virtual void updatePayDict(const Dictionary& dict) = 0;
    virtual void updateRoleInfoWith(const ChannelRoleInfo& role) = 0;
    virtual void updateRoleInfoWith(const ChannelRoleInfo& role, bool isCreate) = 0;
    virtual int buyOrderId(const std::string& orderId, const ChannelProductInfo& product,
                           const ChannelRoleInfo& role) = 0;
    virtual int openURL(const std::string& url, const std::string& sourceApplication, const Value& annotation) = 0;
    virtual int openURL(const std::string& url) = 0;
    virtual int openURLWithOptions(const std::string& url, const Value& options) = 0;
    virtual int64_t supportedInterfaceOrientations() = 0;
};

// Adapter classes by name: the app registers its adapter's defaultChannel under its class name.
class ChannelAdapterRegistry {
public:
    using Factory = std::function<std::shared_ptr<AggregationChannel>()>;
    static void registerClass(const std::string& className, Factory defaultChannel);
    // Null when no class of that name was registered.
    static std::shared_ptr<AggregationChannel> defaultChannel(const std::string& className);
};

struct AggregationConfig {
    std::string productKey;
    std::string productCode;
    // The adapter's class name and the names of the four notifications it posts.
    std::string adapterClass;
    std::string channelInitNotification, channelLoginNotification, channelLogoutNotification,
        channelRechargeNotification;
};

// Error codes of initWithConfig beside the scripted ones.
inline constexpr int kAggregationNoChannel = -2;      // no adapter registered under the name
inline constexpr int kAggregationBadConfiguration = -3;  // product key or code missing

class AggregationSdk {
public:
    // The four notifications the SDK posts; user info carries "error" (0 success) and the
    // adapter's other entries.
    static constexpr const char* kInitFinishedNotification = "VeltoAggregationInitFinished";
    static constexpr const char* kLoginNotification = "VeltoAggregationLogin";
    static constexpr const char* kLogoutNotification = "VeltoAggregationLogout";
    static constexpr const char* kRechargeNotification = "VeltoAggregationRecharge";

    static AggregationSdk& shared();

    // 0 on success: the adapter is made and initialised with {"productKey","productCode"}, and
    // its notifications are reposted from then on.
    int initWithConfig(const AggregationConfig& config, const Value& launchOptions);
    // A value of the SDK's configuration (setConfigValues), nullopt when absent or not a text.
    std::optional<std::string> configValue(const std::string& key) const;
    // The adapter's login result (or the scripted one); -1 before a successful init.
    int login();
    void logout();
    // The aggregation order id is made here ("order-<n>") and handed to the adapter with order.
    void pay(std::shared_ptr<OrderInfo> order, const RoleInfo& role);
    void updateRoleInfo(const RoleInfo& role, bool isCreate);
    // The channel type: the adapter's channel code as an integer (0 when not a number).
    int channelType();
    std::string userId();
    std::string userNick();
    std::string userToken();

    // Lifecycle and open-URL forwarding.
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    void didRegisterForRemoteNotifications(const Data& deviceToken);
    void didFailToRegisterForRemoteNotifications(const std::string& error);
    void didReceiveRemoteNotification(const Value& userInfo);
    int64_t supportedInterfaceOrientations();
    void openURL(const std::string& url);
    void openURL(const std::string& url, const std::string& sourceApplication, const Value& annotation);
    void openURLWithOptions(const std::string& url, const Value& options);

    // --- scripting and reading back (tests) ---
    void setInitResult(int result);
    // nullopt: login answers what the adapter answers.
    void setLoginResult(std::optional<int> result);
    void setConfigValues(Dictionary values);
    // Every call with what it was handed, one line each, in order.
    std::vector<std::string> calls() const;
    // The order the last pay call was handed (the object itself).
    std::shared_ptr<OrderInfo> lastOrder() const;
    std::optional<AggregationConfig> config() const;
    std::shared_ptr<AggregationChannel> channel() const;
    // Forgets the adapter, observers, scripts and records.
    void reset();

private:
    void record(std::string line);
    std::shared_ptr<AggregationChannel> adapter() const;

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::shared_ptr<AggregationChannel> channel_;
    std::optional<AggregationConfig> config_;
    std::vector<NotificationCenter::Token> observers_;
    std::shared_ptr<OrderInfo> lastOrder_;
    Dictionary values_;
    int initResult_ = 0;
    std::optional<int> loginResult_;
    uint64_t nextOrder_ = 1;
};

}  // namespace velto::port::sdk
