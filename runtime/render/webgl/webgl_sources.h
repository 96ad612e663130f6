#pragma once
// What WebGL needs from the layers above render, as interfaces declared here: image pixels for
// texture uploads (the web layer's Image implements WebGLImageSource), canvases as texture
// sources, the image texture cache's hooks (WebGLTextureCache, implemented by the web layer's
// cache), and the host functions for the screen's render context, temporary files and image
// encoding (WebGLHost). The runtime context owns one host and hands it to every WebGL context
// it makes (tests hand their own); WebGLContext and its textures call it.
#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velto {

class BoundObject;
class NativeContext;
class RenderContext;
class RenderingContext;
class WebGLTexture;

// A decoded or decodable picture handed to texImage2D / texSubImage2D.
class WebGLImageSource {
public:
    // Finished loading (an incomplete image uploads a 1 x 1 transparent texture).
    virtual bool imageComplete() const = 0;
    virtual int32_t imageWidth() const = 0;
    virtual int32_t imageHeight() const = 0;
    // The file the image came from, or empty for an image decoded from bytes in memory.
    virtual std::string imageFilePath() const = 0;
    // That file has been decoded into a texture: the image need not keep it for later (a
    // texture restored after a memory warning reads it again if it is still there).
    virtual void imageFileDecoded() {}
    // Rows of `components` (1..4) of GL `type` (UNSIGNED_BYTE or a packed 16-bit type), colour
    // multiplied by alpha and rows bottom-up when asked; rows tightly packed. False when there is
    // nothing to decode or decoding fails (out is then left empty).
    struct Pixels {
        std::vector<uint8_t> bytes;
        int32_t width = 0;
        int32_t height = 0;
    };
    virtual bool decodePixels(GLenum type, int components, bool premultiply, bool flipY,
                              Pixels& out) = 0;

protected:
    ~WebGLImageSource() = default;
};

// A canvas element handed to texImage2D_canvas / texSubImage2D_canvas: its rendering context
// (null before getContext) and its size.
struct WebGLCanvasSource {
    RenderingContext* context = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// The image texture cache's side of texture life: every texture made for scripts is added,
// deleted ones removed, the last bound one is "current", image uploads go through it (so it can
// restore the texture after releasing it), and indexed draws mark the current one used.
class WebGLTextureCache {
public:
    virtual void addTexture(WebGLTexture* texture) = 0;
    virtual void removeTexture(WebGLTexture* texture) = 0;
    virtual void setCurrentTexture(WebGLTexture* texture) = 0;
    // Decodes image (type, premultiply, flipY) and uploads it into the current texture at target
    // and level, recording the upload on the texture (setImageSource, setSourcePath). The
    // uploading context is current and has that texture bound; maxTextureSize is its limit.
    virtual void uploadImage(GLenum target, GLint level, GLenum internalFormat, GLenum type,
                             WebGLImageSource* image, bool premultiply, bool flipY,
                             int32_t maxTextureSize) = 0;
    // Marks the current texture used this frame, then draws (GLState::drawElements).
    virtual void drawElements(GLenum mode, GLsizei count, GLenum type, uintptr_t offset) = 0;

    // The one upload of decoded pixels, with a cache or without: makes context current (when
    // given), warns when a side exceeds maxTextureSize (the context's own limit when 0), and
    // uploads with UNPACK_ALIGNMENT 1, as decoded rows are tight (RGBA8 rows are whole words but
    // not double words, 16-bit rows not even words), putting the recorded alignment back. GL's
    // error is not read: one the script left pending stays for its own getError.
    static void uploadTightRows(RenderContext* context, GLenum target, GLint level,
                                GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
                                GLenum type, const void* pixels, int32_t maxTextureSize);

protected:
    ~WebGLTextureCache() = default;
};

// What a WebGL context and its textures reach of their runtime context. Unset functions make the
// operations that need them fail softly (logged, empty result), so the render layer runs on its
// own in tests. Contexts and textures share the host (std::shared_ptr), so a texture that
// outlives its context or runtime context still finds it.
struct WebGLHost {
    // The runtime context's image texture cache, while it has one (null: uploads go straight to
    // GL). The runtime context sets it when it makes the cache and clears it before the cache
    // goes.
    WebGLTextureCache* textureCache = nullptr;
    // The screen's render context of a runtime context (a root render context, kind 13).
    std::function<RenderContext*(NativeContext*)> screenContext;
    // A new temporary file with extension (".png", ".jpg"): its real path and the path scripts
    // see. False when no name can be made.
    std::function<bool(const std::string& extension, std::string& realPath,
                       std::string& scriptPath)>
        makeTempFilePath;
    // RGBA8 rows (bottom-up when flip) as a PNG data URL, resized to the target size when both
    // target sides differ from the source's.
    std::function<std::string(const uint8_t* rgba, int width, int height, bool flip,
                              int targetWidth, int targetHeight)>
        encodePngDataUrl;
    // Writes pixels as a JPEG (quality 1..100) or a PNG; false when nothing usable was written.
    std::function<bool(const std::string& path, const uint8_t* pixels, int width, int height,
                       bool flip, int targetWidth, int targetHeight, int components, bool jpeg,
                       float quality)>
        savePixelsToFile;
    // Script-held natives as texture sources (the bindings call these for their arguments):
    // an Image native as an image source, a canvas element native as a canvas source.
    std::function<WebGLImageSource*(BoundObject* native)> imageSource;
    std::function<bool(BoundObject* native, WebGLCanvasSource& out)> canvasSource;
    // The runtime mode of a runtime context (1: every context draws into its own target);
    // unset: the current script host's mode.
    std::function<int(NativeContext*)> runtimeMode;
};

}  // namespace velto
