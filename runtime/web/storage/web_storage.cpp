#include "runtime/web/storage/web_storage.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "port/net/web_origin.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/url_path.h"
#include "runtime/web/storage/database_file.h"
#include "runtime/web/storage/local_storage.h"
#include "runtime/web/storage/sqlite_storage.h"

namespace velto {

namespace {

struct State {
    // Every identity's session map, registered for the life of the process.
    std::unordered_map<std::string, SessionStorageMap> registry;
    SessionStorageMap* session = nullptr;
    std::unique_ptr<Storage> store;
    std::string identity;
};

State& state() {
    static State* s = new State;  // never destroyed: session maps outlive every player
    return *s;
}

// The identities of the suites in the preferences folder that earlier builds named by another
// spelling of identity's origin (a numeric form of its address: "127.1:8000" for
// "127.0.0.1:8000"), read back from their file names (":" was written "_"), in name order.
std::vector<std::string> otherSpellingsOf(const std::string& identity) {
    std::vector<std::string> found;
    const std::string folder = port::AppPaths::preferences();
    if (folder.empty() || identity.empty()) return found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        constexpr std::string_view kSuffix = ".plist";
        if (file.size() <= kSuffix.size() || file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
            continue;
        std::string spelled = file.substr(0, file.size() - kSuffix.size());
        const size_t mark = spelled.rfind('_');
        if (mark != std::string::npos && mark + 1 < spelled.size() &&
            spelled.find_first_not_of("0123456789", mark + 1) == std::string::npos)
            spelled[mark] = ':';
        if (spelled == identity || LocalStorage::suiteFileName(spelled) != file) continue;
        if (port::webOrigin("http://" + spelled + "/").hostAndPort() == identity) found.push_back(spelled);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::string WebStorage::databasePath(std::string_view option) {
    if (!option.empty() && option.front() == '/') return std::string(option);
    return FileUtils::getWorkDirectory() + std::string(option);
}

void WebStorage::init(std::string_view gameUrl) {
    State& s = state();
    // The identity earlier builds gave the page's suite, when it is another.
    std::string earlier;
    if (RuntimeOptions::getInt(option_keys::kRuntimeMode, 0) != 0) {
        s.identity = RuntimeOptions::get(option_keys::kWxIdentification, "");
    } else {
        // The page's origin as its folder names it (port/net's canonical spelling), written as
        // the host and any port that is not the scheme's own: how stores were named before
        // spellings were made one, which a canonical spelling still is.
        const port::WebOrigin origin = port::webOrigin(gameUrl);
        UrlPath url(gameUrl);
        earlier = url.host() ? url.host() : "";
        s.identity = origin.valid() ? origin.hostAndPort() : earlier;
    }
    auto found = s.registry.find(s.identity);
    if (found == s.registry.end()) {
        found = s.registry.emplace(s.identity, SessionStorageMap()).first;
        found->second.max_load_factor(1.0f);
    }
    s.session = &found->second;
    // The old store closes its file before the new one opens it.
    s.store.reset();
    if (!RuntimeOptions::contains(option_keys::kLocalStorageDb)) {
        // What earlier builds stored for a spelling of this origin (the host as the URL wrote it).
        if (!earlier.empty()) LocalStorage::adoptEarlierSuite(earlier, s.identity);
        // And for another spelling of it, which a page entered by that spelling wrote. The first
        // is taken while the origin has no suite of its own; adoptEarlierSuite leaves the rest.
        if (RuntimeOptions::getInt(option_keys::kRuntimeMode, 0) == 0)
            for (const std::string& other : otherSpellingsOf(s.identity)) LocalStorage::adoptEarlierSuite(other, s.identity);
        s.store = std::make_unique<LocalStorage>(s.identity);
        return;
    }
    const std::string path = databasePath(RuntimeOptions::get(option_keys::kLocalStorageDb, ""));
    makeDatabaseFolder(path);
    s.store = std::make_unique<SqliteStorage>(path);
}

void WebStorage::shutdown() {
    State& s = state();
    s.session = nullptr;
    s.store.reset();
    s.identity.clear();
}

std::string WebStorage::identity() { return state().identity; }
Storage* WebStorage::store() { return state().store.get(); }

std::string WebStorage::getItemKeyList() {
    Storage* store = state().store.get();
    return store ? store->getItemKeyList() : std::string();
}

bool WebStorage::setItem(std::string_view key, std::string_view value) {
    Storage* store = state().store.get();
    return store && store->setItem(key, value);
}

std::string WebStorage::getItem(std::string_view key, bool& missing) {
    missing = true;
    Storage* store = state().store.get();
    return store ? store->getItem(key, missing) : std::string();
}

bool WebStorage::removeItem(std::string_view key) {
    Storage* store = state().store.get();
    return !store || store->removeItem(key);
}

bool WebStorage::clear() {
    Storage* store = state().store.get();
    return !store || store->clear();
}

void WebStorage::sessionSetItem(std::string_view key, std::string_view value) {
    if (SessionStorageMap* map = state().session) map->insert_or_assign(std::string(key), std::string(value));
}

std::string WebStorage::sessionGetItem(std::string_view key, bool& missing) {
    missing = true;
    SessionStorageMap* map = state().session;
    if (!map) return {};
    auto it = map->find(std::string(key));
    if (it == map->end()) return {};
    missing = false;
    return it->second;
}

void WebStorage::sessionRemoveItem(std::string_view key) {
    if (SessionStorageMap* map = state().session) map->erase(std::string(key));
}

void WebStorage::sessionClear() {
    if (SessionStorageMap* map = state().session) map->clear();
}

}  // namespace velto
