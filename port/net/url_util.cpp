// URL text helpers and the request/response value types of the URL session.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "port/net/url_internal.h"
#include "port/net/web_origin.h"

namespace velto::port {

namespace net_detail {

// Sizes are compared first, so std::equal, which is given no end for b, cannot read past it. The
// unsigned char casts keep bytes above 0x7f from reaching tolower as negative values, which is
// undefined.
bool headerNameEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Yields an empty origin both for text that webOrigin cannot settle and for schemes other than
// http and https. webOrigin has already lower-cased the scheme, so plain comparison is enough.
UrlOrigin urlOrigin(std::string_view url) {
    const WebOrigin o = webOrigin(url);
    if (o.scheme != "http" && o.scheme != "https") return {};
    return UrlOrigin{o.scheme, o.host, o.port};
}

UrlError makeError(int code, std::string description) {
    UrlError e;
    e.code = code;
    e.description = std::move(description);
    return e;
}

namespace {
std::string trimmed(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}
}  // namespace

// Takes the response head one line at a time and keeps its state between calls. HeadComplete is
// returned once, at the blank line that closes a head with status 200 or above; later lines are
// ignored, so the collected fields stay as they were.
HeadParser::Result HeadParser::feed(std::string_view line) {
    if (done_) return Result::Continue;
    // Counted before the line end is stripped and not reset by a new head, so interim heads and
    // the final one share one limit. A total of exactly kMaxHeadBytes still passes.
    bytes_ += line.size();
    if (bytes_ > kMaxHeadBytes) return Result::TooLarge;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new head: an interim 1xx, or the final one.
        status_ = 0;
        const size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            // Reads at most three digits after the first blank: "HTTP/1.1 404 Not Found" gives 4,
            // 40, 404. With no digit there the status stays 0, and the blank line then does not
            // complete the head.
            for (size_t i = sp + 1; i < line.size() && i < sp + 4; ++i) {
                if (line[i] < '0' || line[i] > '9') break;
                status_ = status_ * 10 + (line[i] - '0');
            }
        }
        // Drops the fields of an interim head, so that they do not mix with those of the final
        // response.
        fields_.clear();
        inHead_ = true;
        return Result::Continue;
    }
    if (!inHead_) return Result::Continue;
    if (line.empty()) {
        inHead_ = false;
        if (status_ >= 200) {
            done_ = true;
            return Result::HeadComplete;
        }
        // An interim head has ended; lines are skipped until the next one starting with "HTTP/".
        return Result::Continue;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !fields_.empty()) {
        // An obsolete folded continuation of the previous field.
        const std::string more = trimmed(line);
        auto& value = fields_.back().second;
        // A value "a" followed by the line "  b" becomes "a b"; an empty value takes the
        // continuation without a leading blank.
        if (!more.empty()) value += value.empty() ? more : " " + more;
        return Result::Continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Result::Continue;
    fields_.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    return Result::Continue;
}

}  // namespace net_detail

using net_detail::headerNameEquals;

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool mustEscape(unsigned char c) {
    return c <= 0x20 || c >= 0x7f || std::strchr("<>\"\\^`{|}", c) != nullptr;
}

bool isHttpScheme(const char* url) {
    return strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0;
}

}  // namespace

// Escaping twice gives the same text as escaping once, since the output holds only allowed
// characters and complete %XX escapes. So a URL from resolveUrl can pass through here again
// unharmed.
std::string escapeRequestUrl(std::string_view url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c == '#') break;
        if (c == '%') {
            if (i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2])) {
                // Only the '%' is copied here; the two hex digits follow as ordinary characters on
                // the next turns.
                out += '%';
            } else {
                out += "%25";
            }
            continue;
        }
        if (mustEscape(c)) {
            out += '%';
            // High four bits first, then the low four: byte 0xE9 becomes "%E9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string resolveUrl(std::string_view base, std::string_view reference) {
    CURLU* h = curl_url();
    if (!h) return {};
    std::string result;
    const std::string b = escapeRequestUrl(base);
    const std::string r = escapeRequestUrl(reference);
    if (curl_url_set(h, CURLUPART_URL, b.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        const bool httpBase = curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                              (strcmp(scheme, "http") == 0 || strcmp(scheme, "https") == 0);
        curl_free(scheme);
        char* out = nullptr;
        if (httpBase && curl_url_set(h, CURLUPART_URL, r.c_str(), 0) == CURLUE_OK &&
            curl_url_get(h, CURLUPART_URL, &out, 0) == CURLUE_OK && isHttpScheme(out)) {
            // Copied before curl_free, because libcurl allocated the text and it must be released
            // here.
            result = out;
        }
        curl_free(out);
    }
    curl_url_cleanup(h);
    return result;
}

void UrlRequest::setValue(std::string_view name, std::string_view value) {
    auto it = std::find_if(headers.begin(), headers.end(),
                           [&](const auto& f) { return headerNameEquals(f.first, name); });
    if (it == headers.end()) {
        // Removing a field that is not there changes nothing.
        if (!value.empty()) headers.emplace_back(std::string(name), std::string(value));
        return;
    }
    if (value.empty()) {
        headers.erase(it);
    } else {
        it->second = std::string(value);
        // Steps past the updated field, so that the sweep below removes only later duplicates of
        // the name.
        ++it;
    }
    headers.erase(std::remove_if(it, headers.end(),
                                 [&](const auto& f) { return headerNameEquals(f.first, name); }),
                  headers.end());
}

void UrlRequest::addValue(std::string_view name, std::string_view value) {
    headers.emplace_back(std::string(name), std::string(value));
}

// An absent field and one with an empty value both give "".
std::string UrlRequest::value(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (headerNameEquals(n, name)) return v;
    }
    return {};
}

std::string UrlResponse::value(std::string_view name) const {
    for (const auto& [n, v] : headerFields) {
        if (headerNameEquals(n, name)) return v;
    }
    return {};
}

std::vector<std::string> UrlResponse::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headerFields) {
        if (headerNameEquals(n, name)) out.push_back(v);
    }
    return out;
}

// Joining loses the borders between values that contain commas themselves, as Set-Cookie dates do;
// values() keeps them apart.
HttpHeaderFields UrlResponse::allHeaderFields() const {
    // One look-up a field: a response may carry tens of thousands of names.
    HttpHeaderFields out;
    std::unordered_map<std::string, size_t> index;
    for (const auto& field : headerFields) {
        std::string key = field.first;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // The index holds positions in out, which stay right when the vector reallocates.
        // out.size() is where a new field is about to go. For "Vary: a", "Date: x", "vary: b" the
        // third finds position 0, and the result is "Vary: a, b", then "Date: x".
        auto [it, added] = index.emplace(std::move(key), out.size());
        if (added) {
            out.push_back(field);
        } else {
            std::string& value = out[it->second].second;
            value += ", ";
            value += field.second;
        }
    }
    return out;
}

}  // namespace velto::port
