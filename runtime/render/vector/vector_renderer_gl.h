#pragma once
// The vector renderer's OpenGL ES 2.0 backend. During a frame it only records (geometry copied
// into its own arrays, one uniform block per pass, a blend per call); at flushFrame it uploads the
// frame's geometry once and executes the calls in order with one program, all GL state through
// the GLState wrappers. Made by VectorCanvas (through createVectorRendererGL) while the canvas
// surface's render context is current; main thread only.
#include <cstdint>

#include "runtime/render/vector/vector_types.h"

namespace velto {

class VectorRenderer;

// Creation flags.
enum VectorGLFlags : int32_t {
    kVectorGLAntiAlias = 1,       // fringes on fills and strokes, "EDGE_AA" in the shader
    kVectorGLStencilStrokes = 2,  // overlapping parts of one stroke are drawn once
    kVectorGLDebug = 4,           // GL errors are read and logged after each step
};

// The renderer over a new GL backend drawing into framebuffer with stencilRenderbuffer as the
// stencil of its clip target. yUp 0 maps canvas row 0 to GL row 0. Null on failure.
VectorRenderer* createVectorRendererGL(int32_t flags, int32_t yUp, uint32_t framebuffer,
                                       uint32_t stencilRenderbuffer);

// The backend table alone, for callers that drive it directly (tests, the benchmark). The
// table's backendData is null when memory fails; otherwise destroyBackend frees it. initBackend
// has not been called yet.
VectorBackend createVectorBackendGL(int32_t flags, int32_t yUp, uint32_t framebuffer,
                                    uint32_t stencilRenderbuffer);

}  // namespace velto
