#include "runtime/web/http/cache_bound.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "port/dispatch/serial_queue.h"
#include "runtime/core/files/file_holds.h"
#include "runtime/core/logger.h"

namespace velto {

namespace {

// In a name, what marks a transfer's temporary (the body's "#temp-XXXXXX", the side file's
// "#header#temp").
constexpr char kTempMark[] = "#temp";
constexpr char kBoundSideSuffix[] = "#header";

int64_t blockBytes(const struct stat& st) { return int64_t(st.st_blocks) * 512; }

int64_t nanosOf(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool nameEndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The folder a path lies in, with its '/'; "" for a path without one.
std::string parentOf(const std::string& path) {
    const size_t end = path.back() == '/' ? path.size() - 1 : path.size();
    const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A copy: its body and its side file, removed together.
struct CopyGroup {
    int64_t bytes = 0;
    int64_t lastUse = 0;  // the body's access time (the side file's when there is no body)
    bool hasBody = false;
    bool inUse = false;
    // Kept by a name the caller gave or a hold: let go later, unlike a file open in the process.
    bool heldByName = false;
    std::string key;  // the body's path, whether or not the body is there
    std::vector<std::string> members;
};

struct FolderEntry {
    int64_t bytes = 0;    // the folder's own blocks
    int64_t entries = 0;  // names in it; -1 once it is removed
};

// One pass's walk of the folders and its removals.
struct Scan {
    const FilesInUse* inUse = nullptr;
    const std::atomic<bool>* stop = nullptr;
    bool removeTemporaries = false;
    std::set<std::string> tops;
    int64_t bytes = 0;
    int64_t files = 0;
    int64_t removedTemporaries = 0;
    int64_t removedFolders = 0;
    std::unordered_map<std::string, CopyGroup> groups;
    std::unordered_map<std::string, FolderEntry> folders;

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }

    // A killed run's temporary at start: its copy (the name before the mark, without the side
    // file's suffix) is held by no transfer, and nothing in the process has it open. Removed
    // under the holds' lock, so a transfer that begins meanwhile keeps its own.
    bool removeTemporary(const std::string& path, const std::string& folder, const std::string& name,
                         const struct stat& st) {
        if (inUse->inodes.count({st.st_dev, st.st_ino})) return false;
        std::string copy = folder + name.substr(0, name.find(kTempMark));
        if (nameEndsWith(copy, kBoundSideSuffix)) copy.resize(copy.size() - (sizeof(kBoundSideSuffix) - 1));
        bool removed = false;
        FileHolds::removeUnlessHeld({copy}, [&] { removed = ::unlink(path.c_str()) == 0; });
        return removed;
    }

    // Whether the entry stays (and counts).
    bool file(const std::string& folder, const std::string& name, const struct stat& st) {
        const std::string path = folder + name;
        if (name.find(kTempMark) != std::string::npos) {
            // A transfer's temporary: at start perhaps one a killed run left, else the work of a
            // live one.
            if (removeTemporaries && removeTemporary(path, folder, name, st)) {
                ++removedTemporaries;
                return false;
            }
            bytes += blockBytes(st);
            ++files;
            return true;
        }
        const bool side = nameEndsWith(name, kBoundSideSuffix);
        const std::string key = side ? path.substr(0, path.size() - (sizeof(kBoundSideSuffix) - 1)) : path;
        CopyGroup& g = groups[key];
        if (g.key.empty()) g.key = key;
        g.bytes += blockBytes(st);
        g.members.push_back(path);
        if (!side) {
            g.hasBody = true;
            g.lastUse = nanosOf(st.st_atim);
        } else if (!g.hasBody) {
            g.lastUse = nanosOf(st.st_atim);
        }
        if (inUse->holds(path, st.st_dev, st.st_ino)) g.inUse = true;
        if (inUse->paths.count(path)) g.heldByName = true;
        bytes += blockBytes(st);
        ++files;
        return true;
    }

    // Depth first, one folder open at a time: a folder's names are read and it is closed before
    // any folder below it is opened, so that no depth of folders needs more than one descriptor.
    // A folder is opened by its path, never through a link at its end, and is walked only when
    // it is the folder its parent listed (a link swapped in anywhere on the way is not).
    void walk(const std::string& top) {
        struct Pending {
            std::string path;
            dev_t dev;
            ino_t ino;
            bool checked;
        };
        std::vector<Pending> pending{{top, 0, 0, false}};
        struct Child {
            std::string name;
            struct stat st;
        };
        std::vector<Child> children;
        while (!pending.empty() && !stopped()) {
            Pending at = std::move(pending.back());
            pending.pop_back();
            const int fd = ::open(at.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat self {};
            if (at.checked && (::fstat(fd, &self) != 0 || self.st_dev != at.dev || self.st_ino != at.ino)) {
                ::close(fd);
                continue;
            }
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                continue;
            }
            children.clear();
            while (struct dirent* e = ::readdir(dir)) {
                const char* n = e->d_name;
                if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
                Child child{n, {}};
                if (::fstatat(::dirfd(dir), n, &child.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                children.push_back(std::move(child));
            }
            ::closedir(dir);
            int64_t entries = 0;
            for (Child& child : children) {
                ++entries;
                const struct stat& st = child.st;
                if (S_ISDIR(st.st_mode)) {
                    std::string sub = at.path + child.name + "/";
                    bytes += blockBytes(st);
                    folders[sub].bytes = blockBytes(st);
                    pending.push_back({std::move(sub), st.st_dev, st.st_ino, true});
                } else if (S_ISREG(st.st_mode)) {
                    if (!file(at.path, child.name, st)) --entries;
                } else {
                    bytes += blockBytes(st);
                }
            }
            folders[at.path].entries = entries;
        }
    }

    // A name in folder went: a folder left empty goes too, and so on upwards (the tops stay).
    void lost(const std::string& folder) {
        auto it = folders.find(folder);
        if (it == folders.end() || it->second.entries <= 0) return;
        if (--it->second.entries == 0) removeFolder(folder);
    }

    void removeFolder(const std::string& folder) {
        if (tops.count(folder)) return;
        auto it = folders.find(folder);
        if (it == folders.end() || it->second.entries != 0) return;
        // A held path below it is a transfer about to write there: the folder stays.
        bool removed = false;
        FileHolds::removeUnlessHeld({folder}, [&] { removed = ::rmdir(folder.c_str()) == 0; });
        if (!removed) return;
        it->second.entries = -1;
        bytes -= it->second.bytes;
        ++removedFolders;
        lost(parentOf(folder));
    }

    // The copy's files, unless it is held (then heldByName); true when all of them went.
    bool removeCopy(CopyGroup& group) {
        std::vector<std::string> names = group.members;
        names.push_back(group.key);
        size_t gone = 0;
        const bool ran = FileHolds::removeUnlessHeld(names, [&] {
            for (const std::string& member : group.members)
                if (::unlink(member.c_str()) == 0 || errno == ENOENT) ++gone;
        });
        if (!ran) {
            group.heldByName = true;
            return false;
        }
        files -= int64_t(gone);
        for (size_t i = 0; i < gone; ++i) lost(parentOf(group.key));
        return gone == group.members.size();
    }
};

std::mutex gObserverMutex;
std::function<void()> gPassObserver;

void observePass() {
    std::function<void()> observer;
    {
        std::lock_guard lock(gObserverMutex);
        observer = gPassObserver;
    }
    if (observer) observer();
}

}  // namespace

struct CacheBound::Shared {
    std::mutex mutex;
    int64_t total = 0;
    int64_t nextPassAt = 0;
    int64_t passes = 0;
    // Background passes queued or under way.
    int queued = 0;
    // Bytes added since the pass under way began its walk (it may not have seen them).
    bool walking = false;
    int64_t addedDuringPass = 0;
    std::atomic<bool> stop{false};
};

FilesInUse filesOpenInProcess() {
    FilesInUse out;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (struct dirent* e = ::readdir(fds)) {
            if (e->d_name[0] == '.') continue;
            struct stat st {};
            // Follows the descriptor's link to the file itself.
            if (::fstatat(::dirfd(fds), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                out.inodes.insert({st.st_dev, st.st_ino});
        }
        ::closedir(fds);
    }
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::set<std::string> mapped;
    while (std::getline(maps, line)) {
        // "address perms offset dev inode path": a file's path begins at the first '/'.
        const size_t slash = line.find('/');
        if (slash != std::string::npos) mapped.insert(line.substr(slash));
    }
    for (const std::string& path : mapped) {
        struct stat st {};
        // Stated by path: on stacked file systems the inode the map names is the lower one's.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.inodes.insert({st.st_dev, st.st_ino});
    }
    return out;
}

CacheBound::CacheBound(int64_t bound)
    : bound_(bound > 0 ? bound : kDefaultBound), shared_(std::make_shared<Shared>()) {
    shared_->nextPassAt = bound_;
}

CacheBound::~CacheBound() {
    shared_->stop.store(true);
    // Runs what was queued (a stopped pass ends at once) and joins the thread.
    queue_.reset();
}

int64_t CacheBound::bytesOnDisk(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? blockBytes(st) : 0;
}

CacheBound::Pass CacheBound::start(const FilesInUse& inUse) { return run(inUse, true); }

CacheBound::Pass CacheBound::reduce(const FilesInUse& inUse) { return run(inUse, false); }

void CacheBound::startInBackground(Done done, std::set<std::string> keep) {
    inBackground(true, std::move(keep), std::move(done));
}

void CacheBound::reduceInBackground(std::set<std::string> keep, Done done) {
    inBackground(false, std::move(keep), std::move(done));
}

void CacheBound::inBackground(bool atStart, std::set<std::string> keep, Done done) {
    if (!queue_) queue_ = std::make_unique<port::SerialQueue>("velto.cachebound");
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->queued;
    }
    // The queue goes (and is drained) before anything else of the bound, so this stays valid.
    const bool queued = queue_->async([this, atStart, keep = std::move(keep), done = std::move(done)] {
        FilesInUse inUse = filesOpenInProcess();
        inUse.paths = keep;
        const Pass pass = run(inUse, atStart);
        {
            // No longer under way when done runs: what it starts may find the next pass due.
            std::lock_guard lock(shared_->mutex);
            --shared_->queued;
        }
        if (done) done(pass);
    });
    if (!queued) {
        std::lock_guard lock(shared_->mutex);
        --shared_->queued;
    }
}

bool CacheBound::add(int64_t bytes) {
    std::lock_guard lock(shared_->mutex);
    if (bytes > 0) {
        shared_->total += bytes;
        if (shared_->walking) shared_->addedDuringPass += bytes;
    }
    return shared_->queued == 0 && shared_->total > shared_->nextPassAt;
}

bool CacheBound::busy() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queued != 0;
}

int64_t CacheBound::total() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->total;
}

int64_t CacheBound::passes() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->passes;
}

void CacheBound::setFolders(std::vector<std::string> folders) {
    std::lock_guard lock(shared_->mutex);
    folders_ = std::move(folders);
}

void CacheBound::setPassObserverForTesting(std::function<void()> observer) {
    std::lock_guard lock(gObserverMutex);
    gPassObserver = std::move(observer);
}

CacheBound::Pass CacheBound::run(const FilesInUse& inUse, bool atStart) {
    observePass();
    std::vector<std::string> folders;
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->passes;
        shared_->walking = true;
        shared_->addedDuringPass = 0;
        folders = folders_;
    }
    Scan scan;
    scan.inUse = &inUse;
    scan.stop = &shared_->stop;
    scan.removeTemporaries = atStart;
    scan.tops = std::set<std::string>(folders.begin(), folders.end());
    for (const std::string& folder : folders) scan.walk(folder);

