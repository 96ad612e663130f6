/*
 * Loads a picture in two stages: a probe reads an image's size and component count from memory or
 * a file, and a record step stores them with either a copy of the bytes or the path. Pixels are
 * decoded only when asked for, from whichever source was recorded, and the texture for vector
 * drawing is made from them on first use and then kept. Replacing a picture goes through newSource
 * and takeOutcome, which keep the old one until a result of the new load is accepted.
 */
#include "runtime/web/image/image.h"

#include <atomic>

#include "runtime/core/image_system.h"
#include "runtime/core/logger.h"
#include "runtime/render/gl/gl_state.h"

namespace velto {

namespace {

// Incremented before use, so the first image gets id 1; being atomic, it gives images constructed
// on different threads different ids.
std::atomic<uint32_t> gLastImageId{0};

Image::Probe failed(std::string reason) {
    // Logged before the move below, which leaves reason without a dependable value.
    nativeLog(LogError, "%s%s", "Could not load image ", reason.c_str());
    Image::Probe probe;
    probe.reason = std::move(reason);
    return probe;
}

}  // namespace

Image::Image() : id_(++gLastImageId) {
    ImageSystem::registerImage(this, id_);
    registered_ = true;
}

Image::~Image() {
    if (texture_ != kNoTexture) {
        GLState::deleteTexture(texture_);
        texture_ = kNoTexture;
    }
    reset();
}

Image::Probe Image::probeMemory(const void* data, uint64_t length) {
    Probe probe;
    std::string reason;
    if (!probeImageMemory(data, length, &probe.info, &reason)) return failed(std::move(reason));
    probe.ok = true;
    return probe;
}

Image::Probe Image::probeFile(std::string_view path) {
    Probe probe;
    std::string reason;
    if (!probeImageFile(path, &probe.info, &reason)) return failed(std::move(reason));
    probe.ok = true;
    return probe;
}

// The checks and the copy come before any field is written, so a refusal leaves the recorded size
// as it was. Null bytes or a zero length record the size alone, as recordFile needs.
bool Image::record(const ImageInfo& info, const void* bytes, uint64_t length) {
    if (info.components > 4 || !bytes_.isEmpty()) return false;
    if (bytes && length > 0 && !bytes_.assign(bytes, length)) return false;
    width_ = info.width;
    height_ = info.height;
    components_ = uint32_t(info.components);
    formatCode_ = formatCodeForComponents(info.components);
    return true;
}

bool Image::recordMemory(const Probe& probe, const void* data, uint64_t length) {
    if (!probe.ok) return false;
    record(probe.info, data, length);
    source_ = kSourceMemory;
    return !bytes_.isEmpty();
}

bool Image::recordFile(const Probe& probe, std::string_view path) {
    // Taking the path while memory bytes are held would pair a file with another image's size.
    if (!probe.ok || !record(probe.info, nullptr, 0)) return false;
    path_.assign(path);
    hasPath_ = true;
    pathHold_ = FileHold(path_);
    source_ = kSourceFile;
    return true;
}

bool Image::initFromMemory(const void* data, uint64_t length) {
    return recordMemory(probeMemory(data, length), data, length);
}

bool Image::initFromFile(std::string_view path) { return recordFile(probeFile(path), path); }

// texture_ has three states: kNoTexture means not tried yet, 0 means decoding failed, and any
// other value is a finished texture.
uint32_t Image::vectorTexture() {
    if (texture_ != kNoTexture) return texture_;
    // Returns 0 without storing it, so a draw before the load finishes does not count as a failed
    // attempt.
    if (!loaded_) return 0;
    WebGLImageSource::Pixels pixels;
    if (!decodePixels(GL_UNSIGNED_BYTE, 4, true, false, pixels) || pixels.width <= 0 ||
        pixels.height <= 0) {
        // Not tried again for every draw: a broken image stays blank.
        texture_ = 0;
        return 0;
    }
    texture_ = GLState::genTexture();
    GLState::bindTexture(GL_TEXTURE_2D, texture_);
    // Only level 0 is uploaded, and GL's default minifying filter needs mipmaps: without this the
    // texture would be incomplete.
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are tightly packed at 4 bytes a pixel, so a width of 3 gives 12 bytes; a leftover
    // alignment of 8 would make GL step 16.
    GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width, pixels.height, 0, GL_RGBA,
                        GL_UNSIGNED_BYTE, pixels.bytes.data());
    return texture_;
}

