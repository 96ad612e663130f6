#include "runtime/render/display/renderer/display_rasters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/logger.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/display/model/command_words.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/webgl/webgl_objects.h"

namespace velto {

namespace {

// The path of a record as canvas calls. A command number outside 1 to 4 leaves the position of
// what follows unknown: the rest of the path is not read.
void replayPath(Canvas2DContext& ctx, const NrGraphicsRecord& rec) {
    ctx.beginPath();
    const std::vector<float>& p = rec.path;
    const size_t n = p.size();
    for (size_t i = 0; i < n;) {
        // The command number is the float truncated.
        const int32_t command = saturatingInt32(p[i]);
        const size_t need = command == kNrMoveTo || command == kNrLineTo ? 3
                            : command == kNrQuadTo                       ? 5
                            : command == kNrCubicTo                      ? 7
                                                                         : 0;
        if (need == 0) {
            nativeLog(LogError, "%s graphic PathCommand error", "updatePath");
            return;
        }
        if (n - i < need) return;  // a cut-off command: nothing to draw of it
        const float* a = &p[i + 1];
        switch (command) {
            case kNrMoveTo: ctx.moveTo(a[0], a[1]); break;
            case kNrLineTo: ctx.lineTo(a[0], a[1]); break;
            case kNrQuadTo: ctx.quadraticCurveTo(a[0], a[1], a[2], a[3]); break;
            default: ctx.bezierCurveTo(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        }
        i += need;
    }
}

void replayGradient(Canvas2DContext& ctx, const NrGradientFillRecord& rec) {
    if (rec.data.size() < 6) return;
    // The gradient is built from a copy: the record keeps its matrix for every later replay.
    std::vector<uint32_t> data = rec.data;
    float m[6];
    for (int i = 0; i < 6; ++i) m[i] = wordFloat(data[size_t(i)]);
    auto putFloat = [&](size_t at, float f) { std::memcpy(&data[at], &f, 4); };
    ctx.save();
    ctx.transform(m[0], m[1], m[2], m[3], m[4], m[5]);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const size_t length = data.size() * 4;
    if (rec.gradientType != 0) {
        // From the origin with radius 0 out to radius 1.
        const float unit[6] = {0, 0, 0, 0, 0, 1};
        for (size_t i = 0; i < 6; ++i) putFloat(i, unit[i]);
        ctx.setFillGradient(1, bytes, length);
    } else {
        // From (-1, 0) to (1, 0); the first two floats are not part of it.
        const float unit[4] = {-1, 0, 1, 0};
        for (size_t i = 0; i < 4; ++i) putFloat(i + 2, unit[i]);
        ctx.setFillGradient(0, bytes + 8, length - 8);
    }
    ctx.fill();
    ctx.restore();
}

// Leaves the pixels ctx drew for box in raster's texture.
bool finishRaster(Canvas2DContext& ctx, NrRasterTexture*& slot, const RasterBox& box) {
    auto* raster = static_cast<DisplayRaster*>(slot);
    if (!raster) {
        raster = new DisplayRaster();
        slot = raster;
    }
    // Filtered draws sample the texture by its pixel size.
    raster->width = float(box.pixelWidth);
    raster->height = float(box.pixelHeight);
    raster->offsetX = box.x;
    raster->offsetY = box.y;
    raster->canvasScaleX = ScreenAdapter::getCanvasScaleX();
    raster->canvasScaleY = ScreenAdapter::getCanvasScaleY();
    WebGLTexture* held = raster->texture;
    WebGLTexture* texture = ctx.renderIntoTexture(held);
    if (!texture) return false;
    if (texture != held) {
        raster->setTexture(texture);
        texture->dropRef();  // the raster holds its own reference
    }
    return true;
}

// A fresh drawing of box's pixels on the raster context, node units scaled and moved onto them.
void beginRaster(Canvas2DContext& ctx, const RasterBox& box) {
    ctx.resize(uint32_t(box.pixelWidth), uint32_t(box.pixelHeight));
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, float(box.pixelWidth), float(box.pixelHeight));
    ctx.setGlobalAlpha(1);
    ctx.setCompositeOperation(1);
    ctx.setTransform(box.scaleX, 0, 0, box.scaleY, float(-double(box.scaleX) * box.x),
                     float(-double(box.scaleY) * box.y));
}

class RendererMeasurer : public TextMeasurer {
public:
    float measureText(std::string_view text, const std::string& family, bool bold, bool italic,
                      float size) override {
        Canvas2DContext* ctx = use(family, bold, italic, size);
        return ctx ? ctx->measureText(text) : 0;
    }
    uint32_t fitTextLength(std::string_view text, const std::string& family, bool bold,
                           bool italic, float size, float maxWidth) override {
        Canvas2DContext* ctx = use(family, bold, italic, size);
        return ctx ? ctx->fitTextLength(text, maxWidth) : 0xFFFFFFFFu;
    }

private:
    static Canvas2DContext* use(const std::string& family, bool bold, bool italic, float size) {
        OpenGLRenderer* r = OpenGLRenderer::instance();
        Canvas2DContext* ctx = r ? r->rasterContext() : nullptr;
        if (!ctx) return nullptr;
        ctx->setFontPath(family);
        ctx->setFontInfo(bold, italic, size);
        return ctx;
    }
};

}  // namespace

void replayGraphics(Canvas2DContext& ctx, const NrShape& shape) {
    for (const auto& owned : shape.records) {
        const NrGraphicsRecord& rec = *owned;
        switch (rec.recordKind) {
            case kNrSolidFill:
                replayPath(ctx, rec);
                ctx.setFillColor(static_cast<const NrSolidFillRecord&>(rec).color);
                ctx.fill();
                break;
            case kNrGradientFill:
                replayPath(ctx, rec);
                replayGradient(ctx, static_cast<const NrGradientFillRecord&>(rec));
                break;
            case kNrStroke: {
                const auto& s = static_cast<const NrStrokeRecord&>(rec);
                replayPath(ctx, rec);
                ctx.setStrokeColor(s.color);
                ctx.setLineWidth(float(s.thickness));
                ctx.stroke();
                break;
            }
            default:
                nativeLog(LogWarning, "No graphic Path type=%d", int(rec.recordKind));
                break;
        }
    }
}

namespace {

// One axis of a raster box: from x over width node units at scale s (pixels a unit).
bool rasterAxis(double x, double width, double s, float& origin, float& extent, int32_t& pixels, float& scale) {
    if (!(width > 0) || !std::isfinite(x) || !std::isfinite(width)) return false;
    if (!(s > 0) || !std::isfinite(s)) s = 1;
    // Rounding out to whole pixels adds at most one: the box stays within the limit.
    const double limit = double(kMaxRasterSide - 1);
    if (width * s > limit) s = limit / width;
    const double first = std::floor(x * s), last = std::ceil((x + width) * s);
    if (!std::isfinite(first) || !std::isfinite(last)) return false;
    pixels = int32_t(std::clamp(last - first, 1.0, double(kMaxRasterSide)));
    origin = float(first / s);
    extent = float(pixels / s);
    scale = float(s);
    return true;
}

RasterBox rasterBox(float x, float y, float width, float height) {
    RasterBox box;
    if (!rasterAxis(x, width, ScreenAdapter::getCanvasScaleX(), box.x, box.width, box.pixelWidth, box.scaleX) ||
        !rasterAxis(y, height, ScreenAdapter::getCanvasScaleY(), box.y, box.height, box.pixelHeight, box.scaleY))
        return RasterBox{};
    return box;
}

}  // namespace

RasterBox shapeRasterBox(const NrShape& shape) {
    const NrRect& b = shape.contentBounds;
    return rasterBox(b.x, b.y, b.width, b.height);
}

RasterBox textRasterBox(const NrTextField& field) {
    const float left = field.layout[0], top = field.layout[1];
    return rasterBox(left, top, field.layout[2] - left, field.layout[3] - top);
}

bool DisplayRaster::drawnForCurrentScale() const {
    return canvasScaleX == ScreenAdapter::getCanvasScaleX() && canvasScaleY == ScreenAdapter::getCanvasScaleY();
}

namespace {

// The renderer's measurer while there is a renderer, else null.
TextMeasurer* rasterContextMeasurer() {
    static RendererMeasurer measurer;
    return OpenGLRenderer::instance() ? &measurer : nullptr;
}

}  // namespace

void installRendererTextMeasurer() { setRendererTextMeasurerSource(&rasterContextMeasurer); }

DisplayRaster* shapeRaster(NrShape* shape) {
    return shape ? static_cast<DisplayRaster*>(shape->rasterTexture) : nullptr;
}

DisplayRaster* textRaster(NrTextField* field) {
    if (!field || !field->textData) return nullptr;
    return static_cast<DisplayRaster*>(textLayoutOf(*field).raster);
}

bool OpenGLRenderer::rasterizeGraphics(NrShape* shape) {
    Canvas2DContext* ctx = rasterContext();
    if (!shape || !ctx) return false;
    shape->graphicsDirty = 0;
    const RasterBox box = shapeRasterBox(*shape);
    if (box.empty()) return false;
    beginRaster(*ctx, box);
    replayGraphics(*ctx, *shape);
    return finishRaster(*ctx, shape->rasterTexture, box);
}

bool OpenGLRenderer::rasterizeText(NrTextField* field) {
    Canvas2DContext* ctx = rasterContext();
    if (!field || !ctx) return false;
    if (field->renderDirty == 1) updateTextDisplay(*field);
    field->renderDirty = 0;
    NrTextLayout& layout = textLayoutOf(*field);
    const RasterBox box = textRasterBox(*field);
    if (box.empty()) return false;
    beginRaster(*ctx, box);
    if (layout.decoration) replayGraphics(*ctx, *layout.decoration);
    const NrTextStyle& def = field->defaultStyle;
    ctx->setTextBaseline("middle");
    ctx->setTextAlign("left");
    for (const NrTextPlacement& p : layout.placements) {
        const NrTextStyle& s = p.piece->style;
        const float size = s.size > 0 ? s.size : field->slotFloat(kNrTextFontSize);
        ctx->setFontPath(resolveCustomFont(s.fontName));
        ctx->setFontInfo(s.bold == 1, s.italic == 1, size);
        if (s.stroke > 0) {
            ctx->setStrokeColor(s.strokeColor ? s.strokeColor : def.strokeColor);
            // The stroke width is what shows outside the glyph: the line, centred on the
            // outline, is twice as wide and the fill covers its inner half.
            ctx->setLineWidth(2 * s.stroke);
            ctx->strokeText(p.piece->text, p.x, p.y);
        }
        ctx->setFillColor(s.textColor ? s.textColor : def.textColor);
        ctx->fillText(p.piece->text, p.x, p.y);
    }
    return finishRaster(*ctx, layout.raster, box);
}

float OpenGLRenderer::measureTextWidth(NrDisplayObject* node) {
    if (!node || node->kind != kNrTextField) return -1;
    auto* field = static_cast<NrTextField*>(node);
    layoutTextLines(*field);
    return field->slotFloat(kNrTextMeasuredWidth);
}

}  // namespace velto
