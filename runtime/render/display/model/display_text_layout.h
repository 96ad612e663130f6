#pragma once
// Text layout of NrTextField: breaking the runs into lines that fit the field width (at line
// breaks, at word-break positions, or by cutting at a character), measuring, the alignment
// factors, scrolling, the positioned text pieces and the background, border and underline shape
// that the renderer rasterises. Layout is lazy behind the field's layoutDirty flag; pieces and
// decorations are rebuilt only by updateTextDisplay, which the traversal calls while the field's
// renderDirty is 1.
//
// Measuring goes through the process's TextMeasurer: the renderer installs one over its raster
// context while it lives, tests install their own. Without one, widths are 10 and cuts 1, with
// an ERROR line, so a list that has no renderer still lays out. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/render/display/model/display_geometry.h"
#include "runtime/render/display/model/display_text.h"

namespace velto {

class NrShape;
struct NrRasterTexture;

// The font services layout needs.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // The width of text on one line; family is a family name or a font file path.
    virtual float measureText(std::string_view text, const std::string& family, bool bold,
                              bool italic, float size) = 0;
    // The byte length of the longest prefix (cut between composed characters) within maxWidth;
    // 0xFFFFFFFF when the whole text fits or nothing can be measured.
    virtual uint32_t fitTextLength(std::string_view text, const std::string& family, bool bold,
                                   bool italic, float size, float maxWidth) = 0;
};

// The measurer layout uses (null: none). The caller keeps it alive while installed.
void setTextMeasurer(TextMeasurer* measurer);
TextMeasurer* textMeasurer();
// The font services of the renderer's raster context, or null while there is no renderer;
// layout uses it when no measurer is installed. The renderer sits above this model, so it hands
// in the function that answers them when it is made (display_rasters.cpp); before that, null.
using RendererTextMeasurerSource = TextMeasurer* (*)();
void setRendererTextMeasurerSource(RendererTextMeasurerSource source);
TextMeasurer* rendererTextMeasurer();

struct NrTextPiece {
    std::string text;
    NrTextStyle style;  // a copy of the run's style (or the default style) at layout time
    float width = 0;
};

struct NrTextLine {
    float width = 0;
    float height = 0;
    uint64_t byteCount = 0;
    std::vector<NrTextPiece> pieces;
};

// y is the vertical centre of the piece's box.
struct NrTextPlacement {
    float x = 0, y = 0;
    const NrTextPiece* piece = nullptr;
};

struct NrUnderline {
    int32_t x = 0, y = 0, width = 0;
    uint32_t color = 0;  // RGBA
};

// The laid-out text a field keeps in its textData.
struct NrTextLayout : NrTextData {
    NrTextLayout();
    ~NrTextLayout() override;
    std::vector<NrTextLine> lines;
    std::vector<NrTextPlacement> placements;
    // Background, border and underlines; made on first need, tagged with the field's id.
    std::unique_ptr<NrShape> decoration;
    // The pixels of placements and decoration (the renderer's; counted).
    NrRasterTexture* raster = nullptr;
};

// The field's layout record (made when absent).
NrTextLayout& textLayoutOf(NrTextField& field);

// The word-break positions of text: byte offsets where a line may break, starting with 0 and
// ending with the length (see the .cpp for the rule).
void computeWordBreaks(std::string_view text, std::vector<uint64_t>& out);

// Measuring with the installed measurer (ERROR line and 10 / 1 without one). The cut answers
// the fitting byte count as a signed number: -1 when everything fits or nothing can be measured.
float measureTextWidthWith(std::string_view text, const std::string& family, bool bold,
                           bool italic, float size);
int32_t cutTextWithWidth(std::string_view text, const std::string& family, bool bold,
                         bool italic, float width, float size);
float measureWithStyle(std::string_view text, const NrTextStyle& style);

// The line layout: nothing unless layoutDirty is set; clears it.
void layoutTextLines(NrTextField& field);
// Measured height plus the line spacing between lines (an input field that is not multiline:
// the font size, without layout).
float textFieldTextHeight(NrTextField& field);
int32_t firstVisibleLine(NrTextField& field);
float verticalAlignFactor(NrTextField& field);
float horizontalAlignFactor(NrTextField& field);
// Lays out, rebuilds the placements and appends the underline segments to underlines (may be
// null).
void placeTextPieces(NrTextField& field, std::vector<NrUnderline>* underlines);
void updateTextDecorations(NrTextField& field, const std::vector<NrUnderline>& underlines);
// The rectangle the field's raster covers, in the field's coordinates.
NrRect textRasterBounds(NrTextField& field);
// Placements, decorations and the drawing box (field.layout: left, top, right, bottom with
// right and bottom holding the raster's width and height).
void updateTextDisplay(NrTextField& field);

}  // namespace velto
