#pragma once
// The adapter the 2D canvas holds: one vector renderer (over the GL backend) and the canvas's
// calls translated into it: packed colours, gradient records from scripts, composite codes
// counted from 1, cap codes, arc direction and setTransform.
#include <cstddef>
#include <cstdint>

#include "runtime/render/vector/vector_renderer.h"

namespace velto {

class VectorCanvas {
public:
    // Over the GL backend (flags 7: anti-aliasing, stencil strokes, debug checks); null when the
    // backend or the renderer cannot be made.
    static VectorCanvas* create(int32_t yUp, uint32_t framebuffer, uint32_t stencilRenderbuffer);
    // Over any backend table (tests record through one).
    static VectorCanvas* createWithBackend(const VectorBackend& backend);
    static void destroy(VectorCanvas* canvas);

    void beginFrame(int32_t width, int32_t height) { renderer_->beginFrame(width, height, 1.0f); }
    void endFrame(int32_t flipY) { renderer_->endFrame(flipY); }

    // 0xRRGGBBAA.
    void setFillColor(uint32_t rgba);
    void setStrokeColor(uint32_t rgba);
    // A gradient record: kind 0 linear (16-byte header), any other kind radial (24 bytes), then
    // 8-byte stops (offset f32, colour u32 0xRRGGBBAA), little-endian. A record shorter than its
    // header, or without data, sets nothing.
    void setFillGradient(int32_t kind, const uint8_t* data, size_t byteLength);
    void setStrokeGradient(int32_t kind, const uint8_t* data, size_t byteLength);
    void setLineCap(int32_t cap) { renderer_->setLineCap(cap == 1 || cap == 2 ? cap : 0); }
    // Script codes 1 ("source-over") to 11 ("xor").
    void setCompositeOperation(uint32_t code) { renderer_->setCompositeOperation(code - 1); }
    void arc(bool anticlockwise, float cx, float cy, float r, float a0, float a1) {
        renderer_->arc(cx, cy, r, a0, a1, anticlockwise ? kArcCounterClockwise : kArcClockwise);
    }
    void setTransform(float a, float b, float c, float d, float e, float f) {
        renderer_->resetTransform();
        renderer_->transform(a, b, c, d, e, f);
    }

    void beginPath() { renderer_->beginPath(); }
    void closePath() { renderer_->closePath(); }
    void moveTo(float x, float y) { renderer_->moveTo(x, y); }
    void lineTo(float x, float y) { renderer_->lineTo(x, y); }
    void quadTo(float cx, float cy, float x, float y) { renderer_->quadTo(cx, cy, x, y); }
    void cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
        renderer_->cubicTo(c1x, c1y, c2x, c2y, x, y);
    }
    void rect(float x, float y, float w, float h) { renderer_->rect(x, y, w, h); }
    void fill() { renderer_->fill(); }
    void stroke() { renderer_->stroke(); }
    void clip() { renderer_->clip(); }
    void fillRect(float x, float y, float w, float h) { renderer_->fillRect(x, y, w, h); }
    void clearRect(float x, float y, float w, float h) { renderer_->clearRect(x, y, w, h); }
    void save() { renderer_->save(); }
    void restore() { renderer_->restore(); }
    void translate(float tx, float ty) { renderer_->translate(tx, ty); }
    void rotate(float angle) { renderer_->rotate(angle); }
    void scale(float sx, float sy) { renderer_->scale(sx, sy); }
    void transform(float a, float b, float c, float d, float e, float f) {
        renderer_->transform(a, b, c, d, e, f);
    }
    void setStrokeWidth(float w) { renderer_->setStrokeWidth(w); }
    float getStrokeWidth() const { return renderer_->getStrokeWidth(); }
    void setGlobalAlpha(float alpha) { renderer_->setGlobalAlpha(alpha); }
    void drawText(TextDrawRecord* record) { renderer_->drawText(record); }
    void drawImage(ImageDrawRecord* record) { renderer_->drawImage(record); }

    VectorRenderer* renderer() const { return renderer_; }

    // Parses a gradient record into its paint; false when the record is too short.
    bool makeGradient(int32_t kind, const uint8_t* data, size_t byteLength, VectorPaint* paint);

private:
    explicit VectorCanvas(VectorRenderer* renderer) : renderer_(renderer) {}
    ~VectorCanvas();

    VectorRenderer* renderer_;
};

}  // namespace velto
