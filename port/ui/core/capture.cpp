/*
 * Renders view trees into Cairo image surfaces and turns them into images, RGBA pixels and PNG
 * bytes. ImageContext holds the surface and the Cairo context drawing on it; its painting goes
 * through paintView, and image() copies out what has been drawn so far. A context that got no
 * surface keeps both pointers null, which its painting and copying methods test first. captureView
 * runs the whole sequence for one view, while pictureOf, pngData and writePng start from a
 * finished image.
 */
#include "port/ui/core/capture.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "port/device/files.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/view.h"

namespace velto::port::ui {

namespace {

constexpr double kMaxPixels = 16384;

// Zero, negative, infinite and NaN scales all fall back to the main screen's.
double effectiveScale(double scale) {
    if (scale > 0 && std::isfinite(scale)) return scale;
    return Screen::mainScreen().scale();
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

ImageContext::ImageContext(Size size, bool opaque, double scale)
    : size_(size), scale_(effectiveScale(scale)), opaque_(opaque) {
    // Rounding up keeps a partly covered last pixel: 100.5 points at scale 1 give 101 pixels.
    const double pw = std::ceil(size.width * scale_), ph = std::ceil(size.height * scale_);
    // Written as a negated whole so that NaN, which fails every comparison, is turned away too,
    // and before the casts, since converting an out-of-range double to int is undefined.
    if (!(pw >= 1 && ph >= 1 && pw <= kMaxPixels && ph <= kMaxPixels)) return;
    width_ = int(pw);
    height_ = int(ph);
    surface_ = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width_, height_);
    // Cairo reports failure through an error surface, not null, so it is released and the pointer
    // cleared for isValid() to be false.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        width_ = height_ = 0;
        return;
    }
    // New image surfaces are zeroed: clear, or black once the alpha is ignored.
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, scale_, scale_);
    draw_ = std::make_unique<DrawContext>(cr_, scale_);
}

ImageContext::~ImageContext() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// The view is painted as its own base, which leaves out its frame and transform; the current
// matrix still applies, so a caller's translation moves the picture.
void ImageContext::renderLayer(const View& view) {
    if (!cr_) return;
    paintView(cr_, view, scale_);
}

bool ImageContext::drawViewHierarchy(const View& view, const Rect& rect) {
    const Rect b = view.bounds();
    // The bounds must have a size because the scale factors below divide by it.
    if (!cr_ || rect.isEmpty() || !(b.width() > 0 && b.height() > 0)) return false;
    // A snapshot of the bounds: what lies outside them is cut off, as it is from the picture
    // the display has of the view.
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
    // The tree is composed in a group, then laid once over what the context already holds; popping
    // the group also undoes the translate and scale below.
    cairo_push_group(cr_);
    cairo_translate(cr_, rect.minX(), rect.minY());
    cairo_scale(cr_, rect.width() / b.width(), rect.height() / b.height());
    // The larger stretch sets the drawing scale: a 100x50 view into a 200x50 rect at scale 2
    // passes 4.
    paintView(cr_, view, scale_ * std::max(rect.width() / b.width(), rect.height() / b.height()));
    cairo_pop_group_to_source(cr_);
    cairo_paint(cr_);
    cairo_restore(cr_);
    return true;
}

std::shared_ptr<Image> ImageContext::image() const {
    if (!surface_) return nullptr;
    cairo_surface_flush(surface_);
    const cairo_format_t format = cairo_image_surface_get_format(surface_);
    cairo_surface_t* copy = cairo_image_surface_create(format, width_, height_);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_surface_flush(copy);
    const int from = cairo_image_surface_get_stride(surface_), to = cairo_image_surface_get_stride(copy);
    const uint8_t* src = cairo_image_surface_get_data(surface_);
    uint8_t* dst = cairo_image_surface_get_data(copy);
    // Copied by rows because each surface has its own stride; both formats take 4 bytes a pixel.
    for (int y = 0; y < height_; ++y)
        std::memcpy(dst + size_t(y) * size_t(to), src + size_t(y) * size_t(from), size_t(width_) * 4);
    // Cairo must be told of pixels written behind its back.
    cairo_surface_mark_dirty(copy);
    return Image::withSurface(copy, scale_);
}

// Only the bounds' size is used here; paintView shifts their origin, so bounds starting at (0,
// 300) still fill the picture from its top.
std::shared_ptr<Image> captureView(const View& view, double scale, bool opaque) {
    ImageContext context(view.bounds().size, opaque, scale);
    if (!context.isValid()) return nullptr;
    context.renderLayer(view);
    return context.image();
}

Picture pictureOf(const Image& image) {
    Picture pic;
    cairo_surface_t* s = image.surface();
    if (!s) return pic;
    cairo_surface_flush(s);
    const bool opaque = cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24;
    pic.width = cairo_image_surface_get_width(s);
    pic.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    pic.rgba.resize(size_t(pic.width) * size_t(pic.height) * 4);
    for (int y = 0; y < pic.height; ++y) {
        const uint8_t* row = data + size_t(y) * size_t(stride);
        uint8_t* out = pic.rgba.data() + size_t(y) * size_t(pic.width) * 4;
        for (int x = 0; x < pic.width; ++x) {
            // Cairo pixels are native-endian words with alpha on top, so shifts work on any byte
            // order: 0x80402010 becomes bytes 40 20 10 80. The top byte of RGB24 is unused, hence
            // the fixed 255.
            uint32_t w;
            std::memcpy(&w, row + size_t(x) * 4, 4);
            out[x * 4 + 0] = uint8_t(w >> 16);
            out[x * 4 + 1] = uint8_t(w >> 8);
            out[x * 4 + 2] = uint8_t(w);
            out[x * 4 + 3] = opaque ? 255 : uint8_t(w >> 24);
        }
    }
    return pic;
}

std::vector<uint8_t> pngData(const Image& image) {
    std::vector<uint8_t> out;
    cairo_surface_t* s = image.surface();
    // Bytes gathered before an error are dropped, so an empty result is the one failure sign,
    // which writePng relies on.
    if (!s || cairo_surface_write_to_png_stream(s, appendBytes, &out) != CAIRO_STATUS_SUCCESS) return {};
    return out;
}

// The PNG is encoded in memory first, so a failed encoding never touches the path. *error is set
// only on failure.
bool writePng(const Image& image, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (path.empty()) return fail("no path");
    const std::vector<uint8_t> bytes = pngData(image);
    if (bytes.empty()) return fail("the image could not be encoded as PNG");
    std::string why;
    if (!writeFileAtomically(path, bytes.data(), bytes.size(), 0644, &why)) return fail(why);
    return true;
}

}  // namespace velto::port::ui
