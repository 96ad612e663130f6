// The IndexedDB engine on real SQLite files: records and their columns, the row texts, keys and
// counts, put, indexes, versions, names that look like SQL, records too wide for a table, files
// that are no database, deleting a database under open connections, and every write and deletion
// on the device before its outcome.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "port/device/files.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/web/indexeddb/indexeddb.h"
#include "runtime/web/storage/database_file.h"
#include "tests/support/disk_steps.h"
#include "tests/support/file_io.h"
#include "tests/support/sqlite_syncs.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

IdbValue text(std::string t) { return IdbValue::ofText(std::move(t)); }
IdbValue num(double d) { return IdbValue::ofNumber(d); }

// One database on its own work directory, closed at the end.
class IdbEngine : public testing::Test {
protected:
    void SetUp() override { FileUtils::setWorkDirectory(work.path()); }
    void TearDown() override {
        if (db) db->dropRef();
        IndexedDBBackend::closeAll();
        FileUtils::reset();
    }

    IndexedDBDatabase* open(const std::string& name, uint32_t version = 1, bool* upgraded = nullptr) {
        IndexedDBBackend::Opened o = IndexedDBBackend::open(name, version);
        if (upgraded) *upgraded = o.upgraded;
        return o.database;
    }
    void openMain() {
        db = open("main");
        ASSERT_NE(db, nullptr);
    }
    std::string path(const std::string& name) { return work.path() + "/databases/" + name; }

