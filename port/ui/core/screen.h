#pragma once
// The main screen: its size in points and pixels and its scale (from port/device's
// DeviceProfile), the interface orientation that turns its sides, its brightness, and the
// safe-area insets of a simulated phone (a cut-out, a home indicator). Windows, the root view of
// the runtime and the keyboard read it; the application rotates it; tests and hosts shape it.
#include <array>
#include <cstdint>

#include "port/ui/base/geometry.h"

namespace velto::port::ui {

// Values as the platform numbers them (the runtime reads them as integers).
enum class InterfaceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,  // home side on the right: the top of the device is on the left
    LandscapeLeft = 4,
};

// Bit masks of orientations: 1 << orientation value.
using InterfaceOrientationMask = uint32_t;
namespace OrientationMask {
inline constexpr InterfaceOrientationMask Portrait = 1u << 1;
inline constexpr InterfaceOrientationMask PortraitUpsideDown = 1u << 2;
inline constexpr InterfaceOrientationMask LandscapeRight = 1u << 3;
inline constexpr InterfaceOrientationMask LandscapeLeft = 1u << 4;
inline constexpr InterfaceOrientationMask Landscape = LandscapeLeft | LandscapeRight;
inline constexpr InterfaceOrientationMask All = Portrait | PortraitUpsideDown | Landscape;
inline constexpr InterfaceOrientationMask AllButUpsideDown = Portrait | Landscape;
}  // namespace OrientationMask

inline InterfaceOrientationMask maskOf(InterfaceOrientation o) {
    return o == InterfaceOrientation::Unknown ? 0 : 1u << int(o);
}
inline bool isPortrait(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}
inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
const char* orientationName(InterfaceOrientation o);  // "portrait", "landscapeLeft", ...

// Main thread only, like the rest of port/ui.
class Screen {
public:
    static Screen& mainScreen();

    // Points, origin (0, 0), sides of the device profile, exchanged in landscape.
    Rect bounds() const;
    // Pixels, portrait, whatever the orientation.
    Rect nativeBounds() const;
    double scale() const;
    double nativeScale() const;

    // The orientation the interface is shown in; the application rotates it (Application::
    // rotate), which also resizes the windows and posts the status-bar notifications.
    InterfaceOrientation orientation() const { return orientation_; }

    // 0..1; values outside are brought into range, NaN is ignored.
    double brightness() const { return brightness_; }
    void setBrightness(double value);

    // Insets of the hardware (cut-out, rounded corners, home indicator) in the current
    // orientation, or in a given one; the status bar is added by the window, not here.
    EdgeInsets safeAreaInsets() const { return safeAreaInsets(orientation_); }
    EdgeInsets safeAreaInsets(InterfaceOrientation o) const;
    // True when some orientation has a non-zero bottom inset (a phone without a home button).
    bool hasCutout() const;

    // Simulation. A phone with a cut-out at the top of the device: portrait has the cut-out on
    // top and the home indicator at the bottom; landscape has the cut-out width on both sides
    // (as the platform reports it) and a smaller home indicator; upside down mirrors portrait.
    void simulateCutout(double cutout = 44, double homeIndicator = 34,
                        double landscapeHomeIndicator = 21);
    // Any insets for one orientation (e.g. a cut-out on one side only).
    void setSafeAreaInsets(InterfaceOrientation o, EdgeInsets insets);
    void clearSafeAreaInsets();

    // Tests: portrait, brightness 0.5, no insets. Windows are not told.
    void reset();

private:
    friend class Application;
    Screen() = default;
    void setOrientation(InterfaceOrientation o) { orientation_ = o; }

    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    double brightness_ = 0.5;
    std::array<EdgeInsets, 5> insets_{};
};

}  // namespace velto::port::ui
