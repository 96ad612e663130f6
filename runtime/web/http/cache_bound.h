#pragma once
// CacheBound: keeps the resource cache's folders within a number of bytes. It counts what the
// folders hold on disk (allocated blocks, folders included, as du does) once at start, then adds
// what each finished download wrote; when the count passes the bound, one pass over the folders
// removes the least recently used copies (a body and its "#header" side file go together; the
// body's access time is the recency, which the cache sets whenever a copy answers a load) until
// three quarters of the bound are left, so that a pass, which reads every folder, is paid for by a
// quarter of the bound written since the last one. Every pass also removes the folders it finds
// empty, so that what it counts is what it can remove. Files the caller names as in use, files
// open or mapped in the process and paths held (FileHold: a load that has still to read its body)
// are never removed, whatever their age, nor the folders above a held path; holds are asked at
// each removal, under their lock, so a pass can run while loads go on. A start also removes the
// temporaries ("#temp" in the name) that transfers of an earlier run left when they were killed:
// a transfer of this run holds the path of its copy, whose name its temporaries begin with.
//
// The passes the network manager asks for run on the bound's own thread (startInBackground,
// reduceInBackground), one at a time, so that no frame waits for a walk of the folders or for
// their removals. Calls only POSIX; knows nothing of URLs or how copies are named.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velto {

namespace port {
class SerialQueue;
}

// Files a pass must keep: by path as the caller names them (the same folder text the pass is
// given, then the names below it), or by device and inode (files open or mapped in the process).
struct FilesInUse {
    std::set<std::string> paths;
    std::set<std::pair<dev_t, ino_t>> inodes;
    bool holds(const std::string& path, dev_t dev, ino_t ino) const {
        return paths.count(path) != 0 || inodes.count({dev, ino}) != 0;
    }
};

// Every regular file this process has open (its descriptors) or mapped. Any thread.
FilesInUse filesOpenInProcess();

class CacheBound {
public:
    // What a pass found and did.
    struct Pass {
        int64_t bytes = 0;          // on disk in the folders afterwards
        int64_t files = 0;          // regular files left in them
        int64_t removedCopies = 0;  // bodies (with their side files) removed
        int64_t removedTemporaries = 0;
        int64_t removedFolders = 0;  // folders left empty, removed
        std::vector<std::string> removed;  // paths of the bodies removed
        // When the pass ended over its target: the bodies it kept because the caller named them
        // or they were held (not those only open or mapped), whose release is what can bring the
        // folder down.
        std::vector<std::string> keptHeld;
        bool stopped = false;  // cut short because the bound went
    };
    // Runs on the bound's thread once a background pass has ended.
    using Done = std::function<void(const Pass&)>;

    // bound: bytes; 0 or less takes kDefaultBound.
    explicit CacheBound(int64_t bound);
    // A pass under way stops before its next removal and is waited for; one not begun never runs.
    ~CacheBound();
    CacheBound(const CacheBound&) = delete;
    CacheBound& operator=(const CacheBound&) = delete;

    // 256 MiB: a game's assets (tens of megabytes, rarely more than two hundred) stay between
    // launches, so a relaunch downloads nothing again, while the folder keeps to well under a
    // hundredth of a phone's storage.
    static constexpr int64_t kDefaultBound = int64_t(256) << 20;

    // The folders (absolute, each ending in '/') whose files the bound covers; nothing of theirs
    // belongs to anyone but the cache. Set before the first pass, on the thread that starts the
    // passes (which alone reads folders()); a pass under way keeps the folders it began with.
    void setFolders(std::vector<std::string> folders);
    const std::vector<std::string>& folders() const { return folders_; }

    // On the calling thread, while no background pass is under way. At start, before any
    // transfer: temporaries removed, the folders counted and, over the bound, reduced.
    Pass start(const FilesInUse& inUse);
    // One pass: the folders counted again and, over the bound, reduced to three quarters of it,
    // oldest first, keeping what inUse names.
    Pass reduce(const FilesInUse& inUse);

    // The same passes on the bound's thread, which takes the process's open and mapped files
    // itself when the pass begins (keep adds paths to them); done, when given, runs there at the
    // end, once the pass no longer counts as under way. A start in the background may follow a
    // transfer of this run: its temporaries are held with its copy, and stay.
    void startInBackground(Done done, std::set<std::string> keep = {});
    void reduceInBackground(std::set<std::string> keep, Done done);

    // A finished download added about bytes; true when the count has passed the point where a
    // pass is due and none is under way (one that is will count what was added).
    bool add(int64_t bytes);
    // A background pass queued or under way.
    bool busy() const;

    int64_t bound() const { return bound_; }
    // The count: exact after a pass, an overestimate between passes.
    int64_t total() const;
    int64_t passes() const;

    // The bytes a file takes on disk.
    static int64_t bytesOnDisk(const std::string& path);

    // Called on the thread of every pass, background or not, as it begins (before its walk); an
    // empty observer removes it.
    static void setPassObserverForTesting(std::function<void()> observer);

private:
    struct Shared;
    Pass run(const FilesInUse& inUse, bool atStart);
    void inBackground(bool atStart, std::set<std::string> keep, Done done);

    int64_t bound_;
    std::vector<std::string> folders_;
    std::shared_ptr<Shared> shared_;
    // Made for the first background pass.
    std::unique_ptr<port::SerialQueue> queue_;
};

}  // namespace velto
