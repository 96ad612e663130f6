#include "runtime/render/text/text_draw_record.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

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
    g_bitmap.hasPixels = 1;
}

}  // namespace

const TextBitmap& textBitmap() { return g_bitmap; }
GLuint textTexture() { return g_texture; }
const TextQuadVertex* textQuad() { return g_quad; }

void rasterizeText(const FontData& font, std::string_view text, uint32_t rgb, bool stroke, int64_t maxSide) {
    emptyBitmap();
    if (text.empty() || !font.font) return;
    const double lw = font.strokeWidth;
    if (!std::isfinite(font.size) || !std::isfinite(lw)) {
        nativeLog(LogWarning, "text of size %g and stroke width %g is not drawn", double(font.size), lw);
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
    const int32_t width = int32_t(w), height = int32_t(h);
    const float baseline = float(top + lw / 2);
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
    g_bitmap.baseline = baseline;
    g_bitmap.hasBaseline = 1;
    if (!line->draw(g_bitmap.pixels, width, height, lw / 2, baseline, rgb, stroke, lw)) return;
    g_bitmap.width = width;
    g_bitmap.height = height;
}

bool releaseTextTexture() {
    if (!g_texture) return false;
    GLState::deleteTexture(g_texture);
    g_texture = 0;
    std::free(g_bitmap.pixels);
    g_bitmap = TextBitmap{};
    return true;
}

void TextDrawRecord::draw(int32_t, int32_t, bool) {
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

    RenderContext* context = RenderContext::current();
    rasterizeText(*font, text, rgb, stroke != 0, context ? context->maxTextureSize() : 0);
    const int32_t width = g_bitmap.width, height = g_bitmap.height;
    if (width < 1 || height < 1) return;
    GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        g_bitmap.hasPixels ? g_bitmap.pixels : nullptr);

    const double s = scale;
    const double w = width / s, h = height / s;
    double left = x;
    if (textAlign == 2) left -= w;
    else if (textAlign == 1) left -= w / 2;
    const double base = g_bitmap.baseline / s, a = font->ascent / s, d = font->descent / s;
    double offset = base;
    switch (textBaseline) {
        case 4:
        case 5: offset = d + base; break;
        case 3: offset = base + (d - a) / 2; break;
        case 1:
        case 2: offset = base - a; break;
        default: break;
    }
    const double top = y - offset;
    const double corners[4][2] = {{left, top + h}, {left, top}, {left + w, top + h}, {left + w, top}};
    const float* t = transform;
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
