/*
 * Builds, switches and tears down a tree of render contexts, keeping what GL really holds in step
 * with each context's state record. A context without a GL context of its own draws through its
 * nearest ancestor's, and that owner remembers which record GL last matched. A switch therefore
 * goes in fixed order: finish offscreen work, make the platform context current, then issue the
 * state differences and make the record current. Presenting runs from a source and a texture
 * through a pending clear to the presenter and the draw-call roll-over. The shared 2D target at
 * the end wraps one such context around a texture it renders into.
 */
#include "runtime/render/gl/render_context.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "port/gl/context.h"
#include "port/gl/display.h"
#include "runtime/core/logger.h"
#include "runtime/render/gl/rendering_context.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto {

namespace {

std::atomic<uint32_t> gNextRenderContextId{0};

}  // namespace

// The steps depend on each other: the record reads its unit count from the GL context made current
// first, and the framebuffer and attribute setup need that record to be current already.
RenderContext::RenderContext(RenderContext* parent, uint32_t kind, bool ownGlContext)
    : kind_(kind), parent_(parent), id_(gNextRenderContextId.fetch_add(1)) {
    // An offscreen context's drawing must be complete before its textures are used elsewhere.
    // Finish it now, while its GL context is still the platform's current one.
    RenderContext* previous = current_;
    if (previous && previous->parent_) GLState::finish();
    createGlContext(ownGlContext);
    state_ = GLStateRecord::create();
    // A new GL context holds exactly what a new record describes.
    if (glContext_) lastRecordOnGl_ = state_.get();
    current_ = this;
    // With a GL context of its own the record already matches and no GL call is made; otherwise
    // the ancestor's GL state is turned into this record's initial values.
    adoptGlState();
    // A child copies its parent's limits, so the driver is asked just once, by the root.
    if (parent_) {
        ++parent_->childCount_;
        maxTextureSize_ = parent_->maxTextureSize_;
        packedDepthStencil_ = parent_->packedDepthStencil_;
    } else {
        probeLimits();
    }
    createFramebuffer();
    GLStateRecord::createVertexAttribs(*state_);
}

RenderContext::~RenderContext() {
    destroying_ = true;
    setSource(nullptr);
    // The deletions below act on whichever GL context is current, so this one's has to be.
    makeCurrent();
    deleteBuffers();
    presenter_.reset();
    if (presentProgram_) DrawingBuffer::destroy(*presentProgram_);
    if (copyProgram_) DrawingBuffer::destroy(*copyProgram_);
    if (childCount_ > 0)
        nativeLog(LogError, "render context %u destroyed before its %u children", id_, childCount_);
    if (parent_) {
        // Going back to the parent replaces both the current context and the current record before
        // this object is gone. A root has nothing to go back to and clears them itself.
        --parent_->childCount_;
        parent_->makeCurrent();
    } else {
        GLState::traceCall("platformMakeCurrent");
        port::EglContext::makeCurrent(nullptr);
        current_ = nullptr;
        GLStateRecord::makeCurrent(nullptr, false);
    }
    // The GL context this record last described no longer knows its state.
    if (RenderContext* owner = glOwner(); owner && owner->lastRecordOnGl_ == state_.get())
        owner->lastRecordOnGl_ = nullptr;
    // The record has to live until here, because the switch to the parent may compare against it
    // to find the differences to issue.
    GLStateRecord::destroy(state_);
    // Released last: the owner lookup above tests this pointer and would climb to an ancestor if
    // it were already empty.
    glContext_.reset();
}

// The search starts at this context. With a root that has a GL context and a child and grandchild
// that have none, all three get the root. The result is null when no context on the path has one.
RenderContext* RenderContext::glOwner() {
    RenderContext* c = this;
    while (c && !c->glContext_) c = c->parent_;
    return c;
}

RenderContext* RenderContext::root() {
    RenderContext* c = this;
    while (c->parent_) c = c->parent_;
    return c;
}

