#include "runtime/core/util/image_format.h"

#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/core/logger.h"

namespace velto {

namespace {

struct Magic {
    ImageFormat format;
    const char* bytes;
    size_t length;
    const char* extension;
};

// PNG goes to libpng and JPEG to libjpeg-turbo; stb_image's loaders of those formats fail under
// the fuzzer (a zero-length IDAT hands memcpy a null pointer; crafted Huffman tables are written
// past their arrays). GIF and BMP go to stb_image: their magics are distinct from each other's
// first bytes, so its own choice among the loaders built (it tests them in turn) lands on the
// one the magic names.
constexpr Magic kMagics[] = {
    {ImageFormat::Png, "\x89PNG\r\n\x1a\n", 8, "png"},
    {ImageFormat::Jpeg, "\xFF\xD8\xFF", 3, "jpg"},
    {ImageFormat::Gif, "GIF87a", 6, "gif"},
    {ImageFormat::Gif, "GIF89a", 6, "gif"},
    {ImageFormat::Bmp, "BM", 2, "bmp"},
};
constexpr size_t kLongestMagic = 8;

constexpr const char kUnsupported[] = "unsupported format";

std::string stbReason() {
    const char* why = stbi_failure_reason();
    return why && *why ? why : "unknown image type";
}

void setReason(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
}

bool usableLength(uint64_t length, std::string* reason) {
    if (length == 0) {
        setReason(reason, "no image data");
        return false;
    }
    if (length > uint64_t(INT_MAX)) {
        setReason(reason, "image data too large");
        return false;
    }
    return true;
}

// The decoders' own check before they allocate pixels: the same bound as the header's.
bool pixelBytesAllowed(uint64_t width, uint64_t height) {
    return imageDimensionsAllowed(int64_t(std::min<uint64_t>(width, INT64_MAX)),
                                  int64_t(std::min<uint64_t>(height, INT64_MAX)), nullptr);
}

// A header that was read is refused when its size is.
bool headerAllowed(const ImageHeader& header, std::string* reason) {
    return imageDimensionsAllowed(header.width, header.height, reason);
}

// One decoded pixel in the requested layout; grey from colour by the weights stb_image uses.
void storePixel(uint8_t* out, int to, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool colour) {
    if (to >= 3) {
        out[0] = r, out[1] = g, out[2] = b;
        if (to == 4) out[3] = a;
        return;
    }
    out[0] = colour ? uint8_t((r * 77 + g * 150 + b * 29) >> 8) : r;
    if (to == 2) out[1] = a;
}

// ---- libpng ----

// libpng's last error, for the reason.
struct PngMessage {
    char text[128] = {};
};

[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    nativeLog(LogError, "libpng_user_error_fn : %s.", message ? message : "");
    if (auto* last = static_cast<PngMessage*>(png_get_error_ptr(png)))
        snprintf(last->text, sizeof last->text, "%s", message ? message : "PNG error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp message) {
    nativeLog(LogError, "libpng_user_warning_fn : %s.", message ? message : "");
}

struct PngSource {
    const uint8_t* data = nullptr;  // the bytes, or
    FILE* file = nullptr;           // the stream
    uint64_t size = 0;
    uint64_t offset = 0;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    bool missing = src->file ? fread(out, 1, length, src->file) != length
                            : length > src->size - src->offset;
    if (missing) {
        nativeLog(LogError, "libpng_user_read_data past buffer");
        // Stop here: going on would leave libpng parsing bytes that were never read.
        png_error(png, "read past the end of the data");
    }
    if (!src->file) {
        memcpy(out, src->data + src->offset, length);
        src->offset += length;
    }
}

// What the decode owns while libpng may jump out of it.
struct PngDecode {
    PngSource source;
    bool headerOnly = false;
    int components = 0;  // requested, 0 for the image's own
    uint8_t* pixels = nullptr;
    uint8_t* rgba = nullptr;
    png_bytep* rows = nullptr;
    int width = 0;
    int height = 0;
    int own = 0;  // the PNG's own channel count after palette and tRNS expansion
    PngMessage message;
};

// Pixels in the requested channel count (expanded to RGBA8 first: palette, tRNS, grey and 16-bit
// depths). No C++ objects live in this frame: libpng leaves it by longjmp.
bool readPng(PngDecode* decode) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode->message, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        free(decode->pixels);
        free(decode->rgba);
        free(decode->rows);
        decode->pixels = nullptr;
        decode->rgba = nullptr;
        decode->rows = nullptr;
        return false;
    }
    png_set_read_fn(png, &decode->source, pngRead);
    png_set_user_limits(png, 1u << 24, 1u << 24);
    // Only the chunks that make the picture are read. libpng allocates a text or profile chunk's
    // declared length before reading it, so a few hostile bytes could ask for gigabytes (170
    // bytes declared a 1.9 GB tEXt); skipped chunks are read through and end at the data's end.
    static const png_byte kIgnored[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                       "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, int(sizeof kIgnored / 5));
    png_read_info(png, info);

    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    decode->width = int(width);
    decode->height = int(height);
    decode->own = ((colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1) +
                  (((colorType & PNG_COLOR_MASK_ALPHA) || transparent) ? 1 : 0);
    if (decode->headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    if (!pixelBytesAllowed(width, height)) png_error(png, "image too large");

    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparent) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != size_t(width) * 4) png_error(png, "unexpected row length");
    decode->rgba = static_cast<uint8_t*>(malloc(rowBytes * height));
    decode->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
    if (!decode->rgba || !decode->rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) decode->rows[y] = decode->rgba + rowBytes * y;
    png_read_image(png, decode->rows);
    png_destroy_read_struct(&png, &info, nullptr);
    free(decode->rows);
    decode->rows = nullptr;

    int to = decode->components > 0 ? decode->components : decode->own;
    if (to == 4) {
        decode->pixels = decode->rgba;
        decode->rgba = nullptr;
        return true;
    }
    uint64_t count = uint64_t(width) * height;
    decode->pixels = static_cast<uint8_t*>(malloc(count * uint64_t(to)));
    if (decode->pixels) {
        bool colour = (colorType & PNG_COLOR_MASK_COLOR) != 0;
        const uint8_t* p = decode->rgba;
        uint8_t* out = decode->pixels;
        for (uint64_t i = 0; i < count; ++i, p += 4, out += to)
            storePixel(out, to, p[0], p[1], p[2], p[3], colour);
    }
    free(decode->rgba);
    decode->rgba = nullptr;
    return decode->pixels != nullptr;
}

bool pngHeader(PngDecode* d, ImageHeader* header, std::string* reason) {
    d->headerOnly = true;
    if (!readPng(d)) {
        setReason(reason, d->message.text[0] ? d->message.text : "bad PNG header");
        return false;
    }
    if (header) *header = {ImageFormat::Png, d->width, d->height, d->own};
    return true;
}

uint8_t* pngPixels(PngDecode* d, int components, int* width, int* height, int* componentsOut,
                   std::string* reason) {
    d->components = components;
    if (!readPng(d)) {
        setReason(reason, d->message.text[0] ? d->message.text : "corrupt PNG");
        return nullptr;
    }
    *width = d->width;
    *height = d->height;
    *componentsOut = components > 0 ? components : d->own;
    return d->pixels;
}

// ---- libjpeg-turbo ----

// A file needs no more scans than this; crafted ones repeat scans to make the decode endless.
constexpr int kMaxJpegScans = 500;

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr common) {
    auto* error = reinterpret_cast<JpegError*>(common->err);
    (*common->err->format_message)(common, error->message);
    longjmp(error->jump, 1);
}

// Warnings (a cut-off file among them) are not errors: the decode goes on with what is there.
void jpegQuiet(j_common_ptr) {}

[[noreturn]] void jpegTooManyScans(JpegError* error) {
    snprintf(error->message, sizeof error->message, "too many JPEG scans");
    longjmp(error->jump, 1);
}

void jpegProgress(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (cinfo->input_scan_number > kMaxJpegScans)
        jpegTooManyScans(reinterpret_cast<JpegError*>(common->err));
}

// What the decode owns while libjpeg may jump out of it.
struct JpegDecode {
    const uint8_t* data = nullptr;  // the bytes, or
    FILE* file = nullptr;           // the stream
    uint64_t length = 0;
    bool headerOnly = false;
    int components = 0;  // requested, 0 for the image's own
    uint8_t* pixels = nullptr;
    uint8_t* row = nullptr;
    int width = 0;
    int height = 0;
    int own = 0;  // the image's channel count: 1 (grey) or 3
    char message[JMSG_LENGTH_MAX] = {};
};

// No C++ objects live in this frame: libjpeg leaves it by longjmp.
bool runJpeg(JpegDecode* d) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    jpeg_progress_mgr progress;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.output_message = jpegQuiet;
    error.message[0] = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        free(d->pixels);
        free(d->row);
        d->pixels = nullptr;
        d->row = nullptr;
        memcpy(d->message, error.message, sizeof d->message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = jpegProgress;
    cinfo.progress = &progress;
    if (d->file)
        jpeg_stdio_src(&cinfo, d->file);
    else
        jpeg_mem_src(&cinfo, d->data, static_cast<unsigned long>(d->length));
    jpeg_read_header(&cinfo, TRUE);
    d->width = int(cinfo.image_width);
    d->height = int(cinfo.image_height);
    d->own = cinfo.num_components == 1 ? 1 : 3;
    if (d->headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    if (!pixelBytesAllowed(cinfo.image_width, cinfo.image_height)) {
        snprintf(error.message, sizeof error.message, "JPEG too large");
        longjmp(error.jump, 1);
    }
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = d->own == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    int in = cinfo.output_components;
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
        in != (d->own == 1 ? 1 : cmyk ? 4 : 3)) {
        snprintf(error.message, sizeof error.message, "unexpected JPEG output");
        longjmp(error.jump, 1);
    }
    int to = d->components > 0 ? d->components : d->own;
    uint64_t width = cinfo.output_width;
    d->pixels = static_cast<uint8_t*>(malloc(width * cinfo.output_height * uint64_t(to)));
    d->row = static_cast<uint8_t*>(malloc(width * uint64_t(in)));
    if (!d->pixels || !d->row) {
        snprintf(error.message, sizeof error.message, "outofmem");
        longjmp(error.jump, 1);
    }
    // Adobe's CMYK files store the inks inverted.
    bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        uint64_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {d->row};
        // A cut-off file still gives every row (libjpeg fills in what is missing).
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            snprintf(error.message, sizeof error.message, "JPEG rows missing");
            longjmp(error.jump, 1);
        }
        uint8_t* out = d->pixels + y * width * uint64_t(to);
        const uint8_t* p = d->row;
        for (uint64_t x = 0; x < width; ++x, p += in, out += to) {
            if (in == 1) {
                storePixel(out, to, p[0], p[0], p[0], 255, false);
            } else if (in == 3) {
                storePixel(out, to, p[0], p[1], p[2], 255, true);
            } else {
                unsigned k = inverted ? p[3] : 255u - p[3];
                auto ink = [&](uint8_t c) {
                    return uint8_t(((inverted ? c : 255u - c) * k + 127) / 255);
                };
                storePixel(out, to, ink(p[0]), ink(p[1]), ink(p[2]), 255, true);
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    free(d->row);
    d->row = nullptr;
    return true;
}

bool jpegHeader(JpegDecode* d, ImageHeader* header, std::string* reason) {
    d->headerOnly = true;
    if (!runJpeg(d)) {
        setReason(reason, d->message);
        return false;
    }
    if (header) *header = {ImageFormat::Jpeg, d->width, d->height, d->own};
    return true;
}

uint8_t* jpegPixels(JpegDecode* d, int components, int* width, int* height, int* componentsOut,
                    std::string* reason) {
    d->components = components;
    if (!runJpeg(d)) {
        setReason(reason, d->message);
        return nullptr;
    }
    *width = d->width;
    *height = d->height;
    *componentsOut = components > 0 ? components : d->own;
    return d->pixels;
}

// The format of a stream from its current position, which is restored.
ImageFormat sniffStream(FILE* file) {
    long start = ftell(file);
    if (start < 0) return ImageFormat::None;
    unsigned char head[kLongestMagic];
    size_t got = fread(head, 1, sizeof head, file);
    if (fseek(file, start, SEEK_SET) != 0) return ImageFormat::None;
    return sniffImageFormat(head, got);
}

}  // namespace

bool imageDimensionsAllowed(int64_t width, int64_t height, std::string* reason) {
    if (width <= 0 || height <= 0) {
        if (reason) {
            char text[96];
            snprintf(text, sizeof text, "image has no pixels (%" PRId64 " x %" PRId64 ")", width,
                     height);
            *reason = text;
        }
        return false;
    }
    // Each side at most INT64_MAX: the product is compared without overflow by dividing.
    if (uint64_t(width) > kMaxImagePixels / uint64_t(height)) {
        if (reason) {
            char text[128];
            snprintf(text, sizeof text,
                     "image too large (%" PRId64 " x %" PRId64 " pixels, more than %" PRIu64 ")",
                     width, height, kMaxImagePixels);
            *reason = text;
        }
        return false;
    }
    return true;
}

ImageFormat sniffImageFormat(const void* data, uint64_t length) {
    if (!data) return ImageFormat::None;
    for (const Magic& m : kMagics)
        if (length >= m.length && memcmp(data, m.bytes, m.length) == 0) return m.format;
    return ImageFormat::None;
}

const char* imageFormatExtension(ImageFormat format) {
    for (const Magic& m : kMagics)
        if (m.format == format) return m.extension;
    return "img";
}

namespace {

// The header as the loader reads it, its size not yet judged.
bool readDeclaredHeader(const void* data, uint64_t length, ImageHeader* header, std::string* reason) {
    if (!data || !usableLength(length, reason)) return false;
    ImageFormat format = sniffImageFormat(data, length);
    if (format == ImageFormat::None) {
        setReason(reason, kUnsupported);
        return false;
    }
    if (format == ImageFormat::Png) {
        PngDecode decode;
        decode.source.data = static_cast<const uint8_t*>(data);
        decode.source.size = length;
        return pngHeader(&decode, header, reason);
    }
    if (format == ImageFormat::Jpeg) {
        JpegDecode decode;
        decode.data = static_cast<const uint8_t*>(data);
        decode.length = length;
        return jpegHeader(&decode, header, reason);
    }
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(static_cast<const stbi_uc*>(data), int(length), &w, &h, &n)) {
        setReason(reason, stbReason());
        return false;
    }
    if (header) *header = {format, w, h, n};
    return true;
}

bool readDeclaredHeader(FILE* file, ImageHeader* header, std::string* reason) {
    ImageFormat format = file ? sniffStream(file) : ImageFormat::None;
    if (format == ImageFormat::None) {
        setReason(reason, kUnsupported);
        return false;
    }
    if (format == ImageFormat::Png || format == ImageFormat::Jpeg) {
        long start = ftell(file);
        bool ok;
        if (format == ImageFormat::Png) {
            PngDecode decode;
            decode.source.file = file;
            ok = pngHeader(&decode, header, reason);
        } else {
            JpegDecode decode;
            decode.file = file;
            ok = jpegHeader(&decode, header, reason);
        }
        return fseek(file, start, SEEK_SET) == 0 && ok;
    }
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_file(file, &w, &h, &n)) {
        setReason(reason, stbReason());
        return false;
    }
    if (header) *header = {format, w, h, n};
    return true;
}

}  // namespace

