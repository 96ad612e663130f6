#pragma once
// What the SQLite stores (localStorage's file and IndexedDB's databases) do so that a write they
// acknowledged survives a power cut, not only a killed process: the folders that lead to a new
// database file are kept in their parents before the file is made, and every connection syncs
// each commit, and the folder of a rollback journal once the journal goes, before the commit
// returns. Called by SqliteStorage and IndexedDBBackend when they open a file; calls SQLite and
// port/device's durable steps.
#include <string>

struct sqlite3;

namespace velto {

// Makes the missing folders above a database file, each new folder's entry synced in its parent.
// False when a folder could not be made or kept.
bool makeDatabaseFolder(const std::string& file);

// The connection's synchronous setting: EXTRA. With a write-ahead log a commit is in the log's
// synced file when it returns (one sync, as FULL); with a rollback journal the file is synced and,
// once the journal is deleted, its folder too (with FULL a power cut could bring the deleted
// journal back, and the next open would roll the acknowledged commit back from it). False when
// the connection refused the setting.
bool keepEveryCommit(sqlite3* db);

// The setting keepEveryCommit gives, as "PRAGMA synchronous" reads it.
inline constexpr int kKeptCommitsSynchronous = 3;

}  // namespace velto
