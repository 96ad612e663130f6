// WebStorage over both localStorage back-ends, the session maps and the identities: items kept
// exactly (every UTF-16 unit), replaced, removed and cleared, read back by a new store object;
// refused writes that keep the old value; a disk that takes no writes; every write synced before
// it returns (SQLite's log, the suite's journal), a removal the journal cannot keep refused; the
// key list; database paths and their folders; files that are not ours to overwrite.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/device/plist.h"
#include "port/device/user_defaults.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/web/storage/database_file.h"
#include "runtime/web/storage/local_storage.h"
#include "runtime/web/storage/sqlite_storage.h"
#include "runtime/web/storage/web_storage.h"
#include "tests/runtime/web/storage/storage_test_support.h"
#include "tests/support/disk_steps.h"
#include "tests/support/file_io.h"
#include "tests/support/log_capture.h"
#include "tests/support/sqlite_syncs.h"
#include "tests/support/work_cost.h"

namespace velto::test {
namespace {

std::string get(std::string_view key) {
    bool missing = false;
    std::string value = WebStorage::getItem(key, missing);
    return missing ? "<missing>" : value;
}

std::string sessionGet(std::string_view key) {
    bool missing = false;
    std::string value = WebStorage::sessionGetItem(key, missing);
    return missing ? "<missing>" : value;
}

// A pragma's value on a connection, as text.
std::string pragma(sqlite3* db, const std::string& name) {
    sqlite3_stmt* s = nullptr;
    std::string value = "<none>";
    if (sqlite3_prepare_v2(db, ("PRAGMA " + name).c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return value;
}

bool logged(const LogCapture& log, std::string_view text) {
    for (const std::string& line : log.texts("ERROR"))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// ---- both back-ends ------------------------------------------------------------------------------

class WebStorageTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override { home.start(GetParam()); }
    StorageHome home;
};

INSTANTIATE_TEST_SUITE_P(Backends, WebStorageTest, testing::Values(Backend::Local, Backend::Sqlite), backendName);

TEST_P(WebStorageTest, ItemsKeepEveryUnitAndAreReadBackByANewStore) {
    const char16_t nul[] = {u'a', 0, u'b'};
    const std::vector<std::pair<std::string, std::string>> items = {
        {"plain", "value"},
        {"quotes \"'`", "it's \"quoted\""},
        {"'); DROP TABLE data; --", "x'); DELETE FROM data; --"},
        {"empty", ""},
        {"", "empty key"},
        {units(std::u16string_view(nul, 3)), units(std::u16string_view(nul, 3))},
        {units({char16_t(0xD800)}), units({char16_t(0xDC00), u'x', char16_t(0xD83D)})},
        {units(u"\U0001F600 \u4e2d"), units(u"\U0001F600 \u4e2d")},
        // Keys that look like the escaped form the user-defaults suite uses for the two above.
        {units(u"\ufdd0"), "escape mark alone"},
        {units(u"\ufdd0") + "610062", "looks escaped"},
        {units(u"\ufdd0") + "zz", "not hex"},
    };
    for (const auto& [key, value] : items) ASSERT_TRUE(WebStorage::setItem(key, value)) << key;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [key, value] : items) EXPECT_EQ(get(key), value) << testing::PrintToString(key);
        EXPECT_EQ(get("never set"), "<missing>");
        EXPECT_EQ(get(units({u'a'})), "<missing>");
        home.reopen();
    }
    ASSERT_TRUE(WebStorage::setItem("plain", "replaced"));
    home.reopen();
    EXPECT_EQ(get("plain"), "replaced");
}

TEST_P(WebStorageTest, RemoveAndClearReachTheDisk) {
    for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(WebStorage::setItem(key, key));
    WebStorage::removeItem("a");
    WebStorage::removeItem("not there");
    home.reopen();
    EXPECT_EQ(get("a"), "<missing>");
    EXPECT_EQ(get("b"), "b");
    WebStorage::clear();
    home.reopen();
    EXPECT_EQ(get("b"), "<missing>");
    EXPECT_EQ(get("c"), "<missing>");
    if (auto* local = dynamic_cast<LocalStorage*>(WebStorage::store())) {
        ASSERT_NE(local->suite(), nullptr);
        EXPECT_TRUE(local->suite()->dictionaryRepresentation().empty());
    }
    ASSERT_TRUE(WebStorage::setItem("after", "clear"));
    EXPECT_EQ(get("after"), "clear");
}

// A write the store cannot keep (over SQLite's length limit, or a suite file larger than the
// user defaults would load again) answers false, logs, and the old value stays, also on disk.
TEST_P(WebStorageTest, AWriteThatStoresNothingKeepsTheOldValue) {
    LogCapture log;
    ASSERT_TRUE(WebStorage::setItem("k", "old"));
    ASSERT_TRUE(WebStorage::setItem("other", "kept"));
    std::string huge;
    if (auto* sqlite = dynamic_cast<SqliteStorage*>(WebStorage::store())) {
        sqlite3_limit(sqlite->connection(), SQLITE_LIMIT_LENGTH, 4096);
        huge.assign(5000, 'v');
    } else {
        huge.assign(port::UserDefaults::kMaxFileSize + 1, 'v');
    }
    EXPECT_FALSE(WebStorage::setItem("k", huge));
    EXPECT_FALSE(WebStorage::setItem(huge, "value"));
    EXPECT_EQ(get("k"), "old");
    EXPECT_EQ(get(huge), "<missing>");
    EXPECT_TRUE(logged(log, GetParam() == Backend::Sqlite ? "SqliteStorage::execSql fail,errCode:18" : "LocalStorage::setItem fail"));
    home.reopen();
    EXPECT_EQ(get("k"), "old");
    EXPECT_EQ(get("other"), "kept");
    ASSERT_TRUE(WebStorage::setItem("k", "new"));
    EXPECT_EQ(get("k"), "new");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.dir.path()))
        EXPECT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
}

