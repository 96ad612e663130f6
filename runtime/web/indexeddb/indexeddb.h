#pragma once
// The IndexedDB engine: each database of a game is one SQLite file under the work directory's
// "databases/" folder, each object store one table keyed by its key path, each record one row
// whose columns are the record's top-level fields (numbers REAL, booleans 1 or 0, texts as their
// bytes; other values are left out). Every name a script gives reaches SQL only as a quoted
// identifier and every value only as a bound parameter. Operations run synchronously on the
// script thread and return their outcome, a write's commit already on the device
// (runtime/web/storage/database_file.h); the script class (indexeddb_class.h) delivers it to the
// script later. Calls SQLite and FileUtils.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/core/script/bound_object.h"

struct sqlite3;

namespace velto {

// One field value of a record as the engine stores it.
struct IdbValue {
    enum Kind { None, Number, Boolean, Text };
    Kind kind = None;
    double number = 0;
    std::string text;  // bytes of the script text (runtime/core/script/exact_text.h)

    static IdbValue ofNumber(double d) { return {Number, d, {}}; }
    static IdbValue ofBoolean(bool b) { return {Boolean, b ? 1.0 : 0.0, {}}; }
    static IdbValue ofText(std::string t) { return {Text, 0, std::move(t)}; }
    bool storable() const { return kind != None; }
};
using IdbFields = std::vector<std::pair<std::string, IdbValue>>;

// What an operation reports: the flag and, for count, get and the cursors, the payload.
struct IdbOutcome {
    bool ok = false;
    // It failed for want of room on the disk (reported as QuotaExceededError).
    bool diskFull = false;
    int64_t count = 0;
    std::string text;
};

// An open SQLite connection of the process-wide set, shared by its database object.
struct IdbConnection {
    sqlite3* db = nullptr;
    std::string path;
};

class IndexedDBDatabase : public BoundObject {
public:
    explicit IndexedDBDatabase(std::shared_ptr<IdbConnection> connection);
    // The connection stays open (and in the set) until close or closeAll.
    ~IndexedDBDatabase() override;

    void createJsObject(JSContextRef ctx) override;

    bool isOpen() const { return connection_ && connection_->db; }
    void close();

    // No outcome; failures are ignored.
    void createObjectStore(std::string_view store, std::string_view keyPath);
    void deleteObjectStore(std::string_view store);
    void createIndex(std::string_view store, std::string_view indexName, std::string_view column, bool unique);
    void deleteIndex(std::string_view store, std::string_view indexName);
    bool hasObjectStore(std::string_view store);
    // The store's primary-key column; "id" when there is none, no such table or no connection.
    std::string getKeyPath(std::string_view store);

    IdbOutcome add(std::string_view store, const IdbFields& fields);
    IdbOutcome put(std::string_view store, std::string_view keyPath, const IdbFields& fields);
    IdbOutcome clear(std::string_view store);
    IdbOutcome count(std::string_view store, std::string_view key);
    IdbOutcome get(std::string_view store, std::string_view keyPath, const IdbValue& key);
    IdbOutcome remove(std::string_view store, const IdbValue& key);
    // Every row as a JSON array of row objects; the named column only, or every column when
    // column is empty.
    IdbOutcome openKeyCursor(std::string_view store, std::string_view column);
    IdbOutcome openCursor(std::string_view store);

    // Database objects alive in the process (for tests of their lifetime).
    static size_t liveCount();
    // The connection, or null once closed (tests read its settings through it).
    sqlite3* connection() const { return db(); }

private:
    sqlite3* db() const { return connection_ ? connection_->db : nullptr; }
    bool addMissingColumns(std::string_view store, const IdbFields& fields);
    IdbOutcome insert(std::string_view store, const IdbFields& fields);

    std::shared_ptr<IdbConnection> connection_;
};

class IndexedDBBackend {
public:
    struct Opened {
        IndexedDBDatabase* database = nullptr;  // one reference for the caller; null on failure
        bool upgraded = false;                  // the stored version was raised
    };
    // Opens or creates the database file and raises its version to version when it is lower
    // (versions compare as unsigned 32-bit numbers).
    static Opened open(std::string_view name, uint32_t version);
    // Closes the connections on the file, then removes it and its journal and syncs the folder
    // that held them. False when a file could not be removed or the removal could not be synced:
    // the page must not hear that a database is gone while a power cut could bring it back.
    static bool deleteDatabase(std::string_view name);
    // -1, 0 or 1: bytes compared unsigned, a prefix before the longer text.
    static int compareKeys(std::string_view a, std::string_view b);
    // Closes every open connection.
    static void closeAll();
    static size_t openCount();
    // Whether a statement on this thread met a full disk since the last call (which clears it):
    // read once after each operation, so that its failure can say so.
    static bool takeDiskFull();
    // The file of a database, or "" for a name that is not one file name.
    static std::string databasePath(std::string_view name);
};

}  // namespace velto
