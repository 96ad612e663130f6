/*
 * Records 2D canvas calls into a vector canvas and plays them into a texture when a frame is
 * flushed. Canvas2DContext keeps its own copy of the drawing state, so a frame can begin at the
 * first drawing call with that state re-sent, and end whenever pixels or a texture are wanted.
 * CanvasSurface owns the canvas's texture but borrows framebuffer and stencil from a
 * Shared2dContext, so it has to be bound again before each flush. The fixed order is: make the
 * target current, bind the surface, end the frame, then read, copy or upload. Without a shared
 * context state is still tracked, but nothing is drawn.
 */
#include "runtime/render/canvas2d/canvas2d_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/core/current_context.h"
#include "runtime/core/logger.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/text/font_cache.h"
#include "runtime/render/text/text_draw_record.h"
#include "runtime/render/vector/vector_canvas.h"
#include "runtime/render/vector/vector_types.h"

namespace velto {

// Null until the script class is registered; createJsObject then does nothing.
JSClassRef (*Canvas2DContext::jsClass)() = nullptr;

namespace {

// Pixel buffers above this are refused: a script's size must not become an allocation that
// takes the process down.
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 31;

// A cube map is bound as a whole, while image and attachment calls name one of its six faces. The
// face constants are consecutive, so a range test finds them.
GLenum bindingPoint(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
               ? GL_TEXTURE_CUBE_MAP
               : target;
}

// Adding 127 rounds to the nearest value: c = 200 with a = 128 gives (25600 + 127) / 255 = 100.
uint8_t premultiply(uint8_t c, uint8_t a) { return uint8_t((unsigned(c) * a + 127) / 255); }

// Turns premultiplied RGBA back into straight colour in place. Alpha 0 has no colour to recover
// and alpha 255 needs no change. Rounding is not fully reversible: 200 at alpha 128 is stored as
// 100 and comes back as (25500 + 64) / 128 = 199.
void unpremultiplyRow(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; i++, p += 4) {
        const unsigned a = p[3];
        if (a == 0 || a == 255) continue;
        // The cap matters where a stored colour exceeds its alpha, which would otherwise wrap
        // around in eight bits.
        for (int c = 0; c < 3; c++) p[c] = uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
}

// The intersection of [x, x + w) with [0, limit), in 64 bits; false when empty.
bool clipSpan(int64_t x, int64_t w, int64_t limit, int64_t& from, int64_t& to) {
    // For x = -3, w = 10 and limit 5 the span is [0, 5). For x = 8, w = 4 and limit 5 it would run
    // from 8 to 5, which is empty.
    from = std::max<int64_t>(x, 0);
    to = std::min<int64_t>(x + w, limit);
    return from < to;
}

}  // namespace

// ---- CanvasSurface ------------------------------------------------------------------------------

CanvasSurface::CanvasSurface(NativeContext* nativeContext, Shared2dContext* shared,
                             uint32_t ownerId)
    : nativeContext_(nativeContext), shared_(shared), ownerId_(ownerId) {
    // Without a shared context renderContext_ stays null, and the methods that reach GL test for
    // that. Sizes are still tracked.
    if (!shared_) return;
    shared_->addRef();
    renderContext_ = shared_->renderContext();
    // These names belong to the render context, so surfaces of the same shared context use the
    // same framebuffer and stencil. Only the colour texture is the surface's own.
    framebuffer_ = renderContext_->framebuffer();
    stencilRenderbuffer_ = renderContext_->stencilRenderbuffer();
}

// The GL context must be current before the texture is deleted, and the shared context must not
// keep pointing at a dead surface. The reference is dropped last because renderContext_ was
// obtained through it.
CanvasSurface::~CanvasSurface() {
    if (!shared_) return;
    renderContext_->makeCurrent();
    if (shared_->currentSurface() == this) shared_->setCurrentSurface(nullptr);
    if (texture_) GLState::deleteTexture(texture_);
    shared_->dropRef();
}

// Returns 0 when there is no render context, which resize takes as no limit.
int32_t CanvasSurface::maxTextureSize() const {
    return renderContext_ ? renderContext_->maxTextureSize() : 0;
}

// Records the new size and leaves the GL work to the next bind, so it can be called with any GL
// context current. A negative size is ignored, while zero becomes 1: with a limit of 4096, a
// request for 5000 x 0 ends as 4096 x 1.
void CanvasSurface::resize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return;
    const int32_t limit = maxTextureSize();
    if (limit > 0 && (width > limit || height > limit)) {
        nativeLog(LogWarning, "CanvasResize(%d, %d) exceeds the limitted size(%d) of this device.",
                  width, height, limit);
        width = std::min(width, limit);
        height = std::min(height, limit);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Setting the size it already has keeps the canvas's contents, as no new storage is asked for.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    needsRealloc_ = true;
}

// Gives the texture storage of the current size and clears it. Returns true only when it did so;
// framebuffer, viewport and stencil are then ready, and bind has nothing left to do.
bool CanvasSurface::allocate() {
    if (!needsRealloc_ || !renderContext_) return false;
    GLState::activeTexture(GL_TEXTURE0);
    if (!texture_) {
        texture_ = GLState::genTexture();
        GLState::bindTexture(GL_TEXTURE_2D, texture_);
        // The texture has one level only, so the minifying filter must not ask for mipmaps.
        // Clamping lets sizes that are not powers of two work on OpenGL ES 2.
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        // A texture that already exists, including an adopted one, keeps its name and parameters;
        // only its storage is replaced below.
        GLState::bindTexture(GL_TEXTURE_2D, texture_);
    }
    GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        nullptr);
    GLState::bindTexture(GL_TEXTURE_2D, 0);
    // The shared stencil storage follows the size of the surface being drawn.
    renderContext_->setSize(uint32_t(width_), uint32_t(height_));
    // The size is applied before the completeness check, because the colour and stencil
    // attachments have to fit together.
    renderContext_->applySize(uint32_t(width_), uint32_t(height_));
    GLState::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    GLState::viewport(0, 0, width_, height_);
    GLState::traceCall("glCheckFramebufferStatus");
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        nativeLog(LogError, "Failed to make complete framebuffer object 0x%X", status);
    // Scissor test and colour mask both restrict glClear. They are reset so that the whole new
    // storage starts as transparent black.
    GLState::disable(GL_SCISSOR_TEST);
    GLState::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLState::clearColor(0, 0, 0, 0);
    GLState::clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    needsRealloc_ = false;
    return true;
}

