#include "port/device/user_defaults.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/device/files.h"
#include "port/device/plist.h"

namespace velto::port {

namespace {

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    return s;
}

// Text to number the way the phone's string accessors do: leading blanks skipped, the longest
// numeric prefix taken, 0 when there is none.
double textToDouble(std::string_view s) {
    s = trimLeft(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    return ec == std::errc() ? d : 0;
}

int64_t textToInteger(std::string_view s) {
    s = trimLeft(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t i = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
    if (ec == std::errc()) return i;
    if (ec == std::errc::result_out_of_range)
        return !s.empty() && s.front() == '-' ? INT64_MIN : INT64_MAX;
    return 0;
}

bool textToBool(std::string_view s) {
    s = trimLeft(s);
    if (!s.empty() && (s[0] == 'Y' || s[0] == 'y' || s[0] == 'T' || s[0] == 't')) return true;
    return textToInteger(s) != 0;
}

std::string numberToText(const Value& v) {
    if (v.isBool()) return v.asBool() ? "1" : "0";
    if (v.isInt()) return std::to_string(v.asInt());
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.asReal());
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Nodes and string and data bytes as PropertyList's reader counts them when it expands a binary
// file: every object once, text stored as ASCII or as UTF-16.
void measure(const Value& v, uint64_t& nodes, uint64_t& bytes);

uint64_t storedTextBytes(std::string_view text) {
    uint64_t units = 0;
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) ascii = false;
        // Lead bytes start a unit; four-byte sequences make two.
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return ascii ? text.size() : units * 2;
}

void measure(const Value& v, uint64_t& nodes, uint64_t& bytes) {
    ++nodes;
    if (v.isString()) {
        bytes += storedTextBytes(v.asString());
    } else if (v.isData()) {
        bytes += v.asData().size();
    } else if (v.isArray()) {
        for (const Value& item : v.asArray()) measure(item, nodes, bytes);
    } else if (v.isDictionary()) {
        for (const auto& [k, item] : v.asDictionary()) {
            ++nodes;
            bytes += storedTextBytes(k);
            measure(item, nodes, bytes);
        }
    }
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    // Never destroyed: a store is handed out by reference, and a network answer arriving on
    // another thread may still write to one while the process exits.
    static std::mutex& mutex = *new std::mutex;
    static auto& stores = *new std::map<std::string, std::unique_ptr<UserDefaults>>;
    std::string folder = AppPaths::preferences();
    std::string path;
    if (!folder.empty())
        path = folder + "/" +
               fileNameForBundleIdentifier(Bundle::main().bundleIdentifier()) + ".plist";
    std::lock_guard lock(mutex);
    auto& slot = stores[path];
    if (!slot) {
        if (path.empty())
            logDevice("user defaults: the app's home is not set; settings stay in memory");
        slot = std::make_unique<UserDefaults>(path);
    }
    return *slot;
}

std::string UserDefaults::fileNameForBundleIdentifier(std::string_view bundleId) {
    std::string name;
    for (char c : bundleId.substr(0, 200)) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        name += ok ? c : '_';
    }
    if (name.empty()) name = Bundle::kDefaultIdentifier;
    if (name.front() == '.') name.insert(name.begin(), '_');
    return name;
}

bool UserDefaults::decode(const Data& bytes, Dictionary& values, std::string* error,
                          size_t* dropped) {
    PlistRead r = PropertyList::read(bytes);
    if (!r.ok() || !r.value.isDictionary()) {
        if (error) *error = r.ok() ? "the root is not a dictionary" : r.error;
        return false;
    }
    values = std::move(r.value.dictionary());
    // A hand-edited XML file can hold text we could never write back; dropping such entries
    // keeps every later save possible.
    size_t n = std::erase_if(values, [](const auto& entry) {
        return !PropertyList::check(Value(entry.first)).empty() ||
               !PropertyList::check(entry.second).empty();
    });
    if (dropped) *dropped = n;
    return true;
}

UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath)) {
    if (path_.empty()) return;
    auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && slash > 0) makeFolders(path_.substr(0, slash), 0755);
    removeStrayTemporaries(path_);
    FileRead f = readWholeFile(path_, kMaxFileSize);
    std::string error = f.error;
    switch (f.status) {
    case FileStatus::NotFound:
        return;
    case FileStatus::IoError:
        logDevice("user defaults: " + error + "; changes will stay in memory only");
        readOnly_ = true;
        return;
    case FileStatus::Ok: {
        size_t dropped = 0;
        if (decode(f.bytes, values_, &error, &dropped)) {
            if (dropped)
                logDevice("user defaults: dropped " + std::to_string(dropped) +
                          " entries of " + path_ + " that could not be saved again");
            return;
        }
        break;
    }
    case FileStatus::TooLarge:
        break;
    }
    std::string aside = setAside(path_);
    logDevice("user defaults: " + path_ + " is unreadable (" + error + "); " +
              (aside.empty() ? std::string("could not move it aside") : "moved to " + aside) +
              "; starting empty");
    if (aside.empty()) readOnly_ = true;
}

