#pragma once
// The publisher's statistics: start, login, role, pay and logout events posted as JSON to the
// statistics host; the channel-lock query whose answer ("Yes" or "false" under the user-defaults
// key HVforlogin) decides whether a login may start; the pay extras text; the other-platform
// alert. HVDataInfo keeps the state the posts need, Datasdk does the work. Both hosts are reached
// over https with certificates verified (plain http only when the bridge settings allow it).
#include <cstdint>
#include <optional>
#include <string>

#include "app/bridge/lock_answer.h"
#include "port/base/value.h"

namespace velto::app {

class HVDataInfo {
public:
    static HVDataInfo& defaultInstance();

    // The other-platform alert on the key window's root controller.
    void warningforLogin();

    std::optional<std::string> productCode, sdkChannelId, sdkUserNick, sdkChannelUID, sdkToken;
    std::optional<std::string> serverId, serverName, gameRoleName, gameRoleID, vipLevel, gameUserLevel;
};

class Datasdk {
public:
    static constexpr const char* kVersion = "1.2.0";
    static constexpr const char* kForLoginKey = "HVforlogin";
    static constexpr const char* kOtherPlatformMessage = "您的设备已在其他平台登陆，请返回原平台登陆";

    static Datasdk& defaultInstance();

    // Lower-case hex MD5 of the text; an empty text stays empty.
    static std::string md5(const std::string& text);
    // Adds the common fields.
    static port::Dictionary& PostDic(port::Dictionary& dict);
    // 0 sent, -1 body not serialisable, -2 URL refused (not https, or no host set).
    static int httpRequestAsyn(const std::optional<port::Dictionary>& body, const std::string& url, bool isPost);
    // The statistics state's server id, role id, server name, role name and the order id, each
    // followed by "Data-S-DK", URL-encoded, then extras.
    static std::string extrasParamsForHV(const std::optional<std::string>& extras,
                                         const std::optional<std::string>& cpOrderId);

    // Hides the last window's root view, shows the bundle image over the screen, and after 2 s
    // fades the root view in over 2 s and takes the image away. Nothing for a missing name.
    static void setAppSplash(const std::optional<std::string>& imageName);

    std::string getTimeStamp() const;
    void HVLookforChannelLock(const std::optional<std::string>& gameId, const std::string& channelId);
    void InitPost(const std::string& productCode, const std::string& channelCode);
    void LoginStartPost();
    void LoginFinishPost(const std::string& userId, const std::string& userNick);
    void LogoutPost();
    void SetdataPost(const std::string& state, const std::optional<std::string>& roleId,
                     const std::optional<std::string>& roleName, const std::optional<std::string>& serverId,
                     const std::optional<std::string>& serverName, const std::optional<std::string>& level,
                     const std::optional<std::string>& vipLevel);
    void PayPost(const std::optional<std::string>& orderId, const std::optional<std::string>& goodId,
                 const std::optional<std::string>& productName, uint64_t count, float amount);
    void postmassage(int result);

private:
    void send(port::Dictionary event, const char* path);
};

}  // namespace velto::app
