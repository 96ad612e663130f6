#pragma once
// Fixture pictures of the kit's image tests: one-colour PNGs written at test time, and the
// colour an image shows.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "port/ui/core/image_view.h"

namespace velto::test {

// A PNG of w x h pixels of one opaque colour 0xRRGGBB (its folders made).
inline void writePng(const std::string& path, int w, int h, uint32_t rgb) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(s);
}

// The top-left pixel of an opaque image as 0xRRGGBB.
inline uint32_t colorOf(const port::ui::Image& image) {
    cairo_surface_flush(image.surface());
    return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image.surface())) & 0xFFFFFF;
}

}  // namespace velto::test
