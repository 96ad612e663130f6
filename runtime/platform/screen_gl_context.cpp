#include "runtime/platform/screen_gl_context.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

#include "runtime/core/logger.h"
#include "runtime/platform/game_view.h"
#include "runtime/render/gl/gl_state.h"

// The ES 3 form of the discard extension; Mesa's driver library exports it, and every context
// it hands out for our ES 2 request is ES 3.
extern "C" GL_APICALL void GL_APIENTRY glInvalidateFramebuffer(GLenum target, GLsizei count,
                                                              const GLenum* attachments);

namespace velto {

namespace {

bool canDiscard() {
    static const bool yes = [] {
        const char* version = reinterpret_cast<const char*>(GLState::getString(GL_VERSION));
        return version && std::strncmp(version, "OpenGL ES 3", 11) == 0;
    }();
    return yes;
}

}  // namespace

GLContext::GLContext() : RenderContext(nullptr, kScreenKind) {}

GLContext::~GLContext() {
    // The drawable's renderbuffers go with the layer that owns them; ours is only a reference.
    setDepthRenderbuffer(0, false);
    drawable_.reset();
}

void GLContext::attachDrawable(EAGLLayer& layer) {
    makeCurrent();
    std::string error;
    if (!layer.renderbufferStorage(&error)) {
        nativeLog(LogError, "set render buffer failed: %s", error.c_str());
        return;
    }
    drawable_ = layer.drawable();
    setDepthRenderbuffer(drawable_->depthStencilRenderbuffer(), false);
    if (!drawable_->attach(framebuffer(), &error)) {
        GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer());
        nativeLog(LogError, "Failed to make complete framebuffer object 0x%X (%s)",
                  glCheckFramebufferStatus(GL_FRAMEBUFFER), error.c_str());
    }
}

bool GLContext::present() {
    if (!drawable_) {
        nativeLog(LogDebug, "GLContext: swap buffer failed");
        return false;
    }
    if (canDiscard()) {
        // Bound as the shadow records it, so that GL and the shadow agree afterwards.
        const GLuint bound = state().framebuffer;
        if (bound != framebuffer()) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer());
        const GLenum depth = GL_DEPTH_ATTACHMENT;
        glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, &depth);
        if (bound != framebuffer()) glBindFramebuffer(GL_FRAMEBUFFER, bound);
    }
    GLState::bindRenderbuffer(GL_RENDERBUFFER, drawable_->colorRenderbuffer());
    std::string error;
    if (!port::gl::present(*drawable_, &error)) {
        nativeLog(LogDebug, "GLContext: swap buffer failed");
        return false;
    }
    return true;
}

}  // namespace velto
