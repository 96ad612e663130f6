// localStorage writes and reads through WebStorage over its SQLite back-end, against raw SQLite
// running the same statements on the same table with the same journal settings (the baseline,
// same binary and run; each side has its own file in one folder). Also the user-defaults
// back-end's write with 10 and 1,000 items in its suite (each write appends to its journal and
// syncs it). And what keeping every acknowledged write across a power cut costs: the SQLite
// store's set and IndexedDB's put as shipped (every commit synced) against the same on the setting
// they had before (the store's log synced only at checkpoints; IndexedDB's journal deleted without
// its folder synced), each on its own file; and a picture saved to the photo album (its data and
// its folder synced) against the same files written without a sync.
// The ratios to report: BM_WebStorageSet / BM_RawSqliteSet, BM_WebStorageGet / BM_RawSqliteGet,
// BM_SqliteStorageSet/before:0 / BM_SqliteStorageSet/before:1, BM_IndexedDBPut/before:0 /
// BM_IndexedDBPut/before:1 (before:1 is the old setting) and BM_AlbumSave / BM_AlbumSaveUnsynced.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "port/device/files.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/photo_album.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/web/indexeddb/indexeddb.h"
#include "runtime/web/storage/local_storage.h"
#include "runtime/web/storage/sqlite_storage.h"
#include "runtime/web/storage/web_storage.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kKeys = 1000;

struct Items {
    std::vector<std::string> keys, values;
    Items() {
        for (int i = 0; i < kKeys; ++i) {
            keys.push_back("save.slot." + std::to_string(i));
            values.push_back("{\"level\":" + std::to_string(i) + ",\"coins\":123456,\"name\":\"player one\"}");
        }
    }
};

const Items& items() {
    static Items i;
    return i;
}

