/*
 * Works out from the runtime options where a run stores its data, and turns page origins into
 * folder names and back. A name ends in a digest of the full origin text; reading it back rebuilds
 * candidate texts and accepts one whose digest matches. The path functions create nothing on disk;
 * removeCacheCopies is the one that changes it.
 */
#include "runtime/context/game_folders.h"

#include <sys/stat.h>

#include <algorithm>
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
    // The limit counts bytes, and each byte outside the plain set becomes its own "-", so a
    // two-byte UTF-8 letter gives "--". No "/" gets through, which keeps the piece inside one path
    // component.
    for (char c : text.substr(0, limit)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-';
        out += plain ? c : '-';
    }
    return out;
}

bool isFolder(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder is not taken for one.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The host is taken as the name shows it, or, for an IPv6 address, with its "-" made ":" again
// inside "[]".
std::string originOfFolderName(std::string_view name) {
    if (name.size() < 14 || name[name.size() - 13] != '-') return {};
    const std::string_view digest = name.substr(name.size() - 12);
    const std::string_view rest = name.substr(0, name.size() - 13);
    // The outer dashes bound the host, which may hold dashes itself: "https-my-site.org-443" gives
    // "https", "my-site.org" and "443". A name without a port part and with no other dash fails
    // the next check.
    const size_t first = rest.find('-'), last = rest.rfind('-');
    if (first == std::string_view::npos || last <= first + 1) return {};
    const std::string scheme(rest.substr(0, first)), port(rest.substr(last + 1));
    if (scheme != "http" && scheme != "https") return {};
    const std::string_view host = rest.substr(first + 1, last - first - 1);
    std::vector<std::string> hosts{std::string(host)};
    // "[::1]" is stored as "---1-"; dropping the outer dashes and restoring the colons gives
    // "[::1]" again.
    if (host.size() > 2 && host.front() == '-' && host.back() == '-') {
        std::string inner(host.substr(1, host.size() - 2));
        std::replace(inner.begin(), inner.end(), '-', ':');
        hosts.push_back("[" + inner + "]");
    }
    for (const std::string& h : hosts) {
        const std::string text = scheme + "://" + h + ":" + port;
        if (md5Hex(text).compare(0, 12, digest) == 0) return text;
    }
    // A host cut to 40 characters ends here, because its digest was taken from the uncut text.
    return {};
}

void removeCacheCopies(const std::string& work) {
    for (const char* copies : {"http", "https"}) {
        // With an error code passed, a failed removal does not throw and the loop goes on.
        std::error_code ignored;
        if (isFolder(work + copies)) std::filesystem::remove_all(work + copies, ignored);
    }
}

std::string originFolderName(std::string_view url) {
    const port::WebOrigin o = port::webOrigin(url);
    if (!o.valid()) return {};
    std::string name = namePiece(o.scheme, 16) + "-" + namePiece(o.host, 40);
    if (!o.port.empty()) name += "-" + namePiece(o.port, 8);
    // The cuts keep a name to 79 characters at most: 16 + 40 + 8 + 12 and three dashes.
    return name + "-" + md5Hex(o.text()).substr(0, 12);
}

namespace {

std::string storageRootOf(const std::string& library, std::string_view pageUrl) {
    if (RuntimeOptions::contains(option_keys::kCachePath)) return RuntimeOptions::get(option_keys::kCachePath, "");
    if (RuntimeOptions::getInt(option_keys::kRuntimeMode, 0) == 0) {
        const std::string name = originFolderName(pageUrl);
        if (!name.empty()) return library + "/origins/" + name;
    }
    return library;
}

}  // namespace

std::string gameStorageRoot(const std::string& library) {
    return storageRootOf(library, RuntimeOptions::get(option_keys::kEntry, ""));
}

std::string gameWorkFolder(const std::string& library) {
    std::string folder = gameStorageRoot(library);
    // Callers append names directly, as removeCacheCopies does with "http", so the slash must be
    // there: in mode 1 "/L" becomes "/L/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (RuntimeOptions::getInt(option_keys::kRuntimeMode, 0) == 0) folder += "games/";
    return folder;
}

}  // namespace velto
