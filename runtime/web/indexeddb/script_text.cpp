/*
 * Converts script strings to bytes and back, and writes such bytes as JSON string literals.
 * Encoding joins surrogate pairs into code points and passes them to appendCodePoint. Both readers
 * of bytes, scriptStringFromBytes and appendJsonText, step through them with nextCodePoint, so
 * they treat malformed input alike. The functions share no state.
 */
#include "runtime/web/indexeddb/script_text.h"

#include <cstdint>
#include <vector>

namespace velto {

namespace {

// Does not reject surrogates: 0xD800 takes the three-byte branch and gives ED A0 80. Callers pass
// at most 0x10FFFF.
void appendCodePoint(std::string& out, uint32_t c) {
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

constexpr uint32_t kReplacement = 0xFFFD;

// The code point at bytes[i] (surrogate values allowed), moving i past it; a byte that starts
// no sequence, an overlong form or a cut sequence gives U+FFFD and moves one byte.
uint32_t nextCodePoint(std::string_view bytes, size_t& i) {
    const auto b = [&](size_t k) { return uint8_t(bytes[k]); };
    const uint8_t lead = b(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    uint32_t c = 0;
    uint32_t min = 0;
    // C0 and C1 could only begin overlong forms, and F5 and above would exceed 0x10FFFF, so they
    // end in the last branch together with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // Checked before the loop, so that it cannot read past the end.
    if (i + size_t(length) > bytes.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < length; ++k) {
        const uint8_t next = b(i + size_t(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, below its min of 0x800, and F4 90 80 80 to 0x110000. Only the lead
    // byte is skipped, so the bytes after it are read again and each gives its own U+FFFD.
    if (c < min || c > 0x10FFFF) {
        ++i;
        return kReplacement;
    }
    i += size_t(length);
    return c;
}

bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::string scriptTextBytes(JSStringRef text) {
    std::string out;
    if (!text) return out;
    const JSChar* units = JSStringGetCharactersPtr(text);
    const size_t count = JSStringGetLength(text);
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired half skips this and
            // is encoded as it stands.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        appendCodePoint(out, c);
    }
    return out;
}

std::string scriptValueTextBytes(JSContextRef ctx, JSValueRef value) {
    if (!value) return "undefined";
    JSValueRef thrown = nullptr;
    JSStringRef text = JSValueToStringCopy(ctx, value, &thrown);
    if (!text) return {};
    std::string out = thrown ? std::string() : scriptTextBytes(text);
    JSStringRelease(text);
    return out;
}

JSStringRef scriptStringFromBytes(std::string_view bytes) {
    std::vector<JSChar> units;
    // Enough for any input: one to three bytes give one unit, four bytes give two.
    units.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const uint32_t c = nextCodePoint(bytes, i);
        if (c >= 0x10000) {
            units.push_back(JSChar(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(JSChar(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            // A lone surrogate is below 0x10000 and goes back as the single unit it was.
            units.push_back(JSChar(c));
        }
    }
    return JSStringCreateWithCharacters(units.data(), units.size());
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
            // The continue belongs to the for loop, so a short escape skips the general handling
            // below.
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
            appendCodePoint(out, c);
        }
    }
    out += '"';
}

}  // namespace velto
