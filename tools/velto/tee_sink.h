#pragma once
// The frame sink of the host programs: every presented frame goes to the headless sink (counts,
// the screenshot) and to the window, if any.
#include <memory>

#include "port/gl/frame_sink.h"
#include "port/ui/desktop/sdl_window.h"

namespace velto::tools {

class TeeSink final : public port::FrameSink {
public:
    TeeSink(std::shared_ptr<port::HeadlessFrameSink> headless, std::shared_ptr<port::ui::SdlWindow> window)
        : headless_(std::move(headless)), window_(std::move(window)) {}
    void present(port::Frame frame) override {
        if (window_) window_->show(frame);
        headless_->present(std::move(frame));
    }
    bool wantsPixels() const override { return window_ || headless_->wantsPixels(); }

private:
    std::shared_ptr<port::HeadlessFrameSink> headless_;
    std::shared_ptr<port::ui::SdlWindow> window_;
};

}  // namespace velto::tools
