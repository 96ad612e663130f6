#pragma once
// Text and vector graphics turned into textures: the replay of a shape's graphics records onto
// the renderer's raster context (a Canvas 2D context without a canvas), the raster of a text
// field (its decoration shape, then its placed pieces), and the measurer through which text
// layout reaches the raster context's font services. The renderer's rasterizeText and
// rasterizeGraphics are defined here. Main thread only.
#include "runtime/render/display/display_renderer.h"
#include "runtime/render/display/display_text_layout.h"

namespace velto {

// Draws every record of shape, in list order, onto ctx with its current transform: fills and
// strokes of their colour; a gradient fill with a gradient built from a copy of its data, laid
// on the unit box (-1..1 across for linear, radius 1 for radial) placed by the record's matrix.
// The records are never changed. Unknown kinds and path commands are skipped with a log line.
void replayGraphics(Canvas2DContext& ctx, const NrShape& shape);

// The raster a shape or a text field holds (null: none yet). Its texture covers, for a shape,
// the shape's contentBounds; for a text field, the field's drawing box: from (layout[0],
// layout[1]), layout[2] - layout[0] by layout[3] - layout[1] pixels, clamped to the texture limit.
DisplayRaster* shapeRaster(NrShape* shape);
DisplayRaster* textRaster(NrTextField* field);

}  // namespace velto
