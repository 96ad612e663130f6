#include "runtime/context/game_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "port/device/files.h"
#include "port/net/web_origin.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/md5.h"
#include "runtime/core/util/url_path.h"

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

// The folder name earlier builds gave url's origin, read from the URL's text: the host as written
// but for case and user information, a port without its leading zeros, the scheme's when none.
// The same as originFolderName's for a canonical spelling.
std::string earlierOriginFolderName(std::string_view url) {
    const UrlPath parsed(url);
    if (!parsed.scheme() || !parsed.host()) return {};
    std::string_view authority = parsed.host();
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close != std::string_view::npos) {
            port = host.substr(close + 1);
            host = host.substr(0, close + 1);
            if (!port.empty() && port.front() == ':') port.remove_prefix(1);
        }
    } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty()) return {};
    const std::string scheme = parsed.scheme();
    std::string portText(port);
    if (!portText.empty() && portText.find_first_not_of("0123456789") == std::string::npos)
        portText.erase(0, std::min(portText.find_first_not_of('0'), portText.size() - 1));
    if (portText.empty()) portText = port::WebOrigin::defaultPort(scheme);
    std::string name = namePiece(scheme, 16) + "-" + namePiece(host, 40);
    if (!portText.empty()) name += "-" + namePiece(portText, 8);
    return name + "-" + md5Hex(scheme + "://" + std::string(host) + ":" + portText).substr(0, 12);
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

bool adoptEarlierSpellingFolder(const std::string& library, std::string_view url, std::string* error) {
    const std::string name = originFolderName(url), earlier = earlierOriginFolderName(url);
    if (library.empty() || name.empty() || earlier.empty() || name == earlier) return false;
    const std::string origins = library + "/origins";
    const std::string from = origins + "/" + earlier, to = origins + "/" + name;
    if (!isFolder(from) || exists(to)) return false;
    if (!port::renameEntry(from, to)) {
        if (error) *error = from + " cannot be moved to " + to + ": " + std::strerror(errno);
        return false;
    }
    port::syncFolder(origins);
    return true;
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
