#pragma once
// The one way the display list reaches GL drawing: the native renderer fills this interface and
// the context hands it to NativeRender::init; NativeRender calls it for nrRender, the off-screen
// renders, pixel reads, the active buffer and render targets. Without hooks (or with these
// defaults) nothing is drawn, and nrRender only works off the release queue.
#include <cstddef>
#include <cstdint>

namespace velto {

class NrDisplayObject;
struct NrRenderTarget;

// A 2D affine matrix as the display list uses it: (x, y) -> (a·x + c·y + tx, b·x + d·y + ty).
struct DisplayMatrix {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

class DisplayRendererHooks {
public:
    virtual ~DisplayRendererHooks() = default;

    // After the display list exists.
    virtual void init() {}
    // The canvas size in pixels (already multiplied by the canvas scale).
    virtual void resize(int32_t width, int32_t height) {}
    // One frame: begin, clear, draw node (null: nothing to draw) with matrix, end. The caller
    // works off the release queue after end, so whatever the frame drew stays alive through it.
    virtual void renderFrame(NrDisplayObject* node, const DisplayMatrix& matrix) {}
    // Reads a rectangle of the current target as RGBA bytes into out (capacity bytes).
    virtual void getPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out,
                           size_t capacity) {}
    // Draws the following renders into the render target with this id (0: the screen).
    virtual void setActiveBuffer(int32_t bufferId, int32_t width, int32_t height) {}
    // A new render target for a NativeRenderBuffer (the renderer's own subclass), or null when
    // the renderer cannot make one.
    virtual NrRenderTarget* createRenderTarget() { return nullptr; }
    // The measured width of a text node's laid-out text; negative when the renderer cannot say.
    virtual float measureTextWidth(NrDisplayObject* textNode) { return -1; }
};

}  // namespace velto
