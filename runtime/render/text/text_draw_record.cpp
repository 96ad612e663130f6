#include "runtime/render/text/text_draw_record.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "port/text/characters.h"
#include "port/text/text.h"
#include "runtime/core/logger.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/text/font_cache.h"

namespace velto {

namespace {

TextBitmap g_bitmap;
GLuint g_texture = 0;
TextQuadVertex g_quad[4] = {};
constexpr GLushort kIndices[6] = {2, 1, 0, 1, 2, 3};

void emptyBitmap() {
    g_bitmap.width = 0;
    g_bitmap.height = 0;
    g_bitmap.left = 0;
    g_bitmap.top = 0;
    g_bitmap.hasPixels = 1;
}

// The window of a whole raster (fullWidth x fullHeight pixels, its top-left corner at (left,
// top) in the record's coordinates, 1/s of a unit a pixel, mapped by t onto the target) that
// covers the target's [0, viewWidth] x [0, viewHeight], two pixels wider on every side for the
// filtering at its edges. Empty when nothing can show: the target misses the raster, or t
// flattens it to a line.
TextRasterWindow visibleWindow(const float t[6], double s, double left, double top, int32_t viewWidth,
                               int32_t viewHeight, int32_t fullWidth, int32_t fullHeight) {
    // Raster pixel (u, v) lands at o + M (u, v), M = t's linear part over s.
    const double a = t[0] / s, b = t[1] / s, c = t[2] / s, d = t[3] / s;
    const double ox = double(t[0]) * left + double(t[2]) * top + double(t[4]);
    const double oy = double(t[1]) * left + double(t[3]) * top + double(t[5]);
    const double det = a * d - b * c;
    if (!std::isfinite(det) || det == 0 || !std::isfinite(ox) || !std::isfinite(oy)) return {};
    double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
    const double corners[4][2] = {{0, 0}, {double(viewWidth), 0}, {0, double(viewHeight)},
                                  {double(viewWidth), double(viewHeight)}};
    for (const auto& corner : corners) {
        const double dx = corner[0] - ox, dy = corner[1] - oy;
        const double u = (d * dx - c * dy) / det, v = (a * dy - b * dx) / det;
        u0 = std::min(u0, u), u1 = std::max(u1, u);
        v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
    constexpr double kMargin = 2;
    // Clamped in doubles first: a nearly flat transform gives bounds far outside any int.
    const double l = std::clamp(std::floor(u0) - kMargin, 0.0, double(fullWidth));
    const double r = std::clamp(std::ceil(u1) + kMargin, 0.0, double(fullWidth));
    const double tp = std::clamp(std::floor(v0) - kMargin, 0.0, double(fullHeight));
    const double bt = std::clamp(std::ceil(v1) + kMargin, 0.0, double(fullHeight));
    if (!(r > l) || !(bt > tp)) return {};
    return {int64_t(l), int64_t(tp), int64_t(r - l), int64_t(bt - tp)};
}

// Past this many bytes a line is not laid out whole under a window chooser: only the part
// that can show on the target is (a whole layout takes some hundred bytes a character, and
// such a line is wider than any texture at all but the smallest sizes).
constexpr size_t kWholeLineBytes = 1024;
// What a cut line lays out at most, whatever shows: only glyphs that take no room can put more
// than this on a target.
constexpr size_t kMostCutBytes = 256 * 1024;

// Clears the bitmap to width x height and draws line into it, its glyph origin at x and the
// window's baseline; the bitmap's window is at (left, top) of the whole raster.
void drawIntoBitmap(const port::text::TextLine& line, const TextRasterWindow& part, double x, double baseline,
                    uint32_t rgb, bool stroke, double lw) {
    const int32_t width = int32_t(part.width), height = int32_t(part.height);
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes > g_bitmap.capacity) {
        void* grown = std::realloc(g_bitmap.pixels, size_t(bytes));
        if (!grown) {
            nativeLog(LogWarning, "no memory for a text bitmap of %d x %d pixels", width, height);
            return;
        }
        g_bitmap.pixels = static_cast<uint8_t*>(grown);
        g_bitmap.capacity = size_t(bytes);
    }
    std::memset(g_bitmap.pixels, 0, size_t(bytes));
    // The window's own baseline; the line is drawn shifted by whole pixels, so the pixels of the
    // window are those of the whole raster at the same place.
    const float windowBaseline = float(baseline - double(part.top));
    g_bitmap.baseline = windowBaseline;
    g_bitmap.hasBaseline = 1;
    if (!line.draw(g_bitmap.pixels, width, height, x - double(part.left), windowBaseline, rgb, stroke, lw)) return;
    g_bitmap.width = width;
    g_bitmap.height = height;
    g_bitmap.left = int32_t(part.left);
    g_bitmap.top = int32_t(part.top);
}

// The window chooser's part, within a whole raster of fullWidth x fullHeight; empty when
// nothing of it is in the raster.
TextRasterWindow clampedPart(TextRasterWindow part, int64_t fullWidth, int64_t fullHeight) {
    const int64_t right = std::min<int64_t>(part.left + std::max<int64_t>(part.width, 0), fullWidth);
    const int64_t bottom = std::min<int64_t>(part.top + std::max<int64_t>(part.height, 0), fullHeight);
    part.left = std::clamp<int64_t>(part.left, 0, fullWidth);
    part.top = std::clamp<int64_t>(part.top, 0, fullHeight);
    part.width = right - part.left;
    part.height = bottom - part.top;
    return part;
}

bool partFits(const TextRasterWindow& part, int64_t maxSide) {
    if (part.width <= maxSide && part.height <= maxSide) return true;
    nativeLog(LogWarning, "text bitmap of %lld x %lld pixels (at most %lld a side) is not drawn",
              static_cast<long long>(part.width), static_cast<long long>(part.height),
              static_cast<long long>(maxSide));
    return false;
}

// A line too long to lay out whole: its width is measured piece by piece, the chooser picks the
// window from the whole raster's size, and only the pieces that meet the window (with room for
// ink past their advances) are laid out and drawn at their place in the whole raster. The
// vertical extent is that of the part drawn (fallback faces of the rest cannot show in it). A
// line that runs right to left has its first piece at the right; within it, runs of the other
// direction are placed as their pieces fall.
void rasterizeCut(const FontData& font, std::string_view text, uint32_t rgb, bool stroke, int64_t maxSide,
                  const TextWindowChooser& chooser, bool anchoredAtStart) {
    const double lw = font.strokeWidth;
    const port::text::Font& face = *font.font;
    const bool rtl = port::text::startsRightToLeft(text);
    // Text that starts at the raster's left need not be measured past the window.
    const bool measureAll = !anchoredAtStart || rtl;
    std::vector<port::text::Font::Piece> spans;
    double total = 0;
    if (measureAll) {
        spans = face.measurePieces(text, port::text::kMeasurePieceBytes);
        for (const auto& span : spans) total += span.width;
    }
    const double fullWidth = measureAll ? std::ceil(std::max(total, 0.0) + lw) : double(INT32_MAX);
    // The font's own extent stands in for the line's until the part to draw is known.
    const double ascent = std::max(font.ascent, 0.0f), descent = font.descent;
    const double guessHeight = std::ceil(ascent + descent + lw);
    if (!std::isfinite(fullWidth) || fullWidth > double(INT32_MAX) || !(guessHeight <= double(maxSide))) {
        nativeLog(LogWarning, "text bitmap of %g x %g pixels (at most %lld a side) is not drawn", fullWidth,
                  guessHeight, static_cast<long long>(maxSide));
        return;
    }
    if (fullWidth < 1 || guessHeight < 1) return;
    const int32_t wholeWidth = int32_t(fullWidth);
    const TextRasterWindow guess =
        clampedPart(chooser(wholeWidth, int32_t(guessHeight), ascent + lw / 2), wholeWidth, int64_t(guessHeight));
    if (guess.width < 1 || guess.height < 1) return;

    // Pieces whose advances come within this of the window may put ink in it.
    const double reach = 2.0 * double(font.size) + lw + 2;
    const double from = double(guess.left) - reach, to = double(guess.left + guess.width) + reach;
    // The visual left of a run of the text at advance `at` from the line's start, `width` wide.
    auto leftOf = [&](double at, double width) { return lw / 2 + (rtl ? total - at - width : at); };
    // Finer pieces within the spans that meet the window: about a target's width of text each.
    const size_t fineBytes = std::clamp<size_t>(size_t(8192.0 / std::max(double(font.size), 1.0)), 16, 1024);
    size_t first = text.size(), last = 0;
    double atFirst = 0, atLast = 0;
    double at = 0;
    const port::text::Utf8Pieces coarse(text, port::text::kMeasurePieceBytes);
    for (size_t i = 0, start = 0; start < text.size(); ++i) {
        port::text::Font::Piece span;
        if (measureAll) {
            span = spans[i];
        } else {
            span.start = start;
            span.end = coarse.endOf(start);
            span.width = face.width(text.substr(span.start, span.end - span.start));
        }
        start = span.end;
        const double left = leftOf(at, span.width);
        if (left + span.width >= from && left <= to) {
            const std::string_view spanText = text.substr(span.start, span.end - span.start);
            double fineAt = at;
            for (const auto& piece : face.measurePieces(spanText, fineBytes)) {
                const double fineLeft = leftOf(fineAt, piece.width);
                if (fineLeft + piece.width >= from && fineLeft <= to) {
                    if (first == text.size()) {
                        first = span.start + piece.start;
                        atFirst = fineAt;
                    }
                    last = span.start + piece.end;
                    atLast = fineAt + piece.width;
                }
                fineAt += piece.width;
            }
        }
        at += span.width;
        // Past the window in the line's direction: nothing further can show.
        if (rtl ? leftOf(at, 0) < from : leftOf(at, 0) > to) break;
    }
    if (first >= last) return;
    if (last - first > kMostCutBytes) {
        const port::text::Utf8Pieces cut(text.substr(first), kMostCutBytes);
        const size_t kept = cut.endOf(0);
        nativeLog(LogWarning, "text of %zu bytes puts %zu of them on its target: the first %zu are drawn", text.size(),
                  last - first, kept);
        last = first + kept;
        atLast = atFirst + face.width(text.substr(first, kept));
    }
    // Laid out alone, the part keeps the line's direction.
    std::string part(rtl ? port::text::kRightToLeftMark : port::text::kLeftToRightMark);
    part.append(text.substr(first, last - first));
    std::unique_ptr<port::text::TextLine> line = face.layoutLine(part);
    if (!line->hasGlyphs()) return;
    const port::text::LineBounds b = line->bounds();
    const double top = std::max(b.y + b.height, 0.0);
    const double h = std::ceil(top - b.y + lw);
    if (!std::isfinite(h) || h > double(maxSide) || !(b.width < port::text::kWidestDrawnLine)) {
        nativeLog(LogWarning, "text bitmap of %g x %g pixels (at most %lld a side) is not drawn", b.width, h,
                  static_cast<long long>(maxSide));
        return;
    }
    if (h < 1) return;
    const double baseline = top + lw / 2;
    const TextRasterWindow window = clampedPart(chooser(wholeWidth, int32_t(h), baseline), wholeWidth, int64_t(h));
    if (window.width < 1 || window.height < 1 || !partFits(window, maxSide)) return;
    drawIntoBitmap(*line, window, rtl ? leftOf(atLast, 0) : leftOf(atFirst, 0), baseline, rgb, stroke, lw);
}

}  // namespace

const TextBitmap& textBitmap() { return g_bitmap; }
GLuint textTexture() { return g_texture; }
const TextQuadVertex* textQuad() { return g_quad; }

void rasterizeText(const FontData& font, std::string_view text, uint32_t rgb, bool stroke, int64_t maxSide,
                   const TextWindowChooser& chooser, bool anchoredAtStart) {
    emptyBitmap();
    if (text.empty() || !font.font) return;
    const double lw = font.strokeWidth;
    if (!std::isfinite(font.size) || !std::isfinite(lw)) {
        nativeLog(LogWarning, "text of size %g and stroke width %g is not drawn", double(font.size), lw);
        return;
    }
    if (chooser && text.size() > kWholeLineBytes) {
        rasterizeCut(font, text, rgb, stroke, maxSide, chooser, anchoredAtStart);
        return;
    }
    std::unique_ptr<port::text::TextLine> line = font.font->layoutLine(text);
    if (!line->hasGlyphs()) return;
    const port::text::LineBounds b = line->bounds();
    const double top = std::max(b.y + b.height, 0.0);
    const double w = std::ceil(b.width + lw);
    const double h = std::ceil(top - b.y + lw);
    // Sides in 64 bits (doubles), checked before anything is allocated.
    if (!std::isfinite(w) || !std::isfinite(h) || w > double(maxSide) || h > double(maxSide)) {
        nativeLog(LogWarning, "text bitmap of %g x %g pixels (at most %lld a side) is not drawn", w, h,
                  static_cast<long long>(maxSide));
        return;
    }
    if (w < 1 || h < 1) return;
    const int32_t fullWidth = int32_t(w), fullHeight = int32_t(h);
    const double baseline = top + lw / 2;
    TextRasterWindow part{0, 0, fullWidth, fullHeight};
    if (chooser) {
        part = clampedPart(chooser(fullWidth, fullHeight, baseline), fullWidth, fullHeight);
        if (part.width < 1 || part.height < 1) return;
    }
    drawIntoBitmap(*line, part, lw / 2, baseline, rgb, stroke, lw);
}

bool releaseTextTexture() {
    if (!g_texture) return false;
    GLState::deleteTexture(g_texture);
    g_texture = 0;
    std::free(g_bitmap.pixels);
    g_bitmap = TextBitmap{};
    return true;
}

void TextDrawRecord::draw(int32_t viewWidth, int32_t viewHeight, bool) {
    if (!g_texture) {
        // A bitmap rasterised before the texture existed is dropped with its pixels.
        std::free(g_bitmap.pixels);
        g_bitmap = TextBitmap{};
        g_texture = GLState::genTexture();
        GLState::bindTexture(GL_TEXTURE_2D, g_texture);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
        for (int i = 0; i < 4; ++i) {
            g_quad[i].u = uv[i][0];
            g_quad[i].v = uv[i][1];
        }
    }
    GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLState::bindTexture(GL_TEXTURE_2D, g_texture);
    if (!font) return;

    const double s = scale;
    const float* t = transform;
    // The whole raster's top-left corner in the record's coordinates, from its width (align)
    // and baseline (vertical placement); 1/s of a unit a pixel.
    double left = 0, top = 0;
    const TextWindowChooser chooser = [&](int32_t fullWidth, int32_t fullHeight, double baseline) {
        const double w = fullWidth / s;
        left = x;
        if (textAlign == 2) left -= w;
        else if (textAlign == 1) left -= w / 2;
        const double base = double(float(baseline)) / s, a = font->ascent / s, d = font->descent / s;
        double offset = base;
        switch (textBaseline) {
            case 4:
            case 5: offset = d + base; break;
            case 3: offset = base + (d - a) / 2; break;
            case 1:
            case 2: offset = base - a; break;
            default: break;
        }
        top = y - offset;
        // A raster no larger than the target is made whole, as it always was: only text larger
        // than the target is cut to the part that shows.
        if (viewWidth < 1 || viewHeight < 1 ||
            int64_t(fullWidth) * fullHeight <= int64_t(viewWidth) * int64_t(viewHeight))
            return TextRasterWindow{0, 0, fullWidth, fullHeight};
        const TextRasterWindow part = visibleWindow(t, s, left, top, viewWidth, viewHeight, fullWidth, fullHeight);
        // Only a transform that nearly flattens the text makes the part that shows larger than
        // the target; that much is not drawn.
        const double limit = std::max(4.0 * double(viewWidth) * double(viewHeight), double(1 << 20));
        if (double(part.width) * double(part.height) > limit) {
            nativeLog(LogWarning, "text of %d x %d pixels shows %lld x %lld of them on a %d x %d target: not drawn",
                      fullWidth, fullHeight, static_cast<long long>(part.width), static_cast<long long>(part.height),
                      viewWidth, viewHeight);
            return TextRasterWindow{};
        }
        return part;
    };
    RenderContext* context = RenderContext::current();
    rasterizeText(*font, text, rgb, stroke != 0, context ? context->maxTextureSize() : 0, chooser,
                  textAlign != 1 && textAlign != 2);
    const int32_t width = g_bitmap.width, height = g_bitmap.height;
    if (width < 1 || height < 1) return;
    GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        g_bitmap.hasPixels ? g_bitmap.pixels : nullptr);