// Makes the shared framebuffer draw into this surface. The texture is attached again on each call
// because another surface, or copyToTexture, may have attached its own since.
void CanvasSurface::bind() {
    if (!renderContext_ || allocate()) return;
    GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    GLState::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // The stencil storage is resized only when the last surface drawn had another size.
    if (renderContext_->width() != uint32_t(width_) ||
        renderContext_->height() != uint32_t(height_)) {
        renderContext_->setSize(uint32_t(width_), uint32_t(height_));
        renderContext_->applySize(uint32_t(width_), uint32_t(height_));
    }
    GLState::viewport(0, 0, width_, height_);
    // Only the stencil is cleared: it may hold what another surface left there, while the colour
    // has to survive from frame to frame.
    GLState::clear(GL_STENCIL_BUFFER_BIT);
}

void CanvasSurface::adoptTexture(GLuint texture) {
    // The surface's own texture would be lost with its name: it goes here.
    if (texture_ && texture_ != texture && renderContext_) GLState::deleteTexture(texture_);
    texture_ = texture;
    // The next bind then gives the adopted texture storage of the canvas's size, which also clears
    // it.
    needsRealloc_ = true;
}

// Hands the texture name to the caller, who must delete it from then on. The surface has no
// texture until the next bind creates one, so the canvas starts again empty.
GLuint CanvasSurface::detachTexture() {
    const GLuint name = texture_;
    texture_ = 0;
    needsRealloc_ = true;
    return name;
}

// ---- Canvas2DContext: life ----------------------------------------------------------------------

Canvas2DContext::Canvas2DContext(std::shared_ptr<const Canvas2DHost> host,
                                 RenderingContextOwner* canvas)
    : RenderingContext(canvas, kCanvas2D, CurrentContext::context()),
      host_(host ? std::move(host) : std::make_shared<const Canvas2DHost>()) {
    // A fresh context fills black, as its text does.
    state_.fill.color = 0x000000FFu;
    // Colours are packed as 0xRRGGBBAA, so this is black with full alpha.
    state_.stroke.color = 0x000000FFu;
    // The shared context may be null. vectorCanvas_ then stays null, beginFrame never opens a
    // frame, and drawing calls end at their frameBegun_ test.
    Shared2dContext* shared =
        host_->shared2dContext ? host_->shared2dContext(nativeContext()) : nullptr;
    surface_ = std::make_unique<CanvasSurface>(nativeContext(), shared, id());
    if (canvas) surface_->resize(canvas->canvasWidth(), canvas->canvasHeight());
    if (!shared) return;
    // The GL context is made current before the vector canvas is created on the surface's
    // framebuffer.
    shared->renderContext()->makeCurrent();
    shared->setCurrentSurface(surface_.get());
    vectorCanvas_ = VectorCanvas::create(0, surface_->framebuffer(), surface_->stencilRenderbuffer());
}

Canvas2DContext::~Canvas2DContext() {
    // Taken off the recording list first, so that flushRecording cannot reach an object being
    // destroyed. The surface goes last, since it holds the shared context that the snapshot and
    // the vector canvas were made in.
    if (Shared2dContext* shared = surface_->shared()) shared->removeRecording(this);
    if (RenderContext* rc = surface_->renderContext()) rc->makeCurrent();
    snapshot_.reset(nullptr);
    fontFace_.reset();
    if (vectorCanvas_) VectorCanvas::destroy(vectorCanvas_);
    vectorCanvas_ = nullptr;
    batchEntry_.reset();
    surface_.reset();
}

void Canvas2DContext::createJsObject(JSContextRef ctx) {
    if (!jsClass) return;
    if (JSClassRef cls = jsClass()) BoundObject::wrapNew(ctx, cls, this);
}

void Canvas2DContext::setBatchEntry(Canvas2DBatchEntry* entry) { batchEntry_.reset(entry); }

// ---- frames -------------------------------------------------------------------------------------

void Canvas2DContext::ensureFrame() {
    // frameBegun_ can still be false afterwards, when there is no vector canvas, so callers test
    // it again before they touch vectorCanvas_.
    if (!frameBegun_) beginFrame();
}

void Canvas2DContext::applyPaint(const Paint& paint, bool fill) {
    if (paint.isGradient) {
        if (fill)
            vectorCanvas_->setFillGradient(paint.gradientKind, paint.gradient.data(),
                                           paint.gradient.size());
        else
            vectorCanvas_->setStrokeGradient(paint.gradientKind, paint.gradient.data(),
                                             paint.gradient.size());
    } else if (fill) {
        vectorCanvas_->setFillColor(paint.color);
    } else {
        vectorCanvas_->setStrokeColor(paint.color);
    }
}

void Canvas2DContext::applyState() {
    // Sends the whole of state_ to the renderer, at frame begin and when restore finds no matching
    // renderer state. Clips are not part of state_ and cannot be sent again this way.
    const float* t = state_.transform;
    vectorCanvas_->setTransform(t[0], t[1], t[2], t[3], t[4], t[5]);
    applyPaint(state_.fill, true);
    applyPaint(state_.stroke, false);
    vectorCanvas_->setStrokeWidth(state_.lineWidth);
    vectorCanvas_->setLineCap(state_.lineCap);
    vectorCanvas_->setGlobalAlpha(state_.globalAlpha);
    vectorCanvas_->setCompositeOperation(state_.compositeOperation);
}

void Canvas2DContext::beginFrame() {
    // Everything from an earlier frame is dropped here, including a move not yet emitted, so
    // callers open the frame before they store anything in these fields. The snapshot becomes
    // stale as soon as a frame opens, which means a valid snapshot implies no drawing is waiting.
    hasPendingMove_ = false;
    pendingMoveX_ = pendingMoveY_ = 0;
    snapshotValid_ = false;
    if (!vectorCanvas_) return;
    vectorCanvas_->beginFrame(surface_->width(), surface_->height());
    // The serial lets restore tell whether a save was made in the frame that is open now.
    ++frameSerial_;
    applyState();
    frameBegun_ = true;
    // Listed so that flushRecording can flush this context on behalf of others. shared() is set
    // here, because the vector canvas exists only with a shared context.
    surface_->shared()->addRecording(this);
}

void Canvas2DContext::makeTargetCurrent() {
    Shared2dContext* shared = surface_->shared();
    if (!shared) return;
    shared->renderContext()->makeCurrent();
    shared->setCurrentSurface(surface_.get());
    shared->setUser(this);
}