// While the disk takes no writes (full, or a home the process may only read), the page is told of
// every change that could not be kept and of nothing else: removing an item that is there, or
// clearing a store that holds items, fails and they stay; removing a key that is not there, or
// clearing an empty store, holds, also after other writes failed.
TEST_P(WebStorageTest, WhileTheDiskTakesNoWritesOnlyChangesToWhatIsThereFail) {
    ASSERT_TRUE(WebStorage::setItem("k", "old"));
    LogCapture log;
    testing::internal::CaptureStderr();
    refuseWrites(true);
    EXPECT_FALSE(WebStorage::setItem("k", "new"));
    EXPECT_FALSE(WebStorage::setItem("added", "x"));
    EXPECT_TRUE(WebStorage::removeItem("never set"));
    EXPECT_TRUE(WebStorage::removeItem("added"));
    EXPECT_FALSE(WebStorage::removeItem("k"));
    EXPECT_FALSE(WebStorage::clear());
    EXPECT_EQ(get("k"), "old");
    refuseWrites(false);
    home.reopen();
    EXPECT_EQ(get("k"), "old");
    EXPECT_EQ(get("added"), "<missing>");
    ASSERT_TRUE(WebStorage::removeItem("k"));
    refuseWrites(true);
    EXPECT_FALSE(WebStorage::setItem("k", "x"));
    EXPECT_TRUE(WebStorage::clear());
    EXPECT_TRUE(WebStorage::removeItem("k"));
    refuseWrites(false);
    testing::internal::GetCapturedStderr();
    home.reopen();
    EXPECT_EQ(get("k"), "<missing>");
}

// ---- the SQLite back-end -------------------------------------------------------------------------

// A write returns once its commit is synced in the write-ahead log: a power cut keeps what the
// device holds, not what the page cache held.
TEST(SqliteStorageTest, EveryWriteIsSyncedInTheLogBeforeItReturns) {
    SqliteSyncRecorder syncs;
    StorageHome home;
    home.start(Backend::Sqlite);
    auto* store = dynamic_cast<SqliteStorage*>(WebStorage::store());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(pragma(store->connection(), "journal_mode"), "wal");
    EXPECT_EQ(pragma(store->connection(), "synchronous"), std::to_string(kKeptCommitsSynchronous));
    const std::string log = home.work() + "store.db-wal";
    const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
        {"set", [] { return WebStorage::setItem("k", "v"); }},
        {"replace", [] { return WebStorage::setItem("k", "w"); }},
        {"remove", [] { return WebStorage::removeItem("k"); }},
        {"set another", [] { return WebStorage::setItem("a", "1"); }},
        {"clear", [] { return WebStorage::clear(); }},
    };
    for (const auto& [what, write] : writes) {
        syncs.clear();
        ASSERT_TRUE(write()) << what;
        EXPECT_GE(syncs.find(SqliteSyncStep::Sync, log), 0) << what;
    }
}

