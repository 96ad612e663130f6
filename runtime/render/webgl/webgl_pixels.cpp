// WebGL operations that move pixels: pixelStorei, the texture uploads (typed arrays, images,
// canvases, compressed data, copies from the framebuffer) and readPixels. Every byte count that
// a script controls is computed in 64 bits and checked against the data given before GL sees it.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/logger.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_context.h"

namespace velto {

namespace {

// Checks, converts and issues the pixel transfers that scripts ask for. An upload from a typed
// array has its byte count and its size checked, then is premultiplied and flipped in a copy if
// the script asked for that, and only then goes to GL. Images get the same two changes while they
// are decoded, and canvases are copied by their own context. pixelStorei sets what the rest
// depends on: the alignments are read back from the current GLStateRecord, the two WebGL flags
// from the context. The entry points therefore call bindAsTarget before they read that record.
int formatComponents(GLenum format) {
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    default:
        return 0;
    }
}

// Bytes per pixel of an upload of format and type, or 0 when either is not accepted.
int uploadBytesPerPixel(GLenum format, GLenum type) {
    // Format is settled first, so an unknown one gives 0 even with a packed type. RGBA with FLOAT
    // gives the largest result, 4 x 4 = 16 bytes.
    const int components = formatComponents(format);
    if (components == 0) return 0;
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return components;
    case GL_FLOAT:
        return components * 4;
    // A packed type holds a whole pixel in one 16-bit word, so the component count does not matter
    // here. Whether the type suits the format is not judged at this point.
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
        return 2;
    default:
        return 0;
    }
}

// The byte counts must use the alignment GL will use when it reads the rows. With no current
// record this falls back to 4, GL's initial value.
GLint unpackAlignment() {
    const GLStateRecord* record = GLStateRecord::current();
    return record ? record->unpackAlignment : 4;
}

GLint packAlignment() {
    const GLStateRecord* record = GLStateRecord::current();
    return record ? record->packAlignment : 4;
}

// Premultiplies RGBA8 rows in place: colour becomes ((alpha + 1) x colour) >> 8.
void premultiplyRows(uint8_t* pixels, uint64_t width, uint64_t height, uint64_t stride) {
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t* p = pixels + y * stride;
        for (uint64_t x = 0; x < width; ++x, p += 4) {
            // Adding 1 keeps opaque pixels exact: alpha 255 gives 256 x c >> 8 = c, where a plain
            // 255 would darken them. Alpha 0 gives c >> 8 = 0, and alpha 128 turns 200 into 129 x
            // 200 >> 8 = 100. The alpha byte itself is left as it is.
            const uint32_t a = uint32_t(p[3]) + 1;
            p[0] = uint8_t((a * p[0]) >> 8);
            p[1] = uint8_t((a * p[1]) >> 8);
            p[2] = uint8_t((a * p[2]) >> 8);
        }
    }
}

// Swaps rows from the outside in, leaving the middle one of an odd count in place. Whole strides
// are moved, padding included, so the buffer must hold stride x rows bytes even for the last row.
void flipRowsInPlace(uint8_t* pixels, uint64_t stride, uint64_t rows) {
    // Besides saving work, this keeps rows - 1 below from wrapping to a huge unsigned value when
    // rows is 0.
    if (rows < 2) return;
    std::vector<uint8_t> scratch(stride);
    for (uint64_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + top * stride;
        uint8_t* b = pixels + bottom * stride;
        std::memcpy(scratch.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, scratch.data(), stride);
    }
}

// Decides which types a decoded image may be uploaded as. UNSIGNED_BYTE passes with any format,
// even one that is not a colour format, so callers still need uploadBytesPerPixel to reject those.
// FLOAT is refused for every format.
bool imageTypeMatchesFormat(GLenum format, GLenum type) {
    if (type == GL_UNSIGNED_BYTE) return true;
    if (format == GL_RGB && type == GL_UNSIGNED_SHORT_5_6_5) return true;
    return format == GL_RGBA &&
           (type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1);
}

}  // namespace