bool readImageHeader(const void* data, uint64_t length, ImageHeader* header, std::string* reason) {
    ImageHeader read;
    if (!readDeclaredHeader(data, length, &read, reason) || !headerAllowed(read, reason)) return false;
    if (header) *header = read;
    return true;
}

bool readImageHeader(FILE* file, ImageHeader* header, std::string* reason) {
    ImageHeader read;
    if (!readDeclaredHeader(file, &read, reason) || !headerAllowed(read, reason)) return false;
    if (header) *header = read;
    return true;
}

uint8_t* decodeImageBytes(const void* data, uint64_t length, int components, int* width,
                          int* height, int* componentsOut, std::string* reason) {
    if (!data || !usableLength(length, reason)) return nullptr;
    if (components < 0 || components > 4) {
        setReason(reason, "bad channel count");
        return nullptr;
    }
    // The declared size is judged before any decoder allocates for it.
    ImageHeader header;
    if (!readImageHeader(data, length, &header, reason)) return nullptr;
    ImageFormat format = header.format;
    if (format == ImageFormat::Png) {
        PngDecode decode;
        decode.source.data = static_cast<const uint8_t*>(data);
        decode.source.size = length;
        return pngPixels(&decode, components, width, height, componentsOut, reason);
    }
    if (format == ImageFormat::Jpeg) {
        JpegDecode decode;
        decode.data = static_cast<const uint8_t*>(data);
        decode.length = length;
        return jpegPixels(&decode, components, width, height, componentsOut, reason);
    }
    int w = 0, h = 0, n = 0;
    uint8_t* pixels =
        stbi_load_from_memory(static_cast<const stbi_uc*>(data), int(length), &w, &h, &n, components);
    if (!pixels) {
        setReason(reason, stbReason());
        return nullptr;
    }
    if (w != header.width || h != header.height) {  // what was judged must be what was made
        stbi_image_free(pixels);
        setReason(reason, "image size differs from its header");
        return nullptr;
    }
    *width = w;
    *height = h;
    *componentsOut = components > 0 ? components : n;
    return pixels;
}

