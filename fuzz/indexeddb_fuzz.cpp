// Database file bytes in: the IndexedDB engine opens whatever file it finds under "databases/"
// and answers every operation on every table in it. It must refuse or read it without a crash
// or a leak, and every row text it makes must be valid JSON whatever the file stores.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "runtime/core/files/file_utils.h"
#include "runtime/web/indexeddb/indexeddb.h"

namespace {

const std::string& workDirectory() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/indexeddb-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        velto::FileUtils::setWorkDirectory(made);
        return std::string(made);
    }();
    return dir;
}

// Valid JSON for a script's JSON.parse, which (unlike RapidJSON) takes a lone surrogate escape
// (\ud800): those are checked as a plain escape.
void requireJson(const velto::IdbOutcome& outcome) {
    if (!outcome.ok || outcome.text.empty()) return;
    std::string text = outcome.text;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] == 'u' && i + 5 < text.size() && (text[i + 2] == 'd' || text[i + 2] == 'D') &&
            std::strchr("89abcdefABCDEF", text[i + 3]))
            text.replace(i + 2, 4, "0041");
        ++i;
    }
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) std::abort();
}

std::vector<std::string> tableNames(const std::string& path) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' LIMIT 8", -1, &s, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
                names.emplace_back(t ? t : "", size_t(sqlite3_column_bytes(s, 0)));
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = workDirectory() + "/databases/fuzzed";
    velto::FileUtils::createDirectory(workDirectory() + "/databases");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    unlink((path + "-journal").c_str());

    const std::vector<std::string> tables = tableNames(path);
    velto::IndexedDBDatabase* db = velto::IndexedDBBackend::open("fuzzed", 1).database;
    if (db) {
        for (const std::string& table : tables) {
            const std::string key = db->getKeyPath(table);
            requireJson(db->openCursor(table));
            requireJson(db->openKeyCursor(table, key));
            requireJson(db->get(table, key, velto::IdbValue::ofText("a")));
            db->count(table, "1");
            db->add(table, {{key, velto::IdbValue::ofText("fuzz")}, {"v", velto::IdbValue::ofNumber(1)}});
            db->put(table, key, {{key, velto::IdbValue::ofText("a")}, {"w", velto::IdbValue::ofBoolean(true)}});
            db->remove(table, velto::IdbValue::ofNumber(1));
        }
        db->close();
        db->dropRef();
    }
    velto::IndexedDBBackend::closeAll();
    return 0;
}
