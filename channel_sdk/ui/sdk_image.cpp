#include "channel_sdk/ui/sdk_image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "channel_sdk/api/url_encode.h"
#include "port/ui/screen.h"
#include "runtime/core/util/image_format.h"

namespace velto::channel_sdk {

namespace {

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

std::vector<ImageCandidate> imageCandidates(std::string_view name, double screenScale) {
    std::vector<ImageCandidate> out;
    if (name.empty()) return out;
    std::string stem(name), ext = "png";
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) && dot + 1 < name.size() &&
        dot > (slash == std::string_view::npos ? 0 : slash + 1)) {
        stem = std::string(name.substr(0, dot));
        ext = std::string(name.substr(dot + 1));
    }
    const int own = std::clamp(int(std::lround(screenScale)), 1, 3);
    std::vector<int> order{own};
    for (int s = own + 1; s <= 3; ++s) order.push_back(s);
    for (int s = own - 1; s >= 1; --s) order.push_back(s);
    for (int s : order)
        out.push_back({stem + (s == 1 ? "" : "@" + std::to_string(s) + "x") + "." + ext, double(s)});
    return out;
}

std::shared_ptr<ui::Image> imageFromRgba(int width, int height, const std::vector<uint8_t>& rgba, double scale) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !(scale > 0) ||
        rgba.size() != size_t(width) * size_t(height) * 4)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const unsigned a = p[3];
            auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return ui::Image::withSurface(surface, scale);
}

std::shared_ptr<ui::Image> imageFromData(std::string_view bytes, double scale) {
    int w = 0, h = 0, components = 0;
    std::string reason;
    uint8_t* pixels = decodeImageBytes(bytes.data(), bytes.size(), 4, &w, &h, &components, &reason);
    if (!pixels) return nullptr;
    std::vector<uint8_t> rgba(pixels, pixels + size_t(w) * size_t(h) * 4);
    freeDecodedImage(pixels);
    return imageFromRgba(w, h, rgba, scale);
}

std::shared_ptr<ui::Image> sdkImageNamed(std::string_view name, const port::Bundle& main, double screenScale) {
    // The SDK bundle when the main bundle holds one, else the main bundle itself: the lookup
    // getImagePath names ("VEVAR.bundle/name" or the bare name).
    const port::Bundle sdk = url_encode::getSdkBundle(main);
    for (const ImageCandidate& c : imageCandidates(name, screenScale)) {
        const std::string path = sdk.pathForResource(c.file);
        if (path.empty()) continue;
        std::string bytes;
        if (!readFile(path, bytes)) continue;
        if (auto image = imageFromData(bytes, c.scale)) return image;
    }
    return nullptr;
}

std::shared_ptr<ui::Image> sdkImageNamed(std::string_view name) {
    return sdkImageNamed(name, port::Bundle::main(), ui::Screen::mainScreen().scale());
}

std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color) {
    auto clamp = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return imageFromRgba(1, 1, {clamp(color.red), clamp(color.green), clamp(color.blue), clamp(color.alpha)}, 1);
}

std::shared_ptr<ui::Image> gradientColorImageFromColors(const std::vector<ui::Color>& colors, int64_t type,
                                                         ui::Size size) {
    const int w = int(std::ceil(size.width)), h = int(std::ceil(size.height));
    if (colors.empty() || w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
    // Opaque, as the platform's opaque bitmap context: what the gradient leaves see-through
    // shows black.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    double x0 = 0, y0 = 0, x1 = 0, y1 = size.height;
    switch (type) {
    case LeftToRight: x1 = size.width, y1 = 0; break;
    case UpLeftToLowRight: x1 = size.width, y1 = size.height; break;
    case UpRightToLowLeft: x0 = size.width, x1 = 0, y1 = size.height; break;
    default: break;
    }
    cairo_pattern_t* pattern = cairo_pattern_create_linear(x0, y0, x1, y1);
    const size_t n = colors.size();
    for (size_t i = 0; i < n; ++i) {
        const ui::Color& c = colors[i];
        const double offset = n == 1 ? 0 : double(i) / double(n - 1);
        cairo_pattern_add_color_stop_rgba(pattern, offset, c.red, c.green, c.blue, c.alpha);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    return ui::Image::withSurface(surface, 1);
}

}  // namespace velto::channel_sdk
