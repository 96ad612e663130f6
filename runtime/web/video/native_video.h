#pragma once
// Video playback for scripts: the script class "NativeVideo" (its bound native with four
// listener lists), the VideoView that links it to its VideoViewHolder, the holder that owns the
// player item, the player and the full-screen controller of one video and turns their news
// into the native's events, and VeltoAVPlayerViewController, which tells its holder when it is
// dismissed. The root view and the presenting controller come from the platform side through
// the finder it installs (setVideoPresentationFinder). Main thread only.
#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <string>

#include "port/dispatch/notification_center.h"
#include "port/media/player.h"
#include "port/media/player_view_controller.h"
#include "runtime/core/script/bound_object.h"

namespace velto {

namespace port::ui {
class View;
class ViewController;
}  // namespace port::ui

class NativeVideo;
class VideoViewHolder;

// Where a video is shown: the root view its controller's view waits in, and the controller that
// presents it.
struct VideoPresentation {
    std::shared_ptr<port::ui::View> rootView;
    port::ui::ViewController* presenter = nullptr;
};
using VideoPresentationFinder = VideoPresentation (*)();
// Installed by the player; without one, videos load and report but cannot be shown.
void setVideoPresentationFinder(VideoPresentationFinder finder);

class VeltoAVPlayerViewController final : public port::media::PlayerViewController {
public:
    void initWidthVideoViewHolder(VideoViewHolder* holder) { _videoViewHolder = holder; }
    void viewWillDisappear(bool animated) override;

private:
    VideoViewHolder* _videoViewHolder = nullptr;
};

class VideoView;

class VideoViewHolder : public std::enable_shared_from_this<VideoViewHolder> {
public:
    static std::shared_ptr<VideoViewHolder> initWithVideoView(VideoView* videoView);
    ~VideoViewHolder();

    void load(const std::string& path);
    void setFilePath(const std::string& path);
    // The rectangle is not used: playback is full screen.
    void playWithX(int x, int y, int width, int height);
    void pause();
    float getDuration() const;
    float getCurrentTime() const;
    void setCurrentTime(float seconds);
    // The device's media volume, not this player's.
    float getVolume() const;
    void setVolume(float volume);

    void addObs();
    void removeObs();
    void observeValueForKeyPath(const char* keyPath, port::media::PlayerItem* object, int status);

    void onVideoCanPlay();
    void onVideoEnded();
    void onControlDismissing();
    void onPlayStateChanged();

    void destroy();

    // For tests.
    port::media::Player* player() const { return _avPlayer.get(); }
    const std::shared_ptr<VeltoAVPlayerViewController>& controller() const { return _avPlayerViewControler; }

private:
    VideoViewHolder() = default;

    VideoView* _videoView = nullptr;
    std::shared_ptr<port::media::PlayerItem> _avPlayerItem;
    std::shared_ptr<port::media::Player> _avPlayer;
    std::shared_ptr<VeltoAVPlayerViewController> _avPlayerViewControler;
    bool _isItemPlayEnd = false;
    // The three observations of the current item.
    port::NotificationCenter::Token endObserver_ = 0;
    port::NotificationCenter::Token failObserver_ = 0;
    port::media::PlayerItem::Token statusObserver_ = 0;
};

class VideoView {
public:
    explicit VideoView(NativeVideo* video);
    ~VideoView();
    VideoView(const VideoView&) = delete;
    VideoView& operator=(const VideoView&) = delete;

    NativeVideo* video() const { return video_; }
    VideoViewHolder* holder() const { return holder_.get(); }

private:
    NativeVideo* video_;
    std::shared_ptr<VideoViewHolder> holder_;
};

class NativeVideo final : public BoundObject {
public:
    enum Event { kCanPlay = 0, kEnded = 1, kError = 2, kWaiting = 3, kEventCount = 4 };
    // The list index of an event name, or -1.
    static int eventIndex(const std::string& type);

    NativeVideo();
    ~NativeVideo() override;

    void load();
    void play();
    void pause();
    void addEventListener(const std::string& type, JsFunctionRef* listener);
    void removeEventListener(const std::string& type, JsFunctionRef* listener);
    // Calls the listeners of one list, with no arguments.
    void dispatchEvent(Event event);

    VideoView* videoView() const { return videoView_; }
    VideoViewHolder* holder() const { return videoView_ ? videoView_->holder() : nullptr; }
    const std::string& src() const { return src_; }
    void setSrc(std::string src) { src_ = std::move(src); }
    bool canPlay() const { return canPlay_; }
    void setCanPlay() { canPlay_ = true; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    void setWidth(int32_t w) { width_ = w; }
    void setHeight(int32_t h) { height_ = h; }
    size_t listenerCount(Event event) const { return listeners_[event].size(); }

private:
    JsListenerList listeners_[kEventCount];
    VideoView* videoView_ = nullptr;
    std::string src_;
    bool canPlay_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// Sets velto_native.NativeVideo (the class is made once).
void registerNativeVideoClass(JSContextRef ctx, JSObjectRef veltoNative);

}  // namespace velto
