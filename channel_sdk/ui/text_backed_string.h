#pragma once
// The text behind inserted emoji: EKTextBackedString is the value kept under the attribute
// "EKTextBackedString" on an emoji's characters (its own object per inserted emoji), and
// ek_plainTextForRange gives a range's text back with each such run replaced by its backing
// text once. Also the kit's text-size measures. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "port/ui/base/attributed_string.h"
#include "port/ui/base/font.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

inline constexpr const char* kTextBackedStringAttributeName = "EKTextBackedString";

class EKTextBackedString : public ui::AttributeObject {
public:
    explicit EKTextBackedString(std::optional<std::u16string> string = std::nullopt) : string_(std::move(string)) {}
    static std::shared_ptr<EKTextBackedString> stringWithString(std::optional<std::u16string> string) {
        return std::make_shared<EKTextBackedString>(std::move(string));
    }
    const std::optional<std::u16string>& string() const { return string_; }
    void setString(std::optional<std::u16string> string) { string_ = std::move(string); }
    // A new object with the same text.
    std::shared_ptr<EKTextBackedString> copy() const { return std::make_shared<EKTextBackedString>(string_); }

private:
    std::optional<std::u16string> string_;
};

// The "not found" marker of ranges.
inline constexpr size_t kNotFound = size_t(INT64_MAX);

ui::TextRange ek_rangeOfAll(const ui::AttributedString& text);
// nullopt for a range whose location or length is the marker; else the range's text (clamped to
// the text) with each run of a present backing object that holds a text replaced by that text.
std::optional<std::u16string> ek_plainTextForRange(const ui::AttributedString& text, ui::TextRange range);
// A null value removes the attribute from the range; any other sets it over the range.
void ek_setTextBackedString(ui::AttributedString& text, std::shared_ptr<const EKTextBackedString> value,
                            ui::TextRange range);

// The bounding size of the text laid out within size (lines width wide) in font, not rounded.
ui::Size ek_sizeWithFont(const std::string& text, const ui::FontRef& font, ui::Size size);
// The size of the text on one line.
ui::Size ek_sizeWithFont(const std::string& text, const ui::FontRef& font);

}  // namespace velto::channel_sdk
