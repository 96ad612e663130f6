// Image bytes from anywhere (files, packages, data URLs) probed, decoded with every option and
// converted: no crash, no allocation beyond the size limit, and what comes out agrees with the
// probe. The first byte picks the options; the rest is the image. A data-URL reading of the
// same bytes goes through the payload reader and Base64 to the probe.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/core/logger.h"
#include "runtime/core/util/base64.h"
#include "runtime/web/image/image_codec.h"

using namespace velto;

namespace {

constexpr GLenum kTypes[] = {GL_UNSIGNED_BYTE, kGlUnsignedShort4444, kGlUnsignedShort5551,
                             kGlUnsignedShort565};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Small images only (a few bytes can claim any size), and no GL: the limit is fixed here.
    overrideImageSizeLimit(512);
    setLogLevel(LogAlways);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t options = data[0];
    const uint8_t* image = data + 1;
    size_t length = size - 1;
    int components = options % 5;
    bool premultiply = options & 0x08;
    bool flip = options & 0x10;
    GLenum type = kTypes[(options >> 5) & 3];

    ImageInfo info;
    bool probed = probeImageMemory(image, length, &info, nullptr);
    if (probed && (info.width < 1 || info.height < 1 || info.width > 512 || info.height > 512 ||
                   info.components < 1 || info.components > 4))
        std::abort();

    int w = 0, h = 0, n = 0;
    void* pixels = decodeImageMemory(image, length, &w, &h, type, components, premultiply, flip, &n);
    if (pixels) {
        if (w < 1 || h < 1 || w > 512 || h > 512 || n < 1 || n > 4) std::abort();
        if (components != 0 && n != components) std::abort();
        if (probed && (w != info.width || h != info.height)) std::abort();
        if (type == GL_UNSIGNED_BYTE) {
            auto* p = static_cast<uint8_t*>(pixels);
            size_t bytes = size_t(w) * size_t(h) * size_t(n);
            // Premultiplied colour never exceeds its alpha.
            if (n == 4 && premultiply)
                for (size_t i = 0; i < bytes; i += 4)
                    if (p[i] > p[i + 3] || p[i + 1] > p[i + 3] || p[i + 2] > p[i + 3]) std::abort();
            // Every channel count converts, and flipping twice gives the rows back.
            for (int to = 1; to <= 4; ++to) freeImagePixels(convertChannels(p, w, h, n, to));
            freeImagePixels(convertPixels(p, w, h, n, n == 3 ? kGlUnsignedShort565 : kGlUnsignedShort4444));
            uint8_t* copy = static_cast<uint8_t*>(malloc(bytes));
            flipRowsVertically(copy, p, uint64_t(w) * uint64_t(n), uint64_t(h));
            flipRowsVertically(copy, copy, uint64_t(w) * uint64_t(n), uint64_t(h));
            if (memcmp(copy, p, bytes) != 0) std::abort();
            free(copy);
            // RGBA goes out as PNG and comes back the same.
            if (n == 4) {
                uint64_t pngLength = 0;
                uint8_t* png = encodePng(false, p, w, h, &pngLength);
                if (!png) std::abort();
                int w2 = 0, h2 = 0;
                void* again = decodeImageMemory(png, pngLength, &w2, &h2, GL_UNSIGNED_BYTE, 4, false, false);
                if (!again || w2 != w || h2 != h || memcmp(again, p, bytes) != 0) std::abort();
                freeImagePixels(again);
                free(png);
            }
        }
        freeImagePixels(pixels);
    }

    // The same bytes as a data URL.
    std::string_view text(reinterpret_cast<const char*>(image), length);
    std::string payload = extractDataUrlPayload(text);
    if (payload.size() > text.size()) std::abort();
    std::string decoded = base64DecodeToString(payload);
    probeImageMemory(decoded.data(), decoded.size(), &info, nullptr);
    return 0;
}
