/*
 * Turns the view's size, the canvas's size and the page's style into one scale and offset per
 * axis, held in a single process-wide geometry record. Setters that bear on the mapping store
 * their value and pass through changed(), which runs update() to derive it again, so the getters
 * and canvasRectToView just read finished numbers. The physical screen and its cutout live in a
 * second record that takes no part in the mapping and survives reset().
 */
#include "runtime/render/gl/screen_adapter.h"

#include <cmath>
#include <limits>
#include <utility>

#include "runtime/core/util/async_task.h"

namespace velto {

namespace {

// A style size of 0 counts as not set, and the canvas starts at 1 x 1 so that update() has
// something to divide by before a size is told.
struct CanvasGeometry {
    int32_t viewPointWidth = 0, viewPointHeight = 0;
    int32_t viewPixelWidth = 0, viewPixelHeight = 0;
    int32_t canvasWidth = 1, canvasHeight = 1;
    int32_t styleLeft = 0, styleTop = 0;
    int32_t styleWidth = 0, styleHeight = 0;
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    float contentScale = 1;
    float canvasScaleX = 1, canvasScaleY = 1;
    float scaleX = 1, scaleY = 1;
    float offsetX = 0, offsetY = 0;
    // The canvas's bottom edge above the view's bottom, in view pixels (GL's rows).
    float bottomOffset = 0;
    // Raised by the first setter that goes through changed(), whichever it is, so it does not
    // prove that the view has a size; update() checks the point sizes for that.
    bool metricsSet = false;
    bool transformSet = false;
    // The canvas size on an axis came from the page (not adopted from the main canvas), and
    // the style size was adopted from the canvas rather than set by the page.
    bool canvasWidthTold = false, canvasHeightTold = false;
    bool widthAdopted = false, heightAdopted = false;
    NativeContext* context = nullptr;
    ScreenAdapter::ViewRefit refit;
};

struct ScreenRecord {
    float physicalScreenWidth = 0, physicalScreenHeight = 0;
    bool hasCutout = false;
    float cutoutInset = 0;
};

CanvasGeometry& geometry() {
    static CanvasGeometry g;
    return g;
}

ScreenRecord& screen() {
    static ScreenRecord s;
    return s;
}

// The smallest int32 has no positive counterpart and negating it would overflow, so it becomes
// 2147483647.
int32_t absolute(int32_t v) {
    if (v == std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::max();
    return v < 0 ? -v : v;
}

void changed() {
    geometry().metricsSet = true;
    ScreenAdapter::update();
}

}  // namespace

// NaN goes first because it fails both range comparisons and would reach the cast, which is
// undefined for it as for values out of range. 2.9 gives 2, -2.9 gives -2 and 3e9 gives
// 2147483647.
int32_t ScreenAdapter::truncToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

void ScreenAdapter::reset(NativeContext* context, ViewRefit refit) {
    geometry() = CanvasGeometry{};
    geometry().context = context;
    geometry().refit = std::move(refit);
}

NativeContext* ScreenAdapter::context() { return geometry().context; }

// Dividing the truncated pixels back can shrink the point size: 360.5 points at scale 3 are 1081
// pixels (from 1081.5) and then 360 points. With finite sizes, a scale of 0 ends in 0 / 0, which
// truncToInt turns into 0 points.
void ScreenAdapter::setViewMetrics(double contentScale, double widthPoints, double heightPoints) {
    auto& g = geometry();
    g.viewPixelWidth = truncToInt(contentScale * widthPoints);
    g.viewPixelHeight = truncToInt(contentScale * heightPoints);
    const float cs = static_cast<float>(contentScale);
    g.viewPointWidth = truncToInt(static_cast<float>(g.viewPixelWidth) / cs);
    g.viewPointHeight = truncToInt(static_cast<float>(g.viewPixelHeight) / cs);
    g.contentScale = cs;
    changed();
}

int32_t ScreenAdapter::getWindowInnerWidth() { return geometry().viewPointWidth; }
int32_t ScreenAdapter::getWindowInnerHeight() { return geometry().viewPointHeight; }
int32_t ScreenAdapter::getViewPixelWidth() { return geometry().viewPixelWidth; }
int32_t ScreenAdapter::getViewPixelHeight() { return geometry().viewPixelHeight; }

// A remembered transform decides the style width; without one, the canvas width fills it in only
// while it is unset or merely adopted. After a reset, 800 gives canvas and style 800, and a
// following 400 changes the canvas alone, which doubles its scale.
void ScreenAdapter::setCanvasWidth(int32_t width) {
    auto& g = geometry();
    g.canvasWidth = width;
    g.canvasWidthTold = true;
    if (g.transformSet)
        g.styleWidth = truncToInt(g.a * static_cast<float>(width) +
                                  g.b * static_cast<float>(g.canvasHeight));
    else if (g.styleWidth == 0 || g.widthAdopted)
        g.styleWidth = width;
    g.widthAdopted = false;
    changed();
}

void ScreenAdapter::setCanvasHeight(int32_t height) {
    auto& g = geometry();
    g.canvasHeight = height;
    g.canvasHeightTold = true;
    if (g.transformSet)
        g.styleHeight = truncToInt(g.c * static_cast<float>(g.canvasWidth) +
                                   g.d * static_cast<float>(height));
    else if (g.styleHeight == 0 || g.heightAdopted)
        g.styleHeight = height;
    g.heightAdopted = false;
    changed();
}

// Goes through the ordinary setters and then takes back the marks they leave. Negative sizes are
// skipped, and so is an unchanged size unless the style is still 0, as when a 1 x 1 canvas is
// adopted after a reset.
void ScreenAdapter::adoptCanvasSize(int32_t width, int32_t height) {
    auto& g = geometry();
    // Once the page told a size on an axis, that one is the screen's.
    if (!g.canvasWidthTold && width >= 0 && (g.canvasWidth != width || g.styleWidth == 0)) {
        // Read before setCanvasWidth, which fills in the style width and clears widthAdopted.
        const bool styleFree = g.styleWidth == 0 || g.widthAdopted;
        setCanvasWidth(width);
        g.canvasWidthTold = false;
        // With a transform the style width came from the matrix, so it does not count as adopted.
        g.widthAdopted = styleFree && !g.transformSet;
    }
    if (!g.canvasHeightTold && height >= 0 && (g.canvasHeight != height || g.styleHeight == 0)) {
        const bool styleFree = g.styleHeight == 0 || g.heightAdopted;
        setCanvasHeight(height);
        g.canvasHeightTold = false;
        g.heightAdopted = styleFree && !g.transformSet;
    }
}

int32_t ScreenAdapter::getCanvasWidth() { return geometry().canvasWidth; }
int32_t ScreenAdapter::getCanvasHeight() { return geometry().canvasHeight; }

void ScreenAdapter::setStyleLeft(int32_t left) {
    geometry().styleLeft = left;
    changed();
}

void ScreenAdapter::setStyleTop(int32_t top) {
    geometry().styleTop = top;
    changed();
}

void ScreenAdapter::setStyleWidth(int32_t width) {
    geometry().styleWidth = absolute(width);
    geometry().widthAdopted = false;
    changed();
}

void ScreenAdapter::setStyleHeight(int32_t height) {
    geometry().styleHeight = absolute(height);
    geometry().heightAdopted = false;
    changed();
}

float ScreenAdapter::getStyleLeft() { return static_cast<float>(geometry().styleLeft); }
float ScreenAdapter::getStyleTop() { return static_cast<float>(geometry().styleTop); }
float ScreenAdapter::getStyleWidth() { return static_cast<float>(geometry().styleWidth); }
float ScreenAdapter::getStyleHeight() { return static_cast<float>(geometry().styleHeight); }

// With a = 0.5 an 800 wide canvas gets a style width of 400, and because the matrix is remembered,
// resizing the canvas to 1000 later gives 500. A style size set before is replaced.
void ScreenAdapter::setStyleTransform(float a, float b, float c, float d, float tx, float ty) {
    auto& g = geometry();
    if (b == 0 && c == 0) {
        g.a = a, g.b = b, g.c = c, g.d = d, g.tx = tx, g.ty = ty;
        const float cw = static_cast<float>(g.canvasWidth);
        const float ch = static_cast<float>(g.canvasHeight);
        g.styleWidth = truncToInt(cw * a + ch * b);
        g.styleHeight = truncToInt(cw * c + ch * d);
        g.transformSet = true;
        changed();
        return;
    }
    // A rotated or skewed canvas cannot be described by scale and offset: the view is refitted
    // instead, later, outside the script call that asked for it.
    if (!g.refit) return;
    // The refit function is copied into the task, so a reset before it runs cannot take it away;
    // the view size is read when the task runs, not when it is posted.
    AsyncTaskPool::postToMainThread([refit = g.refit] {
        refit(geometry().viewPointWidth, geometry().viewPointHeight);
    });
}

void ScreenAdapter::setCanvasScale(float, float scaleX, float scaleY) {
    geometry().canvasScaleX = scaleX;
    geometry().canvasScaleY = scaleY;
}

float ScreenAdapter::getCanvasScaleX() { return geometry().canvasScaleX; }
float ScreenAdapter::getCanvasScaleY() { return geometry().canvasScaleY; }
float ScreenAdapter::getContentScale() { return geometry().contentScale; }
float ScreenAdapter::getScaleX() { return geometry().scaleX; }
float ScreenAdapter::getScaleY() { return geometry().scaleY; }
float ScreenAdapter::getOffsetX() { return geometry().offsetX; }
float ScreenAdapter::getOffsetY() { return geometry().offsetY; }

// With a view of 400 x 800 points at content scale 2 and a 400 x 400 canvas styled 400 x 400 at
// top 100, both scales are 2 and bottomOffset is 600, so {10, 20, 30, 40} becomes {20, 640, 60,
// 80}.
void ScreenAdapter::canvasRectToView(int32_t rect[4]) {
    const CanvasGeometry& g = geometry();
    rect[0] = truncToInt(g.scaleX * float(rect[0]) + g.offsetX);
    rect[1] = truncToInt(g.scaleY * float(rect[1]) + g.bottomOffset);
    rect[2] = truncToInt(g.scaleX * float(rect[2]));
    rect[3] = truncToInt(g.scaleY * float(rect[3]));
}

void ScreenAdapter::update() {
    auto& g = geometry();
    if (!g.metricsSet) return;
    if (g.canvasWidth != 0 && g.canvasHeight != 0) {
        // The first quotient stretches the canvas over the whole view, the second cuts that to the
        // share the style covers: a 1500 wide canvas styled 375 points wide, in a view of 375
        // points and 750 pixels, gets 0.5 x 1 = 0.5.
        g.scaleX = static_cast<float>(g.viewPixelWidth) / static_cast<float>(g.canvasWidth) *
                   static_cast<float>(g.styleWidth) / static_cast<float>(g.viewPointWidth);
        g.scaleY = static_cast<float>(g.viewPixelHeight) / static_cast<float>(g.canvasHeight) *
                   static_cast<float>(g.styleHeight) / static_cast<float>(g.viewPointHeight);
    } else {
        g.scaleX = g.scaleY = 1;
    }
    // Points become pixels by the view's own ratio: left 10 in a view of 400 points and 800 pixels
    // is offset 20.
    g.offsetX = (g.tx + static_cast<float>(g.styleLeft)) / static_cast<float>(g.viewPointWidth) *
                static_cast<float>(g.viewPixelWidth);
    g.offsetY = (g.ty + static_cast<float>(g.styleTop)) / static_cast<float>(g.viewPointHeight) *
                static_cast<float>(g.viewPixelHeight);
    // A scaled canvas covers its style height in points; an unscaled one its own pixels. The
    // style height is taken in points, as the top is, so that a canvas that fills the view
    // from its top ends exactly at the view's bottom.
    if (g.canvasWidth != 0 && g.canvasHeight != 0) {
        g.bottomOffset = (static_cast<float>(g.viewPointHeight) - g.ty -
                          static_cast<float>(g.styleTop) - static_cast<float>(g.styleHeight)) /
                         static_cast<float>(g.viewPointHeight) *
                         static_cast<float>(g.viewPixelHeight);
    } else {
        g.bottomOffset = static_cast<float>(g.viewPixelHeight) - g.offsetY -
                         static_cast<float>(g.canvasHeight);
    }
    // Before the view has a size (a canvas sized first) an axis has no points to divide by:
    // it keeps scale 1 and offset 0 rather than infinities that viewports would inherit.
    if (g.viewPointWidth == 0) g.scaleX = 1, g.offsetX = 0;
    if (g.viewPointHeight == 0) g.scaleY = 1, g.offsetY = 0, g.bottomOffset = 0;
}

void ScreenAdapter::setPhysicalScreenSize(float portraitWidth, float portraitHeight) {
    screen().physicalScreenWidth = portraitWidth;
    screen().physicalScreenHeight = portraitHeight;
}

float ScreenAdapter::getPhysicalScreenWidth() { return screen().physicalScreenWidth; }
float ScreenAdapter::getPhysicalScreenHeight() { return screen().physicalScreenHeight; }

void ScreenAdapter::setCutout(bool hasCutout, float inset) {
    screen().hasCutout = hasCutout;
    screen().cutoutInset = inset;
}

bool ScreenAdapter::hasCutout() { return screen().hasCutout; }
// The record holds a single inset, reported as the height even when hasCutout is false, so there
// is no width to give.
float ScreenAdapter::getCutoutWidth() { return 0; }
float ScreenAdapter::getCutoutHeight() { return screen().cutoutInset; }

}  // namespace velto
