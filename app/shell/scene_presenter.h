#pragma once
// Shows the host's views (the update scene, its alerts) in the game's frame sink until the game
// draws: on each display refresh the root view's window, and every window shown over it, is
// painted by port/ui and presented to the sink; the first frame the game presents ends that,
// and from then on the sink sees the game's frames (with the windows over them) only. Main thread only (the game's presents may come from its render thread).
#include <atomic>
#include <memory>

#include "port/gl/frame_sink.h"

namespace velto {
class VeltoRTRootView;
namespace port {
class DisplayLink;
}
}  // namespace velto

namespace velto::app {

class ScenePresenter {
public:
    // Takes over root's game view frame sink and forwards it to target.
    ScenePresenter(VeltoRTRootView& root, std::shared_ptr<port::FrameSink> target);
    ~ScenePresenter();
    ScenePresenter(const ScenePresenter&) = delete;
    ScenePresenter& operator=(const ScenePresenter&) = delete;

    // Paints and presents the window now (the display link calls it every refresh).
    void refresh();
    bool gameDrew() const { return state_->gameDrew; }
    uint64_t scenesPresented() const { return scenes_; }

private:
    struct State {
        std::atomic<bool> gameDrew{false};
    };
    class ForwardSink;
    VeltoRTRootView& root_;
    std::shared_ptr<port::FrameSink> target_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::unique_ptr<port::DisplayLink> link_;
    uint64_t scenes_ = 0;
};

}  // namespace velto::app
