/*
 * Looks a family name up in a small fixed table by linear scan and returns the replacement, or a
 * copy of the name when no row matches, so font file paths and other families pass through.
 */
#include "runtime/render/text/font_family.h"

namespace velto {

namespace {

// Folds only ASCII A-Z, independent of locale; UTF-8 bytes from 0x80 up must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

struct Substitution {
    std::string_view given;
    bool noCase;
    std::string_view becomes;
};

constexpr Substitution kTable[] = {
    {"宋体", false, "Songti SC"},
    {"黑体", false, "PingFang SC"},
    {"simsun", true, "Songti SC"},
    {"ms mingliu", true, "Songti TC"},
    {"\\5b8b\\4f53", true, "Songti SC"},  // 宋体 as a CSS escape, ten characters
    {"微软雅黑", false, "PingFang SC"},
    {"微軟正黑體", false, "PingFang TC"},
    {"微軟新細明體", false, "Songti TC"},
    {"microsoft jhenghei", true, "PingFang TC"},
};

}  // namespace

std::string mapFontFamily(std::string_view family) {
    for (const Substitution& s : kTable) {
        // The whole string must match: "SimSun" gives "Songti SC", but "SimSun, Arial" or a
        // trailing space falls through unchanged.
        if (s.noCase ? equalsNoCase(family, s.given) : family == s.given) return std::string(s.becomes);
    }
    return std::string(family);
}

}  // namespace velto
