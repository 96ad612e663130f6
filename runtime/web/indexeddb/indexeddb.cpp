/*
 * Runs a page's object stores on SQLite: it turns each store operation into SQL and hands rows
 * back as JSON text. open builds a connection, puts it in the process-wide set and wraps it in a
 * database object; from then on both hold a reference, and closing sets the shared handle to null,
 * which later operations check first. Names pass through quoted, and values are bound through
 * Statement. Record writes that may need new columns run inside a Transaction, so the columns and
 * the row are kept or dropped together. A full disk is noted per thread as statements end and
 * collected afterwards through takeDiskFull.
 */
#include "runtime/web/indexeddb/indexeddb.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "port/device/files.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/exact_text.h"
#include "runtime/web/storage/database_file.h"

namespace velto {

namespace {

// Built on first use. The references held here keep a connection alive after its database object
// is gone. The vector has no lock, so its callers have to share one thread.
std::vector<std::shared_ptr<IdbConnection>>& openConnections() {
    static std::vector<std::shared_ptr<IdbConnection>> set;
    return set;
}

// Atomic, so liveCount can read it while another thread creates or destroys a database object.
std::atomic<size_t> liveDatabases{0};

// Set when a statement of this thread ends in SQLITE_FULL; the next report takes it.
thread_local bool tDiskFull = false;

int noteFull(int rc) {
    // The low byte is the primary result code, so extended codes of the same family match too. The
    // code itself is handed back unchanged for the caller to test.
    if ((rc & 0xff) == SQLITE_FULL) tDiskFull = true;
    return rc;
}

// Closing twice is harmless, because the null handle ends the second call at once. The caller must
// hold its own reference to the connection: the erase below may drop the set's reference, which
// could otherwise be the last one.
void closeConnection(IdbConnection& connection) {
    if (!connection.db) return;
    // The v2 close tolerates statements that are still alive; SQLite frees the connection once the
    // last of them is finalised.
    sqlite3_close_v2(connection.db);
    connection.db = nullptr;
    auto& set = openConnections();
    set.erase(std::remove_if(set.begin(), set.end(),
                             [&](const std::shared_ptr<IdbConnection>& c) { return c.get() == &connection; }),
              set.end());
}

// A name as an SQL identifier: in double quotes, an inner quote doubled. SQL text ends at a NUL,
// so a name holding one is refused rather than cut.
std::optional<std::string> quoted(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string out = "\"";
    for (char c : name) {
        // For example, the name a"b becomes "a""b", which SQL reads back as one identifier.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) {
        // The length is passed along, so the text need not end in a NUL. With a null db or SQL
        // that does not compile, stmt_ stays null; bool, step and run all report that as failure,
        // so callers can test once at the end.
        if (db && sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalise the same handle a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // Indexes count from 1. Numbers are bound as doubles and booleans as integers, but SQLite
    // compares the two by value, so the key true finds a row stored under the number 1.
    bool bind(int index, const IdbValue& value) {
        switch (value.kind) {
            case IdbValue::Number: return sqlite3_bind_double(stmt_, index, value.number) == SQLITE_OK;
            case IdbValue::Boolean: return sqlite3_bind_int(stmt_, index, value.number != 0 ? 1 : 0) == SQLITE_OK;
            case IdbValue::Text:
                // SQLITE_TRANSIENT has SQLite copy the bytes during the call, so the text may go
                // away before the statement runs.
                return sqlite3_bind_text64(stmt_, index, value.text.data(), value.text.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8) == SQLITE_OK;
            // A value with no storable form is written as NULL; put relies on this to clear
            // columns.
            case IdbValue::None: break;
        }
        return sqlite3_bind_null(stmt_, index) == SQLITE_OK;
    }
    bool bindText(int index, std::string_view text) {
        return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? noteFull(sqlite3_step(stmt_)) : SQLITE_MISUSE; }
    // Runs the statement to its end.
    bool run() {
        if (!stmt_) return false;
        int rc;
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
        }
        return noteFull(rc) == SQLITE_DONE;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Only the first statement in sql is prepared and run, so a caller with several must call once for
// each.
bool exec(sqlite3* db, std::string_view sql) {
    Statement s(db, sql);
    return s.run();
}

// BEGIN ... COMMIT around the statements of one operation; rolled back unless committed.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start, so a database locked elsewhere shows up in ok()
    // before anything has been changed.
    explicit Transaction(sqlite3* db) : db_(db), open_(exec(db, "BEGIN IMMEDIATE")) {}
    ~Transaction() {
        if (open_) exec(db_, "ROLLBACK");
    }
    bool ok() const { return open_; }
    bool commit() {
        if (!open_) return false;
        // Cleared before COMMIT runs, so the destructor does not roll back after commit has dealt
        // with either result.
        open_ = false;
        if (exec(db_, "COMMIT")) return true;
        // A failed COMMIT can leave the transaction open, and the next BEGIN on this connection
        // would then fail. If SQLite has already rolled back, this statement merely fails and its
        // result is dropped.
        exec(db_, "ROLLBACK");
        return false;
    }

private:
    sqlite3* db_;
    bool open_;
};

// Column names of a table, in table order (empty when there is no such table).
std::vector<std::string> columnsOf(sqlite3* db, std::string_view table, std::string* primaryKey = nullptr) {
    std::vector<std::string> columns;
    Statement s(db, "SELECT name, pk FROM pragma_table_info(?1)");
    if (!s || !s.bindText(1, table)) return columns;
    while (s.step() == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        // The byte count is asked for after the text, since fetching the text may convert the
        // value and change its length.
        std::string column(name ? name : "", size_t(sqlite3_column_bytes(s.get(), 0)));
        // pk is 0 for a column outside the primary key and otherwise its position in the key,
        // counted from 1.
        if (primaryKey && sqlite3_column_int64(s.get(), 1) != 0) *primaryKey = column;
        columns.push_back(std::move(column));
    }
    return columns;
}

void appendNumber(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";  // JSON has no infinities
        return;
    }
    char buffer[64];
    // Gives the shortest digits that read back as the same double, so 0.1 stays 0.1. The buffer is
    // longer than any double needs in this form.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string_view text(buffer, size_t(result.ptr - buffer));
    out += text;
    // A floating-point column reads back as a floating-point number (2.0).
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// The statement must be standing on a row. Columns come out in the order of the query, and a field
// the record lacked appears as null.
void appendRowObject(std::string& out, sqlite3_stmt* stmt) {
    out += '{';
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        const char* name = sqlite3_column_name(stmt, i);
        appendJsonText(out, name ? name : "");
        out += ':';
        switch (sqlite3_column_type(stmt, i)) {
            // Booleans were bound as integers, so they come back as 1 or 0 and not as true or
            // false.
            case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(stmt, i)); break;
            case SQLITE_FLOAT: appendNumber(out, sqlite3_column_double(stmt, i)); break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                appendJsonText(out, std::string_view(text ? text : "", size_t(sqlite3_column_bytes(stmt, i))));
                break;
            }
            default: out += "null"; break;  // NULL; blobs are never written by the engine
        }
    }
    out += '}';
}

// The rows of a query as a JSON array of row objects.
IdbOutcome rowArray(Statement& s) {
    IdbOutcome outcome;
    if (!s) return outcome;
    std::string text = "[";
    int rc;
    bool first = true;
    while ((rc = s.step()) == SQLITE_ROW) {
        if (!first) text += ',';
        first = false;
        appendRowObject(text, s.get());
    }
    // The scan broke off with an error. The rows gathered so far are dropped, so a partial array
    // is not mistaken for the whole; a scan that finds no rows gives [] and succeeds.
    if (rc != SQLITE_DONE) return outcome;
    text += ']';
    outcome.ok = true;
    outcome.text = std::move(text);
    return outcome;
}

// A count key as the stored key compares: a decimal number as a number, anything else as text.
IdbValue countKey(std::string_view key) {
    // Key columns have no declared type, so SQLite does not convert between them and the number 42
    // differs from the text 42. The scan accepts an optional sign, digits and an optional
    // fraction: 42, +7 and -1.5 become numbers, while .5, 1. and 1e3 stay text.
    size_t i = 0;
    if (i < key.size() && (key[i] == '-' || key[i] == '+')) ++i;
    const size_t digits = i;
    while (i < key.size() && key[i] >= '0' && key[i] <= '9') ++i;
    bool number = i > digits;
    if (number && i < key.size() && key[i] == '.') {
        ++i;
        const size_t fraction = i;
        while (i < key.size() && key[i] >= '0' && key[i] <= '9') ++i;
        number = i > fraction;
    }
    // The whole key must have been consumed, so 12ab stays text. The copy gives strtod the closing
    // NUL that a string_view does not promise.
    if (number && i == key.size()) return IdbValue::ofNumber(std::strtod(std::string(key).c_str(), nullptr));
    return IdbValue::ofText(std::string(key));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IndexedDBDatabase

IndexedDBDatabase::IndexedDBDatabase(std::shared_ptr<IdbConnection> connection)
    : connection_(std::move(connection)) {
    ++liveDatabases;
}

IndexedDBDatabase::~IndexedDBDatabase() { --liveDatabases; }

size_t IndexedDBDatabase::liveCount() { return liveDatabases.load(); }

void IndexedDBDatabase::close() {
    // The handle is cleared in the shared connection, so db() returns null from here on and later
    // operations fail their opening check.
    if (connection_) closeConnection(*connection_);
}

void IndexedDBDatabase::createObjectStore(std::string_view store, std::string_view keyPath) {
    const auto table = quoted(store);
    const auto key = quoted(keyPath.empty() ? "id" : keyPath);
    if (store.empty() || !table || !key || !db()) return;
    // The key column gets no type, so SQLite keeps each key as the number or text it was bound as.
    // If the table already exists the statement fails and the store stays as it was.
    exec(db(), "CREATE TABLE " + *table + " (" + *key + " PRIMARY KEY)");
}

void IndexedDBDatabase::deleteObjectStore(std::string_view store) {
    const auto table = quoted(store);
    if (store.empty() || !table || !db()) return;
    // SQLite drops the table's indexes along with it.
    exec(db(), "DROP TABLE " + *table);
}

void IndexedDBDatabase::createIndex(std::string_view store, std::string_view indexName, std::string_view column,
                                    bool unique) {
    const auto table = quoted(store);
    const auto index = quoted(indexName);
    const auto col = quoted(column);
    if (store.empty() || column.empty() || !table || !index || !col || !db()) return;
    // Columns appear with the first record that has the field; an index made before that gets
    // its column now, so that a UNIQUE index holds from the first record on.
    Transaction t(db());
    // The value only has to be storable for addMissingColumns to consider the field; it is not
    // written to any row.
    IdbFields field{{std::string(column), IdbValue::ofBoolean(true)}};
    if (!t.ok() || !addMissingColumns(store, field)) return;
    // If the index cannot be made, for instance because stored rows already break uniqueness, the
    // transaction is left uncommitted and the column added above is rolled back with it.
    if (exec(db(), std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + *index + " ON " + *table + " (" +
                       *col + ")"))
        t.commit();
}

void IndexedDBDatabase::deleteIndex(std::string_view store, std::string_view indexName) {
    const auto index = quoted(indexName);
    if (store.empty() || !index || !db()) return;
    exec(db(), "DROP INDEX " + *index);
}

bool IndexedDBDatabase::hasObjectStore(std::string_view store) {
    Statement s(db(), "SELECT 1 FROM sqlite_master WHERE name = ?1");
    return s && s.bindText(1, store) && s.step() == SQLITE_ROW;
}

std::string IndexedDBDatabase::getKeyPath(std::string_view store) {
    std::string key;
    // key is left empty when the table is missing or has no primary key, which leads to the
    // default below.
    if (db()) columnsOf(db(), store, &key);
    return key.empty() ? "id" : key;
}

// Call it inside a transaction: a failure partway leaves earlier columns added, and only the
// caller's rollback removes them. Rows already stored read NULL in a new column.
bool IndexedDBDatabase::addMissingColumns(std::string_view store, const IdbFields& fields) {
    const auto table = quoted(store);
    std::vector<std::string> columns = columnsOf(db(), store);
    // Each table has at least one column, so an empty list means there is no such store, and the
    // write fails.
    if (!table || columns.empty()) return false;
    // A record wider than a table may be fails before any column is added.
    size_t wanted = columns.size();
    for (const auto& [name, value] : fields) {
        // With columns id and name, a record of id, name and score makes wanted 3.
        if (value.storable() && std::find(columns.begin(), columns.end(), name) == columns.end()) ++wanted;
    }
    // Passing -1 reads the limit without changing it.
    if (wanted > size_t(sqlite3_limit(db(), SQLITE_LIMIT_COLUMN, -1))) return false;
    for (const auto& [name, value] : fields) {
        if (!value.storable() || std::find(columns.begin(), columns.end(), name) != columns.end()) continue;
        const auto column = quoted(name);
        if (!column || !exec(db(), "ALTER TABLE " + *table + " ADD COLUMN " + *column)) return false;
        // Remembered so that a field name occurring twice in the record does not lead to a second
        // ALTER TABLE.
        columns.push_back(name);
    }
    return true;
}

// Expects add to have checked the store name and the connection, and to have created the columns
// inside an open transaction.
IdbOutcome IndexedDBDatabase::insert(std::string_view store, const IdbFields& fields) {
    IdbOutcome outcome;
    std::string names;
    std::string values;
    int n = 0;
    for (const auto& [name, value] : fields) {
        if (!value.storable()) continue;
        const auto column = quoted(name);
        if (!column) return outcome;
        // Fields id and score build the lists "id","score" and ?,? side by side, so each column
        // has one placeholder.
        if (n++) names += ',', values += ',';
        names += *column;
        values += '?';
    }
    // A record without any storable field is refused.
    if (n == 0) return outcome;
    Statement s(db(), "INSERT INTO " + *quoted(store) + " (" + names + ") VALUES (" + values + ")");
    if (!s) return outcome;
    int index = 0;
    for (const auto& field : fields) {
        // This loop skips the same fields in the same order as the one above, so the nth
        // placeholder gets the nth listed column's value.
        if (field.second.storable() && !s.bind(++index, field.second)) return outcome;
    }
    // A key that is already stored breaks the primary key, so the insert fails and add's
    // transaction rolls back.
    outcome.ok = s.run();
    return outcome;
}

IdbOutcome IndexedDBDatabase::add(std::string_view store, const IdbFields& fields) {
    if (store.empty() || !quoted(store) || !db()) return {};
    Transaction t(db());
    if (!t.ok() || !addMissingColumns(store, fields)) return {};
    IdbOutcome outcome = insert(store, fields);
    // The outcome counts as a success only once the commit has gone through. Every earlier return
    // leaves the rollback to the destructor.
    if (outcome.ok) outcome.ok = t.commit();
    return outcome;
}

IdbOutcome IndexedDBDatabase::put(std::string_view store, std::string_view keyPath, const IdbFields& fields) {
    const auto table = quoted(store);
    const auto keyColumn = quoted(keyPath);
    if (store.empty() || !table || !keyColumn || !db()) return {};
    const auto keyField = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == keyPath; });
    // Without a usable key value there is no stored row to replace, so the record is inserted as a
    // new one.
    if (keyField == fields.end() || !keyField->second.storable()) return add(store, fields);
    {
        // The inner block finalises this query before the transaction below begins. When it finds
        // no row or cannot run, add takes over and reports its own outcome.
        Statement exists(db(), "SELECT 1 FROM " + *table + " WHERE " + *keyColumn + " = ?1");
        if (!exists || !exists.bind(1, keyField->second) || exists.step() != SQLITE_ROW) return add(store, fields);
    }
    // The record replaces the stored one: its fields are set, the columns it does not name are
    // cleared, new fields get their columns.
    Transaction t(db());
    if (!t.ok() || !addMissingColumns(store, fields)) return {};
    std::string sets;
    std::vector<const IdbValue*> values;
    // Static because values keeps pointers to it until they are bound.
    static const IdbValue kNull;
    // The columns are read again after addMissingColumns, so the new ones are included. With
    // columns id, name and score, a record of id 1 and score 5 sets "name" = ?,"score" = ? and
    // binds NULL, 5 and then 1 for the WHERE clause.
    for (const std::string& column : columnsOf(db(), store)) {
        if (column == keyPath) continue;
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == column; });
        if (!sets.empty()) sets += ',';
        sets += *quoted(column) + " = ?";
        values.push_back(field != fields.end() ? &field->second : &kNull);
    }
    // A store with no column besides its key has nothing to set; the row already exists, so the
    // commit alone reports success.
    if (!sets.empty()) {
        Statement s(db(), "UPDATE " + *table + " SET " + sets + " WHERE " + *keyColumn + " = ?");
        if (!s) return {};
        int index = 0;
        for (const IdbValue* value : values) {
            if (!s.bind(++index, *value)) return {};
        }
        // The key goes last, because its placeholder stands in the WHERE clause after all the SET
        // ones.
        if (!s.bind(++index, keyField->second) || !s.run()) return {};
    }
    IdbOutcome outcome;
    outcome.ok = t.commit();
    return outcome;
}

