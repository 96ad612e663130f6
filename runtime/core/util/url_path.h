#pragma once
// URL and path text of the runtime: UrlPath splits and normalises a URL in place, urlToCachePath
// names the resource-cache file of a URL (a scheme that game build tools also use to name
// preloaded files), and a few small path helpers. Called by the file front, the resource cache,
// the network layer and the script services; it calls only md5 for long queries.
#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

class UrlPath {
public:
    UrlPath() = default;
    // Copies text up to its first NUL (the parser works on C text) and parses it.
    explicit UrlPath(std::string_view text);
    UrlPath(const UrlPath&) = default;
    UrlPath& operator=(const UrlPath&) = default;

    void assign(std::string_view text);
    // Every part becomes null; the text is kept.
    void clear();
    // Parses the stored text again from its original form. Never fails: text that is not a URL leaves every part null.
    void parse();

    // Parts, each a NUL-terminated piece of the cut text, or nullptr when absent. The scheme is
    // lower-case; the host (user information and host, with any port) is lower-case after "@";
    // the path has no leading "/" and is normalised.
    const char* scheme() const { return part(scheme_); }
    const char* host() const { return part(host_); }
    const char* path() const { return part(path_); }
    const char* query() const { return part(query_); }
    const char* fragment() const { return part(fragment_); }

    // scheme "://" host "/" path ["?" query]; the fragment is never written.
    std::string toString() const;
    // Cuts the path after its last "/"; a path without "/" becomes null.
    void removeLastComponent();

    // The relative text resolved against base; a result without a scheme counts as unresolved.
    static UrlPath resolve(std::string_view base, std::string_view relative);

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    const char* part(size_t offset) const { return offset == kNone ? nullptr : text_.c_str() + offset; }
    void normalisePath();

    std::string source_;  // as given, for a later parse()
    std::string text_;    // cut into parts by NULs
    size_t scheme_ = kNone;
    size_t host_ = kNone;
    size_t path_ = kNone;
    size_t query_ = kNone;
    size_t fragment_ = kNone;
};

// The cache file key of a URL, with and without its query part.
struct CachePath {
    std::string full;
    std::string base;
};

// How escaped bytes are named. kToolNames: "#0" and the low hex digit of the byte, as the build
// tools that name preloaded files do (two rare characters can share a name). kEveryByte: "#%"
// and both hex digits, with '#' itself escaped, so that distinct URLs never share a name; the
// runtime names the copies it saves this way, and none of them can be taken for a copy saved
// under the tools' names.
enum class CacheNaming { kToolNames, kEveryByte };

CachePath urlToCachePath(const UrlPath& url, CacheNaming naming = CacheNaming::kToolNames);
// base up to and including its last "/", or "" when it has none.
std::string cachePathDirectory(const CachePath& path);
// Appends text escaped for a cache file name; mode 1 escapes "/", mode 2 keeps it as a folder
// separator. Escapes are named as naming says.
void escapeForCachePath(std::string& out, std::string_view text, int mode,
                        CacheNaming naming = CacheNaming::kToolNames);

bool startsWith(std::string_view text, std::string_view prefix);
// An ASCII-lower-cased copy starts with "http://" or "https://".
bool isHttpUrl(std::string_view text);
// Position of the extension's dot when it follows the last "/", else path.size().
size_t getFileExtension(std::string_view path);
// The text after the last "/"; empty when the path has no "/" at all.
std::string_view getFileName(std::string_view path);
void appendIfNotEmpty(std::string& out, std::string_view prefix, std::string_view value);

}  // namespace velto
