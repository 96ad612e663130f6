/*
 * Implements the life of a WebGL context: attaching to a render context, sizing and reading back
 * the drawing buffer, and making and deleting GL objects. A context draws either straight to the
 * screen's render context or to a child of its own, whose colour attachment is targetTexture_.
 * attachRenderContext makes that choice and attachTo sets up the state; later, resize reallocates
 * the target and drawToDrawingBuffer shows it on the screen. GL work has to run with the right
 * context current, and code that borrows a texture or framebuffer binding puts the earlier one
 * back from the GLStateRecord shadow.
 */
#include "runtime/render/webgl/webgl_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/gl/display.h"
#include "runtime/core/current_context.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto {

// Null until registerWebGLClasses has run; until then createJsObject makes no script object.
JSClassRef (*WebGLContext::jsClass)() = nullptr;

void webglError(const char* op, const char* glError, const char* message) {
    nativeLog(LogError, "WebGL.%s: Error(%s): %s", op, glError, message);
}

namespace {

// Read-backs larger than this are refused rather than attempted: a drawing buffer is clamped to
// the texture limit, but a screen-scaled rectangle from a script is not.
constexpr uint64_t kMaxReadBackBytes = uint64_t(1) << 31;

// Binds the context's own framebuffer for a read-back or an attachment and puts the script's
// binding back afterwards, so that a script's framebuffer object never receives our work.
class DefaultFramebufferScope {
public:
    // The previous binding comes from the shadow record, not from a GL query, and counts as 0 when
    // there is no record. Nothing is bound, here or in the destructor, when the wanted framebuffer
    // is already in place.
    explicit DefaultFramebufferScope(GLuint framebuffer) {
        GLStateRecord* record = GLStateRecord::current();
        previous_ = record ? record->framebuffer : 0;
        changed_ = previous_ != framebuffer;
        if (changed_) GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    ~DefaultFramebufferScope() {
        if (changed_) GLState::bindFramebuffer(GL_FRAMEBUFFER, previous_);
    }
    // A copy would restore the binding a second time, possibly over a newer one.
    DefaultFramebufferScope(const DefaultFramebufferScope&) = delete;
    DefaultFramebufferScope& operator=(const DefaultFramebufferScope&) = delete;

private:
    GLuint previous_ = 0;
    bool changed_ = false;
};

// Rows of RGBA8 pixels read back from the bound framebuffer; empty when the size is refused.
std::vector<uint8_t> readRgba(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return {};
    // Widened before multiplying: two int32 sides times 4 still fit in 64 bits. 23170x23170 needs
    // 2147395600 bytes and passes the 2147483648 limit, 23171x23171 needs 2147580964 and is
    // refused.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes > kMaxReadBackBytes) {
        nativeLog(LogError, "WebGL read-back of %dx%d refused: too large", width, height);
        return {};
    }
    std::vector<uint8_t> pixels(bytes);
    GLStateRecord* record = GLStateRecord::current();
    // With alignment 8, a 3x2 read would pad the first 12-byte row to 16 and end at byte 28 of a
    // 24-byte buffer. Alignments of 1, 2 and 4 add nothing to RGBA rows, so they stay as they are.
    const GLint pack = record ? record->packAlignment : 4;
    // RGBA rows are whole words; a wider alignment would pad odd rows past the buffer.
    if (pack > 4) GLState::pixelStorei(GL_PACK_ALIGNMENT, 4);
    GLState::flush();
    GLState::readPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (pack > 4) GLState::pixelStorei(GL_PACK_ALIGNMENT, pack);
    return pixels;
}

// Swaps rows from both ends towards the middle through one scratch row; with 3 rows, 0 and 2
// change places and 1 stays. Zero rows needs its own case because rows - 1 would wrap to a huge
// unsigned value.
void flipRows(uint8_t* pixels, uint64_t rowBytes, uint64_t rows) {
    std::vector<uint8_t> scratch(rowBytes);
    for (uint64_t top = 0, bottom = rows ? rows - 1 : 0; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + top * rowBytes;
        uint8_t* b = pixels + bottom * rowBytes;
        std::memcpy(scratch.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, scratch.data(), rowBytes);
    }
}

}  // namespace

