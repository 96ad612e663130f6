#pragma once
// User defaults: the app's small typed key-value settings, kept as one binary property list in
// Library/Preferences/<bundle id>.plist. Called by the runtime and the app shell from any thread;
// it calls PropertyList and the atomic file writer, and reads the bundle id from Bundle::main().
#include <cstdint>
#include <functional>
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
//
// A store made with Writes::Journal (one that may hold many keys, each changed on its own) does
// not rewrite the file for every change: the change is appended to "<file>.journal" and synced,
// and the file is rewritten, and the journal started afresh, once the journal has grown past the
// file's size (and when the store is destroyed). The journal names the file it extends by a hash
// of its bytes; loading reads the file, then the changes of its journal, up to the first one
// that was not written whole. A journal that extends some other version of the file (the file
// was rewritten, by this class or by a program that knows nothing of journals, and the journal
// not yet replaced) is ignored: the file holds everything from then on.
class UserDefaults {
public:
    static constexpr uint64_t kMaxFileSize = 64ull << 20;

    enum class Writes { Whole, Journal };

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

    // The changes a journal holds, applied to values (the file's): what a journaled store does with
    // its journal's bytes when it loads. read(buffer, n) gives up to n bytes, fewer only at the end.
    // fileHash is journalHash() of the file's bytes (of no bytes when there is no file). Changes
    // stop at the first that is cut short, fails its check or would take values past what a file
    // may hold.
    struct JournalRead {
        bool ours = false;      // the journal extends this version of the file
        uint64_t wholeBytes = 0;  // the header and the changes applied
        size_t changes = 0;
        bool cut = false;       // bytes follow the last change applied
    };
    static JournalRead readJournal(const std::function<size_t(void*, size_t)>& read, uint64_t fileHash,
                                   Dictionary& values);
    static uint64_t journalHash(const void* bytes, size_t size);

    // Loads filePath (an empty path keeps everything in memory).
    explicit UserDefaults(std::string filePath, Writes writes = Writes::Whole);
    // A journaled store writes its journal's changes into the file.
    ~UserDefaults();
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
    // Sets every key of values with one write (as setObject does one); true once on disk.
    bool setObjects(const Dictionary& values);
    // Removes every key listed with one write; true once the change is on disk.
    bool removeObjectsForKeys(const std::vector<std::string>& keys);

    // Writes any change a failed write left in memory; true when the file matches memory.
    bool synchronize();

    // Fallbacks for keys that were never set; kept in memory, never written.
    void registerDefaults(const Dictionary& defaults);
    // Registered defaults overlaid with the stored values.
    Dictionary dictionaryRepresentation() const;

private:
    void load();
    Value lookup(std::string_view key) const;  // caller holds mutex_
    bool store(std::string_view key, Value value);
    // tooLarge (when given) is set when the values would make a file that would not load back;
    // nothing is written then.
    bool persistLocked(bool* tooLarge = nullptr);
    // A journaled store: the change (a record's payload) appended to the journal, else the whole
    // file written. tooLarge as for persistLocked.
    bool persistChangeLocked(const Data& change, bool* tooLarge);
    bool appendLocked(const Data& change);
    void loadJournal(uint64_t fileHash);
    // The running node and byte counts of values_ (see measure) for an entry going or coming.
    void countEntry(std::string_view key, const Value& value, int sign);

    std::string path_;
    Writes writes_ = Writes::Whole;
    std::string journalPath_;
    // The journal extends the file as it is, and holds journalBytes_ bytes, every change whole.
    bool journalUsable_ = false;
    uint64_t journalBytes_ = 0;
    uint64_t fileHash_ = 0;
    uint64_t fileBytes_ = 0;
    uint64_t nodes_ = 1;  // the root dictionary
    uint64_t expanded_ = 0;
    mutable std::mutex mutex_;
    Dictionary values_;
    Dictionary registered_;
    bool dirty_ = false;
    bool readOnly_ = false;  // the file existed but could not be read
};

}  // namespace velto::port
