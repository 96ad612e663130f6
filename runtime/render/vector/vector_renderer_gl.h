#pragma once
#include <cstdint>

namespace velto {

class VectorRenderer;

VectorRenderer* createVectorRendererGL(int32_t flags, int32_t yUp, uint32_t framebuffer,
                                       uint32_t stencilRenderbuffer);

}  // namespace velto