// Reports an error found before GL is called, and also records its code in pendingErrors_ because
// GL itself never saw the bad call. Codes other than the two tested are logged as GL_INVALID_VALUE
// but recorded unchanged.
void WebGLContext::refuse(const char* op, GLenum error, const char* message) {
    const char* name = error == GL_INVALID_ENUM        ? "GL_INVALID_ENUM"
                       : error == GL_INVALID_OPERATION ? "GL_INVALID_OPERATION"
                                                       : "GL_INVALID_VALUE";
    webglError(op, name, message);
    // A code that is already pending is not added again, much as a GL error flag stays set once
    // however often the error recurs.
    if (std::find(pendingErrors_.begin(), pendingErrors_.end(), error) == pendingErrors_.end())
        pendingErrors_.push_back(error);
}

namespace {

bool isCubeMapFace(GLenum target) {
    // The six face constants are consecutive in GL, from POSITIVE_X to NEGATIVE_Z, so a range test
    // covers them.
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

}  // namespace

// Returns the longest side allowed at a level, 0 when the level does not exist, or -1 when the
// limit is not known. Callers must tell the last two apart: 0 refuses the call, -1 lets it through
// to GL.
int64_t WebGLContext::levelSide(GLenum target, GLint level) const {
    // Any other target is GL's to refuse, but never with a size past the 2D limit.
    const int64_t limit = isCubeMapFace(target) ? glMaxCubeMapTextureSize_ : glMaxTextureSize_;
    // This comes before the level test, so with no known limit even an odd level is left for GL to
    // judge.
    if (limit <= 0) return -1;
    // Level n of the chain is at most limit >> n a side; past the chain's end nothing fits.
    return level >= 0 && level < 31 ? limit >> level : 0;
}

// Refuses, with an error recorded, a size that the level cannot have. Zero width or height is
// accepted. With a limit of 4096, level 2 allows sides up to 1024, level 12 allows 1, and level 13
// is out of range.
bool WebGLContext::textureSizeFits(const char* op, GLenum target, GLint level, int64_t width,
                                   int64_t height) {
    if (width < 0 || height < 0) {
        refuse(op, GL_INVALID_VALUE, "negative width or height");
        return false;
    }
    const int64_t side = levelSide(target, level);
    // Without a known limit only the negative test above applies.
    if (side < 0) return true;
    if (side == 0) {
        refuse(op, GL_INVALID_VALUE, "level out of range");
        return false;
    }
    if (width > side || height > side) {
        char message[96];
        std::snprintf(message, sizeof message, "size (%lld, %lld) past the limit %lld",
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<long long>(side));
        refuse(op, GL_INVALID_VALUE, message);
        return false;
    }
    return true;
}

// Checks that a rectangle at an offset stays within the largest size the level may have. The
// level's actual size is not looked at, so a rectangle that passes here can still be refused by
// GL.
bool WebGLContext::subImageFits(const char* op, GLenum target, GLint level, int64_t xoffset,
                                int64_t yoffset, int64_t width, int64_t height) {
    if (xoffset < 0 || yoffset < 0) {
        refuse(op, GL_INVALID_VALUE, "negative offset");
        return false;
    }
    if (!textureSizeFits(op, target, level, width, height)) return false;
    // In 64 bits: an offset near 2^31 plus a width wraps in GL's own sums.
    const int64_t side = levelSide(target, level);  // the level was checked above
    // The sum is what counts: at a side of 1024, offset 1000 and width 100 each fit alone, but
    // 1100 does not.
    if (side >= 0 && (xoffset + width > side || yoffset + height > side)) {
        char message[128];
        std::snprintf(message, sizeof message, "offset (%lld, %lld) plus size past the limit %lld",
                      static_cast<long long>(xoffset), static_cast<long long>(yoffset),
                      static_cast<long long>(side));
        refuse(op, GL_INVALID_VALUE, message);
        return false;
    }
    return true;
}

// Computes the distance between rows (stride) and the bytes GL will touch (size). For 3 x 2 RGB
// bytes at alignment 4, a row is 9 bytes, the stride 12 and the size 12 + 9 = 21. On false, stride
// and size are left untouched.
bool WebGLContext::imageByteSize(int64_t width, int64_t height, int64_t bpp, int64_t alignment,
                                 uint64_t& stride, uint64_t& size) {
    if (width < 0 || height < 0 || bpp <= 0) return false;
    if (alignment <= 0) alignment = 1;
    // Both sides below 2^31 and at most 16 bytes a pixel: a row fits in 36 bits, but rows times
    // height can pass 64 bits, which counts as larger than any view.
    const uint64_t row = uint64_t(width) * uint64_t(bpp);
    // Rounds the row up to a multiple of the alignment: (9 + 3) / 4 x 4 = 12. A row that is
    // already a multiple stays as it is.
    stride = (row + uint64_t(alignment) - 1) / uint64_t(alignment) * uint64_t(alignment);
    // The last row counts without its alignment bytes.
    uint64_t rows = 0;
    // Height 0 is handled apart because height - 1 would be negative and turn into a huge unsigned
    // row count.
    if (height == 0) size = 0;
    else if (__builtin_mul_overflow(uint64_t(height - 1), stride, &rows) ||
             __builtin_add_overflow(rows, row, &size))
        size = UINT64_MAX;
    return true;
}

// Tests a typed array upload in three steps: format and type, then the sign of the sizes, then the
// bytes supplied. On success stride and size are set for convertUpload, which relies on the view
// holding at least size bytes.
bool WebGLContext::checkPixelUpload(const char* op, GLsizei width, GLsizei height, GLenum format,
                                    GLenum type, uint64_t byteLength, uint64_t& stride,
                                    uint64_t& size) {
    const int bpp = uploadBytesPerPixel(format, type);
    if (bpp == 0) {
        webglError(op, "GL_INVALID_VALUE", "format or type invalid");
        return false;
    }
    // bpp is above zero by now, so a false result can only mean a negative width or height.
    if (!imageByteSize(width, height, bpp, unpackAlignment(), stride, size)) {
        refuse(op, GL_INVALID_VALUE, "negative width or height");
        return false;
    }
    if (byteLength < size) {
        webglError(op, "GL_INVALID_OPERATION", "buffer size not big enough");
        return false;
    }
    return true;
}

// Applies the premultiply and flip flags to a copy, so the script's own array is never altered.
// The result is either data itself or a pointer into converted, so the caller must keep converted
// alive until GL has read the pixels.
const void* WebGLContext::convertUpload(const void* data, GLsizei width, GLsizei height,
                                        GLenum format, GLenum type, uint64_t stride,
                                        uint64_t size, std::vector<uint8_t>& converted) const {
    // Premultiplying works on four bytes per pixel with alpha last, so other formats and types
    // skip it. Flipping moves whole rows and applies to all of them.
    const bool premultiply =
        unpackPremultiplyAlpha_ && format == GL_RGBA && type == GL_UNSIGNED_BYTE;
    if (!(premultiply || unpackFlipY_) || size == 0) return data;
    // Only the unpack size is read from the view; the copy has whole rows.
    converted.assign(stride * uint64_t(height), 0);
    // Copies size bytes, not the whole buffer: for the 3 x 2 RGB case the view may end after 21
    // bytes while the copy has 24. The last 3 stay zero.
    std::memcpy(converted.data(), data, size);
    if (premultiply) premultiplyRows(converted.data(), uint64_t(width), uint64_t(height), stride);
    if (unpackFlipY_) flipRowsInPlace(converted.data(), stride, uint64_t(height));
    return converted.data();
}

void WebGLContext::pixelStorei(GLenum pname, GLint param) {
    bindAsTarget();
    switch (pname) {
    case GL_PACK_ALIGNMENT:
    case GL_UNPACK_ALIGNMENT:
        // GL accepts only these four alignments. Any other value is dropped without an error and
        // the earlier setting stays.
        if (param == 1 || param == 2 || param == 4 || param == 8)
            GLState::pixelStorei(pname, param);
        break;
    // The two WebGL flags have no counterpart in GL ES, so they stay in the context and are not
    // passed on. They affect later uploads only.
    case kGlUnpackFlipYWebGL:
        unpackFlipY_ = param != 0;
        break;
    case kGlUnpackPremultiplyAlphaWebGL:
        unpackPremultiplyAlpha_ = param != 0;
        break;
    default:
        break;
    }
}

void WebGLContext::texImage2DInternal(GLenum target, GLint level, GLenum internalFormat,
                                      GLsizei width, GLsizei height, GLint border, GLenum format,
                                      GLenum type, const void* pixels) {
    bindAsTarget();
    if (!textureSizeFits("texImage2D", target, level, width, height)) return;
    // This limit only causes a warning and the upload still goes ahead. The refusal above works
    // from the separate GL limits used by levelSide.
    if (maxTextureSize_ > 0 && (width > maxTextureSize_ || height > maxTextureSize_))
        nativeLog(LogWarning,
                  "The size of textrue(%d,%d) exceeds the limitted size(%d) of this device.",
                  width, height, maxTextureSize_);
    GLState::texImage2D(target, level, GLint(internalFormat), width, height, border, format, type,
                        pixels);
}

void WebGLContext::texImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                              GLsizei height, GLint border, GLenum format, GLenum type,
                              const void* data, uint64_t byteLength) {
    bindAsTarget();
    // Without data the call only reserves storage. There are no bytes to count or convert, so
    // format and type are left for GL to judge.
    if (!data) {
        texImage2DInternal(target, level, internalFormat, width, height, border, format, type,
                           nullptr);
        return;
    }
    uint64_t stride = 0, size = 0;
    if (!checkPixelUpload("texImage2D", width, height, format, type, byteLength, stride, size))
        return;
    // Before the bytes are converted.
    if (!textureSizeFits("texImage2D", target, level, width, height)) return;
    std::vector<uint8_t> converted;
    // From here data may point into converted, which lives until the upload below has returned.
    data = convertUpload(data, width, height, format, type, stride, size, converted);
    texImage2DInternal(target, level, internalFormat, width, height, border, format, type, data);
}

