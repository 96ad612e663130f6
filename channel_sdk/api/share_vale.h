#pragma once
// ShareVale: the channel SDK's one shared object. It answers the game's configuration ("QN.plist"
// in the app bundle and the bundle's channel folder), the device facts every request carries, and
// the player's login state, most of which lives in the user defaults under "QN_" keys; it also
// keeps the list of accounts that logged in on the device. Every part of the SDK reads it; the
// login, logout and settings code writes it. It calls port/device's bundle files, user defaults,
// secure store and device profile.
//
// Secrets never reach the user defaults: the password, the session id, the login token and the
// account list's passwords live in the secure store (service "QN", accounts "QN_pwd", "QN_sid",
// "QN_loginToken" and "QN_accounts"). The user defaults keep the account list's user names in
// their order under "QN_accounts".
//
// Accessors take no lock: the SDK reads and writes this object on the main thread only (the
// stores themselves are safe from any thread). Creating and dropping the shared instance are
// serialised.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/api/sdk_settings.h"
#include "port/base/value.h"

namespace velto::port {
class UserDefaults;
class SecureStore;
}  // namespace velto::port

namespace velto::channel_sdk {

// One entry of the device's account list.
struct StoredAccount {
    std::string userName;
    std::string password;
    bool operator==(const StoredAccount&) const = default;
};

class ShareVale {
public:
    // Keys of the stores, as the rest of the SDK and its tests name them.
    static constexpr const char* kSecureService = "QN";
    static constexpr const char* kLoginStyleKey = "QN_LoginStyle";
    static constexpr const char* kUserNameKey = "QN_username";
    static constexpr const char* kPassWordKey = "QN_pwd";
    static constexpr const char* kNoticeIdKey = "QN_noticeId";
    static constexpr const char* kPtbValueKey = "QN_ptbValue";
    static constexpr const char* kSubUserNameKey = "QN_subUserName";
    static constexpr const char* kIsRzKey = "QN_isRz";
    static constexpr const char* kSidKey = "QN_sid";
    static constexpr const char* kSuHomeCountKey = "QN_suHomeCount";
    static constexpr const char* kSuGiftCountKey = "QN_suGiftCount";
    static constexpr const char* kSuCouponCountKey = "QN_suCouponCount";
    static constexpr const char* kLoginTokenKey = "QN_loginToken";
    static constexpr const char* kIsNotAutoLoginKey = "QN_isNotAutoLogin";
    static constexpr const char* kAccountsKey = "QN_accounts";
    // Configuration keys of "QN.plist".
    static constexpr const char* kAppKeyKey = "QIRNEL_APPKEY";
    static constexpr const char* kGameIdKey = "QIRNEL_GAMEID";
    static constexpr const char* kAppIdKey = "QIRNEL_APPID";
    static constexpr const char* kAgentKey = "QIRNEL_AGENT";
    // The device-type code of this platform, sent with account requests.
    static constexpr const char* kDefaultPhoneType = "3";

    // The one instance, made on first use over the main bundle and the standard user defaults
    // and secure store of the app's current home.
    static ShareVale& sharedInstance();
    // Drops the instance; the next sharedInstance() makes a fresh one (memory values are read
    // again, stored values are untouched). References to the old one must not be used after.
    static void distroyInstance();

    // An instance over the given bundle folder and stores (tests; the shared one passes the
    // app's). The stores must outlive it.
    ShareVale(std::string bundlePath, port::UserDefaults& defaults, port::SecureStore& secureStore);
    ShareVale(const ShareVale&) = delete;
    ShareVale& operator=(const ShareVale&) = delete;

    const std::string& bundlePath() const { return bundlePath_; }

    // The dictionary of "QN.plist" in the bundle, read now; nothing when the file is missing,
    // unreadable or not a dictionary.
    std::optional<port::Dictionary> getQNPlist() const;
    // The SDK's build settings from "QN.plist", read now; problems as readSdkSettings names them.
    SdkSettings sdkSettings(std::vector<std::string>* problems = nullptr) const;

    // Login state: 0 on a fresh install, 1 after a login, 2 after a logout.
    unsigned loginStyle() const;
    void setLoginStyle(unsigned style);

