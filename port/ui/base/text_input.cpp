/*
 * Converts text between UTF-8 and UTF-16 and keeps editing positions on composed-character
 * boundaries. Malformed input is replaced by U+FFFD in either direction instead of failing. The
 * editing helpers count in UTF-16 units; clampRange builds on the boundary functions, and its
 * result is what replaceRange expects.
 */
#include "port/ui/base/text_input.h"

#include <algorithm>
#include <cstdint>

namespace velto::port::ui {

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    // Enough for any input: no byte yields more than one unit, and a four-byte sequence yields
    // two.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = uint8_t(s[i]);
        uint32_t cp = 0xFFFD;
        // The number of continuation bytes, read from the lead byte's top bits; 9 marks a byte
        // that cannot lead. 0xE2 >> 4 is 14, so two bytes follow.
        size_t need = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 9;
        if (need == 0) {
            cp = b;
            ++i;
        } else if (need <= 3 && i + need < s.size()) {
            uint32_t v = b & (0x3F >> need);
            bool ok = true;
            for (size_t k = 1; k <= need; ++k) {
                const auto c = uint8_t(s[i + k]);
                if ((c & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                v = (v << 6) | (c & 0x3F);
            }
            static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
            // kMin rejects overlong forms: 0xC0 0x80 decodes to 0, below 0x80. After a rejection
            // only one byte is skipped, so those two bytes give two U+FFFD.
            if (ok && v >= kMin[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
                i += need + 1;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace velto::port::ui

#include "port/text/characters.h"
#include "port/ui/base/text_editing.h"

namespace velto::port::ui::editing {

size_t boundaryAtOrBefore(std::u16string_view text, size_t i) {
    if (i >= text.size()) return text.size();
    return text::ComposedCharacters(text).rangeAt(i).start;
}

size_t previousBoundary(std::u16string_view text, size_t i) {
    i = std::min(i, text.size());
    if (i == 0) return 0;
    // Unit i - 1 belongs to the character before the caret, or to the one the caret is inside.
    return text::ComposedCharacters(text).rangeAt(i - 1).start;
}

size_t nextBoundary(std::u16string_view text, size_t i) {
    if (i >= text.size()) return text.size();
    return text::ComposedCharacters(text).rangeAt(i).end;
}

TextRange clampRange(std::u16string_view text, TextRange r) {
    // A location past the end counts from the end: the range never reaches beyond the text.
    const size_t location = std::min(r.location, text.size());
    size_t start = boundaryAtOrBefore(text, location);
    // Comparing with the room left avoids overflow in location + length when the length is huge.
    size_t end = r.length > text.size() - location ? text.size() : location + r.length;
    // A caret stays a caret (at the boundary before); a selection grows to whole characters.
    if (r.length == 0) end = start;
    // With a two-unit character at 1, the range {0, 2} ends inside it and becomes {0, 3}.
    if (end < text.size() && boundaryAtOrBefore(text, end) != end) end = nextBoundary(text, end);
    if (end < start) end = start;
    return {start, end - start};
}

// A location past the end makes the string throw std::out_of_range, so clamp first.
void replaceRange(std::u16string& text, TextRange range, std::u16string_view with) {
    text.replace(range.location, range.length, with);
}

}  // namespace velto::port::ui::editing
