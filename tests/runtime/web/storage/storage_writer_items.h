#pragma once
// The items the storage writer program writes, known to the tests that check them: values of
// varied size with a NUL and unpaired surrogates, so that a torn or re-encoded write shows.
#include <string>

#include "runtime/core/script/exact_text.h"

namespace velto::test {

inline constexpr const char* kWriterUrl = "http://durable.example/index.html";

inline std::string writerKey(int run, int i) { return "r" + std::to_string(run) + "k" + std::to_string(i); }

inline std::string writerValue(int run, int i) {
    std::u16string units = u"v" + std::u16string(1, char16_t(u'0' + i % 10));
    units += char16_t(0);
    units += char16_t(0xD800 + run % 64);
    const size_t length = size_t((i * 7919 + run * 104729) % 24000);
    units.append(length, char16_t(u'a' + (i + run) % 26));
    units += char16_t(0xDC00);
    return unitsToExactText(units);
}

}  // namespace velto::test