void WebGLContext::texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLsizei width, GLsizei height, GLenum format, GLenum type,
                                 const void* data, uint64_t byteLength) {
    bindAsTarget();
    // Unlike texImage2D, a null here has no storage to reserve, so the call does nothing and
    // reports nothing.
    if (!data) return;
    uint64_t stride = 0, size = 0;
    if (!checkPixelUpload("texSubImage2D", width, height, format, type, byteLength, stride, size))
        return;
    // Done before convertUpload, so a rectangle that cannot fit costs no copy.
    if (!subImageFits("texSubImage2D", target, level, xoffset, yoffset, width, height)) return;
    std::vector<uint8_t> converted;
    data = convertUpload(data, width, height, format, type, stride, size, converted);
    GLState::texSubImage2D(target, level, xoffset, yoffset, width, height, format, type, data);
}

// Has the image decoded with the context's premultiply and flip flags, so the result must not go
// through convertUpload as well, or both would be applied twice. When decodePixels itself fails,
// false is returned without reporting an error here.
bool WebGLContext::decodeImage(const char* op, WebGLImageSource* image, GLenum format, GLenum type,
                               int bpp, WebGLImageSource::Pixels& pixels) const {
    if (!image->decodePixels(type, formatComponents(format), unpackPremultiplyAlpha_, unpackFlipY_,
                             pixels))
        return false;
    // Decoded rows are tight; a short result from the decoder must not be read past.
    if (pixels.width < 0 || pixels.height < 0 ||
        pixels.bytes.size() < uint64_t(pixels.width) * uint64_t(pixels.height) * uint64_t(bpp)) {
        webglError(op, "GL_INVALID_VALUE", "image data incomplete");
        return false;
    }
    return true;
}

