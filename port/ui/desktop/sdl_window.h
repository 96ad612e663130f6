#pragma once
// An optional desktop window (SDL2) that shows presented frames and turns the mouse into
// touches: a press, drag and release of the left button become one finger's down, moves and
// up, injected through TouchInjector at screen points (the finger goes to the frontmost window
// under the pointer, as on the phone) or at a target window's points. Typed text, the input
// method's composition, delete, return and the arrows go to the simulated keyboard (keyboard.h),
// which types them into the first responder; all of it is posted to the main loop in order. The runner uses it with
// --window; it lives in its own library (velto_port_ui_sdl) so the headless path never loads
// a window system.
#include <memory>
#include <string>

#include "port/gl/frame_sink.h"
#include "port/ui/core/touch.h"

namespace velto::port::ui {

class SdlWindow final : public port::FrameSink {
public:
    // Whether a window can be shown here: false, with one sentence that names the display in
    // why, when DISPLAY (or WAYLAND_DISPLAY) is not set or no server answers on the display it
    // names. Left to itself SDL would fall back to its off-screen driver and show nothing, so
    // only the desktop's drivers are taken (unless SDL_VIDEODRIVER names another).
    static bool displayAvailable(std::string* why);
    // A window of width x height pixels; nullptr with the reason when none can be opened
    // (no display, no video driver).
    static std::shared_ptr<SdlWindow> open(const std::string& title, int width, int height,
                                           std::string* error);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Shows the frame scaled to the window (main thread; what present() does too).
    void show(const port::Frame& frame);
    void present(port::Frame frame) override { show(frame); }

    // Screen points = window pixels x pointsPerPixel (1 by default).
    void setPointsPerPixel(double pointsPerPixel);
    // Where mouse touches go: the target window's points. Without a target (the default) each
    // press goes to the frontmost shown window under the pointer at screen points.
    void setTouchTarget(Window* target, double pointsPerPixel);

    // Handles pending window events (mouse to touches, close); true once the user closed the
    // window.
    bool pollClosed();
    bool isClosed() const;

private:
    SdlWindow();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto::port::ui
