/*
 * Measures text blocks and styles price strings, replacing unusable sizes with defaults before
 * anything is laid out.
 */
#include "channel_sdk/ui/text_measure.h"

#include <cmath>
#include <limits>

#include "port/ui/views/label.h"

namespace velto::channel_sdk {

double getHeightWithText(std::optional<std::string_view> text, double width, double fontSize) {
    const std::string measured = text && !text->empty() ? std::string(*text) : std::string("无");
    // Written as a negated comparison so that NaN also gets the default, as with width below.
    if (!(fontSize > 0)) fontSize = 13;
    if (!(width >= 0)) width = 0;
    const ui::FontRef font = ui::Font::systemFont(fontSize);
    const double height = ui::Label::measure(measured, *font, width).height;
    return std::ceil(height);
}

ui::AttributedString getPriceAttribute(std::string_view text, const ui::FontRef& firstFont) {
    ui::AttributedString out(text);
    if (out.length() == 0 || !firstFont) return out;
    const std::u16string& units = out.string16();
    // Counts UTF-16 units: "¥12" styles one, but a leading surrogate pair needs both.
    const bool pair = units.size() >= 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 &&
                      units[1] < 0xE000;
    out.addAttribute(ui::kFontAttributeName, firstFont, {0, size_t(pair ? 2 : 1)});
    return out;
}

}  // namespace velto::channel_sdk
