#pragma once
// Render contexts: the runtime's units of GL rendering. Each owns a GL context of port/gl (in its
// parent's share group), its GL state shadow, a default framebuffer (an FBO) and stencil storage,
// and presents a source's texture to the screen; exactly one is current. The screen GL context,
// WebGL contexts and the shared 2D target create them; they call port/gl, the GL state shadow,
// the screen presenter and the screen adapter.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/script/bound_object.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/screen_presenter.h"

namespace velto {

namespace port {
class EglContext;
}

class Canvas2DContext;
class CanvasSurface;
class RenderingContext;

class RenderContext {
public:
    // Kinds given at construction.
    static constexpr uint32_t kScreenKind = 13;
    static constexpr uint32_t kShared2dKind = 9;

    // A root (parent null) or a child in the parent's share group, made current. ownGlContext
    // false makes a context that draws through its nearest ancestor's GL context, as one whose
    // GL context the driver refused does; switches to and from it re-apply the GL state.
    RenderContext(RenderContext* parent, uint32_t kind, bool ownGlContext = true);
    // Deletes its GL objects with itself current; a child then leaves its parent current, a
    // root leaves no GL context current.
    virtual ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // The hook through which the screen's GL context shows its drawable; nothing here.
    virtual void presentDrawable() {}

    static RenderContext* current() { return current_; }
    // Nothing to do when this context is already current (the common case: every WebGL call
    // asks), so that check is inline.
    void makeCurrent() {
        if (current_ != this) switchTo();
    }

    uint32_t id() const { return id_; }
    uint32_t kind() const { return kind_; }
    RenderContext* parent() const { return parent_; }
    uint32_t childCount() const { return childCount_; }
    bool hasOwnGlContext() const { return glContext_ != nullptr; }
    const std::shared_ptr<port::EglContext>& glContext() const { return glContext_; }
    GLStateRecord& state() { return *state_; }
    const GLStateRecord& state() const { return *state_; }

    int32_t maxTextureSize() const { return maxTextureSize_; }
    bool packedDepthStencil() const { return packedDepthStencil_; }
    // Whether the space-separated list holds name as a whole token (null: absent).
    static bool hasGLExtension(const char* extensions, std::string_view name);

    GLuint framebuffer() const { return framebuffer_; }
    // A root makes its stencil storage on first request, at the screen's size in device pixels.
    GLuint stencilRenderbuffer();
    GLuint depthRenderbuffer() const { return depthRenderbuffer_; }

    void setSize(uint32_t width, uint32_t height);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool sizeDirty() const { return sizeDirty_; }
    // Viewport to the recorded size when it changed; then stencil storage of width x height
    // attached to the bound framebuffer.
    void applySize(uint32_t width, uint32_t height);

    // The rendering context whose drawing this context shows (a plain reference is held).
    void setSource(RenderingContext* source);
    RenderingContext* source() const { return source_; }
    // Re-applies the source's viewport and scissor, mapped into view pixels when this root draws
    // to its own framebuffer, as given otherwise; only on a change of form, or when forced.
    void applyViewport(bool force);
    bool viewportMapped() const { return viewportMapped_; }
    bool scissorMapped() const { return scissorMapped_; }

    // Something was drawn for the screen this frame; the frame clears it at its start.
    bool presentPending() const { return presentPending_; }
    void setPresentPending(bool pending) { presentPending_ = pending; }
    // The screen keeps showing its last picture until a frame draws again, as a page does that
    // stops drawing: after a present the player asks for a clear, and it happens just before
    // the first drawing into this context's own framebuffer (WebGL on the screen, the
    // presenter), never in a frame that draws nothing.
    void setClearPending(bool pending) { clearPending_ = pending; }
    bool clearPending() const { return clearPending_; }
    // The pending clear to transparent black, straight to GL around the shadow (scissor, colour
    // mask, clear colour and binding put back as the record has them).
    void clearIfPending();
    // Hands texture to the presenter (made on first use; topDown is fixed by that first call).
    void setPresentTexture(GLuint texture, bool topDown);
    ScreenPresenter* presenter() const { return presenter_.get(); }
    // With a source and a pending present: the presenter draws (when there is one), then the
    // draw-call count rolls over into the previous-frame total.
    void present();

