/*
 * Puts an interface of packed colours and byte records in front of the vector renderer it owns.
 * Colours are split into four channels and passed on. A gradient record is decoded into stops and
 * geometry, which the renderer turns into a paint that is then set for fill or stroke; a record
 * that cannot be decoded leaves the current paint in place.
 */
#include "runtime/render/vector/vector_canvas.h"

#include <cstring>
#include <memory>
#include <new>


namespace velto {

namespace {

constexpr int32_t kFixedStops = 32;

// Reads little-endian bytes whatever the host's order or the pointer's alignment.
float readFloat(const uint8_t* p) {
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                    uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The top byte goes first: 0x11223344 is passed as 0x11, 0x22, 0x33, 0x44.
void unpackColor(float* out, uint32_t rgba) {
    VectorRenderer::colorFromBytes(out, int32_t(rgba >> 24), int32_t((rgba >> 16) & 0xff),
                                   int32_t((rgba >> 8) & 0xff), int32_t(rgba & 0xff));
}

}  // namespace

VectorCanvas* VectorCanvas::createWithBackend(const VectorBackend& backend) {
    VectorRenderer* renderer = VectorRenderer::create(backend);
    if (!renderer) return nullptr;
    // The canvas takes over the renderer and destroys it in its destructor; without a canvas it
    // has to be released here.
    auto* canvas = new (std::nothrow) VectorCanvas(renderer);
    if (!canvas) VectorRenderer::destroy(renderer);
    return canvas;
}

void VectorCanvas::destroy(VectorCanvas* canvas) { delete canvas; }

VectorCanvas::~VectorCanvas() { VectorRenderer::destroy(renderer_); }

void VectorCanvas::setFillColor(uint32_t rgba) {
    float c[4];
    unpackColor(c, rgba);
    renderer_->setFillColor(c[0], c[1], c[2], c[3]);
}

void VectorCanvas::setStrokeColor(uint32_t rgba) {
    float c[4];
    unpackColor(c, rgba);
    renderer_->setStrokeColor(c[0], c[1], c[2], c[3]);
}

// A record is 4 floats for kind 0, otherwise 6, then 8 bytes per stop: offset and packed colour.
// For kind 0, 40 bytes hold (40 - 16) / 8 = 3 stops; leftover bytes are ignored.
bool VectorCanvas::makeGradient(int32_t kind, const uint8_t* data, size_t byteLength,
                                VectorPaint* paint) {
    size_t header = kind == 0 ? 16 : 24;
    if (!data || byteLength < header) return false;
    size_t count = (byteLength - header) / 8;
    // A record longer than any ramp can use is cut: stops beyond this many cannot change a
    // 1024-texel ramp.
    if (count > 65536) count = 65536;
    GradientStop fixed[kFixedStops];
    std::unique_ptr<GradientStop[]> heap;
    GradientStop* stops = fixed;
    // Short lists stay on the stack; longer ones use the heap, freed on return.
    if (count > kFixedStops) {
        heap.reset(new (std::nothrow) GradientStop[count]);
        if (!heap) return false;
        stops = heap.get();
    }
    for (size_t i = 0; i < count; i++) {
        const uint8_t* s = data + header + i * 8;
        stops[i].offset = readFloat(s);
        unpackColor(stops[i].color, readU32(s + 4));
    }
    float v[6];
    for (size_t i = 0; i < header / 4; i++) v[i] = readFloat(data + i * 4);
    if (kind == 0)
        *paint = renderer_->makeLinearRamp(stops, int32_t(count), v[0], v[1], v[2], v[3]);
    else
        *paint = renderer_->makeRadialRamp(stops, int32_t(count), v[0], v[1], v[2], v[3], v[4],
                                           v[5]);
    return true;
}

void VectorCanvas::setFillGradient(int32_t kind, const uint8_t* data, size_t byteLength) {
    VectorPaint paint;
    if (makeGradient(kind, data, byteLength, &paint)) renderer_->setFillPaint(paint);
}

void VectorCanvas::setStrokeGradient(int32_t kind, const uint8_t* data, size_t byteLength) {
    VectorPaint paint;
    if (makeGradient(kind, data, byteLength, &paint)) renderer_->setStrokePaint(paint);
}

}  // namespace velto
