#include "runtime/web/fs/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "port/device/files.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/page_areas.h"
#include "runtime/core/files/zip_archive.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/url_path.h"

namespace velto {

namespace {

// Written by initRoots before any script runs, then only read.
struct Roots {
    std::string user, cache, tmp, package, subpacks, writing;
};
Roots gRoots;

std::atomic<int> gTempCounter{0};

// Empties the writes' folder: all it holds is what writes of a killed run left.
void removeStrayWriteTemporaries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (struct dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : names) FileSystem::removePath(folder + name, true);
}

constexpr uint64_t kPackageEntryMode = 0100600;

bool hasSegment(std::string_view path, std::string_view segment) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == segment) return true;
        start = end + 1;
    }
    return false;
}

// "." and empty segments go, ".." takes the segment before it and is dropped at the start; a
// trailing "/" stays on a non-empty result.
std::string normaliseInsideArea(std::string_view path) {
    std::vector<std::string_view> kept;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    if (!out.empty() && !path.empty() && path.back() == '/') out += '/';
    return out;
}

bool statOf(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

FsStat diskStat(const struct stat& st, bool directory) {
    FsStat s;
    s.mode = st.st_mode;
    s.size = st.st_size;
    s.lastAccessedTime = st.st_atim.tv_sec;
    s.lastModifiedTime = st.st_mtim.tv_sec;
    s.isDirectory = directory;
    return s;
}

bool isDiskKind(FsPathKind kind) {
    return kind == FsPathKind::User || kind == FsPathKind::Cache || kind == FsPathKind::Tmp;
}

}  // namespace

void FileSystem::initRoots() {
    std::string storage = FileUtils::getWorkDirectory();
    // A relative work directory would make every real path a package lookup of the file front:
    // the roots are absolute.
    if (storage.empty() || storage.front() != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return;
        std::string base = cwd;
        if (base.back() != '/') base += '/';
        storage = base + storage;
    }
    if (storage.back() != '/') storage += '/';
    gRoots.user = storage + "user/";
    gRoots.cache = storage + "cache/";
    gRoots.tmp = storage + "tmp/";
    gRoots.package = storage + "package/";
    gRoots.subpacks = storage + "subpacks/";
    gRoots.writing = storage + "writing/";
    for (const std::string* root :
         {&gRoots.user, &gRoots.cache, &gRoots.tmp, &gRoots.package, &gRoots.subpacks, &gRoots.writing})
        FileUtils::createDirectory(*root);
    // The process owns its home (one process per home), so no write of another is in flight.
    removeStrayWriteTemporaries(gRoots.writing);
}

void FileSystem::clearRoots() { gRoots = Roots{}; }

bool FileSystem::hasRoots() { return !gRoots.user.empty(); }

std::string FileSystem::userRoot() { return gRoots.user; }
std::string FileSystem::cacheRoot() { return gRoots.cache; }
std::string FileSystem::tmpRoot() { return gRoots.tmp; }
std::string FileSystem::packageRoot() { return gRoots.package; }
std::string FileSystem::subpackRoot() { return gRoots.subpacks; }
std::string FileSystem::writingRoot() { return gRoots.writing; }

bool FileSystem::removeFromSubpackRoot(std::string_view path) {
    const std::string& root = gRoots.subpacks;
    if (root.empty() || path.size() <= root.size() || path.substr(0, root.size()) != root) return false;
    const std::string_view name = path.substr(root.size());
    if (name.find('/') != std::string_view::npos || name == "." || name == "..") return false;
    struct stat st;
    const std::string real(path);
    if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::unlink(real.c_str()) == 0;
}

std::string FileSystem::rootOf(FsPathKind kind) {
    switch (kind) {
        case FsPathKind::Package: return gRoots.package;
        case FsPathKind::User: return gRoots.user;
        case FsPathKind::Cache: return gRoots.cache;
        case FsPathKind::Tmp: return gRoots.tmp;
        default: return {};
    }
}