IdbOutcome IndexedDBDatabase::clear(std::string_view store) {
    const auto table = quoted(store);
    IdbOutcome outcome;
    if (store.empty() || !table || !db()) return outcome;
    // The rows go, but the table keeps its columns and indexes. Clearing a store that is already
    // empty succeeds.
    Statement s(db(), "DELETE FROM " + *table);
    outcome.ok = s.run();
    return outcome;
}

IdbOutcome IndexedDBDatabase::count(std::string_view store, std::string_view key) {
    const auto table = quoted(store);
    IdbOutcome outcome;
    if (store.empty() || !table || !db()) return outcome;
    std::string sql = "SELECT COUNT(*) FROM " + *table;
    const auto keyColumn = quoted(getKeyPath(store));
    // An empty key counts all rows; any other restricts the count to the store's own key column.
    if (!key.empty()) {
        if (!keyColumn) return outcome;
        sql += " WHERE " + *keyColumn + " = ?1";
    }
    Statement s(db(), sql);
    if (!s || (!key.empty() && !s.bind(1, countKey(key))) || s.step() != SQLITE_ROW) return outcome;
    outcome.ok = true;
    outcome.count = sqlite3_column_int64(s.get(), 0);
    return outcome;
}

IdbOutcome IndexedDBDatabase::get(std::string_view store, std::string_view keyPath, const IdbValue& key) {
    const auto table = quoted(store);
    const auto keyColumn = quoted(keyPath);
    IdbOutcome outcome;
    // Only a non-empty text key is looked up; other kinds end in a failed outcome.
    if (store.empty() || !table || !keyColumn || keyPath.empty() || key.kind != IdbValue::Text || key.text.empty() ||
        !db())
        return outcome;
    Statement s(db(), "SELECT * FROM " + *table + " WHERE " + *keyColumn + " = ?1");
    if (!s || !s.bind(1, key)) return outcome;
    std::string text;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) appendRowObject(text, s.get());
    if (rc != SQLITE_DONE) return outcome;
    // Finding nothing is still a success, with empty text, so the caller can tell a missing record
    // from a failed read. A match is a bare object, without the array brackets a cursor adds.
    outcome.ok = true;
    outcome.text = std::move(text);
    return outcome;
}

