#pragma once
// Long texts for text tests: words of letters, digits and some punctuation, each followed by a
// space, that never repeat themselves, the same on every run.
#include <cstdint>
#include <string>

namespace velto::test {

// Such words to at least bytes.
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
