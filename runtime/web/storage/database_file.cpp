/*
 * Makes the folders above a database file, recording each new one on disk, and sets a connection
 * to sync its commits.
 */
#include "runtime/web/storage/database_file.h"

#include <sqlite3.h>

#include <vector>

#include "port/device/files.h"
#include "runtime/core/files/platform_files.h"

namespace velto {

bool makeDatabaseFolder(const std::string& file) {
    const std::string folder = port::folderOfPath(file);
    // The folders that are not there yet, deepest first.
    std::vector<std::string> missing;
    for (std::string f = folder; f != "/" && f != "." && !IOSPlatform::isDirectory(f); f = port::folderOfPath(f))
        missing.push_back(f);
    if (missing.empty()) return true;
    if (!IOSPlatform::createDirectories(folder)) return false;
    // The list runs deepest first, so it is walked backwards: with only /a present, /a/b/c syncs
    // the entry of b in /a, then c in /a/b.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!port::syncFolderOf(*it)) return false;
    }
    return true;
}

bool keepEveryCommit(sqlite3* db) {
    return db && sqlite3_exec(db, "PRAGMA synchronous=EXTRA;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace velto
