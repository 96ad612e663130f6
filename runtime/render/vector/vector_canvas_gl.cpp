// The canvas's own factory, over the GL backend. It sits in its own unit so that code using the
// adapter over another backend (tests, fuzzing) links without the GL backend.
#include <new>

#include "runtime/render/vector/vector_canvas.h"
#include "runtime/render/vector/vector_renderer_gl.h"

namespace velto {

namespace {
// Anti-aliasing, stencil strokes and debug checks.
constexpr int32_t kCanvasRendererFlags = 7;
}  // namespace

VectorCanvas* VectorCanvas::create(int32_t yUp, uint32_t framebuffer,
                                   uint32_t stencilRenderbuffer) {
    VectorRenderer* renderer =
        createVectorRendererGL(kCanvasRendererFlags, yUp, framebuffer, stencilRenderbuffer);
    if (!renderer) return nullptr;
    auto* canvas = new (std::nothrow) VectorCanvas(renderer);
    if (!canvas) VectorRenderer::destroy(renderer);
    return canvas;
}

}  // namespace velto
