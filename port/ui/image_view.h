#pragma once
// Image views: a PNG picture (a bundle resource or a file) scaled to fill the view's bounds,
// over the view's background colour. The picture is decoded once, when it is set. Main thread
// only.
#include <memory>
#include <string>
#include <string_view>

#include "port/ui/view.h"

typedef struct _cairo_surface cairo_surface_t;

namespace velto::port::ui {

// A decoded picture, shared by the views that show it.
class Image {
public:
    // The bundle's resource of that name (Bundle::main()), or nullptr when it is missing or not
    // a PNG.
    static std::shared_ptr<Image> named(std::string_view name);
    // A PNG file, or nullptr.
    static std::shared_ptr<Image> fromFile(const std::string& path);
    // Takes over a Cairo image surface (ARGB32, or RGB24 for an opaque picture) of scale pixels
    // a point; nullptr (the surface released) when it failed or has no pixels.
    static std::shared_ptr<Image> withSurface(cairo_surface_t* surface, double scale = 1,
                                              std::string source = {});
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    cairo_surface_t* surface() const { return surface_; }
    const std::string& source() const { return source_; }
    // Pixels a point; the size in points is the pixels over it.
    double scale() const { return scale_; }

    // Resizable images: the same picture whose edges (cap insets, in its pixels) keep their
    // size when it is drawn larger, the middle tiled or stretched; corners never scale.
    enum class ResizingMode { Tile, Stretch };
    std::shared_ptr<Image> resizableImage(const EdgeInsets& capInsets, ResizingMode mode = ResizingMode::Tile) const;
    // The older form: caps of leftCapWidth and topCapHeight, the one column and row after them
    // stretched, the rest the right and bottom caps (0: that direction stretches whole).
    std::shared_ptr<Image> stretchableImage(int leftCapWidth, int topCapHeight) const;
    const EdgeInsets& capInsets() const { return caps_; }
    ResizingMode resizingMode() const { return mode_; }
    bool isResizable() const { return resizable_; }
    // Draws the picture over r: nine parts when resizable (caps shrink only when r is smaller
    // than they are together), else scaled whole.
    void drawInRect(DrawContext& context, const Rect& r) const;

private:
    Image(cairo_surface_t* surface, std::string source);
    cairo_surface_t* surface_;
    int width_, height_;
    std::string source_;
    EdgeInsets caps_;
    ResizingMode mode_ = ResizingMode::Stretch;
    bool resizable_ = false;
    double scale_ = 1;
};

class ImageView : public View {
public:
    using View::View;
    std::string className() const override { return "ImageView"; }

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }

    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return image_ != nullptr; }
    uint64_t contentDigest() const override;
    std::string dumpDetails() const override;

private:
    std::shared_ptr<Image> image_;
};

}  // namespace velto::port::ui
