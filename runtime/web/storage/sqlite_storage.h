#pragma once
// localStorage in one SQLite file: a table data(key, value), one row per item, written one
// autocommitted statement at a time (write-ahead log, every commit synced: database_file.h), so
// that a write that returned is on the device and a crash or a power cut leaves the file whole.
// Keys and values are bound, never pasted into SQL. Called by WebStorage on the script thread;
// calls SQLite.
#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/web/storage/storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velto {

class SqliteStorage final : public Storage {
public:
    // The key list's reported limit, in KiB.
    static constexpr int kLimitSizeKiB = 10240;

    // Opens (or creates) the file; a failed open is logged and leaves the store without a
    // connection.
    explicit SqliteStorage(std::string path);
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage&) = delete;
    SqliteStorage& operator=(const SqliteStorage&) = delete;

    std::string getItemKeyList() override;
    bool setItem(std::string_view key, std::string_view value) override;
    std::string getItem(std::string_view key, bool& missing) override;
    bool removeItem(std::string_view key) override;
    bool clear() override;

    const std::string& path() const { return path_; }
    // The connection, or null when none was opened (tests lower its limits through it).
    sqlite3* connection() const { return db_; }

private:
    enum Slot { kSet, kGet, kRemove, kClear, kKeys, kSlotCount };
    // The statement of a slot, prepared once; null (logged) when it cannot be prepared.
    sqlite3_stmt* statement(Slot slot);
    enum class Found { Yes, No, Unknown };
    // Whether the query of a slot (kGet with the key, or kKeys) gives a row: Unknown (logged) when
    // it cannot run. value gets kGet's value.
    Found find(Slot slot, std::string_view key, std::string* value = nullptr);
    // Runs a statement with up to two bound texts; false (logged with the statement) on error.
    bool execSql(Slot slot, std::string_view first = {}, std::string_view second = {}, int binds = 0);
    void logFailure(int code, Slot slot);

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statements_[kSlotCount] = {};
};

}  // namespace velto