uint8_t* decodeImageStream(FILE* file, int components, int* width, int* height,
                           int* componentsOut, std::string* reason) {
    if (components < 0 || components > 4) {
        setReason(reason, "bad channel count");
        return nullptr;
    }
    ImageHeader header;
    if (!readImageHeader(file, &header, reason)) return nullptr;
    ImageFormat format = header.format;
    if (format == ImageFormat::Png) {
        PngDecode decode;
        decode.source.file = file;
        return pngPixels(&decode, components, width, height, componentsOut, reason);
    }
    if (format == ImageFormat::Jpeg) {
        JpegDecode decode;
        decode.file = file;
        return jpegPixels(&decode, components, width, height, componentsOut, reason);
    }
    int w = 0, h = 0, n = 0;
    uint8_t* pixels = stbi_load_from_file(file, &w, &h, &n, components);
    if (!pixels) {
        setReason(reason, stbReason());
        return nullptr;
    }
    if (w != header.width || h != header.height) {  // what was judged must be what was made
        stbi_image_free(pixels);
        setReason(reason, "image size differs from its header");
        return nullptr;
    }
    *width = w;
    *height = h;
    *componentsOut = components > 0 ? components : n;
    return pixels;
}

void freeDecodedImage(void* pixels) { free(pixels); }  // stb_image allocates with malloc too

}  // namespace velto
