#pragma once
// Labels: read-only text in a view, one line or several (broken at '\n' and, unless limited to
// one line, wrapped at word boundaries to the bounds' width), in the label's font and colour or
// in those of attributed text's runs (fonts, colours, strikethrough; line spacing and alignment
// from the paragraph style of its first character); centred vertically in the bounds, as the
// platform's labels are. Measured and drawn through port/text. Main thread only.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "port/ui/base/attributed_string.h"
#include "port/ui/base/font.h"
#include "port/ui/core/view.h"

namespace velto::port::ui {

class Label : public View {
public:
    // As on the platform, a label takes no touches unless told to: they go to what lies under it.
    Label() { takeNoTouchesByDefault(); }
    explicit Label(const Rect& frame) : View(frame) { takeNoTouchesByDefault(); }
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
    // Where the text's paragraph style does not say otherwise; left unless set.
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    // 0: as many as the text has.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines) { lines_ = lines < 0 ? 0 : lines; }

    // The size of text in font: the widest line and the lines' height, lines wrapped at
    // maxWidth (<= 0: only at '\n'). A final '\n' ends the last line and adds none.
    static Size measure(const std::string& text, const Font& font, double maxWidth);
    // The lines as the label shows them (bytes of the text).
    std::vector<Font::Line> layoutLines() const;
    // The size the attributed text takes in lines broken at maxWidth (<= 0: only at '\n'),
    // its fonts, line spacing and all (font stands in where a run has none); at most lines
    // lines (0: all). What labels size themselves by, and the platform's bounding rectangle.
    static Size measureAttributed(const AttributedString& text, const Font& font, double maxWidth, int lines = 0);

    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return !text_.string().empty(); }
    uint64_t contentDigest() const override;
    // The text, and the line limit when it is not one.
    std::string dumpDetails() const override;

private:
    AttributedString text_;
    mutable FontRef font_;
    Color textColor_ = Color::black();
    int lines_ = 1;
    TextAlignment alignment_ = TextAlignment::Left;
};

}  // namespace velto::port::ui
