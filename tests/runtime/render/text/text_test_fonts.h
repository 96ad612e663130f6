#pragma once
// What the text tests share: the DejaVu Sans file, faces made from a family name or a path, and
// long texts of words that never repeat themselves.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/render/text/font_cache.h"

namespace velto::test {

inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A face whose value resolves to itself: a path stays a path, a family finds no file.
inline FontFace faceOf(const std::string& value) {
    FontFace face;
    face.setFamilyOrPath(value, [](std::string_view v) { return std::string(v); });
    return face;
}

// Words of letters, digits and some punctuation, each followed by a space, to at least bytes.
inline std::string wordsText(size_t bytes) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;";
    std::string text;
    text.reserve(bytes + 10);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    while (text.size() < bytes) {
        for (uint32_t n = 1 + next() % 9; n > 0; --n) text += kLetters[next() % (sizeof kLetters - 1)];
        text += ' ';
    }
    return text;
}

}  // namespace velto::test