// Ends the open frame by playing it into the surface. The caller must have run makeTargetCurrent.
// With `force` the surface is bound even when nothing is pending, which the pixel reads, uploads
// and texture copies depend on.
void Canvas2DContext::flushPending(bool force) {
    if (!frameBegun_ && !surface_->needsRealloc() && !force) return;
    if (!surface_->renderContext()) {
        frameBegun_ = false;
        return;
    }
    // Binding comes before endFrame, because the recorded drawing lands in whatever framebuffer is
    // bound then. It also creates the storage that a resize left waiting.
    surface_->bind();
    if (!frameBegun_) return;
    GLState::enable(GL_BLEND);
    // Pixels are premultiplied, so the source colour is added without being multiplied by its
    // alpha again.
    GLState::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GLState::disable(GL_STENCIL_TEST);
    vectorCanvas_->endFrame(0);
    frameBegun_ = false;
    surface_->shared()->removeRecording(this);
}

void Canvas2DContext::flushRecording(Shared2dContext* shared) {
    if (!shared) return;
    // A flush takes its context off the list.
    const std::vector<Canvas2DContext*> recording = shared->recording();
    for (Canvas2DContext* context : recording) context->flush();
}

void Canvas2DContext::flush() {
    // Returns before touching GL when nothing is due, which spares a context switch. A waiting
    // reallocation alone is enough to go on.
    if (!frameBegun_ && !surface_->needsRealloc()) return;
    makeTargetCurrent();
    flushPending(false);
}

void Canvas2DContext::resize(uint32_t width, uint32_t height) {
    // Limited before the cast, as a larger value would turn negative and be ignored: 3000000000
    // becomes 2147483647 and is then cut to the device's limit.
    surface_->resize(int32_t(std::min<uint32_t>(width, INT32_MAX)),
                     int32_t(std::min<uint32_t>(height, INT32_MAX)));
    if (surface_->needsRealloc()) snapshotValid_ = false;
    // An open frame is ended at once. Binding comes first within flushPending, so after a change
    // of size the recorded drawing lands on new, cleared storage.
    if (frameBegun_) {
        makeTargetCurrent();
        flushPending(false);
    }
}

// Only notes the new size; unlike resize it flushes nothing, and the storage changes at the next
// bind.
void Canvas2DContext::setWidth(int32_t value) {
    surface_->resize(value, surface_->height());
    if (surface_->needsRealloc()) snapshotValid_ = false;
}

void Canvas2DContext::setHeight(int32_t value) {
    surface_->resize(surface_->width(), value);
    if (surface_->needsRealloc()) snapshotValid_ = false;
}

int32_t Canvas2DContext::maxTextureSize() const { return surface_->maxTextureSize(); }

GLuint Canvas2DContext::texture() const { return surface_->texture(); }

void Canvas2DContext::bindAsTarget() { makeTargetCurrent(); }

// ---- transform and state ------------------------------------------------------------------------

void Canvas2DContext::scale(float sx, float sy) {
    // The matrix maps x' = t0 * x + t2 * y + t4 and y' = t1 * x + t3 * y + t5, and each operation
    // applies before those already there. After translate(10, 0) and scale(2, 2), x = 3 lands at 2
    // * 3 + 10 = 16.
    float* t = state_.transform;
    t[0] *= sx;
    t[1] *= sx;
    t[2] *= sy;
    t[3] *= sy;
    // The pattern of all state setters: state_ always changes, the renderer only while a frame is
    // open. A later frame gets the value through applyState.
    if (frameBegun_) vectorCanvas_->scale(sx, sy);
}

void Canvas2DContext::rotate(float angle) {
    float* t = state_.transform;
    const float c = std::cos(angle), s = std::sin(angle);
    // The old entries are copied because each result needs two of them. A quarter turn from the
    // identity gives 0, 1, -1, 0, which takes (1, 0) to (0, 1).
    const float a = t[0], b = t[1], cc = t[2], d = t[3];
    t[0] = a * c + cc * s;
    t[1] = b * c + d * s;
    t[2] = cc * c - a * s;
    t[3] = d * c - b * s;
    if (frameBegun_) vectorCanvas_->rotate(angle);
}

void Canvas2DContext::translate(float tx, float ty) {
    float* t = state_.transform;
    // The offset is measured in the current axes: after scale(2, 2), translate(5, 0) adds 10 to
    // t4.
    t[4] += t[0] * tx + t[2] * ty;
    t[5] += t[1] * tx + t[3] * ty;
    if (frameBegun_) vectorCanvas_->translate(tx, ty);
}

void Canvas2DContext::transform(float m11, float m12, float m21, float m22, float dx, float dy) {
    float* t = state_.transform;
    // All six old values are needed, since the new translation also passes through the old matrix.
    const float a = t[0], b = t[1], c = t[2], d = t[3], e = t[4], f = t[5];
    t[0] = a * m11 + c * m12;
    t[1] = b * m11 + d * m12;
    t[2] = a * m21 + c * m22;
    t[3] = b * m21 + d * m22;
    t[4] = a * dx + c * dy + e;
    t[5] = b * dx + d * dy + f;
    if (frameBegun_) vectorCanvas_->transform(m11, m12, m21, m22, dx, dy);
}

void Canvas2DContext::setTransform(float a, float b, float c, float d, float e, float f) {
    float* t = state_.transform;
    t[0] = a;
    t[1] = b;
    t[2] = c;
    t[3] = d;
    t[4] = e;
    t[5] = f;
    if (frameBegun_) vectorCanvas_->setTransform(a, b, c, d, e, f);
}

void Canvas2DContext::save() {
    // The context's copy is complete in itself. The flag and the serial only record whether the
    // renderer holds a matching entry, and in which frame.
    SavedState saved{state_, false, frameSerial_};
    if (frameBegun_) {
        // The renderer keeps a bounded stack; a save it drops is undone here by re-applying.
        VectorRenderer* r = vectorCanvas_->renderer();
        const int32_t before = r->stateCount();
        vectorCanvas_->save();
        saved.rendererSaved = r->stateCount() > before;
    }
    saveStack_.push_back(std::move(saved));
}

