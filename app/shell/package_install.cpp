#include "app/shell/package_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "port/device/files.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/zip_archive.h"

namespace velto::app {

namespace {

namespace fs = std::filesystem;

std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string errnoText(int err) { return std::strerror(err); }

std::string checkEntries(ZipReader& zip, std::vector<std::string>& names) {
    // The core archive check's rules, so that no name means one thing there and another here:
    // every record's name (folders too), and one tree with no path both a file and a folder.
    ZipReader::Fault fault;
    if (!zip.checkNames(&fault)) return "entry \"" + FileUtils::printableName(fault.entry) + "\" " + fault.reason;
    names = zip.entryNames();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (zip.entryInfo(name).isLink) return "entry \"" + FileUtils::printableName(name) + "\" is a link";
    return {};
}

bool writeAll(int fd, const uint8_t* data, uint64_t size, int& err) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size_t(std::min<uint64_t>(size, 1u << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data += n;
        size -= uint64_t(n);
    }
    return true;
}

// Mirrors the old tree into the staging folder: folders made, plain files hard-linked (copied
// where the file system cannot link), except those the package replaces (replaced holds their
// paths relative to the top). Links and other kinds are not carried over.
bool mirrorOld(const std::string& from, const std::string& to, const std::string& rel,
               const std::string& skipTopLevel, const std::unordered_set<std::string>& replaced, std::string& why) {
    DIR* dir = ::opendir(from.c_str());
    if (!dir) {
        why = "cannot read " + from + ": " + errnoText(errno);
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (rel.empty() && name == skipTopLevel) continue;
        const std::string src = from + "/" + name, dst = to + "/" + name;
        const std::string relName = rel.empty() ? name : rel + "/" + name;
        struct stat st{};
        if (::lstat(src.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A folder the package replaces with a file of its name is not carried over.
            if (replaced.count(relName)) continue;
            if (::mkdir(dst.c_str(), 0755) != 0 && errno != EEXIST) {
                why = "cannot make " + dst + ": " + errnoText(errno);
                return false;
            }
            if (!mirrorOld(src, dst, relName, skipTopLevel, replaced, why)) return false;
        } else if (S_ISREG(st.st_mode)) {
            if (replaced.count(relName)) continue;
            if (::link(src.c_str(), dst.c_str()) == 0) continue;
            std::error_code ec;
            if (!fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec)) {
                why = "cannot carry over " + src + ": " + ec.message();
                return false;
            }
        }
    }
    return true;
}

// Makes the folders above rel inside root; a plain file or link where a folder must be goes.
bool makeParents(const std::string& root, const std::string& rel, std::string& why) {
    size_t at = 0;
    while ((at = rel.find('/', at)) != std::string::npos) {
        const std::string sub = rel.substr(0, at++);
        if (sub.empty() || sub.back() == '/') continue;
        const std::string path = root + "/" + sub;
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            ::unlink(path.c_str());
        }
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            why = "cannot make folder " + sub + ": " + errnoText(errno);
            return false;
        }
    }
    return true;
}

// Writes what fill hands over as a new file at path (whatever was there is unlinked first, so an
// old file linked from the game folder is never written through). fill gets a writer and says
// whether its data came whole; damaged is its reason when not.
using Writer = std::function<bool(const uint8_t* data, size_t size)>;
bool writeNewFile(const std::string& path, const std::function<bool(const Writer&)>& fill, std::string& why,
                  const std::string& label, const char* damaged) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = "entry \"" + label + "\" would replace a folder";
            return false;
        }
        if (::unlink(path.c_str()) != 0) {
            why = "cannot replace " + label + ": " + errnoText(errno);
            return false;
        }
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = "cannot write " + label + ": " + errnoText(errno);
        return false;
    }
    int err = 0;
    const bool filled = fill([&](const uint8_t* data, size_t size) { return writeAll(fd, data, size, err); });
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        why = "cannot write " + label + ": " + errnoText(err);
        return false;
    }
    if (!filled) {
        why = "entry \"" + label + "\" " + damaged;
        return false;
    }
    return true;
}

// What the installer writes into the staging folder, by each file's path in the tree
// (zipEntryPath: "./a" and "a" are one file), in the order it writes them: the entries in their
// sorted order, a later one of the same path replacing an earlier, then the version file, which
// replaces any entry of its name with the server's text. The mirror of the old tree leaves these
// paths out, and the check before the exchange holds the tree to them.
struct StagedPlan {
    // Entry files by path and size, the version file left out.
    std::map<std::string, uint64_t> sizes;
    std::string versionPath;
    std::string versionText;
    std::unordered_set<std::string> written;
};

StagedPlan planStaged(ZipReader& zip, const std::vector<std::string>& names, const std::string& versionName,
                      const std::string& versionText) {
    StagedPlan plan;
    for (const std::string& name : names)
        if (!name.empty() && name.back() != '/') plan.sizes[zipEntryPath(name)] = zip.entryInfo(name).uncompressedSize;
    plan.versionPath = zipEntryPath(versionName);
    plan.versionText = versionText;
    for (const auto& entry : plan.sizes) plan.written.insert(entry.first);
    plan.written.insert(plan.versionPath);
    plan.sizes.erase(plan.versionPath);
    return plan;
}