TEST(SqliteStorageTest, KeyListReportsTheFileSizeAndEveryKey) {
    StorageHome home;
    home.start(Backend::Sqlite);
    ASSERT_TRUE(WebStorage::setItem("a", "1"));
    ASSERT_TRUE(WebStorage::setItem(units({u'q', u'"', 0, char16_t(0xD800)}), "2"));
    const std::string path = home.work() + "store.db";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const std::string expected = "{\"limitSize\":10240,\"currentSize\":" + std::to_string(st.st_size / 1024) +
                                 ",\"keys\":[\"a\",\"q\\\"\\u0000" + units({char16_t(0xD800)}) + "\"]}";
    EXPECT_EQ(WebStorage::getItemKeyList(), expected);
    // The file gone from under the open connection: its size cannot be read.
    std::filesystem::remove(path);
    EXPECT_EQ(WebStorage::getItemKeyList().substr(0, 35), "{\"limitSize\":10240,\"currentSize\":2,");
}

TEST(SqliteStorageTest, RelativeDatabasePathsLiveUnderTheWorkDirectoryAbsoluteOnesAsGiven) {
    StorageHome home;
    const std::string absolute = home.dir.path() + "/elsewhere/abs.db";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nested/deeper/store.db", home.work() + "nested/deeper/store.db"},
        {"flat.db", home.work() + "flat.db"},
        {absolute, absolute},
    };
    for (const auto& [option, path] : cases) {
        EXPECT_EQ(WebStorage::databasePath(option), path);
        // The folders made for the file are kept in their parents before a write is acknowledged.
        std::vector<std::filesystem::path> made;
        for (auto f = std::filesystem::path(path).parent_path(); !std::filesystem::exists(f); f = f.parent_path())
            made.push_back(f);
        DiskStepRecorder steps;
        RuntimeOptions::set(option_keys::kLocalStorageDb, option);
        WebStorage::init("http://game.example/");
        ASSERT_TRUE(WebStorage::setItem("k", option));
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        for (const auto& folder : made) EXPECT_TRUE(steps.folderSynced(folder.parent_path().string())) << folder;
    }
}

// A file at the database path that is not a database is neither used nor overwritten.
TEST(SqliteStorageTest, AGarbageFileIsLeftAloneAndEveryWriteFails) {
    StorageHome home;
    const std::string garbage(3000, '\x5a');
    const std::string path = home.dir.write("work/store.db", garbage);
    LogCapture log;
    home.start(Backend::Sqlite);
    EXPECT_TRUE(logged(log, "SqliteStorage::execSql fail,errCode:26"));
    EXPECT_FALSE(WebStorage::setItem("k", "v"));
    EXPECT_EQ(get("k"), "<missing>");
    WebStorage::clear();
    WebStorage::shutdown();
    EXPECT_EQ(readFile(path), garbage);
}

TEST(SqliteStorageTest, AFileThatCannotBeOpenedLeavesAStoreWithoutConnection) {
    StorageHome home;
    std::filesystem::create_directories(home.work() + "folder.db");
    LogCapture log;
    home.start(Backend::Sqlite, "http://game.example/", "folder.db");
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"sqlite3_open fail,dbName:" + home.work() + "folder.db"});
    EXPECT_FALSE(WebStorage::setItem("k", "v"));
    EXPECT_EQ(get("k"), "<missing>");
    EXPECT_EQ(WebStorage::getItemKeyList(), "");
    WebStorage::removeItem("k");
    WebStorage::clear();
}

// ---- the user-defaults back-end ------------------------------------------------------------------

TEST(LocalStorageTest, SuitesAreNamedFromTheIdentityAndNeverTheAppsOwnFile) {
    const std::string own = port::UserDefaults::fileNameForBundleIdentifier(port::Bundle::main().bundleIdentifier());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"game.example", "game.example.plist"},
        {"", "localStorage.plist"},
        {"../../etc/passwd", "_.._.._etc_passwd.plist"},
        {"host:8080", "host_8080.plist"},
        {port::Bundle::main().bundleIdentifier(), own + ".localStorage.plist"},
    };
    for (const auto& [identity, name] : cases) {
        EXPECT_EQ(LocalStorage::suiteFileName(identity), name) << identity;
        EXPECT_NE(LocalStorage::suiteFileName(identity), own + ".plist");
    }
}

