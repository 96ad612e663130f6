#pragma once
// Text measures of the SDK's screens, beside the kit: the height of a block of text at a width
// (the comment and notice lists size their rows by it) and the price text whose first
// character (the currency sign) has its own font. Sizes come from port/text through port/ui's
// fonts. Main thread only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "port/ui/base/attributed_string.h"
#include "port/ui/base/font.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

// The height, rounded up to whole points, of text in the system font of fontSize laid out in
// lines width wide (height unlimited). Absent or empty text is measured as "无", a size of 0 or
// less as 13, a negative width as 0 (no wrapping but at line breaks).
double getHeightWithText(std::optional<std::string_view> text, double width, double fontSize);

// The whole text with its first character (the currency sign) in firstFont, the rest without a
// font of its own. The first character is a whole code point, so a character outside the basic
// plane is never split. Empty text has no first character and gives the empty text.
ui::AttributedString getPriceAttribute(std::string_view text, const ui::FontRef& firstFont);

}  // namespace velto::channel_sdk