void Canvas2DContext::restore() {
    // A restore without a save is ignored.
    if (saveStack_.empty()) return;
    SavedState saved = std::move(saveStack_.back());
    saveStack_.pop_back();
    // The font face is an object of its own: it takes the saved value back when that differs.
    const bool fontChanged = saved.state.fontValue != state_.fontValue;
    state_ = std::move(saved.state);
    // Runs after state_ was replaced, because applyFontValue reads the value from there. The
    // comparison had to be made before the replacement.
    if (fontChanged) applyFontValue();
    if (!frameBegun_) return;
    // Both tests are needed. A save pushed to the renderer in frame 4 is of no use once a flush
    // and a new drawing call have opened frame 5; the serials differ, and the state is re-sent.
    if (saved.rendererSaved && saved.frame == frameSerial_) {
        // The renderer's own restore also ends the clips made since the save.
        vectorCanvas_->restore();
    } else {
        // Saved before this frame began (or beyond the renderer's stack): the renderer has no
        // matching state, so the context's state is sent again. A save from before the frame
        // precedes every clip of the frame's bottom state; restoring the bottom state ends
        // them (it never pops).
        VectorRenderer* r = vectorCanvas_->renderer();
        if (saved.frame != frameSerial_ && r->stateCount() == 1) vectorCanvas_->restore();
        applyState();
    }
}

void Canvas2DContext::setCompositeOperation(uint32_t code) {
    state_.compositeOperation = code;
    if (frameBegun_) vectorCanvas_->setCompositeOperation(code);
}

void Canvas2DContext::setGlobalAlpha(float alpha) {
    state_.globalAlpha = alpha;
    if (frameBegun_) vectorCanvas_->setGlobalAlpha(alpha);
}

// ---- styles -------------------------------------------------------------------------------------
// Styles are state, not drawing: they begin no frame and reach the renderer at frame begin.

void Canvas2DContext::setFillColor(uint32_t rgba) {
    // The paint serves shapes, while fillColor is kept apart for text. A gradient replaces the
    // paint but leaves fillColor alone, so text goes on using the last plain colour.
    state_.fill = Paint{false, rgba, 0, {}};
    state_.fillColor = rgba;
    if (frameBegun_) vectorCanvas_->setFillColor(rgba);
}

void Canvas2DContext::setStrokeColor(uint32_t rgba) {
    state_.stroke = Paint{false, rgba, 0, {}};
    state_.strokeColor = rgba;
    if (frameBegun_) vectorCanvas_->setStrokeColor(rgba);
}

void Canvas2DContext::setFillGradient(int32_t kind, const uint8_t* data, size_t byteLength) {
    // The record is copied because it must outlast the script's buffer: it is sent again at each
    // frame begin and is part of every save.
    state_.fill = Paint{true, 0, kind, data ? std::vector<uint8_t>(data, data + byteLength)
                                            : std::vector<uint8_t>()};
    if (frameBegun_) applyPaint(state_.fill, true);
}

void Canvas2DContext::setStrokeGradient(int32_t kind, const uint8_t* data, size_t byteLength) {
    state_.stroke = Paint{true, 0, kind, data ? std::vector<uint8_t>(data, data + byteLength)
                                              : std::vector<uint8_t>()};
    if (frameBegun_) applyPaint(state_.stroke, false);
}

void Canvas2DContext::setLineWidth(float width) {
    state_.lineWidth = width;
    if (frameBegun_) vectorCanvas_->setStrokeWidth(width);
}

void Canvas2DContext::setLineCap(int32_t cap) {
    state_.lineCap = cap;
    if (frameBegun_) vectorCanvas_->setLineCap(cap);
}

// ---- text state ---------------------------------------------------------------------------------

void Canvas2DContext::setFontInfo(bool bold, bool italic, float size) {
    // Nothing goes to the renderer here; these values are read when text is measured or drawn.
    state_.bold = bold;
    state_.italic = italic;
    state_.fontSize = size;
}

void Canvas2DContext::setFontPath(const std::string& familyOrPath) {
    // The value is kept in the state as well as in the font face, so that restore can see a change
    // and apply the old one again.
    state_.fontValue = familyOrPath;
    applyFontValue();
}

void Canvas2DContext::applyFontValue() {
    // The face is made on first use. The callback holds a plain pointer to the host, which host_
    // keeps alive, and answers with an empty path when the host has no lookup.
    if (!fontFace_) fontFace_ = std::make_unique<FontFace>();
    const Canvas2DHost* host = host_.get();
    fontFace_->setFamilyOrPath(state_.fontValue, [host](std::string_view value) {
        return host->fontLocalPath ? host->fontLocalPath(value) : std::string();
    });
}

void Canvas2DContext::setTextBaseline(std::string_view name) {
    static constexpr std::string_view kNames[] = {"alphabetic", "top",         "hanging",
                                                  "middle",     "ideographic", "bottom"};
    // The stored code is the name's index in kNames, so the table's order matters: "top" gives 1.
    // A name not in the table gives 3, the same as "middle".
    state_.textBaseline = 3;
    for (uint32_t i = 0; i < 6; i++)
        if (name == kNames[i]) state_.textBaseline = i;
}

void Canvas2DContext::setTextAlign(std::string_view name) {
    // Any name other than "center" and "right" counts as 0.
    state_.textAlign = name == "center" ? 1 : name == "right" ? 2 : 0;
}

// ---- paths --------------------------------------------------------------------------------------

void Canvas2DContext::emitPendingMove() {
    // Sends the stored move just before a segment that needs it. Several moveTo calls in a row
    // therefore reach the renderer as one, the last. Callers must have checked frameBegun_.
    if (!hasPendingMove_) return;
    hasPendingMove_ = false;
    vectorCanvas_->moveTo(pendingMoveX_, pendingMoveY_);
}

void Canvas2DContext::beginPath() {
    ensureFrame();
    if (frameBegun_) vectorCanvas_->beginPath();
}

void Canvas2DContext::closePath() {
    ensureFrame();
    if (frameBegun_) vectorCanvas_->closePath();
}

void Canvas2DContext::moveTo(float x, float y) {
    // The frame has to open before the point is stored, because beginFrame clears the pending
    // move; in the other order the first move of a frame would be lost.
    ensureFrame();
    pendingMoveX_ = x;
    pendingMoveY_ = y;
    hasPendingMove_ = true;
}

void Canvas2DContext::lineTo(float x, float y) {
    ensureFrame();
    // Also keeps emitPendingMove from using a null vector canvas.
    if (!frameBegun_) return;
    emitPendingMove();
    vectorCanvas_->lineTo(x, y);
}

void Canvas2DContext::quadraticCurveTo(float cx, float cy, float x, float y) {
    ensureFrame();
    if (!frameBegun_) return;
    emitPendingMove();
    vectorCanvas_->quadTo(cx, cy, x, y);
}

