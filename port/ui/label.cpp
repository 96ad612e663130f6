/*
 * Keeps coloured text and lays it out, measures it and paints it line by line. Measuring and
 * drawing both break the text through linesOf, so a label's fitted size and its painted lines
 * follow the same rules. Colours are byte ranges beside the text: edits at either end shift or
 * trim them, and drawing cuts each line where they begin or end. All offsets are UTF-8 bytes, not
 * characters.
 */
#include "port/ui/label.h"

#include <algorithm>

#include "port/ui/drawing.h"

namespace velto::port::ui {

namespace {

// The text without its final line break (which ends the last line and starts no new one).
std::string_view withoutFinalBreak(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

// A limit of 0 keeps all lines; otherwise the lines past it are dropped. Empty text and a lone
// '\n' both give no lines, hence a height of zero.
std::vector<Font::Line> linesOf(std::string_view text, const Font& font, double maxWidth, int limit) {
    text = withoutFinalBreak(text);
    if (text.empty()) return {};
    std::vector<Font::Line> lines = font.breakLines(text, maxWidth > 0 ? maxWidth : 0);
    if (limit > 0 && lines.size() > size_t(limit)) lines.resize(size_t(limit));
    return lines;
}

}  // namespace

// ---- AttributedString ------------------------------------------------------------------------

AttributedString::AttributedString(std::string text, std::optional<Color> color) : text_(std::move(text)) {
    if (color) setColor(0, text_.size(), *color);
}

void AttributedString::setColor(size_t start, size_t end, const Color& color) {
    // On a text of 5 bytes the range 3 to 9 is stored as 3 to 5. A start at or past the end fails
    // the next test, so stored runs are not empty.
    end = std::min(end, text_.size());
    if (start >= end) return;
    runs_.push_back({start, end, color});
}

void AttributedString::append(const AttributedString& other) {
    const size_t base = text_.size();
    text_ += other.text_;
    for (const ColorRun& r : other.runs_) runs_.push_back({r.start + base, r.end + base, r.color});
}

void AttributedString::deleteFront(size_t count) {
    count = std::min(count, text_.size());
    text_.erase(0, count);
    std::vector<ColorRun> kept;
    for (const ColorRun& r : runs_) {
        // With count 3, a run 0 to 3 is dropped, 2 to 6 becomes 0 to 3, and 5 to 8 becomes 2 to 5.
        if (r.end <= count) continue;
        kept.push_back({r.start > count ? r.start - count : 0, r.end - count, r.color});
    }
    runs_ = std::move(kept);
}

std::optional<Color> AttributedString::colorAt(size_t byte) const {
    // Searched from the back, because the run added last wins an overlap.
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (byte >= it->start && byte < it->end) return it->color;
    return std::nullopt;
}

// ---- Label -------------------------------------------------------------------------------------

void Label::setText(std::string text) { text_ = AttributedString(std::move(text)); }

void Label::setAttributedText(AttributedString text) { text_ = std::move(text); }

const FontRef& Label::font() const {
    // Made on first use, so setFont with null brings the default back at the next call.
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
    // A one-line label passes width 0, so it does not wrap: it shows the text up to the first
    // '\n', even where that is wider than the bounds.
    return linesOf(text_.string(), *font(), lines_ == 1 ? 0 : bounds().width(), lines_);
}

Size Label::sizeThatFits(Size size) const {
    const std::vector<Font::Line> lines = linesOf(text_.string(), *font(), lines_ == 1 ? 0 : size.width, lines_);
    double width = 0;
    for (const Font::Line& l : lines) width = std::max(width, l.width);
    return {width, double(lines.size()) * font()->lineHeight()};
}

void Label::draw(DrawContext& context) const {
    const Font& f = *font();
    const std::vector<Font::Line> lines = layoutLines();
    if (lines.empty()) return;
    const std::string& text = text_.string();
    const double lineHeight = f.lineHeight();
    const Rect b = bounds();
    // Two lines of 15 points in a height of 40 start 5 points down. Lines taller than the bounds
    // stick out equally above and below.
    const double top = b.minY() + (b.height() - double(lines.size()) * lineHeight) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Font::Line& line = lines[i];
        const double baseline = top + double(i) * lineHeight + f.ascender();
        // Segments of one colour: breaks where a run starts or ends inside the line.
        std::vector<size_t> cuts = {line.start, line.end};
        // For a line of bytes 0 to 10 and a run 3 to 6 the cuts are 0, 3, 6 and 10, which makes
        // three segments. No run begins or ends inside a segment, so the colour at its first byte
        // holds for all of it.
        for (const ColorRun& r : text_.runs()) {
            if (r.start > line.start && r.start < line.end) cuts.push_back(r.start);
            if (r.end > line.start && r.end < line.end) cuts.push_back(r.end);
        }
        std::sort(cuts.begin(), cuts.end());
        // Runs that meet or share an edge give the same cut twice, which would make an empty
        // segment.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const size_t from = cuts[k], to = cuts[k + 1];
            // Measured from the start of the line each time, not summed up segment by segment.
            const double x = b.minX() + f.width(std::string_view(text).substr(line.start, from - line.start));
            const Color color = text_.colorAt(from).value_or(textColor_);
            context.drawText(f, std::string_view(text).substr(from, to - from), x, baseline, color);
        }
    }
}

// Covers what draw reads apart from the bounds. The font counts by family, size and boldness, not
// by address, so equal fonts give equal digests.
uint64_t Label::contentDigest() const {
    Digest d;
    d.add(text_.string()).add(textColor_).add(uint64_t(lines_));
    d.add(font()->familyName()).add(font()->pointSize()).add(uint64_t(font()->isBold()));
    for (const ColorRun& r : text_.runs()) d.add(uint64_t(r.start)).add(uint64_t(r.end)).add(r.color);
    return d.value();
}

}  // namespace velto::port::ui