TEST(LocalStorageTest, KeyListIsUnsupportedAndLoggedEachTime) {
    StorageHome home;
    home.start(Backend::Local);
    ASSERT_TRUE(WebStorage::setItem("a", "1"));
    LogCapture log;
    EXPECT_EQ(WebStorage::getItemKeyList(), "");
    EXPECT_EQ(WebStorage::getItemKeyList(), "");
    EXPECT_EQ(log.texts("ERROR"), (std::vector<std::string>{"LocalStorage::getItemKeyList", "LocalStorage::getItemKeyList"}));
}

// The suite file keeps well-formed text as strings (its UTF-8 bytes), and sets apart only what a
// property list cannot hold as text. Once the store has closed, the file alone holds every item.
TEST(LocalStorageTest, WellFormedTextIsStoredAsTextInTheSuite) {
    StorageHome home;
    home.start(Backend::Local);
    ASSERT_TRUE(WebStorage::setItem(units(u"\u4e2d"), units(u"\U0001F600")));
    ASSERT_TRUE(WebStorage::setItem("lone", units({char16_t(0xD800)})));
    WebStorage::shutdown();
    port::UserDefaults reader(port::AppPaths::preferences() + "/game.example.plist");
    EXPECT_EQ(reader.objectForKey(units(u"\u4e2d")).asString(), units(u"\U0001F600"));
    EXPECT_TRUE(reader.objectForKey("lone").isData());
}

// A set costs the same however many keys the suite holds. One run measures a thousand sets on an
// empty suite and a thousand on a suite of 7,000 items that a store without a journal wrote (as
// earlier versions of this one did, one file): there a set (and a remove) goes to the journal,
// the suite file is not rewritten, and the median set is within three times the median on the
// empty suite. A set's cost is the process's CPU time over it, not the time on the wall: the wait
// for the disk's sync and for cores that other programs hold is no work of the store's, and on a
// shared machine it moves from one thousand sets to the next by far more than three times. The
// medians leave out the odd set that a page fault or a move to another core made dear.
TEST(LocalStorageTest, ASetCostsTheSameAtEightThousandKeysAsAtOneThousand) {
    constexpr int kKeys = 8000, kWindow = 1000;
    const auto value = [](int i) { return "value number " + std::to_string(i); };
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    StorageHome home;
    home.start(Backend::Local, "http://small.example/index.html");
    port::Dictionary earlier;
    for (int i = 0; i < kKeys - kWindow; ++i) earlier.emplace("key" + std::to_string(i), port::Value(value(i)));
    const std::string file = port::AppPaths::preferences() + "/big.example.plist";
    ASSERT_TRUE(port::PropertyList::writeFile(file, port::Value(std::move(earlier)), port::PlistFormat::Binary));

    const auto timedSets = [&](int from, int to) {
        std::vector<double> times;
        for (int i = from; i < to; ++i) {
            const double seconds = cpuSecondsOf([&] { EXPECT_TRUE(WebStorage::setItem("key" + std::to_string(i), value(i))); });
            times.push_back(seconds * 1e6);
        }
        return median(times);
    };
    const double atFirst = timedSets(0, kWindow);
    home.start(Backend::Local, "http://big.example/index.html");
    EXPECT_EQ(get("key6999"), value(6999));
    ino_t inode = 0;
    int rewrites = 0;
    const auto rewritten = [&] {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || st.st_ino == inode) return;
        inode = st.st_ino;
        ++rewrites;
    };
    rewritten();
    // The first change starts the journal (and writes the file once more).
    ASSERT_TRUE(WebStorage::setItem("start", "journal"));
    rewritten();
    const double atLast = timedSets(kKeys - kWindow, kKeys);
    rewritten();
    for (int i = 0; i < kWindow; ++i) WebStorage::removeItem("key" + std::to_string(i * 7));
    rewritten();
    RecordProperty("median set at up to 1,000 keys (CPU us)", int(atFirst));
    RecordProperty("median set at 7,000 to 8,000 keys (CPU us)", int(atLast));
    EXPECT_EQ(rewrites, 2);
    EXPECT_LE(atLast, 3 * atFirst) << atFirst << " us of CPU a set at first, " << atLast << " us at 8,000 keys";
    home.reopen();
    EXPECT_EQ(get("key7999"), value(7999));
    EXPECT_EQ(get("key7"), "<missing>");
    EXPECT_EQ(get("key8"), value(8));
}

