#pragma once
// The screen's GL context: the root render context (kind 13) whose framebuffer draws into the
// game view's layer, and its present, which shows what the frame drew. The runtime context
// makes it (as its glContext) and deletes it; the game view attaches the layer's drawable at
// layout; the player presents it after every presented frame. It calls the render contexts,
// the GL state shadow and port/gl's drawable.
#include <memory>
#include <string>

#include "port/gl/drawable.h"
#include "runtime/render/gl/render_context.h"

namespace velto {

class EAGLLayer;

class GLContext : public RenderContext {
public:
    GLContext();
    ~GLContext() override;

    // Storage for the layer's drawable at the layer's pixel size, attached to the framebuffer
    // as colour, depth and stencil. Failures are logged; the runtime goes on.
    void attachDrawable(EAGLLayer& layer);
    // Shows the frame: the depth attachment discarded, the colour handed to the layer's sink.
    // False (logged at DEBUG) when there is nothing attached or the read-back fails.
    bool present();
    void presentDrawable() override { present(); }

    port::LayerDrawable* drawable() const { return drawable_.get(); }
    GLuint colorRenderbuffer() const { return drawable_ ? drawable_->colorRenderbuffer() : 0; }

private:
    std::shared_ptr<port::LayerDrawable> drawable_;
};

}  // namespace velto
