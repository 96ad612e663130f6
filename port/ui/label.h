#pragma once
// Labels: read-only text in a view, one line or several (broken at '\n' and, unless limited to
// one line, wrapped at word boundaries to the bounds' width), in one font, with colour runs over
// parts of the text; centred vertically in the bounds, as the platform's labels are. Measured
// and drawn through port/text. Main thread only.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "port/ui/font.h"
#include "port/ui/view.h"

namespace velto::port::ui {

// A byte range of a text painted in its own colour.
struct ColorRun {
    size_t start = 0, end = 0;
    Color color;
    bool operator==(const ColorRun&) const = default;
};

// UTF-8 text with colour runs (a later run wins where runs overlap).
class AttributedString {
public:
    AttributedString() = default;
    // The whole text in color, when given.
    explicit AttributedString(std::string text, std::optional<Color> color = std::nullopt);

    const std::string& string() const { return text_; }
    size_t length() const { return text_.size(); }
    const std::vector<ColorRun>& runs() const { return runs_; }
    // Clamped to the text; an empty range adds nothing.
    void setColor(size_t start, size_t end, const Color& color);
    void append(const AttributedString& other);
    // Removes the first count bytes (all, when longer) and the runs' parts over them.
    void deleteFront(size_t count);
    // The run colour at a byte, if any.
    std::optional<Color> colorAt(size_t byte) const;
    bool operator==(const AttributedString&) const = default;

private:
    std::string text_;
    std::vector<ColorRun> runs_;
};

class Label : public View {
public:
    using View::View;
    std::string className() const override { return "Label"; }

    // Plain text: the runs go. Virtual: labels that measure themselves redo it on every text.
    virtual void setText(std::string text);
    const std::string& text() const { return text_.string(); }
    void setAttributedText(AttributedString text);
    const AttributedString& attributedText() const { return text_; }
    // The system font of 17 points unless set.
    const FontRef& font() const;
    void setFont(FontRef font);
    // Where no run says otherwise; black unless set.
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    // 0: as many as the text has.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines) { lines_ = lines < 0 ? 0 : lines; }

    // The size of text in font: the widest line and the lines' height, lines wrapped at
    // maxWidth (<= 0: only at '\n'). A final '\n' ends the last line and adds none.
    static Size measure(const std::string& text, const Font& font, double maxWidth);
    // The lines as the label shows them (bytes of the text).
    std::vector<Font::Line> layoutLines() const;

    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return !text_.string().empty(); }
    uint64_t contentDigest() const override;

private:
    AttributedString text_;
    mutable FontRef font_;
    Color textColor_ = Color::black();
    int lines_ = 1;
};

}  // namespace velto::port::ui