// A failed creation is logged and leaves the pointer empty, so the context falls back to its
// nearest ancestor's GL context, or to none for a root.
void RenderContext::createGlContext(bool own) {
    RenderContext* shareWith = parent_ ? parent_->glOwner() : nullptr;
    if (own) {
        std::string error;
        GLState::traceCall("platformCreateContext");
        glContext_ = port::EglContext::create(shareWith ? shareWith->glContext_.get() : nullptr,
                                             &error);
        if (!glContext_) nativeLog(LogError, "create GL context failed: %s", error.c_str());
    }
    // Without a context of its own it draws through the nearest ancestor's.
    RenderContext* owner = glOwner();
    GLState::traceCall("platformMakeCurrent");
    port::EglContext::makeCurrent(owner ? owner->glContext_ : nullptr);
}

void RenderContext::switchTo() {
    RenderContext* previous = current_;
    // Must come before the platform switch, since a finish acts on the GL context that is current
    // when it is called.
    if (previous && previous->parent_) GLState::finish();
    current_ = this;
    RenderContext* owner = glOwner();
    GLState::traceCall("platformMakeCurrent");
    port::EglContext::makeCurrent(owner ? owner->glContext_ : nullptr);
    adoptGlState();
}

void RenderContext::adoptGlState() {
    // A GL context holds the state of the record that last drew through it. A render context
    // with a GL context of its own always finds its own record there, so the switch costs no
    // GL call; one drawing through an ancestor's turns that state into its own, issuing only
    // the differences (everything when nothing is known of it).
    if (RenderContext* owner = glOwner()) {
        // Example: parent P owns the GL context and child C draws through it. Switching from P to
        // C finds P's record here, issues the differences and stores C's; switching back does the
        // reverse.
        if (owner->lastRecordOnGl_ != state_.get()) {
            GLStateRecord::applyOver(*state_, owner->lastRecordOnGl_);
            owner->lastRecordOnGl_ = state_.get();
        }
    }
    // Applying is off because the differences were issued above. The previously current record may
    // describe another GL context, so it would be the wrong base for them.
    GLStateRecord::makeCurrent(state_.get(), false);
}

void RenderContext::probeLimits() {
    GLint size = 0;
    GLState::getIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // The driver's limit, lowered by the cap tests set to reach size-limit paths cheaply.
    if (port::gl::sizeCap() > 0) size = std::min(size, port::gl::sizeCap());
    maxTextureSize_ = size;
    const GLubyte* extensions = GLState::getString(GL_EXTENSIONS);
    packedDepthStencil_ = hasGLExtension(reinterpret_cast<const char*>(extensions),
                                         "GL_OES_packed_depth_stencil");
}

// Matches whole space-separated names. Looking for "GL_foo" in "GL_foo_bar GL_foo", the hit at 0
// ends before '_' and is refused; the search resumes at 1, and the hit at 11 follows a space and
// ends the string, so it counts.
bool RenderContext::hasGLExtension(const char* extensions, std::string_view name) {
    if (!extensions || name.empty()) return false;
    const std::string_view all(extensions);
    size_t from = 0;
    while (true) {
        const size_t at = all.find(name, from);
        if (at == std::string_view::npos) return false;
        const size_t end = at + name.size();
        const bool startsToken = at == 0 || all[at - 1] == ' ';
        const bool endsToken = end == all.size() || all[end] == ' ';
        if (startsToken && endsToken) return true;
        from = at + 1;
    }
}

