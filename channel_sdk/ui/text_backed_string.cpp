/*
 * Stores backing text as an attribute on a string and later rebuilds plain text from it.
 * ek_setTextBackedString attaches or removes the object, and ek_plainTextForRange walks the
 * attribute's runs, choosing the backing text or the run's own characters. The size measures are
 * separate and go through Label.
 */
#include "channel_sdk/ui/text_backed_string.h"

#include <algorithm>
#include <limits>

#include "port/ui/views/label.h"

namespace velto::channel_sdk {

ui::TextRange ek_rangeOfAll(const ui::AttributedString& text) { return {0, text.length()}; }

std::optional<std::u16string> ek_plainTextForRange(const ui::AttributedString& text, ui::TextRange range) {
    if (range.location == kNotFound || range.length == kNotFound) return std::nullopt;
    std::u16string out;
    // An empty range gives an empty string, distinct from the nullopt of a marker range.
    if (range.length == 0) return out;
    const std::u16string& all = text.string16();
    text.enumerateAttribute(kTextBackedStringAttributeName, range,
                            [&](const ui::AttributeValue* value, ui::TextRange run) {
                                const EKTextBackedString* backed = nullptr;
                                if (value)
                                    if (auto* obj = std::get_if<ui::AttributeObjectRef>(value))
                                        backed = dynamic_cast<const EKTextBackedString*>(obj->get());
                                // Backing text is added once for a run, however many characters
                                // the run covers: "[hi]" behind one symbol between a and b gives
                                // "a[hi]b". An object without text falls back to the run's own
                                // characters. The location test matters because substr throws when
                                // it starts past the end.
                                if (backed && backed->string()) out += *backed->string();
                                else if (run.location < all.size())
                                    out += all.substr(run.location, std::min(run.length, all.size() - run.location));
                            });
    return out;
}

void ek_setTextBackedString(ui::AttributedString& text, std::shared_ptr<const EKTextBackedString> value,
                            ui::TextRange range) {
    if (!value) {
        text.removeAttribute(kTextBackedStringAttributeName, range);
        return;
    }
    text.addAttribute(kTextBackedStringAttributeName, ui::AttributeObjectRef(std::move(value)), range);
}

ui::Size ek_sizeWithFont(const std::string& text, const ui::FontRef& font, ui::Size size) {
    // Label::measure needs a real font, so a null one is replaced by the 12-point system font.
    const ui::FontRef f = font ? font : ui::Font::systemFont(12);
    return ui::Label::measure(text, *f, size.width);
}

ui::Size ek_sizeWithFont(const std::string& text, const ui::FontRef& font) {
    // The huge width leaves no reason to wrap.
    return ek_sizeWithFont(text, font, {std::numeric_limits<float>::max(), 1.0});
}

}  // namespace velto::channel_sdk
