#pragma once
// Text and vector graphics turned into textures: the replay of a shape's graphics records onto
// the renderer's raster context (a Canvas 2D context without a canvas), the raster of a text
// field (its decoration shape, then its placed pieces), and the measurer through which text
// layout reaches the raster context's font services. The renderer's rasterizeText and
// rasterizeGraphics are defined here. Main thread only.
#include "runtime/render/display/model/display_text_layout.h"
#include "runtime/render/display/renderer/display_renderer.h"

namespace velto {

// Draws every record of shape, in list order, onto ctx with its current transform: fills and
// strokes of their colour; a gradient fill with a gradient built from a copy of its data, laid
// on the unit box (-1..1 across for linear, radius 1 for radial) placed by the record's matrix.
// The records are never changed. Unknown kinds and path commands are skipped with a log line.
void replayGraphics(Canvas2DContext& ctx, const NrShape& shape);

// A raster side is at most this many pixels (a phone GPU's texture limit, as an offscreen
// target's): a huge shape at @3x would otherwise hold a gigabyte.
inline constexpr int32_t kMaxRasterSide = kMaxOffscreenSide;

// What a text or shape raster covers, in the node's units, and its pixels. Rasters are drawn at
// the canvas scale (less where a side would pass kMaxRasterSide), over the node's box rounded
// out to whole pixels of that scale: a node whose origin lies on a screen pixel shows every
// raster pixel on one screen pixel, and text keeps the font sizes of the screen.
struct RasterBox {
    float x = 0, y = 0, width = 0, height = 0;  // node units
    int32_t pixelWidth = 0, pixelHeight = 0;
    float scaleX = 1, scaleY = 1;  // pixels a unit
    bool empty() const { return pixelWidth < 1 || pixelHeight < 1; }
};
// Of a shape's contentBounds; of a text field's drawing box (layout[0], layout[1]) to
// (layout[2], layout[3]). Empty for a box without area.
RasterBox shapeRasterBox(const NrShape& shape);
RasterBox textRasterBox(const NrTextField& field);

// Hands text layout the renderer's measurer (the raster context's font services; null while
// there is no renderer).
// The renderer calls it when made; a second call changes nothing.
void installRendererTextMeasurer();

// The raster a shape or a text field holds (null: none yet); it covers the node's RasterBox.
DisplayRaster* shapeRaster(NrShape* shape);
DisplayRaster* textRaster(NrTextField* field);

}  // namespace velto