void Canvas2DContext::bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    ensureFrame();
    if (!frameBegun_) return;
    emitPendingMove();
    vectorCanvas_->cubicTo(c1x, c1y, c2x, c2y, x, y);
}

void Canvas2DContext::arc(float x, float y, float r, float startAngle, float endAngle,
                          bool anticlockwise) {
    ensureFrame();
    if (!frameBegun_) return;
    emitPendingMove();
    // The renderer takes the direction first, unlike the signature here.
    vectorCanvas_->arc(anticlockwise, x, y, r, startAngle, endAngle);
}

void Canvas2DContext::rect(float x, float y, float w, float h) {
    ensureFrame();
    if (frameBegun_) vectorCanvas_->rect(x, y, w, h);
}

void Canvas2DContext::fill() {
    ensureFrame();
    if (frameBegun_) vectorCanvas_->fill();
}

void Canvas2DContext::stroke() {
    ensureFrame();
    if (frameBegun_) vectorCanvas_->stroke();
}

void Canvas2DContext::clip() {
    ensureFrame();
    if (frameBegun_) vectorCanvas_->clip();
}

// ---- rectangles and images ----------------------------------------------------------------------

bool Canvas2DContext::visible(float x, float y, float w, float h) const {
    // Transforms the four corners and tests their bounding box against the canvas. The answer may
    // be true for a rotated rectangle that only comes near, but touching an edge is not enough: at
    // the identity, x = -20 with w = 20 gives maxX = 0 and false. Doubles keep large floats from
    // overflowing.
    double x0 = x, y0 = y, dw = w, dh = h;
    if (dw < 0) {
        x0 += dw;
        dw = -dw;
    }
    if (dh < 0) {
        y0 += dh;
        dh = -dh;
    }
    const float* t = state_.transform;
    // A NaN x or y makes all the comparisons fail, so the maxima stay at -1 and the rectangle
    // counts as not visible.
    double minX = 3.4028235e38, minY = 3.4028235e38, maxX = -1, maxY = -1;
    const double xs[2] = {x0, x0 + dw}, ys[2] = {y0, y0 + dh};
    for (double px : xs) {
        for (double py : ys) {
            const double tx = double(t[0]) * px + double(t[2]) * py + double(t[4]);
            const double ty = double(t[1]) * px + double(t[3]) * py + double(t[5]);
            minX = std::min(minX, tx);
            minY = std::min(minY, ty);
            maxX = std::max(maxX, tx);
            maxY = std::max(maxY, ty);
        }
    }
    return maxX > 0 && maxY > 0 && minX < surface_->width() && minY < surface_->height();
}

void Canvas2DContext::fillRect(float x, float y, float w, float h) {
    // Tested before ensureFrame, so drawing outside the canvas opens no frame and leaves a valid
    // snapshot in place.
    if (!visible(x, y, w, h)) return;
    ensureFrame();
    if (frameBegun_) vectorCanvas_->fillRect(x, y, w, h);
}

void Canvas2DContext::clearRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w == 0 || h == 0) return;
    if (!visible(float(x), float(y), float(w), float(h))) return;
    ensureFrame();
    if (frameBegun_) vectorCanvas_->clearRect(float(x), float(y), float(w), float(h));
}

void Canvas2DContext::drawTexture(const Canvas2DImage* image, WebGLTexture* canvasTexture,
                                  float s0, float t0, float s1, float t1, float dx, float dy,
                                  float dw, float dh) {
    // Needs an open frame, and either a canvas texture or an image with a source. A negative size
    // moves the origin instead of mirroring: dx = 50 with dw = -20 becomes 30 and 20.
    if (dw < 0) {
        dx += dw;
        dw = -dw;
    }
    if (dh < 0) {
        dy += dh;
        dh = -dh;
    }
    // The corners are transformed here with the current matrix, so the record does not depend on
    // later changes to the transform.
    const float* t = state_.transform;
    auto at = [t](float x, float y, float u, float v) {
        return VectorVertex{t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5], u, v};
    };
    const float x0 = dx, y0 = dy, x1 = dx + dw, y1 = dy + dh;
    auto* record = new ImageDrawRecord;
    record->quad[0] = at(x0, y1, s0, t1);
    record->quad[1] = at(x0, y0, s0, t0);
    record->quad[2] = at(x1, y1, s1, t1);
    record->quad[3] = at(x1, y0, s1, t0);
    if (canvasTexture) {
        record->canvasTexture = canvasTexture;  // the caller's reference goes to the record
    } else {
        record->image = image->source;
        // The record is played when the frame ends, after this call has returned, so it needs its
        // own reference to the image.
        image->source->retainVectorImage();
    }
    vectorCanvas_->drawImage(record);
}

void Canvas2DContext::drawImage(const Canvas2DImage* image, float dx, float dy) {
    if (!image || !image->source) {
        nativeLog(LogError, "nativeDrawImage: image is null");
        return;
    }
    // An image of zero size is skipped quietly, unlike a missing one, which is logged.
    if (image->width == 0 || image->height == 0) return;
    const float w = float(image->width), h = float(image->height);
    drawImage(image, 0, 0, w, h, dx, dy, w, h);
}

void Canvas2DContext::drawImage(const Canvas2DImage* image, float dx, float dy, float dw,
                                float dh) {
    if (!image || !image->source) {
        nativeLog(LogError, "nativeDrawImage: image is null");
        return;
    }
    // Only exact zeros stop here. A size such as 0.5 passes and is dropped by the full form below,
    // which truncates.
    if (dw == 0 || dh == 0 || image->width == 0 || image->height == 0) return;
    drawImage(image, 0, 0, float(image->width), float(image->height), dx, dy, dw, dh);
}

namespace {
// A magnitude below 1 draws nothing.
bool truncatesToZero(float v) { return std::trunc(v) == 0.0f; }
// Texture coordinates of a source rectangle, with 0 to 1 spanning the whole source.
struct SourceRect {
    float s0, t0, s1, t1;
};
SourceRect sourceCoordinates(float sx, float sy, float sw, float sh, float width, float height) {
    // Negative sizes are turned round as for the destination: sx = 100, sw = -50 in a width of 200
    // becomes 50 and 50, giving s0 = 0.25 and s1 = 0.5. Nothing is clipped, so a rectangle
    // reaching past the source gives values outside 0 to 1. Width and height must not be zero.
    if (sw < 0) {
        sx += sw;
        sw = -sw;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
    }
    return {sx / width, sy / height, (sx + sw) / width, (sy + sh) / height};
}
}  // namespace