Value UserDefaults::lookup(std::string_view key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return {};
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return lookup(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (v.isString()) return v.asString();
    if (v.isNumber() || v.isBool()) return numberToText(v);
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isString() ? textToBool(v.asString()) : v.asBool(false);
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isString() ? textToInteger(v.asString()) : v.asInt(0);
}

double UserDefaults::doubleForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isString() ? textToDouble(v.asString()) : v.asReal(0);
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (!v.isData()) return std::nullopt;
    return v.asData();
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (!v.isArray()) return std::nullopt;
    return v.asArray();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (!v.isDictionary()) return std::nullopt;
    return v.asDictionary();
}

bool UserDefaults::store(std::string_view key, Value value) {
    // A key or value that cannot be written would fail every later save, so refuse it here.
    std::string why = PropertyList::check(Value(key));
    if (why.empty() && !value.isNull()) why = PropertyList::check(value);
    if (!why.empty()) {
        logDevice("user defaults: refused a value: " + why);
        return false;
    }
    std::lock_guard lock(mutex_);
    std::optional<Value> previous;
    if (auto it = values_.find(key); it != values_.end()) previous = it->second;
    if (value.isNull()) {
        if (!previous) return dirty_ ? persistLocked() : true;
        values_.erase(values_.find(key));
    } else {
        values_.insert_or_assign(std::string(key), std::move(value));
    }
    const bool wasDirty = dirty_;
    dirty_ = true;
    bool tooLarge = false;
    if (persistLocked(&tooLarge)) return true;
    if (tooLarge) {
        // Refused: memory goes back to what the file (or the last failed write) holds.
        if (previous)
            values_.insert_or_assign(std::string(key), std::move(*previous));
        else
            values_.erase(values_.find(key));
        dirty_ = wasDirty;
    }
    return false;
}

bool UserDefaults::persistLocked(bool* tooLarge) {
    if (path_.empty()) {
        dirty_ = false;
        return true;
    }
    if (readOnly_) return false;
    Value root(values_);
    uint64_t nodes = 0, expanded = 0;
    measure(root, nodes, expanded);
    PlistWrite w;
    if (nodes <= PropertyList::kMaxExpandedNodes && expanded <= PropertyList::kMaxExpandedBytes)
        w = PropertyList::write(root, PlistFormat::Binary);
    if (nodes > PropertyList::kMaxExpandedNodes || expanded > PropertyList::kMaxExpandedBytes ||
        (w.ok() && w.bytes.size() > kMaxFileSize)) {
        logDevice("user defaults: refused a change: " + path_ + " would be too large to load again");
        if (tooLarge) *tooLarge = true;
        return false;
    }
    std::string error = w.error;
    if (!w.ok() || !writeFileAtomically(path_, w.bytes.data(), w.bytes.size(), 0644, &error)) {
        logDevice("user defaults: cannot save " + path_ + ": " + error);
        return false;
    }
    dirty_ = false;
    return true;
}

bool UserDefaults::setObject(const Value& value, std::string_view key) { return store(key, value); }
bool UserDefaults::setString(std::string_view value, std::string_view key) {
    return store(key, Value(value));
}
bool UserDefaults::setBool(bool value, std::string_view key) { return store(key, Value(value)); }
bool UserDefaults::setInteger(int64_t value, std::string_view key) {
    return store(key, Value(value));
}
bool UserDefaults::setDouble(double value, std::string_view key) {
    return store(key, Value(value));
}
bool UserDefaults::setData(Data value, std::string_view key) {
    return store(key, Value(std::move(value)));
}
bool UserDefaults::setArray(Array value, std::string_view key) {
    return store(key, Value(std::move(value)));
}
bool UserDefaults::setDictionary(Dictionary value, std::string_view key) {
    return store(key, Value(std::move(value)));
}
bool UserDefaults::removeObjectForKey(std::string_view key) { return store(key, Value()); }

bool UserDefaults::removeObjectsForKeys(const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    size_t removed = 0;
    for (const std::string& key : keys) removed += values_.erase(key);
    if (removed == 0 && !dirty_) return true;
    dirty_ = true;
    return persistLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return dirty_ ? persistLocked() : !readOnly_ || path_.empty();
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : defaults) registered_.insert_or_assign(k, v);
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    Dictionary all = registered_;
    for (const auto& [k, v] : values_) all.insert_or_assign(k, v);
    return all;
}

}  // namespace velto::port
