/*
 * Answers configuration, device facts and login state from members filled on demand, the bundle's
 * files, the user defaults and the secure store. Configuration getters look in their member first,
 * then in the bundle, and keep what they find. The stored login values are fetched on every call,
 * so nothing has to be refreshed after a write. The setters here log a failed write and return
 * nothing, so callers do not learn of it. The account list is split between both stores under one
 * key and joined by user name when read.
 */
#include "channel_sdk/api/share_vale.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "port/device/bundle.h"
#include "port/device/device_profile.h"
#include "port/device/plist.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/text_encoding.h"

namespace velto::channel_sdk {

namespace {

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

// Touch the slot only with instanceMutex() held; it hands out a bare reference and does no locking
// itself.
std::unique_ptr<ShareVale>& instanceSlot() {
    static std::unique_ptr<ShareVale> slot;
    return slot;
}

// An absent value and an empty text both count as not set, so setting a configuration member to ""
// makes its getter look the value up again.
bool isEmpty(const std::optional<std::string>& v) { return !v || v->empty(); }

// decodeUtf8 moves i past the bytes it took. A lone byte FF yields U+FFFD from a one-byte slice,
// which is not EF BF BD, so the text is refused. Empty text is valid.
bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        uint32_t c = decodeUtf8(text, i);
        // U+FFFD written out (EF BF BD) is a character; anywhere else it marks a bad sequence.
        if (c == kReplacementCharacter && text.substr(start, i - start) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

// The first entry of the channel folder in byte order, dot entries skipped; "" when there is no
// folder or nothing in it.
std::string firstChannelEntry(const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return {};
    std::string first;
    bool found = false;
    // Directory order is unspecified, so the whole folder is walked to find the lowest name. An
    // error while listing does not throw: the loop ends and the best name so far is returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // found is needed because first starts as "", and no name compares lower than that.
        if (!found || name < first) first = std::move(name);
        found = true;
    }
    return first;
}

// The names of the account list kept in the user defaults (entries of another type are skipped).
std::vector<std::string> storedAccountNames(const port::UserDefaults& defaults) {
    std::vector<std::string> names;
    if (auto list = defaults.arrayForKey(ShareVale::kAccountsKey))
        for (const port::Value& v : *list)
            if (v.isString()) names.push_back(v.asString());
    return names;
}

// Reads back the binary plist that userLoginInfoWriteToLocal writes. When it is absent or does not
// parse, the result is empty and accounts() lists its names with empty passwords.
port::Dictionary storedAccountPasswords(const port::SecureStore& store) {
    auto bytes = store.get(ShareVale::kSecureService, ShareVale::kAccountsKey);
    if (!bytes) return {};
    port::PlistRead r = port::PropertyList::read(*bytes);
    if (!r.ok() || !r.value.isDictionary()) {
        nativeLog(LogWarning, "ShareVale: the stored account passwords do not read; they are ignored");
        return {};
    }
    return r.value.asDictionary();
}

}  // namespace

ShareVale& ShareVale::sharedInstance() {
    // The lock covers both the test and the creation, so two first callers cannot build two
    // instances. It is released on return and does not protect later use of the reference.
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot)
        slot = std::make_unique<ShareVale>(port::Bundle::main().bundlePath(), port::UserDefaults::standard(),
                                           port::SecureStore::standard());
    return *slot;
}

void ShareVale::distroyInstance() {
    // Declared before the lock, so it is destroyed after it: the old instance's destructor runs
    // with the mutex already free.
    std::unique_ptr<ShareVale> old;
    std::lock_guard lock(instanceMutex());
    old = std::move(instanceSlot());
}

ShareVale::ShareVale(std::string bundlePath, port::UserDefaults& defaults, port::SecureStore& secureStore)
    : bundlePath_(std::move(bundlePath)), defaults_(defaults), secureStore_(secureStore) {}

std::optional<port::Dictionary> ShareVale::getQNPlist() const {
    // Without this test an empty bundle path would read "/QN.plist" at the file system's root.
    if (bundlePath_.empty()) return std::nullopt;
    port::PlistRead r = port::PropertyList::readFile(bundlePath_ + "/QN.plist");
    if (!r.ok() || !r.value.isDictionary()) return std::nullopt;
    return r.value.asDictionary();
}

