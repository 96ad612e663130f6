#include "runtime/web/storage/sqlite_storage.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <rapidjson/document.h>

#include "runtime/core/logger.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/web/storage/database_file.h"
#include "runtime/web/storage/sqlite_text.h"

namespace velto {

namespace {

constexpr const char* kCreateSql = "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY, value TEXT);";

constexpr const char* kSlotSql[] = {
    "INSERT OR REPLACE INTO data(key, value) VALUES(?1, ?2);",
    "SELECT value FROM data WHERE key = ?1;",
    "DELETE FROM data WHERE key = ?1;",
    "DELETE FROM data",
    "select key from data",
};

// How long a statement waits for another connection's lock before it fails.
constexpr int kBusyTimeoutMs = 2000;

}  // namespace

SqliteStorage::SqliteStorage(std::string path) : path_(std::move(path)) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        nativeLog(LogError, "sqlite3_open fail,dbName:%s", path_.c_str());
        sqlite3_close(db);
        return;
    }
    db_ = db;
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // A write-ahead log: a set costs an append to the log and one flush to the disk instead of a
    // rewritten journal and several flushes (a game may save on the main thread every few frames).
    // Each acknowledged write is synced in the log before the call returns, so it survives a
    // power cut as well as the process being killed. The sync setting comes first, so that the
    // switch of a new file to the log is kept too; a file that cannot have the log (no shared
    // memory where it lives) keeps its rollback journal, just as safe at that setting.
    if (!keepEveryCommit(db_)) nativeLog(LogError, "SqliteStorage: cannot make %s sync every write", path_.c_str());
    // The log and its index stay beside the file when the store closes: a read needs the index's
    // room on the disk, which a full disk would otherwise refuse at the next start, and every item
    // would read as missing. With a size limit set the log is emptied at the close (and kept
    // under a megabyte meanwhile).
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA journal_size_limit=1048576;", nullptr, nullptr, nullptr);
    char* message = nullptr;
    if (sqlite3_exec(db_, kCreateSql, nullptr, nullptr, &message) != SQLITE_OK) {
        nativeLog(LogError, "SqliteStorage::execSql fail,errCode:%d, errMsg:%s, sql:%s", sqlite3_errcode(db_),
                  message ? message : "", kCreateSql);
    }
    sqlite3_free(message);
}

SqliteStorage::~SqliteStorage() {
    for (sqlite3_stmt*& s : statements_) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    if (db_) sqlite3_close(db_);
}

sqlite3_stmt* SqliteStorage::statement(Slot slot) {
    if (!db_) return nullptr;
    if (!statements_[slot]) {
        const int rc = sqlite3_prepare_v3(db_, kSlotSql[slot], -1, SQLITE_PREPARE_PERSISTENT, &statements_[slot],
                                          nullptr);
        if (rc != SQLITE_OK) {
            logFailure(rc, slot);
            sqlite3_finalize(statements_[slot]);
            statements_[slot] = nullptr;
        }
    }
    return statements_[slot];
}

void SqliteStorage::logFailure(int code, Slot slot) {
    nativeLog(LogError, "SqliteStorage::execSql fail,errCode:%d, errMsg:%s, sql:%s", code,
              db_ ? sqlite3_errmsg(db_) : "no connection", kSlotSql[slot]);
}

bool SqliteStorage::execSql(Slot slot, std::string_view first, std::string_view second, int binds) {
    if (!db_) return false;
    sqlite3_stmt* s = statement(slot);
    if (!s) return false;
    int rc = SQLITE_OK;
    if (binds >= 1) rc = bindExactText(s, 1, first);
    if (rc == SQLITE_OK && binds >= 2) rc = bindExactText(s, 2, second);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) logFailure(rc, slot);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rc == SQLITE_OK;
}

bool SqliteStorage::setItem(std::string_view key, std::string_view value) {
    return execSql(kSet, key, value, 2);
}

SqliteStorage::Found SqliteStorage::find(Slot slot, std::string_view key, std::string* value) {
    sqlite3_stmt* s = statement(slot);
    if (!s) return Found::Unknown;
    int rc = slot == kGet ? bindExactText(s, 1, key) : SQLITE_OK;
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    Found found = Found::Unknown;
    if (rc == SQLITE_ROW) {
        if (value) *value = columnExactText(s, 0);
        found = Found::Yes;
    } else if (rc == SQLITE_DONE) {
        found = Found::No;
    } else {
        logFailure(rc, slot);
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return found;
}

std::string SqliteStorage::getItem(std::string_view key, bool& missing) {
    std::string value;
    missing = find(kGet, key, &value) != Found::Yes;
    return value;
}

// A removal or clear the file did not take (a home that takes no writes) still holds when there
// was nothing to remove: the page is told only of items that stay.
bool SqliteStorage::removeItem(std::string_view key) {
    return execSql(kRemove, key, {}, 1) || find(kGet, key) == Found::No;
}

bool SqliteStorage::clear() { return execSql(kClear) || find(kKeys, {}) == Found::No; }

std::string SqliteStorage::getItemKeyList() {
    if (!db_) return {};
    rapidjson::Document doc;
    rapidjson::Value keys(rapidjson::kArrayType);
    if (sqlite3_stmt* s = statement(kKeys)) {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::string key = columnExactText(s, 0);
            keys.PushBack(rapidjson::Value(key.data(), rapidjson::SizeType(key.size()), doc.GetAllocator()),
                          doc.GetAllocator());
        }
        if (rc != SQLITE_DONE) logFailure(rc, kKeys);
        sqlite3_reset(s);
    }
    struct stat st {};
    const int64_t currentSize = ::stat(path_.c_str(), &st) == 0 ? int64_t(st.st_size / 1024) : 2;
    JsonObject out;
    out.add("limitSize", int64_t(kLimitSizeKiB));
    out.add("currentSize", currentSize);
    out.add("keys", keys);
    return out.text();
}

}  // namespace velto