IdbOutcome IndexedDBDatabase::remove(std::string_view store, const IdbValue& key) {
    const auto table = quoted(store);
    IdbOutcome outcome;
    if (store.empty() || !table || !key.storable() || !db()) return outcome;
    // The key column comes from the table itself, since the caller passes only a value.
    const auto keyColumn = quoted(getKeyPath(store));
    if (!keyColumn) return outcome;
    Statement s(db(), "DELETE FROM " + *table + " WHERE " + *keyColumn + " = ?1");
    // Deleting a key that is not stored also succeeds, because the statement still runs to its
    // end.
    outcome.ok = s && s.bind(1, key) && s.run();
    return outcome;
}

IdbOutcome IndexedDBDatabase::openKeyCursor(std::string_view store, std::string_view column) {
    const auto table = quoted(store);
    const auto col = quoted(column);
    if (store.empty() || !table || !col || !db()) return {};
    // An empty column name still passes quoted, as a pair of quotes, so emptiness is tested
    // separately here to select all columns.
    Statement s(db(), "SELECT " + (column.empty() ? std::string("*") : *col) + " FROM " + *table);
    return rowArray(s);
}

IdbOutcome IndexedDBDatabase::openCursor(std::string_view store) { return openKeyCursor(store, {}); }

// ---------------------------------------------------------------------------------------------
// IndexedDBBackend

