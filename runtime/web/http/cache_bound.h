#pragma once
// CacheBound: keeps the resource cache's folders within a number of bytes. It counts what the
// folders hold on disk (allocated blocks, folders included, as du does) once at start, then adds
// what each finished download wrote; when the count passes the bound, one pass over the folders
// removes the least recently used copies (a body and its "#header" side file go together; the
// body's access time is the recency, which the cache sets whenever a copy answers a load) until
// three quarters of the bound are left, so that a pass, which reads every folder, is paid for by a
// quarter of the bound written since the last one. Files the caller names as in use are never
// removed, whatever their age. A start also removes the temporaries ("#temp" in the name) that
// transfers of an earlier run left when they were killed: no transfer of this run has made one
// yet. Calls only POSIX; knows nothing of URLs or how copies are named.
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velto {

// Files a pass must keep: by path as the caller names them (the same folder text the pass is
// given, then the names below it), or by device and inode (files open or mapped in the process).
struct FilesInUse {
    std::set<std::string> paths;
    std::set<std::pair<dev_t, ino_t>> inodes;
    bool holds(const std::string& path, dev_t dev, ino_t ino) const {
        return paths.count(path) != 0 || inodes.count({dev, ino}) != 0;
    }
};

// Every regular file this process has open (its descriptors) or mapped.
FilesInUse filesOpenInProcess();

class CacheBound {
public:
    // What a pass found and did.
    struct Pass {
        int64_t bytes = 0;          // on disk in the folders afterwards
        int64_t files = 0;          // regular files left in them
        int64_t removedCopies = 0;  // bodies (with their side files) removed
        int64_t removedTemporaries = 0;
        std::vector<std::string> removed;  // paths of the bodies removed
    };

    // bound: bytes; 0 or less takes kDefaultBound.
    explicit CacheBound(int64_t bound);

    // 256 MiB: a game's assets (tens of megabytes, rarely more than two hundred) stay between
    // launches, so a relaunch downloads nothing again, while the folder keeps to well under a
    // hundredth of a phone's storage.
    static constexpr int64_t kDefaultBound = int64_t(256) << 20;

    // The folders (absolute, each ending in '/') whose files the bound covers; nothing of theirs
    // belongs to anyone but the cache.
    void setFolders(std::vector<std::string> folders) { folders_ = std::move(folders); }
    const std::vector<std::string>& folders() const { return folders_; }

    // At start, before any transfer: temporaries removed, the folders counted and, over the
    // bound, reduced.
    Pass start(const FilesInUse& inUse);
    // A finished download added about bytes; true when the count has passed the point where a
    // pass is due.
    bool add(int64_t bytes);
    // One pass: the folders counted again and, over the bound, reduced to three quarters of it,
    // oldest first, keeping what inUse names.
    Pass reduce(const FilesInUse& inUse);

    int64_t bound() const { return bound_; }
    // The count: exact after a pass, an overestimate between passes.
    int64_t total() const { return total_; }
    int64_t passes() const { return passes_; }

    // The bytes a file takes on disk.
    static int64_t bytesOnDisk(const std::string& path);

private:
    Pass run(const FilesInUse& inUse, bool removeTemporaries);

    int64_t bound_;
    int64_t total_ = 0;
    int64_t nextPassAt_;
    int64_t passes_ = 0;
    std::vector<std::string> folders_;
};

}  // namespace velto