SdkSettings ShareVale::sdkSettings(std::vector<std::string>* problems) const {
    std::optional<port::Dictionary> plist = getQNPlist();
    return readSdkSettings(plist ? port::Value(std::move(*plist)) : port::Value(), problems, bundlePath_);
}

// Const, yet it writes through slot, which the non-const getters pass from their own member. Only
// a text value fills the slot; a number under the key is ignored. While nothing is found, the
// plist is read from disk again on each call.
std::optional<std::string> ShareVale::configValue(std::optional<std::string>& slot, const char* key) const {
    if (isEmpty(slot)) {
        if (std::optional<port::Dictionary> plist = getQNPlist()) {
            auto it = plist->find(key);
            if (it != plist->end() && it->second.isString()) slot = it->second.asString();
        }
    }
    return slot;
}

std::optional<std::string> ShareVale::appID() { return configValue(appID_, kAppIdKey); }
std::optional<std::string> ShareVale::gameID() { return configValue(gameID_, kGameIdKey); }
std::optional<std::string> ShareVale::appKey() { return configValue(appKey_, kAppKeyKey); }

// With entries ".keep", "b 2" and "a 1", the dot entry is skipped, "a 1" sorts first and the
// channel is "a1". A name made only of spaces ends up empty and falls through to the plist, as an
// invalid one does.
std::optional<std::string> ShareVale::chanelid() {
    if (!isEmpty(chanelid_)) return chanelid_;
    std::string name = firstChannelEntry(bundlePath_ + "/QNAppInfo/Channel");
    std::erase_if(name, [](char c) { return c == ' ' || c == '\n'; });
    if (!name.empty() && !isValidUtf8(name)) {
        // It would travel in every request's JSON, which cannot carry it.
        nativeLog(LogWarning, "ShareVale: the channel folder's entry is not UTF-8; QIRNEL_AGENT is used");
        name.clear();
    }
    if (!name.empty()) {
        chanelid_ = std::move(name);
        return chanelid_;
    }
    return configValue(chanelid_, kAgentKey);
}

std::string ShareVale::phoneType() {
    if (isEmpty(phoneType_)) phoneType_.emplace(kDefaultPhoneType);
    return *phoneType_;
}

std::string ShareVale::version() {
    if (isEmpty(version_)) version_ = port::DeviceProfile::current().systemVersion;
    return *version_;
}

// The stored number is cut to its low 32 bits and read as unsigned, so a stored -1 comes back as
// 4294967295.
unsigned ShareVale::loginStyle() const {
    return static_cast<unsigned>(static_cast<int32_t>(defaults_.integerForKey(kLoginStyleKey)));
}

void ShareVale::setLoginStyle(unsigned style) { stored(defaults_.setInteger(style, kLoginStyleKey), kLoginStyleKey); }

// The defaults write on every change; a write that did not reach the disk is named (the value
// stays in memory, and the store tries again at its next write).
void ShareVale::stored(bool ok, const char* key) {
    if (!ok) nativeLog(LogError, "ShareVale: %s was not written to disk", key);
}

std::optional<std::string> ShareVale::storedText(const char* key) const { return defaults_.stringForKey(key); }

void ShareVale::storeText(const char* key, const std::optional<std::string>& value) {
    stored(value ? defaults_.setString(*value, key) : defaults_.removeObjectForKey(key), key);
}

std::optional<std::string> ShareVale::userName() const { return storedText(kUserNameKey); }
void ShareVale::setUserName(const std::optional<std::string>& v) { storeText(kUserNameKey, v); }
std::optional<std::string> ShareVale::noticeId() const { return storedText(kNoticeIdKey); }
void ShareVale::setNoticeId(const std::optional<std::string>& v) { storeText(kNoticeIdKey, v); }
std::optional<std::string> ShareVale::ptbValue() const { return storedText(kPtbValueKey); }
void ShareVale::setPtbValue(const std::optional<std::string>& v) { storeText(kPtbValueKey, v); }
std::optional<std::string> ShareVale::subUserName() const { return storedText(kSubUserNameKey); }
void ShareVale::setSubUserName(const std::optional<std::string>& v) { storeText(kSubUserNameKey, v); }
std::optional<std::string> ShareVale::isRz() const { return storedText(kIsRzKey); }
void ShareVale::setIsRz(const std::optional<std::string>& v) { storeText(kIsRzKey, v); }

