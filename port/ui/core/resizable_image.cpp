// Resizable images (image_view.h): cap insets and nine-part drawing.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "port/ui/core/drawing.h"
#include "port/ui/core/image_view.h"

namespace velto::port::ui {

std::shared_ptr<Image> Image::resizableImage(const EdgeInsets& capInsets, ResizingMode mode) const {
    // Caps are kept inside the picture: together they never pass its size.
    EdgeInsets caps{std::clamp(capInsets.top, 0.0, double(height_)), std::clamp(capInsets.left, 0.0, double(width_)),
                    std::clamp(capInsets.bottom, 0.0, double(height_)),
                    std::clamp(capInsets.right, 0.0, double(width_))};
    caps.bottom = std::min(caps.bottom, height_ - caps.top);
    caps.right = std::min(caps.right, width_ - caps.left);
    std::shared_ptr<Image> out(new Image(cairo_surface_reference(surface_), source_, scale_));
    out->caps_ = caps;
    out->mode_ = mode;
    out->resizable_ = true;
    return out;
}

std::shared_ptr<Image> Image::stretchableImage(int leftCapWidth, int topCapHeight) const {
    EdgeInsets caps;
    if (leftCapWidth > 0 && leftCapWidth < width_) {
        caps.left = leftCapWidth;
        caps.right = width_ - leftCapWidth - 1;
    }
    if (topCapHeight > 0 && topCapHeight < height_) {
        caps.top = topCapHeight;
        caps.bottom = height_ - topCapHeight - 1;
    }
    return resizableImage(caps, ResizingMode::Stretch);
}

namespace {

// One part of the picture (source pixels sx..sx+sw, sy..sy+sh) over dest, stretched or tiled.
void drawPart(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh, const Rect& dest,
              bool tile) {
    if (!(sw > 0 && sh > 0 && dest.width() > 0 && dest.height() > 0)) return;
    cairo_surface_t* part = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
    cairo_save(cr);
    cairo_rectangle(cr, dest.minX(), dest.minY(), dest.width(), dest.height());
    cairo_clip(cr);
    cairo_translate(cr, dest.minX(), dest.minY());
    if (!tile) cairo_scale(cr, dest.width() / sw, dest.height() / sh);
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    // Nearest pixels keep the parts' seams and hard edges sharp, as the platform's drawing does.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(part);
}

}  // namespace

void Image::drawInRect(DrawContext& context, const Rect& r) const {
    if (!(r.width() > 0 && r.height() > 0)) return;
    if (!resizable_) {
        context.drawSurface(surface_, width_, height_, r);
        return;
    }
    // Caps are drawn at their size in points; they shrink together when the rectangle is smaller
    // than they are.
    double l = caps_.left / scale_, rt = caps_.right / scale_, t = caps_.top / scale_, b = caps_.bottom / scale_;
    if (l + rt > r.width()) {
        const double k = r.width() / (l + rt);
        l *= k;
        rt *= k;
    }
    if (t + b > r.height()) {
        const double k = r.height() / (t + b);
        t *= k;
        b *= k;
    }
    const double sx[3] = {0, caps_.left, width_ - caps_.right};
    const double sw[3] = {caps_.left, width_ - caps_.left - caps_.right, caps_.right};
    const double sy[3] = {0, caps_.top, height_ - caps_.bottom};
    const double sh[3] = {caps_.top, height_ - caps_.top - caps_.bottom, caps_.bottom};
    const double dx[3] = {r.minX(), r.minX() + l, r.maxX() - rt};
    const double dw[3] = {l, r.width() - l - rt, rt};
    const double dy[3] = {r.minY(), r.minY() + t, r.maxY() - b};
    const double dh[3] = {t, r.height() - t - b, b};
    const bool tile = mode_ == ResizingMode::Tile;
    cairo_t* cr = context.cairo();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // Corners are drawn at their size; edges tile or stretch along their length only.
            const bool middle = row == 1 || col == 1;
            drawPart(cr, surface_, sx[col], sy[row], sw[col], sh[row], Rect(dx[col], dy[row], dw[col], dh[row]),
                     tile && middle);
        }
}

}  // namespace velto::port::ui
