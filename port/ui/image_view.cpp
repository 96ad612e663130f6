/*
 * Turns PNG files or existing Cairo surfaces into shared images and paints them across a view's
 * bounds. fromFile and withSurface check a surface before constructing an Image, which then owns
 * it until its destructor. When drawing, resizable pictures go to drawInRect and others are scaled
 * whole.
 */
#include "port/ui/image_view.h"

#include <cairo.h>

#include "port/device/bundle.h"
#include "port/ui/drawing.h"

namespace velto::port::ui {

Image::Image(cairo_surface_t* surface, std::string source)
    : surface_(surface),
      width_(cairo_image_surface_get_width(surface)),
      height_(cairo_image_surface_get_height(surface)),
      source_(std::move(source)) {}

Image::~Image() { cairo_surface_destroy(surface_); }

std::shared_ptr<Image> Image::fromFile(const std::string& path) {
    if (path.empty()) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports a failed load through an error surface, not a null pointer, so the status must
    // be checked, and the surface still gets destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(s) < 1 ||
        cairo_image_surface_get_height(s) < 1) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::shared_ptr<Image>(new Image(s, path));
}

std::shared_ptr<Image> Image::withSurface(cairo_surface_t* surface, double scale, std::string source) {
    if (!surface) return nullptr;
    // Ownership has already passed here, so a rejected surface is destroyed and the caller must
    // not release it again.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_width(surface) < 1 ||
        cairo_image_surface_get_height(surface) < 1) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    std::shared_ptr<Image> image(new Image(surface, std::move(source)));
    image->scale_ = scale > 0 ? scale : 1;
    return image;
}

std::shared_ptr<Image> Image::named(std::string_view name) {
    std::shared_ptr<Image> image = fromFile(Bundle::main().pathForResource(name));
    // Replaces the path fromFile stored, so dumpDetails prints the resource name.
    if (image) image->source_ = std::string(name);
    return image;
}

void ImageView::draw(DrawContext& context) const {
    if (!image_) return;
    const Rect b = bounds();
    // Written as a negated test so that NaN sizes return too.
    if (!(b.width() > 0 && b.height() > 0)) return;
    if (image_->isResizable()) return image_->drawInRect(context, b);
    cairo_t* cr = context.cairo();
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_clip(cr);
    cairo_translate(cr, b.minX(), b.minY());
    // A picture 50 pixels wide in bounds 100 wide is scaled by 2; the image's own scale plays no
    // part. Translating first keeps the offset unscaled.
    cairo_scale(cr, b.width() / image_->width(), b.height() / image_->height());
    cairo_set_source_surface(cr, image_->surface(), 0, 0);
    // Padding repeats the border pixels, so filtering at the edges doesn't blend in transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
}

uint64_t ImageView::contentDigest() const {
    Digest d;
    // The picture counts by address, not by pixels: an equal picture in another live object gives
    // different input.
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
    return out;
}

}  // namespace velto::port::ui