FsPath FileSystem::resolvePath(std::string_view path) {
    FsPath out;
    out.relPath = std::string(path);
    out.realPath = std::string(path);
    if (!hasRoots() || path.find('\0') != std::string_view::npos || path.size() > kFsMaxPathLength) return out;

    FsPath resolved = out;
    if (startsWith(path, kFsScheme)) {
        UrlPath url(path);
        const char* host = url.host();
        if (!host) return out;
        std::string_view h = host;
        if (h == kFsUserHost) {
            resolved.kind = FsPathKind::User;
        } else if (h == kFsCacheHost) {
            resolved.kind = FsPathKind::Cache;
        } else if (h == kFsTmpHost) {
            resolved.kind = FsPathKind::Tmp;
        } else {
            return out;
        }
        const char* inside = url.path();
        resolved.realPath = rootOf(resolved.kind) + normaliseInsideArea(inside ? inside : "");
    } else {
        if (path.find("://") != std::string_view::npos) return out;
        if (!path.empty() && (path.front() == '.' || path.front() == ':')) return out;
        if (hasSegment(path, "..")) return out;
        size_t lead = 0;
        while (lead < path.size() && path[lead] == '/') ++lead;
        resolved.kind = FsPathKind::Package;
        resolved.relPath = std::string(path.substr(lead));
        resolved.realPath = gRoots.package + resolved.relPath;
    }
    if (resolved.realPath.size() > kFsMaxPathLength || !isInsideRoot(resolved)) return out;
    // The text stays inside the area; a symbolic link already there must not take it out.
    if (!followsInto(resolved.realPath, rootOf(resolved.kind))) {
        out.leavesArea = true;
        return out;
    }
    return resolved;
}

bool FileSystem::isInsideRoot(const FsPath& path) {
    const std::string root = rootOf(path.kind);
    if (root.empty() || path.realPath.size() < root.size()) return false;
    if (path.realPath.compare(0, root.size(), root) != 0) return false;
    std::string_view inside = std::string_view(path.realPath).substr(root.size());
    return inside.find('\0') == std::string_view::npos && !hasSegment(inside, "..");
}

bool FileSystem::exists(const FsPath& path) {
    if (path.kind == FsPathKind::Package) return FileUtils::isInPackage(path.relPath);
    if (!isDiskKind(path.kind)) return false;
    struct stat st;
    return statOf(path.realPath, st) && S_ISREG(st.st_mode);
}

bool FileSystem::isDirectory(const FsPath& path) {
    if (!isDiskKind(path.kind)) return false;
    struct stat st;
    return statOf(path.realPath, st) && S_ISDIR(st.st_mode);
}

ByteBuffer FileSystem::readBytes(const FsPath& path, bool raw, bool* damaged) {
    if (damaged) *damaged = false;
    if (path.kind == FsPathKind::Package) return FileUtils::readFromPackage(path.relPath, damaged);
    if (!isDiskKind(path.kind)) return {};
    return FileUtils::getFileData(path.realPath, raw);
}

std::optional<FsStat> FileSystem::statPath(const FsPath& path) {
    const std::string& rel = path.relPath;
    if (rel.size() >= 3 && rel.compare(rel.size() - 3, 3, ".js") == 0) return std::nullopt;
    struct stat st;
    if (exists(path)) {
        if (path.kind == FsPathKind::Package) {
            ZipEntrySummary entry = FileUtils::getPackageEntryInfo(rel);
            FsStat s;
            s.mode = kPackageEntryMode;
            s.size = int64_t(entry.uncompressedSize);
            s.lastAccessedTime = entry.dosDate;
            s.lastModifiedTime = entry.dosDate;
            return s;
        }
        if (!statOf(path.realPath, st)) return std::nullopt;
        return diskStat(st, false);
    }
    if (isDirectory(path) && statOf(path.realPath, st)) return diskStat(st, true);
    return std::nullopt;
}

bool FileSystem::removePath(const std::string& realPath, bool recursive) {
    struct stat st;
    // lstat: a symbolic link is removed itself, never descended into.
    if (::lstat(realPath.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || !recursive) return ::remove(realPath.c_str()) == 0;
    DIR* dir = ::opendir(realPath.c_str());
    if (!dir) return false;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (!removePath(realPath + "/" + entry->d_name, true)) {
            ::closedir(dir);
            return false;
        }
    }
    ::closedir(dir);
    return ::rmdir(realPath.c_str()) == 0;
}

std::string FileSystem::parentDirectory(std::string_view path) {
    if (path.empty()) return {};
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos && slash == path.size() - 1)
        slash = slash == 0 ? std::string_view::npos : path.rfind('/', slash - 1);
    if (slash == std::string_view::npos) return {};
    return std::string(path.substr(0, slash));
}

bool FileSystem::makeParentDirectory(std::string_view path) {
    const std::string parent = parentDirectory(path);
    if (FileUtils::createDirectory(parent)) return true;
    nativeLog(LogError, "mkdir [%s] failed", parent.c_str());
    return false;
}

