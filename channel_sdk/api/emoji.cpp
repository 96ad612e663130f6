/*
 * Converts between UTF-8 text and an ASCII-only escape form, working in UTF-16 units both ways.
 * Writing first repairs the input and then cannot fail. Reading is strict and runs in two passes,
 * first decoding the escapes into units, then checking surrogate pairing, and it gives no partial
 * result.
 */
#include "channel_sdk/api/emoji.h"

#include "runtime/core/util/text_encoding.h"

namespace velto::channel_sdk::emoji {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string emojiText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : utf8ToUtf16(toValidUtf8(text))) {
        if (unit == u'\\') {
            out += "\\\\";
        } else if (unit < 0x80) {
            out += char(unit);
        } else {
            out += "\\u";
            // Takes the four bits at shifts 12, 8, 4 and 0, so leading zeros are kept and each
            // escape has exactly four digits.
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
        }
    }
    return out;
}

std::optional<std::string> emojiImage(std::string_view escaped) {
    std::u16string units;
    units.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size();) {
        const unsigned char c = static_cast<unsigned char>(escaped[i]);
        if (c >= 0x80) return std::nullopt;
        if (c != '\\') {
            units += char16_t(c);
            ++i;
            continue;
        }
        if (i + 1 < escaped.size() && escaped[i + 1] == '\\') {
            units += u'\\';
            i += 2;
            continue;
        }
        // The length test must come first: it keeps a backslash at the very end from reading past
        // the text.
        if (i + 6 > escaped.size() || escaped[i + 1] != 'u') return std::nullopt;
        int value = 0;
        for (size_t k = i + 2; k < i + 6; ++k) {
            const int digit = hexValue(escaped[k]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        units += char16_t(value);
        i += 6;
    }
    // Surrogates must come in high-low pairs; a lone half has no character.
    for (size_t i = 0; i < units.size(); ++i) {
        if (isHighSurrogate(units[i])) {
            if (i + 1 >= units.size() || !isLowSurrogate(units[i + 1])) return std::nullopt;
            // Steps over the low half just accepted, which the next round would otherwise reject
            // as a lone one.
            ++i;
        } else if (isLowSurrogate(units[i])) {
            return std::nullopt;
        }
    }
    return utf16ToUtf8String(units);
}

}  // namespace velto::channel_sdk::emoji