// A null host becomes an empty WebGLHost, so host_ can be dereferenced everywhere while its
// callbacks still need a check. Without a canvas the context attaches at once and keeps its
// initial size. A main canvas is given the screen directly, skipping the choice in
// attachRenderContext; for another canvas only the size is stored here.
WebGLContext::WebGLContext(std::shared_ptr<const WebGLHost> host, RenderingContextOwner* canvas,
                           uint32_t contextFlags)
    : RenderingContext(canvas, kWebGL, CurrentContext::context()),
      host_(host ? std::move(host) : std::make_shared<const WebGLHost>()),
      contextFlags_(contextFlags) {
    if (!canvas) {
        attachRenderContext(nullptr);
        return;
    }
    if (canvas->isMainCanvas()) attachRenderContext(screenContext());
    const int32_t w = canvas->canvasWidth(), h = canvas->canvasHeight();
    resize(uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0)));
}

WebGLContext::~WebGLContext() {
    // Objects let go here delete their GL names in this context's share group.
    if (renderContext_) renderContext_->makeCurrent();
    // The slots are emptied while renderContext_ still exists and is current, so this has to stay
    // ahead of the release of the own render context below.
    currentProgram_.reset(nullptr);
    for (WebGLSlot<WebGLBuffer>& attribBuffer : attribBuffers_) attribBuffer.reset(nullptr);
    arrayBuffer_.reset(nullptr);
    elementArrayBuffer_.reset(nullptr);
    renderbuffer_.reset(nullptr);
    framebuffer_.reset(nullptr);
    targetTexture_.reset(nullptr);
    batchEntry.reset();
    if (extensionRegistry && extensionRegistryDeleter) extensionRegistryDeleter(extensionRegistry);
    extensionRegistry = nullptr;
    if (ownRenderContext_) {
        // The child's reference to its source (this) was given back when it was taken (see
        // attachTo); the child drops it once more as it goes, which must not reach zero again.
        addRef();
        addRef();
        ownRenderContext_.reset();
    }
    // May have pointed at the child destroyed just above, or at the screen's context, which is not
    // owned here.
    renderContext_ = nullptr;
}

void WebGLContext::createJsObject(JSContextRef ctx) {
    if (!jsClass) return;
    if (JSClassRef cls = jsClass()) BoundObject::wrapNew(ctx, cls, this);
}

RenderContext* WebGLContext::screenContext() const {
    return host_->screenContext ? host_->screenContext(nativeContext()) : nullptr;
}

// A render context without a parent is the screen's own; a child draws into a texture instead.
bool WebGLContext::onScreen() const {
    return renderContext_ && !renderContext_->parent();
}

// ---- attaching ----

void WebGLContext::attachRenderContext(RenderContext* rc) {
    // A context attaches once; its render context is part of what scripts already drew.
    if (renderContext_) return;
    if (!rc) {
        RenderContext* screen = screenContext();
        if (!screen) {
            nativeLog(LogError, "WebGL: no screen render context to attach to");
            return;
        }
        const WebGLHost& host = *host_;
        int mode = 0;
        // The host's callback takes precedence over the script host; with neither, the mode stays
        // 0.
        if (host.runtimeMode) mode = host.runtimeMode(nativeContext());
        else if (ScriptHost* scriptHost = CurrentContext::host()) mode = scriptHost->runtimeMode();
        // The screen can be drawn to directly by one source only. Mode 1, or a screen that already
        // has a source, leads to a child context with its own target texture.
        if (mode == 1 || screen->source()) {
            ownRenderContext_ = std::make_unique<RenderContext>(screen, contextFlags_);
            rc = ownRenderContext_.get();
        } else {
            rc = screen;
        }
    }
    attachTo(rc);
}

