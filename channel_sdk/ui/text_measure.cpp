#include "channel_sdk/ui/text_measure.h"

#include <cmath>
#include <limits>

#include "port/ui/label.h"

namespace velto::channel_sdk {

double getHeightWithText(std::optional<std::string_view> text, double width, double fontSize) {
    const std::string measured = text && !text->empty() ? std::string(*text) : std::string("无");
    if (!(fontSize > 0)) fontSize = 13;
    if (!(width >= 0)) width = 0;
    const ui::FontRef font = ui::Font::systemFont(fontSize);
    const double height = ui::Label::measure(measured, *font, width).height;
    return std::ceil(height);
}

PriceText getPriceAttribute(std::string_view text, const ui::FontRef& firstFont) {
    PriceText out;
    out.text = std::string(text);
    if (text.empty()) return out;
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A cut-off or malformed sequence: take what continuation bytes there are.
    size_t i = 1;
    while (i < n && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    out.firstLength = i;
    out.firstFont = firstFont;
    return out;
}

}  // namespace velto::channel_sdk
