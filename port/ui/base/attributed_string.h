#pragma once
// Attributed text as the platform keeps it: UTF-16 text (positions and lengths count UTF-16
// units) and runs of attributes that cover the whole text without gaps or overlaps. An
// attribute is a named value: a font, a colour, a number (the strikethrough style), a
// paragraph style or any object of the caller's. Object values are kept by identity: the
// object set is the one read back, and two runs whose objects are different stay two runs
// even when the objects hold equal values. Labels, buttons and text views measure and draw
// it through port/text. Main thread only.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "port/ui/base/font.h"
#include "port/ui/base/geometry.h"
#include "port/ui/base/text_input.h"

namespace velto::port::ui {

// The platform's attribute names.
inline constexpr const char* kFontAttributeName = "NSFont";
inline constexpr const char* kForegroundColorAttributeName = "NSColor";
inline constexpr const char* kStrikethroughStyleAttributeName = "NSStrikethrough";
inline constexpr const char* kParagraphStyleAttributeName = "NSParagraphStyle";

// Strikethrough styles (the platform's underline-style numbers).
inline constexpr int kUnderlineStyleNone = 0;
inline constexpr int kUnderlineStyleSingle = 1;
inline constexpr int kUnderlineStyleThick = 2;
inline constexpr int kUnderlineStyleDouble = 9;

// Spacing and alignment of paragraphs: added between lines and after each paragraph (may be
// negative, as editors that pack lines tightly use it).
struct ParagraphStyle {
    double lineSpacing = 0;
    double paragraphSpacing = 0;
    TextAlignment alignment = TextAlignment::Left;
    bool operator==(const ParagraphStyle&) const = default;
};
using ParagraphStyleRef = std::shared_ptr<const ParagraphStyle>;

// Base of the caller's own attribute values (the platform's objects).
class AttributeObject {
public:
    virtual ~AttributeObject() = default;
};
using AttributeObjectRef = std::shared_ptr<const AttributeObject>;

// Fonts, paragraph styles and objects compare by identity; colours and numbers by value.
using AttributeValue = std::variant<FontRef, Color, double, ParagraphStyleRef, AttributeObjectRef>;
using Attributes = std::map<std::string, AttributeValue, std::less<>>;

// A byte range of a text painted in its own colour (the colour runs of attributed text, in
// UTF-16 units, which are the bytes of ASCII text).
struct ColorRun {
    size_t start = 0, end = 0;
    Color color;
    bool operator==(const ColorRun&) const = default;
};

// One run: a range of units with the attributes they all share.
struct AttributeRun {
    TextRange range;
    Attributes attributes;
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::u16string text, Attributes attributes = {});
    explicit AttributedString(std::string_view utf8, Attributes attributes = {});
    explicit AttributedString(const char* utf8) : AttributedString(std::string_view(utf8)) {}
    // The whole text in color, when given.
    AttributedString(std::string text, std::optional<Color> color);

    const std::u16string& string16() const { return text_; }
    // The text as UTF-8.
    const std::string& string() const { return utf8_; }
    // UTF-16 units.
    size_t length() const { return text_.size(); }
    TextRange rangeOfAll() const { return {0, text_.size()}; }

    // --- reading attributes --------------------------------------------------------------
    // The runs, in text order; together they cover the text exactly (none for an empty text).
    // Adjacent runs never hold the same attributes.
    const std::vector<AttributeRun>& attributeRuns() const { return runs_; }
    // The attributes at a unit (empty past the end); effective, when given, is the run's range.
    const Attributes& attributesAt(size_t index, TextRange* effective = nullptr) const;
    // One attribute at a unit, or nullptr; effective is the longest range around index over
    // which that attribute (or its absence) is the same.
    const AttributeValue* attribute(std::string_view name, size_t index, TextRange* effective = nullptr) const;
    template <typename T>
    const T* attributeAs(std::string_view name, size_t index) const {
        const AttributeValue* v = attribute(name, index);
        return v ? std::get_if<T>(v) : nullptr;
    }
    // The ranges of range over which one attribute keeps one value (or is absent: nullptr),
    // in text order; range is clamped to the text.
    void enumerateAttribute(std::string_view name, TextRange range,
                            const std::function<void(const AttributeValue*, TextRange)>& fn) const;

    // --- changing attributes (ranges are clamped to the text) -----------------------------
    void addAttribute(std::string_view name, AttributeValue value, TextRange range);
    void addAttributes(const Attributes& attributes, TextRange range);
    void removeAttribute(std::string_view name, TextRange range);
    void setAttributes(const Attributes& attributes, TextRange range);

    // --- changing text ---------------------------------------------------------------------
    // Replaces range with plain text, which takes the attributes of the first replaced unit
    // (of the unit before it when the range is empty, of the text's first when at the start).
    void replaceCharacters(TextRange range, std::u16string_view text);
    // Replaces range with attributed text, whose own attributes come along.
    void replaceCharacters(TextRange range, const AttributedString& text);
    void insert(const AttributedString& text, size_t at);
    void append(const AttributedString& other);
    void deleteCharacters(TextRange range);
    AttributedString substring(TextRange range) const;

    // --- colour shorthands -----------------------------------------------------------------
    // Clamped to the text; an empty range adds nothing.
    void setColor(size_t start, size_t end, const Color& color);
    // Removes the first count units (all, when longer) with their attributes.
    void deleteFront(size_t count);
    // The foreground colour at a unit, if any.
    std::optional<Color> colorAt(size_t index) const;
    // The coloured spans (merged where adjacent runs share a colour).
    std::vector<ColorRun> runs() const;

    // Same text, same runs (values compared as AttributeValue compares them).
    bool operator==(const AttributedString& other) const;

private:
    TextRange clamp(TextRange r) const;
    // Splits the run holding index so that a run starts there; returns that run's index.
    size_t splitAt(size_t index);
    void coalesce();
    void textChanged();
    size_t runIndexAt(size_t index) const;

    std::u16string text_;
    std::string utf8_;
    std::vector<AttributeRun> runs_;
};

}  // namespace velto::port::ui
