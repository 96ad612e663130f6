#pragma once
// The kit's colour makers: colours from integer hexadecimal values (0xAARRGGBB and the short
// 0xRGB), and from hexadecimal text in the two forms the screens write them in. A bad text gives
// the documented fallback (the clear colour, or no colour at all), never an error. Pure; any
// thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "port/ui/base/geometry.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

// Red from bits 16-23, green 8-15, blue 0-7, each / 255 (computed in single precision).
ui::Color fromHexValue(uint32_t value, double alpha);
// As above with the alpha from bits 24-31: a zero byte is opaque, else byte / 255.
ui::Color fromHexValue(uint32_t value);
// 0xRGB: each of bits 8-11, 4-7 and 0-3 / 15.
ui::Color fromShortHexValue(uint32_t value, double alpha = 1.0);

// "#RRGGBB", "0XRRGGBB" or "RRGGBB" in any letter case, white space and line breaks around it
// allowed; anything else (three or eight digits, other lengths) gives the clear colour. A pair
// is read from its leading hexadecimal digits ("F" followed by another character reads as 0xF,
// a pair without one reads as 0).
ui::Color colorWithHexString(std::string_view text);

// Red from bits 16-23, green 8-15, blue 0-7, each / 255.
ui::Color ek_colorWithRGBHex(uint64_t hex, double alpha = 1.0);
// Text of at least six characters, read as a base-16 number (after skipping its first
// character when it is longer than six): leading white space, a sign and "0x" allowed, digits
// up to the first other character, 0 when there are none. Shorter, absent or non-ASCII text
// gives no colour.
std::optional<ui::Color> ek_colorWithRGBString(std::optional<std::string_view> text, double alpha = 1.0);
// ek_colorWithRGBString's colour at alpha 1, opaque black when the text gives none.
ui::Color colorOrBlack(const char* text);

// The screens' dark grey (0x555555) for secondary texts and menu titles.
inline constexpr ui::Color kDarkGrey{1.0 / 3, 1.0 / 3, 1.0 / 3, 1};

}  // namespace velto::channel_sdk
