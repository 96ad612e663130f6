#include "runtime/context/game_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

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

// The origin ("scheme://host:port") an http(s) root of Library/origins was named for, read back
// from its name, or empty. Names are made of the origin as its URL spelled it (earlier builds
// took the host as written: "127.1", "2130706433", "[0:0:0:0:0:0:0:1]"), so a name read back may
// be a spelling that is not canonical. The host is taken as the name shows it, or, for an IPv6
// address, with its "-" made ":" again inside "[]"; only a text whose digest is the name's own is
// answered, so that no name is ever taken for an origin it was not made for.
std::string originOfFolderName(std::string_view name) {
    if (name.size() < 14 || name[name.size() - 13] != '-') return {};
    const std::string_view digest = name.substr(name.size() - 12);
    const std::string_view rest = name.substr(0, name.size() - 13);
    const size_t first = rest.find('-'), last = rest.rfind('-');
    if (first == std::string_view::npos || last <= first + 1) return {};
    const std::string scheme(rest.substr(0, first)), port(rest.substr(last + 1));
    if (scheme != "http" && scheme != "https") return {};
    const std::string_view host = rest.substr(first + 1, last - first - 1);
    std::vector<std::string> hosts{std::string(host)};
    if (host.size() > 2 && host.front() == '-' && host.back() == '-') {
        std::string inner(host.substr(1, host.size() - 2));
        std::replace(inner.begin(), inner.end(), '-', ':');
        hosts.push_back("[" + inner + "]");
    }
    for (const std::string& h : hosts) {
        const std::string text = scheme + "://" + h + ":" + port;
        if (md5Hex(text).compare(0, 12, digest) == 0) return text;
    }
    return {};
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

// The resource-cache copies of a work folder no run works in, named by URL under "http" and
// "https": no run keeps them to a bound, and the origin fetches its own again.
void removeStrayCopies(const std::string& work) {
    for (const char* copies : {"/http", "/https"}) {
        std::error_code ignored;
        if (isFolder(work + copies)) std::filesystem::remove_all(work + copies, ignored);
    }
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

bool adoptEarlierSpellingFolder(const std::string& library, std::string_view url, std::string* error) {
    const port::WebOrigin origin = port::webOrigin(url);
    const std::string name = originFolderName(url);
    if (library.empty() || name.empty() || (origin.scheme != "http" && origin.scheme != "https")) return false;
    const std::string origins = library + "/origins", to = origins + "/" + name;
    // The roots named for other spellings of this origin, in the order of their names.
    std::vector<std::string> earlier;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(origins, ec)) {
        const std::string other = entry.path().filename().string();
        if (other == name) continue;
        const std::string text = originOfFolderName(other);
        if (!text.empty() && port::webOrigin(text).text() == origin.text()) earlier.push_back(other);
    }
    std::sort(earlier.begin(), earlier.end());
    bool moved = false;
    for (const std::string& other : earlier) {
        const std::string from = origins + "/" + other;
        if (!isFolder(from)) continue;
        // Once the origin has its own root, an earlier one keeps what it holds of the player's,
        // which cannot be merged into the origin's, and loses its copies.
        if (exists(to)) {
            removeStrayCopies(from + "/games");
            continue;
        }
        if (!port::renameEntry(from, to)) {
            if (error) *error = from + " cannot be moved to " + to + ": " + std::strerror(errno);
            return false;
        }
        port::syncFolder(origins);
        moved = true;
    }
    return moved;
}

std::string adoptSharedGameFolder(const std::string& library, std::string_view entryUrl, std::string* error) {
    // A root an earlier build named by another spelling is the origin's own folder.
    adoptEarlierSpellingFolder(library, entryUrl, error);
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
        removeStrayCopies(shared);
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
