#include "runtime/web/http/cache_bound.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_map>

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

// A copy: its body and its side file, removed together.
struct CopyGroup {
    int64_t bytes = 0;
    int64_t lastUse = 0;  // the body's access time (the side file's when there is no body)
    bool hasBody = false;
    bool inUse = false;
    std::string key;  // the body's path, whether or not the body is there
    std::vector<std::string> members;
};

struct Scan {
    const FilesInUse* inUse = nullptr;
    bool removeTemporaries = false;
    int64_t bytes = 0;
    int64_t files = 0;
    int64_t removedTemporaries = 0;
    std::unordered_map<std::string, CopyGroup> groups;
    std::unordered_map<std::string, int64_t> folderBytes;

    void file(const std::string& path, const std::string& name, const struct stat& st) {
        if (name.find(kTempMark) != std::string::npos) {
            // A transfer's temporary: at start one a killed run left, now the work of a live one.
            if (removeTemporaries && ::unlink(path.c_str()) == 0) {
                ++removedTemporaries;
                return;
            }
            bytes += blockBytes(st);
            ++files;
            return;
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
        bytes += blockBytes(st);
        ++files;
    }

    // Depth first, by descriptors (no path is followed through a link).
    void folder(int fd, const std::string& path) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (struct dirent* e = ::readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const std::string child = path + n;
            if (S_ISDIR(st.st_mode)) {
                bytes += blockBytes(st);
                folderBytes[child + "/"] = blockBytes(st);
                const int sub = ::openat(::dirfd(dir), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) folder(sub, child + "/");
            } else if (S_ISREG(st.st_mode)) {
                file(child, n, st);
            } else {
                bytes += blockBytes(st);
            }
        }
        ::closedir(dir);
    }
};

// The folder a path lies in, with its '/'; "" for a path without one.
std::string parentOf(const std::string& path) {
    const size_t end = path.back() == '/' ? path.size() - 1 : path.size();
    const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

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

CacheBound::CacheBound(int64_t bound) : bound_(bound > 0 ? bound : kDefaultBound), nextPassAt_(bound_) {}

int64_t CacheBound::bytesOnDisk(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? blockBytes(st) : 0;
}

CacheBound::Pass CacheBound::start(const FilesInUse& inUse) { return run(inUse, true); }

CacheBound::Pass CacheBound::reduce(const FilesInUse& inUse) { return run(inUse, false); }

bool CacheBound::add(int64_t bytes) {
    if (bytes > 0) total_ += bytes;
    return total_ > nextPassAt_;
}

CacheBound::Pass CacheBound::run(const FilesInUse& inUse, bool removeTemporaries) {
    ++passes_;
    Scan scan;
    scan.inUse = &inUse;
    scan.removeTemporaries = removeTemporaries;
    for (const std::string& folder : folders_) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) scan.folder(fd, folder);
    }
    Pass pass;
    pass.removedTemporaries = scan.removedTemporaries;
    int64_t bytes = scan.bytes;
    int64_t files = scan.files;

    // A pass that is due reduces to the target whenever it is above it (the count it was due by
    // overestimates, so it may find less than the bound); at start only a folder over the bound.
    const int64_t target = bound_ - bound_ / 4;
    if (bytes > (removeTemporaries ? bound_ : target)) {
        std::vector<CopyGroup*> order;
        order.reserve(scan.groups.size());
        for (auto& [key, group] : scan.groups) {
            if (!group.inUse) order.push_back(&group);
        }
        std::sort(order.begin(), order.end(),
                  [](const CopyGroup* a, const CopyGroup* b) { return a->lastUse < b->lastUse; });
        const std::set<std::string> tops(folders_.begin(), folders_.end());
        for (CopyGroup* group : order) {
            if (bytes <= target) break;
            bool gone = true;
            for (const std::string& member : group->members) {
                if (::unlink(member.c_str()) == 0 || errno == ENOENT) {
                    --files;
                } else {
                    gone = false;
                }
            }
            if (!gone) continue;
            bytes -= group->bytes;
            ++pass.removedCopies;
            pass.removed.push_back(group->key);
            // The folders the removal emptied go too (a folder with anything left stays).
            for (std::string folder = parentOf(group->key); !folder.empty() && !tops.count(folder);
                 folder = parentOf(folder)) {
                if (::rmdir(folder.c_str()) != 0) break;
                auto it = scan.folderBytes.find(folder);
                if (it != scan.folderBytes.end()) bytes -= it->second;
            }
        }
        if (pass.removedCopies > 0) {
            nativeLog(LogInfo, "cache: %lld copies removed, %lld bytes in %lld files kept (bound %lld)",
                      (long long)pass.removedCopies, (long long)bytes, (long long)files, (long long)bound_);
        }
    }
    pass.bytes = bytes;
    pass.files = files;
    total_ = bytes;
    // Down to the target, the next pass is due at the bound. When copies in use hold more, it
    // is due after another quarter of the bound, so that passes stay paid for by what was
    // written: the folder is then over its bound by what is in use.
    nextPassAt_ = total_ <= target ? bound_ : std::max(bound_, total_ + bound_ / 4);
    return pass;
}

}  // namespace velto
