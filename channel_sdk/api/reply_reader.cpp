/*
 * Turns loosely typed values from a decoded reply into an integer, float, flag or text, choosing
 * the conversion by the value's stored type. What cannot be converted comes back as an empty
 * optional, so callers pick their own default. ReplyField keeps the value unconverted and runs
 * these readers on each request, while valueAt finds nested values by key path. Nothing here keeps
 * state between calls.
 */
#include "channel_sdk/api/reply_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "channel_sdk/api/decimal_number.h"

namespace velto::channel_sdk {

namespace {

constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

// Takes 64 bits so that callers can pass a value beyond the 32-bit range and have it clamped
// before the narrowing cast.
int32_t saturate(int64_t v) { return int32_t(v < kMin ? kMin : v > kMax ? kMax : v); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Strict: after trimming, one sign and then digits alone are accepted, so "12.5", "1 2", "+" and
// "" all give nothing.
std::optional<int32_t> integerOfText(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulate with a cap just past the 32-bit range, so any number of digits saturates.
    int64_t magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Once past the cap, further digits are checked but no longer added, so the 64-bit value
        // cannot overflow. "99999999999" stops at 9999999999 and saturates to 2147483647, while
        // "99999999999x" still gives nothing. The cap is kMax + 1 so that "-2147483648" is reached
        // exactly.
        if (magnitude <= kMax + 1) magnitude = magnitude * 10 + (c - '0');
    }
    return saturate(negative ? -magnitude : magnitude);
}

}  // namespace

std::optional<int32_t> readInteger(const port::Value& value) {
    switch (value.type()) {
        case port::Value::Type::Bool: return value.asBool() ? 1 : 0;
        case port::Value::Type::Int: return saturate(value.asInt());
        case port::Value::Type::Real: {
            const double d = value.asReal();
            if (!std::isfinite(d)) return std::nullopt;
            // Both bounds are tested before the cast, because converting an out-of-range double to
            // int32_t is undefined behaviour.
            if (d <= double(kMin)) return int32_t(kMin);
            if (d >= double(kMax)) return int32_t(kMax);
            return int32_t(d);  // truncates toward zero
        }
        case port::Value::Type::String: return integerOfText(value.asString());
        default: return std::nullopt;
    }
}

std::optional<float> readFloat(const port::Value& value) {
    switch (value.type()) {
        case port::Value::Type::Bool: return value.asBool() ? 1.0f : 0.0f;
        case port::Value::Type::Int:
        case port::Value::Type::Real: {
            // Single precision, as the platform reads it: a finite double beyond the float range
            // becomes an infinity here, and is refused as one.
            const float f = float(value.asReal());
            if (!std::isfinite(f)) return std::nullopt;
            return f;
        }
        case port::Value::Type::String: return floatOfText(value.asString());
        default: return std::nullopt;
    }
}

std::optional<bool> readFlag(const port::Value& value) {
    switch (value.type()) {
        case port::Value::Type::Bool: return value.asBool();
        case port::Value::Type::Int: return value.asInt() != 0;
        case port::Value::Type::Real: {
            const double d = value.asReal();
            // Without this test NaN would read as true, since NaN != 0 holds.
            if (!std::isfinite(d)) return std::nullopt;
            return d != 0;
        }
        case port::Value::Type::String: {
            std::string_view s = trimmed(value.asString());
            // An empty or blank text is a definite false, not an absent value.
            if (s.empty()) return false;
            // The first character alone decides: "1abc" is true, but "01", "-1" and "+1" are
            // false.
            const char c = s.front();
            return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
        }
        default: return std::nullopt;
    }
}

std::optional<std::string> readText(const port::Value& value) {
    switch (value.type()) {
        case port::Value::Type::String: return value.asString();
        case port::Value::Type::Bool: return std::string(value.asBool() ? "1" : "0");
        case port::Value::Type::Int: return std::to_string(value.asInt());
        case port::Value::Type::Real: {
            const double d = value.asReal();
            if (!std::isfinite(d)) return std::nullopt;
            char buffer[64];
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double: 3.0 gives "3" and 0.1 gives "0.1". It adds no terminating zero, so the
            // string is built up to end.
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
            if (ec != std::errc()) return std::nullopt;
            return std::string(buffer, end);
        }
        default: return std::nullopt;
    }
}

// Walks with a pointer because a reference cannot be rebound at each step. The result is a
// reference, not a copy, so root must outlive its use.
const port::Value& valueAt(const port::Value& root, std::initializer_list<std::string_view> path) {
    const port::Value* v = &root;
    for (std::string_view key : path) v = &(*v)[key];
    return *v;
}

const port::Value& valueAt(const port::Value& root, const std::vector<std::string>& path) {
    const port::Value* v = &root;
    for (const std::string& key : path) v = &(*v)[key];
    return *v;
}

// For a refused type value_ keeps its default null, which is what present() tests. A list or
// dictionary therefore looks the same as a missing key.
ReplyField::ReplyField(const port::Value& value) {
    switch (value.type()) {
        case port::Value::Type::Real:
            // A number that is not finite reads as none at all.
            if (std::isfinite(value.asReal())) value_ = value;
            break;
        case port::Value::Type::String:
        case port::Value::Type::Int:
        case port::Value::Type::Bool: value_ = value; break;
        default: break;
    }
}

std::string ReplyField::textOr(std::string_view fallback) const {
    auto t = text();
    return t ? std::move(*t) : std::string(fallback);
}

}  // namespace velto::channel_sdk