struct Folder {
    velto::test::TempDir dir{"bench-storage"};
    Folder() {
        velto::port::AppPaths::init(dir.path());
        velto::FileUtils::setWorkDirectory(dir.path() + "/work");
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

// The raw side: the statements and settings SqliteStorage uses, on its own file.
struct RawSqlite {
    sqlite3* db = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* get = nullptr;
    RawSqlite() {
        sqlite3_open_v2((folder().dir.path() + "/raw.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=EXTRA; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY, value TEXT);", nullptr, nullptr,
                     nullptr);
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO data(key, value) VALUES(?1, ?2);", -1, &set, nullptr);
        sqlite3_prepare_v2(db, "SELECT value FROM data WHERE key = ?1;", -1, &get, nullptr);
    }
    ~RawSqlite() {
        sqlite3_finalize(set);
        sqlite3_finalize(get);
        sqlite3_close(db);
    }
};

RawSqlite& raw() {
    static RawSqlite r;
    return r;
}

void useSqliteWebStorage() {
    folder();
    if (velto::RuntimeOptions::contains(velto::option_keys::kLocalStorageDb)) return;
    velto::RuntimeOptions::set(velto::option_keys::kLocalStorageDb, "web.db");
    velto::WebStorage::init("http://game.example/index.html");
}

void BM_RawSqliteSet(benchmark::State& state) {
    RawSqlite& r = raw();
    int i = 0;
    for (auto _ : state) {
        const std::string& k = items().keys[i % kKeys];
        const std::string& v = items().values[i % kKeys];
        sqlite3_bind_text(r.set, 1, k.data(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_text(r.set, 2, v.data(), int(v.size()), SQLITE_STATIC);
        if (sqlite3_step(r.set) != SQLITE_DONE) state.SkipWithError("raw set failed");
        sqlite3_reset(r.set);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSqliteSet);

void BM_WebStorageSet(benchmark::State& state) {
    useSqliteWebStorage();
    int i = 0;
    for (auto _ : state) {
        if (!velto::WebStorage::setItem(items().keys[i % kKeys], items().values[i % kKeys]))
            state.SkipWithError("set failed");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WebStorageSet);

void BM_RawSqliteGet(benchmark::State& state) {
    RawSqlite& r = raw();
    int i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string& k = items().keys[i % kKeys];
        sqlite3_bind_text(r.get, 1, k.data(), int(k.size()), SQLITE_STATIC);
        if (sqlite3_step(r.get) == SQLITE_ROW) {
            std::string value(reinterpret_cast<const char*>(sqlite3_column_text(r.get, 0)),
                              size_t(sqlite3_column_bytes(r.get, 0)));
            bytes += value.size();
        }
        sqlite3_reset(r.get);
        ++i;
    }
    if (bytes == 0) state.SkipWithError("nothing read (run the set benchmark first)");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSqliteGet);

void BM_WebStorageGet(benchmark::State& state) {
    useSqliteWebStorage();
    int i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        bool missing = true;
        bytes += velto::WebStorage::getItem(items().keys[i % kKeys], missing).size();
        ++i;
    }
    if (bytes == 0) state.SkipWithError("nothing read (run the set benchmark first)");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WebStorageGet);

// One write into a suite that already holds range(0) items.
void BM_LocalStorageSet(benchmark::State& state) {
    folder();
    const int existing = int(state.range(0));
    velto::LocalStorage store("bench" + std::to_string(existing) + ".example");
    for (int i = 0; i < existing; ++i) store.setItem(items().keys[i], items().values[i]);
    int i = 0;
    for (auto _ : state) {
        if (!store.setItem(items().keys[i % existing], items().values[(i + 1) % existing]))
            state.SkipWithError("set failed");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalStorageSet)->Arg(10)->Arg(1000);

// A 256 x 256 picture of changing colour, as a game's screenshot shrunk.
std::shared_ptr<velto::port::ui::Image> albumPicture() {
    std::vector<uint8_t> rgba(256u * 256u * 4u);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + i / 1024);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return velto::port::ui::Image::fromPixels(256, 256, rgba);
}

// One picture through the album: encoded, written under a temporary, synced, renamed, the folder
// synced, the album's next number written.
void BM_AlbumSave(benchmark::State& state) {
    folder();
    namespace ui = velto::port::ui;
    ui::PhotoLibrary::setAuthorizationStatus(ui::PhotoAuthorizationStatus::Authorized);
    const auto picture = albumPicture();
    for (auto _ : state) {
        bool saved = false;
        ui::writeImageToSavedPhotosAlbum(picture, [&saved](const std::shared_ptr<ui::Image>&, const std::string& e) {
            saved = e.empty();
        });
        velto::port::MainLoop::main().runOnce();
        if (!saved) state.SkipWithError("the album did not save");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AlbumSave)->UseRealTime();

// The same files without a sync: the picture encoded, written under a temporary and renamed to
// its number, and a next-number file beside it.
void BM_AlbumSaveUnsynced(benchmark::State& state) {
    folder();
    const std::string dir = folder().dir.path() + "/unsynced-album";
    velto::port::makeFolders(dir, 0755);
    const auto picture = albumPicture();
    long n = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> png = velto::port::ui::pngData(*picture);
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04ld.png", ++n);
        const bool ok = velto::port::writeFileAtomicallyFrom(
            dir + name, [&](const velto::port::AtomicWriter& write) { return write(png.data(), png.size()); }, 0644,
            nullptr, false);
        if (std::FILE* f = std::fopen((dir + "/.next").c_str(), "wb")) {
            std::fprintf(f, "%ld\n", n + 1);
            std::fclose(f);
        }
        if (!ok) state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AlbumSaveUnsynced)->UseRealTime();

// The setting a benchmark runs on: 0 as shipped, 1 as it was before every commit was synced.
constexpr int kShipped = 0, kBefore = 1;

// One set on a SQLite store of its own.
void BM_SqliteStorageSet(benchmark::State& state) {
    folder();
    const bool before = state.range(0) == kBefore;
    velto::SqliteStorage store(folder().dir.path() + (before ? "/before.db" : "/shipped.db"));
    if (before) sqlite3_exec(store.connection(), "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    int i = 0;
    for (auto _ : state) {
        if (!store.setItem(items().keys[i % kKeys], items().values[i % kKeys])) state.SkipWithError("set failed");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteStorageSet)->ArgName("before")->Arg(kShipped)->Arg(kBefore);

// One put over a stored record (a game saving its slot) on an IndexedDB database of its own.
void BM_IndexedDBPut(benchmark::State& state) {
    folder();
    const bool before = state.range(0) == kBefore;
    velto::IndexedDBDatabase* db = velto::IndexedDBBackend::open(before ? "before" : "shipped", 1).database;
    if (!db) {
        state.SkipWithError("open failed");
        return;
    }
    if (before) sqlite3_exec(db->connection(), "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    db->createObjectStore("saves", "slot");
    constexpr int kSlots = 100;
    const auto record = [](int slot, int round) {
        return velto::IdbFields{{"slot", velto::IdbValue::ofText("slot" + std::to_string(slot))},
                                {"level", velto::IdbValue::ofNumber(round)},
                                {"data", velto::IdbValue::ofText(items().values[size_t(slot)])}};
    };
    for (int slot = 0; slot < kSlots; ++slot) db->put("saves", "slot", record(slot, 0));
    int i = 0;
    for (auto _ : state) {
        if (!db->put("saves", "slot", record(i % kSlots, i)).ok) state.SkipWithError("put failed");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    db->close();
    db->dropRef();
}
BENCHMARK(BM_IndexedDBPut)->ArgName("before")->Arg(kShipped)->Arg(kBefore);

}  // namespace
