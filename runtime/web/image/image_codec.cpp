/*
 * Turns encoded images into a checked size or into pixels for GL, and pixels back into PNG or
 * JPEG. Probes read a header and test it with imageSizeAllowed; decoders make the same test before
 * they allocate pixels, then pass the 8-bit result through finishPixels to be premultiplied,
 * flipped and packed. Disk files are tried as a stream first, and other names are read whole and
 * take the memory path. Encoders write through small sinks that carry a buffer or a file plus its
 * state. Pixel and PNG blocks come from malloc or calloc, and the caller frees them. The one
 * shared state is the override of the size limit.
 */
#include "runtime/web/image/image_codec.h"

#include <png.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "port/gl/display.h"
#include "runtime/core/files/byte_buffer.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/platform_files.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/base64.h"
#include "runtime/core/util/image_format.h"

namespace velto {

namespace {

// Indexed by format code minus one, so the row order is tied to formatCodeForComponents. Two
// channels give code 4, which is row 3, luminance with alpha.
constexpr ImagePixelFormat kPixelFormats[] = {
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
};

// Used when GL cannot tell us its limit: what the smallest phones we run on allow.
constexpr int kFallbackSizeLimit = 4096;
// stb_image and GL take sizes as int.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 31;

// A path for the C library: none when it holds a NUL byte.
bool cPath(std::string_view path, std::string* out) {
    // The C library would stop at the NUL and open whatever file the shorter name means.
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    out->assign(path);
    return true;
}

// Whole-file reads of disk files that no decoder could take (stb_image takes int lengths) are
// refused before the file is loaded.
bool fileSizeAllowed(std::string_view path, std::string* reason) {
    std::string file;
    struct stat st;
    // When stat fails the answer is still true: the read that follows finds out whether there is a
    // file and reports it.
    if (!IOSPlatform::isAbsolutePath(path) || !cPath(path, &file) || stat(file.c_str(), &st) != 0)
        return true;  // not a disk file: packages and the bundle hold their own sizes
    if (uint64_t(st.st_size) <= uint64_t(INT_MAX)) return true;
    *reason = "image file too large";
    return false;
}

// ---- libpng ----

[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    // libpng requires that its error handler does not return. The jump lands at the setjmp in
    // writePngRows and runs no destructors on the way, so the functions between must not hold C++
    // objects that need one.
    nativeLog(LogError, "libpng_user_error_fn : %s.", message ? message : "");
    png_longjmp(png, 1);
}

// Unlike pngError this returns, so the encode goes on after a warning.
void pngWarning(png_structp, png_const_charp message) {
    nativeLog(LogError, "libpng_user_warning_fn : %s.", message ? message : "");
}

// A growing output buffer for libpng, with size at most capacity. encodePng makes the block, frees
// it when the encode fails and otherwise hands it to its caller; pngWrite may replace it in
// between, so a copy of the old data pointer goes stale.
struct PngSink {
    uint8_t* data;
    uint64_t size;
    uint64_t capacity;
};

void pngWrite(png_structp png, png_bytep bytes, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // Comparing with the room left avoids a sum that could overflow. With capacity 16384, size
    // 16000 and length 1000, only 384 bytes are left, so the buffer grows to 32768. Twice the
    // larger of capacity and length is at least their sum, so one growth is enough for a single
    // write.
    if (length > sink->capacity - sink->size) {
        uint64_t capacity = 2 * std::max<uint64_t>(sink->capacity, length);
        auto* grown = capacity < kMaxImageBytes * 2 ? static_cast<uint8_t*>(malloc(capacity))
                                                     : nullptr;
        // A dropped write would leave a corrupt PNG behind a success; fail the encode instead.
        if (!grown) png_error(png, "out of memory for the PNG output");
        // The old block is released after the copy, and a failed malloc leaves it in the sink,
        // where encodePng still finds it to free.
        memcpy(grown, sink->data, sink->size);
        free(sink->data);
        sink->data = grown;
        sink->capacity = capacity;
    }
    memcpy(sink->data + sink->size, bytes, length);
    sink->size += length;
}

// Memory output has nothing to flush, but libpng needs the function: given null it would use its
// default, which treats the sink as a FILE.
void pngFlush(png_structp) {}

// Writes 8-bit RGBA rows without padding into the sink. On false the sink may hold part of a PNG;
// its block still belongs to the caller.
bool writePngRows(PngSink* sink, bool flip, const uint8_t* rgba, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in the libpng calls below comes back here with a nonzero value. png and info are
    // not changed after this point, so both are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    size_t rowBytes = size_t(width) * 4;
    for (int i = 0; i < height; ++i) {
        // Flipping only changes the order in which rows are read: with height 3, the first row
        // written is row 2. The caller's pixels stay as they are.
        int row = flip ? height - 1 - i : i;
        png_write_row(png, rgba + rowBytes * size_t(row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- Decoding through the format door ----

// Premultiplies, flips and repacks freshly decoded 8-bit pixels; takes ownership of them.
void* finishPixels(uint8_t* pixels, int width, int height, int components, GLenum type,
                   bool premultiply, bool flip) {
    // Premultiplying has to come before packing, while alpha still has its 8 bits. Fewer than four
    // channels are left alone, as there is no RGBA alpha to multiply by.
    if (components == 4 && premultiply) premultiplyAlpha(pixels, pixels, width, height, 1);
    if (flip)
        flipRowsVertically(pixels, pixels, uint64_t(width) * uint64_t(components), uint64_t(height));
    if (type == GL_UNSIGNED_BYTE) return pixels;
    // Null when the type is not a packed one or does not fit the channel count. The 8-bit pixels
    // are freed either way, so the caller has nothing to clean up.
    uint16_t* packed = convertPixels(pixels, width, height, components, type);
    free(pixels);
    return packed;
}

// 0 is valid and asks for the image's own channel count.
bool validComponents(int components) { return components >= 0 && components <= 4; }

// The header is checked against the size limit before any pixel is allocated.
uint8_t* decodeChecked(const uint8_t* data, uint64_t length, int components, int* width,
                       int* height, int* componentsOut, bool* refused, std::string* why) {
    ImageHeader header;
    if (!readImageHeader(data, length, &header, why)) return nullptr;
    std::string reason;
    // Judged at 4 bytes per pixel whatever channel count was asked for, as the probes do, so an
    // image gets the same size answer from both.
    if (!imageSizeAllowed(header.width, header.height, 4, &reason)) {
        nativeLog(LogError, "Could not decode image %s", reason.c_str());
        *refused = true;
        return nullptr;
    }
    int dw = 0, dh = 0, dn = 0;
    // Failure has two forms for the caller: `refused` means the reason is already logged,
    // otherwise it is in `why` and still has to be.
    uint8_t* pixels = decodeImageBytes(data, length, components, &dw, &dh, &dn, why);
    if (!pixels) return nullptr;
    if (dw != header.width || dh != header.height) {  // the header we checked must be the image we got
        freeDecodedImage(pixels);
        *why = "image size differs from its header";
        return nullptr;
    }
    *width = dw;
    *height = dh;
    *componentsOut = dn;
    return pixels;
}

uint8_t* decodeMemory8(const void* data, uint64_t length, int components, int* width,
                       int* height, int* componentsOut) {
    if (!data || length == 0) return nullptr;
    // Checked before the data reaches decoders that take int lengths, where a larger value would
    // not fit.
    if (length > uint64_t(INT_MAX)) {
        nativeLog(LogError, "Could not decode image: %" PRIu64 " bytes of data", length);
        return nullptr;
    }
    auto* bytes = static_cast<const uint8_t*>(data);
    bool refused = false;
    std::string why;
    uint8_t* pixels = decodeChecked(bytes, length, components, width, height, componentsOut,
                                    &refused, &why);
    // decodeChecked has already logged a size refusal; logging it here too would report one
    // failure twice.
    if (!pixels && !refused) nativeLog(LogError, "Could not decode image %s", why.c_str());
    return pixels;
}

}  // namespace

// ---- GL pixel formats ----

int formatCodeForComponents(int components) {
    // Codes do not follow the channel count: 1 channel is code 3 and 2 channels are code 4. Code 0
    // stands for no format, and imagePixelFormat answers null for it.
    switch (components) {
        case 4: return 1;
        case 3: return 2;
        case 1: return 3;
        case 2: return 4;
        default: return 0;
    }
}

const ImagePixelFormat* imagePixelFormat(int formatCode) {
    // The subtraction below needs a code of at least 1. The result points into the static table,
    // so it stays valid and is not to be freed.
    if (formatCode < 1 || formatCode > int(std::size(kPixelFormats))) return nullptr;
    return &kPixelFormats[formatCode - 1];
}

int componentsForGLFormat(GLenum format) {
    switch (format) {
        case GL_ALPHA: return 1;
        case GL_RGB: return 3;
        case GL_RGBA: return 4;
        case GL_LUMINANCE: return 1;
        case GL_LUMINANCE_ALPHA: return 2;
        default:
            // The 0 returned here means "the image's own channel count" when it is passed on to a
            // decoder, so an unknown format does not stop a decode by itself.
            nativeLog(LogWarning, "Image: unhandled format %x", format);
            return 0;
    }
}

// ---- Size limit ----

namespace {
// Atomic because probes on worker threads read it while another thread may set it. Relaxed order
// is enough, as no other data is published with it. 0 means no override.
std::atomic<int> gSizeLimitOverride{0};
}  // namespace

void overrideImageSizeLimit(int limit) {
    gSizeLimitOverride.store(limit > 0 ? limit : 0, std::memory_order_relaxed);
}

int imageSizeLimit() {
    // An override wins, then GL's own limit. Without either, the cap can lower the fallback but
    // not raise it: a cap of 2048 gives 2048, while 8192 or 0 gives 4096.
    if (int fixed = gSizeLimitOverride.load(std::memory_order_relaxed); fixed > 0) return fixed;
    int limit = port::gl::maxTextureSize();
    if (limit > 0) return limit;
    int cap = port::gl::sizeCap();
    return cap > 0 ? std::min(cap, kFallbackSizeLimit) : kFallbackSizeLimit;
}

bool imageSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel, std::string* reason) {
    char text[160];
    // Sizes come in as 64-bit values, so a header's odd numbers can be tested before they are
    // narrowed or multiplied. `reason` may be null and is left alone when the answer is true.
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || bytesPerPixel > 16) {
        snprintf(text, sizeof text, "image has no pixels (%" PRId64 " x %" PRId64 ")", width,
                 height);
        if (reason) *reason = text;
        return false;
    }
    int limit = imageSizeLimit();
    if (width > limit || height > limit) {
        snprintf(text, sizeof text,
                 "image too large (%" PRId64 " x %" PRId64 ", the texture limit is %d)", width,
                 height, limit);
        if (reason) *reason = text;
        return false;
    }
    // Both sides are at most INT_MAX here, so the product cannot overflow 64 bits.
    uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel);
    // Exactly 2^31 bytes is refused as well, so a size that passes fits a signed 32-bit int. With
    // a limit of 32768, 32768 x 16384 at 4 bytes is 2^31 and fails, while 16384 x 16384 is 2^30
    // and passes.
    if (bytes >= kMaxImageBytes) {
        snprintf(text, sizeof text, "image too large (%" PRIu64 " bytes of pixels)", bytes);
        if (reason) *reason = text;
        return false;
    }
    return true;
}

// ---- Probing ----

bool probeImageMemory(const void* data, uint64_t length, ImageInfo* info, std::string* reason) {
    std::string ignored;
    // A stand-by string lets the code below write its reason without testing for null at each
    // step.
    std::string& why = reason ? *reason : ignored;
    if (!data || length == 0) {
        why = "no image data";
        return false;
    }
    if (length > uint64_t(INT_MAX)) {
        why = "image data too large";
        return false;
    }
    ImageHeader header;
    if (!readImageHeader(data, length, &header, &why)) return false;
    if (header.components < 1 || header.components > 4) {
        why = "unsupported channel count";
        return false;
    }
    if (!imageSizeAllowed(header.width, header.height, 4, &why)) return false;
    // Written last, so a failed probe leaves the caller's info as it was.
    if (info) *info = {header.width, header.height, header.components};
    return true;
}

bool probeImageFile(std::string_view path, ImageInfo* info, std::string* reason) {
    std::string ignored;
    std::string& why = reason ? *reason : ignored;
    std::string file;
    bool opened = false;
    // A file on disk is read as a stream; a relative name is the file front's (a package entry or
    // a bundle file), never a file of the process's current folder.
    if (IOSPlatform::isAbsolutePath(path) && cPath(path, &file)) {
        if (FILE* fp = fopen(file.c_str(), "rb")) {
            opened = true;
            ImageHeader header;
            bool known = readImageHeader(fp, &header, &why);
            fclose(fp);
            // When the header is not recognised, `why` keeps the reader's reason and the check
            // after this block returns it.
            if (known) {
                if (header.components < 1 || header.components > 4) {
                    why = "unsupported channel count";
                    return false;
                }
                if (!imageSizeAllowed(header.width, header.height, 4, &why)) return false;
                if (info) *info = {header.width, header.height, header.components};
                return true;
            }
        }
    }
    // An absolute path names the file that was just read; reading it whole would only repeat
    // the answer (and a large file that is not an image would be loaded for nothing).
    if (opened && IOSPlatform::isAbsolutePath(path)) return false;
    // Reached by relative names and by absolute paths that could not be opened as a stream.
    if (!fileSizeAllowed(path, &why)) return false;
    ByteBuffer bytes = FileUtils::getFileData(path, true);
    if (bytes.isEmpty()) {
        if (!opened) why = "can't fopen";
        return false;
    }
    return probeImageMemory(bytes.data(), bytes.size(), info, &why);
}

// ---- Decoding ----

void* decodeImageMemory(const void* data, uint64_t length, int* width, int* height, GLenum type,
                        int components, bool premultiply, bool flip, int* componentsOut) {
    if (!validComponents(components)) return nullptr;
    int w = 0, h = 0, n = 0;
    // finishPixels takes n for the row size and the packing, so it must be the channel count of
    // the returned pixels, not merely the one stored in the image.
    uint8_t* pixels = decodeMemory8(data, length, components, &w, &h, &n);
    if (!pixels) return nullptr;
    // The sizes are stored before the last step, so they can be set although packing fails and the
    // result is null. Callers should test the pointer.
    if (width) *width = w;
    if (height) *height = h;
    if (componentsOut) *componentsOut = n;
    return finishPixels(pixels, w, h, n, type, premultiply, flip);
}

void* decodeImageFile(std::string_view path, int* width, int* height, GLenum type, int components,
                      bool premultiply, bool flip, int* componentsOut) {
    if (!validComponents(components)) return nullptr;
    int w = 0, h = 0, n = 0;
    uint8_t* pixels = nullptr;
    std::string file;
    if (IOSPlatform::isAbsolutePath(path) && cPath(path, &file)) {
        if (FILE* fp = fopen(file.c_str(), "rb")) {
            ImageHeader header;
            if (readImageHeader(fp, &header, nullptr)) {
                std::string reason;
                // A size refusal ends the decode here. Reading the file whole would meet the same
                // limit after loading all its bytes.
                if (!imageSizeAllowed(header.width, header.height, 4, &reason)) {
                    fclose(fp);
                    nativeLog(LogError, "Could not decode image %s", reason.c_str());
                    return nullptr;
                }
                pixels = decodeImageStream(fp, components, &w, &h, &n, nullptr);
                // A mismatch drops the pixels and falls through to the whole-file read, which
                // checks header and pixels against one block of bytes.
                if (pixels && (w != header.width || h != header.height)) {
                    freeDecodedImage(pixels);
                    pixels = nullptr;
                }
            }
            fclose(fp);
        }
    }
    // Taken by names that are not disk paths and also after a failed stream decode. The stream
    // calls pass null for the reason because this route logs its own.
    if (!pixels) {
        std::string reason;
        if (!fileSizeAllowed(path, &reason)) {
            nativeLog(LogError, "Could not decode image %s", reason.c_str());
            return nullptr;
        }
        ByteBuffer bytes = FileUtils::getFileData(path, true);
        if (bytes.isEmpty()) {
            nativeLog(LogError, "Could not decode image can't fopen");
            return nullptr;
        }
        pixels = decodeMemory8(bytes.data(), bytes.size(), components, &w, &h, &n);
        if (!pixels) return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    if (componentsOut) *componentsOut = n;
    return finishPixels(pixels, w, h, n, type, premultiply, flip);
}

// Plain free has to suit both kinds of result: the 8-bit block straight from a decoder and the
// packed block of convertPixels. A decoder added here must therefore return malloc memory.
void freeImagePixels(void* pixels) { free(pixels); }

void premultiplyAlpha(uint8_t* out, const uint8_t* in, int width, int height, int alignment) {
    if (!out || !in || width <= 0 || height <= 0) return;
    // The rounding is meant for powers of two; other alignments count as 1, rows without padding.
    if (alignment < 1 || (alignment & (alignment - 1)) != 0) alignment = 1;
    uint64_t rowBytes = uint64_t(width) * 4;
    // Rounds the row up to the alignment: width 3 is 12 bytes, which at alignment 8 becomes 16.
    // RGBA rows are multiples of 4, so alignments 1, 2 and 4 add no padding and take the single
    // run below.
    uint64_t stride = (rowBytes + uint64_t(alignment) - 1) / uint64_t(alignment) * uint64_t(alignment);
    auto run = [](uint8_t* o, const uint8_t* i, uint64_t pixels) {
        for (uint64_t p = 0; p < pixels; ++p, o += 4, i += 4) {
            // Adding 1 lets a shift replace the division by 255 and keeps both ends exact: alpha
            // 255 multiplies by 256 and returns the colour unchanged, alpha 0 gives 0. In between
            // it rounds down: 200 at alpha 128 is 25800 >> 8 = 100.
            unsigned a = i[3] + 1u;
            o[0] = uint8_t((i[0] * a) >> 8);
            o[1] = uint8_t((i[1] * a) >> 8);
            o[2] = uint8_t((i[2] * a) >> 8);
            o[3] = i[3];
        }
    };
    if (stride == rowBytes) {
        run(out, in, uint64_t(width) * uint64_t(height));
        return;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* o = out + stride * uint64_t(y);
        const uint8_t* i = in + stride * uint64_t(y);
        run(o, i, uint64_t(width));
        // Padding is copied between separate buffers, but not after the last row, where a buffer
        // may end with its last pixel. In place there is nothing to copy, and memcpy must not be
        // given the same region twice.
        if (o != i && y + 1 < height) memcpy(o + rowBytes, i + rowBytes, stride - rowBytes);
    }
}

void flipRowsVertically(uint8_t* out, const uint8_t* in, uint64_t rowBytes, uint64_t rows) {
    if (!out || !in || rowBytes == 0 || rows == 0) return;
    // Separate buffers must not overlap, since rows are copied straight to their mirrored place.
    // The same pointer for both selects the swap below.
    if (out != in) {
        for (uint64_t y = 0; y < rows; ++y)
            memcpy(out + (rows - 1 - y) * rowBytes, in + y * rowBytes, rowBytes);
        return;
    }
    // Holds a row of 2048 RGBA pixels, so rows up to that width need no allocation.
    uint8_t local[8192];
    uint8_t* scratch = rowBytes <= sizeof local ? local : static_cast<uint8_t*>(malloc(rowBytes));
    // Half the rows are enough because each step settles two. With 5 rows, 0 swaps with 4 and 1
    // with 3, and the middle row stays put.
    for (uint64_t y = 0; y < rows / 2; ++y) {
        uint8_t* a = out + y * rowBytes;
        uint8_t* b = out + (rows - 1 - y) * rowBytes;
        if (scratch) {
            memcpy(scratch, a, rowBytes);
            memcpy(a, b, rowBytes);
            memcpy(b, scratch, rowBytes);
        } else {
            std::swap_ranges(a, a + rowBytes, b);  // no memory for a row: byte by byte
        }
    }
    if (scratch != local) free(scratch);
}

uint16_t* convertPixels(const uint8_t* pixels, int width, int height, int components, GLenum type) {
    int needed = 0;
    const char* name = nullptr;
    switch (type) {
        case kGlUnsignedShort4444: needed = 4, name = "GL_UNSIGNED_SHORT_4_4_4_4"; break;
        case kGlUnsignedShort5551: needed = 4, name = "GL_UNSIGNED_SHORT_5_5_5_1"; break;
        case kGlUnsignedShort565: needed = 3, name = "GL_UNSIGNED_SHORT_5_6_5"; break;
        default: return nullptr;
    }
    // A packed type fixes the channel count. Other counts are refused, as the loop steps by
    // `needed` and would read the wrong bytes.
    if (components != needed) {
        nativeLog(LogError, "convert_pixels failed: %s with %d components", name, components);
        return nullptr;
    }
    if (!imageSizeAllowed(width, height, 2)) return nullptr;
    uint64_t count = uint64_t(width) * uint64_t(height);
    // Zeroed because a call without pixels returns the block as it is, which is an all-zero image
    // of the asked size.
    auto* out = static_cast<uint16_t*>(calloc(count, 2));
    if (!out || !pixels) return out;
    const uint8_t* p = pixels;
    for (uint64_t i = 0; i < count; ++i, p += needed) {
        switch (type) {
            case kGlUnsignedShort4444:
                // Keeps the top 4 bits of each channel, red highest: (255, 128, 0, 255) becomes
                // 0xF80F.
                out[i] = uint16_t((p[0] >> 4) << 12 | (p[1] >> 4) << 8 | (p[2] >> 4) << 4 | p[3] >> 4);
                break;
            case kGlUnsignedShort5551:
                // Colours keep their top 5 bits and any alpha above 0 sets the last bit: (255,
                // 128, 0, 1) becomes 0xFC01.
                out[i] = uint16_t((p[0] >> 3) << 11 | (p[1] >> 3) << 6 | (p[2] >> 3) << 1 |
                                  (p[3] != 0 ? 1 : 0));
                break;
            default:
                // Green keeps 6 bits, red and blue 5: (255, 128, 0) becomes 0xFC00. The switch
                // above let no other type through, so default can only be 5_6_5.
                out[i] = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
                break;
        }
    }
    return out;
}

uint8_t* convertChannels(const uint8_t* pixels, int width, int height, int from, int to) {
    if (!pixels || from < 1 || from > 4 || to < 1 || to > 4) return nullptr;
    // Tested with the larger channel count, so the bound covers both the input and the output.
    if (!imageSizeAllowed(width, height, std::max(from, to))) return nullptr;
    uint64_t count = uint64_t(width) * uint64_t(height);
    auto* out = static_cast<uint8_t*>(malloc(count * uint64_t(to)));
    if (!out) return nullptr;
    const uint8_t* s = pixels;
    uint8_t* d = out;
    for (uint64_t i = 0; i < count; ++i, s += from, d += to) {
        uint8_t r, g, b, a;
        // Each pixel goes through full RGBA. One or two channels are grey with an optional alpha
        // in the second byte, and missing alpha becomes 255, opaque.
        if (from >= 3) {
            r = s[0], g = s[1], b = s[2];
            a = from == 4 ? s[3] : 255;
        } else {
            r = g = b = s[0];
            a = from == 2 ? s[1] : 255;
        }
        if (to >= 3) {
            d[0] = r, d[1] = g, d[2] = b;
            if (to == 4) d[3] = a;
        } else {
            // The weights add up to 256, so white stays 255 after the shift; pure red gives 255 *
            // 77 >> 8 = 76. Grey input is copied without weighting.
            d[0] = from >= 3 ? uint8_t((r * 77 + g * 150 + b * 29) >> 8) : r;
            if (to == 2) d[1] = a;
        }
    }
    return out;
}

// ---- Encoding ----

uint8_t* encodePng(bool flip, const uint8_t* rgba, int width, int height, uint64_t* length) {
    // Cleared first, so a failed encode leaves 0 beside the null result.
    if (length) *length = 0;
    std::string reason;
    if (!rgba || !imageSizeAllowed(width, height, 4, &reason)) {
        if (rgba) nativeLog(LogError, "Could not encode PNG: %s", reason.c_str());
        return nullptr;
    }
    // Starts at the size of the raw pixels, which leaves little need to grow. The floor serves
    // small images, whose PNG headers can outweigh their pixels: 10 x 10 is 400 raw bytes but gets
    // 16384.
    uint64_t capacity = std::max<uint64_t>(uint64_t(width) * 4 * uint64_t(height), 16384);
    PngSink sink{static_cast<uint8_t*>(malloc(capacity)), 0, capacity};
    if (!sink.data) return nullptr;
    if (!writePngRows(&sink, flip, rgba, width, height)) {
        free(sink.data);
        return nullptr;
    }
    if (length) *length = sink.size;
    return sink.data;
}

std::string encodePngDataUrl(const uint8_t* rgba, int width, int height, bool flip,
                             int targetWidth, int targetHeight) {
    // Failures below return this bare prefix, so a caller tells them by the missing payload, not
    // by an empty string.
    std::string url = "data:image/png;base64,";
    int tw = targetWidth >= 1 ? targetWidth : width;
    int th = targetHeight >= 1 ? targetHeight : height;
    const uint8_t* source = rgba;
    uint8_t* resized = nullptr;
    int ew = width, eh = height;
    if (tw != width && th != height) {
        // Checked here because the resize reads the source and allocates the target before
        // encodePng makes its own checks.
        if (!rgba || !imageSizeAllowed(width, height, 4) || !imageSizeAllowed(tw, th, 4)) return url;
        resized = static_cast<uint8_t*>(malloc(uint64_t(tw) * uint64_t(th) * 4));
        if (!resized || !stbir_resize_uint8(rgba, width, height, 0, resized, tw, th, 0, 4)) {
            free(resized);
            return url;
        }
        source = resized;
        ew = tw, eh = th;
    }
    uint64_t length = 0;
    uint8_t* png = encodePng(flip, source, ew, eh, &length);
    // Has to wait until after the encode, as `source` may point into this block. It is null when
    // nothing was resized, which free accepts.
    free(resized);
    if (!png) return url;
    url += base64EncodeToString(png, size_t(length));
    free(png);
    return url;
}

namespace {

struct FileSink {
    FILE* fp;
    bool ok;
};

void writeToFile(void* context, void* data, int size) {
    auto* sink = static_cast<FileSink*>(context);
    // stb's write callback returns nothing, so a short write is remembered in the sink. Later good
    // writes do not set ok back to true.
    if (size > 0 && fwrite(data, 1, size_t(size), sink->fp) != size_t(size)) sink->ok = false;
}

int jpegQuality(float quality) {
    // NaN, infinities and fractions below 1 all end at 0 and take the default: 0.7 gives 90. Other
    // values are clamped as doubles before the cast, which keeps huge ones in int range: -5 gives
    // 1 and 250 gives 100.
    double q = std::isfinite(quality) ? std::trunc(double(quality)) : 0.0;
    if (q == 0) return 90;
    return int(std::clamp(q, 1.0, 100.0));
}

}  // namespace

bool savePixelsToFile(std::string_view path, const uint8_t* pixels, int width, int height,
                      bool flip, int targetWidth, int targetHeight, int components, bool jpeg,
                      float quality) {
    std::string file;
    if (!cPath(path, &file)) return false;
    // The target is judged at 4 channels because the PNG branch widens to RGBA at that size.
    bool usable = pixels && components >= 1 && components <= 4 &&
                  imageSizeAllowed(width, height, components) &&
                  imageSizeAllowed(targetWidth, targetHeight, 4);
    const uint8_t* source = pixels;
    uint8_t* resized = nullptr;
    if (usable && (targetWidth != width || targetHeight != height)) {
        resized = static_cast<uint8_t*>(
            malloc(uint64_t(targetWidth) * uint64_t(targetHeight) * uint64_t(components)));
        // A failed allocation or resize clears `usable`; both branches test it before they read
        // `source`.
        usable = resized && stbir_resize_uint8(pixels, width, height, 0, resized, targetWidth,
                                               targetHeight, 0, components);
        source = resized;
    }
    bool ok = false;
    if (jpeg) {
        FILE* fp = fopen(file.c_str(), "wb");
        if (fp) {
            if (usable) {
                FileSink sink{fp, true};
                // stb_image_write's flip is process-wide; encoders run on the main thread only.
                stbi_flip_vertically_on_write(flip ? 1 : 0);
                int written = stbi_write_jpg_to_func(writeToFile, &sink, targetWidth, targetHeight,
                                                     components, source, jpegQuality(quality));
                // Set back so that later writes through stb_image_write start unflipped.
                stbi_flip_vertically_on_write(0);
                ok = written != 0 && sink.ok;
            }
            // fclose comes first so that it runs even after a failure. It also flushes, so an
            // error there means the file is incomplete.
            ok = (fclose(fp) == 0) && ok;
        }
    } else if (usable) {
        uint8_t* widened = nullptr;
        if (components != 4) {
            // A failed conversion makes `source` null, which skips the encode and ends in false.
            widened = convertChannels(source, targetWidth, targetHeight, components, 4);
            source = widened;
        }
        uint64_t length = 0;
        // The PNG is finished in memory before the file is opened, so a failed encode leaves an
        // existing file untouched.
        uint8_t* png = source ? encodePng(flip, source, targetWidth, targetHeight, &length) : nullptr;
        free(widened);
        if (png) {
            if (FILE* fp = fopen(file.c_str(), "wb")) {
                ok = fwrite(png, 1, size_t(length), fp) == size_t(length);
                ok = (fclose(fp) == 0) && ok;
            }
            free(png);
        }
    }
    free(resized);
    return ok;
}

// ---- Data URLs ----

std::string extractDataUrlPayload(std::string_view text) {
    if (text.size() >= 10 && text.find("data:image") != std::string_view::npos) {
        // For "data:image/png;base64,AAAA" the slash is at 10 and the semicolon at 14, so the
        // payload starts at 14 + 8 = 22 and is "AAAA". A text that ends before that point gives an
        // empty payload.
        size_t slash = text.find('/', 10);
        size_t semicolon = text.find(';', slash == std::string_view::npos ? 0 : slash + 1);
        if (semicolon == std::string_view::npos) return std::string(text.substr(7));
        size_t start = semicolon + 8;  // past ";base64,"
        return start < text.size() ? std::string(text.substr(start)) : std::string();
    }
    size_t question = text.find('?');
    return question == std::string_view::npos ? std::string() : std::string(text.substr(0, question));
}

bool saveDataUrlToFile(std::string_view name, std::string_view dataUrl) {
    std::string payload = extractDataUrlPayload(dataUrl);
    // The album receives the image in its own encoding; no pixels are decoded here. `bytes` owns
    // the data passed below and has to outlive that call.
    std::string bytes = base64DecodeToString(payload);
    return IOSPlatform::saveImageToPhotosAlbum(name, bytes.data(), bytes.size());
}

}  // namespace velto
