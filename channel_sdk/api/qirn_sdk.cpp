/*
 * Passes the game's calls on to the login window, the payment centre, the floating button and the
 * login API, and handles the URLs with which other apps open the game. The free functions split
 * URLs and read codes and orientations without touching shared state; the account and the settings
 * live in the ShareVale reached through api_. The URL hooks all meet in openURLFrom, which checks
 * the scheme and then either passes on a payment result or stores a quick login and announces it.
 */
#include "channel_sdk/api/qirn_sdk.h"

#include <climits>
#include <utility>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "port/device/bundle.h"
#include "port/dispatch/notification_center.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

constexpr const char* kPayScheme = "QirnelAliPayScheme";
constexpr std::string_view kSafepayHost = "safepay";
constexpr std::string_view kQuickLoginMarker = "QIR_QUICK";

// Returns true so that it can follow "!part &&" in a condition: the warning is written only when
// the part is absent, and the caller then returns.
bool missing(const char* what) {
    nativeLog(LogWarning, "QirnSDK: no %s was given; the call does nothing", what);
    return true;
}

}  // namespace

std::optional<OpenUrlParts> splitOpenURL(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    OpenUrlParts parts;
    parts.scheme = std::string(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // "&" does not end the host, which the quick login relies on to carry its pieces there.
        parts.host = std::string(rest.substr(0, rest.find_first_of("/?#")));
    }
    return parts;
}

// The result has at least one piece: "a&b" gives "a" and "b", "a&" gives "a" and an empty piece,
// and an empty host gives one empty piece.
std::vector<std::string> splitQuickLoginHost(std::string_view host) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t amp = host.find('&', start);
        pieces.emplace_back(host.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start));
        if (amp == std::string_view::npos) return pieces;
        start = amp + 1;
    }
}

// Reads leading blanks, one sign and then digits, stopping at the first other character: " -12x"
// gives -12, and a text without digits gives 0.
int codeFromText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT_MAX so that a negative text can still reach INT_MIN; the next
        // multiplication by ten stays well within 64 bits.
        if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;  // saturates, no overflow
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

int64_t orientationMaskForOrientations(const port::Value& list) {
    bool portrait = false, landscape = false;
    for (const port::Value& entry : list.asArray()) {
        const std::string& s = entry.asString();
        if (s.find("Portrait") != std::string::npos) portrait = true;
        if (s.find("Left") != std::string::npos || s.find("Right") != std::string::npos) landscape = true;
    }
    if (portrait && landscape)
        return port::sdk::kOrientationMaskPortrait | port::sdk::kOrientationMaskLandscapeLeft |
               port::sdk::kOrientationMaskLandscapeRight;
    if (portrait) return port::sdk::kOrientationMaskPortrait;
    // One side is enough to allow both, and a list with no known name also ends here as landscape.
    return port::sdk::kOrientationMaskLandscapeLeft | port::sdk::kOrientationMaskLandscapeRight;
}

QirnSDK::QirnSDK(QirnSdkParts parts) : QirnSDK(std::move(parts), ApiServices::shared()) {}

QirnSDK::QirnSDK(QirnSdkParts parts, ApiServices& api) : parts_(std::move(parts)), api_(api) {}

void QirnSDK::didFinishLaunching() {
    std::vector<std::string> problems;
    api_.vale().sdkSettings(&problems);
    // Problems are only logged; the launch goes on.
    if (!problems.empty())
        nativeLog(LogError, "QirnSDK: settings of QN.plist missing or malformed: %s",
                  describeSettingProblems(problems).c_str());
}

void QirnSDK::loadLoginView(LoginSuccess success, LoginFailure failure) {
    // Without a window neither callback is called.
    if (!parts_.loginWindow && missing("login window")) return;
    parts_.loginWindow->loadAlterLoginVC(
        [success](const std::string& loginTime, const std::string& userName, const std::string& sign,
                  const std::string& rzStatus) {
            if (success) success(loginTime, userName, sign, rzStatus);
        },
        [failure](const std::string& message, const std::string& code) {
            // The order changes here: the window reports message then code, the game receives code
            // then message.
            if (failure) failure(codeFromText(code), message);
        });
}

void QirnSDK::loginOut() {
    if (parts_.helperButton) {
        parts_.helperButton->hide();
        parts_.helperButton->cancelTimer();
    } else {
        // Only the warning is wanted here; the logout continues without the button.
        missing("floating button");
    }
    QNLoginAPI::LonginOutSendToService(api_);
    api_.vale().setLoginStyle(2);
}