    // Configuration, read from "QN.plist" while empty and kept once found.
    std::optional<std::string> appID();
    void setAppID(std::optional<std::string> value) { appID_ = std::move(value); }
    std::optional<std::string> gameID();
    void setGameID(std::optional<std::string> value) { gameID_ = std::move(value); }
    std::optional<std::string> appKey();
    void setAppKey(std::optional<std::string> value) { appKey_ = std::move(value); }
    // The bundle's channel folder "QNAppInfo/Channel" names the channel: its first entry in byte
    // order (entries starting with "." are not entries), spaces and line feeds removed. Without
    // one: "QIRNEL_AGENT".
    std::optional<std::string> chanelid();
    void setChanelid(std::optional<std::string> value) { chanelid_ = std::move(value); }

    // Device facts: "3" and the system's version text unless set.
    std::string phoneType();
    void setPhoneType(std::optional<std::string> value) { phoneType_ = std::move(value); }
    std::string version();
    void setVersion(std::optional<std::string> value) { version_ = std::move(value); }

    // Stored in the user defaults; setting nothing removes the key.
    std::optional<std::string> userName() const;
    void setUserName(const std::optional<std::string>& value);
    std::optional<std::string> noticeId() const;
    void setNoticeId(const std::optional<std::string>& value);
    std::optional<std::string> ptbValue() const;
    void setPtbValue(const std::optional<std::string>& value);
    std::optional<std::string> subUserName() const;
    void setSubUserName(const std::optional<std::string>& value);
    std::optional<std::string> isRz() const;
    void setIsRz(const std::optional<std::string>& value);
    int64_t suHomeCount() const;
    void setSuHomeCount(int64_t value);
    int64_t suGiftCount() const;
    void setSuGiftCount(int64_t value);
    int64_t suCouponCount() const;
    void setSuCouponCount(int64_t value);
    bool isNotAutoLogin() const;
    void setIsNotAutoLogin(bool value);

    // Secrets, stored in the secure store; setting nothing removes the entry.
    std::optional<std::string> passWord() const;
    void setPassWord(const std::optional<std::string>& value);
    std::optional<std::string> sid() const;
    void setSid(const std::optional<std::string>& value);
    std::optional<std::string> loginToken() const;
    void setLoginToken(const std::optional<std::string>& value);

    // Memory only.
    std::optional<std::string> userID() const { return userID_; }
    void setUserID(std::optional<std::string> value) { userID_ = std::move(value); }
    std::optional<std::string> productName() const { return productName_; }
    void setProductName(std::optional<std::string> value) { productName_ = std::move(value); }
    std::optional<std::string> productDesc() const { return productDesc_; }
    void setProductDesc(std::optional<std::string> value) { productDesc_ = std::move(value); }
    bool isHideSuspend() const { return isHideSuspend_; }
    void setIsHideSuspend(bool value) { isHideSuspend_ = value; }
    std::optional<std::string> iosWapBoxUrl() const { return iosWapBoxUrl_; }
    void setIosWapBoxUrl(std::optional<std::string> value) { iosWapBoxUrl_ = std::move(value); }

    // The device's account list, oldest first.
    std::vector<StoredAccount> accounts() const;
    // Records a login: an entry with the same user name (exact comparison) is removed, and
    // (userName, password) is appended, so each name appears once and the last login is last.
    void userLoginInfoWriteToLocal(std::string_view userName, std::string_view password);

private:
    std::optional<std::string> configValue(std::optional<std::string>& slot, const char* key) const;
    static void stored(bool ok, const char* key);
    std::optional<std::string> storedText(const char* key) const;
    void storeText(const char* key, const std::optional<std::string>& value);
    std::optional<std::string> secret(const char* key) const;
    void storeSecret(const char* key, const std::optional<std::string>& value);

    std::string bundlePath_;
    port::UserDefaults& defaults_;
    port::SecureStore& secureStore_;

    std::optional<std::string> appID_, gameID_, appKey_, chanelid_, phoneType_, version_;
    std::optional<std::string> userID_, productName_, productDesc_, iosWapBoxUrl_;
    bool isHideSuspend_ = false;
};

}  // namespace velto::channel_sdk
