/*
 * Turns attributed text into lines of positioned, single-style segments, then paints them. The
 * layout step converts the UTF-16 attribute runs to byte ranges, lets the base font choose the
 * line breaks, and cuts each line where a run begins or ends. The result carries its own UTF-8
 * copy, and painting slices that copy by the stored byte offsets, so text and offsets must stay
 * together. Coordinates are relative to the layout's top-left corner, with y growing downwards.
 */
#include "port/ui/views/text_layout.h"

#include <algorithm>

#include "port/ui/core/drawing.h"

namespace velto::port::ui {

// A style attribute holding a null pointer counts as absent.
TextAlignment paragraphAlignment(const AttributedString& text, TextAlignment fallback) {
    const ParagraphStyleRef* ps = text.attributeAs<ParagraphStyleRef>(kParagraphStyleAttributeName, 0);
    return ps && *ps ? (*ps)->alignment : fallback;
}

// The base font alone decides the breaks; the run fonts only affect the widths and heights
// measured afterwards.
StyledLayout layoutStyledText(const AttributedString& text, const FontRef& font, const Color& color, double maxWidth,
                              int limit, TextAlignment alignment) {
    StyledLayout out;
    out.utf8 = text.string();
    std::string_view all = out.utf8;
    // The final line break ends the last line and starts no new one.
    std::string_view body = all;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    // Empty text and a lone line break both end here, with no lines.
    if (body.empty()) return out;

    // Byte offset of each UTF-16 unit (and of the end), for the runs.
    const std::u16string& units = text.string16();
    // For "aé€" this becomes 0, 1, 3, 6: one, two and three bytes, then the end.
    std::vector<size_t> byteOf(units.size() + 1, 0);
    {
        size_t b = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            byteOf[i] = b;
            const char16_t c = units[i];
            if (c < 0x80) {
                b += 1;
            } else if (c < 0x800) {
                b += 2;
            } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                       units[i + 1] <= 0xDFFF) {
                byteOf[i + 1] = b;  // the low half starts nowhere of its own
                // A surrogate pair is one character of four bytes, so the loop also steps over its
                // low half.
                b += 4;
                ++i;
            } else {
                b += 3;
            }
        }
        byteOf[units.size()] = b;
    }
    struct Piece {
        size_t start, end;
        FontRef font;
        Color color;
        int strike;
    };
    std::vector<Piece> pieces;
    for (const AttributeRun& run : text.attributeRuns()) {
        // Start from the caller's font and color; an attribute replaces them only when it holds
        // the expected type.
        Piece p{byteOf[run.range.location], byteOf[run.range.end()], font, color, kUnderlineStyleNone};
        if (auto it = run.attributes.find(kFontAttributeName); it != run.attributes.end())
            if (const FontRef* f = std::get_if<FontRef>(&it->second); f && *f) p.font = *f;
        if (auto it = run.attributes.find(kForegroundColorAttributeName); it != run.attributes.end())
            if (const Color* c = std::get_if<Color>(&it->second)) p.color = *c;
        if (auto it = run.attributes.find(kStrikethroughStyleAttributeName); it != run.attributes.end())
            if (const double* n = std::get_if<double>(&it->second)) p.strike = int(*n);
        pieces.push_back(std::move(p));
    }
    ParagraphStyle paragraph;
    // Set before the lookup, because a paragraph style found there replaces the whole struct,
    // alignment included.
    paragraph.alignment = alignment;
    if (const ParagraphStyleRef* ps = text.attributeAs<ParagraphStyleRef>(kParagraphStyleAttributeName, 0); ps && *ps)
        paragraph = **ps;

    std::vector<Font::Line> lines = font->breakLines(body, maxWidth > 0 ? maxWidth : 0);
    // Cut before measuring, so dropped lines add nothing to the size.
    if (limit > 0 && lines.size() > size_t(limit)) lines.resize(size_t(limit));
    double y = 0;
    for (const Font::Line& l : lines) {
        StyledLine line;
        line.start = l.start;
        line.end = l.end;
        double ascent = 0, descent = 0, height = 0;
        for (const Piece& p : pieces) {
            // The overlap of run and line: a run over bytes 0 to 5 on a line over 3 to 8 gives the
            // segment 3 to 5.
            const size_t s = std::max(p.start, l.start), e = std::min(p.end, l.end);
            // An empty line takes the base font's metrics (below).
            if (s >= e) continue;
            // line.width is still the sum of the earlier segments here, which makes it this
            // segment's x.
            StyledSegment seg{s, e, p.font, p.color, p.strike, line.width, p.font->width(all.substr(s, e - s))};
            line.width += seg.width;
            line.segments.push_back(std::move(seg));
            ascent = std::max(ascent, p.font->ascender());
            descent = std::max(descent, p.font->descender());
            // The three maxima may come from different fonts: ascent 10 with descent 2 beside
            // ascent 8 with descent 6 needs a height of at least 16.
            height = std::max(height, p.font->lineHeight());
        }
        if (height == 0) {
            ascent = font->ascender();
            descent = font->descender();
            height = font->lineHeight();
        }
        // Taller fonts on the line push the baseline down; the line keeps the largest height.
        height = std::max(height, ascent + descent);
        if (!out.lines.empty()) y += paragraph.lineSpacing;
        line.top = y;
        line.baseline = y + ascent;
        line.height = height;
        y += height;
        out.size.width = std::max(out.size.width, line.width);
        out.lines.push_back(std::move(line));
    }
    out.size.height = y;
    // Alignment needs a second pass, since without a maxWidth the box is the widest line, known
    // only now. In a box of 100, a line of 60 gets x 20 centred and 40 right-aligned.
    const double box = maxWidth > 0 ? maxWidth : out.size.width;
    for (StyledLine& line : out.lines) {
        if (paragraph.alignment == TextAlignment::Center) line.x = (box - line.width) / 2;
        if (paragraph.alignment == TextAlignment::Right) line.x = box - line.width;
    }
    return out;
}

void drawStyledText(DrawContext& context, const StyledLayout& layout, double x, double y) {
    const std::string_view all = layout.utf8;
    for (const StyledLine& line : layout.lines) {
        for (const StyledSegment& seg : line.segments) {
            const double sx = x + line.x + seg.x, baseline = y + line.baseline;
            context.drawText(*seg.font, all.substr(seg.start, seg.end - seg.start), sx, baseline, seg.color);
            if (seg.strikethrough == kUnderlineStyleNone) continue;
            // Through the middle of the lower-case letters; thick and double as the platform.
            const double size = seg.font->pointSize();
            // At least one point: size 12 gives 1, size 32 gives 2, or 4 when thick.
            const double thickness = std::max(1.0, size / 16) * (seg.strikethrough == kUnderlineStyleThick ? 2 : 1);
            const double mid = baseline - size * 0.28;
            if (seg.strikethrough == kUnderlineStyleDouble) {
                // The two bars leave a gap of one thickness between them, centred on mid.
                context.fillRect(Rect(sx, mid - thickness * 1.5, seg.width, thickness), seg.color);
                context.fillRect(Rect(sx, mid + thickness * 0.5, seg.width, thickness), seg.color);
            } else {
                context.fillRect(Rect(sx, mid - thickness / 2, seg.width, thickness), seg.color);
            }
        }
    }
}

}  // namespace velto::port::ui
