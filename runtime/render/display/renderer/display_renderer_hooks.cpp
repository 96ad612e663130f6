/*
 * Adapts the runtime's render calls to one OpenGLRenderer that the object owns for its whole life.
 * init starts the renderer, then gives it the canvas size if one is already known; later sizes
 * arrive through resize. A frame runs as begin, clear, an optional walk of the node tree, and end.
 */
#include "runtime/render/display/renderer/display_renderer_hooks.h"

#include "runtime/render/gl/screen_adapter.h"

namespace velto {

OpenGLRendererHooks::OpenGLRendererHooks(std::shared_ptr<const WebGLHost> webglHost,
                                         std::shared_ptr<const Canvas2DHost> canvasHost)
    : renderer_(std::make_unique<OpenGLRenderer>(std::move(webglHost), std::move(canvasHost))) {}

OpenGLRendererHooks::~OpenGLRendererHooks() = default;

void OpenGLRendererHooks::init() {
    renderer_->init();
    // nrResize may have come before nrInit: the canvas size it set is the screen size to start.
    const int32_t w = ScreenAdapter::getCanvasWidth(), h = ScreenAdapter::getCanvasHeight();
    // If either side is still zero, nothing is passed on here and resize has to bring the size.
    if (w > 0 && h > 0) renderer_->resize(float(w), float(h));
}

void OpenGLRendererHooks::resize(int32_t width, int32_t height) {
    renderer_->resize(float(width), float(height));
}

void OpenGLRendererHooks::renderFrame(NrDisplayObject* node, const DisplayMatrix& matrix) {
    renderer_->begin();
    renderer_->clear();
    // A null node still gives a full, cleared frame. render only records the walk; end replays it.
    if (node) renderer_->render(node, matrix);
    renderer_->end();
}

void OpenGLRendererHooks::getPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                                    uint8_t* out, size_t capacity) {
    renderer_->getPixels(x, y, width, height, out, capacity);
}

void OpenGLRendererHooks::setActiveBuffer(int32_t bufferId, int32_t width, int32_t height) {
    renderer_->setActiveBuffer(bufferId, width, height);
}

NrRenderTarget* OpenGLRendererHooks::createRenderTarget() { return renderer_->makeTargetBuffer(); }

float OpenGLRendererHooks::measureTextWidth(NrDisplayObject* textNode) {
    return renderer_->measureTextWidth(textNode);
}

}  // namespace velto