void QirnSDK::setUserInfoData(const std::string& roleId, const std::string& roleName, const std::string& roleLevel,
                              const std::string& zoneId, const std::string& zoneName, const std::string& attach,
                              RoleResult result) {
    // Result 2 means a required text was empty and nothing was sent; 1 is success and 0 a failed
    // report. attach may be empty.
    if (roleId.empty() || roleName.empty() || roleLevel.empty() || zoneId.empty() || zoneName.empty()) {
        if (result) result(2);
        return;
    }
    const port::Dictionary info{{"roleId", roleId},   {"roleName", roleName}, {"roleLevel", roleLevel},
                                {"zoneId", zoneId},   {"zoneName", zoneName}, {"ext", attach}};
    QNLoginAPI::SetRoleInfoWithInfoDic(
        api_, info, [result] { if (result) result(1); },
        [result](const ReplyField&) {
            if (result) result(0);
        });
}

void QirnSDK::loadToPayVC(const std::string& roleId, const std::string& money, const std::string& serverId,
                          const std::string& productName, const std::string& productDesc, const std::string& attach,
                          PaySuccess success, PayFailure failure) {
    if (!parts_.payCentre && missing("payment centre")) return;
    // The payment centre takes its texts in another order, server second and attach fourth. All
    // are strings, so the compiler would not notice a swap.
    parts_.payCentre->loadToPayVC(
        roleId, serverId, money, attach, productName, productDesc,
        [success](const std::string& message, const std::string& paid) {
            if (success) success(message, paid);
        },
        [failure](const std::string& message, const std::string& code, const std::string& paid) {
            if (failure) failure(message, codeFromText(code), paid);
        });
}

// No sender is named on this route, so a quick login URL is dropped later on.
void QirnSDK::handleOpenURL(const std::string& url) { openURLFrom(url, std::nullopt); }

void QirnSDK::openURL(const std::string& url, const std::string& sourceApplication, const port::Value&) {
    openURLFrom(url, sourceApplication);
}

void QirnSDK::openURLWithOptions(const std::string& url, const port::Value& options) {
    const port::Value& source = options[kOpenURLOptionsSourceApplicationKey];
    openURLFrom(url, source.isString() ? std::optional<std::string>(source.asString()) : std::nullopt);
}

void QirnSDK::openURLFrom(const std::string& url, const std::optional<std::string>& sourceApplication) {
    ShareVale& vale = api_.vale();
    const std::optional<std::string> gameID = vale.gameID();
    if (!gameID || gameID->empty()) return;  // no scheme of ours to match
    const std::optional<OpenUrlParts> parts = splitOpenURL(url);
    // The scheme must match exactly: for game id "123" it is "QirnelAliPayScheme123".
    if (!parts || parts->scheme != kPayScheme + *gameID) return;

    if (parts->host == kSafepayHost) {
        if (!parts_.paymentResults && missing("payment result processing")) return;
        parts_.paymentResults->processPaymentResult(url);
        return;
    }
    if (parts->host.find(kQuickLoginMarker) == std::string::npos) return;

    // The host carries a password: these lines name the sender, never the URL.
    const std::string boxApp = vale.sdkSettings().boxApp;
    // An empty boxApp setting turns the quick login off, whoever the sender is.
    if (!sourceApplication || boxApp.empty() || *sourceApplication != boxApp) {
        nativeLog(LogWarning, "QirnSDK: quick login ignored: sent by %s, not by the box app",
                  sourceApplication ? (sourceApplication->empty() ? "an unnamed app" : sourceApplication->c_str())
                                    : "a hook that names no sender");
        return;
    }
    const std::vector<std::string> pieces = splitQuickLoginHost(parts->host);
    if (pieces.size() < 2) {
        nativeLog(LogWarning, "QirnSDK: quick login ignored: its answer carries no user name");
        return;
    }
    // For the host "QIR_QUICK&bob&pw" the user name is "bob" and the password "pw".
    vale.setUserName(pieces[1]);
    vale.setPassWord(pieces.back());
    // Posted after both values are stored, so an observer that reads them finds the new account.
    port::NotificationCenter::defaultCenter().post(kSendQuickLoginNotification);
}

int64_t QirnSDK::supportedInterfaceOrientations() {
    const port::Bundle bundle(api_.vale().bundlePath());
    return orientationMaskForOrientations(bundle.objectForInfoDictionaryKey("UISupportedInterfaceOrientations"));
}

}  // namespace velto::channel_sdk
