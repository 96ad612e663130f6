#include "port/device/user_defaults.h"

#include <errno.h>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Nodes and bytes of a dictionary as the root of a file.
void measureDictionary(const Dictionary& values, uint64_t& nodes, uint64_t& bytes) {
    ++nodes;
    for (const auto& [k, v] : values) {
        ++nodes;
        bytes += storedTextBytes(k);
        measure(v, nodes, bytes);
    }
}

// What a binary file of these counts can take at most: per object a marker and a length of up to
// nine bytes, eight for a number's value, eight for its offset and eight for the reference to it;
// then the header and trailer. Only when this passes the limit is the real size worked out.
uint64_t fileSizeBound(uint64_t nodes, uint64_t bytes) { return 40 + nodes * 35 + bytes; }

// The journal: a header (the magic, a version, the hash of the file's bytes it extends), then one
// record per change: its payload's length (32 bits) and hash (64 bits), little-endian, and the
// payload: kSet and a binary property list of a dictionary of the keys set, or kRemove and one of
// an array of the keys removed.
constexpr char kJournalMagic[8] = {'V', 'U', 'D', 'J', 1, 0, 0, 0};
constexpr size_t kJournalHeaderSize = 16;
constexpr size_t kRecordHeaderSize = 12;
constexpr uint8_t kSet = 1;
constexpr uint8_t kRemove = 2;
// A change larger than any file that would load is never written.
constexpr uint64_t kMaxChange = UserDefaults::kMaxFileSize + (1u << 20);
// No journal this class writes comes near this (the fold comes before it is larger than the file
// and one change): reading stops there, however long a journal from elsewhere runs on.
constexpr uint64_t kMaxJournal = 3 * UserDefaults::kMaxFileSize;
// The journal is folded into the file once it passes the file's size, or this: a fold costs a
// write of the file, and comes only after changes of as many bytes.
constexpr uint64_t kJournalFloor = 1u << 20;

void putLittle(uint8_t* out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint64_t getLittle(const uint8_t* in, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | in[i];
    return v;
}

Data changeRecord(uint8_t op, const Value& value) {
    PlistWrite w = PropertyList::write(value, PlistFormat::Binary);
    if (!w.ok()) return {};
    Data out(kRecordHeaderSize + 1 + w.bytes.size());
    out[kRecordHeaderSize] = op;
    std::copy(w.bytes.begin(), w.bytes.end(), out.begin() + kRecordHeaderSize + 1);
    const uint64_t payload = out.size() - kRecordHeaderSize;
    putLittle(out.data(), payload, 4);
    putLittle(out.data() + 4, UserDefaults::journalHash(out.data() + kRecordHeaderSize, payload), 8);
    return out;
}

// Applies one record's payload; false (values untouched) unless it is a change this class writes
// and it keeps values within what a file may hold.
bool applyChange(const Data& payload, Dictionary& values, uint64_t& nodes, uint64_t& bytes) {
    if (payload.empty()) return false;
    PlistRead r = PropertyList::read(payload.data() + 1, payload.size() - 1);
    if (!r.ok()) return false;
    uint64_t n = nodes, b = bytes;
    const auto drop = [&](const std::string& key) {
        auto it = values.find(key);
        if (it == values.end()) return;
        uint64_t en = 1, eb = storedTextBytes(key);
        measure(it->second, en, eb);
        n -= en, b -= eb;
    };
    if (payload[0] == kSet && r.value.isDictionary()) {
        for (const auto& [k, v] : r.value.asDictionary()) {
            if (!PropertyList::check(Value(k)).empty() || !PropertyList::check(v).empty()) return false;
            drop(k);
            n += 1, b += storedTextBytes(k);
            measure(v, n, b);
        }
        if (n > PropertyList::kMaxExpandedNodes || b > PropertyList::kMaxExpandedBytes) return false;
        for (auto& [k, v] : r.value.dictionary()) values.insert_or_assign(k, std::move(v));
    } else if (payload[0] == kRemove && r.value.isArray()) {
        for (const Value& k : r.value.asArray())
            if (!k.isString()) return false;
        for (const Value& k : r.value.asArray()) {
            drop(k.asString());
            values.erase(k.asString());
        }
    } else {
        return false;
    }
    nodes = n, bytes = b;
    return true;
}

}  // namespace