void RenderContext::createFramebuffer() {
    framebuffer_ = GLState::genFramebuffer();
    if (framebuffer_ == 0) nativeLog(LogError, "create default framebuffer failed");
    GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // A root gets its stencil buffer on the first request instead, see stencilRenderbuffer().
    if (!parent_) return;
    stencilRenderbuffer_ = GLState::genRenderbuffer();
    ownsStencil_ = true;
    // A child's renderbuffer has a name but no storage until applySize().
    GLState::bindRenderbuffer(GL_RENDERBUFFER, stencilRenderbuffer_);
    GLState::activeTexture(GL_TEXTURE0);
    GLState::disable(GL_SCISSOR_TEST);
    // Offscreen targets hold premultiplied alpha.
    GLState::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Renderbuffers marked as not owned are forgotten without being deleted. Names are zeroed, so a
// second call does nothing.
void RenderContext::deleteBuffers() {
    if (framebuffer_) GLState::deleteFramebuffer(framebuffer_);
    framebuffer_ = 0;
    if (stencilRenderbuffer_ && ownsStencil_) GLState::deleteRenderbuffer(stencilRenderbuffer_);
    stencilRenderbuffer_ = 0;
    if (depthRenderbuffer_ && ownsDepth_) GLState::deleteRenderbuffer(depthRenderbuffer_);
    depthRenderbuffer_ = 0;
}

// For a root the first call creates the buffer at the view's pixel size and leaves it bound; a
// child returns the one made with its framebuffer.
GLuint RenderContext::stencilRenderbuffer() {
    if (!parent_ && stencilRenderbuffer_ == 0) {
        stencilRenderbuffer_ = GLState::genRenderbuffer();
        ownsStencil_ = true;
        GLState::bindRenderbuffer(GL_RENDERBUFFER, stencilRenderbuffer_);
        GLState::renderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8,
                                     ScreenAdapter::getViewPixelWidth(),
                                     ScreenAdapter::getViewPixelHeight());
    }
    return stencilRenderbuffer_;
}

// Makes no GL call; the new size reaches the viewport at the next applySize().
void RenderContext::setSize(uint32_t width, uint32_t height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    sizeDirty_ = true;
}

namespace {
// GL sizes are signed; a size beyond them is passed as the largest, which GL refuses.
GLsizei glSize(uint32_t v) { return GLsizei(std::min<uint32_t>(v, 0x7FFFFFFFu)); }
}  // namespace

// The viewport takes the size stored by setSize(), the stencil storage the arguments. This context
// must be current with its target framebuffer bound, as the attachment goes to whatever is bound.
// Storage is reallocated on each call, which discards the stencil contents.
void RenderContext::applySize(uint32_t width, uint32_t height) {
    if (sizeDirty_) {
        GLState::viewport(0, 0, glSize(width_), glSize(height_));
        sizeDirty_ = false;
    }
    const GLuint stencil = stencilRenderbuffer();
    GLState::bindRenderbuffer(GL_RENDERBUFFER, stencil);
    GLState::renderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, glSize(width), glSize(height));
    GLState::framebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                     stencil);
}

void RenderContext::setSource(RenderingContext* source) {
    if (source == source_) return;
    // The new reference is taken and the member replaced before the old one is dropped, so the
    // member never points at a source that the drop may destroy.
    if (source) source->addRef();
    RenderingContext* old = std::exchange(source_, source);
    if (old) old->dropRef();
}

// The two mapped flags tell whether GL last received view pixels or raw canvas pixels. Without
// force, a rectangle is sent just when drawing moves between the screen and another framebuffer,
// so a changed source rectangle needs force to reach GL.
void RenderContext::applyViewport(bool force) {
    if (!source_) return;
    makeCurrent();
    const int32_t* v = source_->viewport;
    const int32_t* s = source_->scissor;
    if (!parent_ && state_->framebuffer == framebuffer_) {
        // Drawing to the screen: canvas pixels become view pixels.
        auto mapped = [](const int32_t* r, void (*apply)(GLint, GLint, GLsizei, GLsizei)) {
            // The conversion works in place, so it gets a copy and the source keeps its canvas
            // pixels.
            int32_t rect[4] = {r[0], r[1], r[2], r[3]};
            ScreenAdapter::canvasRectToView(rect);
            apply(rect[0], rect[1], rect[2], rect[3]);
        };
        if (!viewportMapped_ || force) {
            mapped(v, GLState::viewport);
            viewportMapped_ = true;
        }
        if (scissorMapped_ && !force) return;
        mapped(s, GLState::scissor);
        scissorMapped_ = true;
        return;
    }
    if (viewportMapped_ || force) {
        GLState::viewport(v[0], v[1], v[2], v[3]);
        viewportMapped_ = false;
    }
    if (scissorMapped_ || force) {
        GLState::scissor(s[0], s[1], s[2], s[3]);
        scissorMapped_ = false;
    }
}

