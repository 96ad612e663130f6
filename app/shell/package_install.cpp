#include "app/shell/package_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "runtime/core/files/zip_archive.h"

namespace velto::app {

namespace {

namespace fs = std::filesystem;

std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string errnoText(int err) { return std::strerror(err); }

// The reason an entry name may not be installed, or "".
std::string hostileName(const std::string& name) {
    if (name.empty()) return "an entry has an empty name";
    if (name[0] == '/') return "entry \"" + name + "\" is named from \"/\"";
    if (name.find('\0') != std::string::npos) return "entry name holds a NUL";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (std::string_view(name).substr(start, end - start) == "..")
            return "entry \"" + name + "\" has a \"..\" segment";
        start = end + 1;
    }
    return {};
}

std::string checkEntries(ZipReader& zip, std::vector<std::string>& names) {
    names = zip.entryNames();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (std::string why = hostileName(name); !why.empty()) return why;
        if (zip.entryInfo(name).isLink) return "entry \"" + name + "\" is a link";
    }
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

// Writes bytes as a new file at path (whatever was there is unlinked first, so an old file
// linked from the game folder is never written through).
bool writeNewFile(const std::string& path, const uint8_t* data, uint64_t size, std::string& why,
                  const std::string& label) {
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
    bool ok = writeAll(fd, data, size, err);
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) why = "cannot write " + label + ": " + errnoText(err);
    return ok;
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
    const std::unordered_set<std::string> replaced(names.begin(), names.end());
    if (!mirrorOld(game, staging, "", options.skipTopLevel, replaced, why)) return refuse(why);
    const std::string versionPath = staging + "/" + options.versionFileName;
    ::unlink(versionPath.c_str());
    for (const std::string& name : names) {
        step("entry");
        if (!makeParents(staging, name, why)) return refuse(why);
        uint64_t size = 0;
        uint8_t* data = zip.readEntry(name, &size);
        if (!data) return refuse("entry \"" + name + "\" is damaged");
        const bool ok = writeNewFile(staging + "/" + name, data, size, why, name);
        std::free(data);
        if (!ok) return refuse(why);
    }
    zip.close();
    if (!writeNewFile(versionPath, reinterpret_cast<const uint8_t*>(versionText.data()), versionText.size(), why,
                      options.versionFileName))
        return refuse(why);
    step("exchange");
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, game.c_str(), RENAME_EXCHANGE) != 0)
        return refuse("cannot swap the new game in: " + errnoText(errno));
    step("cleanup");
    // The staging folder now holds the old tree.
    removeTree(staging);
    result.ok = true;
    return result;
}

}  // namespace velto::app
