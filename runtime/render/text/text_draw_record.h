#pragma once
// One canvas text draw, recorded by the vector renderer and drawn by its GL backend at flush:
// the string is rasterised into the one shared text bitmap, uploaded into the one shared text
// texture and drawn as a quad with the caller's program, uniforms and blending. No glyph atlas:
// each draw lays out and rasterises its whole string. Main thread, a GL context current.
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velto {

struct FontData;

struct TextDrawRecord {
    std::shared_ptr<FontData> font;  // kept while the record waits for its flush
    uint32_t rgb = 0;          // 0xRRGGBB
    float x = 0;
    float y = 0;
    std::string text;  // UTF-8
    uint8_t stroke = 0;
    float transform[6] = {1, 0, 0, 1, 0, 0};
    uint32_t textAlign = 0;     // 1 center, 2 right; others start at x
    uint32_t textBaseline = 0;  // 0 alphabetic, 1 top, 2 hanging, 3 middle, 4 ideographic, 5 bottom
    float scale = 1;

    // Rasterises, uploads and draws the quad from client memory: attribute 0 the position,
    // attribute 1 the texture coordinate (2 floats each, stride 16), indices 2, 1, 0, 1, 2, 3 as
    // triangles. The view is the target's size in the record's coordinates: a raster with more
    // pixels than the target is cut to the part that shows on it (with a margin of two pixels),
    // so that text far larger than the target takes no more memory than the target; a smaller
    // one, or any with no view (0), is made whole. The flip is the backend's.
    void draw(int32_t viewWidth, int32_t viewHeight, bool yUp);
};

// The one text bitmap: premultiplied R, G, B, A rows, top row first. Grown, never shrunk; it
// holds the line's whole raster, or the window of it that shows on the target.
struct TextBitmap {
    uint8_t* pixels = nullptr;
    size_t capacity = 0;  // bytes
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;  // where the window starts in the whole raster (0, 0: the whole raster)
    int32_t top = 0;
    float baseline = 0;  // rows from the bitmap's top row to the baseline
    uint8_t hasPixels = 0;
    uint8_t hasBaseline = 0;
};

struct TextQuadVertex {
    float x, y, u, v;
};

const TextBitmap& textBitmap();
// 0 until the first text draw (and after clearFontCaches).
GLuint textTexture();
// The quad of the last draw, in the record's transformed coordinates.
const TextQuadVertex* textQuad();

// A window of a line's whole raster, in its pixels.
struct TextRasterWindow {
    int64_t left = 0, top = 0, width = 0, height = 0;
};
// Which window of a whole raster of width x height pixels (baseline rows down) to make; an
// empty one makes nothing.
using TextWindowChooser = std::function<TextRasterWindow(int32_t width, int32_t height, double baseline)>;

// Rasterises text into the text bitmap with the font's size and stroke width: the whole raster,
// or the window that chooser picks (clamped to the raster). Nothing (a 0 x 0 bitmap) for empty
// text, a line without glyphs or an empty window; nothing and a warning for a size that is not
// finite or a whole raster with a side past maxSide. A line of more than a kilobyte under a
// chooser is not laid out whole: it is measured in pieces and only the pieces that meet the
// window are laid out and drawn, at their place in the whole raster (which may then be wider
// than maxSide; the window may not). anchoredAtStart says the chooser's window does not depend
// on the whole raster's width (text aligned at its start), so that such a line is measured only
// as far as the window reaches.
void rasterizeText(const FontData& font, std::string_view text, uint32_t rgb, bool stroke, int64_t maxSide,
                   const TextWindowChooser& chooser = {}, bool anchoredAtStart = false);

// Frees the bitmap and deletes the texture (clearFontCaches); false when there was no texture.
bool releaseTextTexture();

}  // namespace velto
