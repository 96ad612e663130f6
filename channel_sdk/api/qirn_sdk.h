#pragma once
// QirnSDK: the channel SDK as the app shell's channel adapter calls it, through port/sdk's
// ChannelSdk (whose names it takes). It keeps nothing of its own: the login window, the floating
// button, the payment centre and the payment app's result processing are screens of the layers
// above, handed in when it is made; the role report and the logout report are account calls
// (login_api.h); the login state is ShareVale's. Main thread only, as the adapter calls it.
//
// Return URLs: only "QirnelAliPayScheme" + game id is the SDK's. Host "safepay" goes to the
// payment result processing; a host holding "QIR_QUICK" is the box app's quick-login answer,
// which carries a user name and password, so it is taken only through the hooks that name the
// sending app and only when that app is the box app ("QIRNEL_BOX_APP").
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/base/value.h"
#include "port/sdk/channel_sdk.h"

namespace velto::channel_sdk {

class ApiServices;

// The login window (its controller's class operation).
class LoginWindow {
public:
    // Login time, user name, sign and real-name status of the chosen (sub-)account.
    using Success = std::function<void(const std::string& loginTime, const std::string& userName,
                                       const std::string& sign, const std::string& rzStatus)>;
    // (message, code), the code as decimal text.
    using Failed = std::function<void(const std::string& message, const std::string& code)>;
    virtual ~LoginWindow() = default;
    virtual void loadAlterLoginVC(Success success, Failed failed) = 0;
};

// The floating button: hidden at logout, its online-time timer cancelled (if it runs).
class HelperButton {
public:
    virtual ~HelperButton() = default;
    virtual void hide() = 0;
    virtual void cancelTimer() = 0;
};

// The payment centre for one order.
class PayCentre {
public:
    using Success = std::function<void(const std::string& message, const std::string& money)>;
    // (message, code as decimal text, money).
    using Failed = std::function<void(const std::string& message, const std::string& code, const std::string& money)>;
    virtual ~PayCentre() = default;
    virtual void loadToPayVC(const std::string& roleid, const std::string& ServiceID, const std::string& aliPayMoney,
                             const std::string& cpExtend, const std::string& productName,
                             const std::string& productDesc, Success success, Failed faild) = 0;
};

// The payment app's return URL ("safepay"), processed into a result for the payment bridge.
class PaymentResultProcessing {
public:
    virtual ~PaymentResultProcessing() = default;
    virtual void processPaymentResult(const std::string& url) = 0;
};

struct QirnSdkParts {
    std::shared_ptr<LoginWindow> loginWindow;
    std::shared_ptr<HelperButton> helperButton;
    std::shared_ptr<PayCentre> payCentre;
    std::shared_ptr<PaymentResultProcessing> paymentResults;
};

// The options key that names the app that sent a URL.
inline constexpr const char* kOpenURLOptionsSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";
// Posted (no user info) once the box app's quick-login answer is stored.
inline constexpr const char* kSendQuickLoginNotification = "SendQuickLogin";

class QirnSDK final : public port::sdk::ChannelSdk {
public:
    // api: the account calls' state and transports (the process's by default). A part left
    // empty makes its calls log a WARNING and do nothing.
    explicit QirnSDK(QirnSdkParts parts);
    QirnSDK(QirnSdkParts parts, ApiServices& api);

    // Names every missing or malformed setting of "QN.plist" in one ERROR line. There is no
    // process-wide URL cache to install.
    void didFinishLaunching() override;
    // The login window; its failure code text reaches the host as an integer.
    void loadLoginView(LoginSuccess success, LoginFailure failure) override;
    // Hides the floating button and cancels its timer, reports the logout (not awaited) and
    // records login style 2.
    void loginOut() override;
    // 2 at once when any of the five role texts is empty; else the report's 1 or 0 later.
    void setUserInfoData(const std::string& roleId, const std::string& roleName, const std::string& roleLevel,
                         const std::string& zoneId, const std::string& zoneName, const std::string& attach,
                         RoleResult result) override;
    void loadToPayVC(const std::string& roleId, const std::string& money, const std::string& serverId,
                     const std::string& productName, const std::string& productDesc, const std::string& attach,
                     PaySuccess success, PayFailure failure) override;
    // The three return-URL hooks. handleOpenURL names no sender, so a quick login through it is
    // refused.
    void handleOpenURL(const std::string& url) override;
    void openURL(const std::string& url, const std::string& sourceApplication, const port::Value& annotation) override;
    void openURLWithOptions(const std::string& url, const port::Value& options) override;
    // From the bundle's Info.plist "UISupportedInterfaceOrientations".
    int64_t supportedInterfaceOrientations() override;

private:
    void openURLFrom(const std::string& url, const std::optional<std::string>& sourceApplication);

    QirnSdkParts parts_;
    ApiServices& api_;
};

// A URL's scheme and host, split by hand so that case and every character are kept: the scheme
// is the text before the first ":" (nothing without one, or when it is empty); the host is the
// authority after "//" up to the first "/", "?" or "#" (empty when there is no "//"). User
// information and port are not taken off: a quick-login host carries a password, which may
// hold ":" or "@".
struct OpenUrlParts {
    std::string scheme;
    std::string host;
    bool operator==(const OpenUrlParts&) const = default;
};
std::optional<OpenUrlParts> splitOpenURL(std::string_view url);

// The host cut at every "&", empty pieces kept.
std::vector<std::string> splitQuickLoginHost(std::string_view host);

// A code text as the host reads it: optional blanks, an optional sign, the leading digits
// (saturated at 32 bits); no digits gives 0.
int codeFromText(std::string_view text);

// The orientation mask of a "UISupportedInterfaceOrientations" list: an entry holding
// "Portrait" counts as portrait, one holding "Left" or "Right" as landscape; both give 26,
// portrait alone 2, anything else (no list, an empty one) 24.
int64_t orientationMaskForOrientations(const port::Value& list);

}  // namespace velto::channel_sdk
