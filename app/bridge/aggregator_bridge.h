#pragma once
// The shell's glue to the channel-aggregation SDK: the game's dictionaries become the SDK's
// role and order objects, the SDK is called and the same events go to the statistics; the SDK's
// four result notifications are observed and login and logout results go back to the game.
#include <cstdint>
#include <string>
#include <vector>

#include "port/base/value.h"
#include "port/dispatch/notification_center.h"
#include "port/sdk/aggregation_sdk.h"

namespace velto::app {

class AggregatorBridge {
public:
    static AggregatorBridge& defaultInstance();

    // Observers for the SDK's four notifications (again: the earlier ones are replaced).
    int SdkInit();
    int SdkLogin();
    int SdkLogout();
    int SdkPay(const port::Value& message);
    void SdkSetdata(const port::Value& message);

    void sdkInitResult(const port::Notification& n);
    void sdkLoginResult(const port::Notification& n);
    void sdkLogoutResult(const port::Notification& n);
    void sdkRechargeResult(const port::Notification& n);

    // Forwarding to the SDK.
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    void didRegisterForRemoteNotifications(const port::Data& deviceToken);
    void didFailToRegisterForRemoteNotifications(const std::string& error);
    void didReceiveRemoteNotification(const port::Value& userInfo);
    // Forwards, then answers all four orientations (30).
    int64_t supportedInterfaceOrientations();
    bool handleOpenURL(const std::string& url);
    bool openURL(const std::string& url, const std::string& sourceApplication, const port::Value& annotation);
    bool openURLWithOptions(const std::string& url, const port::Value& options);

    // The SDK's role info from a game dictionary.
    static port::sdk::RoleInfo roleInfo(const port::Value& message);

private:
    std::vector<port::NotificationCenter::Token> observers_;
};

}  // namespace velto::app
