#pragma once
// The video player: items that open a file with FFmpeg and report their status, and a player
// that plays one item at a time. Its time runs on port/dispatch's Clock (virtual in tests);
// frames are decoded ahead on the player's own thread and the one due at the clock's time is
// what currentFrame() gives; reaching the end and failing to play to the end are posted on the
// default NotificationCenter with the item as sender (userInfo "object": the item's serial).
// The item's sound plays through OpenAL on port/audio's shared context, at the media volume.
// Main thread only, except where noted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "port/dispatch/clock.h"
#include "port/dispatch/notification_center.h"
#include "port/dispatch/run_loop.h"
#include "port/media/video_decoder.h"

namespace velto::port::media {

// Posted on the main thread when the current item of a playing player reached its end.
inline constexpr const char* kPlayerItemDidPlayToEndTimeNotification = "PlayerItemDidPlayToEndTimeNotification";
// Posted on the main thread when the current item stopped playing before its end (its data
// could not be decoded).
inline constexpr const char* kPlayerItemFailedToPlayToEndTimeNotification =
    "PlayerItemFailedToPlayToEndTimeNotification";

class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
    using StatusObserver = std::function<void(PlayerItem& item, Status status)>;
    using Token = uint64_t;

    // Starts opening the file on the media queue; the status changes later on the main thread.
    static std::shared_ptr<PlayerItem> withPath(std::string path);
    ~PlayerItem();
    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const std::string& path() const { return path_; }
    // Process-unique; what the notifications name as their sender.
    uint64_t serial() const { return serial_; }
    Status status() const { return status_; }
    const std::string& error() const { return error_; }
    // Seconds, 0 until ready.
    double duration() const { return duration_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The item's sound track decoded whole (null when it has none, or none in one or two
    // channels); set when the item becomes ready.
    struct Sound {
        int sampleRate = 0;
        int channels = 0;
        std::vector<int16_t> samples;  // interleaved, signed 16-bit
    };
    const std::shared_ptr<const Sound>& sound() const { return sound_; }

    // Key-value observation of "status": observers hear each change, on the main thread.
    Token addStatusObserver(StatusObserver observer);
    void removeStatusObserver(Token token);

    // The sender of a player notification (0 for another kind).
    static uint64_t senderOf(const Notification& notification);

private:
    explicit PlayerItem(std::string path);
    void opened(Status status, double duration, int width, int height, std::string error,
                std::shared_ptr<const Sound> sound);

    std::string path_;
    uint64_t serial_;
    Status status_ = Status::Unknown;
    double duration_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::string error_;
    std::shared_ptr<const Sound> sound_;
    Token nextToken_ = 0;
    std::map<Token, StatusObserver> observers_;
};

class Player {
public:
    explicit Player(std::shared_ptr<PlayerItem> item);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void play();
    void pause();
    // 1 while playing, 0 otherwise.
    float rate() const { return playing_ ? 1.0f : 0.0f; }
    // Seeks to value / timescale seconds (clamped to the item); playback goes on from there.
    void seekTo(int64_t value, int32_t timescale);
    // Seconds on the clock since the item's start.
    double currentTime() const;
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    const std::shared_ptr<PlayerItem>& currentItem() const { return item_; }
    bool allowsExternalPlayback() const { return allowsExternalPlayback_; }
    void setAllowsExternalPlayback(bool allows) { allowsExternalPlayback_ = allows; }

    // The frame due at the clock's time (null before the first one is decoded); waits a short,
    // bounded real time for the decoding thread when it has not reached that time yet.
    std::shared_ptr<const VideoFrame> currentFrame();
    // Changes whenever another frame becomes the current one.
    uint64_t currentFrameSerial();

private:
    struct Decoding;
    struct SoundOut;
    void restartDecoding(double from);
    // The item's sound on the shared OpenAL context, made on first play.
    void ensureSound();
    void dropSound();
    void syncSound();
    void scheduleEndCheck();
    void checkEnd();
    double duration() const;

    std::shared_ptr<PlayerItem> item_;
    std::shared_ptr<Decoding> decoding_;
    std::thread thread_;
    bool playing_ = false;
    bool allowsExternalPlayback_ = true;
    double position_ = 0;           // seconds at anchor_
    Clock::TimePoint anchor_{};     // when position_ held (playing)
    MainLoop::Id endCheck_ = 0;
    std::shared_ptr<const VideoFrame> current_;
    uint64_t currentSerial_ = 0;
    std::shared_ptr<bool> alive_;
    std::unique_ptr<SoundOut> sound_;
};

}  // namespace velto::port::media