    // Folders found empty (a copy's folder whose files went some other way) hold nothing the
    // bound could take, yet count: deepest first, so that their parents follow them.
    std::vector<std::string> empty;
    for (const auto& [path, entry] : scan.folders)
        if (entry.entries == 0 && !scan.tops.count(path)) empty.push_back(path);
    std::sort(empty.begin(), empty.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : empty) {
        if (scan.stopped()) break;
        scan.removeFolder(folder);
    }

    Pass pass;
    pass.removedTemporaries = scan.removedTemporaries;
    // A pass that is due reduces to the target whenever it is above it (the count it was due by
    // overestimates, so it may find less than the bound); at start only a folder over the bound.
    const int64_t target = bound_ - bound_ / 4;
    if (scan.bytes > (atStart ? bound_ : target)) {
        std::vector<CopyGroup*> order;
        order.reserve(scan.groups.size());
        for (auto& [key, group] : scan.groups) {
            if (!group.inUse) order.push_back(&group);
        }
        std::sort(order.begin(), order.end(),
                  [](const CopyGroup* a, const CopyGroup* b) { return a->lastUse < b->lastUse; });
        for (CopyGroup* group : order) {
            if (scan.bytes <= target || scan.stopped()) break;
            if (!scan.removeCopy(*group)) continue;
            scan.bytes -= group->bytes;
            ++pass.removedCopies;
            pass.removed.push_back(group->key);
        }
        // Over the target still: the copies names or holds kept, whose release lets a pass
        // bring the folder down.
        if (scan.bytes > target)
            for (const auto& [key, group] : scan.groups)
                if (group.heldByName) pass.keptHeld.push_back(key);
        if (pass.removedCopies > 0) {
            nativeLog(LogInfo, "cache: %lld copies removed, %lld bytes in %lld files kept (bound %lld)",
                      (long long)pass.removedCopies, (long long)scan.bytes, (long long)scan.files,
                      (long long)bound_);
        }
    }
    pass.bytes = scan.bytes;
    pass.files = scan.files;
    pass.removedFolders = scan.removedFolders;
    pass.stopped = scan.stopped();

    std::lock_guard lock(shared_->mutex);
    shared_->walking = false;
    // What was added while the pass walked may be in its count or not: counted again, the count
    // stays an overestimate.
    shared_->total = pass.bytes + shared_->addedDuringPass;
    shared_->addedDuringPass = 0;
    // Down to the target, the next pass is due at the bound. When copies in use hold more, it
    // is due after another quarter of the bound, so that passes stay paid for by what was
    // written: the folder is then over its bound by what is in use.
    shared_->nextPassAt = pass.bytes <= target ? bound_ : std::max(bound_, pass.bytes + bound_ / 4);
    return pass;
}

}  // namespace velto