void WebGLContext::texImage2D(GLenum target, GLint level, GLenum internalFormat, GLenum format,
                              GLenum type, WebGLImageSource* image) {
    bindAsTarget();
    // An image that is not ready gives a 1 x 1 texture instead of an error, and the format checks
    // below are skipped.
    if (!image || !image->imageComplete()) {
        // One transparent pixel of any format and type (at most 16 bytes).
        static const uint8_t kZero[16] = {};
        GLState::texImage2D(target, level, GLint(internalFormat), 1, 1, 0, format, type, kZero);
        return;
    }
    // GL ES 2 does no conversion between the two, so they must be equal.
    if (internalFormat != format) {
        webglError("texImage2D", "GL_INVALID_ENUM", "format must be the same as internalformat");
        return;
    }
    if (!imageTypeMatchesFormat(format, type)) {
        webglError("texImage2D", "GL_INVALID_ENUM", "type must be matched with format");
        return;
    }
    // Still needed after the type test, which lets UNSIGNED_BYTE through with any format. An
    // unknown format shows up here as 0.
    const int bpp = uploadBytesPerPixel(format, type);
    if (bpp == 0) {
        webglError("texImage2D", "GL_INVALID_ENUM", "format or type invalid");
        return;
    }
    // The texture this context has bound for target: the upload lands in it, in this context.
    WebGLTexture* bound = nullptr;
    if (const GLStateRecord* record = GLStateRecord::current()) {
        const int slot = GLStateRecord::targetSlot(GLStateRecord::textureTarget(target));
        // A target without a slot, or an active unit beyond the recorded ones, leaves bound null.
        if (slot >= 0 && record->activeUnit < record->textureUnits.size())
            bound = static_cast<WebGLTexture*>(record->textureUnits[record->activeUnit].objects[slot]);
    }
    if (WebGLTextureCache* cache = host_->textureCache) {
        // The cache's current texture is the last one bound by any context; another context
        // may have bound one since this context bound its own.
        cache->setCurrentTexture(bound);
        // The cache decodes, uploads and records the source on the texture by itself, so this
        // branch returns without the steps below.
        cache->uploadImage(target, level, internalFormat, type, image, unpackPremultiplyAlpha_,
                           unpackFlipY_, maxTextureSize_);
        bindAsTarget();
        return;
    }
    WebGLImageSource::Pixels pixels;
    if (!decodeImage("texImage2D", image, format, type, bpp, pixels)) return;
    // Without a texture cache the bound texture still learns what it holds.
    if (bound) {
        bound->setImageSource(target, level, internalFormat, uint32_t(pixels.width),
                              uint32_t(pixels.height), type, unpackPremultiplyAlpha_, unpackFlipY_);
        bound->setSourcePath(image->imageFilePath());
    }
    // The null context means the one already current is used. The rows are tight, and
    // uploadTightRows sets the unpack alignment to 1 for them and then puts the recorded one back.
    WebGLTextureCache::uploadTightRows(nullptr, target, level, GLint(internalFormat), pixels.width,
                                       pixels.height, format, type,
                                       pixels.bytes.empty() ? nullptr : pixels.bytes.data(),
                                       maxTextureSize_);
}