void Canvas2DContext::drawImage(const Canvas2DImage* image, float sx, float sy, float sw,
                                float sh, float dx, float dy, float dw, float dh) {
    if (!image || !image->source) {
        nativeLog(LogError, "nativeDrawImage: image is null");
        return;
    }
    if (truncatesToZero(sw) || truncatesToZero(sh) || truncatesToZero(dw) || truncatesToZero(dh))
        return;
    // Guards the divisions in sourceCoordinates.
    if (image->width <= 0 || image->height <= 0) return;
    if (!visible(dx, dy, dw, dh)) return;
    const SourceRect s =
        sourceCoordinates(sx, sy, sw, sh, float(image->width), float(image->height));
    ensureFrame();
    if (!frameBegun_) return;
    drawTexture(image, nullptr, s.s0, s.t0, s.s1, s.t1, dx, dy, dw, dh);
}

void Canvas2DContext::drawFromCanvas(const WebGLCanvasSource* canvas, float dx, float dy) {
    if (!canvas) return;
    const float w = float(canvas->width), h = float(canvas->height);
    drawFromCanvas(canvas, 0, 0, w, h, dx, dy, w, h);
}

void Canvas2DContext::drawFromCanvas(const WebGLCanvasSource* canvas, float dx, float dy,
                                     float dw, float dh) {
    if (!canvas) return;
    drawFromCanvas(canvas, 0, 0, float(canvas->width), float(canvas->height), dx, dy, dw, dh);
}

void Canvas2DContext::drawFromCanvas(const WebGLCanvasSource* canvas, float sx, float sy,
                                     float sw, float sh, float dx, float dy, float dw, float dh) {
    if (!canvas) return;
    if (truncatesToZero(sw) || truncatesToZero(sh) || truncatesToZero(dw) || truncatesToZero(dh))
        return;
    if (!visible(dx, dy, dw, dh)) return;
    // A canvas on which no context was created has no texture to draw; its destination rectangle
    // is cleared instead, under the current transform.
    if (!canvas->context) {
        auto toInt = [](float v) {
            // Converting a float outside the int32 range is undefined in C++, hence the clamp;
            // 2147483520 is the largest float below 2^31. Infinities and NaN become 0.
            return std::isfinite(v) ? int32_t(std::clamp(v, -2147483648.0f, 2147483520.0f)) : 0;
        };
        clearRect(toInt(dx), toInt(dy), toInt(dw), toInt(dh));
        return;
    }
    if (canvas->width <= 0 || canvas->height <= 0) return;
    const SourceRect s =
        sourceCoordinates(sx, sy, sw, sh, float(canvas->width), float(canvas->height));
    // The source is flushed first: it may be this very context.
    WebGLTexture* texture = canvas->context->asTexture();
    // asTexture returned a counted reference, which has to be dropped or passed on from here. It
    // also flushed the source, so when a canvas draws itself its frame has just ended, and
    // ensureFrame must come after it to open a new one.
    if (!texture) return;
    ensureFrame();
    if (!frameBegun_) {
        texture->dropRef();
        return;
    }
    // The reference goes to the draw record, which keeps the texture alive even if the source
    // replaces its snapshot before this frame ends.
    drawTexture(nullptr, texture, s.s0, s.t0, s.s1, s.t1, dx, dy, dw, dh);
}

// ---- text ---------------------------------------------------------------------------------------

void Canvas2DContext::drawTextRecord(std::string_view text, float x, float y, bool stroke) {
    // Written as a negated comparison so that a NaN size is refused together with sizes too close
    // to zero.
    if (!(std::fabs(state_.fontSize) >= 1.1920929e-7f) || text.empty()) return;
    ensureFrame();
    if (!frameBegun_) return;
    if (!fontFace_) fontFace_ = std::make_unique<FontFace>();
    const State& s = state_;
    // Text takes the plain colour, never a gradient, and the current transform is handed over with
    // it. The stroke width is asked of the renderer, which is why a frame must be open by now.
    TextDrawRecord* record = FontCache::makeTextRecord(
        *fontFace_, text, stroke ? s.strokeColor : s.fillColor, s.bold, s.italic, s.textBaseline, s.textAlign,
        s.transform, x, y, s.fontSize, vectorCanvas_->getStrokeWidth(), stroke);
    if (record) vectorCanvas_->drawText(record);
}

void Canvas2DContext::fillText(std::string_view text, float x, float y) {
    drawTextRecord(text, x, y, false);
}

void Canvas2DContext::strokeText(std::string_view text, float x, float y) {
    drawTextRecord(text, x, y, true);
}

float Canvas2DContext::measureText(std::string_view text) {
    // Measuring opens no frame and ignores the transform, so it can be called at any time without
    // disturbing the drawing.
    if (!(std::fabs(state_.fontSize) >= 1.1920929e-7f) || text.empty()) return 0;
    if (!fontFace_) fontFace_ = std::make_unique<FontFace>();
    return velto::measureText(*fontFace_, text, state_.bold, state_.italic, state_.fontSize);
}

uint32_t Canvas2DContext::fitTextLength(std::string_view text, float maxWidth) {
    // The largest uint32 marks that nothing was measured, for empty text as well as for an
    // unusable font size.
    if (!(std::fabs(state_.fontSize) >= 1.1920929e-7f) || text.empty()) return 0xFFFFFFFFu;
    if (!fontFace_) fontFace_ = std::make_unique<FontFace>();
    return velto::fitTextLength(*fontFace_, text, state_.bold, state_.italic, state_.fontSize, maxWidth);
}

// ---- pixels -------------------------------------------------------------------------------------