void RenderContext::setPresentTexture(GLuint texture, bool topDown) {
    // The orientation is read when the presenter is created; later calls change just the texture.
    if (!presenter_) presenter_ = std::make_unique<ScreenPresenter>(this, topDown);
    presentPending_ = true;
    presenter_->setTexture(texture);
}

// Calls GL directly so that the record keeps the renderer's values, which are then read back from
// it to restore GL. Going through the wrappers would overwrite them.
void RenderContext::clearIfPending() {
    if (!clearPending_) return;
    clearPending_ = false;
    makeCurrent();
    const GLStateRecord& s = *state_;
    const bool scissor = s.enabled[GLStateRecord::kScissorTest] != 0;
    if (s.framebuffer != framebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Scissor test and colour mask both limit a clear, so they are lifted to reach every pixel and
    // channel.
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]);
    glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (s.framebuffer != framebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
}

void RenderContext::present() {
    if (!source_ || !presentPending_) return;
    if (presenter_) {
        makeCurrent();
        // Has to precede the presenter, or the clear would wipe the image just drawn.
        clearIfPending();
        presenter_->present();
    }
    GLState::rollDrawCalls();
}

// One instance, kept by the root and created on first use, serves the whole tree; the root's
// destructor destroys it.
const DrawingBuffer& RenderContext::presentProgram() {
    RenderContext* r = root();
    if (!r->presentProgram_) {
        r->presentProgram_ = std::make_unique<DrawingBuffer>();
        DrawingBuffer::init(*r->presentProgram_);
    }
    return *r->presentProgram_;
}

const DrawingBuffer& RenderContext::copyProgram() {
    RenderContext* r = root();
    if (!r->copyProgram_) {
        r->copyProgram_ = std::make_unique<DrawingBuffer>();
        DrawingBuffer::init(*r->copyProgram_);
    }
    return *r->copyProgram_;
}

// ---- Shared 2D target -------------------------------------------------------------------------

Shared2dContext::Shared2dContext(std::unique_ptr<RenderContext> renderContext)
    : renderContext_(std::move(renderContext)) {
    RenderContext& c = *renderContext_;
    c.makeCurrent();
    texture_ = GLState::genTexture();
    GLState::activeTexture(GL_TEXTURE0);
    GLState::bindTexture(GL_TEXTURE_2D, texture_);
    // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
    // incomplete.
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Unbound before it becomes the colour attachment, so that drawing into it does not also
    // sample it.
    GLState::bindTexture(GL_TEXTURE_2D, 0);
    // The texture and the stencil buffer attach to the bound framebuffer, so this context's own
    // must be bound first.
    GLState::bindFramebuffer(GL_FRAMEBUFFER, c.framebuffer());
    GLState::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // Matches the 4 by 4 storage above, since colour and stencil attachments must agree in size
    // under OpenGL ES 2.
    c.setSize(4, 4);
    c.applySize(4, 4);
}

Shared2dContext::~Shared2dContext() {
    if (renderContext_) {
        // The texture is deleted while its context still exists and is current; the context goes
        // afterwards.
        renderContext_->makeCurrent();
        if (texture_) GLState::deleteTexture(texture_);
        renderContext_.reset();
    }
}

}  // namespace velto
