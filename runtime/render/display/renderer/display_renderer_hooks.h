#pragma once
// The renderer behind DisplayRendererHooks: what NativeRender calls for nrRender, the off-screen
// renders, pixel reads, the active buffer, render targets and text widths, passed on to one
// OpenGLRenderer. The runtime context makes it at each nrInit with its WebGL and Canvas 2D hosts.
#include <memory>

#include "runtime/render/display/model/display_renderer_seam.h"
#include "runtime/render/display/renderer/display_renderer.h"

namespace velto {

class OpenGLRendererHooks : public DisplayRendererHooks {
public:
    OpenGLRendererHooks(std::shared_ptr<const WebGLHost> webglHost,
                        std::shared_ptr<const Canvas2DHost> canvasHost);
    ~OpenGLRendererHooks() override;

    void init() override;
    void resize(int32_t width, int32_t height) override;
    void renderFrame(NrDisplayObject* node, const DisplayMatrix& matrix) override;
    void getPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out,
                   size_t capacity) override;
    void setActiveBuffer(int32_t bufferId, int32_t width, int32_t height) override;
    NrRenderTarget* createRenderTarget() override;
    float measureTextWidth(NrDisplayObject* textNode) override;

    OpenGLRenderer& renderer() { return *renderer_; }

private:
    std::unique_ptr<OpenGLRenderer> renderer_;
};

}  // namespace velto