void Canvas2DContext::readPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
    // Writes w * h * 4 bytes of straight RGBA to `out`. The callers make sure that both sizes are
    // positive and that the buffer is large enough.
    const size_t total = size_t(w) * size_t(h) * 4;
    // Cleared first, so whatever lies outside the canvas, or a canvas without GL, reads as
    // transparent black.
    std::memset(out, 0, total);
    makeTargetCurrent();
    // Forced, because glReadPixels takes the framebuffer bound at the time, and that has to be
    // this surface even when no drawing is pending.
    flushPending(true);
    if (!surface_->renderContext()) return;
    GLState::flush();
    int64_t x0, x1, y0, y1;
    if (!clipSpan(x, w, surface_->width(), x0, x1) || !clipSpan(y, h, surface_->height(), y0, y1))
        return;
    const int64_t cw = x1 - x0, ch = y1 - y0;
    // Only the part inside the canvas is read, tightly packed, and then spread over the rows of
    // the wider output.
    std::vector<uint8_t> inside(size_t(cw * ch * 4));
    GLState::pixelStorei(GL_PACK_ALIGNMENT, 4);
    GLState::readPixels(GLint(x0), GLint(y0), GLsizei(cw), GLsizei(ch), GL_RGBA, GL_UNSIGNED_BYTE,
                        inside.data());
    for (int64_t row = 0; row < ch; row++) {
        // Skips the rows and columns that lie before the canvas: for x = -2, y = -1 and w = 5 the
        // first pixel goes to byte (1 * 5 + 2) * 4 = 28. Rows are not flipped, so row 0 of the
        // texture is row 0 of the output.
        uint8_t* to = out + (size_t(y0 - y + row) * size_t(w) + size_t(x0 - x)) * 4;
        std::memcpy(to, inside.data() + size_t(row * cw * 4), size_t(cw * 4));
        unpremultiplyRow(to, size_t(cw));
    }
}

void Canvas2DContext::getImageData(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out,
                                   size_t outLength) {
    if (w <= 0 || h <= 0 || !out) return;
    // Widened before multiplying: four times the square of the largest int32 still fits in 64
    // unsigned bits, so the length test cannot be fooled by a wrapped product.
    const uint64_t need = uint64_t(w) * uint64_t(h) * 4;
    if (need > kMaxPixelBytes || outLength < need) return;
    readPixels(x, y, w, h, out);
}

void Canvas2DContext::putImageData(const uint8_t* data, size_t dataLength, int32_t w, int32_t h,
                                   int32_t dx, int32_t dy, int32_t dirtyX, int32_t dirtyY,
                                   int32_t dirtyW, int32_t dirtyH) {
    if (w < 1 || h < 1 || !data) return;
    const uint64_t need = uint64_t(w) * uint64_t(h) * 4;
    if (dataLength < need) return;
    // The dirty rectangle, normalised and kept within the data.
    int64_t rx = dirtyX, ry = dirtyY, rw = dirtyW, rh = dirtyH;
    // A negative dirty size extends to the left: dirtyX = 10 with dirtyW = -4 covers columns 6 to
    // 9.
    if (rw < 0) {
        rx += rw;
        rw = -rw;
    }
    if (rh < 0) {
        ry += rh;
        rh = -rh;
    }
    int64_t sx0, sx1, sy0, sy1;
    if (!clipSpan(rx, rw, w, sx0, sx1) || !clipSpan(ry, rh, h, sy0, sy1)) return;
    // Then within the canvas: the pixels are copied, not drawn, so no transform applies.
    int64_t cx0, cx1, cy0, cy1;
    // The dirty rectangle keeps its place within the data, so its left edge lands at dx + sx0.
    // With dx = -2 and four dirty columns from 0, canvas columns 0 and 1 remain, read from data
    // columns 2 and 3.
    if (!clipSpan(int64_t(dx) + sx0, sx1 - sx0, surface_->width(), cx0, cx1) ||
        !clipSpan(int64_t(dy) + sy0, sy1 - sy0, surface_->height(), cy0, cy1))
        return;
    makeTargetCurrent();
    // What was drawn before lies under the copy.
    flushPending(true);
    if (!surface_->renderContext()) return;
    const int64_t cw = cx1 - cx0, ch = cy1 - cy0;
    std::vector<uint8_t> pixels(size_t(cw * ch * 4));
    for (int64_t row = 0; row < ch; row++) {
        // Subtracting dx and dy turns canvas positions back into data positions; the clipping
        // above keeps them inside the data.
        const uint8_t* from = data + (size_t(cy0 - dy + row) * size_t(w) + size_t(cx0 - dx)) * 4;
        uint8_t* to = pixels.data() + size_t(row * cw * 4);
        for (int64_t i = 0; i < cw; i++, from += 4, to += 4) {
            const uint8_t a = from[3];
            // Scripts supply straight colour, while the surface holds premultiplied pixels.
            to[0] = premultiply(from[0], a);
            to[1] = premultiply(from[1], a);
            to[2] = premultiply(from[2], a);
            to[3] = a;
        }
    }
    GLState::activeTexture(GL_TEXTURE0);
    // The forced flush has already replaced the storage if a resize was waiting, so the upload
    // matches the texture's size.
    GLState::bindTexture(GL_TEXTURE_2D, surface_->texture());
    GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLState::texSubImage2D(GL_TEXTURE_2D, 0, GLint(cx0), GLint(cy0), GLsizei(cw), GLsizei(ch),
                           GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    GLState::bindTexture(GL_TEXTURE_2D, 0);
    // The upload opens no frame, so beginFrame does not mark the snapshot stale and it has to be
    // done here.
    snapshotValid_ = false;
}

std::string Canvas2DContext::snapshotToImage() {
    const WebGLHost* webgl = host_->webgl.get();
    // Without a host encoder the result is an empty string, and no pixels are read.
    if (!webgl || !webgl->encodePngDataUrl) return {};
    const int32_t w = surface_->width(), h = surface_->height();
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    readPixels(0, 0, w, h, pixels.data());
    return webgl->encodePngDataUrl(pixels.data(), w, h, false, w, h);
}

std::string Canvas2DContext::toTempFilePath(int32_t x, int32_t y, int32_t w, int32_t h,
                                            int32_t destW, int32_t destH, bool jpeg,
                                            float quality) {
    const WebGLHost* webgl = host_->webgl.get();
    if (!webgl || !webgl->makeTempFilePath || !webgl->savePixelsToFile) return {};
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * 4 > kMaxPixelBytes) return {};
    // Two names for one file: the pixels are saved under realPath, and the script receives
    // scriptPath.
    std::string realPath, scriptPath;
    if (!webgl->makeTempFilePath(jpeg ? ".jpg" : ".png", realPath, scriptPath)) return {};
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    readPixels(x, y, w, h, pixels.data());
    // Scripts give a quality in (0, 1]; the writer takes 1..100.
    if (!(quality > 0.0f && quality <= 1.0f)) quality = 1.0f;
    // A quality of 0.8 arrives as 80; values such as 0, 1.5 or NaN were replaced by 1 and arrive
    // as 100. A failed save returns an empty path.
    if (!webgl->savePixelsToFile(realPath, pixels.data(), w, h, false, destW, destH, 4, jpeg,
                                 quality * 100.0f))
        return {};
    return scriptPath;
}

