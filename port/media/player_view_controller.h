#pragma once
// The full-screen player view controller: a port/ui ViewController whose view paints its
// player's current frame (aspect-fit in its bounds). Presented over the window, the view is
// stacked above the game view, so the game view's compositor paints the frame over each
// presented frame (port/ui/core/drawing.h drawViewsAbove). Main thread only.
#include <memory>

#include "port/media/player.h"
#include "port/ui/core/view.h"
#include "port/ui/core/view_controller.h"

namespace velto::port::media {

enum class VideoGravity { ResizeAspect, ResizeAspectFill, Resize };
enum class ModalPresentationStyle { Automatic, FullScreen };

// Paints the player's frame due at the clock's time.
class PlayerView : public ui::View {
public:
    std::string className() const override { return "PlayerView"; }
    void setPlayer(std::shared_ptr<Player> player) { player_ = std::move(player); }
    void setVideoGravity(VideoGravity gravity) { gravity_ = gravity; }
    VideoGravity videoGravity() const { return gravity_; }

    void draw(ui::DrawContext& context) const override;
    bool paintsContent() const override { return player_ != nullptr; }
    uint64_t contentDigest() const override;

private:
    std::shared_ptr<Player> player_;
    VideoGravity gravity_ = VideoGravity::ResizeAspect;
};

class PlayerViewController : public ui::ViewController {
public:
    PlayerViewController() = default;

    void loadView() override;
    const std::shared_ptr<Player>& player() const { return player_; }
    void setPlayer(std::shared_ptr<Player> player);
    bool showsPlaybackControls() const { return showsPlaybackControls_; }
    void setShowsPlaybackControls(bool shows) { showsPlaybackControls_ = shows; }
    bool updatesNowPlayingInfoCenter() const { return updatesNowPlayingInfoCenter_; }
    void setUpdatesNowPlayingInfoCenter(bool updates) { updatesNowPlayingInfoCenter_ = updates; }
    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity);
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    // True while the view leaves the window because the controller is being dismissed.
    bool isBeingDismissed() const { return presentingViewController() != nullptr; }

private:
    std::shared_ptr<Player> player_;
    bool showsPlaybackControls_ = true;
    bool updatesNowPlayingInfoCenter_ = true;
    VideoGravity gravity_ = VideoGravity::ResizeAspect;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::Automatic;
};

}  // namespace velto::port::media