uint64_t UserDefaults::journalHash(const void* bytes, size_t size) {
    // FNV-1a: enough to tell a change written whole from one cut short or overwritten.
    uint64_t h = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

UserDefaults::JournalRead UserDefaults::readJournal(const std::function<size_t(void*, size_t)>& read,
                                                    uint64_t fileHash, Dictionary& values) {
    JournalRead r;
    uint8_t header[kJournalHeaderSize];
    if (read(header, sizeof header) != sizeof header || std::memcmp(header, kJournalMagic, 8) != 0 ||
        getLittle(header + 8, 8) != fileHash)
        return r;
    r.ours = true;
    r.wholeBytes = kJournalHeaderSize;
    uint64_t nodes = 0, bytes = 0;
    measureDictionary(values, nodes, bytes);
    Data payload;
    for (;;) {
        uint8_t head[kRecordHeaderSize];
        const size_t got = read(head, sizeof head);
        if (got == 0) return r;
        r.cut = true;
        if (got != sizeof head) return r;
        const uint64_t length = getLittle(head, 4);
        if (length == 0 || length > kMaxChange || r.wholeBytes + kRecordHeaderSize + length > kMaxJournal) return r;
        // Read a piece at a time: a length that lies costs no more memory than the bytes there.
        payload.clear();
        while (payload.size() < length) {
            const size_t piece = size_t(std::min<uint64_t>(length - payload.size(), 1u << 20));
            const size_t at = payload.size();
            payload.resize(at + piece);
            if (read(payload.data() + at, piece) != piece) return r;
        }
        if (journalHash(payload.data(), payload.size()) != getLittle(head + 4, 8)) return r;
        if (!applyChange(payload, values, nodes, bytes)) return r;
        r.cut = false;
        r.wholeBytes += kRecordHeaderSize + length;
        ++r.changes;
    }
}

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

UserDefaults::UserDefaults(std::string filePath, Writes writes) : path_(std::move(filePath)), writes_(writes) {
    if (path_.empty()) return;
    if (writes_ == Writes::Journal) journalPath_ = path_ + ".journal";
    load();
    nodes_ = expanded_ = 0;
    measureDictionary(values_, nodes_, expanded_);
}

UserDefaults::~UserDefaults() {
    if (writes_ != Writes::Journal) return;
    std::lock_guard lock(mutex_);
    // A program that knows nothing of journals then finds every change in the file.
    if (!path_.empty() && !readOnly_ && (dirty_ || (journalUsable_ && journalBytes_ > kJournalHeaderSize)))
        persistLocked();
}

void UserDefaults::load() {
    auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && slash > 0) makeFolders(path_.substr(0, slash), 0755);
    removeStrayTemporaries(path_);
    FileRead f = readWholeFile(path_, kMaxFileSize);
    std::string error = f.error;
    switch (f.status) {
    case FileStatus::NotFound:
        loadJournal(journalHash(nullptr, 0));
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
            fileBytes_ = f.bytes.size();
            loadJournal(journalHash(f.bytes.data(), f.bytes.size()));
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

void UserDefaults::loadJournal(uint64_t fileHash) {
    if (writes_ != Writes::Journal) return;
    removeStrayTemporaries(journalPath_);
    fileHash_ = fileHash;
    const int fd = ::open(journalPath_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // Without a journal the first change writes the file and starts one.
        if (errno != ENOENT) logDevice("user defaults: cannot open " + journalPath_ + ": " + strerror(errno));
        return;
    }
    int readError = 0;
    const auto reader = [fd, &readError](void* buffer, size_t n) {
        size_t done = 0;
        while (done < n && !readError) {
            const ssize_t got = ::read(fd, static_cast<uint8_t*>(buffer) + done, n - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) readError = errno;
            if (got <= 0) break;
            done += size_t(got);
        }
        return done;
    };
    const JournalRead r = readJournal(reader, fileHash, values_);
    if (readError) {
        // Never cut or replace what could not be read.
        logDevice("user defaults: cannot read " + journalPath_ + ": " + strerror(readError) +
                  "; changes will stay in memory only");
        readOnly_ = true;
    } else if (!r.ours) {
        logDevice("user defaults: " + journalPath_ + " does not extend " + path_ +
                  " as it is; the file holds every change");
    } else {
        bool usable = true;
        if (r.cut) {
            // A change that was not written whole was never reported saved.
            struct stat st {};
            ::fstat(fd, &st);
            logDevice("user defaults: dropped " + std::to_string(uint64_t(st.st_size) - r.wholeBytes) +
                      " bytes after the last whole change of " + journalPath_);
            usable = ::ftruncate(fd, off_t(r.wholeBytes)) == 0 && syncDescriptor(fd, journalPath_);
        }
        journalUsable_ = usable;
        journalBytes_ = r.wholeBytes;
    }
    ::close(fd);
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

void UserDefaults::countEntry(std::string_view key, const Value& value, int sign) {
    uint64_t nodes = 1, bytes = storedTextBytes(key);
    measure(value, nodes, bytes);
    if (sign > 0) nodes_ += nodes, expanded_ += bytes;
    else nodes_ -= nodes, expanded_ -= bytes;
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
    Data change;
    if (value.isNull()) {
        if (!previous) return dirty_ ? persistLocked() : true;
        if (writes_ == Writes::Journal) change = changeRecord(kRemove, Value(Array{Value(key)}));
        countEntry(key, *previous, -1);
        values_.erase(values_.find(key));
    } else {
        if (previous) countEntry(key, *previous, -1);
        countEntry(key, value, 1);
        if (writes_ == Writes::Journal && (nodes_ > PropertyList::kMaxExpandedNodes ||
                                          expanded_ > PropertyList::kMaxExpandedBytes)) {
            // Refused before its record is made: a value past what a file may hold would
            // otherwise be copied and serialised only to be thrown away.
            countEntry(key, value, -1);
            if (previous) countEntry(key, *previous, 1);
            logDevice("user defaults: refused a change: " + path_ + " would be too large to load again");
            return false;
        }
        auto it = values_.insert_or_assign(std::string(key), std::move(value)).first;
        if (writes_ == Writes::Journal) change = changeRecord(kSet, Value(Dictionary{{it->first, it->second}}));
    }
    const bool wasDirty = dirty_;
    dirty_ = true;
    bool tooLarge = false;
    // After a failed write the file must catch up with memory as a whole.
    if (!change.empty() && !wasDirty ? persistChangeLocked(change, &tooLarge) : persistLocked(&tooLarge)) return true;
    if (tooLarge) {
        // Refused: memory goes back to what the file (or the last failed write) holds.
        if (auto it = values_.find(key); it != values_.end()) {
            countEntry(key, it->second, -1);
            values_.erase(it);
        }
        if (previous) {
            countEntry(key, *previous, 1);
            values_.insert_or_assign(std::string(key), std::move(*previous));
        }
        dirty_ = wasDirty;
    }
    return false;
}

bool UserDefaults::persistChangeLocked(const Data& change, bool* tooLarge) {
    if (path_.empty()) {
        dirty_ = false;
        return true;
    }
    if (readOnly_) return false;
    if (nodes_ > PropertyList::kMaxExpandedNodes || expanded_ > PropertyList::kMaxExpandedBytes) {
        logDevice("user defaults: refused a change: " + path_ + " would be too large to load again");
        if (tooLarge) *tooLarge = true;
        return false;
    }
    const uint64_t bound = fileSizeBound(nodes_, expanded_);
    // Near the size limit only the written file can tell; a change larger than the file is
    // cheaper written as the file.
    // (And a journal whose folds keep failing grows no longer than a load reads.)
    if (!journalUsable_ || bound > kMaxFileSize || change.size() > bound ||
        journalBytes_ + change.size() > kMaxJournal)
        return persistLocked(tooLarge);
    if (!appendLocked(change)) return false;
    dirty_ = false;
    // The change is safe in the journal whether or not this fold succeeds.
    if (journalBytes_ > std::max(kJournalFloor, fileBytes_)) persistLocked();
    return true;
}

bool UserDefaults::appendLocked(const Data& change) {
    // Opened by name each time: a journal that is gone (its folder moved, say) is not written
    // behind the store's back, and the next change writes the file instead.
    const int fd = ::open(journalPath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    std::string error;
    if (fd < 0) {
        error = strerror(errno);
    } else {
        size_t done = 0;
        while (done < change.size()) {
            const ssize_t n = ::write(fd, change.data() + done, change.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? strerror(errno) : "nothing written";
                break;
            }
            done += size_t(n);
        }
        // On the device before the store answers: a removal or clear the page was told of must
        // not come back after a power cut, nor a set go missing.
        if (error.empty() && !syncDescriptor(fd, journalPath_)) error = std::string("cannot sync: ") + strerror(errno);
        // What did not reach the disk whole must not be read back as a change.
        if (!error.empty() && ::ftruncate(fd, off_t(journalBytes_)) != 0) error += "; cannot cut it back";
        ::close(fd);
    }
    if (!error.empty()) {
        logDevice("user defaults: cannot append to " + journalPath_ + ": " + error);
        journalUsable_ = false;
        return false;
    }
    journalBytes_ += change.size();
    return true;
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
    if (writes_ == Writes::Journal) {
        // The old journal no longer extends the file; a new one starts empty. Should that fail,
        // the file holds everything and the next change writes it again.
        fileHash_ = journalHash(w.bytes.data(), w.bytes.size());
        fileBytes_ = w.bytes.size();
        journalUsable_ = false;
        journalBytes_ = 0;
        uint8_t header[kJournalHeaderSize];
        std::memcpy(header, kJournalMagic, 8);
        putLittle(header + 8, fileHash_, 8);
        if (writeFileAtomically(journalPath_, header, sizeof header, 0644, &error)) {
            journalUsable_ = true;
            journalBytes_ = kJournalHeaderSize;
        } else {
            logDevice("user defaults: cannot start " + journalPath_ + ": " + error);
        }
    }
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
    Array removed;
    for (const std::string& key : keys) {
        auto it = values_.find(key);
        if (it == values_.end()) continue;
        countEntry(key, it->second, -1);
        values_.erase(it);
        removed.emplace_back(key);
    }
    if (removed.empty() && !dirty_) return true;
    const bool wasDirty = dirty_;
    dirty_ = true;
    if (writes_ == Writes::Journal && !wasDirty) {
        const Data change = changeRecord(kRemove, Value(std::move(removed)));
        if (!change.empty()) return persistChangeLocked(change, nullptr);
    }
    return persistLocked();
}

bool UserDefaults::setObjects(const Dictionary& values) {
    for (const auto& [key, value] : values) {
        std::string why = PropertyList::check(Value(key));
        if (why.empty()) why = PropertyList::check(value);
        if (!why.empty()) {
            logDevice("user defaults: refused a value: " + why);
            return false;
        }
    }
    std::lock_guard lock(mutex_);
    if (values.empty() && !dirty_) return true;
    for (const auto& [key, value] : values) {
        if (auto it = values_.find(key); it != values_.end()) countEntry(key, it->second, -1);
        countEntry(key, value, 1);
        values_.insert_or_assign(key, value);
    }
    const bool wasDirty = dirty_;
    dirty_ = true;
    if (writes_ == Writes::Journal && !wasDirty) {
        const Data change = changeRecord(kSet, Value(values));
        if (!change.empty()) return persistChangeLocked(change, nullptr);
    }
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
