/*
 * Holds pictures as Cairo image surfaces and paints one of them across a view's bounds. The
 * factories check their input and give null on failure, so an Image is built here only round a
 * valid surface of at least 1 x 1 pixels, which it then owns and destroys. When painting, a
 * resizable picture goes through drawInRect, while a plain one is stretched by the view's own
 * draw. The digest changes when another picture is set, which tells cached paintings to be redone.
 */
#include "port/ui/core/image_view.h"

#include <cairo.h>

#include "port/device/bundle.h"
#include "port/ui/core/drawing.h"

namespace velto::port::ui {

Image::Image(cairo_surface_t* surface, std::string source, double scale)
    : surface_(surface),
      width_(cairo_image_surface_get_width(surface)),
      height_(cairo_image_surface_get_height(surface)),
      scale_(scale),
      source_(std::move(source)) {}

Image::~Image() { cairo_surface_destroy(surface_); }

std::shared_ptr<Image> Image::fromFile(const std::string& path, double scale) {
    // Written as a negated range so that a NaN scale is refused too.
    if (path.empty() || !(scale > 0 && scale < 1e6)) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports a failed load through an error surface, not a null pointer, so the status is
    // tested and the surface released even then.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(s) < 1 ||
        cairo_image_surface_get_height(s) < 1) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::shared_ptr<Image>(new Image(s, path, scale));
}

// Takes over the caller's reference in every case: a refused surface is destroyed here, so the
// caller must not release it again. A scale that is zero, negative or NaN becomes 1.
std::shared_ptr<Image> Image::withSurface(cairo_surface_t* surface, double scale, std::string source) {
    if (!surface) return nullptr;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_width(surface) < 1 ||
        cairo_image_surface_get_height(surface) < 1) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::shared_ptr<Image>(new Image(surface, std::move(source), scale > 0 ? scale : 1));
}

// Expects R G B A bytes with alpha not yet multiplied in, rows packed without padding, and exactly
// width x height x 4 of them.
std::shared_ptr<Image> Image::fromPixels(int width, int height, const std::vector<uint8_t>& rgba, double scale) {
    constexpr int kMaxSide = 16384;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || !(scale > 0 && scale < 1e6)) return nullptr;
    if (rgba.size() != size_t(width) * size_t(height) * 4) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Writing pixels directly needs a flush before and mark_dirty after, or Cairo may work from
    // stale contents.
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        const uint8_t* src = rgba.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x, src += 4) {
            // Cairo keeps alpha premultiplied, in native-endian words.
            const uint32_t a = src[3];
            // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100, and alpha
            // 255 leaves the value unchanged.
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | pre(src[0]) << 16 | pre(src[1]) << 8 | pre(src[2]);
        }
    }
    cairo_surface_mark_dirty(s);
    return std::shared_ptr<Image>(new Image(s, "pixels", scale));
}

void Image::drawAtPoint(DrawContext& context, Point p) const {
    const Size s = size();
    drawInRect(context, Rect(p, s));
}



std::shared_ptr<Image> Image::named(std::string_view name) {
    std::shared_ptr<Image> image = fromFile(Bundle::main().pathForResource(name));
    // The source becomes the name asked for, replacing the path that fromFile recorded.
    if (image) image->source_ = std::string(name);
    return image;
}

Size ImageView::sizeThatFits(Size size) const { return image_ ? image_->size() : View::sizeThatFits(size); }

void ImageView::draw(DrawContext& context) const {
    if (!image_) return;
    const Rect b = bounds();
    if (!(b.width() > 0 && b.height() > 0)) return;
    if (image_->isResizable()) return image_->drawInRect(context, b);
    cairo_t* cr = context.cairo();
    // The clip is set in view points before the matrix changes; without it the padded source below
    // would paint beyond the bounds.
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_clip(cr);
    cairo_translate(cr, b.minX(), b.minY());
    // Maps pixels, not the image's points, to the bounds: 200 pixels across 50 points scale by
    // 0.25, whatever the image's scale.
    cairo_scale(cr, b.width() / image_->width(), b.height() / image_->height());
    cairo_set_source_surface(cr, image_->surface(), 0, 0);
    // Must follow cairo_set_source_surface, which installs a new pattern. Padding keeps smoothed
    // edges from fading into transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
}

uint64_t ImageView::contentDigest() const {
    Digest d;
    // The picture counts by its address, so its pixels are never read here.
    d.add(uint64_t(reinterpret_cast<uintptr_t>(image_.get())));
    if (image_) d.add(image_->capInsets().top).add(image_->capInsets().left).add(uint64_t(image_->resizingMode()));
    return d.value();
}

std::string ImageView::dumpDetails() const {
    if (!image_) return {};
    std::string out = " image=\"" + image_->source() + "\" " + std::to_string(image_->width()) + "x" +
                      std::to_string(image_->height());
    if (image_->isResizable())
        out += std::string(" caps=") + toString(image_->capInsets()) +
               (image_->resizingMode() == Image::ResizingMode::Tile ? " tile" : " stretch");
    if (image_->scale() != 1) {
        // Borrows the point formatter for the number, dropping its first character and stopping
        // before the first space.
        std::string s = toString(Point{image_->scale(), 0});
        out += "@" + s.substr(1, s.find(' ') - 1) + "x";
    }
    return out;
}

}  // namespace velto::port::ui
