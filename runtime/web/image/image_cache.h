#pragma once
// ImageCache: the texture memory manager of the WebGL path. It uploads images into the bound
// texture (size warning, out-of-memory placeholder), watches indexed draws to know which
// textures are in use, and under low memory swaps textures that came from image files for a
// 1 x 1 placeholder, re-creating them from their file once they are drawn again. WebGL calls it
// through WebGLTextureCache (the runtime context makes it and hands it to its WebGL host), the
// player through ImageCacheService::onMemoryWarning once per update; it calls the image
// decoders, the GL state wrappers and the screen's render context.
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "port/dispatch/clock.h"
#include "runtime/core/service_slots.h"
#include "runtime/render/webgl/webgl_sources.h"

namespace velto {

class RenderContext;

// WebGLTextureCache::uploadTightRows, answering GL's error after the upload: for uploads from
// files, which must know when GL ran out of memory (one read, so an error left unread by earlier
// calls can be what it answers). Uploads from memory do not read it.
GLenum texImage2DChecked(RenderContext* context, GLenum target, GLint level, GLint internalFormat,
                         GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type,
                         const void* pixels, int32_t maxTextureSize = 0);

class ImageCache final : public ImageCacheService, public WebGLTextureCache {
public:
    // A release or restore pass stops once this much has passed since the previous pass ended.
    static constexpr double kPassBudgetMillis = 15.0;
    // The use stamp never moves: a texture whose lastUse equals it was drawn since its upload.
    static constexpr uint32_t kUseStamp = 1;

    // The screen's render context of the runtime context that makes the cache, read at each
    // release and restore pass (the platform may attach it after the cache is made); those
    // passes bind the textures they work on through it.
    using ScreenSource = std::function<RenderContext*()>;

    // An empty screen source uploads without one.
    explicit ImageCache(ScreenSource screen);
    // The textures are not touched (their host no longer leads to the cache by then).
    ~ImageCache() override;
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // ---- WebGLTextureCache ----
    void addTexture(WebGLTexture* texture) override;
    // Out of both lists; no longer current.
    void removeTexture(WebGLTexture* texture) override;
    void setCurrentTexture(WebGLTexture* texture) override;
    // Into the current texture (nothing without one), in the GL context current now (the
    // uploading one, which has that texture bound); a file image at the size its file decodes
    // to now. A file image into level 0 of GL_TEXTURE_2D makes the texture restorable (any other
    // upload forgets the file); when GL runs out of memory for it, the texture gets the
    // placeholder and counts as released.
    void uploadImage(GLenum target, GLint level, GLenum internalFormat, GLenum type,
                     WebGLImageSource* image, bool premultiply, bool flipY,
                     int32_t maxTextureSize) override;
    void drawElements(GLenum mode, GLsizei count, GLenum type, uintptr_t offset) override;

    // ---- ImageCacheService ----
    // Only a change from clear to set acts: the sweep marks restorable textures not drawn since
    // their upload for release (and queues released ones that were drawn), then a pass works
    // the queue within the budget.
    void onMemoryWarning(bool low) override;

    // ---- Inspection ----
    WebGLTexture* currentTexture() const { return current_; }
    size_t textureCount() const { return textures_.size(); }
    size_t queueLength() const { return queue_.size(); }
    bool lowMemory() const { return lowMemory_; }

private:
    RenderContext* screen() const;
    void sweep();
    void evictionPass();
    // The 1 x 1 placeholder (zero bytes) into the bound texture at level 0.
    static void uploadPlaceholder(GLenum internalFormat, GLenum type);
    void release(WebGLTexture* texture);
    void restore(WebGLTexture* texture);
    void enqueue(WebGLTexture* texture);

    ScreenSource screen_;
    WebGLTexture* current_ = nullptr;
    std::vector<WebGLTexture*> textures_;
    std::deque<WebGLTexture*> queue_;
    bool lowMemory_ = false;
    port::Clock::TimePoint stamp_;
};

}  // namespace velto
