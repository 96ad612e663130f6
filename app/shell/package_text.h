#pragma once
// The updater's texts: the game folder named after the entry URL, the cache-busting query, and
// the digest file the content server may publish beside the package.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::app {

// The folder (relative, ending in "/") the game of an entry URL lives in under the base folder:
// the URL up to its last "/", scheme and host lower-cased, "://" -> "/", ":" -> "#0A" (as the
// resource cache names its folders). "" for a URL without "/".
std::string getFileDirByUrl(std::string_view url);

// url + "?t=" + a fresh random unsigned 32-bit number.
std::string withCacheBuster(std::string_view url);

// The SHA-256 in a digest file as sha256sum writes it ("<64 hex>  name" or "<64 hex> *name",
// one line per file): the line for fileName, or a line that names no file. nullopt when no
// such line holds a well-formed digest.
std::optional<std::array<uint8_t, 32>> parseDigestFile(std::string_view text, std::string_view fileName);

// Lower-case hex of a digest.
std::string hexDigest(const std::array<uint8_t, 32>& digest);

// Whether url begins with prefix (a lower-case scheme and "://"), the scheme in any case. Inline:
// the bridges check their URLs with it too.
inline bool hasScheme(std::string_view url, std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
}
inline bool isPlainHttp(std::string_view url) { return hasScheme(url, "http://"); }
inline bool isHttps(std::string_view url) { return hasScheme(url, "https://"); }

}  // namespace velto::app