// Makes rc this context's render context for good. renderContext_ has to be set before the set-up
// further down, because bindTargetTexture returns without doing anything while it is null.
void WebGLContext::attachTo(RenderContext* rc) {
    rc->setSource(this);
    // An own render context is part of this context: its reference back would keep both alive
    // forever, so it does not count.
    if (rc == ownRenderContext_.get()) dropRef();
    renderContext_ = rc;

    rc->makeCurrent();
    GLState::getIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewportDims_);
    GLint maxSize = 0;
    GLState::getIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // The driver's own limit is kept apart from the capped one. With a driver limit of 16384 and a
    // cap of 4096, glMaxTextureSize_ is 16384 and maxTextureSize_ 4096; a cap of 0 or less changes
    // nothing.
    glMaxTextureSize_ = maxSize;
    GLState::getIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &glMaxCubeMapTextureSize_);
    GLState::getIntegerv(GL_MAX_RENDERBUFFER_SIZE, &glMaxRenderbufferSize_);
    if (port::gl::sizeCap() > 0) maxSize = std::min(maxSize, port::gl::sizeCap());
    maxTextureSize_ = maxSize;
    defaultFramebuffer_ = rc->framebuffer();
    // These are the initial values WebGL promises a script.
    unpackPremultiplyAlpha_ = false;
    depthMask_ = true;
    clearDepth_ = 1.0f;
    clearStencil_ = 0;
    followDrawingBuffer();

    rc->makeCurrent();
    // The screen context brings its own framebuffer, so it needs no target texture and
    // targetTexture_ stays empty.
    if (!rc->parent()) {
        rc->applyViewport(true);
        return;
    }
    WebGLTexture* texture = createTexture();
    targetTexture_.reset(texture);
    texture->dropRef();  // the slot holds it now
    // Set up on the side: the script never finds its drawing buffer bound as a texture of its
    // own (an upload before its first bindTexture would otherwise land in it).
    GLStateRecord* record = GLStateRecord::current();
    const uint32_t unit = record ? record->activeUnit : 0;
    const uint32_t previous = GLStateRecord::boundTexture(unit, GL_TEXTURE_2D);
    GLState::bindTexture(GL_TEXTURE_2D, texture->name());
    // The target has a single level. GL's default minifying filter expects mipmaps and would make
    // the texture incomplete, and ES 2 also demands edge clamping for sizes that are not powers of
    // two.
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLState::bindTexture(GL_TEXTURE_2D, previous);
    bindTargetTexture();
    // A fresh child draws at its drawing-buffer size (its viewport follows it on resize).
    rc->setSize(width_, height_);
    {
        DefaultFramebufferScope scope(defaultFramebuffer_);
        rc->applySize(width_, height_);
    }
}

void WebGLContext::bindTargetTexture() {
    WebGLTexture* texture = targetTexture_.get();
    if (!texture || !renderContext_) return;
    renderContext_->makeCurrent();
    // (Re)allocates the target at the drawing-buffer size without disturbing the script's
    // binding of TEXTURE_2D on the active unit.
    GLStateRecord* record = GLStateRecord::current();
    // Both the object and the GL name are saved, since the shadow record and GL itself are changed
    // and restored separately. Slot 0 of a unit is its TEXTURE_2D binding.
    BoundObject* previous = nullptr;
    GLuint previousName = 0;
    if (record && record->activeUnit < record->textureUnits.size()) {
        previous = record->textureUnits[record->activeUnit].objects[0];
        previousName = record->textureUnits[record->activeUnit].names[0];
    }
    // Putting the target into the shadow may release the shadow's reference to the script's
    // texture, perhaps the last one; this reference keeps the object alive until it is bound
    // again.
    if (previous) previous->addRef();
    GLStateRecord::setBoundTexture(GL_TEXTURE_2D, texture, texture->name());
    GLState::bindTexture(GL_TEXTURE_2D, texture->name());
    // Null pixels allocate storage at the current size without uploading anything, so what was
    // drawn before a resize is not carried over.
    texImage2DInternal(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width_), GLsizei(height_), 0, GL_RGBA,
                       GL_UNSIGNED_BYTE, nullptr);
    renderContext_->makeCurrent();
    // The attachment is made on the context's own framebuffer, even if the script has one of its
    // own bound at the moment.
    if (texture->name() != 0) {
        DefaultFramebufferScope scope(defaultFramebuffer_);
        GLState::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      texture->name(), 0);
    }
    GLState::bindTexture(GL_TEXTURE_2D, previousName);
    GLStateRecord::setBoundTexture(GL_TEXTURE_2D, previous, previousName);
    if (previous) previous->dropRef();
}

