/*
 * Moves script text between UTF-16 units and a byte form, both ways, one code point at a time.
 * Encoding runs through put and decoding through decodeAt; neither turns surrogate values away,
 * and that is what lets an unpaired one survive the round trip. The functions taking
 * JavaScriptCore strings and values wrap these conversions and handle the string references, while
 * the JSON writer decodes with the same nextCodePoint and re-encodes what it does not escape.
 */
#include "runtime/core/script/exact_text.h"

#include <cstdint>

namespace velto {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Expects c to be at most 0x10FFFF and does not check it. A surrogate takes the three-byte branch:
// 0xD800 becomes ED A0 80.
void put(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the sequence at bytes[i] (surrogate values included) and its length; 0 when
// no valid sequence starts there.
size_t decodeAt(std::string_view bytes, size_t i, uint32_t& c) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    const size_t left = bytes.size() - i;
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    // C0 and C1 could begin only overlong forms, and F5 upward only values past 0x10FFFF, so they
    // get length 0, as does a stray continuation byte.
    size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    // The length test must precede the loop, since b(k) reads without a bounds check.
    if (n == 0 || left < n) return 0;
    for (size_t k = 1; k < n; ++k)
        if (!isContinuation(b(k))) return 0;
    if (n == 2) c = (uint32_t(lead & 0x1F) << 6) | (b(1) & 0x3F);
    if (n == 3) c = (uint32_t(lead & 0x0F) << 12) | (uint32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (n == 4)
        c = (uint32_t(lead & 0x07) << 18) | (uint32_t(b(1) & 0x3F) << 12) | (uint32_t(b(2) & 0x3F) << 6) |
            (b(3) & 0x3F);
    // Smallest value allowed for each length, indexed by n. E0 80 80 decodes to 0, below 0x800,
    // and is refused as overlong; F4 90 80 80 gives 0x110000 and fails the upper limit.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF) return 0;
    return n;
}

// The code point at bytes[i], moving i past it; where no valid sequence starts, U+FFFD and one
// byte.
uint32_t nextCodePoint(std::string_view bytes, size_t& i) {
    uint32_t c = 0;
    const size_t n = decodeAt(bytes, i, c);
    if (n == 0) {
        // Stepping one byte, not the length the lead promised, keeps a good character that
        // follows: E2 41 gives U+FFFD and then "A".
        ++i;
        return kReplacement;
    }
    i += n;
    return c;
}

}  // namespace

std::string unitsToExactText(const char16_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        if (u < 0x80) {
            out += char(u);
            continue;
        }
        // D83D DE00 joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high unit at the end, or
        // before anything but a low one, falls through and is written alone.
        if (isHigh(u) && i + 1 < count && isLow(units[i + 1])) {
            put(out, 0x10000 + ((u - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00));
            ++i;
            continue;
        }
        put(out, u);
    }
    return out;
}

std::u16string exactTextToUnits(std::string_view bytes) {
    std::u16string out;
    // Enough for any input: a unit uses up at least one byte, and a four-byte sequence makes just
    // two units.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t c = nextCodePoint(bytes, i);
        if (c >= 0x10000) {
            // The reverse split: 0x1F600 leaves 0xF600, whose top bits 0x3D give D83D and low bits
            // 0x200 give DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

bool isWellFormedUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        uint32_t c = 0;
        size_t n = decodeAt(bytes, i, c);
        if (n == 0 || isSurrogate(c)) return false;
        i += n;
    }
    return true;
}

std::string scriptStringToExactText(JSStringRef text) {
    if (!text) return {};
    // The length counts units, so a NUL inside the string does not end it.
    return unitsToExactText(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(text)), JSStringGetLength(text));
}

JSStringRef exactTextToScriptString(std::string_view bytes) {
    const std::u16string units = exactTextToUnits(bytes);
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

bool scriptValueToExactText(JSContextRef ctx, JSValueRef value, std::string& out, JSValueRef* exception) {
    JSValueRef thrown = nullptr;
    JSStringRef s = JSValueToStringCopy(ctx, value, &thrown);
    if (!s) {
        if (exception) *exception = thrown;
        out.clear();
        return false;
    }
    out = scriptStringToExactText(s);
    // The copy is ours to release, and only after its characters have been converted.
    JSStringRelease(s);
    return true;
}

JSValueRef exactTextToScriptValue(JSContextRef ctx, std::string_view bytes) {
    JSStringRef s = exactTextToScriptString(bytes);
    JSValueRef v = JSValueMakeString(ctx, s);
    JSStringRelease(s);
    return v;
}

void appendJsonText(std::string& out, std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    const auto escape = [&](uint32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    };
    out += '"';
    for (size_t i = 0; i < bytes.size();) {
        const uint32_t c = nextCodePoint(bytes, i);
        switch (c) {
            // Each continue goes on with the for loop, skipping the escape-or-copy step below the
            // switch.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20 || isSurrogate(c)) {
            escape(c);
        } else {
            put(out, c);
        }
    }
    out += '"';
}

}  // namespace velto
