#pragma once
// What the text tests share: the DejaVu Sans file, faces made from a family name or a path, and
// long texts of words (tests/support/words_text.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/render/text/font_cache.h"
#include "tests/support/words_text.h"

namespace velto::test {

inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A face whose value resolves to itself: a path stays a path, a family finds no file.
inline FontFace faceOf(const std::string& value) {
    FontFace face;
    face.setFamilyOrPath(value, [](std::string_view v) { return std::string(v); });
    return face;
}

}  // namespace velto::test
