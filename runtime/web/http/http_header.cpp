/*
 * Turns header text into an ordered list of pairs and back, and reads caching directives from it.
 * Text goes through parse() to parseLine(), which trims and appends; set() and merge() edit the
 * list, and serializeHeaders() and headersToJson() write it out in order. getCacheControl()
 * fetches a value with get() and passes it to parseCacheControl(), which adds to the caller's
 * struct. Nothing here locks, so a list shared between threads needs its caller's lock.
 */
#include "runtime/web/http/http_header.h"

#include <algorithm>
#include <unordered_map>

#include "runtime/core/util/json_writer.h"
#include "runtime/core/util/text_encoding.h"

namespace velto {

namespace {

bool isHeaderSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

namespace {

// atoi's reading of a number with strtol's saturation, clamped into 0..INT32_MAX.
uint32_t readMaxAge(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isHeaderSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // The cap holds v to at most 2147483648, so the next step stays below 21474836490 and
        // int64_t cannot overflow however many digits follow; 99999999999 ends as 2147483647.
        if (v > INT32_MAX) v = int64_t(INT32_MAX) + 1;  // keeps growing bounded
    }
    if (negative) return 0;
    return v > INT32_MAX ? uint32_t(INT32_MAX) : uint32_t(v);
}

}  // namespace

bool headerNameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

std::string_view trimHeaderSpace(std::string_view text) {
    while (!text.empty() && isHeaderSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isHeaderSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Both results are views into line and last only as long as its characters. Without a ':' they are
// left untouched; with an empty name they are written although the result is false.
bool splitHeaderLine(std::string_view line, std::string_view& name, std::string_view& value) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    name = trimHeaderSpace(line.substr(0, colon));
    value = trimHeaderSpace(line.substr(colon + 1));
    return !name.empty();
}

std::string_view requestHeaderValue(const std::vector<std::string>& lines, std::string_view name) {
    std::string_view found;
    for (const std::string& line : lines) {
        std::string_view n, v;
        if (splitHeaderLine(line, n, v) && headerNameEquals(n, name)) found = v;
    }
    return found;
}

void HttpResponseHeader::parse(std::string_view text) {
    pairs_.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t cr = text.find('\r', start);
        if (cr == std::string_view::npos) break;
        if (cr > start) parseLine(text.substr(start, cr - start));
        // For a text ending in '\r' this lands one past its size, and the loop condition ends the
        // parse there. A blank line has cr == start and is skipped without ending it.
        start = cr + 2;
    }
}

void HttpResponseHeader::parseLine(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // Trimming also removes the line ending the session leaves on its lines. An empty name is kept
    // here, unlike in splitHeaderLine().
    pairs_.emplace_back(std::string(trimHeaderSpace(line.substr(0, colon))),
                        std::string(trimHeaderSpace(line.substr(colon + 1))));
}

HttpResponseHeader::const_iterator HttpResponseHeader::find(std::string_view name) const {
    for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
        if (headerNameEquals(it->first, name)) return it;
    }
    return pairs_.end();
}

void HttpResponseHeader::set(std::string_view name, std::optional<std::string_view> value) {
    for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
        if (!headerNameEquals(it->first, name)) continue;
        if (value) it->second.assign(*value);
        else pairs_.erase(it);
        // erase() invalidates the iterator, so the walk has to end here. Later pairs of the same
        // name stay, and after a removal find() returns the next of them.
        return;
    }
    if (value) pairs_.emplace_back(std::string(name), std::string(*value));
}

void HttpResponseHeader::merge(const HttpResponseHeader& other) {
    if (&other == this) return;
    // set() for each pair, with the first match of every name found in one table instead of a
    // walk of the list: a response may carry tens of thousands of names.
    std::unordered_map<std::string, size_t> first;
    first.reserve(pairs_.size() + other.pairs_.size());
    const auto key = [](std::string_view name) {
        std::string k(name);
        for (char& c : k) c = lowerAscii(c);
        return k;
    };
    // emplace() does not replace an entry, so a repeated name keeps its first index, that of the
    // pair find() would return.
    for (size_t i = 0; i < pairs_.size(); ++i) first.emplace(key(pairs_[i].first), i);
    for (const auto& [name, value] : other.pairs_) {
        // pairs_.size() is the index a new pair gets, so a repeat later in other overwrites it:
        // two Set-Cookie pairs merged into an empty list leave one, with the second value.
        auto [it, added] = first.emplace(key(name), pairs_.size());
        if (added) {
            pairs_.emplace_back(name, value);
        } else {
            pairs_[it->second].second = value;
        }
    }
}

std::string HttpResponseHeader::get(std::string_view name, bool lowerCase) const {
    auto it = find(name);
    if (it == end()) return {};
    std::string v = it->second;
    if (lowerCase) {
        for (char& c : v) c = lowerAscii(c);
    }
    return v;
}

std::string serializeHeaders(const HttpResponseHeader& list) {
    std::string out;
    if (list.empty()) return out;
    out.reserve(2048);
    for (const auto& [name, value] : list) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    return out;
}

std::string headersToJson(const HttpResponseHeader& list) {
    JsonObject object;
    for (const auto& [name, value] : list) object.add(toValidUtf8(name), toValidUtf8(value));
    return object.text();
}

void parseCacheControl(CacheControl& cc, const char* text, int64_t length) {
    if (!text || length < 1) return;
    std::string_view rest(text, static_cast<size_t>(length));
    while (true) {
        size_t comma = rest.find(',');
        std::string_view directive = trimHeaderSpace(rest.substr(0, comma));
        size_t eq = directive.find('=');
        std::string_view name = directive.substr(0, eq);
        while (!name.empty() && isHeaderSpace(name.back())) name.remove_suffix(1);

        if (name.size() == 7 && headerNameEquals(name, "max-age")) {
            // The directive is trimmed, so a bare max-age is no longer than its name and changes
            // nothing. For max-age=60 the sizes are 10 and 7, and reading starts at offset 8.
            if (directive.size() > name.size()) {
                cc.flags |= CacheControl::kMaxAge;
                // The number starts one past the name: '=' has to follow it directly.
                cc.maxAge = readMaxAge(directive.substr(std::min(directive.size(), name.size() + 1)));
            }
        } else if (name.size() == 15 && headerNameEquals(name, "must-revalidate")) {
            cc.flags |= CacheControl::kMustRevalidate;
        } else if (name.size() == 8 && headerNameEquals(name, "no-cache")) {
            cc.flags |= CacheControl::kNoCache;
        } else if (name.size() == 8 && headerNameEquals(name, "no-store")) {
            cc.flags |= CacheControl::kNoStore;
        }
        // Tested after the directive so that the last one is read too. Without the break, npos + 1
        // would wrap to 0 and the same text would be read forever.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

bool getCacheControl(const HttpResponseHeader& list, CacheControl& cc) {
    std::string control = list.get("cache-control", true);
    if (!control.empty()) {
        parseCacheControl(cc, control);
        return true;
    }
    std::string pragma = list.get("pragma");
    if (headerNameEquals(pragma, "no-cache")) cc.flags |= CacheControl::kPragmaNoCache;
    return !pragma.empty();
}

}  // namespace velto