bool FileSystem::extractPackageFile(std::string_view name, std::string* outDiskPath) {
    const std::string text(name);
    const FsPath path = resolvePath(name);
    if (path.kind != FsPathKind::Package || !FileUtils::isInPackage(path.relPath)) {
        nativeLog(LogError, "staticUnzipFile fileExist fail: [%s]", text.c_str());
        return false;
    }
    bool damaged = false;
    ByteBuffer bytes = FileUtils::readFromPackage(path.relPath, &damaged);
    // The package list has said why; an empty copy would pass for the file.
    if (damaged) return false;
    if (!makeParentDirectory(path.realPath)) {
        nativeLog(LogError, "staticUnzipFile makeParentDir fail: [%s]", text.c_str());
        return false;
    }
    if (!replaceFile(path.realPath, bytes.data(), bytes.size())) {
        nativeLog(LogError, "staticUnzipFile writeFile fail: [%s]", text.c_str());
        return false;
    }
    if (outDiskPath) *outDiskPath = path.realPath;
    return true;
}

std::string FileSystem::toDiskPath(std::string_view path) {
    const FsPath resolved = resolvePath(path);
    if (!exists(resolved)) return {};
    if (resolved.kind == FsPathKind::Package) {
        std::string disk;
        return extractPackageFile(resolved.relPath, &disk) ? disk : std::string();
    }
    return resolved.realPath;
}

std::string FileSystem::packageFileToDiskPath(std::string_view path) {
    const FsPath resolved = resolvePath(path);
    if (resolved.kind != FsPathKind::Package) return {};
    std::string disk;
    return extractPackageFile(resolved.relPath, &disk) ? disk : std::string();
}

bool FileSystem::makeTempFilePath(std::string* outRealPath, std::string* outVirtualPath,
                                  std::string_view extension) {
    if (gRoots.tmp.empty()) return false;
    const int counter = ++gTempCounter;
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    char name[96];
    std::snprintf(name, sizeof name, "tmp_%d%ld%ld", counter, long(now.tv_sec), long(now.tv_usec));
    if (outRealPath) *outRealPath = gRoots.tmp + name + std::string(extension);
    if (outVirtualPath)
        *outVirtualPath = std::string(kFsScheme) + std::string(kFsTmpHost) + "/" + name + std::string(extension);
    return true;
}

int32_t fsWriteFailureCode(int err) { return err == ENOSPC || err == EDQUOT ? kFsNoSpace : kFsPermissionDenied; }

int FileSystem::appendBytes(const std::string& realPath, const void* bytes, uint64_t size) {
    if (bytes == nullptr && size != 0) return EINVAL;
    // One append at a time: another one landing between this one's start and its cut-back would
    // be cut away with it.
    static std::mutex appending;
    std::lock_guard lock(appending);
    const int fd = ::open(realPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t left = size;
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<uint64_t>(left, uint64_t(1) << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= uint64_t(n);
    }
    // Not done until the device has it: the game is told its bytes are saved.
    if (err == 0 && size > 0 && !port::syncDescriptor(fd, realPath)) err = errno;
    // Once synced the bytes are the file's: a close that reports an error then changes nothing
    // the game could retry (a retry would append them twice).
    if (err == 0) ::close(fd);
    else {
        // The torn piece goes, on the device too: the next append lands where this one began,
        // and a power cut finds no piece of an append the game was told failed.
        if (::ftruncate(fd, st.st_size) != 0 || !port::syncDescriptor(fd, realPath))
            nativeLog(LogError, "fs append: cannot cut %s back", realPath.c_str());
        ::close(fd);
    }
    return err;
}

int FileSystem::makeDirectory(const std::string& realPath) {
    std::string path = realPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The deepest folder already there: every new folder's entry lies in it or in a new one.
    std::string existing = parentDirectory(path);
    struct stat st;
    while (!existing.empty() && !(statOf(existing, st) && S_ISDIR(st.st_mode))) existing = parentDirectory(existing);
    errno = 0;
    if (!FileUtils::createDirectory(path)) return errno != 0 ? errno : EIO;
    for (std::string folder = parentDirectory(path); !folder.empty(); folder = parentDirectory(folder)) {
        if (!port::syncFolder(folder)) return errno;
        if (folder.size() <= existing.size()) break;
    }
    return 0;
}

namespace {

// The folder that holds an entry's name. A folder may be named with a trailing "/": the folder
// holding it is that of the name without it.
std::string holderOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return port::folderOfPath(path);
}

}  // namespace

int FileSystem::moveEntry(const std::string& from, const std::string& to) {
    if (!port::renameEntry(from, to)) return errno;
    const std::string into = holderOf(to), outOf = holderOf(from);
    if (!port::syncFolder(into)) return errno;
    if (outOf != into && !port::syncFolder(outOf)) return errno;
    return 0;
}

int FileSystem::keepRemoval(const std::string& realPath) {
    return port::syncFolder(holderOf(realPath)) ? 0 : errno;
}