int64_t ShareVale::suHomeCount() const { return defaults_.integerForKey(kSuHomeCountKey); }
int64_t ShareVale::suGiftCount() const { return defaults_.integerForKey(kSuGiftCountKey); }
int64_t ShareVale::suCouponCount() const { return defaults_.integerForKey(kSuCouponCountKey); }
void ShareVale::setSuHomeCount(int64_t v) { stored(defaults_.setInteger(v, kSuHomeCountKey), kSuHomeCountKey); }
void ShareVale::setSuGiftCount(int64_t v) { stored(defaults_.setInteger(v, kSuGiftCountKey), kSuGiftCountKey); }
void ShareVale::setSuCouponCount(int64_t v) { stored(defaults_.setInteger(v, kSuCouponCountKey), kSuCouponCountKey); }

bool ShareVale::isNotAutoLogin() const { return defaults_.boolForKey(kIsNotAutoLoginKey); }
void ShareVale::setIsNotAutoLogin(bool v) { stored(defaults_.setBool(v, kIsNotAutoLoginKey), kIsNotAutoLoginKey); }

std::optional<std::string> ShareVale::secret(const char* key) const {
    return secureStore_.getString(kSecureService, key);
}

// The log line names the key alone, since the value is a password, a session id or a login token.
void ShareVale::storeSecret(const char* key, const std::optional<std::string>& value) {
    bool ok = value ? secureStore_.setString(kSecureService, key, *value) : secureStore_.remove(kSecureService, key);
    if (!ok) nativeLog(LogError, "ShareVale: the secure store did not take %s", key);
}

std::optional<std::string> ShareVale::passWord() const { return secret(kPassWordKey); }
void ShareVale::setPassWord(const std::optional<std::string>& v) { storeSecret(kPassWordKey, v); }
std::optional<std::string> ShareVale::sid() const { return secret(kSidKey); }
void ShareVale::setSid(const std::optional<std::string>& v) { storeSecret(kSidKey, v); }
std::optional<std::string> ShareVale::loginToken() const { return secret(kLoginTokenKey); }
void ShareVale::setLoginToken(const std::optional<std::string>& v) { storeSecret(kLoginTokenKey, v); }

std::vector<StoredAccount> ShareVale::accounts() const {
    // The names decide what is listed and in which order: a password without a name is left out,
    // and a name without a password gets "".
    const port::Dictionary passwords = storedAccountPasswords(secureStore_);
    std::vector<StoredAccount> out;
    for (std::string& name : storedAccountNames(defaults_)) {
        auto it = passwords.find(name);
        std::string password = it != passwords.end() ? it->second.asString() : std::string();
        out.push_back({std::move(name), std::move(password)});
    }
    return out;
}

void ShareVale::userLoginInfoWriteToLocal(std::string_view userName, std::string_view password) {
    // Works on a full copy and writes it all back. With a, b, c stored, a login of a erases its
    // entry and appends it with the new password: b, c, a.
    std::vector<StoredAccount> list = accounts();
    auto same = std::find_if(list.begin(), list.end(), [&](const StoredAccount& a) { return a.userName == userName; });
    if (same != list.end()) list.erase(same);
    list.push_back({std::string(userName), std::string(password)});

    // Passwords first: a failure between the two writes then leaves a password without its
    // name (never shown) rather than a name whose password is lost.
    port::Dictionary passwords;
    port::Array names;
    for (const StoredAccount& a : list) {
        // The dictionary is built anew from the list, so a password whose name is no longer listed
        // disappears from the secure store at this write.
        passwords[a.userName] = a.password;
        names.emplace_back(a.userName);
    }
    port::PlistWrite bytes = port::PropertyList::write(port::Value(std::move(passwords)), port::PlistFormat::Binary);
    if (!bytes.ok() || !secureStore_.set(kSecureService, kAccountsKey, bytes.bytes))
        nativeLog(LogError, "ShareVale: the secure store did not take the account list's passwords");
    stored(defaults_.setArray(std::move(names), kAccountsKey), kAccountsKey);
}

}  // namespace velto::channel_sdk
