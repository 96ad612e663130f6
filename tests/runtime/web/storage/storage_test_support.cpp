#include "tests/runtime/web/storage/storage_test_support.h"

#include "port/device/app_paths.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/exact_text.h"
#include "runtime/web/storage/web_storage.h"

namespace velto::test {

std::string backendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Local ? "UserDefaults" : "Sqlite";
}

std::string units(std::u16string_view text) { return unitsToExactText(text); }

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
