/*
 * Turns file names, encoded bytes and colours into images, and images back into raw rows for bars.
 * A name becomes a list of candidate files; each is looked up in the bundle, read, decoded and
 * wrapped at its own scale until one succeeds. Encoded bytes go through decodePixels, which checks
 * the size promised by the header before the codec allocates pixels. Solid colours and gradients
 * bypass the codec. Input that can't be used gives a null or empty result, so callers must test
 * for it.
 */
#include "channel_sdk/ui/sdk_image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "channel_sdk/api/url_encode.h"
#include "port/ui/core/screen.h"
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
    // A dot starts an extension only inside the last path component, with something on both sides
    // of it. So "a.b/icon" and "dir/.icon" keep their whole name as the stem and get "png", while
    // "dir/icon.jpg" splits into "dir/icon" and "jpg".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) && dot + 1 < name.size() &&
        dot > (slash == std::string_view::npos ? 0 : slash + 1)) {
        stem = std::string(name.substr(0, dot));
        ext = std::string(name.substr(dot + 1));
    }
    // Rounded first, then held to the variants that have names: 2.6 becomes 3, 4 becomes 3, 0
    // becomes 1.
    const int own = std::clamp(int(std::lround(screenScale)), 1, 3);
    std::vector<int> order{own};
    // Larger variants come before smaller ones because shrinking a picture loses less than
    // enlarging it. Scale 1 gives 1, 2, 3 and scale 3 gives 3, 2, 1.
    for (int s = own + 1; s <= 3; ++s) order.push_back(s);
    for (int s = own - 1; s >= 1; --s) order.push_back(s);
    for (int s : order)
        out.push_back({stem + (s == 1 ? "" : "@" + std::to_string(s) + "x") + "." + ext, double(s)});
    return out;
}

std::optional<DecodedPixels> decodePixels(std::string_view bytes) {
    // The header first: a picture from outside may promise more pixels than is sane to make.
    ImageHeader header;
    std::string reason;
    if (!readImageHeader(bytes.data(), bytes.size(), &header, &reason)) return std::nullopt;
    // Both limits are needed: a 16384 x 1024 picture has exactly the permitted number of pixels
    // and passes, while 16384 x 1025 has legal sides but too many pixels.
    if (header.width < 1 || header.height < 1 || header.width > kMaxImageSide || header.height > kMaxImageSide ||
        int64_t(header.width) * header.height > kMaxImagePixels)
        return std::nullopt;
    DecodedPixels d;
    int components = 0;
    // The 4 asks for four channels whatever the source holds, which the size of the copy below
    // relies on.
    uint8_t* pixels = decodeImageBytes(bytes.data(), bytes.size(), 4, &d.width, &d.height, &components, &reason);
    if (!pixels) return std::nullopt;
    // The copy must come before the codec's buffer is freed; from then on the result owns its
    // pixels.
    d.rgba.assign(pixels, pixels + size_t(d.width) * size_t(d.height) * 4);
    freeDecodedImage(pixels);
    return d;
}

std::shared_ptr<ui::Image> imageFromData(std::string_view bytes, double scale) {
    std::optional<DecodedPixels> d = decodePixels(bytes);
    return d ? ui::Image::fromPixels(d->width, d->height, d->rgba, scale) : nullptr;
}

std::shared_ptr<ui::Image> sdkImageNamed(std::string_view name, const port::Bundle& main, double screenScale) {
    // The SDK bundle when the main bundle holds one, else the main bundle itself: the lookup
    // getImagePath names ("VEVAR.bundle/name" or the bare name).
    const port::Bundle sdk = url_encode::getSdkBundle(main);
    // A candidate that is missing, unreadable or undecodable only moves the search on, so a
    // damaged @2x file can still be replaced by the @3x one. The image carries the candidate's
    // scale, not the screen's: icon.png found on a 2x screen has scale 1.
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
    // Components outside 0 to 1 are clamped before the conversion, as they would not fit a byte;
    // 0.5 becomes 128.
    auto clamp = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return ui::Image::fromPixels(1, 1, {clamp(color.red), clamp(color.green), clamp(color.blue), clamp(color.alpha)}, 1);
}

std::shared_ptr<ui::Image> gradientColorImageFromColors(const std::vector<ui::Color>& colors, int64_t type,
                                                         ui::Size size) {
    // Fractional sizes round up to whole pixels, but the gradient line below keeps the exact size:
    // a height of 10.2 gives 11 rows with the last stop at 10.2.
    const int w = int(std::ceil(size.width)), h = int(std::ceil(size.height));
    if (colors.empty() || w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
    // Opaque, as the platform's opaque bitmap context: what the gradient leaves see-through
    // shows black.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // Starts as top to bottom, which unknown types keep; the cases only move the end points. For a
    // 100 x 40 image, UpRightToLowLeft runs from (100, 0) to (0, 40).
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
        // Three colours stop at 0, 0.5 and 1. A single colour needs its own case, since n - 1
        // would make this 0 / 0.
        const double offset = n == 1 ? 0 : double(i) / double(n - 1);
        cairo_pattern_add_color_stop_rgba(pattern, offset, c.red, c.green, c.blue, c.alpha);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    // The context holds its own reference to the pattern, so ours can go first. The surface is not
    // destroyed here because the returned image is built on it.
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    return ui::Image::withSurface(surface, 1);
}

// Copies a cairo surface into tightly packed R, G, B, A bytes. The size is filled in only after
// every check has passed, so a refused image yields an untouched, empty BarImage.
ui::BarImage barImageFromImage(const std::shared_ptr<ui::Image>& image) {
    ui::BarImage out;
    cairo_surface_t* surface = image ? image->surface() : nullptr;
    if (!surface) return out;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    // The loop below reads four bytes a pixel with 8-bit channels, which holds for these two
    // formats only.
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return out;
    const bool opaque = format == CAIRO_FORMAT_RGB24;
    // Cairo requires a flush before its pixel memory is read directly, or pending drawing could be
    // missed.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || w <= 0 || h <= 0) return out;
    out.width = w;
    out.height = h;
    out.scale = image->scale();
    out.rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t px;
            // Source rows are stride bytes apart, which may exceed w * 4, while output rows have
            // no padding. Cairo keeps a pixel as one native-endian 32-bit word with alpha on top,
            // so shifting the word works on any byte order: 0x80402010 becomes 40, 20, 10, 80 in
            // hex. Colours stay premultiplied as stored.
            std::memcpy(&px, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
            uint8_t* o = &out.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            o[0] = uint8_t(px >> 16);
            o[1] = uint8_t(px >> 8);
            o[2] = uint8_t(px);
            // In RGB24 the top byte is unused and its content undefined, so it must not be taken
            // as alpha.
            o[3] = opaque ? 255 : uint8_t(px >> 24);
        }
    return out;
}

}  // namespace velto::channel_sdk
