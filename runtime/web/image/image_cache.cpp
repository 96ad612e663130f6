#include "runtime/web/image/image_cache.h"

#include <algorithm>
#include <chrono>

#include "runtime/core/logger.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_objects.h"
#include "runtime/web/image/image_codec.h"

namespace velto {

GLenum texImage2DChecked(RenderContext* context, GLenum target, GLint level, GLint internalFormat,
                         GLsizei width, GLsizei height, GLint /*border: 0 in ES 2*/, GLenum format, GLenum type,
                         const void* pixels, int32_t maxTextureSize) {
    WebGLTextureCache::uploadTightRows(context, target, level, internalFormat, width, height, format, type, pixels,
                                       maxTextureSize);
    return GLState::getError();
}

namespace {

double millisSince(port::Clock::TimePoint then) {
    return std::chrono::duration<double, std::milli>(port::Clock::current().now() - then).count();
}

}  // namespace

ImageCache::ImageCache(ScreenSource screen) : screen_(std::move(screen)), stamp_(port::Clock::current().now()) {}

ImageCache::~ImageCache() = default;

RenderContext* ImageCache::screen() const { return screen_ ? screen_() : nullptr; }

void ImageCache::addTexture(WebGLTexture* texture) {
    if (texture) textures_.push_back(texture);
}

void ImageCache::removeTexture(WebGLTexture* texture) {
    if (!texture) return;
    auto t = std::find(textures_.begin(), textures_.end(), texture);
    if (t != textures_.end()) textures_.erase(t);
    // A texture re-uploaded while queued may have been queued again: drop every entry.
    queue_.erase(std::remove(queue_.begin(), queue_.end(), texture), queue_.end());
    if (current_ == texture) current_ = nullptr;
}

void ImageCache::setCurrentTexture(WebGLTexture* texture) { current_ = texture; }

void ImageCache::uploadPlaceholder(GLenum internalFormat, GLenum type) {
    static const uint8_t kZeros[8] = {};
    GLState::texImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), 1, 1, 0, internalFormat, type, kZeros);
}

void ImageCache::uploadImage(GLenum target, GLint level, GLenum internalFormat, GLenum type,
                             WebGLImageSource* image, bool premultiply, bool flipY, int32_t maxTextureSize) {
    WebGLTexture* texture = current_;
    if (!texture || !image) return;
    int32_t width = image->imageWidth();
    int32_t height = image->imageHeight();
    const int components = componentsForGLFormat(internalFormat);
    const std::string path = image->imageFilePath();
    // The file may have been rewritten since its probe: what is uploaded is what was decoded.
    void* filePixels = nullptr;
    if (!path.empty()) {
        int decodedWidth = 0, decodedHeight = 0;
        filePixels = decodeImageFile(path, &decodedWidth, &decodedHeight, type, components, premultiply, flipY);
        if (filePixels) {
            width = decodedWidth;
            height = decodedHeight;
            image->imageFileDecoded();
        }
    }
    texture->setImageSource(target, level, internalFormat, uint32_t(width), uint32_t(height), type, premultiply,
                            flipY);
    // A new upload puts the texture back to plain uploaded; a queue entry left over is dropped
    // by the next pass.
    texture->setReleasePending(false);
    texture->setReleased(false);
    // Release and restore work on level 0 of a texture bound to GL_TEXTURE_2D, so only such an
    // upload can come back from its file; any other upload (memory image, cube face, mipmap
    // level) forgets an earlier file, which would otherwise come back in place of this image.
    const bool restorable = !path.empty() && target == GL_TEXTURE_2D && level == 0;
    texture->setSourcePath(restorable ? path : std::string());
    // Uploads go into the texture bound in the uploading context, which is current: every
    // context has its own bindings (the screen's may hold a presented target texture), so making
    // another current would upload into whatever that one has bound.
    if (!path.empty()) {
        void* pixels = filePixels;
        const GLenum error = texImage2DChecked(nullptr, target, level, GLint(internalFormat), width, height, 0,
                                               internalFormat, type, pixels, maxTextureSize);
        freeImagePixels(pixels);
        if (error == GL_OUT_OF_MEMORY && restorable) {
            // Counts as released: drawn, it is queued and re-created from its file by a pass.
            uploadPlaceholder(texture->internalFormat(), type);
            texture->setLastUseFrame(kUseStamp);
            texture->setReleasePending(false);
            texture->setReleased(true);
        }
        return;
    }
    WebGLImageSource::Pixels pixels;
    image->decodePixels(type, components, premultiply, flipY, pixels);
    // A failed decode still gives the texture storage of the image's size.
    WebGLTextureCache::uploadTightRows(nullptr, target, level, GLint(internalFormat), width, height, internalFormat,
                                       type, pixels.bytes.empty() ? nullptr : pixels.bytes.data(), maxTextureSize);
}

