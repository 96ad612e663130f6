#pragma once
// User defaults: the app's small typed key-value settings, kept as one binary property list in
// Library/Preferences/<bundle id>.plist. Called by the runtime and the app shell from any thread;
// it calls PropertyList and the atomic file writer, and reads the bundle id from Bundle::main().
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/base/value.h"

namespace velto::port {

// Every change is written to disk before the setter returns (temporary file, fsync, rename), so
// nothing waits for synchronize() or an orderly exit, and a crash at any moment leaves either
// the previous file or the new one. A file that cannot be parsed on load is renamed to
// "<file>.corrupt", reported on stderr, and the store starts empty. A file that exists but
// cannot be read (an I/O error) is left alone and this instance keeps changes in memory only,
// so that it never overwrites data it could not see. A change that would make a file this class
// refuses to load (over kMaxFileSize, or expanding past PropertyList's limits) is refused and
// changes nothing. One instance owns a file at a time.
class UserDefaults {
public:
    static constexpr uint64_t kMaxFileSize = 64ull << 20;

    // The store of the current AppPaths home and main bundle; in memory only (and logged) when
    // AppPaths was not initialised. The reference stays valid for the life of the process.
    static UserDefaults& standard();
    // The preferences file name for a bundle id: characters outside [A-Za-z0-9._-] become '_'
    // and a leading '.' is escaped, so a package's Info.plist cannot aim the file elsewhere.
    static std::string fileNameForBundleIdentifier(std::string_view bundleId);

    // Parses the bytes of a preferences file: false with a reason unless they are a property
    // list whose root is a dictionary. Entries that could never be written back (text that is
    // not UTF-8, say) are dropped and counted. What the constructor does with a file's bytes.
    static bool decode(const Data& bytes, Dictionary& values, std::string* error = nullptr,
                       size_t* dropped = nullptr);

    // Loads filePath (an empty path keeps everything in memory).
    explicit UserDefaults(std::string filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& filePath() const { return path_; }

    // The stored value, else the registered default, else null.
    Value objectForKey(std::string_view key) const;
    // Lenient typed readers, as on the phone: text converts to numbers and booleans ("YES",
    // "true" or a non-zero number are true), numbers convert to text. Absent or unconvertible
    // values give nullopt, false or 0.
    std::optional<std::string> stringForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;

    // Setters return true once the change is on disk. A value with no property-list form (see
    // PropertyList::check) is refused and changes nothing. When the disk write fails the change
    // stays in memory, false is returned and synchronize() retries. A null value removes the key.
    bool setObject(const Value& value, std::string_view key);
    bool setString(std::string_view value, std::string_view key);
    bool setBool(bool value, std::string_view key);
    bool setInteger(int64_t value, std::string_view key);
    bool setDouble(double value, std::string_view key);
    bool setData(Data value, std::string_view key);
    bool setArray(Array value, std::string_view key);
    bool setDictionary(Dictionary value, std::string_view key);
    bool removeObjectForKey(std::string_view key);
    // Removes every key listed with one write; true once the change is on disk.
    bool removeObjectsForKeys(const std::vector<std::string>& keys);

    // Writes any change a failed write left in memory; true when the file matches memory.
    bool synchronize();

    // Fallbacks for keys that were never set; kept in memory, never written.
    void registerDefaults(const Dictionary& defaults);
    // Registered defaults overlaid with the stored values.
    Dictionary dictionaryRepresentation() const;

private:
    Value lookup(std::string_view key) const;  // caller holds mutex_
    bool store(std::string_view key, Value value);
    // tooLarge (when given) is set when the values would make a file that would not load back;
    // nothing is written then.
    bool persistLocked(bool* tooLarge = nullptr);

    std::string path_;
    mutable std::mutex mutex_;
    Dictionary values_;
    Dictionary registered_;
    bool dirty_ = false;
    bool readOnly_ = false;  // the file existed but could not be read
};

}  // namespace velto::port
