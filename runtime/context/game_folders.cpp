#include "runtime/context/game_folders.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "port/device/files.h"
#include "port/net/web_origin.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/md5.h"

namespace velto {

namespace {

// Text as a piece of one folder name: letters, digits, "." and "-", at most limit characters.
std::string namePiece(std::string_view text, size_t limit) {
    std::string out;
    for (char c : text.substr(0, limit)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-';
        out += plain ? c : '-';
    }
    return out;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// The text of a cache folder's name: its "#%XX" escapes made the bytes they stand for.
std::string unescapedName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '#' && i + 3 < name.size() && name[i + 1] == '%' && std::isxdigit((unsigned char)name[i + 2]) &&
            std::isxdigit((unsigned char)name[i + 3])) {
            out += char(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// Whether work, a work folder, holds resource-cache copies from the origin of url: its copies lie
// under "SCHEME/HOST" (the host with its port, escaped by the cache).
bool holdsCopiesOf(const std::string& work, std::string_view url) {
    const std::string origin = port::webOrigin(url).text();
    if (origin.empty()) return false;
    for (const char* scheme : {"http", "https"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(work + scheme, ec)) {
            const std::string host = unescapedName(entry.path().filename().string());
            if (port::webOrigin(std::string(scheme) + "://" + host + "/").text() == origin) return true;
        }
    }
    return false;
}

}  // namespace

std::string originFolderName(std::string_view url) {
    const port::WebOrigin o = port::webOrigin(url);
    if (!o.valid()) return {};
    std::string name = namePiece(o.scheme, 16) + "-" + namePiece(o.host, 40);
    if (!o.port.empty()) name += "-" + namePiece(o.port, 8);
    return name + "-" + md5Hex(o.text()).substr(0, 12);
}

std::string gameStorageRoot(const std::string& library, std::string_view pageUrl) {
    if (RuntimeOptions::contains(option_keys::kCachePath)) return RuntimeOptions::get(option_keys::kCachePath, "");
    if (RuntimeOptions::getInt(option_keys::kRuntimeMode, 0) == 0) {
        const std::string name = originFolderName(pageUrl);
        if (!name.empty()) return library + "/origins/" + name;
    }
    return library;
}

std::string gameStorageRoot(const std::string& library) {
    return gameStorageRoot(library, RuntimeOptions::get(option_keys::kEntry, ""));
}

std::string gameWorkFolder(const std::string& library, std::string_view pageUrl) {
    std::string folder = gameStorageRoot(library, pageUrl);
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (RuntimeOptions::getInt(option_keys::kRuntimeMode, 0) == 0) folder += "games/";
    return folder;
}

std::string gameWorkFolder(const std::string& library) {
    return gameWorkFolder(library, RuntimeOptions::get(option_keys::kEntry, ""));
}

std::string adoptSharedGameFolder(const std::string& library, std::string_view entryUrl, std::string* error) {
    const std::string name = originFolderName(entryUrl);
    const std::string shared = library + "/games";
    if (name.empty() || library.empty() || !isFolder(shared)) return {};
    const std::string origins = library + "/origins";
    const std::string root = origins + "/" + name;
    const std::string target = root + "/games";
    // The origin's own folder, once it has one, is what the game has stored since: it stays, and
    // so does what the shared one holds of the player's (databases, files), which no origin can
    // be told to own. Its resource-cache copies, named by URL under "http" and "https", go: no
    // run works there to keep them to a bound, and each origin fetches its own again.
    if (exists(target)) {
        for (const char* copies : {"/http", "/https"}) {
            std::error_code ignored;
            if (isFolder(shared + copies)) std::filesystem::remove_all(shared + copies, ignored);
        }
        return {};
    }
    // The root is on the disk before the folder is renamed into it: after a power cut the data
    // is under its old name or its new one.
    std::string why;
    if (!port::makeFolders(root, 0755, &why)) {
        if (error) *error = shared + " cannot be moved to " + target + ": " + why;
        return {};
    }
    port::syncFolder(origins);
    port::syncFolder(library);
    if (!port::renameEntry(shared, target)) {
        if (error) *error = shared + " cannot be moved to " + target + ": " + std::strerror(errno);
        return {};
    }
    port::syncFolder(root);
    port::syncFolder(library);
    return target;
}

bool takeEntryWorkFolder(const std::string& from, const std::string& to, std::string_view entryUrl,
                         std::string* error) {
    const auto bare = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    const std::string source = bare(from), target = bare(to);
    if (source.empty() || target.empty() || source == target || !isFolder(source) || exists(target)) return false;
    // A folder where a page of the entry's own origin ran is that origin's.
    if (holdsCopiesOf(source + "/", entryUrl)) return false;
    const std::string root = port::folderOfPath(target);
    const std::string above = port::folderOfPath(root);
    // The root is on the disk before the folder is renamed into it: after a power cut the data
    // is under its old name or its new one.
    std::string why;
    if (!port::makeFolders(root, 0755, &why)) {
        if (error) *error = source + " cannot be moved to " + target + ": " + why;
        return false;
    }
    port::syncFolder(above);
    if (!port::renameEntry(source, target)) {
        if (error) *error = source + " cannot be moved to " + target + ": " + std::strerror(errno);
        return false;
    }
    port::syncFolder(root);
    port::syncFolderOf(source);
    return true;
}

}  // namespace velto
