#pragma once
// Records what SQLite itself does to keep a commit across a power cut: each sync of a file, and
// each file it deletes, with whether it synced the folder after the deletion (a rollback journal
// deleted without that can come back after a power cut, and the next open rolls the commit back
// from it). While one of these lives it is SQLite's default file system layer, over the real
// "unix" one: every connection opened meanwhile is heard, and works as it would without it.
// One at a time; a connection opened while it lives keeps working after it goes, unheard.
#include <mutex>
#include <string>
#include <vector>

namespace velto::test {

struct SqliteSyncStep {
    enum Kind { Sync, Delete };
    Kind kind = Sync;
    std::string path;
    bool folderSynced = false;  // Delete: the folder was synced after the entry went
};

class SqliteSyncRecorder {
public:
    SqliteSyncRecorder();
    ~SqliteSyncRecorder();
    SqliteSyncRecorder(const SqliteSyncRecorder&) = delete;
    SqliteSyncRecorder& operator=(const SqliteSyncRecorder&) = delete;

    std::vector<SqliteSyncStep> steps() const;
    void clear();
    // The index of the first step of that kind on that path at or after from, or -1.
    long find(SqliteSyncStep::Kind kind, const std::string& path, size_t from = 0) const;

    // Called by the layer.
    void add(SqliteSyncStep step);

private:
    mutable std::mutex mutex_;
    std::vector<SqliteSyncStep> steps_;
};

}  // namespace velto::test