void WebGLContext::followDrawingBuffer() {
    // A script that never set them draws to the whole drawing buffer, in canvas pixels (the
    // screen maps them into view pixels itself).
    const int32_t w = int32_t(std::min<uint32_t>(width_, INT32_MAX));
    // Sizes are unsigned but the viewport and scissor are signed, so larger values stop at
    // INT32_MAX instead of turning negative.
    const int32_t h = int32_t(std::min<uint32_t>(height_, INT32_MAX));
    // Viewport and scissor are tracked separately: a script that set just its viewport keeps it
    // across a resize, while its scissor goes on following the drawing buffer.
    if (!viewportSet_) {
        RenderingContext::viewport[0] = RenderingContext::viewport[1] = 0;
        RenderingContext::viewport[2] = w;
        RenderingContext::viewport[3] = h;
    }
    if (!scissorSet_) {
        RenderingContext::scissor[0] = RenderingContext::scissor[1] = 0;
        RenderingContext::scissor[2] = w;
        RenderingContext::scissor[3] = h;
    }
}

// ---- the drawing buffer ----

void WebGLContext::resize(uint32_t width, uint32_t height) {
    // An unchanged size leaves the storage and its contents alone.
    if (width == width_ && height == height_) return;
    // Before attaching there is nothing to allocate; attachTo picks up the stored size later.
    if (!renderContext_) {
        width_ = width;
        height_ = height;
        return;
    }
    const int32_t limit = renderContext_->maxTextureSize();
    if (limit > 0 && (width > uint32_t(limit) || height > uint32_t(limit))) {
        nativeLog(LogWarning, "CanvasResize(%d, %d) exceeds the limitted size(%d) of this device.",
                  int32_t(std::min<uint32_t>(width, INT32_MAX)),
                  int32_t(std::min<uint32_t>(height, INT32_MAX)), limit);
        // Each side is clamped by itself, so the proportions can change: at a limit of 4096,
        // 5000x1000 becomes 4096x1000.
        width = std::min(width, uint32_t(limit));
        height = std::min(height, uint32_t(limit));
    }
    width_ = width;
    height_ = height;
    followDrawingBuffer();
    if (!ownRenderContext_) {
        // Another context may have become the screen's source since this one attached, and its
        // viewport must not be touched.
        if (renderContext_->source() == this) renderContext_->applyViewport(true);
        return;
    }
    // The child gets its size first, then the target is reallocated, and last the size is applied
    // with the context's own framebuffer bound.
    ownRenderContext_->setSize(width, height);
    bindTargetTexture();
    renderContext_->makeCurrent();
    DefaultFramebufferScope scope(defaultFramebuffer_);
    ownRenderContext_->applySize(width, height);
}

std::string WebGLContext::snapshotToImage() {
    bindAsTarget();
    if (!renderContext_) return {};
    int32_t w = int32_t(std::min<uint32_t>(width_, INT32_MAX));
    int32_t h = int32_t(std::min<uint32_t>(height_, INT32_MAX));
    // The screen's framebuffer is measured in view pixels. At a scale of 2 a 300x150 canvas is
    // read as 600x300, and the encoder is given both sizes.
    if (onScreen()) {
        w = ScreenAdapter::truncToInt(double(w) * ScreenAdapter::getScaleX());
        h = ScreenAdapter::truncToInt(double(h) * ScreenAdapter::getScaleY());
    }
    std::vector<uint8_t> pixels;
    {
        DefaultFramebufferScope scope(defaultFramebuffer_);
        pixels = readRgba(0, 0, w, h);
    }
    const WebGLHost& host = *host_;
    // An empty read-back covers a zero size as well as a refused one; the caller gets an empty
    // string for either.
    if (pixels.empty() || !host.encodePngDataUrl) return {};
    // GL's rows come bottom-up in both attachment modes.
    return host.encodePngDataUrl(pixels.data(), w, h, true, int(width_), int(height_));
}

