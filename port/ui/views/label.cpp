#include "port/ui/views/label.h"

#include <algorithm>

#include "port/ui/core/drawing.h"
#include "port/ui/views/text_layout.h"

namespace velto::port::ui {

namespace {

// The text without its final line break (which ends the last line and starts no new one).
std::string_view withoutFinalBreak(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

std::vector<Font::Line> linesOf(std::string_view text, const Font& font, double maxWidth, int limit) {
    text = withoutFinalBreak(text);
    if (text.empty()) return {};
    std::vector<Font::Line> lines = font.breakLines(text, maxWidth > 0 ? maxWidth : 0);
    if (limit > 0 && lines.size() > size_t(limit)) lines.resize(size_t(limit));
    return lines;
}

}  // namespace

// ---- Label -------------------------------------------------------------------------------------

void Label::setText(std::string text) { text_ = AttributedString(std::move(text)); }

void Label::setAttributedText(AttributedString text) { text_ = std::move(text); }

const FontRef& Label::font() const {
    if (!font_) font_ = Font::systemFont(17);
    return font_;
}

void Label::setFont(FontRef font) { font_ = std::move(font); }

Size Label::measure(const std::string& text, const Font& font, double maxWidth) {
    const std::vector<Font::Line> lines = linesOf(text, font, maxWidth, 0);
    double width = 0;
    for (const Font::Line& l : lines) width = std::max(width, l.width);
    return {width, double(lines.size()) * font.lineHeight()};
}

std::vector<Font::Line> Label::layoutLines() const {
    return linesOf(text_.string(), *font(), lines_ == 1 ? 0 : bounds().width(), lines_);
}

Size Label::measureAttributed(const AttributedString& text, const Font& font, double maxWidth, int lines) {
    // The layout holds the font only for runs without one; a non-owning reference will do.
    const FontRef base(FontRef(), &font);
    return layoutStyledText(text, base, Color::black(), maxWidth, lines).size;
}

Size Label::sizeThatFits(Size size) const {
    return layoutStyledText(text_, font(), textColor_, lines_ == 1 ? 0 : size.width, lines_).size;
}

void Label::draw(DrawContext& context) const {
    const Rect b = bounds();
    StyledLayout layout =
        layoutStyledText(text_, font(), textColor_, lines_ == 1 ? 0 : b.width(), lines_, alignment_);
    if (layout.lines.empty()) return;
    // A wrapped text taller than the bounds shows the lines that fit whole (at least one), as the
    // platform's label does, rather than spilling over its neighbours.
    if (lines_ != 1 && layout.size.height > b.height() + 0.5) {
        size_t fit = 1;
        while (fit < layout.lines.size() &&
               layout.lines[fit].top + layout.lines[fit].height <= b.height() + 0.5)
            ++fit;
        layout.lines.resize(fit);
        layout.size.height = layout.lines.back().top + layout.lines.back().height;
        layout.size.width = 0;
        for (const StyledLine& line : layout.lines) layout.size.width = std::max(layout.size.width, line.width);
    }
    // Centred vertically; a one-line layout is aligned as a whole within the bounds' width
    // (a wrapped one was aligned line by line within it).
    double x = b.minX();
    if (lines_ == 1) {
        const double shift = b.width() - layout.size.width;
        const TextAlignment align = paragraphAlignment(text_, alignment_);
        if (align == TextAlignment::Center) x += shift / 2;
        if (align == TextAlignment::Right) x += shift;
    }
    drawStyledText(context, layout, x, b.minY() + (b.height() - layout.size.height) / 2);
}

uint64_t Label::contentDigest() const {
    Digest d;
    d.add(text_.string()).add(textColor_).add(uint64_t(lines_)).add(uint64_t(alignment_));
    d.add(font()->familyName()).add(font()->pointSize()).add(uint64_t(font()->isBold()));
    for (const AttributeRun& r : text_.attributeRuns()) {
        d.add(uint64_t(r.range.location)).add(uint64_t(r.range.length));
        for (const auto& [k, v] : r.attributes) {
            d.add(k).add(uint64_t(v.index()));
            if (const Color* c = std::get_if<Color>(&v)) d.add(*c);
            if (const double* n = std::get_if<double>(&v)) d.add(*n);
            if (const FontRef* f = std::get_if<FontRef>(&v); f && *f)
                d.add((*f)->familyName()).add((*f)->pointSize()).add(uint64_t((*f)->isBold()));
            if (const ParagraphStyleRef* p = std::get_if<ParagraphStyleRef>(&v); p && *p)
                d.add((*p)->lineSpacing).add((*p)->paragraphSpacing).add(uint64_t((*p)->alignment));
        }
    }
    return d.value();
}

std::string Label::dumpDetails() const {
    std::string out;
    if (!text_.string().empty()) out += " text=\"" + text_.string() + "\"";
    if (lines_ != 1) out += " lines=" + std::to_string(lines_);
    return out;
}

}  // namespace velto::port::ui