    // The root's programs, built on first use and shared by every context under it.
    const DrawingBuffer& presentProgram();
    const DrawingBuffer& copyProgram();

protected:
    // For the screen's GL context, which makes the depth-stencil storage itself.
    void setDepthRenderbuffer(GLuint name, bool owned) {
        depthRenderbuffer_ = name;
        ownsDepth_ = owned;
    }
    bool destroying() const { return destroying_; }

private:
    static inline RenderContext* current_ = nullptr;
    void switchTo();
    RenderContext* root();
    // This context, or the nearest ancestor, that has a GL context of its own.
    RenderContext* glOwner();
    void createGlContext(bool own);
    void adoptGlState();
    void probeLimits();
    void createFramebuffer();
    void deleteBuffers();

    RenderingContext* source_ = nullptr;
    bool presentPending_ = false;
    bool clearPending_ = false;
    int32_t maxTextureSize_ = 0;
    bool packedDepthStencil_ = false;
    GLuint framebuffer_ = 0;
    GLuint stencilRenderbuffer_ = 0;
    GLuint depthRenderbuffer_ = 0;
    std::shared_ptr<port::EglContext> glContext_;
    uint32_t kind_ = 0;
    bool ownsStencil_ = false;
    bool ownsDepth_ = false;
    bool destroying_ = false;
    RenderContext* parent_ = nullptr;
    std::unique_ptr<GLStateRecord> state_;
    uint32_t childCount_ = 0;
    std::unique_ptr<DrawingBuffer> presentProgram_;
    std::unique_ptr<DrawingBuffer> copyProgram_;
    bool viewportMapped_ = false;
    bool scissorMapped_ = false;
    uint32_t id_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool sizeDirty_ = false;
    std::unique_ptr<ScreenPresenter> presenter_;
    // On a context with a GL context of its own: the record whose state that GL context holds
    // (null: not known).
    GLStateRecord* lastRecordOnGl_ = nullptr;
};

// The one offscreen target all 2D canvases draw into: a child render context with a colour
// texture attached to its framebuffer. A reference-counted native without a script form; the
// runtime context keeps it through an ObjectRef.
class Shared2dContext : public BoundObject {
public:
    // Takes the render context (a child of the screen's) and attaches a 4 x 4 placeholder
    // texture that the canvases grow.
    explicit Shared2dContext(std::unique_ptr<RenderContext> renderContext);
    ~Shared2dContext() override;

    RenderContext* renderContext() const { return renderContext_.get(); }
    GLuint texture() const { return texture_; }

    // Which 2D context drew last, and which surface the framebuffer is set up for; no GL work.
    void setUser(Canvas2DContext* context) {
        if (context != user_) user_ = context;
    }
    Canvas2DContext* user() const { return user_; }
    void setCurrentSurface(CanvasSurface* surface) { surface_ = surface; }
    CanvasSurface* currentSurface() const { return surface_; }

    // The 2D contexts with drawing recorded and not flushed yet, in the order they began; the
    // runtime context flushes them at the end of every frame, so that what a canvas records is
    // bounded by one frame's drawing whether or not anything reads it.
    void addRecording(Canvas2DContext* context) { recording_.push_back(context); }
    void removeRecording(Canvas2DContext* context) {
        recording_.erase(std::remove(recording_.begin(), recording_.end(), context), recording_.end());
    }
    const std::vector<Canvas2DContext*>& recording() const { return recording_; }

private:
    std::unique_ptr<RenderContext> renderContext_;
    std::vector<Canvas2DContext*> recording_;
    Canvas2DContext* user_ = nullptr;
    CanvasSurface* surface_ = nullptr;
    GLuint texture_ = 0;
};

}  // namespace velto
