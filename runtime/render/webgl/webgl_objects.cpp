#include "runtime/render/webgl/webgl_objects.h"

#include "port/gl/display.h"
#include "runtime/core/logger.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/webgl/webgl_sources.h"

namespace velto {

JSClassRef (*WebGLBuffer::jsClass)() = nullptr;
JSClassRef (*WebGLFramebuffer::jsClass)() = nullptr;
JSClassRef (*WebGLRenderbuffer::jsClass)() = nullptr;
JSClassRef (*WebGLShader::jsClass)() = nullptr;
JSClassRef (*WebGLProgram::jsClass)() = nullptr;
JSClassRef (*WebGLTexture::jsClass)() = nullptr;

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

bool WebGLProgram::attach(WebGLShader* shader) {
    if (!shader || shader->name() == 0) return false;
    WebGLShader** slot = nullptr;
    if (shader->shaderType() == GL_FRAGMENT_SHADER) slot = &fragmentShader_;
    else if (shader->shaderType() == GL_VERTEX_SHADER) slot = &vertexShader_;
    if (!slot || *slot) return false;
    *slot = shader;
    return true;
}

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
    lastUseFrame_ = 0;
    // A new upload is a fresh texture as far as the image cache is concerned.
    queued_ = false;
    releasePending_ = false;
    released_ = false;
}

void WebGLTexture::setSourcePath(const std::string& path) {
    sourcePath_ = path;
    if (!path.empty()) restorable_ = true;
}

// ---- host seams ----

GLenum WebGLTextureCache::uploadPixels(GLenum target, GLint level, GLenum internalFormat,
                                       GLenum format, GLenum type,
                                       const WebGLImageSource::Pixels& pixels,
                                       int32_t maxTextureSize) {
    if (maxTextureSize > 0 && (pixels.width > maxTextureSize || pixels.height > maxTextureSize))
        nativeLog(LogWarning,
                  "The size of textrue(%d,%d) exceeds the limitted size(%d) of this device.",
                  pixels.width, pixels.height, maxTextureSize);
    GLStateRecord* record = GLStateRecord::current();
    const GLint alignment = record ? record->unpackAlignment : 4;
    // Decoded rows are tightly packed: RGBA8 rows are whole words but not whole double words
    // (a script may set 8), and 16-bit rows are not even whole words.
    const bool realign = alignment != 1;
    if (realign) GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLState::texImage2D(target, level, GLint(internalFormat), pixels.width, pixels.height, 0,
                        format, type, pixels.bytes.empty() ? nullptr : pixels.bytes.data());
    const GLenum error = GLState::getError();
    if (realign) GLState::pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return error;
}

}  // namespace velto
