#pragma once
// A window that shows presented frames (SDL2). Only the runner uses it, with --window; the
// headless path never loads a window system.
#include <memory>
#include <string>

#include "port/gl/frame_sink.h"

namespace velto::tools {

class WindowSink {
public:
    // nullptr with the reason when no window can be opened (no display, no video driver).
    static std::shared_ptr<WindowSink> open(const std::string& title, int width, int height,
                                            std::string* error);
    ~WindowSink();
    WindowSink(const WindowSink&) = delete;
    WindowSink& operator=(const WindowSink&) = delete;

    void show(const port::Frame& frame);
    // Handles pending window events; true once the user closed the window.
    bool pollClosed();

private:
    WindowSink() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto::tools
