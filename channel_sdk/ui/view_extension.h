#pragma once
// The kit's view helpers every SDK screen uses: frame and centre accessors, layer borders and
// corners, the label-height measure, the image/title inset styles of buttons, the screen-size
// classification and its two once-computed values (one device pixel in points, the notched
// 375 x 812 phone), the largest scroll offset and the inset rectangle. Main thread only, but
// the two once-computed values are guarded for any caller.
#include <cstdint>
#include <memory>
#include <string>

#include "port/ui/base/font.h"
#include "port/ui/base/geometry.h"
#include "port/ui/core/view.h"

namespace velto::port::ui {
class ScrollView;
}

namespace velto::channel_sdk {

namespace ui = port::ui;

// --- frame and centre: a setter keeps every other component --------------------------------
double x(const ui::View& v);
double y(const ui::View& v);
double width(const ui::View& v);
double height(const ui::View& v);
ui::Size size(const ui::View& v);
ui::Point origin(const ui::View& v);
inline double left(const ui::View& v) { return x(v); }
inline double top(const ui::View& v) { return y(v); }
double right(const ui::View& v);   // x + width
double bottom(const ui::View& v);  // y + height
double centerX(const ui::View& v);
double centerY(const ui::View& v);
void setX(ui::View& v, double value);
void setY(ui::View& v, double value);
void setWidth(ui::View& v, double value);
void setHeight(ui::View& v, double value);
void setSize(ui::View& v, ui::Size value);
void setOrigin(ui::View& v, ui::Point value);
inline void setLeft(ui::View& v, double value) { setX(v, value); }
inline void setTop(ui::View& v, double value) { setY(v, value); }
// Moves the view so that its right (bottom) edge is there; the size stays.
void setRight(ui::View& v, double value);
void setBottom(ui::View& v, double value);
void setCenterX(ui::View& v, double value);
void setCenterY(ui::View& v, double value);

// --- layer ------------------------------------------------------------------------------------
void setLayerBorderWidth(ui::View& v, double width, const ui::Color& color);
// The corner radius, and the view clips to its bounds.
void setLayerCornerRadius(ui::View& v, double radius);

// --- measuring --------------------------------------------------------------------------------
// The height a label of that width takes for the text in font, lines unlimited.
double getLabelHeightByWidth(double width, const std::string& title, const ui::FontRef& font);

// --- buttons ----------------------------------------------------------------------------------
// Image and title insets of a button for a layout style: 0 image above the title, 1 image left
// of it, 2 below, 3 right of it, anything else none. imageSize is the image view's frame size,
// titleSize the title label's intrinsic size, space the gap between the two.
struct ImageTitleInsets {
    ui::EdgeInsets title;
    ui::EdgeInsets image;
    bool operator==(const ImageTitleInsets&) const = default;
};
ImageTitleInsets imageTitleInsets(int64_t style, ui::Size imageSize, ui::Size titleSize, double space);
// The image-above-title arrangement of buttons loaded from interface files (a 5-point gap).
ImageTitleInsets imageAboveTitleInsets(ui::Size imageSize, ui::Size titleSize);

// --- screen -----------------------------------------------------------------------------------
// 0 for 320 x 480, 1 for 320 x 568, 2 for 375 x 667, 3 for 414 x 736, 4 for 375 x 812 (short x
// long side of the bounds, in points, either orientation); -1 for any other size.
int64_t physicalSizeKind(const ui::Rect& screenBounds);
int64_t physicalSizeKind();  // the main screen's
// The main screen's kind is 4; fixed at first use.
bool ek_isIPhoneX();
// One device pixel in points (1 / the main screen's scale); fixed at first use.
double EKOnePixelWidth();

// --- geometry ---------------------------------------------------------------------------------
// The largest content offset: contentSize + the far inset - the bounds, not below -the near
// inset, on each axis.
ui::Point ek_maximumContentOffset(const ui::ScrollView& scrollView);
// The rectangle moved by (left, top), its sides shrunk by both insets and kept at 0 or more.
ui::Rect EKRectInsetEdges(const ui::Rect& rect, const ui::EdgeInsets& insets);

// --- handles ----------------------------------------------------------------------------------
// The shared handle of a view that sits in a tree (its superview holds it), so that an answer
// that comes later can reach it without keeping it alive; empty for a view without a superview.
std::weak_ptr<ui::View> weakHandle(ui::View& view);

// --- offsets from the screen's top ------------------------------------------------------------
// The SDK's screens place their content at distances from the top of the screen (64 or 88
// points under the status and navigation bars), while a navigation controller lays its screen's
// view out below its bar: the y in the view that lies that far from the top of the window (never
// above the view's own top). Outside a window the distance is taken as it is.
double screenTopInView(const ui::View& view, double fromScreenTop);
// Whether the system reports the window's bottom safe area (version 11 and later).
bool reportsSafeArea();
// Whether the system draws 88-point top bars rather than 64-point ones: version 11 and later on a
// screen with a home indicator (the key window has a bottom inset).
bool tallTopBars();

}  // namespace velto::channel_sdk
