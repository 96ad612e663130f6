#pragma once
// The vector path renderer: turns canvas-style path and paint calls into triangle geometry and
// paint records, and hands them to the backend table it was created with (the canvas's GL
// backend, or a recording backend in tests). It never calls GL. Frame based: beginFrame resets
// the state and sets the backend's viewport, drawing calls record backend calls, endFrame makes
// the backend execute them. Coordinates are canvas pixels, y down.
#include <cstdint>
#include <vector>

#include "runtime/render/vector/path_cache.h"
#include "runtime/render/vector/vector_types.h"

namespace velto {

// One colour stop of a gradient ramp: offset, then straight RGBA in 0..1.
struct GradientStop {
    float offset;
    float color[4];
};
static_assert(sizeof(GradientStop) == 20);

enum ArcDirection : int32_t { kArcCounterClockwise = 1, kArcClockwise = 2 };

// The unit of save and restore.
struct VectorState {
    CompositeState composite;
    VectorPaint fill;
    VectorPaint stroke;
    float strokeWidth;
    float miterLimit;
    int32_t lineJoin;
    int32_t lineCap;
    float alpha;
    float transform[6];
    VectorScissor scissor;
    // Clips recorded while this state was on top: restore ends exactly these (a new state starts
    // at 0, so a restore never ends a clip its outer state set).
    int32_t clipCount;
};

class VectorRenderer {
public:
    static constexpr int32_t kMaxStates = 32;
    static constexpr int32_t kRampWidth = 1024;

    // Null when memory or the backend's initBackend fails; nothing partial remains.
    static VectorRenderer* create(const VectorBackend& backend);
    static void destroy(VectorRenderer* renderer);

    // Frames.
    void beginFrame(int32_t width, int32_t height, float ratio);
    void endFrame(int32_t flipY);

    // State.
    void save();
    void restore();
    void reset();
    void setStrokeWidth(float width);
    float getStrokeWidth() const;
    void setLineCap(int32_t cap);
    void setGlobalAlpha(float alpha);
    void setCompositeOperation(uint32_t op);
    void translate(float tx, float ty);
    void rotate(float angle);
    void scale(float sx, float sy);
    void transform(float a, float b, float c, float d, float e, float f);
    void resetTransform();
    void setFillColor(float r, float g, float b, float a);
    void setStrokeColor(float r, float g, float b, float a);
    void setFillPaint(const VectorPaint& paint);
    void setStrokePaint(const VectorPaint& paint);

    // Paths.
    void beginPath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void arc(float cx, float cy, float r, float a0, float a1, int32_t dir);
    void rect(float x, float y, float w, float h);
    void closePath();

    // Drawing.
    void fill();
    void stroke();
    void clip();
    void fillRect(float x, float y, float w, float h);
    void clearRect(float x, float y, float w, float h);
    // Ownership of the record passes to the backend.
    void drawText(TextDrawRecord* record);
    void drawImage(ImageDrawRecord* record);

    // Gradient ramps: each makes its own ramp texture, kept until the calls recorded with it are
    // flushed and no state names it.
    VectorPaint makeLinearRamp(const GradientStop* stops, int32_t n, float x0, float y0, float x1,
                               float y1);
    VectorPaint makeRadialRamp(const GradientStop* stops, int32_t n, float x0, float y0, float r0,
                               float x1, float y1, float r1);
    // The 1024 RGBA texels of a ramp (what makeLinearRamp and makeRadialRamp upload).
    static void fillRamp(const GradientStop* stops, int32_t n, uint8_t* texels);

    // Plain matrix helpers (also used by the GL backend). multiplyTransform(t, s) gives t·s: t is
    // applied first.
    static void makeIdentity(float* t);
    static void makeTranslation(float* t, float tx, float ty);
    static void makeScale(float* t, float sx, float sy);
    static void multiplyTransform(float* t, const float* s);
    static bool invertTransform(float* inverse, const float* t);
    static void colorFromBytes(float* out, int32_t r, int32_t g, int32_t b, int32_t a);
    static void mixColor(float* out, const float* c0, const float* c1, float u);

    // Read access for tests and the canvas.
    const VectorState& state() const { return states_[stateCount_ - 1]; }
    int32_t stateCount() const { return stateCount_; }
    const float* commands() const { return commands_; }
    int32_t commandCount() const { return commandCount_; }
    int32_t flattenedCount() const { return flattenedCount_; }
    const PathCache& cache() const { return *cache_; }
    float curveTolerance() const { return curveTolerance_; }
    float pointTolerance() const { return pointTolerance_; }
    float fringeWidth() const { return fringeWidth_; }
    uint32_t callCount() const { return callCount_; }
    uint32_t fillTriCount() const { return fillTriCount_; }
    uint32_t strokeTriCount() const { return strokeTriCount_; }
    uint32_t textTriCount() const { return textTriCount_; }
    // Ramp textures alive now (the newest last).
    const std::vector<int32_t>& ramps() const { return ramps_; }

private:
    VectorRenderer() = default;
    ~VectorRenderer();

    bool appendCommands(const float* values, int32_t n);
    void setTolerances(float ratio);
    VectorPaint strokePaintFor(const VectorState& s, float* width) const;
    void fillWithCache(const VectorPaint& paint, CompositeState composite);
    void drawRectangle(float x, float y, float w, float h, const VectorPaint& paint,
                       CompositeState composite);
    int32_t makeRampTexture(const GradientStop* stops, int32_t n);
    void releaseUnusedRamps();

    VectorBackend backend_{};
    float* commands_ = nullptr;
    int32_t commandCount_ = 0;
    int32_t commandCapacity_ = 0;
    float commandX_ = 0, commandY_ = 0;
    VectorState states_[kMaxStates] = {};
    int32_t stateCount_ = 0;
    PathCache* cache_ = nullptr;
    PathCache* mainCache_ = nullptr;
    PathCache* scratchCache_ = nullptr;
    float curveTolerance_ = 0.25f, pointTolerance_ = 0.01f, fringeWidth_ = 1.0f, pixelRatio_ = 1.0f;
    uint32_t callCount_ = 0, fillTriCount_ = 0, strokeTriCount_ = 0, textTriCount_ = 0;
    std::vector<int32_t> ramps_;
    int32_t flattenedCount_ = 0;
};

}  // namespace velto
