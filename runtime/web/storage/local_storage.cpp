#include "runtime/web/storage/local_storage.h"

#include <sys/stat.h>

#include <vector>

#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/device/files.h"
#include "port/device/user_defaults.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/exact_text.h"
#include "runtime/core/util/text_encoding.h"

namespace velto {

namespace {

// U+FDD0, a noncharacter: no text a game means to store starts with it.
constexpr std::string_view kEscape = "\xEF\xB7\x90";

// Text the property-list format keeps as a string: well-formed UTF-8 without a NUL.
bool plainText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && isWellFormedUtf8(text);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The start of a key for a log line.
std::string keyForLog(std::string_view key) {
    constexpr size_t kShown = 64;
    return toValidUtf8(key.substr(0, kShown)) + (key.size() > kShown ? "..." : "");
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string LocalStorage::suiteFileName(std::string_view identity) {
    using port::UserDefaults;
    std::string name = UserDefaults::fileNameForBundleIdentifier(identity.empty() ? "localStorage" : identity);
    const std::string own = UserDefaults::fileNameForBundleIdentifier(port::Bundle::main().bundleIdentifier());
    if (name == own) name = UserDefaults::fileNameForBundleIdentifier(std::string(identity) + ".localStorage");
    return name + ".plist";
}

void LocalStorage::adoptEarlierSuite(std::string_view earlier, std::string_view identity) {
    const std::string folder = port::AppPaths::preferences();
    if (folder.empty()) return;
    const std::string from = folder + "/" + suiteFileName(earlier), to = folder + "/" + suiteFileName(identity);
    if (from == to || fileExists(to)) return;
    const std::string fromJournal = from + ".journal", toJournal = to + ".journal";
    if (!fileExists(from) && !fileExists(fromJournal)) return;
    // The journal first: a cut after it leaves the suite file to follow at the next start, which
    // the journal extends; the suite file first would leave a journal no start would take.
    bool moved = false;
    if (fileExists(fromJournal) && !fileExists(toJournal)) moved = port::renameEntry(fromJournal, toJournal);
    if (fileExists(from)) moved = port::renameEntry(from, to) || moved;
    if (moved) {
        port::syncFolder(folder);
        nativeLog(LogInfo, "LocalStorage: the suite of %.*s is %.*s's now", int(earlier.size()), earlier.data(),
                  int(identity.size()), identity.data());
    }
}

std::string LocalStorage::storedKey(std::string_view key) {
    if (plainText(key) && key.substr(0, kEscape.size()) != kEscape) return std::string(key);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(kEscape);
    for (unsigned char c : key) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string LocalStorage::keyOfStored(std::string_view stored) {
    if (stored.substr(0, kEscape.size()) != kEscape) return std::string(stored);
    std::string_view hex = stored.substr(kEscape.size());
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::string(stored);
        out += char(hi * 16 + lo);
    }
    return hex.size() % 2 ? std::string(stored) : out;
}

LocalStorage::LocalStorage(std::string_view identity) {
    const std::string folder = port::AppPaths::preferences();
    if (folder.empty()) {
        nativeLog(LogError, "LocalStorage: no preferences folder for the suite of %.*s", int(identity.size()),
                  identity.data());
        return;
    }
    // A game may keep thousands of keys and set them one by one: each set goes to the suite's
    // journal instead of rewriting the whole suite.
    defaults_ = std::make_unique<port::UserDefaults>(folder + "/" + suiteFileName(identity),
                                                     port::UserDefaults::Writes::Journal);
}

LocalStorage::~LocalStorage() = default;

std::string LocalStorage::getItemKeyList() {
    nativeLog(LogError, "LocalStorage::getItemKeyList");
    return {};
}

bool LocalStorage::setItem(std::string_view key, std::string_view value) {
    if (!defaults_) return false;
    const std::string stored = storedKey(key);
    port::Value v = plainText(value) ? port::Value(value) : port::Value(port::Data(value.begin(), value.end()));
    const port::Value previous = defaults_->objectForKey(stored);
    if (defaults_->setObject(v, stored)) return true;
    // Nothing reached the disk: memory goes back to the old value the file still holds.
    defaults_->setObject(previous, stored);
    nativeLog(LogError, "LocalStorage::setItem fail,key:%s, valueBytes:%zu, file:%s",
              keyForLog(key).c_str(), value.size(), defaults_->filePath().c_str());
    return false;
}

std::string LocalStorage::getItem(std::string_view key, bool& missing) {
    missing = true;
    if (!defaults_) return {};
    const std::string stored = storedKey(key);
    const port::Value v = defaults_->objectForKey(stored);
    if (v.isData()) {
        missing = false;
        return std::string(v.asData().begin(), v.asData().end());
    }
    if (v.isString()) {
        missing = false;
        return v.asString();
    }
    // A number or boolean put there by other code reads as its text.
    std::optional<std::string> text = defaults_->stringForKey(stored);
    if (!text) return {};
    missing = false;
    return *text;
}

// A removal that did not reach the disk would come undone at the next start while the page went
// on as if it had held: memory keeps the items the file still holds, and the page is told.
// Memory holds what the disk holds (every failed write is undone in memory), so a key memory
// lacks has nothing on disk to remove: that removal holds without a write, also while the disk
// refuses every write (the suite would otherwise retry its last failed save, and fail again).
bool LocalStorage::removeItem(std::string_view key) {
    if (!defaults_) return true;
    const std::string stored = storedKey(key);
    const port::Value previous = defaults_->objectForKey(stored);
    if (previous.isNull()) return true;
    if (defaults_->removeObjectForKey(stored)) return true;
    defaults_->setObject(previous, stored);
    nativeLog(LogError, "LocalStorage::removeItem fail,key:%s, file:%s", keyForLog(key).c_str(),
              defaults_->filePath().c_str());
    return false;
}

bool LocalStorage::clear() {
    if (!defaults_) return true;
    const port::Dictionary all = defaults_->dictionaryRepresentation();
    // Nothing to clear is nothing to write (as for the removal of a key that is not there).
    if (all.empty()) return true;
    std::vector<std::string> keys;
    for (const auto& [key, value] : all) keys.push_back(key);
    if (defaults_->removeObjectsForKeys(keys)) return true;
    defaults_->setObjects(all);
    nativeLog(LogError, "LocalStorage::clear fail,keys:%zu, file:%s", keys.size(), defaults_->filePath().c_str());
    return false;
}

}  // namespace velto
