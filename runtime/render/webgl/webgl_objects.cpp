/*
 * Frees the GL names behind script WebGL objects, fills a program's shader slots, and keeps a
 * texture's upload record for the image cache. The destructors delete through GLState and skip
 * name 0, which marks an object already deleted, so a name is not freed twice. Each class reaches
 * its script wrapper through a static hook that stays null until the script side sets it. The
 * texture cache's upload helper sits here too and works on raw pixels, not on these objects.
 */
#include "runtime/render/webgl/webgl_objects.h"

#include "port/gl/display.h"
#include "runtime/core/logger.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_sources.h"

namespace velto {

JSClassRef (*WebGLBuffer::jsClass)() = nullptr;
JSClassRef (*WebGLFramebuffer::jsClass)() = nullptr;
JSClassRef (*WebGLRenderbuffer::jsClass)() = nullptr;
JSClassRef (*WebGLShader::jsClass)() = nullptr;
JSClassRef (*WebGLProgram::jsClass)() = nullptr;
JSClassRef (*WebGLTexture::jsClass)() = nullptr;

// Does nothing when no hook is set or the hook yields no class; the native then simply has no
// script object.
void WebGLObject::wrapWith(JSContextRef ctx, JSClassRef (*jsClass)()) {
    if (!jsClass) return;
    if (JSClassRef cls = jsClass()) BoundObject::wrapNew(ctx, cls, this);
}

WebGLBuffer::~WebGLBuffer() {
    if (name() != 0) GLState::deleteBuffer(name());
    setName(0);
}

WebGLFramebuffer::~WebGLFramebuffer() {
    if (name() != 0) GLState::deleteFramebuffer(name());
}

WebGLRenderbuffer::~WebGLRenderbuffer() {
    if (name() != 0) GLState::deleteRenderbuffer(name());
}

WebGLShader::~WebGLShader() {
    if (name() != 0) GLState::deleteShader(name());
}

WebGLProgram::~WebGLProgram() {
    if (name() != 0) GLState::deleteProgram(name());
}

// Picks the slot by shader type and fills it only when empty: a second vertex shader is refused
// until detach has cleared the first.
bool WebGLProgram::attach(WebGLShader* shader) {
    if (!shader || shader->name() == 0) return false;
    WebGLShader** slot = nullptr;
    if (shader->shaderType() == GL_FRAGMENT_SHADER) slot = &fragmentShader_;
    else if (shader->shaderType() == GL_VERTEX_SHADER) slot = &vertexShader_;
    if (!slot || *slot) return false;
    *slot = shader;
    return true;
}

// Compares pointers, so a different shader of the same type leaves the slot alone and gives false.
bool WebGLProgram::detach(WebGLShader* shader) {
    if (!shader || shader->name() == 0) return false;
    WebGLShader** slot = nullptr;
    if (shader->shaderType() == GL_FRAGMENT_SHADER) slot = &fragmentShader_;
    else if (shader->shaderType() == GL_VERTEX_SHADER) slot = &vertexShader_;
    if (!slot || *slot != shader) return false;
    *slot = nullptr;
    return true;
}

WebGLTexture::~WebGLTexture() {
    if (name() != 0) GLState::deleteTexture(name());
    setName(0);
    // Runs after the name is deleted and zeroed, so the cache sees name 0 on the texture it is
    // dropping.
    if (WebGLTextureCache* cache = host_ ? host_->textureCache : nullptr) cache->removeTexture(this);
}

void WebGLTexture::setImageSource(GLenum target, GLint level, GLenum internalFormat,
                                  uint32_t width, uint32_t height, GLenum type, bool premultiply,
                                  bool flipY) {
    target_ = target;
    level_ = level;
    internalFormat_ = internalFormat;
    width_ = width;
    height_ = height;
    type_ = type;
    premultiply_ = premultiply;
    flipY_ = flipY;
    // The cache's use record starts over with the new image; sourcePath_ and restorable_ are left
    // as they were.
    lastUseFrame_ = 0;
    // A new upload is a fresh texture as far as the image cache is concerned.
    queued_ = false;
    releasePending_ = false;
    released_ = false;
}

void WebGLTexture::setSourcePath(const std::string& path) {
    sourcePath_ = path;
    // An empty path replaces the stored one but does not take back an earlier restorable mark.
    if (!path.empty()) restorable_ = true;
}

// ---- host seams ----

void WebGLTextureCache::uploadTightRows(RenderContext* context, GLenum target, GLint level,
                                        GLint internalFormat, GLsizei width, GLsizei height,
                                        GLenum format, GLenum type, const void* pixels,
                                        int32_t maxTextureSize) {
    if (context) context->makeCurrent();
    // A positive limit from the caller wins, then the context's own; 0 means unknown and skips the
    // check.
    const int32_t limit = maxTextureSize > 0 ? maxTextureSize : (context ? context->maxTextureSize() : 0);
    if (limit > 0 && (width > limit || height > limit))
        nativeLog(LogWarning,
                  "The size of textrue(%d,%d) exceeds the limitted size(%d) of this device.",
                  int(width), int(height), int(limit));
    GLStateRecord* record = GLStateRecord::current();
    const GLint alignment = record ? record->unpackAlignment : 4;
    // The rows come without padding. Three RGB byte pixels are 9 bytes a row, but at alignment 4
    // GL would step 12 and read past the data.
    if (alignment != 1) GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLState::texImage2D(target, level, internalFormat, width, height, 0, format, type, pixels);
    // Puts back the script's own setting, which the next upload may rely on.
    if (alignment != 1) GLState::pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

}  // namespace velto
