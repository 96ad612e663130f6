/*
 * Splits URL text into parts, joins a base with relative text and turns a URL into a cache file
 * name. A UrlPath keeps the given text beside a working copy; parsing writes NULs into the copy
 * and stores offsets rather than pointers, so a copied object stays valid. Resolving builds a new
 * text from the base's parts and parses it again, which is where "." and ".." get folded. Cache
 * naming takes the parsed scheme, host, path and query and escapes them one by one; the fragment
 * has no part in the name.
 */
#include "runtime/core/util/url_path.h"

#include <cstring>
#include <vector>

#include "runtime/core/util/md5.h"

namespace velto {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// ASCII only and independent of the locale: bytes of a UTF-8 sequence pass through unchanged.
char toLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view cutAtNul(std::string_view text) {
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

size_t skipSpace(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    return i;
}

}  // namespace

UrlPath::UrlPath(std::string_view text) { assign(text); }

void UrlPath::assign(std::string_view text) {
    source_.assign(cutAtNul(text));
    parse();
}

void UrlPath::clear() { scheme_ = host_ = path_ = query_ = fragment_ = kNone; }

void UrlPath::parse() {
    // Clearing comes first because each early return below leaves the parts as they are, so text
    // that fails a check ends with all of them null.
    clear();
    // Parsing cuts the text with NULs; a second parse must see the original again.
    text_ = source_;
    char* s = text_.data();
    const size_t n = text_.size();

    size_t start = skipSpace(text_);
    size_t colon = text_.find(':', start);
    if (colon == std::string::npos) return;
    s[colon] = '\0';
    size_t host = colon + 1;
    if (host + 1 < n && s[host] == '/' && s[host + 1] == '/') host += 2;

    if (colon == start) return;
    for (size_t i = start; i < colon; ++i) s[i] = toLower(s[i]);
    if (!isLower(s[start])) return;
    for (size_t i = start + 1; i < colon; ++i) {
        char c = s[i];
        if (!isLower(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return;
    }
    scheme_ = start;
    host_ = host;

    // The rest ends at the first NUL we write; strchr stops there on its own.
    if (char* hash = std::strchr(s + host, '#')) {
        *hash = '\0';
        fragment_ = size_t(hash - s) + 1;
    }
    if (char* q = std::strchr(s + host, '?')) {
        *q = '\0';
        query_ = size_t(q - s) + 1;
    }
    if (char* slash = std::strchr(s + host, '/')) {
        *slash = '\0';
        path_ = size_t(slash - s) + 1;
        normalisePath();
    }

    char* h = s + host;
    char* at = std::strchr(h, '@');
    for (char* p = at ? at + 1 : h; *p; ++p) *p = toLower(*p);
}

void UrlPath::normalisePath() {
    char* p = text_.data() + path_;
    std::string_view in(p);
    std::vector<std::string_view> kept;
    bool endsInDir = false;
    size_t pos = 0;
    while (true) {
        size_t slash = in.find('/', pos);
        bool last = slash == std::string_view::npos;
        std::string_view seg = in.substr(pos, last ? std::string_view::npos : slash - pos);
        endsInDir = false;
        if (seg == ".") {
            endsInDir = last;
        } else if (seg == "..") {
            // A ".." with nothing left to remove is dropped, so a path cannot climb above the
            // host. Empty segments are kept and count as segments: "a//b" stays as it is.
            if (!kept.empty()) kept.pop_back();
            endsInDir = last;
        } else {
            kept.push_back(seg);
        }
        if (last) break;
        pos = slash + 1;
    }
    // The kept views point into the buffer that is about to be overwritten, so the result is put
    // together in a separate string first. "a/./b/../c" gives "a/c", and "a/b/.." gives "a/".
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    // A final "." or ".." names a folder: keep the "/" after what remains of its parent.
    if (endsInDir && !kept.empty()) out += '/';
    // Normalising only removes text, so the result fits where the path was.
    std::memcpy(p, out.data(), out.size());
    p[out.size()] = '\0';
}

std::string UrlPath::toString() const {
    std::string out;
    if (const char* s = scheme()) {
        out += s;
        out += "://";
    }
    if (const char* h = host()) out += h;
    out += '/';
    if (const char* p = path()) out += p;
    if (const char* q = query()) {
        out += '?';
        out += q;
    }
    return out;
}

void UrlPath::removeLastComponent() {
    if (path_ == kNone) return;
    char* p = text_.data() + path_;
    char* slash = std::strrchr(p, '/');
    if (!slash) {
        path_ = kNone;
        return;
    }
    // A "/" is followed by at least the terminator, so this write stays inside the text: "a/b.png"
    // becomes "a/", and "a/" does not change.
    slash[1] = '\0';
}

UrlPath UrlPath::resolve(std::string_view base, std::string_view relative) {
    // Trimmed here as well as in the parser, because the checks below look at the first characters
    // and the text itself is appended to the base.
    relative = cutAtNul(relative);
    relative.remove_prefix(skipSpace(relative));
    UrlPath rel(relative);
    if (rel.scheme()) return rel;

    UrlPath b(base);
    if (!b.scheme()) return b;

    if (relative.empty() || relative[0] != '/') {
        b.query_ = b.fragment_ = kNone;
        b.removeLastComponent();
        return UrlPath(b.toString().append(relative));
    }
    if (relative.size() < 2 || relative[1] != '/') {
        b.path_ = b.query_ = b.fragment_ = kNone;
        return UrlPath(b.toString().append(relative.substr(1)));
    }
    std::string joined = b.scheme();
    joined += ':';
    joined += relative;
    return UrlPath(joined);
}

// Character classes of cache file names: bytes that no file system takes, the separator, and
// the two bytes that are only unsafe at the start or end of a name.
namespace {

enum class CacheClass { Unsafe, Separator, Special, Plain };

CacheClass classify(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return CacheClass::Unsafe;
    switch (c) {
        case '"': case '*': case ':': case '<': case '>': case '?': case '\\': case '|':
            return CacheClass::Unsafe;
        case '/':
            return CacheClass::Separator;
        case ' ': case '.':
            return CacheClass::Special;
        default:
            return CacheClass::Plain;
    }
}

// The tools' form keeps just the low digit, so ":" (3A) and "*" (2A) both become "#0A"; by every
// byte they are "#%3A" and "#%2A".
void writeEscape(std::string& out, unsigned char c, CacheNaming naming) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '#';
    if (naming == CacheNaming::kEveryByte) {
        out += '%';
        out += kHex[c >> 4];
    } else {
        out += '0';
    }
    out += kHex[c & 0x0F];
}

}  // namespace

void escapeForCachePath(std::string& out, std::string_view text, int mode, CacheNaming naming) {
    bool segmentStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        // Without the cast, a signed char would make bytes from 0x80 up negative: they would pass
        // for control characters and index the digit table below zero.
        unsigned char c = static_cast<unsigned char>(text[i]);
        // '#' begins every escape: named by every byte, a '#' of the text is escaped too.
        const CacheClass cls = (c == '#' && naming == CacheNaming::kEveryByte) ? CacheClass::Unsafe : classify(c);
        switch (cls) {
            case CacheClass::Unsafe:
                writeEscape(out, c, naming);
                segmentStart = false;
                break;
            case CacheClass::Separator:
                if (mode == 1) {
                    writeEscape(out, c, naming);
                } else {
                    // An empty segment would vanish in a file path; "#/" keeps it visible.
                    out += segmentStart ? "#/" : "/";
                }
                segmentStart = true;
                break;
            case CacheClass::Special: {
                bool lastByte = i + 1 == text.size();
                // With mode 2 a segment also ends before a "/", so "a./b" becomes "a#0E/b" while
                // the dot in "a.b" stays. A segment ".." comes out as "#0E#0E" and cannot act as a
                // parent folder.
                bool beforeSlash = mode == 2 && !lastByte && text[i + 1] == '/';
                if (segmentStart || lastByte || beforeSlash) {
                    writeEscape(out, c, naming);
                } else {
                    out += char(c);
                }
                segmentStart = false;
                break;
            }
            case CacheClass::Plain:
                out += char(c);
                segmentStart = false;
                break;
        }
    }
}

CachePath urlToCachePath(const UrlPath& url, CacheNaming naming) {
    std::string out;
    escapeForCachePath(out, url.scheme() ? url.scheme() : "", 1, naming);
    out += '/';
    escapeForCachePath(out, url.host() ? url.host() : "", 1, naming);
    out += '/';
    if (url.path() && *url.path()) escapeForCachePath(out, url.path(), 2, naming);
    if (out.back() == '/') out += "#index";

    CachePath result;
    result.base = out;
    if (const char* q = url.query()) {
        out += "#/";
        size_t len = std::strlen(q);
        if (len >= 32) {
            char hex[33];
            md5Hex(hex, q, len);
            out.append(hex, 32);
        } else {
            escapeForCachePath(out, q, 1, naming);
        }
        // Mode 1 writes no bare "/", so a "/" at the end means that the query was empty.
        if (out.back() == '/') out += "#null";
    }
    result.full = std::move(out);
    return result;
}

// Works on the base name, because the full name of a URL with a query has the "#/" folder in it as
// well.
std::string cachePathDirectory(const CachePath& path) {
    size_t slash = path.base.rfind('/');
    return slash == std::string::npos ? std::string() : path.base.substr(0, slash + 1);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isHttpUrl(std::string_view text) {
    auto prefixIs = [&](std::string_view prefix) {
        if (text.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            if (toLower(text[i]) != prefix[i]) return false;
        }
        return true;
    };
    return prefixIs("http://") || prefixIs("https://");
}

// A dot in a folder name does not count: "a.b/c" gives 5, its size, so that a substr() from the
// result is empty.
size_t getFileExtension(std::string_view path) {
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return path.size();
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos && dot < slash) return path.size();
    return dot;
}

std::string_view getFileName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
}

void appendIfNotEmpty(std::string& out, std::string_view prefix, std::string_view value) {
    if (value.empty()) return;
    out += prefix;
    out += value;
}

}  // namespace velto
