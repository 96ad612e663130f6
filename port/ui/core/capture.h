#pragma once
// Pictures of views, as the platform takes them: a bitmap image context of a size in points,
// opaque or not, at a scale (0: the main screen's); a view renders its layer tree into it
// (renderInContext: the view's bounds at the context's origin, its own frame and transform left
// out) or draws its hierarchy into a rectangle of it (drawViewHierarchyInRect); the image taken
// from it is pixels and a scale. Images give PNG bytes and files. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/ui/base/geometry.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/image_view.h"

namespace velto::port::ui {

class ImageContext {
public:
    // size in points; the bitmap is size x scale pixels, rounded up. An opaque context has no
    // alpha and starts black (what it shows where nothing is drawn); another starts clear.
    ImageContext(Size size, bool opaque = false, double scale = 0);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    // False when the size is empty, not a number, or past 16,384 pixels a side: then nothing
    // draws and image() is null.
    bool isValid() const { return surface_ != nullptr; }
    Size size() const { return size_; }
    double scale() const { return scale_; }
    bool isOpaque() const { return opaque_; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }

    // The context in points (the scale applied, the origin top left); callers may move its
    // Cairo matrix (translate, scale) before rendering, as the platform's CTM calls do.
    DrawContext& drawContext() { return *draw_; }

    // The view's layer tree (hidden views and those nearly clear left out, alpha applied) with
    // the view's bounds' origin at the current origin.
    void renderLayer(const View& view);
    // The view's hierarchy scaled into rect (in the context's points). False (nothing drawn)
    // for an empty rect or a view without size.
    bool drawViewHierarchy(const View& view, const Rect& rect);

    // What has been drawn so far, as an image of the context's scale (a copy: drawing on
    // changes only later images). Null when the context is not valid.
    std::shared_ptr<Image> image() const;

private:
    Size size_;
    double scale_;
    bool opaque_;
    int width_ = 0, height_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::unique_ptr<DrawContext> draw_;
};

// The view's bounds rendered into a context of that size (renderLayer): the usual capture of a
// screen or card. scale 0: the main screen's. Null for a view without size.
std::shared_ptr<Image> captureView(const View& view, double scale = 0, bool opaque = false);

// The image's pixels as premultiplied RGBA (an opaque image's alpha 255).
Picture pictureOf(const Image& image);

// The image as PNG bytes (straight alpha; none for an opaque image): empty when encoding
// failed.
std::vector<uint8_t> pngData(const Image& image);
// The PNG written through a temporary file beside path (port/device's writeFileAtomically: the
// data synced, the rename, the folder synced), so that neither a failed write nor a power cut
// leaves half a picture where a whole one was, and a true answer means the picture is on the
// device. False with a reason on failure.
bool writePng(const Image& image, const std::string& path, std::string* error = nullptr);

}  // namespace velto::port::ui