// A change returns once it is on the device: its record synced in the suite's journal, so that a
// removal or a clear the page was told of does not come back after a power cut (nor a set go
// missing). Removing what is not there, or clearing an empty store, writes nothing. The steps
// each change made under the preferences folder ("S" a file's sync, "D" a folder's, "R" a rename).
TEST(LocalStorageTest, EveryChangeIsSyncedInTheJournalBeforeItReturns) {
    StorageHome home;
    home.start(Backend::Local);
    const std::string preferences = port::AppPaths::preferences() + "/";
    // The first change starts the journal.
    ASSERT_TRUE(WebStorage::setItem("first", "1"));
    const std::vector<std::tuple<const char*, std::function<bool()>, const char*>> changes = {
        {"set", [] { return WebStorage::setItem("k", "v"); }, "S game.example.plist.journal"},
        {"replace", [] { return WebStorage::setItem("k", "w"); }, "S game.example.plist.journal"},
        {"remove", [] { return WebStorage::removeItem("k"); }, "S game.example.plist.journal"},
        {"remove what is not there", [] { return WebStorage::removeItem("k"); }, ""},
        {"set another", [] { return WebStorage::setItem("a", "1"); }, "S game.example.plist.journal"},
        {"clear", [] { return WebStorage::clear(); }, "S game.example.plist.journal"},
        {"clear an empty store", [] { return WebStorage::clear(); }, ""},
    };
    for (const auto& [what, change, expected] : changes) {
        DiskStepRecorder steps;
        ASSERT_TRUE(change()) << what;
        std::string made;
        for (const DiskStepRecord& step : steps.steps()) {
            if (step.path.rfind(preferences, 0) != 0) continue;
            made += std::string(made.empty() ? "" : "|") + "SDFRX"[int(step.step)] + " " + step.path.substr(preferences.size());
        }
        EXPECT_EQ(made, expected) << what;
    }
    home.reopen();
    EXPECT_EQ(get("first"), "<missing>");
}

// A removal or clear whose record the device fails to keep is told to the page, and the items
// stay, in memory and in the suite a later start reads.
TEST(LocalStorageTest, ARemovalTheJournalCannotKeepFailsAndTheItemsStay) {
    StorageHome home;
    home.start(Backend::Local);
    ASSERT_TRUE(WebStorage::setItem("k", "v"));
    ASSERT_TRUE(WebStorage::setItem("other", "o"));
    {
        DiskStepFailure failure(port::DiskStep::SyncFile, port::AppPaths::preferences() + "/game.example.plist.journal");
        LogCapture log;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(WebStorage::removeItem("k"));
        EXPECT_FALSE(WebStorage::clear());
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(logged(log, "LocalStorage::removeItem fail,key:k"));
        EXPECT_TRUE(logged(log, "LocalStorage::clear fail"));
        EXPECT_EQ(get("k"), "v");
    }
    home.reopen();
    EXPECT_EQ(get("k"), "v");
    EXPECT_EQ(get("other"), "o");
    ASSERT_TRUE(WebStorage::removeItem("k"));
    home.reopen();
    EXPECT_EQ(get("k"), "<missing>");
}

// A write the disk refuses (the folder gone: as a full disk, the file is not replaced) answers
// false, and the value that never reached the disk is not written later by another item's save.
TEST(LocalStorageTest, AWriteTheDiskRefusesIsNotSavedLater) {
    StorageHome home;
    home.start(Backend::Local);
    ASSERT_TRUE(WebStorage::setItem("k", "old"));
    const std::string preferences = port::AppPaths::preferences();
    std::filesystem::rename(preferences, preferences + ".away");
    LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WebStorage::setItem("k", "new"));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged(log, "LocalStorage::setItem fail,key:k"));
    EXPECT_EQ(get("k"), "old");
    std::filesystem::rename(preferences + ".away", preferences);
    ASSERT_TRUE(WebStorage::setItem("other", "saved"));
    home.reopen();
    EXPECT_EQ(get("k"), "old");
    EXPECT_EQ(get("other"), "saved");
}

// ---- identities and session maps -----------------------------------------------------------------

