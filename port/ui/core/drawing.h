#pragma once
// Drawing views: every view paints its background colour, its layer's border (corner radius
// included) and then what draw() adds (text, caret, selection), in its own points, with Cairo
// and port/text; subviews on top, clipped when the view clips. The game view's compositor uses
// drawViewsAbove to put the views its window stacks above the game view, and the windows shown
// over that window, over each presented frame; without such views it leaves the frame
// untouched and costs a walk of the trees.
#include <cstdint>
#include <string_view>
#include <vector>

#include "port/ui/base/font.h"
#include "port/ui/base/geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace velto::port::ui {

class View;
class Window;

// A Cairo context whose user space is the drawing view's points (scale already applied).
class DrawContext {
public:
    DrawContext(cairo_t* cr, double scale) : cr_(cr), scale_(scale) {}
    cairo_t* cairo() const { return cr_; }
    // Pixels a point.
    double scale() const { return scale_; }

    void fillRect(const Rect& r, const Color& c);
    // A picture of pixelWidth x pixelHeight pixels stretched over r (smoothly, edges held).
    void drawSurface(cairo_surface_t* surface, int pixelWidth, int pixelHeight, const Rect& r);
    // One line of text with its baseline's start at (x, baseline).
    void drawText(const Font& font, std::string_view utf8, double x, double baseline, const Color& c);

private:
    cairo_t* cr_;
    double scale_;
};

// Builds content digests (FNV-1a over the values fed in).
class Digest {
public:
    Digest& add(const void* data, size_t size);
    Digest& add(double v) { return add(&v, sizeof v); }
    Digest& add(uint64_t v) { return add(&v, sizeof v); }
    Digest& add(const Color& c) { return add(c.red).add(c.green).add(c.blue).add(c.alpha); }
    Digest& add(const Rect& r) { return add(r.minX()).add(r.minY()).add(r.width()).add(r.height()); }
    Digest& add(std::string_view s) { return add(uint64_t(s.size())).add(s.data(), s.size()); }
    Digest& add(std::u16string_view s) { return add(uint64_t(s.size())).add(s.data(), s.size() * 2); }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 1469598103934665603ull;
};

// True when the view paints anything of its own (a visible background, a border, or content).
bool viewPaints(const View& view);

// Whether any visible view that paints is stacked above base and overlaps it: base's subviews,
// views later in base's window that are not base's ancestors, and the shown windows stacked
// over base's window (Application::windowsInStackingOrder), each honouring hidden and alpha.
bool hasViewsAbove(const View& base);

// Paints those views over pixels that show base's bounds at scale pixels a point: rgba is
// width x height x 4 bytes, top row first, R G B A, alpha premultiplied (opaque frames are).
// Returns whether anything was painted. Pixels outside the painted views' area are not
// touched.
bool drawViewsAbove(const View& base, double scale, uint8_t* rgba, int width, int height);

// A view tree alone (the view, then its subviews) as an RGBA picture of its bounds at scale,
// on a transparent background: what tests look at.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // premultiplied
    // The pixel at (x, y) as 0xRRGGBBAA; 0 outside.
    uint32_t at(int x, int y) const;
};
Picture renderView(const View& view, double scale);

// Paints the view's tree into cr with the view's bounds' origin at cr's current origin and
// cr's current matrix taking points to pixels (scale pixels a point): renderInContext's
// painting. The caller's matrix and clip are left as they were.
void paintView(cairo_t* cr, const View& view, double scale);

// Makes c, its alpha times alphaFactor and clamped to 0..1, cr's source.
void setSourceColor(cairo_t* cr, const Color& c, double alphaFactor = 1);

// What the display shows in a window's area when nothing else is composed into it: the
// window's tree, then every shown window stacked over it (level, then the order shown), in
// the window's bounds at scale, transparent where nothing paints.
Picture renderWindowAndAbove(const Window& window, double scale);

// The same picture for a display that shows the window frame after frame (a screen presented
// full screen over the game): painted again only when something it depends on changed (the
// digest of the trees and the scale, as drawViewsAbove keeps its painting), else the last one.
// The reference stays valid until the next call. Main thread only.
const Picture& shownWindowAndAbove(const Window& window, double scale);

// The size in pixels of the picture renderWindowAndAbove and shownWindowAndAbove make of
// window at scale (0 x 0 when they make none).
void windowPictureSize(const Window& window, double scale, int* width, int* height);

}  // namespace velto::port::ui
