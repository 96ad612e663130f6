#pragma once
// Image pixels for GL and back: header probes, decoding (through the format door of
// runtime/core/util/image_format.h, the only way to a decoder) with premultiplication, flipping and
// 16-bit repacking for texture uploads, the ImagePixelFormat table, the PNG and JPEG encoders,
// data-URL payloads and saving to the photo album. Called by Image, the texture code of WebGL and
// the image cache, and the canvas read-back paths; calls the format door, stb_image_write,
// stb_image_resize, libpng (encoding), FileUtils, base64, IOSPlatform and port/gl's texture limit.
#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

// GL types for 16-bit uploads (the ES 2 header names them too; kept here for tables and tests).
inline constexpr GLenum kGlUnsignedShort4444 = 0x8033;  // GL_UNSIGNED_SHORT_4_4_4_4
inline constexpr GLenum kGlUnsignedShort5551 = 0x8034;  // GL_UNSIGNED_SHORT_5_5_5_1
inline constexpr GLenum kGlUnsignedShort565 = 0x8363;   // GL_UNSIGNED_SHORT_5_6_5

// ---- GL pixel formats ----

struct ImagePixelFormat {
    GLint internalFormat;
    GLenum format;
    GLenum type;
};

// The format code of an encoded image's channel count: 4 gives 1 (RGBA), 3 gives 2 (RGB), 1 gives
// 3 (LUMINANCE), 2 gives 4 (LUMINANCE_ALPHA); anything else 0.
int formatCodeForComponents(int components);
// The table row of a format code, or null for 0 and unknown codes.
const ImagePixelFormat* imagePixelFormat(int formatCode);
// GL_ALPHA 1, GL_RGB 3, GL_RGBA 4, GL_LUMINANCE 1, GL_LUMINANCE_ALPHA 2; any other value logs
// "Image: unhandled format %x" (WARNING) and gives 0.
int componentsForGLFormat(GLenum format);

// ---- Size limit ----

// The largest width or height an image may have: the GL texture limit (port/gl, so the test cap
// applies), or 4096 when GL is unavailable.
int imageSizeLimit();
// Fixes the limit without asking the driver (0 gives the driver back): for runs that must not
// bring GL up at all, such as the fuzz target.
void overrideImageSizeLimit(int limit);
// Whether width x height pixels of bytesPerPixel bytes may be allocated: both sides positive and
// within imageSizeLimit(), the byte count computed in 64 bits and below 2^31 (what stb and GL
// take). On refusal, reason (when given) says why.
bool imageSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel,
                      std::string* reason = nullptr);

// ---- Probing (thread-safe: workers probe while the main thread decodes) ----

struct ImageInfo {
    int width = 0;
    int height = 0;
    int components = 0;  // the encoded image's own channel count, 1 to 4
};

// Reads only the header. False with a reason ("unsupported format" for a magic we do not decode,
// the decoder's, or the size refusal) otherwise.
bool probeImageMemory(const void* data, uint64_t length, ImageInfo* info, std::string* reason);
// From the file opened "rb" (position restored); when it cannot be opened ("can't fopen") or is
// not recognised, the whole file through FileUtils::getFileData (packages and bundle too).
bool probeImageFile(std::string_view path, ImageInfo* info, std::string* reason);

// ---- Decoding ----

// Decodes to `components` channels (0: the image's own count; the count delivered goes to
// componentsOut), premultiplies RGBA when asked, flips rows when asked, and for a GL type other
// than GL_UNSIGNED_BYTE repacks into 16-bit pixels (convertPixels). The header is checked
// against the size limit before anything is allocated. A malloc block to free with
// freeImagePixels, or null.
void* decodeImageMemory(const void* data, uint64_t length, int* width, int* height, GLenum type,
                        int components, bool premultiply, bool flip, int* componentsOut = nullptr);
// The file is decoded from its stream; when it cannot be opened or decoded, the whole file is
// read through FileUtils::getFileData and decoded from memory.
void* decodeImageFile(std::string_view path, int* width, int* height, GLenum type, int components,
                      bool premultiply, bool flip, int* componentsOut = nullptr);
void freeImagePixels(void* pixels);

// RGBA8: each colour byte c of a pixel with alpha a becomes (c * (a + 1)) >> 8. Rows are
// width * 4 bytes raised to a multiple of alignment (a power of two; others count as 1); the
// padding is copied as it is. out may equal in.
void premultiplyAlpha(uint8_t* out, const uint8_t* in, int width, int height, int alignment);
// out may equal in (rows are then swapped in place).
void flipRowsVertically(uint8_t* out, const uint8_t* in, uint64_t rowBytes, uint64_t rows);
// RGBA (4444, 5551) or RGB (565) bytes to 16-bit pixels in a new malloc block; null (with the
// "convert_pixels failed" line) for the wrong component count, null for any other type. Null
// pixels give a zeroed block of the right size.
uint16_t* convertPixels(const uint8_t* pixels, int width, int height, int components, GLenum type);
// Repacks 8-bit pixels between channel counts 1 to 4 (grey from colour by the weights stb_image
// uses, alpha 255 where none was) into a new malloc block; null when the counts or the size are
// refused.
uint8_t* convertChannels(const uint8_t* pixels, int width, int height, int from, int to);

// ---- Encoding ----

// RGBA8 rows (bottom row first with flip) as a PNG in a malloc block; length gets its size.
// Null on a refused size or a libpng error.
uint8_t* encodePng(bool flip, const uint8_t* rgba, int width, int height, uint64_t* length);
// "data:image/png;base64," and the PNG's Base64. The pixels are resized first only when both
// target sides (0 or less: the source side) differ from the source's. A failed encode gives the
// prefix alone.
std::string encodePngDataUrl(const uint8_t* rgba, int width, int height, bool flip,
                             int targetWidth, int targetHeight);
// Writes the pixels (resized when either target side differs) to path: a baseline JPEG with
// quality from `quality` (integer part; 0 means 90; clamped to 1..100), or a PNG. Pixels of 1 to
// 3 channels are widened to RGBA for the PNG. False when nothing usable was written (a JPEG of
// refused arguments leaves an empty file, as the writer opens it first).
bool savePixelsToFile(std::string_view path, const uint8_t* pixels, int width, int height,
                      bool flip, int targetWidth, int targetHeight, int components, bool jpeg,
                      float quality);

// ---- Data URLs ----

// The Base64 payload of a "data:image..." text (after ";base64,"); for other texts the part
// before the first '?', or "" without one.
std::string extractDataUrlPayload(std::string_view text);
// The JS service saveToFile: the data URL's decoded bytes go to the photo album; the name is not
// used. False when they are not an image or cannot be written.
bool saveDataUrlToFile(std::string_view name, std::string_view dataUrl);

}  // namespace velto
