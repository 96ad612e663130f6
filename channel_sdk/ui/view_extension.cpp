/*
 * Helpers over views, mostly stateless: they read or change a view's frame, centre or layer,
 * compute insets and offsets, and classify the screen. Frame setters go through changeFrame, while
 * the centre ones use the view's centre. Two screen values are computed once and cached for the
 * life of the process, so later screen changes don't reach them.
 */
#include "channel_sdk/ui/view_extension.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "port/device/device_profile.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/window.h"
#include "port/ui/views/label.h"
#include "port/ui/views/scroll_view.h"

namespace velto::channel_sdk {

namespace {

// Applies the change to a copy and sets the frame once, so the components the callback leaves
// alone keep their values.
void changeFrame(ui::View& v, auto&& change) {
    ui::Rect f = v.frame();
    change(f);
    v.setFrame(f);
}

}  // namespace

double x(const ui::View& v) { return v.frame().origin.x; }
double y(const ui::View& v) { return v.frame().origin.y; }
double width(const ui::View& v) { return v.frame().size.width; }
double height(const ui::View& v) { return v.frame().size.height; }
ui::Size size(const ui::View& v) { return v.frame().size; }
ui::Point origin(const ui::View& v) { return v.frame().origin; }
double right(const ui::View& v) { return x(v) + width(v); }
double bottom(const ui::View& v) { return y(v) + height(v); }
double centerX(const ui::View& v) { return v.center().x; }
double centerY(const ui::View& v) { return v.center().y; }

void setX(ui::View& v, double value) { changeFrame(v, [&](ui::Rect& f) { f.origin.x = value; }); }
void setY(ui::View& v, double value) { changeFrame(v, [&](ui::Rect& f) { f.origin.y = value; }); }
void setWidth(ui::View& v, double value) { changeFrame(v, [&](ui::Rect& f) { f.size.width = value; }); }
void setHeight(ui::View& v, double value) { changeFrame(v, [&](ui::Rect& f) { f.size.height = value; }); }
void setSize(ui::View& v, ui::Size value) { changeFrame(v, [&](ui::Rect& f) { f.size = value; }); }
void setOrigin(ui::View& v, ui::Point value) { changeFrame(v, [&](ui::Rect& f) { f.origin = value; }); }
void setRight(ui::View& v, double value) {
    // The width is read from the same frame copy: a view 30 wide with its right edge set to 100
    // gets x = 70.
    changeFrame(v, [&](ui::Rect& f) { f.origin.x = value - f.size.width; });
}
void setBottom(ui::View& v, double value) {
    changeFrame(v, [&](ui::Rect& f) { f.origin.y = value - f.size.height; });
}
void setCenterX(ui::View& v, double value) { v.setCenter({value, v.center().y}); }
void setCenterY(ui::View& v, double value) { v.setCenter({v.center().x, value}); }

void setLayerBorderWidth(ui::View& v, double width, const ui::Color& color) {
    v.layer().borderWidth = width;
    v.layer().borderColor = color;
}

void setLayerCornerRadius(ui::View& v, double radius) {
    v.layer().cornerRadius = radius;
    // Without clipping, subviews would still draw over the rounded corners.
    v.setClipsToBounds(true);
}

// Measures with a throwaway label that joins no view tree. A null font leaves the label's own
// default in place.
double getLabelHeightByWidth(double width, const std::string& title, const ui::FontRef& font) {
    auto label = std::make_shared<ui::Label>(ui::Rect{{0, 0}, {width, 0}});
    label->setText(title);
    if (font) label->setFont(font);
    label->setNumberOfLines(0);
    return label->sizeThatFits({width, 0}).height;
}

// Negative insets let the image and title move over each other's space. With a 20 x 20 image, a 40
// x 10 title and space 6, h is 3: style 3 shifts the title left by 23 and the image right by 43.
// Equal and opposite insets shift a part without changing the room it has.
ImageTitleInsets imageTitleInsets(int64_t style, ui::Size image, ui::Size title, double space) {
    const double iw = image.width, ih = image.height, lw = title.width, lh = title.height, h = space / 2;
    switch (style) {
    case 0: return {{0, -iw, -ih - h, 0}, {-lh - h, 0, 0, -lw}};
    case 1: return {{0, h, 0, -h}, {0, -h, 0, h}};
    case 2: return {{-ih - h, -iw, 0, 0}, {0, 0, -lh - h, -lw}};
    case 3: return {{0, -iw - h, 0, iw + h}, {0, lw + h, 0, -lw - h}};
    default: return {};
    }
}

// Gives the same result as style 0 of imageTitleInsets with space 10, because that function halves
// its space.
ImageTitleInsets imageAboveTitleInsets(ui::Size image, ui::Size title) {
    return {{0, -image.width, -5 - image.height, 0}, {-5 - title.height, 0, 0, -title.width}};
}

int64_t physicalSizeKind(const ui::Rect& bounds) {
    // Sorting the sides makes the match independent of orientation: 812 x 375 becomes 375 x 812,
    // kind 4. The comparison is exact, so a size even a fraction off gives -1.
    const double a = std::min(bounds.size.width, bounds.size.height);
    const double b = std::max(bounds.size.width, bounds.size.height);
    struct Kind {
        double a, b;
        int64_t kind;
    };
    static constexpr Kind kKinds[] = {{320, 480, 0}, {320, 568, 1}, {375, 667, 2}, {414, 736, 3}, {375, 812, 4}};
    for (const Kind& k : kKinds)
        if (a == k.a && b == k.b) return k.kind;
    return -1;
}

int64_t physicalSizeKind() { return physicalSizeKind(ui::Screen::mainScreen().bounds()); }

bool ek_isIPhoneX() {
    static std::once_flag once;
    static bool value = false;
    // Concurrent first callers wait here until the value is written, so none of them returns the
    // initial false.
    std::call_once(once, [] { value = physicalSizeKind() == 4; });
    return value;
}

double EKOnePixelWidth() {
    static std::once_flag once;
    static double value = 1;
    std::call_once(once, [] {
        const double scale = ui::Screen::mainScreen().scale();
        // A 3x screen gives 1/3; a scale of 0 or less gives 1 instead of an infinite or negative
        // width.
        value = scale > 0 ? 1 / scale : 1;
    });
    return value;
}

// Content 1000 high with a bottom inset of 20 in bounds 600 high gives 420. With content only 100
// high the difference is negative, so a top inset of 64 makes the answer -64, the resting
// position.
ui::Point ek_maximumContentOffset(const ui::ScrollView& s) {
    const ui::EdgeInsets& in = s.contentInset();
    const ui::Size content = s.contentSize();
    const ui::Size b = s.bounds().size;
    return {std::max(content.width + in.right - b.width, -in.left),
            std::max(content.height + in.bottom - b.height, -in.top)};
}

// Insets wider than the rectangle give width 0, yet the origin still moves by the full left inset:
// 100 wide with 60 on each side starts 60 further right.
ui::Rect EKRectInsetEdges(const ui::Rect& r, const ui::EdgeInsets& in) {
    return {{r.origin.x + in.left, r.origin.y + in.top},
            {std::max(0.0, r.size.width - in.left - in.right), std::max(0.0, r.size.height - in.top - in.bottom)}};
}

std::weak_ptr<ui::View> weakHandle(ui::View& view) {
    if (ui::View* parent = view.superview())
        for (const auto& sub : parent->subviews())
            if (sub.get() == &view) return sub;
    return {};
}

double screenTopInView(const ui::View& view, double fromScreenTop) {
    if (!view.window()) return fromScreenTop;
    // Converting to a null view gives window coordinates. With the view's top at 64, a distance of
    // 88 becomes 24; with its top at 88, a distance of 64 would be -24 and is held at 0.
    const double viewTop = view.convertPoint(ui::Point{0, 0}, nullptr).y;
    return std::max(0.0, fromScreenTop - viewTop);
}

bool reportsSafeArea() { return port::DeviceProfile::current().systemMajorVersion() >= 11; }

bool tallTopBars() {
    ui::Window* key = ui::Application::shared().keyWindow();
    // The order matters: older systems answer false before any inset is read, and the key window
    // is tested before use because there may be none.
    return reportsSafeArea() && key && key->safeAreaInsets().bottom > 0;
}

}  // namespace velto::channel_sdk
