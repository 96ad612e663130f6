/*
 * Wraps the game layer's frame sink and, until the game presents, fills the target from a display
 * link on the main loop. The wrapper and the presenter share one atomic flag: a game frame sets
 * it, and the next refresh reads it and stops the link for good.
 */
#include "app/shell/scene_presenter.h"

#include "port/dispatch/display_link.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/window.h"
#include "runtime/platform/game_view.h"
#include "runtime/platform/root_view.h"

namespace velto::app {

class ScenePresenter::ForwardSink final : public port::FrameSink {
public:
    // Holds its own references to target and state, so it stays usable if the layer keeps it after
    // the presenter is gone.
    ForwardSink(std::shared_ptr<port::FrameSink> target, std::shared_ptr<State> state)
        : target_(std::move(target)), state_(std::move(state)) {}
    void present(port::Frame frame) override {
        // Set before forwarding, so a refresh that begins during this present already yields.
        state_->gameDrew = true;
        target_->present(std::move(frame));
    }
    bool wantsPixels() const override { return target_->wantsPixels(); }

private:
    std::shared_ptr<port::FrameSink> target_;
    std::shared_ptr<State> state_;
};

ScenePresenter::ScenePresenter(VeltoRTRootView& root, std::shared_ptr<port::FrameSink> target)
    : root_(root), target_(std::move(target)) {
    root_.getGLView()->eaglLayer().setFrameSink(std::make_shared<ForwardSink>(target_, state_));
    link_ = std::make_unique<port::DisplayLink>([this](port::DisplayLink&) { refresh(); });
    link_->addToRunLoop(port::MainLoop::main());
}

// The link's callback captures this, so it must stop first.
ScenePresenter::~ScenePresenter() { link_->invalidate(); }

void ScenePresenter::refresh() {
    if (state_->gameDrew) {
        // Stopped here, not in present, which may run on the render thread.
        link_->invalidate();
        return;
    }
    port::ui::Window* window = root_.window();
    // Without a window the link keeps running and the next refresh tries again.
    if (!window) return;
    port::Frame frame;
    if (target_->wantsPixels()) {
        // The root's window and the windows shown over it (the shell's and SDKs' own), in order.
        port::ui::Picture picture =
            port::ui::renderWindowAndAbove(*window, port::ui::Screen::mainScreen().scale());
        frame.width = picture.width;
        frame.height = picture.height;
        frame.rgba = std::move(picture.rgba);
    } else {
        const double scale = port::ui::Screen::mainScreen().scale();
        // Size only, rgba left unset; fractions are cut: 375.5 points at scale 3 give 1126.
        frame.width = int(window->bounds().width() * scale);
        frame.height = int(window->bounds().height() * scale);
    }
    ++scenes_;
    target_->present(std::move(frame));
}

}  // namespace velto::app
