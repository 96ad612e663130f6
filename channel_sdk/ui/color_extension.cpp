#include "channel_sdk/ui/color_extension.h"

#include <cstdlib>
#include <string>

#include "channel_sdk/api/url_encode.h"

namespace velto::channel_sdk {

namespace {

// UTF-16 units of valid UTF-8 (what the platform's text length counts); invalid bytes count one.
size_t utf16Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation bytes
        n += c >= 0xF0 ? 2 : 1;            // four-byte sequences are surrogate pairs
    }
    return n;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A pair of characters read from its leading hexadecimal digits.
int readPair(std::string_view pair) {
    int value = 0;
    for (char c : pair) {
        int d = hexDigit(c);
        if (d < 0) break;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

ui::Color fromHexValue(uint32_t value, double alpha) {
    float r = float((value >> 16) & 0xFF) / 255.0f;
    float g = float((value >> 8) & 0xFF) / 255.0f;
    float b = float(value & 0xFF) / 255.0f;
    return {r, g, b, alpha};
}

ui::Color fromHexValue(uint32_t value) {
    uint32_t top = value >> 24;
    float alpha = top == 0 ? 1.0f : float(top) / 255.0f;
    return fromHexValue(value, alpha);
}

ui::Color fromShortHexValue(uint32_t value, double alpha) {
    float r = float((value >> 8) & 0xF) / 15.0f;
    float g = float((value >> 4) & 0xF) / 15.0f;
    float b = float(value & 0xF) / 15.0f;
    return {r, g, b, alpha};
}

ui::Color colorWithHexString(std::string_view text) {
    std::string s = url_encode::trimmedWhitespaceAndNewlineString(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (utf16Length(s) < 6) return ui::Color::clear();
    std::string_view rest = s;
    if (rest.starts_with("0X")) rest.remove_prefix(2);
    if (rest.starts_with("#")) rest.remove_prefix(1);
    // Six characters of six bytes: any non-ASCII character would take more bytes than units.
    if (rest.size() != 6 || utf16Length(rest) != 6) return ui::Color::clear();
    return {readPair(rest.substr(0, 2)) / 255.0, readPair(rest.substr(2, 2)) / 255.0,
            readPair(rest.substr(4, 2)) / 255.0, 1.0};
}

ui::Color ek_colorWithRGBHex(uint64_t hex, double alpha) {
    return {double((hex >> 16) & 0xFF) / 255.0, double((hex >> 8) & 0xFF) / 255.0, double(hex & 0xFF) / 255.0,
            alpha};
}

std::optional<ui::Color> ek_colorWithRGBString(std::optional<std::string_view> text, double alpha) {
    if (!text) return std::nullopt;
    for (char c : *text)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (text->size() < 6) return std::nullopt;
    // strtoull reads exactly the accepted form: blanks, a sign, "0x", digits, stop at the first
    // other character, 0 when no digit (a negative value wraps, as the platform's unsigned read
    // does). A copy gives it the terminating zero.
    std::string ascii(text->size() > 6 ? text->substr(1) : *text);
    uint64_t value = std::strtoull(ascii.c_str(), nullptr, 16);
    return ek_colorWithRGBHex(value, alpha);
}

ui::Color colorOrBlack(const char* text) { return ek_colorWithRGBString(text).value_or(ui::Color::black()); }

}  // namespace velto::channel_sdk