// ---- texture sharing ----------------------------------------------------------------------------

void Canvas2DContext::copyToTexture(GLuint texture, GLenum target, GLint level, GLenum) {
    // Gives the given texture level storage of the canvas's size and draws the canvas into it with
    // the copy program. The format argument is ignored, the storage being RGBA. Afterwards the
    // shared framebuffer still has the destination attached; the next bind puts the surface's own
    // texture back.
    RenderContext* rc = surface_->renderContext();
    if (!rc) return;
    makeTargetCurrent();
    // Pending drawing must be in the surface's texture before that is sampled below.
    flushPending(true);
    const DrawingBuffer& copy = rc->copyProgram();
    const int32_t w = surface_->width(), h = surface_->height();
    const GLenum point = bindingPoint(target);
    GLState::activeTexture(GL_TEXTURE0);
    GLState::bindTexture(point, texture);
    GLState::texImage2D(target, level, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLState::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, level);
    GLState::viewport(0, 0, w, h);
    GLState::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLState::clearColor(0, 0, 0, 0);
    GLState::clear(GL_COLOR_BUFFER_BIT);
    if (point != GL_TEXTURE_2D) GLState::bindTexture(point, 0);
    GLState::bindTexture(GL_TEXTURE_2D, surface_->texture());
    // These tests could discard parts of the quad. Blending is off so that the copy replaces
    // colour and alpha as they are.
    GLState::disable(GL_CULL_FACE);
    GLState::disable(GL_DEPTH_TEST);
    GLState::disable(GL_SCISSOR_TEST);
    GLState::disable(GL_STENCIL_TEST);
    GLState::disable(GL_BLEND);
    // Four corners of x, y, u, v: 16 bytes a corner, with the coordinates two floats in. Position
    // -1 pairs with coordinate 0 and 1 with 1 on both axes, so the copy is not flipped.
    static const float kQuad[16] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, 1, 1, 1, 1, -1, 1, 0};
    static const uint16_t kIndices[6] = {2, 1, 0, 1, 2, 3};
    GLState::useProgram(copy.program);
    // With no buffers bound, GL takes the pointer arguments as addresses in memory, here the
    // static arrays. A buffer left bound would turn them into offsets.
    GLState::bindBuffer(GL_ARRAY_BUFFER, 0);
    GLState::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // A location of -1 means the program has no such attribute, which must not be passed on as an
    // index.
    if (copy.aPosition >= 0) {
        GLState::vertexAttribPointer(GLuint(copy.aPosition), 2, GL_FLOAT, GL_FALSE, 16,
                                     uintptr_t(kQuad));
        GLState::enableVertexAttribArray(GLuint(copy.aPosition));
    }
    if (copy.aCoord >= 0) {
        GLState::vertexAttribPointer(GLuint(copy.aCoord), 2, GL_FLOAT, GL_FALSE, 16,
                                     uintptr_t(kQuad + 2));
        GLState::enableVertexAttribArray(GLuint(copy.aCoord));
    }
    GLState::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, uintptr_t(kIndices));
    if (copy.aPosition >= 0) GLState::disableVertexAttribArray(GLuint(copy.aPosition));
    if (copy.aCoord >= 0) GLState::disableVertexAttribArray(GLuint(copy.aCoord));
    GLState::useProgram(0);
    GLState::bindTexture(GL_TEXTURE_2D, 0);
    // The blending the renderer's flush expects of the shared target.
    GLState::enable(GL_BLEND);
}

void Canvas2DContext::copyToSubTexture(GLuint texture, GLenum target, GLint level, GLint xoffset,
                                       GLint yoffset) {
    if (!surface_->renderContext()) return;
    makeTargetCurrent();
    // The forced flush leaves this surface's framebuffer bound, and glCopyTexSubImage2D reads from
    // it. The destination level must already have storage, as only part of it is overwritten.
    flushPending(true);
    const GLenum point = bindingPoint(target);
    GLState::activeTexture(GL_TEXTURE0);
    GLState::bindTexture(point, texture);
    GLState::copyTexSubImage2D(target, level, xoffset, yoffset, 0, 0, surface_->width(),
                               surface_->height());
    GLState::flush();
    GLState::bindTexture(point, 0);
}

WebGLTexture* Canvas2DContext::asTexture() {
    // Returns a copy of the canvas as a texture, with a reference the caller must drop. The copy
    // is reused until a new frame, a change of size or putImageData makes it stale. A stale one is
    // replaced by a new texture, not overwritten, so draw records that still hold the old one keep
    // its picture.
    if (!snapshotValid_) {
        if (!surface_->renderContext()) return nullptr;
        bindAsTarget();
        const GLuint name = GLState::genTexture();
        WebGLTexture* texture = WebGLTexture::wrap(nativeContext(), name, host_->webgl);
        snapshot_.reset(texture);
        texture->dropRef();  // the creation reference: the snapshot holds it now
        GLState::activeTexture(GL_TEXTURE0);
        GLState::bindTexture(GL_TEXTURE_2D, name);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GLState::bindTexture(GL_TEXTURE_2D, 0);
        // This also flushes the open frame, so the snapshot contains everything drawn so far and
        // can be marked valid.
        copyToTexture(name, GL_TEXTURE_2D, 0, GL_RGBA);
        snapshotValid_ = true;
    }
    snapshot_->addRef();
    return snapshot_.get();
}

WebGLTexture* Canvas2DContext::renderIntoTexture(WebGLTexture* holder) {
    // Moves the canvas's picture out as a texture. With no holder the surface's own texture is
    // flushed, detached and wrapped. With one, the holder's texture becomes the target for this
    // flush: it gets cleared storage of the canvas's size and receives the open frame's drawing.
    if (!surface_->renderContext()) return holder;
    makeTargetCurrent();
    // Adopted before the flush, which would otherwise draw into the surface's old texture.
    if (holder) surface_->adoptTexture(holder->name());
    flushPending(true);
    // Detaching also keeps the surface from later deleting a texture that now belongs to the
    // holder or to the new wrapper.
    const GLuint name = surface_->detachTexture();
    snapshotValid_ = false;
    if (holder) return holder;
    return WebGLTexture::wrap(nativeContext(), name, host_->webgl);
}

}  // namespace velto
