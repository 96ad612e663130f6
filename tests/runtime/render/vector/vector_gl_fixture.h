#pragma once
// A render target for the vector GL backend on Mesa: a colour texture and an 8-bit stencil
// renderbuffer on one framebuffer of a test screen context, pixels read back in canvas
// coordinates (row 0 at the top, which the backend draws to GL row 0), and paths built by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "runtime/render/vector/vector_renderer_gl.h"
#include "runtime/render/vector/vector_types.h"
#include "tests/support/render_fixture.h"

namespace velto::test {

// The side of the square target the scenes draw on.
inline constexpr int kSize = 64;

class VectorTarget {
public:
    VectorTarget(int width, int height);
    ~VectorTarget();

    bool ok() const { return screen_.ok() && complete_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GLuint framebuffer() const { return framebuffer_; }
    GLuint colorTexture() const { return color_; }
    GLuint stencil() const { return stencil_; }
    TestScreenContext& screen() { return screen_; }

    // Binds the framebuffer and clears it to one straight colour (premultiplied when stored).
    void clear(float r, float g, float b, float a);
    // Canvas pixel (x, y), y down.
    Rgba at(int x, int y);
    // Differences between the state shadow and GL.
    std::vector<std::string> shadowDiff();

private:
    TestScreenContext screen_;
    int width_, height_;
    GLuint framebuffer_ = 0, color_ = 0, stencil_ = 0;
    bool complete_ = false;
};

// Pixel channels within tolerance of an expectation given in 0..255 floats.
::testing::AssertionResult near(Rgba got, float r, float g, float b, float a, float tolerance = 2.5f);

// Paths built by hand: polygons with fill vertices (u, v = 0.5, 1) or clip vertices, and strips.
struct HandPaths {
    std::vector<std::vector<VectorVertex>> storage;
    std::vector<VectorPath> paths;
    void addFill(std::vector<VectorVertex> polygon, bool convex = false);
    void addClip(std::vector<VectorVertex> polygon);
    void addStrip(std::vector<VectorVertex> strip);
    const VectorPath* data() const { return paths.data(); }
    int32_t count() const { return int32_t(paths.size()); }
};

// Rectangle corners counter-clockwise on screen (y down): a solid path, which the backend's
// culling keeps; reversed: a hole.
std::vector<VectorVertex> rectPolygon(float x0, float y0, float x1, float y1, bool reversed = false);
// A horizontal band from x0 to x1 as a strip whose u runs 0 at y0 to 1 at y1.
std::vector<VectorVertex> bandStrip(float x0, float x1, float y0, float y1);

VectorPaint solidPaint(float r, float g, float b, float a);
VectorScissor noScissor();
CompositeState compositeOf(int32_t src, int32_t dst);

// A backend over the target, initialised; destroyed with the holder.
class GLBackend {
public:
    GLBackend(VectorTarget& target, int32_t flags);
    ~GLBackend();
    bool ok() const { return ok_; }
    const VectorBackend& operator*() const { return b_; }
    const VectorBackend* operator->() const { return &b_; }
    void* data() const { return b_.backendData; }
    void begin() { b_.setViewport(b_.backendData, target_.width(), target_.height(), 1.0f); }
    void fill(const VectorPaint& paint, const HandPaths& p, CompositeState c = {});
    void stroke(const VectorPaint& paint, float width, const HandPaths& p, CompositeState c = {});
    void flush() { b_.flushFrame(b_.backendData, 0); }

private:
    VectorTarget& target_;
    VectorBackend b_;
    bool ok_ = false;
};

}  // namespace velto::test
