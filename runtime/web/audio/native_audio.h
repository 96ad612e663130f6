#pragma once
// The script class "NativeAudio": the native side of every sound element of the game (the page
// adapter's Audio, the mini-game adapter's audio context). Its native, NativeAudioObject, keeps
// the element's playback state, owns one AudioPlayer of the current audio engine and turns the
// player's events into calls of the script callback object ("onCanplay", "onEnd", "onError",
// "onTimeUpdate", "onPlay", "onPause", "onStop", "onWaiting", "onSeeking", "onSeeked"). The
// script fetches the file and hands over its local path. Script thread only; the engine's events
// arrive during its frame update.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/core/script/bound_object.h"
#include "runtime/web/audio/audio_engine.h"

namespace velto {

class ResourceCache;

class NativeAudioObject final : public BoundObject, public AudioPlayerListener {
public:
    enum State : int32_t { kLoading = 0, kCanPlay = 2, kError = 3 };

    // The callback method of each player event, indexed by the event number.
    static const char* callbackName(int event);

    NativeAudioObject() = default;
    // destroy(), then the callback object goes.
    ~NativeAudioObject() override;

    // A new player of the current engine for path (the previous one and its voice go).
    void load(const std::string& path);
    void play();
    void pause();
    // Only a playing element stops: stop, seeking, seeked and canplay, and it can play again
    // from the start.
    void stop();
    // The player goes and with it the callback object; without a player nothing happens.
    void destroy();
    // The script's own fetching of the file failed.
    void onLoadError();
    // Takes over the caller's reference to callbacks (null: none).
    void setCallbackObject(BoundObject* callbacks);
    void onSetTimeCallback(bool on) { timeCallbackCount_ += on ? 1 : -1; }
    void setCurrentTime(float seconds);
    void setVolume(float volume);

    // Seconds of the decoded file; 0 until decoded.
    float duration() const;
    float currentTime() const;
    float volume() const;
    bool autoplay() const { return autoplay_; }
    void setAutoplay(bool on) { autoplay_ = on; }
    bool loop() const { return loop_; }
    void setLoop(bool on) { loop_ = on; }
    bool playing() const { return playing_; }
    int32_t state() const { return state_; }
    float pendingTime() const { return pendingTime_; }
    float pendingVolume() const { return pendingVolume_; }
    int32_t timeCallbackCount() const { return timeCallbackCount_; }
    AudioPlayer* player() const { return player_; }
    BoundObject* callbackObject() const { return callbacks_; }

    // An event of the engine or of the element itself; ignored unless it is about the current
    // player.
    void onEvent(AudioPlayer* player, int event);

    // AudioPlayerListener
    void onPlayerEvent(AudioPlayer* player, int event) override { onEvent(player, event); }
    bool isPlayingElement() const override { return playing_; }
    void pauseElement() override { pause(); }

private:
    // The player while its engine lives: once the engine has gone (the player stopped), the
    // element's player only waits to be deleted and acts as none.
    AudioPlayer* live() const { return player_ && player_->engine() ? player_ : nullptr; }
    void send(int event) { onEvent(player_, event); }
    void call(int event);
    void startPlaying();
    void applyPendingVolume();
    void deletePlayer();
    void releaseCallbacks();

    BoundObject* callbacks_ = nullptr;
    AudioPlayer* player_ = nullptr;
    bool playWhenReady_ = false;
    bool autoplay_ = false;
    bool loop_ = false;
    bool playing_ = false;
    int32_t state_ = kLoading;
    float pendingTime_ = 0;
    float pendingVolume_ = -1.0f;
    int32_t timeCallbackCount_ = 0;
};

// How elements reach the runtime context's resource cache, for game-package entries in runtime
// mode 2 (the decoder reads only files on disk); installed by the context's wiring. Without one
// paths are used as given.
void setNativeAudioCacheFinder(std::function<ResourceCache*()> finder);

// The class "NativeAudio" on target (created once per process).
void registerNativeAudioClass(JSContextRef ctx, JSObjectRef target);

}  // namespace velto
