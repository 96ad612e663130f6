// URL parsing, resolution and cache naming over arbitrary text. Input: "base\nrelative", or
// only a relative reference against a fixed base. Besides memory safety it checks what the
// resource cache relies on: parsing a printed URL gives the same URL again, resolution never
// leaves a dot segment in a path, and a cache key never holds a byte that file systems refuse
// nor a segment that could climb out of the cache folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/core/util/url_path.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool hasDotSegment(const char* path) {
    if (!path) return false;
    std::string_view p(path);
    size_t start = 0;
    while (true) {
        size_t slash = p.find('/', start);
        std::string_view seg = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg == "." || seg == "..") return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

void checkUrl(const velto::UrlPath& u) {
    std::string printed = u.toString();
    check(velto::UrlPath(printed).toString() == printed);
    check(!hasDotSegment(u.path()));
    if (!u.scheme()) return;

    for (velto::CacheNaming naming : {velto::CacheNaming::kToolNames, velto::CacheNaming::kEveryByte}) {
        velto::CachePath key = velto::urlToCachePath(u, naming);
        check(key.full.compare(0, key.base.size(), key.base) == 0);
        check(key.base.compare(0, velto::cachePathDirectory(key).size(), velto::cachePathDirectory(key)) == 0);
        for (unsigned char c : key.full) {
            check(c >= 0x20 && c != 0x7F && !std::strchr("\"*:<>?\\|", c));
        }
        size_t start = 0;
        while (start <= key.full.size()) {
            size_t slash = key.full.find('/', start);
            if (slash == std::string::npos) slash = key.full.size();
            std::string_view seg(key.full.data() + start, slash - start);
            check(seg.empty() || (seg[0] != '.' && seg.back() != '.' && seg[0] != ' '));
            start = slash + 1;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t nl = in.find('\n');
    std::string_view base = nl == std::string_view::npos ? "http://a/b/c/d;p?q" : in.substr(0, nl);
    std::string_view rel = nl == std::string_view::npos ? in : in.substr(nl + 1);

    velto::UrlPath parsed(rel);
    checkUrl(parsed);
    velto::UrlPath resolved = velto::UrlPath::resolve(base, rel);
    checkUrl(resolved);
    if (velto::UrlPath(base).scheme()) check(resolved.scheme() != nullptr);

    resolved.removeLastComponent();
    checkUrl(resolved);
    velto::getFileExtension(rel);
    velto::getFileName(rel);
    velto::isHttpUrl(rel);
    return 0;
}