void WebGLContext::texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLenum format, GLenum type, WebGLImageSource* image) {
    bindAsTarget();
    if (!image) {
        webglError("texSubImage2D", "GL_INVALID_VALUE", "no image data");
        return;
    }
    const int bpp = uploadBytesPerPixel(format, type);
    if (bpp == 0) {
        webglError("texSubImage2D", "GL_INVALID_VALUE", "format or type invalid");
        return;
    }
    WebGLImageSource::Pixels pixels;
    if (!decodeImage("texSubImage2D", image, format, type, bpp, pixels)) return;
    bindAsTarget();
    // The size of the image is only known once it is decoded, so this check cannot come earlier.
    if (!subImageFits("texSubImage2D", target, level, xoffset, yoffset, pixels.width, pixels.height))
        return;
    const GLint alignment = unpackAlignment();
    // Decoded rows have no padding. An RGB row 3 pixels wide is 9 bytes, but at alignment 4 GL
    // would step 12, skewing the picture and reading past the end. The script's alignment is
    // restored after the upload, so do not add a return in between.
    if (alignment != 1) GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLState::texSubImage2D(target, level, xoffset, yoffset, pixels.width, pixels.height, format,
                           type, pixels.bytes.empty() ? nullptr : pixels.bytes.data());
    if (alignment != 1) GLState::pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void WebGLContext::texImage2D(GLenum target, GLint level, GLenum internalFormat, GLenum format,
                              GLenum type, const WebGLCanvasSource* canvas) {
    bindAsTarget();
    if (canvas && canvas->context) {
        const GLStateRecord* record = GLStateRecord::current();
        // Looked up before calling into the canvas's context, while the current record is still
        // this context's. It is 0 when there is no record.
        const GLuint name =
            record ? GLStateRecord::boundTexture(record->activeUnit, target) : 0;
        // The source context does the copy and is given only internalFormat. Format and type
        // matter only for a canvas without a context.
        canvas->context->copyToTexture(name, target, level, internalFormat);
        bindAsTarget();
        return;
    }
    // A canvas without a context has nothing to copy, so storage of its size is reserved instead.
    // Missing or non-positive sides become 1.
    const GLsizei width = canvas && canvas->width > 0 ? canvas->width : 1;
    const GLsizei height = canvas && canvas->height > 0 ? canvas->height : 1;
    texImage2DInternal(target, level, internalFormat, width, height, 0, format, type, nullptr);
}

// Format and type are unnamed because the copy does not use them. A canvas without a context
// leaves the texture unchanged, as there is no new storage to reserve.
void WebGLContext::texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLenum, GLenum, const WebGLCanvasSource* canvas) {
    bindAsTarget();
    if (!canvas || !canvas->context) return;
    const GLStateRecord* record = GLStateRecord::current();
    const GLuint name = record ? GLStateRecord::boundTexture(record->activeUnit, target) : 0;
    canvas->context->copyToSubTexture(name, target, level, xoffset, yoffset);
    bindAsTarget();
}