std::string WebGLContext::toTempFilePathSync(int32_t x, int32_t y, int32_t width, int32_t height,
                                             int32_t destWidth, int32_t destHeight, bool isJpeg,
                                             float quality) {
    bindAsTarget();
    if (!renderContext_) return {};
    const WebGLHost& host = *host_;
    std::string realPath, scriptPath;
    // The path is requested last, so no temporary name is asked for when there is no writer to
    // fill it.
    if (!host.makeTempFilePath || !host.savePixelsToFile ||
        !host.makeTempFilePath(isJpeg ? ".jpg" : ".png", realPath, scriptPath)) {
        nativeLog(LogError, "WebGL.toTempFilePath: no temporary file");
        return {};
    }
    // The rectangle comes in canvas pixels. It needs mapping for the screen only, since a child's
    // framebuffer already has the drawing-buffer size.
    if (onScreen()) {
        int32_t rect[4] = {x, y, width, height};
        ScreenAdapter::canvasRectToView(rect);
        x = rect[0], y = rect[1], width = rect[2], height = rect[3];
    }
    std::vector<uint8_t> pixels;
    {
        DefaultFramebufferScope scope(defaultFramebuffer_);
        pixels = readRgba(x, y, width, height);
    }
    if (pixels.empty()) return {};
    // Scripts give a quality in (0, 1]; the writer takes 1..100.
    if (!(quality > 0.0f && quality <= 1.0f)) quality = 1.0f;
    const bool saved = host.savePixelsToFile(realPath, pixels.data(), width, height, true,
                                             destWidth, destHeight, 4, isJpeg, quality * 100.0f);
    if (!saved) {
        nativeLog(LogError, "WebGL.toTempFilePath: writing %s failed", realPath.c_str());
        return {};
    }
    // The file is written under the real path, but the script is handed only the path meant for
    // it.
    return scriptPath;
}

// Redefines the whole texture image, whereas copyToSubTexture writes into storage that must
// already exist at the given offset.
void WebGLContext::copyToTexture(GLuint texture, GLenum target, GLint level,
                                 GLenum internalFormat) {
    copyDrawingBuffer(texture, target, level, internalFormat, false, 0, 0);
}

void WebGLContext::copyToSubTexture(GLuint texture, GLenum target, GLint level, GLint xoffset,
                                    GLint yoffset) {
    copyDrawingBuffer(texture, target, level, 0, true, xoffset, yoffset);
}

void WebGLContext::copyDrawingBuffer(GLuint texture, GLenum target, GLint level,
                                     GLenum internalFormat, bool sub, GLint xoffset,
                                     GLint yoffset) {
    bindAsTarget();
    if (!renderContext_) return;
    // The target may be one face of a cube map, while binding takes the cube map itself, so the
    // two are kept apart.
    const GLenum binding = GLStateRecord::textureTarget(target);
    GLStateRecord* record = GLStateRecord::current();
    const uint32_t unit = record ? record->activeUnit : 0;
    const uint32_t previousName = GLStateRecord::boundTexture(unit, binding);
    GLState::bindTexture(binding, texture);
    const GLsizei w = GLsizei(std::min<uint32_t>(width_, INT32_MAX));
    const GLsizei h = GLsizei(std::min<uint32_t>(height_, INT32_MAX));
    {
        DefaultFramebufferScope scope(defaultFramebuffer_);
        // A child's target can be copied by GL without leaving the GPU. The screen's pixels go
        // through memory instead: read, turned over row by row and uploaded.
        if (ownRenderContext_) {
            if (sub) glCopyTexSubImage2D(target, level, xoffset, yoffset, 0, 0, w, h);
            else glCopyTexImage2D(target, level, internalFormat, 0, 0, w, h, 0);
        } else {
            std::vector<uint8_t> pixels = readRgba(0, 0, w, h);
            if (!pixels.empty()) {
                flipRows(pixels.data(), uint64_t(w) * 4, uint64_t(h));
                // Same arithmetic as for packing: an unpack alignment of 8 would make GL expect
                // padding that the tightly packed rows do not have.
                const GLint unpack = record ? record->unpackAlignment : 4;
                if (unpack > 4) GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
                if (sub)
                    GLState::texSubImage2D(target, 0, xoffset, yoffset, w, h, GL_RGBA,
                                           GL_UNSIGNED_BYTE, pixels.data());
                else
                    GLState::texImage2D(target, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                        pixels.data());
                if (unpack > 4) GLState::pixelStorei(GL_UNPACK_ALIGNMENT, unpack);
            }
        }
    }
    GLState::bindTexture(binding, previousName);
}

