/*
 * A scene is painted by Cairo into an image surface, and its pixel words are unpacked into the
 * byte order of Picture. picturesMatch then compares such a reference with another picture, taking
 * the reference's 3 x 3 neighbourhood as the allowed range of each channel.
 */
#include "tests/support/cairo_reference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velto::test {

Picture cairoPicture(int width, int height, const std::function<void(cairo_t*)>& draw) {
    Picture p;
    p.width = width;
    p.height = height;
    // The picture starts transparent at full size, and this is what the caller gets when Cairo
    // cannot create the surface; draw is not called then.
    p.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return p;
    }
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing, so the surface must be flushed before its memory is read
    // directly.
    cairo_surface_flush(surface);
    // ARGB32 is one 32-bit word a pixel in the machine's byte order: alpha in the top byte, then
    // red, green, blue; already premultiplied, as the canvas keeps its pixels.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows can be padded, so the step from row to row is Cairo's stride and not width * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Reading a whole word keeps the shifts right on either byte order. The word
            // 0x80402010 becomes red 64, green 32, blue 16, alpha 128.
            uint32_t word = 0;
            std::memcpy(&word, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
            uint8_t* out = &p.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            out[0] = uint8_t(word >> 16);
            out[1] = uint8_t(word >> 8);
            out[2] = uint8_t(word);
            out[3] = uint8_t(word >> 24);
        }
    cairo_surface_destroy(surface);
    return p;
}

::testing::AssertionResult picturesMatch(const Picture& actual, const Picture& expected, int tolerance,
                                         const std::function<bool(int x, int y)>& skip) {
    // The last condition ties the byte count to the dimensions, so at() stays inside the array for
    // every pixel visited below.
    if (actual.width != expected.width || actual.height != expected.height ||
        actual.rgba.size() != expected.rgba.size() || actual.rgba.size() != size_t(actual.width) * actual.height * 4)
        return ::testing::AssertionFailure() << "sizes differ: " << actual.width << "x" << actual.height << " and "
                                             << expected.width << "x" << expected.height;
    int failing = 0;
    std::string first;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            // An empty skip function tests as false, so every pixel is then compared.
            if (skip && skip(x, y)) continue;
            const uint8_t* a = actual.at(x, y);
            const uint8_t* e = expected.at(x, y);
            bool ok = true;
            for (int c = 0; c < 4; ++c) {
                // The range starts at the pixel's own value and grows with its neighbours, which
                // are clamped at the borders. With tolerance 2, a flat area of 100 accepts 98 to
                // 102, while an edge between 50 and 200 accepts 48 to 202.
                int lo = e[c], hi = e[c];
                for (int ny = std::max(0, y - 1); ny <= std::min(expected.height - 1, y + 1); ++ny)
                    for (int nx = std::max(0, x - 1); nx <= std::min(expected.width - 1, x + 1); ++nx) {
                        lo = std::min<int>(lo, expected.at(nx, ny)[c]);
                        hi = std::max<int>(hi, expected.at(nx, ny)[c]);
                    }
                if (a[c] < lo - tolerance || a[c] > hi + tolerance) ok = false;
            }
            if (ok) continue;
            // Every failing pixel is counted, but only the first five are described.
            if (++failing <= 5) {
                char line[160];
                std::snprintf(line, sizeof line, "\n  (%d, %d): %d %d %d %d, expected %d %d %d %d", x, y, a[0], a[1],
                              a[2], a[3], e[0], e[1], e[2], e[3]);
                first += line;
            }
        }
    if (failing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failing << " of " << expected.width * expected.height
                                         << " pixels differ beyond " << tolerance << first;
}

}  // namespace velto::test
