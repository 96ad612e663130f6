/*
 * Holds the state of the one screen: orientation, brightness and a table of safe-area insets
 * indexed by orientation. Sizes and scale are not stored but read from the current DeviceProfile
 * at each call. Changes to the insets go through insetsChanged, which asks the application for a
 * layout pass.
 */
#include "port/ui/core/screen.h"

#include <algorithm>

#include "port/device/device_profile.h"
#include "port/ui/core/application.h"

namespace velto::port::ui {

namespace {

// Views hear of new insets in the next layout pass.
void insetsChanged() {
    // Before an application exists there is nothing to lay out; the insets are stored all the
    // same.
    if (Application* app = Application::ifExists()) app->scheduleLayout();
}

}  // namespace

const char* orientationName(InterfaceOrientation o) {
    switch (o) {
        case InterfaceOrientation::Portrait: return "portrait";
        case InterfaceOrientation::PortraitUpsideDown: return "portraitUpsideDown";
        case InterfaceOrientation::LandscapeRight: return "landscapeRight";
        case InterfaceOrientation::LandscapeLeft: return "landscapeLeft";
        case InterfaceOrientation::Unknown: break;
    }
    return "unknown";
}

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    DeviceProfile p = DeviceProfile::current();
    // A 400 by 800 profile gives 800 by 400 in landscape.
    if (isLandscape(orientation_)) return Rect(0, 0, p.screenHeight, p.screenWidth);
    return Rect(0, 0, p.screenWidth, p.screenHeight);
}

Rect Screen::nativeBounds() const {
    DeviceProfile p = DeviceProfile::current();
    // Ignores the orientation: 400 by 800 at scale 3 is 1200 by 2400 even in landscape.
    return Rect(0, 0, p.screenWidth * p.screenScale, p.screenHeight * p.screenScale);
}

double Screen::scale() const { return DeviceProfile::current().screenScale; }

double Screen::nativeScale() const { return DeviceProfile::current().screenScale; }

void Screen::setBrightness(double value) {
    // std::clamp would let NaN through, as its comparisons are all false.
    if (value != value) return;  // NaN
    brightness_ = std::clamp(value, 0.0, 1.0);
}

EdgeInsets Screen::safeAreaInsets(InterfaceOrientation o) const {
    int i = int(o);
    // An orientation outside the table gets zero insets.
    return i >= 0 && i < int(insets_.size()) ? insets_[size_t(i)] : EdgeInsets{};
}

// Judged by a bottom inset in any orientation; top or side insets alone do not count.
bool Screen::hasCutout() const {
    for (const EdgeInsets& e : insets_)
        if (e.bottom > 0) return true;
    return false;
}

// Values are in the order top, left, bottom, right. With 44, 34 and 21, portrait gets 44 at the
// top and 34 at the bottom, upside down swaps them, and both landscapes get 44 at each side and 21
// at the bottom.
void Screen::simulateCutout(double cutout, double homeIndicator, double landscapeHomeIndicator) {
    insets_ = {};
    insets_[size_t(InterfaceOrientation::Portrait)] = {cutout, 0, homeIndicator, 0};
    insets_[size_t(InterfaceOrientation::PortraitUpsideDown)] = {homeIndicator, 0, cutout, 0};
    insets_[size_t(InterfaceOrientation::LandscapeRight)] = {0, cutout, landscapeHomeIndicator,
                                                             cutout};
    insets_[size_t(InterfaceOrientation::LandscapeLeft)] = {0, cutout, landscapeHomeIndicator,
                                                            cutout};
    insetsChanged();
}

void Screen::setSafeAreaInsets(InterfaceOrientation o, EdgeInsets insets) {
    int i = int(o);
    if (i <= 0 || i >= int(insets_.size())) return;
    // NaN also fails the comparison and becomes 0.
    auto nonNegative = [](double v) { return v > 0 ? v : 0.0; };
    insets_[size_t(i)] = {nonNegative(insets.top), nonNegative(insets.left),
                          nonNegative(insets.bottom), nonNegative(insets.right)};
    insetsChanged();
}

void Screen::clearSafeAreaInsets() {
    insets_ = {};
    insetsChanged();
}

// Restores the defaults without scheduling a layout.
void Screen::reset() {
    orientation_ = InterfaceOrientation::Portrait;
    brightness_ = 0.5;
    insets_ = {};
}

}  // namespace velto::port::ui
