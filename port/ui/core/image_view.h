#pragma once
// Images and image views. An Image is pixels and a scale: its size in points is its pixels
// divided by the scale, and that is the size it is drawn at where nothing stretches it. port
// cannot reach the runtime's image codec: images come from decoded RGBA pixels or from PNG files
// (through Cairo); the SDK's named-image lookup with its @2x and @3x files lives in
// channel_sdk/ui. An image view scales its image to fill its bounds, over its background colour.
// Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/ui/core/view.h"

typedef struct _cairo_surface cairo_surface_t;

namespace velto::port::ui {

// A decoded picture, shared by the views that show it.
class Image {
public:
    // The bundle's resource of that name (Bundle::main()), or nullptr when it is missing or not
    // a PNG.
    static std::shared_ptr<Image> named(std::string_view name);
    // A PNG file at scale pixels a point, or nullptr.
    static std::shared_ptr<Image> fromFile(const std::string& path, double scale = 1);
    // Decoded pixels: width x height x 4 bytes, top row first, R G B A, alpha not premultiplied.
    // nullptr when the sizes do not match the bytes, a side is not 1..16384 or the scale is not
    // positive.
    static std::shared_ptr<Image> fromPixels(int width, int height, const std::vector<uint8_t>& rgba, double scale = 1);
    // Takes over a Cairo image surface (ARGB32, or RGB24 for an opaque picture) of scale pixels
    // a point; nullptr (the surface released) when it failed or has no pixels.
    static std::shared_ptr<Image> withSurface(cairo_surface_t* surface, double scale = 1,
                                              std::string source = {});
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Pixels.
    int width() const { return width_; }
    int height() const { return height_; }
    double scale() const { return scale_; }
    // Points: pixels / scale.
    Size size() const { return {width_ / scale_, height_ / scale_}; }
    // Draws the image at its point size with its top left at p.
    void drawAtPoint(DrawContext& context, Point p) const;
    cairo_surface_t* surface() const { return surface_; }
    const std::string& source() const { return source_; }

    // Resizable images: the same picture (and scale) whose edges (cap insets, in its pixels; drawn
    // at pixels / scale points) keep their size when it is drawn larger, the middle tiled or stretched; corners never scale.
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
    Image(cairo_surface_t* surface, std::string source, double scale = 1);
    cairo_surface_t* surface_;
    int width_, height_;
    double scale_ = 1;
    std::string source_;
    EdgeInsets caps_;
    ResizingMode mode_ = ResizingMode::Stretch;
    bool resizable_ = false;
};

class ImageView : public View {
public:
    // As on the platform, an image view takes no touches unless told to: they go to what lies
    // under it.
    ImageView() { takeNoTouchesByDefault(); }
    explicit ImageView(const Rect& frame) : View(frame) { takeNoTouchesByDefault(); }
    std::string className() const override { return "ImageView"; }

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }

    // The image's point size.
    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return image_ != nullptr; }
    uint64_t contentDigest() const override;
    std::string dumpDetails() const override;

private:
    std::shared_ptr<Image> image_;
};

}  // namespace velto::port::ui