// In mode 0 the identity is the page's origin, host and any port not its scheme's own, in the one
// spelling its folder is named by; a canonical spelling keeps the name stores had before.
TEST(WebStorageIdentityTest, IdentityComesFromTheUrlHostInMode0AndTheOptionOtherwise) {
    StorageHome home;
    struct Case {
        const char* mode;
        const char* url;
        const char* option;
        const char* identity;
    };
    const Case cases[] = {
        {"0", "http://game.example/index.html", "ignored", "game.example"},
        {"0", "https://cdn.example:8443/g/index.html?x=1", nullptr, "cdn.example:8443"},
        {"0", "http://127.0.0.1:8000/index.html", nullptr, "127.0.0.1:8000"},
        {"0", "http://[::1]:8080/", nullptr, "[::1]:8080"},
        // Every spelling of one origin is that origin: its folder's, whatever the URL said.
        {"0", "http://127.1:8000/", nullptr, "127.0.0.1:8000"},
        {"0", "http://2130706433:8000/", nullptr, "127.0.0.1:8000"},
        {"0", "http://player:secret@127.0.0.1:8000/", nullptr, "127.0.0.1:8000"},
        {"0", "HTTP://Game.Example:80/a", nullptr, "game.example"},
        {"0", "https://cdn.example:0443/", nullptr, "cdn.example"},
        {"0", "http://[0:0:0:0:0:0:0:1]:8080/", nullptr, "[::1]:8080"},
        {"0", "http://[::FFFF:127.0.0.1]/", nullptr, "[::ffff:127.0.0.1]"},
        {"0", "", nullptr, ""},
        {"1", "", "wx-app-id", "wx-app-id"},
        {"2", "http://game.example/", "mini", "mini"},
        {"2", "http://game.example/", nullptr, ""},
    };
    for (const Case& c : cases) {
        RuntimeOptions::clear();
        RuntimeOptions::set(option_keys::kRuntimeMode, c.mode);
        if (c.option) RuntimeOptions::set(option_keys::kWxIdentification, c.option);
        WebStorage::init(c.url);
        EXPECT_EQ(WebStorage::identity(), c.identity) << c.url;
    }
}

// Earlier builds named a page's suite by its URL's host as written: the origin's identity takes
// that suite while it has none of its own (a kill between the two renames leaves the suite file
// to follow at the next start), and keeps its own once it has one.
TEST(WebStorageIdentityTest, TheSuiteAnEarlierBuildNamedByTheUrlsSpellingIsTheOrigins) {
    namespace fs = std::filesystem;
    struct Case {
        const char* url;
        const char* earlier;  // the identity an earlier build gave the url
    } cases[] = {
        {"http://game.example:80/index.html", "game.example:80"},
        {"https://cdn.example:443/", "cdn.example:443"},
        {"http://player@127.0.0.1:8000/", "player@127.0.0.1:8000"},
        {"http://127.1:8000/", "127.1:8000"},
        {"http://[0:0:0:0:0:0:0:1]:8080/", "[0:0:0:0:0:0:0:1]:8080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto suite = [](std::string_view identity) {
            return port::AppPaths::preferences() + "/" + LocalStorage::suiteFileName(identity);
        };
        {
            StorageHome home;
            {
                LocalStorage earlier(c.earlier);
                ASSERT_TRUE(earlier.setItem("k", "saved earlier"));
            }
            home.start(Backend::Local, c.url);
            ASSERT_NE(WebStorage::identity(), c.earlier);
            EXPECT_EQ(get("k"), "saved earlier");
            EXPECT_FALSE(fs::exists(suite(c.earlier)));
            EXPECT_TRUE(fs::exists(suite(WebStorage::identity())));
            // One that appears beside it later stays beside it.
            {
                LocalStorage again(c.earlier);
                ASSERT_TRUE(again.setItem("k", "written by an earlier build again"));
            }
            ASSERT_TRUE(WebStorage::setItem("k", "the origin's"));
            home.reopen();
            EXPECT_EQ(get("k"), "the origin's");
            EXPECT_TRUE(fs::exists(suite(c.earlier)));
        }
        {
            // Cut after the journal's rename: the suite file follows at the next start.
            StorageHome home;
            {
                LocalStorage earlier(c.earlier);
                ASSERT_TRUE(earlier.setItem("k", "saved earlier"));
            }
            RuntimeOptions::set(option_keys::kRuntimeMode, "0");
            WebStorage::init(c.url);
            const std::string identity = WebStorage::identity();
            WebStorage::shutdown();
            fs::rename(suite(identity), suite(c.earlier));
            std::ofstream(suite(identity) + ".journal") << "";
            home.start(Backend::Local, c.url);
            EXPECT_EQ(get("k"), "saved earlier");
            EXPECT_FALSE(fs::exists(suite(c.earlier)));
        }
    }
}