// The staged tree, checked as it stands just before the exchange: every entry file of the
// package a plain file of its stated size, and the version file holding the text written.
// Whatever happened to the staging folder while it was built (another installer clearing it, a
// disk that dropped a file), only a tree that passes is swapped in. "" when it passes, else the
// reason.
std::string checkStaged(const std::string& staging, const StagedPlan& plan) {
    for (const auto& [path, size] : plan.sizes) {
        struct stat st{};
        if (::lstat((staging + "/" + path).c_str(), &st) != 0)
            return "entry \"" + FileUtils::printableName(path) + "\" is missing from the new tree: " + errnoText(errno);
        if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) != size)
            return "entry \"" + FileUtils::printableName(path) + "\" is not whole in the new tree (" +
                   std::to_string(st.st_size) + " of " + std::to_string(size) + " bytes)";
    }
    const int fd = ::open((staging + "/" + plan.versionPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string text;
    if (fd >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= plan.versionText.size())
            text.append(buffer, size_t(n));
        ::close(fd);
    }
    if (text != plan.versionText) return "the new tree's " + plan.versionPath + " is not the one written";
    return {};
}

void removeTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace

std::string stagingFolderFor(const std::string& gameFolder) { return withoutSlash(gameFolder) + ".staging"; }

bool removeInstallLeftovers(const std::string& gameFolder) {
    const std::string staging = stagingFolderFor(gameFolder);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(staging, ec))) return true;
    fs::remove_all(staging, ec);
    return !ec;
}

std::string checkPackageEntries(const std::string& zipPath) {
    ZipReader zip;
    if (!zip.open(zipPath)) return "not a zip archive";
    std::vector<std::string> names;
    return checkEntries(zip, names);
}

InstallResult installPackage(const std::string& zipPath, const std::string& gameFolder,
                             const std::string& versionText, const InstallOptions& options) {
    InstallResult result;
    auto step = [&](const char* name) {
        if (options.onStep) options.onStep(name);
    };
    struct stat packageStat{};
    if (::stat(zipPath.c_str(), &packageStat) == 0 && packageStat.st_size > kMaxPackageBytes) {
        result.reason = "the package is " + std::to_string(packageStat.st_size) + " bytes, above the bound of " +
                        std::to_string(kMaxPackageBytes);
        return result;
    }
    ZipReader zip;
    if (!zip.open(zipPath)) {
        result.reason = "not a zip archive";
        return result;
    }
    std::vector<std::string> names;
    if (std::string why = checkEntries(zip, names); !why.empty()) {
        result.reason = why;
        return result;
    }
    const std::string game = withoutSlash(gameFolder);
    const std::string staging = stagingFolderFor(gameFolder);
    removeTree(staging);
    auto refuse = [&](std::string why) {
        removeTree(staging);
        result.reason = std::move(why);
        return result;
    };
    if (::mkdir(staging.c_str(), 0755) != 0) return refuse("cannot make " + staging + ": " + errnoText(errno));
    std::string why;
    const StagedPlan plan = planStaged(zip, names, options.versionFileName, versionText);
    if (!mirrorOld(game, staging, "", options.skipTopLevel, plan.written, why)) return refuse(why);
    const std::string versionPath = staging + "/" + options.versionFileName;
    ::unlink(versionPath.c_str());
    for (const std::string& name : names) {
        step("entry");
        if (!makeParents(staging, name, why)) return refuse(why);
        // Streamed from the archive to the file: memory stays bounded whatever the entry's size.
        const bool ok = writeNewFile(
            staging + "/" + name, [&](const Writer& write) { return zip.streamEntry(name, write); }, why, name,
            "is damaged");
        if (!ok) return refuse(why);
    }
    zip.close();
    const bool versionWritten = writeNewFile(
        versionPath,
        [&](const Writer& write) {
            return write(reinterpret_cast<const uint8_t*>(versionText.data()), versionText.size());
        },
        why, options.versionFileName, "could not be written");
    if (!versionWritten) return refuse(why);
    step("exchange");
    // On the device before it is swapped in: every file written, the old files linked in and the
    // folders naming them (one sync of the file system rather than one a file, which an update
    // of hundreds of small files would wait on the disk for, each in turn). A power cut before
    // the exchange's own folder is synced then leaves either tree whole under the game's name.
    if (options.durable && !port::syncFileSystemOf(staging))
        return refuse("cannot write the new tree to the disk: " + errnoText(errno));
    // The folder checked is the folder swapped: held open across the check, and the name must
    // still lead to it at the exchange.
    const int stagingFd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (stagingFd < 0) return refuse("the new tree is gone: " + errnoText(errno));
    struct stat held{};
    ::fstat(stagingFd, &held);
    why = checkStaged(staging, plan);
    struct stat named{};
    if (why.empty() && (::lstat(staging.c_str(), &named) != 0 || named.st_ino != held.st_ino ||
                        named.st_dev != held.st_dev))
        why = "the new tree was replaced while it was checked";
    ::close(stagingFd);
    if (!why.empty()) return refuse(why);
    if (!port::exchangeEntries(staging, game)) return refuse("cannot swap the new game in: " + errnoText(errno));
    // The swap itself on the device before the old tree goes and before the caller counts the
    // version as installed.
    if (options.durable && !port::syncFolderOf(game)) {
        const int err = errno;
        // The old game goes back under its name, so that what the caller hears holds. When even
        // that fails, the staging name holds the old tree and stays for the next start to clear:
        // the checked new tree is the game either way.
        if (!port::exchangeEntries(staging, game)) {
            result.reason = "cannot write the swap to the disk: " + errnoText(err);
            return result;
        }
        port::syncFolderOf(game);
        return refuse("cannot write the swap to the disk: " + errnoText(err));
    }
    step("cleanup");
    // The staging folder now holds the old tree. A cut while it goes leaves a part of it, which
    // the next start removes.
    removeTree(staging);
    result.ok = true;
    return result;
}

}  // namespace velto::app
