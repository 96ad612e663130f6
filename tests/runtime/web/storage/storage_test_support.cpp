#include "tests/runtime/web/storage/storage_test_support.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "port/device/app_paths.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/exact_text.h"
#include "runtime/web/storage/sqlite_storage.h"
#include "runtime/web/storage/web_storage.h"

namespace velto::test {

std::string backendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Local ? "UserDefaults" : "Sqlite";
}

std::string units(std::u16string_view text) { return unitsToExactText(text); }

void refuseWrites(bool refuse) {
    if (auto* sqlite = dynamic_cast<SqliteStorage*>(WebStorage::store())) {
        ASSERT_EQ(sqlite3_exec(sqlite->connection(), refuse ? "PRAGMA query_only=1" : "PRAGMA query_only=0", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        return;
    }
    const std::string preferences = port::AppPaths::preferences();
    std::error_code error;
    if (refuse) std::filesystem::rename(preferences, preferences + ".away", error);
    else std::filesystem::rename(preferences + ".away", preferences, error);
    ASSERT_FALSE(error) << error.message();
}

StorageHome::StorageHome() : dir("storage") {
    WebStorage::shutdown();
    RuntimeOptions::clear();
    port::AppPaths::init(dir.path());
    FileUtils::setWorkDirectory(dir.path() + "/work");
}

StorageHome::~StorageHome() {
    WebStorage::shutdown();
    RuntimeOptions::clear();
    FileUtils::reset();
    port::AppPaths::reset();
}

void StorageHome::start(Backend backend, std::string_view gameUrl, std::string_view dbOption) {
    url = std::string(gameUrl);
    RuntimeOptions::set(option_keys::kRuntimeMode, "0");
    if (backend == Backend::Sqlite) RuntimeOptions::set(option_keys::kLocalStorageDb, dbOption);
    WebStorage::init(url);
}

void StorageHome::reopen() {
    WebStorage::shutdown();
    WebStorage::init(url);
}

}  // namespace velto::test