void Image::releasePicture() {
    // A new load gets a texture of its own pixels.
    if (texture_ != kNoTexture) {
        // 0 only marks a failed decode, so there is no GL object to delete.
        if (texture_ != 0) GLState::deleteTexture(texture_);
        texture_ = kNoTexture;
    }
    bytes_.free();
    width_ = 0;
    height_ = 0;
    components_ = 0;
    compressed_ = 0;
    formatCode_ = 0;
    path_.clear();
    path_.shrink_to_fit();
    hasPath_ = false;
    pathHold_.release();
}

void Image::reset() {
    releasePicture();
    // The flag makes unregistering happen once, though the destructor calls reset again after an
    // earlier call.
    if (registered_) {
        ImageSystem::unregisterImage(this, id_);
        registered_ = false;
    }
}

void Image::dropPicture() {
    ++loadSerial_;
    replacing_ = false;
    releasePicture();
    source_ = kSourceNone;
    loaded_ = false;
}

void Image::newSource() { replacing_ = true; }

// Outcomes may arrive out of order. If load 2 is taken first, pictureLoad_ is 2 and a late load 1
// is refused, leaving the newer picture; an equal number passes, so one load may report more than
// once.
bool Image::takeOutcome(uint32_t load) {
    if (!replacing_) return true;
    if (load < pictureLoad_) return false;
    pictureLoad_ = load;
    releasePicture();
    source_ = kSourceNone;
    loaded_ = false;
    return true;
}

// The caller owns the returned buffer and must release it with freeImagePixels; null means nothing
// is recorded or decoding failed.
void* Image::decodeRaw(GLenum type, int components, bool premultiply, bool flipY, int* width, int* height,
                       int* componentsOut) const {
    if (source_ == kSourceFile && hasPath_) {
        return decodeImageFile(path_, width, height, type, components, premultiply, flipY, componentsOut);
    }
    if (!bytes_.isEmpty()) {
        return decodeImageMemory(bytes_.data(), bytes_.size(), width, height, type, components, premultiply,
                                 flipY, componentsOut);
    }
    return nullptr;
}

bool Image::decodePixels(GLenum type, int components, bool premultiply, bool flipY,
                         WebGLImageSource::Pixels& out) {
    out = WebGLImageSource::Pixels();
    int w = 0, h = 0, n = 0;
    void* pixels = decodeRaw(type, components, premultiply, flipY, &w, &h, &n);
    if (!pixels) return false;
    // 8-bit pixels carry n bytes each; the packed 16-bit types two.
    const uint64_t perPixel = type == GL_UNSIGNED_BYTE ? uint64_t(n) : 2u;
    // Widened before multiplying, so large dimensions do not overflow int. A 100 by 50 image takes
    // 20000 bytes with four 8-bit components, 10000 in a packed type.
    const uint64_t size = uint64_t(w) * uint64_t(h) * perPixel;
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    out.bytes.assign(bytes, bytes + size);
    out.width = w;
    out.height = h;
    freeImagePixels(pixels);
    // Decoded into memory, and from there into a texture.
    if (source_ == kSourceFile) pathHold_.release();
    return true;
}

// An unmatched format code yields GL_INVALID_VALUE, which is not zero, so callers must compare
// with that value; the two getters below do the same.
GLint Image::getGLInternalFormat() const {
    const ImagePixelFormat* f = imagePixelFormat(formatCode_);
    return f ? f->internalFormat : GL_INVALID_VALUE;
}

GLenum Image::getGLFormat() const {
    const ImagePixelFormat* f = imagePixelFormat(formatCode_);
    return f ? f->format : GL_INVALID_VALUE;
}

GLenum Image::getGLType() const {
    const ImagePixelFormat* f = imagePixelFormat(formatCode_);
    return f ? f->type : GL_INVALID_VALUE;
}

}  // namespace velto
