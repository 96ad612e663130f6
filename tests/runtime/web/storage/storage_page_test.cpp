// localStorage and sessionStorage as a page's scripts see them, in the running player with the
// product's storage: null for what is missing, string forms, every UTF-16 unit, the key list,
// the store per identity, items kept across a player restart, and "QuotaExceededError" for a
// write that stores nothing and for a removal the store could not write.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "port/device/app_paths.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/web/storage/sqlite_storage.h"
#include "runtime/web/storage/web_storage.h"
#include "tests/runtime/web/storage/storage_test_support.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

class StoragePageTest : public PlatformTest, public testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        RuntimeServices table = productPageServices();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        table.webStorageInit = product.webStorageInit;
        table.webStorageShutdown = product.webStorageShutdown;
        services = table;
        if (GetParam() == Backend::Sqlite)
            RuntimeOptions::set(option_keys::kLocalStorageDb, home + "/db/store.db");
        startPlayer("<html><body><script>var odd = String.fromCharCode(0, 0xD800, 65, 0xDC00, 0xDBFF);"
                    "</script></body></html>");
        tick(4);
    }
    void TearDown() override {
        PlatformTest::TearDown();
        WebStorage::shutdown();
    }
    // The page's answer to a function body.
    std::string page(const std::string& body) { return js("(function () { " + body + " })()"); }
    void restart() {
        player->stop(false);
        EXPECT_EQ(WebStorage::store(), nullptr);
        player->start();
        tick(4);
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, StoragePageTest, testing::Values(Backend::Local, Backend::Sqlite), backendName);

TEST_P(StoragePageTest, ItemsFromThePageSurviveAPlayerRestart) {
    ASSERT_EQ(js("typeof localStorage.setItem"), "function");
    EXPECT_EQ(WebStorage::identity(), "localhost");
    for (const char* store : {"localStorage", "sessionStorage"}) {
        const std::string s = store;
        EXPECT_EQ(page("return " + s + ".getItem('never') === null"), "true");
        EXPECT_EQ(page(s + ".setItem('n', 12); return typeof " + s + ".getItem('n') + ':' + " + s + ".getItem('n')"), "string:12");
        EXPECT_EQ(page(s + ".setItem(odd, odd + odd); return " + s + ".getItem(odd) === odd + odd"), "true");
        EXPECT_EQ(page("return " + s + ".getItem(String.fromCharCode(0, 0xD800)) === null"), "true");
        EXPECT_EQ(page(s + ".setItem('gone', 'x'); " + s + ".removeItem('gone'); return " + s + ".getItem('gone')"), "null");
        EXPECT_EQ(js("typeof " + s + ".length + typeof " + s + ".key"), "undefinedundefined");
    }
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(page("var list = JSON.parse(velto_native.localStorageGetItemKeyList());"
                     "return list.limitSize + ' ' + list.keys.sort().map(escape).join(',')"),
                  "10240 %00%uD800A%uDC00%uDBFF,n");
        EXPECT_TRUE(std::filesystem::is_regular_file(home + "/db/store.db"));
    } else {
        EXPECT_EQ(js("velto_native.localStorageGetItemKeyList()"), "");
        EXPECT_TRUE(std::filesystem::is_regular_file(port::AppPaths::preferences() + "/localhost.plist"));
    }

    restart();
    EXPECT_EQ(js("localStorage.getItem('n') + ' ' + (localStorage.getItem(odd) === odd + odd)"), "12 true");
    // The session map belongs to the identity for the life of the process.
    EXPECT_EQ(js("sessionStorage.getItem('n') + ' ' + (sessionStorage.getItem(odd) === odd + odd)"), "12 true");
    EXPECT_EQ(page("localStorage.clear(); sessionStorage.clear(); return localStorage.getItem('n') + ' ' + sessionStorage.getItem('n')"),
              "null null");
    restart();
    EXPECT_EQ(js("localStorage.getItem(odd)"), "null");
}

TEST_P(StoragePageTest, AWriteThatStoresNothingThrowsQuotaExceededAndKeepsTheOldValue) {
    ASSERT_EQ(page("localStorage.setItem('k', 'old'); return localStorage.getItem('k')"), "old");
    std::string big;
    if (auto* sqlite = dynamic_cast<SqliteStorage*>(WebStorage::store())) {
        sqlite3_limit(sqlite->connection(), SQLITE_LIMIT_LENGTH, 1 << 16);
        big = "'x'.repeat(1 << 17)";
    } else {
        big = "'x'.repeat(64 * 1024 * 1024 + 1)";
    }
    EXPECT_EQ(page("big = " + big + "; try { localStorage.setItem('k', big); return 'stored' }"
                 " catch (e) { return e.name + ' ' + (e instanceof Error) + ' ' + localStorage.getItem('k') }"),
              "QuotaExceededError true old");
    EXPECT_EQ(page("try { localStorage.setItem(big, 'v'); return 'stored' } catch (e) { return e.name + ' ' + localStorage.getItem(big) }"),
              "QuotaExceededError null");
    restart();
    EXPECT_EQ(js("localStorage.getItem('k')"), "old");
}

// While the store takes no writes (a full disk, a home it may only read), the page hears of every
// change that was not kept, and only of those: removing a key that is not there never throws.
TEST_P(StoragePageTest, WhileTheStoreTakesNoWritesOnlyChangesToWhatIsThereThrow) {
    ASSERT_EQ(page("localStorage.setItem('k', 'old'); return localStorage.getItem('k')"), "old");
    testing::internal::CaptureStderr();
    refuseWrites(true);
    EXPECT_EQ(page("var out = [];"
                   "function attempt(label, f) { try { f(); out.push(label + ' held'); } catch (e) { out.push(label + ' ' + e.name); } }"
                   "attempt('set', function () { localStorage.setItem('k', 'new'); });"
                   "attempt('remove absent', function () { localStorage.removeItem('absent'); });"
                   "attempt('remove k', function () { localStorage.removeItem('k'); });"
                   "attempt('clear', function () { localStorage.clear(); });"
                   "return out.join(', ') + '; k=' + localStorage.getItem('k')"),
              "set QuotaExceededError, remove absent held, remove k QuotaExceededError, clear QuotaExceededError; k=old");
    refuseWrites(false);
    testing::internal::GetCapturedStderr();
    restart();
    EXPECT_EQ(js("localStorage.getItem('k')"), "old");
}

}  // namespace
}  // namespace velto::test