WebGLTexture* WebGLContext::asTexture() {
    bindAsTarget();
    // Still without a render context there is nothing to copy, and the caller gets null.
    if (!renderContext_) return nullptr;
    WebGLTexture* texture = WebGLTexture::wrap(nativeContext(), GLState::genTexture(), host_);
    // Unit 0 for the set-up; the script's active unit comes back afterwards.
    GLStateRecord* record = GLStateRecord::current();
    const uint32_t previousUnit = record ? record->activeUnit : 0;
    GLState::activeTexture(GL_TEXTURE0);
    GLState::bindTexture(GL_TEXTURE_2D, texture->name());
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLState::bindTexture(GL_TEXTURE_2D, 0);
    // Runs while unit 0 is active, so the binding that the copy saves and restores is the 0 just
    // set there.
    copyToTexture(texture->name(), GL_TEXTURE_2D, 0, GL_RGBA);
    if (previousUnit != 0) GLState::activeTexture(GL_TEXTURE0 + previousUnit);
    return texture;
}

// Makes this context the one the screen shows. On a screen without a source, an unattached context
// attaches to it directly and one already drawing there takes the source back. In the remaining
// cases the screen presents this context's target texture, which requires an own render context.
void WebGLContext::drawToDrawingBuffer() {
    RenderContext* screen = screenContext();
    if (!screen) return;
    if (!screen->source()) {
        if (!renderContext_) {
            attachTo(screen);
            return;
        }
        if (renderContext_ == screen) {
            screen->setSource(this);
            return;
        }
    }
    if (screen->source() == this) return;
    // Another context has the screen: this one shows its own target texture there.
    if (!renderContext_) attachRenderContext(nullptr);
    if (!targetTexture_) {
        nativeLog(LogWarning, "WebGL.drawToDrawingBuffer: the screen shows another context");
        return;
    }
    screen->setSource(this);
    screen->setPresentTexture(targetTexture_.get()->name(), false);
}

void WebGLContext::setCanvasWidth(int32_t width) {
    // With an owner the request goes to the canvas and this context's own size is not changed
    // here; a context without a canvas resizes itself.
    if (RenderingContextOwner* owner = canvas()) {
        owner->setCanvasWidth(width);
        return;
    }
    // A negative width would wrap in the cast, -1 becoming 4294967295.
    if (width < 0) return;
    resize(uint32_t(width), height_);
}

void WebGLContext::setCanvasHeight(int32_t height) {
    if (RenderingContextOwner* owner = canvas()) {
        owner->setCanvasHeight(height);
        return;
    }
    if (height < 0) return;
    resize(width_, uint32_t(height));
}

void WebGLContext::addCompressedFormat(uint32_t format) {
    bindAsTarget();
    // Keeps formats in the order they were first added, each once, however often an extension is
    // enabled.
    if (std::find(compressedFormats_.begin(), compressedFormats_.end(), format) ==
        compressedFormats_.end())
        compressedFormats_.push_back(format);
}

// ---- objects ----

WebGLBuffer* WebGLContext::createBuffer() {
    // Binding first makes sure the new name is generated in this context; the other create and
    // delete calls start this way for the same reason.
    bindAsTarget();
    return new WebGLBuffer(nativeContext(), GLState::genBuffer());
}

