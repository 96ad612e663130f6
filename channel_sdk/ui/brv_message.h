#pragma once
// The SDK's toast and the window it lays its own views on. BRVMessage shows a short text in a
// black box with rounded corners, two thirds down the free height of a view, fully visible for
// 0.3 s, fading over 2 s and removed at 2.3 s (on the Clock); it keeps nothing. BRVWindowManager
// picks the front full-screen window: the key window when it is shown, opaque and as large as
// the screen, else the front-most window that is. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "port/ui/core/view.h"
#include "port/ui/core/window.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class BRVWindowManager {
public:
    // The key window when it is shown, opaque and screen-sized; else the front-most window that
    // is; else the key window anyway (nullptr without one).
    static ui::Window* topWindow();
};

class BRVMessage {
public:
    // The toast on topWindow(); nothing without one.
    static void showMessage(std::optional<std::string_view> text);
    // The toast inside view; nothing for absent text or no view. The box is view's last
    // subview until it is removed.
    static void showMessage(std::optional<std::string_view> text, ui::View* view);
    // The width text needs on one line of height points in the system font of fontSize (13
    // when not above 0); absent or empty text is measured as "无", a negative height as 0.
    static double getWidthWithText(std::optional<std::string_view> text, double height, double fontSize);
};

}  // namespace velto::channel_sdk
