#pragma once
// The audio engine: the game's sounds through OpenAL on port/audio's one device and context and
// its audio session. It owns a fixed pool of 24 sources, the decoded sounds (AudioCache, one per
// file path) and the playing voices (AudioPlayer, one per NativeAudio element), runs its own task
// queue (decoding, load callbacks) in its per-frame update on the script thread, and turns
// audio-session interruptions into the global events "AudioInterruptionBegin" and
// "AudioInterruptionEnd". The media system makes it at start, updates it every frame, pauses and
// resumes it with the player and deletes it at stop; elements make and destroy its players.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/web/audio/audio_player.h"

namespace velto {

class VeltoAudioEngineSessionHandler;

// Events of a player, sent to its listener.
enum AudioPlayerEvent : int {
    kAudioEventCanplay = 0,
    kAudioEventEnd = 1,
    kAudioEventError = 2,
    kAudioEventTimeUpdate = 3,
    kAudioEventPlay = 4,
    kAudioEventPause = 5,
    kAudioEventStop = 6,
    kAudioEventWaiting = 7,
    kAudioEventSeeking = 8,
    kAudioEventSeeked = 9,
};

// The owner of a player (the NativeAudio element).
class AudioPlayerListener {
public:
    virtual ~AudioPlayerListener() = default;
    // One of the events above, during the engine's update (or from the element itself).
    virtual void onPlayerEvent(AudioPlayer* player, int event) = 0;
    // The element is playing.
    virtual bool isPlayingElement() const = 0;
    // The element's own pause: sends its pause event and pauses the player without keeping it
    // active.
    virtual void pauseElement() = 0;
};

// What the engine needs of the runtime context.
struct AudioEngineHost {
    // The runtime mode (1: mini-game, whose playing elements are paused through the element).
    int runtimeMode = 0;
    // ExternalInterface::sendGlobalEvent without data.
    std::function<void(std::string_view name)> sendGlobalEvent;
};

class AudioEngine {
public:
    static constexpr uint32_t kMaxSources = 24;
    // memorySize: the engine's and each player's fixed size.
    static constexpr uint32_t kEngineSize = 384;
    static constexpr uint32_t kPlayerSize = 248;

    // The engine on port/audio's device and context (opened on first use); without a device
    // the engine has no sources and ignores every play request.
    static std::unique_ptr<AudioEngine> create(AudioEngineHost host);
    virtual ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // A new idle player whose events go to listener; the engine keeps it until destroyPlayer.
    virtual AudioPlayer* createPlayer(AudioPlayerListener* listener);
    virtual void pause();
    virtual void resume();
    // Once per frame on the script thread: ends finished players, reports streamed positions,
    // refills streamed voices, runs the task queue, then delivers the events.
    virtual void update();
    virtual uint32_t memorySize() const;
    // From the session handler: an interruption began (true) or ended (false).
    virtual void setInterrupted(bool began);

    // Releases the player's source, stops it and deletes it.
    void destroyPlayer(AudioPlayer* player);
    // The cache of path (made and queued for decoding on first use); player becomes one of its
    // load listeners.
    AudioCache* getOrCreateCache(const std::string& path, AudioPlayer* player);
    AudioCache* findCache(const std::string& path) const;
    // Appends a task to the queue; safe from any thread. Tasks run in the next update.
    void postTask(std::function<void()> task);

    bool paused() const { return paused_; }
    bool interrupted() const { return interrupted_; }
    bool elementsPaused() const { return elementsPaused_; }
    bool hasDevice() const { return hasDevice_; }
    int runtimeMode() const { return host_.runtimeMode; }
    uint32_t sourceCount() const { return sourceCount_; }
    size_t playerCount() const { return players_.size(); }
    size_t activeCount() const { return active_.size(); }
    bool isActive(AudioPlayer* player) const { return active_.count(player) != 0; }
    size_t cacheCount() const { return caches_.size(); }
    VeltoAudioEngineSessionHandler* sessionHandler() const { return sessionHandler_.get(); }

    // ---- used by AudioPlayer ----
    // The first free slot's source, marked in use; 0 when none is free.
    uint32_t takeSource();
    void giveBackSource(uint32_t source);
    void addActive(AudioPlayer* player) { active_.insert(player); }
    void removeActive(AudioPlayer* player) { active_.erase(player); }
    bool isPlayer(AudioPlayer* player) const { return players_.count(player) != 0; }
    // A player going away: out of both sets and every cache's listener lists.
    void forgetPlayer(AudioPlayer* player);

protected:
    explicit AudioEngine(AudioEngineHost host);

private:
    struct SourceSlot {
        uint32_t source = 0;
        bool inUse = false;
    };

    void init();
    void setUpSession();

    bool paused_ = false;
    bool elementsPaused_ = false;
    bool interrupted_ = false;
    AudioEngineHost host_;
    std::unordered_set<AudioPlayer*> players_;
    std::unordered_set<AudioPlayer*> active_;
    std::mutex taskMutex_;
    std::vector<std::function<void()>> tasks_;
    bool sourceZeroSeen_ = false;
    uint32_t sourceCount_ = 0;
    SourceSlot slots_[kMaxSources];
    std::unordered_map<std::string, std::unique_ptr<AudioCache>> caches_;
    std::unique_ptr<VeltoAudioEngineSessionHandler> sessionHandler_;
    bool hasDevice_ = false;
};

}  // namespace velto
