#pragma once
// Shared fixture of the port/ui tests: a virtual clock and a clean main loop (frame driver), a
// freshly launched application on a 375 x 667 @2x phone, and a recorder of the platform's
// notifications.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "port/device/device_profile.h"
#include "port/dispatch/notification_center.h"
#include "port/ui/ui.h"
#include "tests/support/frame_driver.h"

namespace velto::port::ui {
// Readable failure messages.
inline void PrintTo(const Point& p, std::ostream* os) { *os << toString(p); }
inline void PrintTo(const Size& s, std::ostream* os) { *os << toString(s); }
inline void PrintTo(const Rect& r, std::ostream* os) { *os << toString(r); }
inline void PrintTo(const EdgeInsets& e, std::ostream* os) { *os << toString(e); }
}  // namespace velto::port::ui

namespace velto::test {

namespace ui = port::ui;

// Records the names (and user info) of the platform's notifications ("UI..."), in order.
class NotificationLog {
public:
    NotificationLog() {
        token_ = port::NotificationCenter::defaultCenter().addObserver(
            "", [this](const port::Notification& n) {
                if (n.name.rfind("UI", 0) == 0) entries.push_back(n);
            });
    }
    ~NotificationLog() { port::NotificationCenter::defaultCenter().removeObserver(token_); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& n : entries) out.push_back(n.name);
        return out;
    }
    void clear() { entries.clear(); }
    std::vector<port::Notification> entries;

private:
    port::NotificationCenter::Token token_ = 0;
};

// Pixel words (0xRRGGBBAA) of the opaque colours the drawing tests read back.
inline constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu, kWhite = 0xFFFFFFFFu;

inline port::DeviceProfile phoneProfile(double w = 375, double h = 667, double scale = 2) {
    port::DeviceProfile p;
    p.screenWidth = w;
    p.screenHeight = h;
    p.screenScale = scale;
    return p;
}

class UiTest : public ::testing::Test {
protected:
    FrameDriver driver;
    port::ScopedDeviceProfile profile{phoneProfile()};
    ui::ScopedApplication app;
    NotificationLog log;

    // Runs what the main loop has due now (posted touches, layout passes).
    void pump() { driver.runDue(); }

    // A finger from a to b in steps, each `every` apart on the virtual clock, through touch;
    // lifted at b unless hold is set.
    void drag(ui::Point a, ui::Point b, int steps, std::chrono::milliseconds every, ui::TouchInjector& touch,
              bool hold = false) {
        touch.down(0, a);
        pump();
        for (int i = 1; i <= steps; ++i) {
            driver.advance(every);
            touch.move(0, {a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps});
            pump();
        }
        if (hold) return;
        touch.up(0);
        pump();
    }
    void drag(ui::Point a, ui::Point b, int steps, std::chrono::milliseconds every) {
        ui::TouchInjector touch;
        drag(a, b, steps, every, touch);
    }
};

}  // namespace velto::test
