#pragma once
// The channel SDK as the channel adapter calls it: its nine class methods behind one interface,
// and a scriptable stand-in that records what it was handed and answers when a test says so.
// The process uses the installed SDK (ChannelSdk::shared()); nothing installed, the stand-in.
// The application and window arguments of the phone's calls are left out: a process has one
// application (port::ui::Application::shared()) and the answers do not depend on the window.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/base/value.h"

namespace velto::port::sdk {

// Orientation mask bits, as the platform numbers them.
inline constexpr int64_t kOrientationMaskPortrait = 2;
inline constexpr int64_t kOrientationMaskPortraitUpsideDown = 4;
inline constexpr int64_t kOrientationMaskLandscapeRight = 8;
inline constexpr int64_t kOrientationMaskLandscapeLeft = 16;

class ChannelSdk {
public:
    // Login time, (sub-account) user name, login sign, real-name status.
    using LoginSuccess = std::function<void(const std::string& loginTime, const std::string& userName,
                                            const std::string& sign, const std::string& realNameStatus)>;
    // Code (-9: logged out from the user centre), message.
    using LoginFailure = std::function<void(int code, const std::string& message)>;
    // 1 reported, 0 the server failed, 2 a field was empty.
    using RoleResult = std::function<void(int result)>;
    using PaySuccess = std::function<void(const std::string& message, const std::string& money)>;
    using PayFailure = std::function<void(const std::string& message, int code, const std::string& money)>;

    virtual ~ChannelSdk() = default;

    // Installs the shared URL cache; called while the adapter initialises.
    virtual void didFinishLaunching() = 0;
    // Opens the channel's login screen; one of the handlers answers later.
    virtual void loadLoginView(LoginSuccess success, LoginFailure failure) = 0;
    virtual void loginOut() = 0;
    // Reports the role when all five texts are non-empty (result 1 or 0 later); otherwise
    // result 2 at once.
    virtual void setUserInfoData(const std::string& roleId, const std::string& roleName,
                                 const std::string& roleLevel, const std::string& zoneId,
                                 const std::string& zoneName, const std::string& attach,
                                 RoleResult result) = 0;
    // Opens the payment screen for one order; money is a decimal text, attach travels with it.
    virtual void loadToPayVC(const std::string& roleId, const std::string& money,
                             const std::string& serverId, const std::string& productName,
                             const std::string& productDesc, const std::string& attach,
                             PaySuccess success, PayFailure failure) = 0;
    // The channel's return URLs; any other URL is ignored. May throw on a malformed URL.
    virtual void handleOpenURL(const std::string& url) = 0;
    virtual void openURL(const std::string& url, const std::string& sourceApplication,
                         const Value& annotation) = 0;
    virtual void openURLWithOptions(const std::string& url, const Value& options) = 0;
    // The orientation mask of the app's Info.plist (orientationMaskForInfoList).
    virtual int64_t supportedInterfaceOrientations() = 0;

    // The installed SDK, else the process's stand-in.
    static std::shared_ptr<ChannelSdk> shared();
    // Installs sdk for shared() (nullptr puts the stand-in back).
    static void install(std::shared_ptr<ChannelSdk> sdk);
};

// UISupportedInterfaceOrientations to a mask: 2 when only portrait entries are listed, 24 when
// only landscape ones, 26 when both, 24 when the list is empty or missing.
int64_t orientationMaskForInfoList(const Value& list);

// The stand-in: every call is recorded as a line ("loadLoginView", "setUserInfoData:r1|Ann|3|s1|S 1|",
// ...); the login and pay screens stay "open" until the test answers through the complete*/
// fail* calls, which run the handlers the adapter gave.
class ScriptedChannelSdk final : public ChannelSdk {
public:
    void didFinishLaunching() override;
    void loadLoginView(LoginSuccess success, LoginFailure failure) override;
    void loginOut() override;
    void setUserInfoData(const std::string& roleId, const std::string& roleName, const std::string& roleLevel,
                         const std::string& zoneId, const std::string& zoneName, const std::string& attach,
                         RoleResult result) override;
    void loadToPayVC(const std::string& roleId, const std::string& money, const std::string& serverId,
                     const std::string& productName, const std::string& productDesc, const std::string& attach,
                     PaySuccess success, PayFailure failure) override;
    void handleOpenURL(const std::string& url) override;
    void openURL(const std::string& url, const std::string& sourceApplication, const Value& annotation) override;
    void openURLWithOptions(const std::string& url, const Value& options) override;
    int64_t supportedInterfaceOrientations() override;

    // What the calls were handed, in order.
    std::vector<std::string> calls() const;
    void clearCalls();

    // Answers the open login screen (false when none is open).
    bool completeLogin(const std::string& loginTime, const std::string& userName, const std::string& sign,
                       const std::string& realNameStatus);
    bool failLogin(int code, const std::string& message);
    // Answers the last payment screen.
    bool completePay(const std::string& message = "ok", const std::string& money = "");
    bool failPay(const std::string& message = "failed", int code = -1, const std::string& money = "");
    // The result a complete role report answers with (1 unless set).
    void setRoleReportResult(int result);
    // URLs that make the open-URL calls throw (as a malformed URL does on the phone).
    void setThrowOnOpenURL(bool on);

private:
    void record(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    LoginSuccess loginSuccess_;
    LoginFailure loginFailure_;
    PaySuccess paySuccess_;
    PayFailure payFailure_;
    int roleResult_ = 1;
    bool throwOnOpenURL_ = false;
};

}  // namespace velto::port::sdk
