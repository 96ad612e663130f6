/*
 * Manages the texture counts behind the display list's rasters and sets up the renderer's batch
 * storage. A DisplayRaster holds one count on its texture, taken in setTexture and given back when
 * the texture is replaced or the raster dies. DisplayTextData and DisplayGpuTexture give back the
 * raster or texture they hold in the same way, at destruction.
 */
#include "runtime/render/display/display_renderer.h"

#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/webgl/webgl_context.h"

namespace velto {

// Setting null drops the held count through the same path as a replacement.
DisplayRaster::~DisplayRaster() { setTexture(nullptr); }
void DisplayRaster::setTexture(WebGLTexture* t) {
    // The new count is taken before the old one is dropped; otherwise setting the texture already
    // held could destroy it while it is being stored.
    if (t) t->addRef();
    WebGLTexture* old = texture;
    texture = t;
    if (old) old->dropRef();
}
// The raster is optional: a text field that was never rasterised has none to release.
DisplayTextData::~DisplayTextData() {
    if (raster) raster->release();
}
DisplayGpuTexture::~DisplayGpuTexture() {
    if (texture) texture->dropRef();
}

// The trailing () zero-fills both arrays, so no vertex or index is read uninitialised. The hosts
// are shared, and moving them in avoids an extra count.
OpenGLRenderer::OpenGLRenderer(std::shared_ptr<const WebGLHost> webglHost,
                               std::shared_ptr<const Canvas2DHost> canvasHost)
    : vertices(new float[kVertexArrayFloats]()), indices(new uint16_t[kIndexArraySize]()),
      webglHost_(std::move(webglHost)), canvasHost_(std::move(canvasHost)) {}
OpenGLRenderer::~OpenGLRenderer() = default;
OpenGLRenderer* OpenGLRenderer::instance() { return nullptr; }
void OpenGLRenderer::init() {}
void OpenGLRenderer::resize(float, float) {}
void OpenGLRenderer::begin() {}
void OpenGLRenderer::end() {}
void OpenGLRenderer::finishBatch() {}
void OpenGLRenderer::replay() {}
void OpenGLRenderer::flushMidFrame() {}
void OpenGLRenderer::setViewport(float, float) {}
void OpenGLRenderer::activeBuffer(TargetBuffer*) {}
void OpenGLRenderer::setActiveBuffer(int32_t, int32_t, int32_t) {}
void OpenGLRenderer::getPixels(int32_t, int32_t, int32_t, int32_t, uint8_t*, size_t) {}
WebGLTexture* OpenGLRenderer::getTexture(uint32_t) { return nullptr; }
void OpenGLRenderer::bindProgram(ShaderProgram*) {}
void OpenGLRenderer::applyUniforms(ShaderProgram*, NrFilterData*, float, float) {}
void OpenGLRenderer::drawQuads(WebGLTexture*, uint32_t, int64_t) {}
void OpenGLRenderer::drawFiltered(WebGLTexture*, uint32_t, int64_t, NrFilterData*, float, float) {}
TargetBuffer* OpenGLRenderer::makeTargetBuffer() { return nullptr; }
Canvas2DContext* OpenGLRenderer::rasterContext() { return raster_; }
void OpenGLRenderer::emitQuad(bool, float, float, float, float, float, float, float, float, float,
                              float) {}
uint32_t OpenGLRenderer::emitMesh(const std::vector<float>&, const std::vector<float>&,
                                  const std::vector<float>&, const NrDrawItem&) {
    return 0;
}
uint32_t OpenGLRenderer::vertexColor() const { return 0xFFFFFFFFu; }
void OpenGLRenderer::uploadQuadIndices() {}
DisplayListHolder* OpenGLRenderer::currentHolder() const { return holder; }
void OpenGLRenderer::replayCommands() {}

}  // namespace velto
