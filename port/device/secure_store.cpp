/*
 * Holds secrets as a dictionary of dictionaries in memory, backed by one property list file that
 * is read once, at construction. Reads are answered from memory under the instance's lock. A
 * change copies the whole dictionary, edits the copy and hands it to saveLocked, which writes the
 * file first and replaces the in-memory dictionary only if that worked. Loading decides whether
 * changes are accepted at all: a file that may still hold secrets but can be neither read nor
 * moved aside makes the store refuse them.
 */
#include "port/device/secure_store.h"

#include <map>
#include <memory>
#include <sys/stat.h>

#include "port/device/app_paths.h"
#include "port/device/files.h"
#include "port/device/plist.h"

namespace velto::port {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// Runs the same check that decides whether a value can be written, so one bad name cannot make
// every later save fail.
bool validName(std::string_view s) { return PropertyList::check(Value(s)).empty(); }

}  // namespace

SecureStore& SecureStore::standard() {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SecureStore>> stores;
    std::string library = AppPaths::library();
    std::string path = library.empty() ? std::string() : library + "/SecureStore/secrets.plist";
    // Held while the store is constructed too, so two threads cannot load the same path into two
    // instances. Slots are never erased, and the empty path has its own: secrets set there are not
    // carried over once a home exists.
    std::lock_guard lock(mutex);
    auto& slot = stores[path];
    if (!slot) {
        if (path.empty()) logDevice("secure store: the app's home is not set; kept in memory only");
        slot = std::make_unique<SecureStore>(path);
    }
    return *slot;
}

SecureStore::SecureStore(std::string filePath) : path_(std::move(filePath)) {
    if (path_.empty()) return;
    auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        std::string error;
        if (!makeFolders(path_.substr(0, slash), kFolderMode, &error))
            logDevice("secure store: " + error);
    }
    removeStrayTemporaries(path_);
    struct stat st {};
    // Any group or other bit counts as too loose: 0644 & 077 is 044, so the file is tightened,
    // while 0600 gives 0. lstat examines the name itself, so a symbolic link is skipped.
    if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(path_.c_str(), kFileMode);

    // Messages below name the file and the kind of failure, never its content.
    FileRead f = readWholeFile(path_, kMaxFileSize);
    if (f.status == FileStatus::NotFound) return;
    if (f.status == FileStatus::IoError) {
        logDevice("secure store: cannot read " + path_ + "; changes will be refused");
        // Starting empty but writable would let the next save replace secrets that are still in
        // the file.
        readOnly_ = true;
        return;
    }
    size_t dropped = 0;
    if (f.ok() && decode(f.bytes, services_, &dropped)) {
        if (dropped)
            logDevice("secure store: ignored " + std::to_string(dropped) +
                      " malformed entries in " + path_);
        return;
    }
    // Reached for a file over the size limit as well as for one that does not decode.
    std::string aside = setAside(path_);
    logDevice("secure store: " + path_ + " is not a valid store; " +
              (aside.empty() ? std::string("could not move it aside, changes will be refused")
                             : "moved to " + aside + ", starting empty"));
    if (aside.empty()) readOnly_ = true;
}

bool SecureStore::decode(const Data& bytes, Dictionary& services, size_t* dropped) {
    PlistRead r = PropertyList::read(bytes);
    if (!r.ok() || !r.value.isDictionary()) return false;
    // Cleared only after the root is accepted, so a false return leaves the caller's dictionary
    // untouched.
    services.clear();
    size_t bad = 0;
    for (auto& [service, accounts] : r.value.dictionary()) {
        if (!accounts.isDictionary() || !validName(service)) {
            // A rejected service counts once, however many accounts it holds; below, each bad
            // account counts separately.
            ++bad;
            continue;
        }
        Dictionary kept;
        for (auto& [account, secret] : accounts.dictionary()) {
            if (secret.isData() && validName(account)) kept.emplace(account, std::move(secret));
            else ++bad;
        }
        if (!kept.empty()) services.emplace(service, Value(std::move(kept)));
    }
    if (dropped) *dropped = bad;
    return true;
}

// The caller must hold mutex_. With an empty path nothing is written and the change still
// succeeds.
bool SecureStore::saveLocked(const Dictionary& next) {
    if (readOnly_) return false;
    if (!path_.empty()) {
        std::string error;
        if (!PropertyList::writeFile(path_, Value(next), PlistFormat::Binary, kFileMode, &error)) {
            logDevice("secure store: cannot save: " + error);
            return false;
        }
    }
    services_ = next;
    return true;
}

bool SecureStore::set(std::string_view service, std::string_view account, const Data& secret) {
    if (!validName(service) || !validName(account)) {
        logDevice("secure store: refused a service or account name that is not UTF-8 text");
        return false;
    }
    std::lock_guard lock(mutex_);
    Dictionary next = services_;
    Value& accounts = next[std::string(service)];
    accounts.dictionary().insert_or_assign(std::string(account), Value(secret));
    return saveLocked(next);
}

bool SecureStore::setString(std::string_view service, std::string_view account,
                            std::string_view text) {
    // Stored as data, so the text itself, unlike the names, is not checked for UTF-8 or NULs.
    return set(service, account, Data(text.begin(), text.end()));
}

std::optional<Data> SecureStore::get(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto s = services_.find(service);
    if (s == services_.end()) return std::nullopt;
    const Value* secret = s->second.find(account);
    if (!secret || !secret->isData()) return std::nullopt;
    return secret->asData();
}

std::optional<std::string> SecureStore::getString(std::string_view service,
                                                  std::string_view account) const {
    // get takes the lock; taking it here as well would deadlock, as std::mutex is not recursive.
    auto data = get(service, account);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

bool SecureStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    auto s = services_.find(service);
    // Nothing to remove means no write, so this succeeds even when changes are refused.
    if (s == services_.end() || !s->second.find(account)) return true;
    Dictionary next = services_;
    // Looked up again because s points into services_, not into the copy.
    Value& accounts = next.find(service)->second;
    accounts.dictionary().erase(accounts.dictionary().find(account));
    // A service goes with its last account, matching decode, which keeps no empty services.
    if (accounts.asDictionary().empty()) next.erase(next.find(service));
    return saveLocked(next);
}

std::vector<std::string> SecureStore::accounts(std::string_view service) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    auto s = services_.find(service);
    if (s == services_.end()) return out;
    for (const auto& [account, secret] : s->second.asDictionary()) out.push_back(account);
    return out;
}

}  // namespace velto::port