// Entered by its canonical spelling, a page finds the suite an earlier build kept for a page of
// its origin entered by another (a numeric form of the address), the first by name when there
// are several; a suite of another origin, or one whose name only looks alike, stays where it is.
TEST(WebStorageIdentityTest, ACanonicalSpellingFindsTheSuiteOfAnotherSpelling) {
    namespace fs = std::filesystem;
    const auto suite = [](std::string_view identity) {
        return port::AppPaths::preferences() + "/" + LocalStorage::suiteFileName(identity);
    };
    StorageHome home;
    for (const auto& [identity, value] : std::vector<std::pair<std::string, std::string>>{
             {"127.1:8000", "by 127.1"},
             {"2130706433:8000", "by 2130706433"},
             {"127.0.0.2:8000", "another origin"},
             {"127.1_x", "not a spelling"}}) {
        LocalStorage earlier(identity);
        ASSERT_TRUE(earlier.setItem("k", value));
    }
    home.start(Backend::Local, "http://127.0.0.1:8000/");
    EXPECT_EQ(WebStorage::identity(), "127.0.0.1:8000");
    EXPECT_EQ(get("k"), "by 127.1");
    EXPECT_FALSE(fs::exists(suite("127.1:8000")));
    for (const char* stays : {"2130706433:8000", "127.0.0.2:8000", "127.1_x"})
        EXPECT_TRUE(fs::exists(suite(stays))) << stays;
    // The origin's suite is its own from here on.
    ASSERT_TRUE(WebStorage::setItem("k", "the origin's"));
    home.reopen();
    EXPECT_EQ(get("k"), "the origin's");
}

TEST(WebStorageIdentityTest, SessionMapsArePerIdentityAndOutliveShutdown) {
    StorageHome home;
    home.start(Backend::Local, "http://first.session.example/");
    EXPECT_EQ(sessionGet("k"), "<missing>");
    WebStorage::sessionSetItem("k", "first");
    WebStorage::sessionSetItem(units({0, char16_t(0xDFFF)}), "exact");
    WebStorage::init("http://second.session.example/");
    EXPECT_EQ(sessionGet("k"), "<missing>");
    WebStorage::sessionSetItem("k", "second");
    WebStorage::shutdown();
    EXPECT_EQ(sessionGet("k"), "<missing>");
    WebStorage::init("http://first.session.example/");
    EXPECT_EQ(sessionGet("k"), "first");
    EXPECT_EQ(sessionGet(units({0, char16_t(0xDFFF)})), "exact");
    WebStorage::sessionRemoveItem("k");
    EXPECT_EQ(sessionGet("k"), "<missing>");
    WebStorage::init("http://second.session.example/");
    EXPECT_EQ(sessionGet("k"), "second");
    WebStorage::sessionClear();
    EXPECT_EQ(sessionGet("k"), "<missing>");
}

TEST(WebStorageIdentityTest, UserDefaultsSuitesArePerIdentityOneSqliteFileIsShared) {
    for (Backend backend : {Backend::Local, Backend::Sqlite}) {
        StorageHome home;
        home.start(backend, "http://one.example/");
        ASSERT_TRUE(WebStorage::setItem("k", "one"));
        WebStorage::init("http://two.example/");
        EXPECT_EQ(get("k"), backend == Backend::Sqlite ? "one" : "<missing>");
        WebStorage::init("http://one.example/");
        EXPECT_EQ(get("k"), "one");
    }
}

TEST(WebStorageIdentityTest, EveryOperationIsQuietWithoutAStore) {
    WebStorage::shutdown();
    EXPECT_FALSE(WebStorage::setItem("k", "v"));
    EXPECT_EQ(get("k"), "<missing>");
    EXPECT_EQ(WebStorage::getItemKeyList(), "");
    WebStorage::removeItem("k");
    WebStorage::clear();
    WebStorage::sessionSetItem("k", "v");
    EXPECT_EQ(sessionGet("k"), "<missing>");
    WebStorage::sessionClear();
}

}  // namespace
}  // namespace velto::test
