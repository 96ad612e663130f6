#pragma once
// The audio engine's per-sound objects. AudioCache: one decoded sound file, either whole (16-bit
// PCM in one OpenAL buffer, files of up to 1,048,576 PCM bytes) or streamed (its first 0.3
// seconds as three 0.1-second blocks; the rest is read while it plays). AudioPlayer: one voice of
// one element, which borrows a source from the engine's pool and, for streamed files, keeps three
// OpenAL buffers queued from the file. Script thread only, except the streaming state that the
// player's streaming thread shares (atomics and the player's lock).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/files/file_holds.h"

namespace velto {

class AudioEngine;
class AudioPlayer;
class AudioPlayerListener;

class AudioCache {
public:
    enum State : int32_t { kNew = 0, kDecoding = 1, kReady = 2, kFailed = 3 };
    // A file of more PCM bytes than this is streamed.
    static constexpr uint64_t kStreamThreshold = 1048576;

    AudioCache(AudioEngine* engine, std::string path);
    ~AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    // Decodes the file (a task of the engine's queue).
    void readDataTask();
    void addLoadListener(AudioPlayer* player);
    void addPlayListener(AudioPlayer* player);
    void removeListener(AudioPlayer* player);
    void invokingLoadCallbacks();
    // A player takes the sound as its own, or lets it go (AudioPlayer::setCache).
    void attach();
    void detach();

    int32_t state() const { return state_; }
    bool ready() const { return state_ == kReady; }
    bool decodeFinished() const { return decodeFinished_; }
    bool streamed() const { return framesPerQueueBuffer_ != 0; }
    const std::string& filePath() const { return filePath_; }
    float duration() const { return duration_; }
    uint64_t totalFrames() const { return totalFrames_; }
    uint64_t totalBytes() const { return totalBytes_; }
    uint32_t bytesPerFrame() const { return bytesPerFrame_; }
    int32_t alFormat() const { return alFormat_; }
    int32_t sampleRate() const { return sampleRate_; }
    int32_t channels() const { return channels_; }
    uint32_t alBuffer() const { return alBuffer_; }
    uint32_t framesPerQueueBuffer() const { return framesPerQueueBuffer_; }
    uint32_t bytesPerQueueBuffer() const { return bytesPerQueueBuffer_; }
    const std::vector<uint8_t>& queueBlock(int i) const { return queueBlocks_[i]; }
    size_t loadListenerCount() const { return loadListeners_.size(); }
    size_t playListenerCount() const { return playListeners_.size(); }
    // How often the file was decoded (1 once done; shared by every player of the path).
    int decodeCount() const { return decodeCount_; }

private:
    void scheduleCallbacks();
    // The file is held while it is to be read: until it is decoded, and, for a streamed sound,
    // while a player has the sound (it reads the file again whenever it plays). A sound decoded
    // whole into its buffer needs its file no more.
    void holdFileWhileNeeded();

    AudioEngine* engine_;
    bool callbacksScheduled_ = false;
    int32_t state_ = kNew;
    int32_t alFormat_ = 0;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
    uint32_t alBuffer_ = 0xffffffffu;
    std::vector<uint8_t> queueBlocks_[3];
    uint32_t bytesPerQueueBuffer_ = 0;
    uint32_t framesPerQueueBuffer_ = 0;
    std::string filePath_;
    // The sound's file, while holdFileWhileNeeded says it is read: the cache folder's bound
    // leaves it in place meanwhile.
    FileHold fileHold_;
    // Players whose sound this is.
    int users_ = 0;
    bool decodeFinished_ = false;
    uint64_t totalBytes_ = 0;
    uint64_t totalFrames_ = 0;
    float duration_ = 0;
    uint32_t bytesPerFrame_ = 0;
    int decodeCount_ = 0;
    std::vector<AudioPlayer*> playListeners_;
    std::vector<AudioPlayer*> loadListeners_;
};

class AudioPlayer {
public:
    AudioPlayer(AudioEngine* engine, AudioPlayerListener* listener);
    // Releases the source, stops the voice, deletes the queue buffers and leaves the engine's
    // sets and its caches' listener lists (AudioEngine::destroyPlayer deletes one; once the
    // engine is gone, engine() is null and the owner deletes the player itself).
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Asks to play from the start (or from a position set before), or, with resume, to go on
    // from the remembered position.
    void play(bool resume);
    // Stops the voice, remembering its position; keepActive: the engine paused it and plays it
    // again at its resume.
    void pause(bool keepActive);
    // Seek: true when the voice moved (or a streamed voice will move at its next buffer).
    bool setTime(float seconds);
    float currentTime() const;
    // The voice has ended (no source, or started and its source stopped).
    bool checkStopped();
    void releaseSource();
    void stop();
    // AL_GAIN of the source at once when started with a source.
    void setGainNow(float gain);