std::string IndexedDBBackend::databasePath(std::string_view name) {
    // The explicit length 2 makes the NUL part of the search set. A slash or a dot name would lead
    // out of the databases folder, and a NUL would cut the path short when it is passed as a C
    // string.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return {};
    const std::string work = FileUtils::getWorkDirectory();
    if (work.empty()) return {};
    // Joined without a separator, so the work directory has to end in a slash.
    return work + "databases/" + std::string(name);
}

IndexedDBBackend::Opened IndexedDBBackend::open(std::string_view name, uint32_t version) {
    Opened opened;
    const std::string path = databasePath(name);
    if (path.empty()) return opened;
    if (!makeDatabaseFolder(path)) return opened;
    auto connection = std::make_shared<IdbConnection>();
    connection->path = path;
    if (sqlite3_open_v2(path.c_str(), &connection->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite may hand out a handle even when opening fails, and it must be closed. The
        // connection is not in the set yet, so closeConnection is not needed.
        sqlite3_close_v2(connection->db);
        return opened;
    }
    // Registered before the remaining setup, so each later failure can undo everything through
    // closeConnection.
    openConnections().push_back(connection);
    // Each operation's commit is on the device before its outcome is reported, and its rollback
    // journal's removal too: a journal a power cut brought back would undo the commit at the next
    // open.
    if (!keepEveryCommit(connection->db)) {
        closeConnection(*connection);
        return opened;
    }
    // The version is kept as its 32-bit pattern (SQLite's user_version is a signed 32-bit
    // number) and read back unsigned, so versions of 2^31 and more stay as asked.
    uint32_t stored = 0;
    {
        Statement s(connection->db, "PRAGMA user_version");
        if (s.step() != SQLITE_ROW) {
            // The version query is still alive here; the v2 close allows that, and the handle is
            // freed when s goes out of scope.
            closeConnection(*connection);
            return opened;
        }
        // Version 3000000000 is stored as -1294967296, and the cast to unsigned turns it back into
        // 3000000000.
        stored = uint32_t(sqlite3_column_int64(s.get(), 0));
    }
    // A new file reads as version 0, so any version from 1 up counts as an upgrade. Asking for an
    // equal or lower version opens the database with its stored version unchanged.
    if (stored < version) {
        if (!exec(connection->db, "PRAGMA user_version = " + std::to_string(int32_t(version)))) {
            closeConnection(*connection);
            return opened;
        }
        opened.upgraded = true;
    }
    opened.database = new IndexedDBDatabase(std::move(connection));
    return opened;
}

bool IndexedDBBackend::deleteDatabase(std::string_view name) {
    const std::string path = databasePath(name);
    // No file could hold a database of that name: there is nothing to delete.
    if (path.empty()) return true;
    // Connections on the file close first: their later operations fail instead of writing into
    // a file that is gone.
    const auto set = openConnections();
    for (const auto& connection : set) {
        if (connection->path == path) closeConnection(*connection);
    }
    bool removed = true;
    // The side files go too: a journal or log left behind could be applied to a new database made
    // under the same name. A failure does not stop the loop, so the other files are still tried.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        if (::unlink((path + suffix).c_str()) != 0 && errno != ENOENT) {
            nativeLog(LogError, "indexedDB: cannot delete %s%s: %s", path.c_str(), suffix, std::strerror(errno));
            removed = false;
        }
    }
    if (!removed) return false;
    // The names are gone from the device before the page hears so: a database a power cut
    // brought back would hold the saves the game deleted. (The folder is synced even when there
    // was nothing to remove: an earlier deletion may have failed at this very step.)
    if (port::syncFolderOf(path)) return true;
    // errno must still be the one syncFolderOf left, so no other call may come between the two.
    if (errno == ENOENT) return true;  // no database was ever made here
    nativeLog(LogError, "indexedDB: cannot sync the deletion of %s: %s", path.c_str(), std::strerror(errno));
    return false;
}

int IndexedDBBackend::compareKeys(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    // memcmp compares bytes as unsigned, so Z sorts before a and ASCII before multi-byte UTF-8.
    // The length test avoids passing it the null pointer an empty view may hold.
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    // The shared part is equal, so length decides: a against ab gives -1.
    return a.size() < b.size() ? -1 : 1;
}

void IndexedDBBackend::closeAll() {
    // Iterates over a copy for the same reason as deleteDatabase: closing a connection changes the
    // live set. Database objects that still exist stay valid but act as closed.
    const auto set = openConnections();
    for (const auto& connection : set) closeConnection(*connection);
    openConnections().clear();
}

size_t IndexedDBBackend::openCount() { return openConnections().size(); }

// Reads and clears the flag in one step. The flag belongs to the calling thread, so this must run
// on the thread that ran the operation.
bool IndexedDBBackend::takeDiskFull() { return std::exchange(tDiskFull, false); }

}  // namespace velto