WebGLFramebuffer* WebGLContext::createFramebuffer() {
    bindAsTarget();
    return new WebGLFramebuffer(nativeContext(), GLState::genFramebuffer());
}

WebGLProgram* WebGLContext::createProgram() {
    bindAsTarget();
    return new WebGLProgram(nativeContext(), GLState::createProgram());
}

WebGLRenderbuffer* WebGLContext::createRenderbuffer() {
    bindAsTarget();
    return new WebGLRenderbuffer(nativeContext(), GLState::genRenderbuffer());
}

WebGLShader* WebGLContext::createShader(GLenum type) {
    bindAsTarget();
    // Mesa's context is a later ES underneath and would make compute shaders too; a program
    // linked from one answers its work-group-size query with three values.
    if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) {
        refuse("createShader", GL_INVALID_ENUM, "invalid shader type");
        // The script still gets a shader object, but one with name 0 that no GL shader stands
        // behind.
        return new WebGLShader(nativeContext(), 0, type);
    }
    return new WebGLShader(nativeContext(), GLState::createShader(type), type);
}

WebGLTexture* WebGLContext::createTexture() {
    bindAsTarget();
    WebGLTexture* texture = new WebGLTexture(nativeContext(), GLState::genTexture(), host_);
    // deleteTexture takes the texture out of the cache again.
    if (WebGLTextureCache* cache = host_->textureCache) cache->addTexture(texture);
    return texture;
}

void WebGLContext::deleteBuffer(WebGLBuffer* buffer) {
    if (!buffer) return;
    bindAsTarget();
    GLState::deleteBuffer(buffer->name());
    // The script may hold the object long after its GL name is gone. With the name at 0, a second
    // delete cannot hit a newer buffer that was given the same number.
    buffer->setName(0);
    if (arrayBuffer_.get() == buffer) arrayBuffer_.reset(nullptr);
    else if (elementArrayBuffer_.get() == buffer) elementArrayBuffer_.reset(nullptr);
}

void WebGLContext::deleteFramebuffer(WebGLFramebuffer* framebuffer) {
    if (!framebuffer) return;
    bindAsTarget();
    GLState::deleteFramebuffer(framebuffer->name());
    framebuffer->setName(0);
    // Goes through bindFramebuffer rather than just emptying the slot: GL falls back to
    // framebuffer 0 when the bound one is deleted, and the drawing buffer may have another name.
    if (framebuffer_.get() == framebuffer) bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}

void WebGLContext::deleteProgram(WebGLProgram* program) {
    if (!program) return;
    bindAsTarget();
    GLState::deleteProgram(program->name());
    program->setName(0);
    if (currentProgram_.get() == program) currentProgram_.reset(nullptr);
}

void WebGLContext::deleteRenderbuffer(WebGLRenderbuffer* renderbuffer) {
    if (!renderbuffer) return;
    bindAsTarget();
    GLState::deleteRenderbuffer(renderbuffer->name());
    renderbuffer->setName(0);
    if (renderbuffer_.get() == renderbuffer) renderbuffer_.reset(nullptr);
}

void WebGLContext::deleteShader(WebGLShader* shader) {
    if (!shader) return;
    bindAsTarget();
    GLState::deleteShader(shader->name());
    // No slot of the context holds shaders, so there is nothing else to let go of; GL itself keeps
    // a deleted shader while it is attached to a program.
    shader->setName(0);
}

void WebGLContext::deleteTexture(WebGLTexture* texture) {
    if (!texture) return;
    bindAsTarget();
    // Read before the object's name is cleared, because the GL delete below still needs it.
    const GLuint name = texture->name();
    texture->setName(0);
    // Keep it alive while the shadow lets go of it (the shadow may hold the last reference).
    texture->addRef();
    if (name != 0) GLState::deleteTexture(name);
    GLStateRecord::forgetTexture(texture);
    if (WebGLTextureCache* cache = host_->textureCache) cache->removeTexture(texture);
    texture->dropRef();
}

}  // namespace velto