void WebGLContext::compressedTexImage2D(GLenum target, GLint level, GLenum internalFormat,
                                        GLsizei width, GLsizei height, GLint border,
                                        const void* data, uint64_t byteLength) {
    bindAsTarget();
    if (!textureSizeFits("compressedTexImage2D", target, level, width, height)) return;
    // GL takes the byte count as a signed 32-bit GLsizei, so a larger length would turn negative
    // or be cut short in the cast.
    if (byteLength > uint64_t(INT32_MAX)) {
        webglError("compressedTexImage2D", "GL_INVALID_VALUE", "data too large");
        return;
    }
    // Compressed blocks go to GL as they are, without flipping or premultiplying. GL itself
    // compares the byte count with the format and size.
    glCompressedTexImage2D(target, level, internalFormat, width, height, border,
                           GLsizei(byteLength), byteLength ? data : nullptr);
}

void WebGLContext::compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset,
                                           GLint yoffset, GLsizei width, GLsizei height,
                                           GLenum format, const void* data, uint64_t byteLength) {
    bindAsTarget();
    if (!subImageFits("compressedTexSubImage2D", target, level, xoffset, yoffset, width, height))
        return;
    if (byteLength > uint64_t(INT32_MAX)) {
        webglError("compressedTexSubImage2D", "GL_INVALID_VALUE", "data too large");
        return;
    }
    glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format,
                              GLsizei(byteLength), byteLength ? data : nullptr);
}

void WebGLContext::copyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x,
                                  GLint y, GLsizei width, GLsizei height, GLint border) {
    bindAsTarget();
    if (!textureSizeFits("copyTexImage2D", target, level, width, height)) return;
    // screenTransform rewrites this rectangle in place, and GL is given the result rather than the
    // script's values.
    int32_t rect[4] = {x, y, width, height};
    // The texture takes the transformed size, which must fit as well.
    if (screenTransform(rect) && !textureSizeFits("copyTexImage2D", target, level, rect[2], rect[3]))
        return;
    glCopyTexImage2D(target, level, internalFormat, rect[0], rect[1], rect[2], rect[3], border);
}

