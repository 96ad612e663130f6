#pragma once
// The kit tests' way to look at pixels: a rendered picture written to a PNG file and read back
// from disk, then read by point.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "port/gl/png.h"
#include "port/ui/core/drawing.h"

namespace velto::test {

struct PngPixels {
    port::png::Image image;
    double scale = 1;
    // The straight-alpha pixel at (x, y) points as 0xRRGGBBAA; 0 outside.
    uint32_t at(double x, double y) const {
        const long px = long(x * scale), py = long(y * scale);
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) return 0;
        const uint8_t* p = image.rgba.data() + (size_t(py) * size_t(image.width) + size_t(px)) * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
};

// Writes the picture (rendered at scale) to path and reads it back; nothing when either fails.
inline std::optional<PngPixels> throughPng(const port::ui::Picture& picture, double scale, const std::string& path) {
    std::string error;
    if (!port::png::write(path, picture.rgba.data(), picture.rgba.size(), picture.width, picture.height, &error)) {
        ADD_FAILURE() << "writing " << path << ": " << error;
        return std::nullopt;
    }
    auto image = port::png::read(path, &error);
    if (!image) {
        ADD_FAILURE() << "reading " << path << ": " << error;
        return std::nullopt;
    }
    return PngPixels{std::move(*image), scale};
}

}  // namespace velto::test
