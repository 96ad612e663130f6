#pragma once
// Internal to the views that show attributed text (labels, button titles): lines broken by the
// base font (port/text), each cut where the runs change font, colour or strikethrough, with
// the metrics of the fonts on the line, the paragraph style's line spacing and alignment.
#include <string>
#include <vector>

#include "port/ui/base/attributed_string.h"

namespace velto::port::ui {

class DrawContext;

struct StyledSegment {
    size_t start = 0, end = 0;  // bytes of the UTF-8 text
    FontRef font;
    Color color;
    int strikethrough = kUnderlineStyleNone;
    double x = 0, width = 0;  // from the line's start
};

struct StyledLine {
    size_t start = 0, end = 0;  // bytes
    double x = 0, top = 0, baseline = 0, width = 0, height = 0;
    std::vector<StyledSegment> segments;
};

struct StyledLayout {
    std::vector<StyledLine> lines;
    Size size;  // the widest line; the lines' heights and the spacing between them
    std::string utf8;
};

// Lines broken at maxWidth (<= 0: at '\n' only), at most limit (0: all); aligned within
// maxWidth when it is > 0, else within the widest line, as the first character's paragraph
// style says (alignment when it has none). Runs without a font or colour take font and color.
StyledLayout layoutStyledText(const AttributedString& text, const FontRef& font, const Color& color, double maxWidth,
                              int limit, TextAlignment alignment = TextAlignment::Left);
// The alignment the first character's paragraph style gives, else fallback.
TextAlignment paragraphAlignment(const AttributedString& text, TextAlignment fallback);
// Paints the layout with its top-left at (x, y).
void drawStyledText(DrawContext& context, const StyledLayout& layout, double x, double y);

}  // namespace velto::port::ui