    float volume() const { return volume_; }
    void setVolume(float v) { volume_ = v; }
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    AudioCache* cache() const { return cache_; }
    // The player's sound from now on (NativeAudio's load): it lets the old one go and takes the
    // new one, which it has until it is deleted or given another; a stop only forgets where the
    // sound is, and the next play finds it again by its path.
    void setCache(AudioCache* cache);
    bool started() const { return started_; }
    bool hasSource() const { return source_ != 0; }
    uint32_t source() const { return source_; }
    bool stopped() const { return stopped_; }
    void setStopped(bool stopped) { stopped_ = stopped; }
    bool streaming() const { return streaming_; }
    bool pausedByEngine() const { return pausedByEngine_; }
    void setPausedByEngine(bool v) { pausedByEngine_ = v; }
    AudioPlayerListener* listener() const { return listener_; }
    AudioEngine* engine() const { return engine_; }

    // ---- used by the engine and the cache ----
    // Attaches the cache's data to the source and starts it.
    bool start();
    // The time-update flag, cleared when taken.
    bool takeTimeUpdate() { return timeUpdatePending_.exchange(false); }
    // Refills the processed queue buffers of a streamed voice (the streaming thread's step; the
    // engine also runs it every frame so that a voice never starves when frames are rendered
    // faster than real time). False once the stream has finished.
    bool pumpStream();
    // The engine is going: its caches with it.
    void detachEngine() {
        engine_ = nullptr;
        cache_ = nullptr;
        sound_ = nullptr;
    }
    void deleteQueueBuffers();

private:
    struct StreamFile;

    bool startVoice();
    bool fillBuffer(uint32_t buffer, const void* data, uint32_t bytes);
    bool openStream(int64_t startFrame);
    bool fillFromPosition();
    bool pumpLocked();
    void startStreamThread();
    void streamThreadMain();
    void joinStreamThread();

    AudioCache* cache_ = nullptr;
    // The sound the player has (attached), whether or not it is playing it.
    AudioCache* sound_ = nullptr;
    float volume_ = 1.0f;
    bool stopped_ = true;
    bool started_ = false;
    bool pausedByEngine_ = false;
    std::atomic<bool> timeUpdatePending_{false};
    uint32_t source_ = 0;
    std::atomic<float> position_{0};
    bool streaming_ = false;
    // Started at (or past) its end: nothing plays, and the next update ends it.
    bool endedAtStart_ = false;
    uint32_t queueBuffers_[3] = {0, 0, 0};
    bool queueBuffersMade_ = false;
    std::unique_ptr<std::thread> streamThread_;
    std::condition_variable streamWake_;
    std::mutex streamMutex_;
    std::atomic<bool> seekPending_{false};
    std::atomic<bool> streamThreadFinished_{true};
    std::atomic<bool> streamStop_{false};
    std::string path_;
    AudioPlayerListener* listener_;
    AudioEngine* engine_;
    // The streaming state (file, last reported position), under streamMutex_.
    std::unique_ptr<StreamFile> stream_;
};

}  // namespace velto