void WebGLContext::copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                     GLint x, GLint y, GLsizei width, GLsizei height) {
    bindAsTarget();
    if (!subImageFits("copyTexSubImage2D", target, level, xoffset, yoffset, width, height)) return;
    int32_t rect[4] = {x, y, width, height};
    // Only the source rectangle is transformed. The offsets stay as the script gave them, so the
    // sum with the new size has to be tested again.
    if (screenTransform(rect) &&
        !subImageFits("copyTexSubImage2D", target, level, xoffset, yoffset, rect[2], rect[3]))
        return;
    GLState::copyTexSubImage2D(target, level, xoffset, yoffset, rect[0], rect[1], rect[2],
                               rect[3]);
}

void WebGLContext::texParameterf(GLenum target, GLenum pname, GLfloat value) {
    bindAsTarget();
    glTexParameterf(target, pname, value);
}

void WebGLContext::texParameteri(GLenum target, GLenum pname, GLint value) {
    bindAsTarget();
    GLState::texParameteri(target, pname, value);
}

// Reads the framebuffer into a script's typed array after checking that the view's kind suits the
// type and that it is long enough. A format or type not listed returns without an error and leaves
// the array untouched.
void WebGLContext::readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                              GLenum type, void* data, uint64_t byteLength, uint8_t viewKind) {
    bindAsTarget();
    int components = 0;
    if (format == GL_ALPHA) components = 1;
    else if (format == GL_RGB) components = 3;
    else if (format == GL_RGBA) components = 4;
    else return;
    int bpp = 0;
    const char* needed = nullptr;
    bool kindOk = false;
    switch (type) {
    case GL_UNSIGNED_BYTE:
        bpp = components;
        kindOk = viewKind == TypedArrayView::kUint8;
        needed = "need Uint8Array for type";
        break;
    case GL_FLOAT:
        bpp = components * 4;
        kindOk = viewKind == TypedArrayView::kFloat32;
        needed = "need Float32Array for type";
        break;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
        bpp = 2;
        kindOk = viewKind == TypedArrayView::kUint16;
        needed = "need Uint16Array for type";
        break;
    // Half floats take two bytes per component and are delivered as raw 16-bit words, so RGBA
    // needs 8 bytes per pixel in a Uint16 view.
    case kGlHalfFloatOES:
        bpp = components * 2;
        kindOk = viewKind == TypedArrayView::kUint16;
        needed = "need Uint16Array for type";
        break;
    default:
        return;
    }
    if (!kindOk) {
        webglError("readPixels", "GL_INVALID_OPERATION", needed);
        return;
    }
    uint64_t stride = 0, size = 0;
    if (!imageByteSize(width, height, bpp, packAlignment(), stride, size)) {
        // GL refuses negative sizes itself and writes nothing.
        glReadPixels(x, y, width, height, format, type, nullptr);
        return;
    }
    // The pack alignment counts here: 5 x 2 RGB bytes at alignment 4 have rows of 15 bytes and a
    // stride of 16, so 16 + 15 = 31 bytes are needed, not 30.
    if (byteLength < size) {
        webglError("readPixels", "GL_INVALID_OPERATION",
                   type == GL_UNSIGNED_BYTE ? "buffer size not enough"
                                            : "buffer size not big enough");
        return;
    }
    GLState::flush();
    if (data) GLState::readPixels(x, y, width, height, format, type, data);
}

void WebGLContext::readPixelsInto(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                  GLenum type, void* destination, uint32_t elementSize) {
    bindAsTarget();
    if (!destination) {
        webglError("readPixels", "GL_INVALID_VALUE", "no destination ArrayBufferView");
        return;
    }
    // Compares element sizes instead of view kinds, so any 4-byte view passes for FLOAT. Types not
    // listed count as 1 byte and are left for the read itself to judge.
    uint32_t needed = 1;
    if (type == GL_FLOAT) needed = 4;
    else if (type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1 ||
             type == GL_UNSIGNED_SHORT_5_6_5 || type == kGlHalfFloatOES)
        needed = 2;
    if (needed != elementSize) {
        webglError("readPixels", "GL_INVALID_OPERATION",
                   "ArrayBufferView was the wrong type for the pixel format");
        return;
    }
    GLState::flush();
    GLState::readPixels(x, y, width, height, format, type, destination);
}

}  // namespace velto
