/*
 * Turns a parameter dictionary into form text and a raw reply into a checked JSON value.
 * formEncode walks the dictionary through appendPairs, which recurses into nested values and
 * escapes each finished key and value with formEscape. readFormReply checks status, content type
 * and JSON in that order and stops at the first failure. Nothing is kept between calls.
 */
#include "channel_sdk/api/transport_forms.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "port/base/json.h"

namespace velto::channel_sdk {
namespace {

// Judges one byte at a time, so the bytes of a non-ASCII character match none of the ranges and
// are escaped.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == '?';
}

// The text a value stands for in a form, as the platform's description of it reads.
std::string describe(const port::Value& v) {
    switch (v.type()) {
        case port::Value::Type::String: return v.asString();
        case port::Value::Type::Bool: return v.asBool() ? "1" : "0";
        case port::Value::Type::Int: return std::to_string(v.asInt());
        case port::Value::Type::Real: {
            char buf[64];
            const auto r = std::to_chars(buf, buf + sizeof buf, v.asReal());
            // to_chars writes the shortest text that reads back as the same number, without regard
            // to locale and without a terminating zero, hence the explicit end.
            return std::string(buf, r.ptr);
        }
        case port::Value::Type::Data: {
            std::string out = "<";
            char hex[3];
            // Bytes go in groups of four, with no space before the first: 01 02 03 04 05 becomes
            // "<01020304 05>".
            for (size_t i = 0; i < v.asData().size(); ++i) {
                if (i && i % 4 == 0) out += ' ';
                std::snprintf(hex, sizeof hex, "%02x", v.asData()[i]);
                out += hex;
            }
            return out + ">";
        }
        default: return {};
    }
}

// The key grows unescaped down the recursion and is escaped once at the leaf: {"a": {"b": 1}, "c":
// [2, 3]} gives "a%5Bb%5D=1&c%5B%5D=2&c%5B%5D=3". An empty array or dictionary adds nothing.
void appendPairs(std::string& out, const std::string& key, const port::Value& value) {
    if (value.isDictionary()) {
        for (const auto& [k, v] : value.asDictionary()) appendPairs(out, key.empty() ? k : key + "[" + k + "]", v);
        return;
    }
    if (value.isArray()) {
        for (const port::Value& v : value.asArray()) appendPairs(out, key + "[]", v);
        return;
    }
    if (!out.empty()) out += '&';
    out += formEscape(key);
    if (value.isNull()) return;
    out += '=';
    out += formEscape(describe(value));
}

std::string mimeType(std::string_view contentType) {
    // Parameters after ";" do not count: " Text/HTML; charset=utf-8" becomes "text/html".
    contentType = contentType.substr(0, contentType.find(';'));
    while (!contentType.empty() && (contentType.front() == ' ' || contentType.front() == '\t'))
        contentType.remove_prefix(1);
    while (!contentType.empty() && (contentType.back() == ' ' || contentType.back() == '\t'))
        contentType.remove_suffix(1);
    std::string out(contentType);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string formEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 7F. A space becomes "%20", not
    // "+".
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string formEncode(const port::Value& parameters) {
    std::string out;
    if (!parameters.isDictionary()) return out;
    // The dictionary holds its keys in byte order, which for UTF-8 is code point order.
    for (const auto& [k, v] : parameters.asDictionary()) appendPairs(out, k, v);
    return out;
}

std::optional<port::Value> readFormReply(int statusCode, std::string_view contentType, std::string_view body,
                                         std::string* why) {
    const auto fail = [&](std::string reason) -> std::optional<port::Value> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (statusCode < 200 || statusCode > 299)
        return fail("Request failed: unacceptable status (" + std::to_string(statusCode) + ")");
    const std::string type = mimeType(contentType);
    if (type != "application/json" && type != "text/json" && type != "text/javascript" && type != "text/html")
        return fail("Request failed: unacceptable content-type: " + (type.empty() ? std::string("none") : type));
    std::string error;
    std::optional<port::Value> value = port::parseJson(body, &error);
    if (!value) return fail("the reply is not JSON: " + error);
    // A bare number or text is valid JSON but is refused here.
    if (!value->isDictionary() && !value->isArray()) return fail("the reply is neither a JSON object nor an array");
    return value;
}

}  // namespace velto::channel_sdk
