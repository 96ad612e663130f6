#pragma once
// HttpResponseHeader: the one form of HTTP response headers in the runtime, an ordered list of
// (name, value) pairs with case-insensitive lookup, its "#header" side-file text and its JSON
// form, and the Cache-Control/Pragma reading the cache's freshness rests on. The session driver
// fills it, the HTTP task stamps it, the resource cache stores and reads it; it calls RapidJSON.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto {

class HttpResponseHeader {
public:
    using Pair = std::pair<std::string, std::string>;
    using List = std::vector<Pair>;
    using const_iterator = List::const_iterator;

    // Replaces the contents with the lines of a text block. A line ends at '\r'; the character
    // after the '\r' (normally '\n') is skipped whatever it is, and text after the last '\r' is
    // not a line, so a block whose last line lacks its ending loses that line.
    void parse(std::string_view text);
    // Appends one "name: value" line, both trimmed of white space; a line without ':' is ignored.
    // A name already present is appended again.
    void parseLine(std::string_view line);
    void parseLine(const char* chars, size_t length) { parseLine(std::string_view(chars, length)); }

    // First pair whose name matches without regard to ASCII case, or end().
    const_iterator find(std::string_view name) const;
    // Present: a value replaces the first match's value (its stored spelling stays), no value
    // removes that pair. Absent: a value appends, no value does nothing.
    void set(std::string_view name, std::optional<std::string_view> value);
    // set() for every pair of other, in its order.
    void merge(const HttpResponseHeader& other);
    // The first match's value, or ""; lowerCase turns A to Z into a to z.
    std::string get(std::string_view name, bool lowerCase = false) const;
    bool contains(std::string_view name) const { return find(name) != end(); }
    void clear() { pairs_.clear(); }

    const_iterator begin() const { return pairs_.begin(); }
    const_iterator end() const { return pairs_.end(); }
    size_t size() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }
    const List& pairs() const { return pairs_; }

private:
    List pairs_;
};

// The side-file text: "name: value\r\n" per pair, in order; "" for an empty list.
std::string serializeHeaders(const HttpResponseHeader& list);
// A JSON object with one string member per pair, in order (a repeated name gives repeated
// members); names and values escaped as JSON strings. Bytes that are not UTF-8 are replaced by
// U+FFFD so that the text stays valid JSON for the scripts.
std::string headersToJson(const HttpResponseHeader& list);


// Case-insensitive ASCII equality of header names.
bool headerNameEquals(std::string_view a, std::string_view b);
// White space of header text: blank, \t, \n, \v, \f, \r.
std::string_view trimHeaderSpace(std::string_view text);
// A request's "name: value" line split at its first ':', both parts trimmed; false for a line
// without ':' or without a name. The session sends lines by it, and what a request asks is read
// by it (requestHeaderValue).
bool splitHeaderLine(std::string_view line, std::string_view& name, std::string_view& value);
// The value a request's lines send for name: the last line of that name wins, and an empty value
// sends nothing; "" when none does.
std::string_view requestHeaderValue(const std::vector<std::string>& lines, std::string_view name);

struct CacheControl {
    enum Flag : uint32_t {
        kNoCache = 1,
        kNoStore = 2,
        kMaxAge = 16,
        kMustRevalidate = 32,
        kPragmaNoCache = 64,
    };
    uint32_t flags = 0;
    uint32_t maxAge = 0;  // seconds, 0 to 2147483647
};

// Reads comma-separated directives into cc (flags are added, never cleared). "max-age" counts
// only with '=' right after the name and a number after that (a bare "max-age" is ignored).
void parseCacheControl(CacheControl& cc, const char* text, int64_t length);
inline void parseCacheControl(CacheControl& cc, std::string_view text) {
    parseCacheControl(cc, text.data(), static_cast<int64_t>(text.size()));
}
// "cache-control" when present (lower-cased; true), else "pragma: no-cache" adds flag 64; true
// when either header has a value.
bool getCacheControl(const HttpResponseHeader& list, CacheControl& cc);

}  // namespace velto
