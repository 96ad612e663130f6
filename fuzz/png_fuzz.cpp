// PNG bytes from anywhere (reference images, frames read back) decoded, and a decoded image
// encoded and decoded again: no crash, no huge allocation, and the round trip is exact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "port/gl/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto::port;
    auto image = png::decode(data, size, nullptr, uint64_t(1) << 20);
    if (!image) return 0;
    if (image->rgba.size() != size_t(image->width) * image->height * 4) std::abort();
    auto encoded = png::encode(image->rgba.data(), image->rgba.size(), image->width, image->height);
    if (!encoded) std::abort();
    auto again = png::decode(encoded->data(), encoded->size());
    if (!again || again->rgba != image->rgba) std::abort();
    return 0;
}
