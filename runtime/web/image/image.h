#pragma once
// Image: the runtime's native image. It remembers where the encoded data lives (a file path or
// the encoded bytes), the size and channel count from a header probe, its GL texture and an id
// under which the ImageSystem finds it; pixels are decoded only when a texture is uploaded. The
// Image script class and its load tasks (image_class.h), WebGL's texture uploads (through
// WebGLImageSource) and the image cache call it; it calls image_codec, the ImageSystem and
// GLState (to delete its texture).
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/files/byte_buffer.h"
#include "runtime/core/files/file_holds.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/render/vector/vector_types.h"
#include "runtime/render/webgl/webgl_sources.h"
#include "runtime/web/image/image_codec.h"

namespace velto {

class Image : public BoundObject, public WebGLImageSource, public VectorImageSource {
public:
    enum Source : int32_t { kSourceNone = 0, kSourceFile = 1, kSourceMemory = 2 };
    static constexpr uint32_t kNoTexture = 0xFFFFFFFFu;

    // What a probe found, carried from the worker that probed to the main thread that records.
    struct Probe {
        bool ok = false;
        ImageInfo info;
        std::string reason;  // why not, when !ok
    };

    // Reference count 1, no texture, the next id of the process-wide counter (the first image
    // gets 1), registered with the current context's ImageSystem under that id.
    Image();
    // Deletes the texture (GL context current), then reset().
    ~Image() override;

    // The script constructor makes the script object, so there is nothing to make here.
    void createJsObject(JSContextRef) override {}

    // ---- Probes: read only their input, touch no image; safe on worker threads ----
    // A failure logs "Could not load image " and the reason (ERROR): "unsupported format", the
    // decoder's, "can't fopen", or the size refusal for an image above the texture limit.
    static Probe probeMemory(const void* data, uint64_t length);
    static Probe probeFile(std::string_view path);

    // ---- Records: main thread ----
    // Copies the bytes and takes the probe's size; source becomes memory. Answers whether the
    // image now holds bytes (a second load without reset keeps the first bytes and answers true).
    bool recordMemory(const Probe& probe, const void* data, uint64_t length);
    // Takes the probe's size and the path; source becomes file. False, with nothing changed,
    // when the probe failed or the image still holds bytes of a memory load.
    bool recordFile(const Probe& probe, std::string_view path);

    // Probe and record in one go.
    bool initFromMemory(const void* data, uint64_t length);
    bool initFromFile(std::string_view path);

    // ---- Loads from script (image_loader.cpp): probe on a worker, record on the main thread ----
    // A data URL's Base64 payload; an http(s) URL is not loaded here and gets no event.
    void loadByBase64(std::string_view text);
    // A local path (disk, opened packages, the bundle).
    void loadByPath(std::string_view path);
    // loaded = success, then the script object's "onload" or "onerror" (no arguments).
    void finishLoad(bool success);

    // ---- Pixels for texture uploads (WebGLImageSource; main thread) ----
    // WebGL's texImage2D takes an Image through this interface (WebGLHost::imageSource finds it
    // for a script's Image native), and the image cache uploads it into the current texture.
    bool imageComplete() const override { return loaded_; }
    int32_t imageWidth() const override { return width_; }
    int32_t imageHeight() const override { return height_; }
    // The path of a file image; empty for one decoded from bytes.
    std::string imageFilePath() const override {
        return source_ == kSourceFile && hasPath_ ? path_ : std::string();
    }
    // Its file has been decoded into a texture: the picture no longer needs it kept.
    void imageFileDecoded() override { pathHold_.release(); }
    // The image decoded to `components` channels (0: its own count) in GL type `type`,
    // premultiplied and flipped as asked; a file image is read again from its file. False (out
    // left empty) when it holds nothing or cannot be decoded (logged).
    bool decodePixels(GLenum type, int components, bool premultiply, bool flipY,
                      WebGLImageSource::Pixels& out) override;
    // The same into a malloc block for freeImagePixels (no copy): null on failure.
    void* decodeRaw(GLenum type, int components, bool premultiply, bool flipY, int* width,
                    int* height, int* componentsOut = nullptr) const;

    // ---- The 2D canvas's texture of the image (VectorImageSource; main thread) ----
    // Made on first use from the decoded pixels (premultiplied, top row first); 0 while the
    // image is not loaded or cannot be decoded. Deleted with the image or its reset.
    uint32_t vectorTexture() override;
    void retainVectorImage() override { addRef(); }
    void releaseVectorImage() override { dropRef(); }

    // Frees bytes and path, zeroes the size fields and leaves the ImageSystem for good; source
    // and id stay.
    void reset();
    // No source: the picture goes at once (texture, bytes, path and the hold on its file), a load
    // under way is forgotten (its outcome records nothing and fires no event), and the image
    // stays registered for the next load.
    void dropPicture();
    // A new source is on its way: the picture (its size, its texture, loaded) stays until a
    // load's outcome replaces it, a success with its picture, a failure with none. Loads under
    // way go on, and each outcome replaces the picture in the order they finish, until the
    // picture is dropped.
    void newSource();
    bool replacing() const { return replacing_; }
    // A load begins: its number, one more than the last's.
    uint32_t beginLoad() { return ++loadsBegun_; }
    // The outcome of load number `load` is in. Replacing, it replaces the picture (which goes
    // first) unless the picture is the outcome of a load begun after it: then it is no one's,
    // and false.
    bool takeOutcome(uint32_t load);
    // Counts the drops, so that a load's outcome knows a drop came after it began.
    uint32_t loadSerial() const { return loadSerial_; }

    // ---- Fields ----
    uint32_t texture() const { return texture_; }
    void setTexture(uint32_t name) { texture_ = name; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    uint32_t components() const { return components_; }
    bool isCompressed() const { return compressed_ != 0; }
    int32_t formatCode() const { return formatCode_; }
    uint32_t id() const { return id_; }
    bool loaded() const { return loaded_; }
    void setLoaded(bool loaded) { loaded_ = loaded; }

    uint64_t getDataSize() const { return bytes_.size(); }
    const uint8_t* getData() const { return bytes_.data(); }
    int32_t getSourceKind() const { return source_; }
    // The path of a file load, or null.
    const char* getFilePath() const { return hasPath_ ? path_.c_str() : nullptr; }
    // The ImagePixelFormat columns of formatCode; GL_INVALID_VALUE (1281) before a probe.
    GLint getGLInternalFormat() const;
    GLenum getGLFormat() const;
    GLenum getGLType() const;

private:
    // Texture, bytes, size fields, path and the hold on its file go.
    void releasePicture();
    // Refused (nothing changes) when components exceeds 4 or bytes are still held.
    bool record(const ImageInfo& info, const void* bytes, uint64_t length);

    uint32_t texture_ = kNoTexture;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t components_ = 0;
    uint32_t compressed_ = 0;  // nothing sets it: no compressed image formats are read
    int32_t formatCode_ = 0;
    ByteBuffer bytes_;
    std::string path_;
    bool hasPath_ = false;
    // A file image decodes its file when its texture is made: the cache folder's bound leaves
    // the file while the image has it and until its picture has been decoded once (into memory
    // or a texture). A later decode reads the file again if it is still there.
    FileHold pathHold_;
    int32_t source_ = kSourceNone;
    uint32_t id_ = 0;
    bool loaded_ = false;
    bool registered_ = false;
    uint32_t loadSerial_ = 0;
    bool replacing_ = false;
    uint32_t loadsBegun_ = 0;
    // The load whose outcome the picture is.
    uint32_t pictureLoad_ = 0;
};

}  // namespace velto
