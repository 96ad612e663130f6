#pragma once
// The one door from outside bytes to an image decoder: the format is told by its magic bytes, and
// only a format we build a loader for reaches that loader, for header probes and decodes alike.
// The size a header declares is checked here, before any decoder allocates for it: a few bytes
// can declare any size, and the decoders size their buffers (several of them) by it.
// Called by the image codec (runtime/web/image) and the photo album (runtime/core/files); calls
// libpng for PNG, libjpeg-turbo for JPEG, and stb_image for GIF and BMP, compiled into this
// library with only the loaders that fuzz clean (stb_build.c).
#include <cstdint>
#include <cstdio>
#include <string>

namespace velto {

enum class ImageFormat { None, Png, Jpeg, Gif, Bmp };

// The format whose magic the bytes start with; None for anything else: too short to hold a whole
// magic, a format we do not decode (PNM, PSD, HDR, TGA and the rest), or no image at all.
ImageFormat sniffImageFormat(const void* data, uint64_t length);
// "png", "jpg", "gif", "bmp"; "img" for None.
const char* imageFormatExtension(ImageFormat format);

// The most pixels an image may declare: 16,777,216, the area of the largest texture (4096 x
// 4096) that the smallest phones we run on take, so no game made for them goes past it; 64 MiB
// as RGBA. A header past it is refused before any decode, which keeps what one image can take
// while it is decoded and uploaded near 200 MB.
inline constexpr uint64_t kMaxImagePixels = uint64_t(1) << 24;

// Whether a declared size may be decoded: both sides positive and at most kMaxImagePixels in all.
// On refusal, reason (when given) says why: "image too large (W x H pixels, more than ...)".
bool imageDimensionsAllowed(int64_t width, int64_t height, std::string* reason);

struct ImageHeader {
    ImageFormat format = ImageFormat::None;
    int width = 0;
    int height = 0;
    int components = 0;  // the encoded image's own channel count
};

// Reads the header of a format we decode. False with a reason ("unsupported format", the
// loader's, or the size refusal of imageDimensionsAllowed) otherwise. Lengths above INT_MAX are
// refused (the loaders take int).
bool readImageHeader(const void* data, uint64_t length, ImageHeader* header, std::string* reason);
// The same from a stream opened "rb", read from its current position, which is restored.
bool readImageHeader(FILE* file, ImageHeader* header, std::string* reason);

// Decodes a format we decode to `components` channels of 8 bits (0: the image's own count, which
// goes to componentsOut). The header is read and its size checked first, as readImageHeader does.
// Pixels to release with freeDecodedImage, or null with a reason.
uint8_t* decodeImageBytes(const void* data, uint64_t length, int components, int* width,
                          int* height, int* componentsOut, std::string* reason);
// The same from a stream opened "rb", from its current position.
uint8_t* decodeImageStream(FILE* file, int components, int* width, int* height,
                           int* componentsOut, std::string* reason);
void freeDecodedImage(void* pixels);

}  // namespace velto
