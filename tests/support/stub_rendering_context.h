#pragma once
// A rendering context that draws nothing: it stands as the screen's source, a canvas's context or
// a context whose viewport and scissor a test sets (they are public on RenderingContext).
#include <cstdint>
#include <string>

#include "runtime/render/gl/rendering_context.h"

namespace velto::test {

class StubRenderingContext final : public RenderingContext {
public:
    explicit StubRenderingContext(RenderingContextOwner* canvas = nullptr, uint32_t kind = kWebGL,
                                  NativeContext* context = nullptr)
        : RenderingContext(canvas, kind, context) {}
    StubRenderingContext(uint32_t kind, NativeContext* context)
        : StubRenderingContext(nullptr, kind, context) {}
    void resize(uint32_t, uint32_t) override {}
    std::string snapshotToImage() override { return {}; }
    void bindAsTarget() override {}
    void copyToTexture(GLuint, GLenum, GLint, GLenum) override {}
    void copyToSubTexture(GLuint, GLenum, GLint, GLint, GLint) override {}
    WebGLTexture* asTexture() override { return nullptr; }
};

}  // namespace velto::test
