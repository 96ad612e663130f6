/*
 * Turns URLs and digest text into the strings and bytes the updater works with, keeping no state
 * but a random generator per thread. A published digest passes through parseDigestFile to 32 bytes
 * and through hexDigest back to text, so its letter case does not matter when the updater compares
 * it. The folder name depends on the URL alone, so one entry URL keeps leading to the same folder.
 */
#include "app/shell/package_text.h"

#include <random>

namespace velto::app {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is not scanned again; from must
    // not be empty.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

}  // namespace

std::string getFileDirByUrl(std::string_view url) {
    const size_t slash = url.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string dir(url.substr(0, slash + 1));
    // Scheme and authority compare without case, as the cache keys do.
    size_t authorityEnd = 0;
    if (size_t sep = dir.find("://"); sep != std::string::npos) {
        authorityEnd = dir.find('/', sep + 3);
        if (authorityEnd == std::string::npos) authorityEnd = dir.size();
    }
    for (size_t i = 0; i < authorityEnd; ++i) dir[i] = lower(dir[i]);
    replaceAll(dir, "://", "/");
    replaceAll(dir, ":", "#0A");
    return dir;
}

std::string withCacheBuster(std::string_view url) {
    static thread_local std::mt19937 random{std::random_device{}()};
    return std::string(url) + "?t=" + std::to_string(uint32_t(random()));
}

std::optional<std::array<uint8_t, 32>> parseDigestFile(std::string_view text, std::string_view fileName) {
    std::optional<std::array<uint8_t, 32>> unnamed;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() < 64) continue;
        std::array<uint8_t, 32> digest{};
        bool ok = true;
        for (size_t i = 0; i < 32 && ok; ++i) {
            const int hi = hexValue(line[2 * i]), lo = hexValue(line[2 * i + 1]);
            ok = hi >= 0 && lo >= 0;
            digest[i] = uint8_t(hi * 16 + lo);
        }
        // A bad digit skips the line, dropping the partly filled digest.
        if (!ok) continue;
        std::string_view rest = line.substr(64);
        if (rest.empty()) {
            // The first unnamed digest is only a fallback: a later line naming the file still
            // wins.
            if (!unnamed) unnamed = digest;
            continue;
        }
        // A 65th character other than a blank means a longer digest or other text.
        if (rest[0] != ' ' && rest[0] != '\t') continue;
        rest.remove_prefix(1);
        if (!rest.empty() && (rest[0] == ' ' || rest[0] == '*')) rest.remove_prefix(1);
        if (rest.empty()) {
            if (!unnamed) unnamed = digest;
            continue;
        }
        // sha256sum names the file as it was given: a path ending in the package's name counts.
        if (rest == fileName ||
            (rest.size() > fileName.size() && rest.substr(rest.size() - fileName.size()) == fileName &&
             rest[rest.size() - fileName.size() - 1] == '/'))
            return digest;
    }
    return unnamed;
}

std::string hexDigest(const std::array<uint8_t, 32>& digest) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace velto::app