    // A query's rows as "a|b;c|d" (values as SQLite's text), read through a separate connection.
    std::string query(const std::string& name, const std::string& sql) {
        sqlite3* raw = nullptr;
        std::string out;
        if (sqlite3_open_v2(path(name).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
                while (sqlite3_step(s) == SQLITE_ROW) {
                    if (!out.empty()) out += ';';
                    for (int i = 0; i < sqlite3_column_count(s); ++i) {
                        if (i) out += '|';
                        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                        out += t ? std::string(t, size_t(sqlite3_column_bytes(s, i))) : "NULL";
                    }
                }
            } else {
                out = std::string("<error: ") + sqlite3_errmsg(raw) + ">";
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(raw);
        return out;
    }

    TempDir work;
    IndexedDBDatabase* db = nullptr;
};

TEST_F(IdbEngine, FieldsBecomeColumnsByKindAndReadBackAsOneJsonObject) {
    openMain();
    db->createObjectStore("s", "");
    EXPECT_EQ(db->getKeyPath("s"), "id");
    EXPECT_EQ(db->getKeyPath("missing"), "id");
    IdbFields first{{"id", text("a")}, {"n", num(2)}, {"ok", IdbValue::ofBoolean(true)}, {"o", {}}};
    ASSERT_TRUE(db->add("s", first).ok);
    EXPECT_EQ(query("main", "SELECT name FROM pragma_table_info('s')"), "id;n;ok");
    EXPECT_EQ(query("main", "SELECT typeof(id), typeof(n), typeof(ok), ok FROM s"), "text|real|integer|1");
    EXPECT_EQ(db->get("s", "id", text("a")).text, R"({"id":"a","n":2.0,"ok":1})");
    // A later field gets a column; the earlier record reads null there.
    ASSERT_TRUE(db->add("s", {{"id", text("b")}, {"late", num(0.1 + 0.2)}}).ok);
    EXPECT_EQ(db->get("s", "id", text("a")).text, R"({"id":"a","n":2.0,"ok":1,"late":null})");
    // Numbers keep every digit.
    EXPECT_EQ(db->get("s", "id", text("b")).text, R"({"id":"b","n":null,"ok":null,"late":0.30000000000000004})");
    EXPECT_EQ(db->openCursor("s").text,
              R"([{"id":"a","n":2.0,"ok":1,"late":null},{"id":"b","n":null,"ok":null,"late":0.30000000000000004}])");
    EXPECT_EQ(db->openKeyCursor("s", "id").text, R"([{"id":"a"},{"id":"b"}])");
    EXPECT_EQ(db->openCursor("empty").ok, false);
    db->createObjectStore("empty", "k");
    EXPECT_EQ(db->openCursor("empty").text, "[]");
}

TEST_F(IdbEngine, EveryOperationReportsItsOutcome) {
    openMain();
    db->createObjectStore("s", "name");
    ASSERT_TRUE(db->add("s", {{"name", text("x")}, {"v", num(1)}}).ok);
    ASSERT_TRUE(db->add("s", {{"name", num(7)}, {"v", num(2)}}).ok);
    struct Case {
        const char* what;
        IdbOutcome outcome;
        bool ok;
        int64_t count;
        const char* text;
    };
    const Case cases[] = {
        {"duplicate key", db->add("s", {{"name", text("x")}}), false, 0, ""},
        {"no fields", db->add("s", {}), false, 0, ""},
        {"nothing storable", db->add("s", {{"o", {}}}), false, 0, ""},
        {"empty store name", db->add("", {{"name", text("y")}}), false, 0, ""},
        {"missing store", db->add("nope", {{"name", text("y")}}), false, 0, ""},
        {"count all", db->count("s", ""), true, 2, ""},
        {"count by the key path, text", db->count("s", "x"), true, 1, ""},
        {"count by the key path, number", db->count("s", "7"), true, 1, ""},
        {"count of no key", db->count("s", "undefined"), true, 0, ""},
        {"get of a number key", db->get("s", "name", num(7)), false, 0, ""},
        {"get of a missing key", db->get("s", "name", text("zz")), true, 0, ""},
        {"get with an empty key path", db->get("s", "", text("x")), false, 0, ""},
        {"remove of another kind", db->remove("s", {}), false, 0, ""},
        {"remove by number", db->remove("s", num(7)), true, 0, ""},
        {"count after remove", db->count("s", ""), true, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.outcome.ok, c.ok);
        EXPECT_EQ(c.outcome.count, c.count);
        EXPECT_EQ(c.outcome.text, c.text);
    }
    ASSERT_TRUE(db->clear("s").ok);
    EXPECT_EQ(db->count("s", "").count, 0);
    EXPECT_TRUE(db->add("s", {{"name", text("x")}}).ok);
}

TEST_F(IdbEngine, PutReplacesTheStoredRecordOrAddsIt) {
    openMain();
    db->createObjectStore("s", "id");
    ASSERT_TRUE(db->put("s", "id", {{"id", text("k")}, {"a", num(1)}, {"b", num(2)}}).ok);
    // A new field gets its column; a field the record no longer has is cleared.
    ASSERT_TRUE(db->put("s", "id", {{"id", text("k")}, {"a", num(3)}, {"c", text("new")}}).ok);
    EXPECT_EQ(db->get("s", "id", text("k")).text, R"({"id":"k","a":3.0,"b":null,"c":"new"})");
    ASSERT_TRUE(db->put("s", "id", {{"id", text("k")}}).ok);
    EXPECT_EQ(db->get("s", "id", text("k")).text, R"({"id":"k","a":null,"b":null,"c":null})");
    EXPECT_EQ(db->count("s", "").count, 1);
    // Without its key, put adds a record (the page adapter refuses such values before this).
    EXPECT_TRUE(db->put("s", "id", {{"id", {}}, {"a", num(1)}}).ok);
}

TEST_F(IdbEngine, UniqueIndexesHoldFromTheFirstRecordUntilDeleted) {
    openMain();
    db->createObjectStore("users", "id");
    db->createIndex("users", "byMail", "mail", true);
    db->createIndex("users", "byAge", "age", false);
    ASSERT_TRUE(db->add("users", {{"id", text("1")}, {"mail", text("m")}, {"age", num(5)}}).ok);
    EXPECT_FALSE(db->add("users", {{"id", text("2")}, {"mail", text("m")}, {"age", num(5)}}).ok);
    EXPECT_TRUE(db->put("users", "id", {{"id", text("1")}, {"mail", text("m")}}).ok);
    ASSERT_TRUE(db->add("users", {{"id", text("3")}, {"mail", text("n")}, {"age", num(5)}}).ok);
    EXPECT_FALSE(db->put("users", "id", {{"id", text("3")}, {"mail", text("m")}}).ok);
    EXPECT_TRUE(db->hasObjectStore("byMail"));
    db->deleteIndex("users", "byMail");
    EXPECT_FALSE(db->hasObjectStore("byMail"));
    EXPECT_TRUE(db->add("users", {{"id", text("2")}, {"mail", text("m")}}).ok);
}

TEST_F(IdbEngine, NamesThatLookLikeSqlAreOnlyNames) {
    const std::vector<std::string> names = {
        "with space", "a\"b", "\"\"", "[bracket]", "`tick`", "x\"); DROP TABLE victim; --",
        "'; DELETE FROM victim; '", "a\" PRIMARY KEY, evil", "ünï 名前", "*", "victim",
    };
    openMain();
    db->createObjectStore("victim", "id");
    ASSERT_TRUE(db->add("victim", {{"id", text("keep")}, {"v", num(1)}}).ok);
    const std::string victimBefore = query("main", "SELECT sql FROM sqlite_master WHERE tbl_name = 'victim'");
    int made = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        if (name == "victim") {
            // As a field and an index name only.
            ASSERT_TRUE(db->add("victim", {{"id", text("n")}, {name, text("f")}}).ok);
            continue;
        }
        db->createObjectStore(name, name);
        ASSERT_TRUE(db->hasObjectStore(name));
        EXPECT_EQ(db->getKeyPath(name), name);
        db->createIndex(name, name + " idx", name, true);
        ASSERT_TRUE(db->add(name, {{name, text("k")}, {name + "2", text(name)}}).ok);
        EXPECT_FALSE(db->add(name, {{name, text("k")}}).ok);
        EXPECT_EQ(db->count(name, "k").count, 1);
        EXPECT_TRUE(db->put(name, name, {{name, text("k")}, {name + "2", text("again")}}).ok);
        EXPECT_TRUE(db->get(name, name, text("k")).text.find("again") != std::string::npos);
        EXPECT_TRUE(db->remove(name, text("k")).ok);
        EXPECT_EQ(db->count(name, "").count, 0);
        ++made;
    }
    EXPECT_EQ(query("main", "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), std::to_string(made + 1));
    EXPECT_EQ(query("main", "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
              std::to_string(made));
    // The victim's own rows are as they were, plus the one added under its own name.
    EXPECT_EQ(query("main", "SELECT id, v FROM victim ORDER BY id"), "keep|1.0;n|NULL");
    EXPECT_EQ(query("main", "PRAGMA integrity_check"), "ok");
    for (const std::string& name : names) {
        if (name == "victim") continue;
        db->deleteIndex(name, name + " idx");
        db->deleteObjectStore(name);
        EXPECT_FALSE(db->hasObjectStore(name)) << name;
    }
    EXPECT_TRUE(db->hasObjectStore("victim"));
    EXPECT_NE(victimBefore, "");
    // A name with a NUL cannot be written into a statement: refused, not cut short.
    db->createObjectStore(std::string("cut\0off", 7), "id");
    EXPECT_FALSE(db->hasObjectStore("cut"));
    EXPECT_FALSE(db->add("victim", {{"id", text("z")}, {std::string("f\0g", 3), num(1)}}).ok);
}

TEST_F(IdbEngine, ARecordTooWideForATableFailsAndChangesNothing) {
    openMain();
    db->createObjectStore("s", "id");
    ASSERT_TRUE(db->add("s", {{"id", text("a")}, {"x", num(1)}}).ok);
    IdbFields wide{{"id", text("b")}};
    for (int i = 0; i < 2100; ++i) wide.emplace_back("f" + std::to_string(i), num(i));
    EXPECT_FALSE(db->add("s", wide).ok);
    EXPECT_FALSE(db->put("s", "id", wide).ok);
    wide[0].second = text("a");
    EXPECT_FALSE(db->put("s", "id", wide).ok);
    EXPECT_EQ(query("main", "SELECT count(*) FROM pragma_table_info('s')"), "2");
    EXPECT_EQ(db->openCursor("s").text, R"([{"id":"a","x":1.0}])");
    EXPECT_TRUE(db->add("s", {{"id", text("c")}, {"y", num(2)}}).ok);
}

TEST_F(IdbEngine, TextsKeepEveryUnitAndWellFormedTextIsPlainUtf8) {
    openMain();
    db->createObjectStore("s", "id");
    // NUL, a lone high and a lone low surrogate (as their three-byte forms), quotes, a
    // backslash, a control character and well-formed non-ASCII text.
    const std::string value = std::string("a\0b", 3) + "\xED\xA0\x80|\xED\xB0\x80|'\"\\\x01|é𝄞";
    ASSERT_TRUE(db->add("s", {{"id", text("k")}, {"v", text(value)}}).ok);
    EXPECT_EQ(query("main", "SELECT length(CAST(v AS BLOB)) FROM s"), std::to_string(value.size()));
    EXPECT_EQ(query("main", "SELECT hex(CAST(v AS BLOB)) FROM s WHERE id = 'k'").substr(0, 6), "610062");
    EXPECT_EQ(db->get("s", "id", text("k")).text,
              "{\"id\":\"k\",\"v\":\"a\\u0000b\\ud800|\\udc00|'\\\"\\\\\\u0001|é𝄞\"}");
    // A stored text that is no UTF-8 at all reads as U+FFFD, still valid JSON.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path("main").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO s (id, v) VALUES ('bad', CAST(x'ff41c0' AS TEXT))", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    EXPECT_EQ(db->get("s", "id", text("bad")).text, "{\"id\":\"bad\",\"v\":\"\xEF\xBF\xBD" "A\xEF\xBF\xBD\"}");
}

TEST_F(IdbEngine, VersionsOnlyGrowAndKeepAllThirtyTwoBits) {
    struct Step {
        uint32_t version;
        bool upgraded;
        const char* stored;  // PRAGMA user_version afterwards (signed 32-bit)
    };
    const Step steps[] = {
        {0, false, "0"},          {1, true, "1"},          {1, false, "1"},
        {0x80000000u, true, "-2147483648"}, {0x80000000u, false, "-2147483648"},
        {5, false, "-2147483648"}, {0xFFFFFFFFu, true, "-1"}, {0xFFFFFFFEu, false, "-1"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.version);
        bool upgraded = false;
        IndexedDBDatabase* d = open("v", s.version, &upgraded);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(upgraded, s.upgraded);
        d->close();
        d->dropRef();
        EXPECT_EQ(query("v", "PRAGMA user_version"), s.stored);
    }
}

TEST_F(IdbEngine, NamesThatAreNotOneFileNameOpenNothing) {
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "../escape", std::string("nul\0x", 5)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(name), nullptr);
        IndexedDBBackend::deleteDatabase(name);
    }
    EXPECT_EQ(IndexedDBBackend::openCount(), 0u);
    EXPECT_FALSE(fileExists(work.path() + "/escape"));
    EXPECT_FALSE(fileExists(path("nul")));
}

TEST_F(IdbEngine, AFileThatIsNoDatabaseFailsToOpenAndIsLeftAsItWas) {
    std::mt19937 random(7);
    std::vector<std::string> files = {
        "not a database at all",
        std::string("SQLite format 3\0", 16) + std::string(200, '\xff'),
        std::string(4096, '\0'),
    };
    for (int i = 0; i < 20; ++i) {
        std::string bytes(size_t(random() % 8192 + 1), '\0');
        for (char& c : bytes) c = char(random());
        files.push_back(bytes);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string name = "junk" + std::to_string(i);
        work.write("databases/" + name, files[i]);
        IndexedDBDatabase* d = open(name);
        if (d) {
            // A page of zeros passes as an empty database header only when SQLite says so;
            // whatever opens must still answer every operation.
            d->createObjectStore("s", "id");
            d->add("s", {{"id", text("a")}});
            d->openCursor("s");
            d->close();
            d->dropRef();
            continue;
        }
        EXPECT_EQ(readFile(path(name)), files[i]);
    }
    EXPECT_EQ(IndexedDBBackend::openCount(), 0u);
}

TEST_F(IdbEngine, ADatabaseWhosePagesWereDamagedAnswersEveryOperationWithoutCrashing) {
    openMain();
    db->createObjectStore("s", "id");
    db->createIndex("s", "i", "v", true);
    for (int i = 0; i < 40; ++i)
        db->add("s", {{"id", text("k" + std::to_string(i))}, {"v", num(i)}, {"t", text(std::string(300, 'x'))}});
    db->close();
    const std::string good = readFile(path("main"));
    ASSERT_GT(good.size(), 4096u);
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        std::string bad = good;
        for (int k = 0; k < 12; ++k) bad[size_t(random() % bad.size())] = char(random());
        work.write("databases/damaged", bad);
        IndexedDBDatabase* d = open("damaged");
        if (!d) continue;
        d->getKeyPath("s");
        d->openCursor("s");
        d->count("s", "k1");
        d->get("s", "id", text("k5"));
        d->add("s", {{"id", text("new")}, {"v", num(-1)}});
        d->put("s", "id", {{"id", text("k7")}, {"v", num(-2)}});
        d->remove("s", text("k9"));
        d->close();
        d->dropRef();
    }
    EXPECT_EQ(IndexedDBBackend::openCount(), 0u);
}

TEST_F(IdbEngine, DeletingADatabaseClosesItsConnectionsFirst) {
    openMain();
    db->createObjectStore("s", "id");
    ASSERT_TRUE(db->add("s", {{"id", text("a")}}).ok);
    IndexedDBDatabase* other = open("other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(IndexedDBBackend::openCount(), 2u);
    work.write("databases/main-journal", "stale");
    IndexedDBBackend::deleteDatabase("main");
    EXPECT_FALSE(fileExists(path("main")));
    EXPECT_FALSE(fileExists(path("main-journal")));
    EXPECT_EQ(IndexedDBBackend::openCount(), 1u);
    EXPECT_FALSE(db->add("s", {{"id", text("b")}}).ok);
    EXPECT_FALSE(db->isOpen());
    EXPECT_EQ(db->getKeyPath("s"), "id");
    EXPECT_FALSE(fileExists(path("main")));
    // The other database is untouched; a new open starts over with an upgrade.
    EXPECT_TRUE(other->isOpen());
    bool upgraded = false;
    IndexedDBDatabase* again = open("main", 1, &upgraded);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(upgraded);
    EXPECT_FALSE(again->hasObjectStore("s"));
    IndexedDBBackend::closeAll();
    EXPECT_EQ(IndexedDBBackend::openCount(), 0u);
    EXPECT_FALSE(other->isOpen());
    EXPECT_FALSE(again->count("s", "").ok);
    other->dropRef();
    again->dropRef();
}

// A write reports its outcome once its commit is on the device: the database file synced and
// its rollback journal deleted with the folder synced after it (a journal a power cut brought
// back would roll the commit back at the next open). The folder made for the first database is
// kept in its parent before the open answers.
TEST_F(IdbEngine, EveryWriteIsKeptAcrossAPowerCutBeforeItsOutcome) {
    SqliteSyncRecorder syncs;
    DiskStepRecorder folders;
    openMain();
    EXPECT_TRUE(folders.folderSynced(work.path()));
    {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db->connection(), "PRAGMA synchronous", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), kKeptCommitsSynchronous);
        sqlite3_finalize(s);
    }
    db->createObjectStore("s", "id");
    const std::vector<std::pair<const char*, std::function<IdbOutcome()>>> writes = {
        {"add", [&] { return db->add("s", {{"id", text("a")}, {"v", num(1)}}); }},
        {"add with a new column", [&] { return db->add("s", {{"id", text("b")}, {"w", num(2)}}); }},
        {"put over a record", [&] { return db->put("s", "id", {{"id", text("a")}, {"v", num(3)}}); }},
        {"put of a new record", [&] { return db->put("s", "id", {{"id", text("c")}, {"v", num(4)}}); }},
        {"remove", [&] { return db->remove("s", text("b")); }},
        {"clear", [&] { return db->clear("s"); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        syncs.clear();
        ASSERT_TRUE(write().ok);
        const long file = syncs.find(SqliteSyncStep::Sync, path("main"));
        const long journal = syncs.find(SqliteSyncStep::Delete, path("main-journal"));
        EXPECT_GE(file, 0);
        ASSERT_GE(journal, 0);
        EXPECT_LT(file, journal);
        EXPECT_TRUE(syncs.steps()[size_t(journal)].folderSynced);
    }
    // Deleting it: the folder that held its files is synced before the answer, so a power cut
    // cannot bring back the saves the game deleted.
    folders.clear();
    ASSERT_TRUE(IndexedDBBackend::deleteDatabase("main"));
    EXPECT_FALSE(fileExists(path("main")));
    EXPECT_TRUE(folders.folderSynced(port::folderOfPath(path("main"))));
}

// A deletion the device could not keep answers false: the files are gone for every reader, but a
// power cut could bring them back. A retry, with nothing left to remove, syncs the folder again
// and holds; deleting in a work directory that never held a database holds without a step.
TEST_F(IdbEngine, ADeletionWhoseFolderCannotBeSyncedFails) {
    {
        DiskStepRecorder steps;
        EXPECT_TRUE(IndexedDBBackend::deleteDatabase("never"));
        EXPECT_EQ(steps.size(), 0u);
    }
    openMain();
    db->createObjectStore("s", "id");
    ASSERT_TRUE(db->add("s", {{"id", text("slot")}}).ok);
    const std::string folder = port::folderOfPath(path("main"));
    {
        DiskStepFailure failure(port::DiskStep::SyncFolder, folder);
        EXPECT_FALSE(IndexedDBBackend::deleteDatabase("main"));
    }
    EXPECT_FALSE(fileExists(path("main")));
    EXPECT_FALSE(db->isOpen());
    DiskStepRecorder steps;
    EXPECT_TRUE(IndexedDBBackend::deleteDatabase("main"));
    EXPECT_TRUE(steps.folderSynced(folder));
}

TEST_F(IdbEngine, KeysCompareAsUnsignedBytesWithPrefixesFirst) {
    struct Case {
        std::string a, b;
        int expected;
    };
    const Case cases[] = {{"ab", "a", 1}, {"a", "b", -1}, {"", "", 0}, {"", "a", -1},
                          {"\xC3\xA9", "z", 1}, {std::string("a\0", 2), "a", 1}, {"same", "same", 0}};
    for (const Case& c : cases) EXPECT_EQ(IndexedDBBackend::compareKeys(c.a, c.b), c.expected) << c.a << " " << c.b;
}

}  // namespace
}  // namespace velto::test