    const double w = width / s, h = height / s;
    const double windowLeft = g_bitmap.left ? left + g_bitmap.left / s : left;
    const double windowTop = g_bitmap.top ? top + g_bitmap.top / s : top;
    const double corners[4][2] = {{windowLeft, windowTop + h},
                                  {windowLeft, windowTop},
                                  {windowLeft + w, windowTop + h},
                                  {windowLeft + w, windowTop}};
    for (int i = 0; i < 4; ++i) {
        const double cx = corners[i][0], cy = corners[i][1];
        g_quad[i].x = float(double(t[0]) * cx + double(t[2]) * cy + double(t[4]));
        g_quad[i].y = float(double(t[1]) * cx + double(t[3]) * cy + double(t[5]));
    }

    GLState::bindBuffer(GL_ARRAY_BUFFER, 0);
    GLState::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GLState::enableVertexAttribArray(0);
    GLState::enableVertexAttribArray(1);
    GLState::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(TextQuadVertex), reinterpret_cast<uintptr_t>(&g_quad[0].x));
    GLState::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(TextQuadVertex), reinterpret_cast<uintptr_t>(&g_quad[0].u));
    GLState::bindTexture(GL_TEXTURE_2D, g_texture);
    GLState::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<uintptr_t>(kIndices));
}

}  // namespace velto
