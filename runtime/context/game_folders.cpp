#include "runtime/context/game_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "port/device/files.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/md5.h"
#include "runtime/core/util/url_path.h"

namespace velto {

namespace {

struct Origin {
    std::string scheme, host, port;
};

// The port a scheme implies when a URL names none.
std::string defaultPort(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    return {};
}

std::optional<Origin> originOf(std::string_view url) {
    const UrlPath parsed(url);
    if (!parsed.scheme() || !parsed.host()) return std::nullopt;
    std::string_view authority = parsed.host();
    // User information is no part of an origin.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (!host.empty() && host.front() == '[') {
        // An IPv6 address: the port follows its "]".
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
    if (host.empty()) return std::nullopt;
    Origin o{parsed.scheme(), std::string(host), std::string(port)};
    // "0080" is port 80: a number loses its leading zeros.
    if (!o.port.empty() && o.port.find_first_not_of("0123456789") == std::string::npos) {
        o.port.erase(0, std::min(o.port.find_first_not_of('0'), o.port.size() - 1));
    }
    if (o.port.empty()) o.port = defaultPort(o.scheme);
    return o;
}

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

}  // namespace

std::string originFolderName(std::string_view url) {
    const std::optional<Origin> o = originOf(url);
    if (!o) return {};
    std::string name = namePiece(o->scheme, 16) + "-" + namePiece(o->host, 40);
    if (!o->port.empty()) name += "-" + namePiece(o->port, 8);
    return name + "-" + md5Hex(o->scheme + "://" + o->host + ":" + o->port).substr(0, 12);
}

std::string gameStorageRoot(const std::string& library) {
    if (RuntimeOptions::contains(option_keys::kCachePath)) return RuntimeOptions::get(option_keys::kCachePath, "");
    if (RuntimeOptions::getInt(option_keys::kRuntimeMode, 0) == 0) {
        const std::string name = originFolderName(RuntimeOptions::get(option_keys::kEntry, ""));
        if (!name.empty()) return library + "/origins/" + name;
    }
    return library;
}

std::string gameWorkFolder(const std::string& library) {
    std::string folder = gameStorageRoot(library);
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (RuntimeOptions::getInt(option_keys::kRuntimeMode, 0) == 0) folder += "games/";
    return folder;
}

std::string adoptSharedGameFolder(const std::string& library, std::string_view entryUrl, std::string* error) {
    const std::string name = originFolderName(entryUrl);
    const std::string shared = library + "/games";
    if (name.empty() || library.empty() || !isFolder(shared)) return {};
    const std::string origins = library + "/origins";
    const std::string root = origins + "/" + name;
    const std::string target = root + "/games";
    // The origin's own folder, once it has one, is what the game has stored since: it stays, and
    // so does the shared one.
    if (exists(target)) return {};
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

}  // namespace velto