bool FileSystem::replaceFile(const std::string& realPath, const void* bytes, uint64_t size) {
    // The new file keeps the mode of the one it replaces; a new one gets the usual 0644.
    struct stat st;
    const mode_t mode = ::stat(realPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return port::writeFileAtomicallyIn(
        gRoots.writing, realPath,
        [&](const port::AtomicWriter& write) { return write(static_cast<const uint8_t*>(bytes), size_t(size)); },
        mode);
}

namespace {

// Writes what fill streams as the file at realPath through a temporary renamed into place (the
// whole-file rule of replaceFile: a replaced file keeps its mode, a cut write leaves the old one).
// A new file is not synced on its own: an archive of many small files would wait on the disk for
// each (some 8 ms a file here), and the extraction syncs once at its end. A file that replaces
// one is, before its rename: a power cut after the rename would otherwise leave neither the old
// file nor the new one's bytes.
bool replaceFileFrom(const std::string& realPath, const std::function<bool(const port::AtomicWriter&)>& fill,
                     std::string* error) {
    struct stat st;
    const bool replaces = ::stat(realPath.c_str(), &st) == 0;
    const mode_t mode = replaces ? (st.st_mode & 07777) : 0644;
    return port::writeFileAtomicallyIn(gRoots.writing, realPath, fill, mode, error, replaces);
}

}  // namespace

bool FileSystem::extractArchive(ZipReader& reader, const std::string& targetDirectory, const std::string& areaRoot,
                                std::string* why, int* writeError) {
    if (writeError) *writeError = 0;
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    auto quoted = [](const std::string& name) { return "\"" + FileUtils::printableName(name) + "\""; };
    std::string base = targetDirectory;
    if (base.empty() || base.back() != '/') base += '/';
    std::string root = areaRoot;
    if (root.empty() || root.back() != '/') root += '/';

    ZipReader::Fault fault;
    if (!reader.checkLayout(&fault)) return fail("entry " + quoted(fault.entry) + " " + fault.reason);
    std::vector<std::string> names = reader.entryNames();
    std::sort(names.begin(), names.end());
    std::vector<std::string> kept;
    uint64_t total = 0;
    for (const std::string& name : names) {
        if (zipEntryNameFault(name)) {
            nativeLog(LogWarning, "unzip: entry [%s] skipped: it would leave the target folder",
                      FileUtils::printableName(name).c_str());
            continue;
        }
        const uint64_t size = reader.entryInfo(name).uncompressedSize;
        if (size > kUnzipMaxBytes - total)
            return fail("its files come to more than " + std::to_string(kUnzipMaxBytes >> 30) + " GiB");
        total += size;
        kept.push_back(name);
    }
    // Links already under the target are followed only where they stay in the area, as for every
    // other operation: checked for every entry before the first is written.
    for (const std::string& name : kept)
        if (!followsInto(base + name, root))
            return fail("entry " + quoted(name) +
                        " would be written through a symbolic link that leads out of the area");

    std::string first;
    // The first failure's cause, and the errno of a system call that failed, when one did.
    auto failed = [&](std::string cause, int err) {
        if (!first.empty()) return;
        first = std::move(cause);
        if (writeError) *writeError = err;
    };
    for (const std::string& name : kept) {
        const std::string out = base + name;
        errno = 0;
        if (!FileUtils::createDirectory(parentDirectory(out))) {
            const int err = errno;
            failed("the folder of entry " + quoted(name) + " cannot be made", err);
            continue;
        }
        std::string damage, error;
        const bool written = replaceFileFrom(
            out, [&](const port::AtomicWriter& write) { return reader.streamEntry(name, write, &damage); }, &error);
        // The writer names a system call that failed only then, and errno is its cause.
        const int err = error.empty() ? 0 : errno;
        if (!written)
            failed(damage.empty() ? "entry " + quoted(name) + " cannot be written: " + error
                                  : "entry " + quoted(name) + " " + damage,
                   damage.empty() ? err : 0);
    }
    if (!kept.empty() && !port::syncFileSystemOf(base)) {
        const int err = errno;
        failed("its files cannot be synced to the disk", err);
    }
    return first.empty() ? true : fail(first);
}

bool FileSystem::extractArchive(const void* bytes, uint64_t size, const std::string& targetDirectory,
                                std::string* why) {
    ZipReader reader;
    ZipReader::Fault fault;
    if (!bytes || size == 0) fault.reason = "is empty";
    if (fault.reason.empty() &&
        reader.openFromMemory(static_cast<const uint8_t*>(bytes), size, &fault, kUnzipMaxEntries))
        return extractArchive(reader, targetDirectory, targetDirectory, why);
    if (why) *why = "the archive " + fault.reason;
    return false;
}

}  // namespace velto