void ImageCache::enqueue(WebGLTexture* texture) {
    if (texture->queued()) return;
    texture->setQueued(true);
    queue_.push_back(texture);
}

void ImageCache::drawElements(GLenum mode, GLsizei count, GLenum type, uintptr_t offset) {
    if (WebGLTexture* texture = current_) {
        if (texture->releasePending() || texture->released()) {
            texture->setReleasePending(false);
            enqueue(texture);
        }
        texture->setLastUseFrame(kUseStamp);
    }
    GLState::drawElements(mode, count, type, offset);
}

void ImageCache::onMemoryWarning(bool low) {
    if (low == lowMemory_) return;
    lowMemory_ = low;
    if (!low) return;
    sweep();
    evictionPass();
}

void ImageCache::sweep() {
    for (WebGLTexture* texture : textures_) {
        // A texture whose last upload forgot its file (an empty path) has nothing to come back from.
        if (!texture->restorable() || texture->sourcePath().empty()) continue;
        if (!texture->releasePending() && texture->lastUseFrame() != kUseStamp) {
            texture->setReleasePending(true);
            enqueue(texture);
        } else if (texture->released() && texture->lastUseFrame() == kUseStamp) {
            enqueue(texture);
        }
    }
}

void ImageCache::release(WebGLTexture* texture) {
    GLState::bindTexture(GL_TEXTURE_2D, texture->name());
    uploadPlaceholder(texture->internalFormat(), texture->type());
    texture->setReleased(true);
}

void ImageCache::restore(WebGLTexture* texture) {
    const GLenum format = texture->internalFormat();
    int width = 0, height = 0;
    void* pixels = decodeImageFile(texture->sourcePath(), &width, &height, texture->type(),
                                   componentsForGLFormat(format), texture->premultiply(), texture->flipY());
    if (!pixels) {
        // Its file is gone or broken: it keeps the placeholder and stays released.
        nativeLog(LogWarning, "restore failed, keeping the placeholder: %s", texture->sourcePath().c_str());
        return;
    }
    GLState::bindTexture(GL_TEXTURE_2D, texture->name());
    const GLenum error = texImage2DChecked(screen(), GL_TEXTURE_2D, texture->level(), GLint(format), width, height,
                                           0, format, texture->type(), pixels);
    freeImagePixels(pixels);
    if (error == GL_OUT_OF_MEMORY) {
        nativeLog(LogWarning, "restore  still out of memory %s", texture->sourcePath().c_str());
        uploadPlaceholder(format, texture->type());
        texture->setReleasePending(false);
        texture->setReleased(true);
        return;
    }
    texture->setReleased(false);
}

void ImageCache::evictionPass() {
    if (queue_.empty()) {
        stamp_ = port::Clock::current().now();
        return;
    }
    RenderContext* screenContext = screen();
    if (screenContext) screenContext->makeCurrent();
    // The binds of the pass are undone at its end.
    const GLStateRecord* record = GLStateRecord::current();
    const GLuint bound = record ? GLStateRecord::boundTexture(record->activeUnit, GL_TEXTURE_2D) : 0;
    while (!queue_.empty()) {
        WebGLTexture* texture = queue_.front();
        queue_.pop_front();
        const bool pending = texture->releasePending();
        const bool released = texture->released();
        texture->setQueued(false);
        if (pending == released) continue;
        if (pending) {
            release(texture);
        } else {
            restore(texture);
        }
        if (millisSince(stamp_) > kPassBudgetMillis) break;
    }
    if (screenContext || record) GLState::bindTexture(GL_TEXTURE_2D, bound);
    stamp_ = port::Clock::current().now();
}

}  // namespace velto
