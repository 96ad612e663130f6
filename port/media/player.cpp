/*
 * Plays a video file against a clock, decoding pictures on a separate thread and sending sound to
 * an OpenAL source. An item opens its file on the media queue and receives the outcome on the main
 * loop, where its observers are told. The player and its thread share one mutex-guarded Decoding,
 * whose generation rises with each item or seek so that late results are dropped. currentFrame()
 * picks the queued picture due at currentTime(), and a timed check on the main loop announces the
 * end.
 */
#include "port/media/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <AL/al.h>

#include "port/audio/audio_decoder.h"
#include "port/audio/audio_output.h"
#include "port/dispatch/serial_queue.h"

namespace velto::port::media {

namespace {

std::atomic<uint64_t> gNextItemSerial{0};

// Where items open their files; lives as long as the process.
SerialQueue& mediaQueue() {
    static SerialQueue* queue = new SerialQueue("com.velto.media");
    return *queue;
}

void postNotification(const char* name, uint64_t sender) {
    Dictionary info;
    info["object"] = Value(sender);
    NotificationCenter::defaultCenter().post(name, Value(std::move(info)));
}

// The most of a sound track decoded whole: 30 minutes, and no more than 96 MB of PCM (9 minutes
// of 44.1 kHz stereo), whatever rate the file states; the picture goes on silent after it.
constexpr int64_t kMaxSoundSeconds = 30 * 60;
constexpr int64_t kMaxSoundBytes = int64_t(96) << 20;

// The file's sound track as PCM, or null.
std::shared_ptr<PlayerItem::Sound> decodeSound(const std::string& path) {
    auto decoder = AudioDecoder::openFile(path);
    if (!decoder || decoder->sampleRate() <= 0 || decoder->channels() < 1 || decoder->channels() > 2) return nullptr;
    auto sound = std::make_shared<PlayerItem::Sound>();
    sound->sampleRate = decoder->sampleRate();
    sound->channels = decoder->channels();
    // The smaller limit wins, in frames: 44100 Hz stereo gives min(79380000, 25165824), about 570
    // seconds, while 8000 Hz mono gives min(14400000, 50331648), its full 30 minutes.
    const int64_t limit = std::min(kMaxSoundSeconds * sound->sampleRate,
                                   kMaxSoundBytes / (2 * int64_t(sound->channels)));
    constexpr int64_t kBlock = 4096;
    int64_t frames = 0;
    while (frames < limit) {
        const size_t at = sound->samples.size();
        const int64_t block = std::min(kBlock, limit - frames);
        sound->samples.resize(at + size_t(block * sound->channels));
        const int64_t n = decoder->read(sound->samples.data() + at, block);
        sound->samples.resize(at + size_t(std::max<int64_t>(n, 0) * sound->channels));
        if (n <= 0) break;
        frames += n;
    }
    if (sound->samples.empty()) return nullptr;
    return sound;
}

// Frames decoded ahead: six, or as many as fit in 64 MB (two of the largest pictures).
constexpr size_t kFramesAhead = 6;
constexpr size_t kBytesAhead = size_t(64) << 20;
// How long the main thread waits for the decoding thread to reach the clock's time.
constexpr auto kFrameWait = std::chrono::milliseconds(500);
// While the duration is unknown, how often the end is looked for.
constexpr auto kEndPoll = std::chrono::milliseconds(100);

}  // namespace

// ---- items ------------------------------------------------------------------------------------

PlayerItem::PlayerItem(std::string path) : path_(std::move(path)), serial_(++gNextItemSerial) {}
PlayerItem::~PlayerItem() = default;

// The task holds the item weakly and has its own copy of the path, so an item dropped early simply
// misses its result. Sound is decoded before the status is posted, so an observer that hears
// ReadyToPlay finds any sound already in place.
std::shared_ptr<PlayerItem> PlayerItem::withPath(std::string path) {
    std::shared_ptr<PlayerItem> item(new PlayerItem(std::move(path)));
    std::weak_ptr<PlayerItem> weak = item;
    const std::string file = item->path_;
    mediaQueue().async([weak, file] {
        std::string error;
        double duration = 0;
        int width = 0, height = 0;
        Status status = Status::Failed;
        std::shared_ptr<const Sound> sound;
        // Ready only when a first picture decodes: a file whose header parses but whose data
        // does not fails here rather than while playing.
        if (auto decoder = VideoDecoder::open(file, &error)) {
            VideoFrame first;
            if (decoder->next(first)) {
                status = Status::ReadyToPlay;
                duration = decoder->duration();
                width = decoder->width();
                height = decoder->height();
            } else {
                error = decoder->error().empty() ? file + ": no picture could be decoded" : decoder->error();
            }
        }
        if (status == Status::ReadyToPlay) sound = decodeSound(file);
        MainLoop::main().post([weak, status, duration, width, height, error, sound] {
            if (auto item = weak.lock()) item->opened(status, duration, width, height, error, sound);
        });
    });
    return item;
}

void PlayerItem::opened(Status status, double duration, int width, int height, std::string error,
                        std::shared_ptr<const Sound> sound) {
    sound_ = std::move(sound);
    duration_ = duration;
    width_ = width;
    height_ = height;
    error_ = std::move(error);
    status_ = status;
    // Observers may remove themselves (or others) while hearing the change.
    std::vector<Token> tokens;
    for (auto& [token, observer] : observers_) tokens.push_back(token);
    auto keep = shared_from_this();
    for (Token token : tokens) {
        auto it = observers_.find(token);
        if (it == observers_.end()) continue;
        // Called through a copy, since an observer that removes its own token would otherwise
        // destroy the function it is running in.
        StatusObserver observer = it->second;
        observer(*this, status);
    }
}

// An observer added after opened() has run is not told of that change, so the caller must look at
// the status itself.
PlayerItem::Token PlayerItem::addStatusObserver(StatusObserver observer) {
    const Token token = ++nextToken_;
    observers_.emplace(token, std::move(observer));
    return token;
}

void PlayerItem::removeStatusObserver(Token token) { observers_.erase(token); }

// Returns the serial that postNotification() stored, or 0 when there is none; item serials start
// at 1, so 0 matches no item.
uint64_t PlayerItem::senderOf(const Notification& notification) {
    if (!notification.userInfo.isDictionary()) return 0;
    const Dictionary& info = notification.userInfo.asDictionary();
    auto it = info.find("object");
    return it == info.end() ? 0 : uint64_t(it->second.asInt());
}

// ---- decoding thread ----------------------------------------------------------------------------

struct Player::Decoding {
    struct Entry {
        std::shared_ptr<const VideoFrame> frame;
        uint64_t serial = 0;
    };
    // Guards the state below. The thread releases it while opening, seeking or decoding, so the
    // main thread can make a new request meanwhile.
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    // A new generation for each item and each seek; frames of older ones are dropped.
    uint64_t generation = 0;
    std::string path;
    uint64_t itemSerial = 0;
    double from = 0;
    std::deque<Entry> queue;
    bool ended = false;
    bool failed = false;
    uint64_t nextSerial = 0;

    void push(std::shared_ptr<const VideoFrame> frame) { queue.push_back({std::move(frame), ++nextSerial}); }
    // Counts what is already queued, so one frame may pass the limit: with 40 MB frames, one
    // queued still asks for another, two do not.
    bool wantsMore() const {
        if (queue.size() >= kFramesAhead) return false;
        size_t bytes = 0;
        for (const Entry& e : queue) bytes += e.frame->pixels.size();
        return bytes < kBytesAhead;
    }

    // The thread's body: opens the item's file, seeks, and keeps kFramesAhead frames queued.
    static void run(std::shared_ptr<Decoding> self) {
        Decoding& d = *self;
        std::unique_ptr<VideoDecoder> decoder;
        std::string openPath;
        // The generation last acted on. The constructor has already raised the shared one to 1
        // when the thread starts, so the first wait returns at once.
        uint64_t seen = 0;
        double from = 0;
        std::shared_ptr<VideoFrame> held;  // the last frame before the seek target
        std::unique_lock<std::mutex> lock(d.mutex);
        for (;;) {
            d.changed.wait(lock, [&] {
                return d.stop || d.generation != seen ||
                       (decoder && d.wantsMore() && !d.ended && !d.failed);
            });
            if (d.stop) return;
            if (d.generation != seen) {
                seen = d.generation;
                from = d.from;
                held.reset();
                const std::string path = d.path;
                lock.unlock();
                std::string error;
                bool ok = true;
                // A seek within the same file reuses the open decoder. A new path, or an open that
                // failed before, opens afresh and seeks only for a start above 0.
                if (!decoder || openPath != path) {
                    decoder = VideoDecoder::open(path, &error);
                    openPath = decoder ? path : std::string();
                    ok = decoder != nullptr;
                    if (ok && from > 0) ok = decoder->seek(from);
                } else {
                    ok = decoder->seek(from);
                }
                lock.lock();
                // A newer request may have arrived while the mutex was free. Its flags are already
                // reset, so this outcome must not be written over them; the next pass takes it up.
                if (d.generation != seen) continue;
                // An item that does not open has said so through its status.
                if (!ok) d.failed = true;
                d.changed.notify_all();
                continue;
            }
            lock.unlock();
            auto frame = std::make_shared<VideoFrame>();
            const bool got = decoder->next(*frame);
            const bool broken = !got && !decoder->error().empty();
            lock.lock();
            if (d.generation != seen) continue;
            if (got) {
                // Frames up to the target are held one at a time, so only the last of them is
                // shown. For from = 1.0 and frames at 0.96, 1.0 and 1.04, the third pushes 1.0 and
                // then 1.04; after that held is empty and frames go straight in.
                if (frame->time <= from) {
                    held = std::move(frame);
                } else {
                    if (held) d.push(std::move(held));
                    d.push(std::move(frame));
                }
            } else {
                // If the stream stops at or before the target, the held frame is the last picture,
                // so a seek to the end still shows one.
                if (held) d.push(std::move(held));
                if (broken) {
                    d.failed = true;
                    // The weak reference and the generation keep the failure quiet if the player
                    // has gone, or has moved to another seek or item, before the main loop gets to
                    // it.
                    std::weak_ptr<Decoding> weak = self;
                    const uint64_t generation = seen, sender = d.itemSerial;
                    MainLoop::main().post([weak, generation, sender] {
                        auto live = weak.lock();
                        if (!live) return;
                        {
                            std::lock_guard<std::mutex> g(live->mutex);
                            if (live->generation != generation) return;
                        }
                        postNotification(kPlayerItemFailedToPlayToEndTimeNotification, sender);
                    });
                } else {
                    d.ended = true;
                }
            }
            d.changed.notify_all();
        }
    }
};

// ---- the player's sound ---------------------------------------------------------------------------

struct Player::SoundOut {
    ALuint buffer = 0;
    ALuint source = 0;
    double seconds = 0;
    // The source goes first, because OpenAL refuses to delete a buffer still attached to one. Zero
    // names are skipped, so ensureSound() can return early with a half-made object.
    ~SoundOut() {
        if (source) {
            alSourceStop(source);
            alDeleteSources(1, &source);
        }
        if (buffer) alDeleteBuffers(1, &buffer);
    }
};

void Player::ensureSound() {
    if (sound_ || !item_ || !item_->sound()) return;
    const PlayerItem::Sound& pcm = *item_->sound();
    if (!AudioOutput::shared().open()) return;
    auto out = std::make_unique<SoundOut>();
    alGetError();
    alGenBuffers(1, &out->buffer);
    alGenSources(1, &out->source);
    if (alGetError() != AL_NO_ERROR) return;
    const size_t bytes = pcm.samples.size() * sizeof(int16_t);
    if (bytes > size_t(INT32_MAX)) return;
    alBufferData(out->buffer, pcm.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.samples.data(),
                 ALsizei(bytes), pcm.sampleRate);
    alSourcei(out->source, AL_BUFFER, ALint(out->buffer));
    if (alGetError() != AL_NO_ERROR) return;
    out->seconds = double(pcm.samples.size() / size_t(pcm.channels)) / pcm.sampleRate;
    sound_ = std::move(out);
}

void Player::dropSound() { sound_.reset(); }

// Puts the source where the picture is: playing from the current time, or paused.
void Player::syncSound() {
    if (!sound_) return;
    const double t = currentTime();
    ALint state = 0;
    alGetSourcei(sound_->source, AL_SOURCE_STATE, &state);
    // Sound can end before the picture does; the source then rests, and a seek back starts it
    // again through this method.
    if (!playing_ || t >= sound_->seconds) {
        if (state == AL_PLAYING) alSourcePause(sound_->source);
        return;
    }
    if (state != AL_PLAYING) alSourcePlay(sound_->source);
    // Set on each sync while playing, because a paused source would resume where it stopped
    // although a seek may have moved the picture.
    alSourcef(sound_->source, AL_SEC_OFFSET, float(t));
}

// ---- the player ---------------------------------------------------------------------------------

Player::Player(std::shared_ptr<PlayerItem> item)
    : item_(std::move(item)), decoding_(std::make_shared<Decoding>()), alive_(std::make_shared<bool>(true)) {
    restartDecoding(0);
    thread_ = std::thread(Decoding::run, decoding_);
}

// The stop flag is set under the mutex, or it could fall between the thread's test and its sleep
// and the wake-up would be missed. The join waits for any open, seek or decode in progress.
Player::~Player() {
    if (endCheck_) MainLoop::main().cancel(endCheck_);
    dropSound();
    {
        std::lock_guard<std::mutex> lock(decoding_->mutex);
        decoding_->stop = true;
    }
    decoding_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
}

double Player::duration() const { return item_ ? item_->duration() : 0; }

// Position 4 with an anchor 2.5 seconds ago gives 6.5 while playing, or 6 if that is the duration.
// A duration of 0 means unknown and sets no upper bound.
double Player::currentTime() const {
    double t = position_;
    if (playing_) t += std::chrono::duration<double>(Clock::current().now() - anchor_).count();
    const double d = duration();
    if (d > 0) t = std::min(t, d);
    return std::max(0.0, t);
}

// The whole request changes under one lock, so the thread cannot pair a new generation with an old
// path. Without an item failed is set at once, which spares currentFrame() a pointless wait.
void Player::restartDecoding(double from) {
    {
        std::lock_guard<std::mutex> lock(decoding_->mutex);
        ++decoding_->generation;
        decoding_->path = item_ ? item_->path() : std::string();
        decoding_->itemSerial = item_ ? item_->serial() : 0;
        decoding_->from = from;
        decoding_->queue.clear();
        decoding_->ended = false;
        decoding_->failed = !item_;
    }
    decoding_->changed.notify_all();
}

void Player::play() {
    if (playing_ || !item_) return;
    position_ = currentTime();
    anchor_ = Clock::current().now();
    playing_ = true;
    ensureSound();
    syncSound();
    scheduleEndCheck();
}

void Player::pause() {
    if (!playing_) return;
    // Must come before playing_ is cleared, or the time played since the anchor would be lost.
    position_ = currentTime();
    playing_ = false;
    if (endCheck_) MainLoop::main().cancel(std::exchange(endCheck_, 0));
    if (sound_) alSourcePause(sound_->source);
}

// Value 900 at timescale 600 means 1.5 seconds; a timescale of zero or less, or a negative time,
// means the start. While playing, the end check is set again because its delay was counted from
// the old position.
void Player::seekTo(int64_t value, int32_t timescale) {
    double t = timescale > 0 ? double(value) / double(timescale) : 0;
    if (!std::isfinite(t) || t < 0) t = 0;
    const double d = duration();
    if (d > 0) t = std::min(t, d);
    position_ = t;
    anchor_ = Clock::current().now();
    restartDecoding(t);
    syncSound();
    if (playing_) scheduleEndCheck();
}

// playing_ is kept, so a new item starts from 0 at once. Clearing current_ stops currentFrame()
// from returning the old item's picture meanwhile.
void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    item_ = std::move(item);
    position_ = 0;
    anchor_ = Clock::current().now();
    current_.reset();
    dropSound();
    restartDecoding(0);
    if (playing_) {
        ensureSound();
        syncSound();
        scheduleEndCheck();
    }
}

// Cancelling first keeps at most one check pending. At time 4 of 10 it comes due in 6 seconds;
// with the duration unknown it repeats every 100 ms and picks the duration up once the item has
// it.
void Player::scheduleEndCheck() {
    MainLoop& loop = MainLoop::main();
    if (endCheck_) loop.cancel(std::exchange(endCheck_, 0));
    if (!playing_) return;
    const double d = duration();
    Clock::Duration delay = std::chrono::duration_cast<Clock::Duration>(kEndPoll);
    if (d > 0) delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(d - currentTime()));
    std::weak_ptr<bool> alive = alive_;
    endCheck_ = loop.postAfter(delay, [this, alive] {
        // The callback holds a plain this, so it must test alive before touching any member.
        if (!alive.lock()) return;
        endCheck_ = 0;
        checkEnd();
    });
}

void Player::checkEnd() {
    if (!playing_ || !item_) return;
    const double d = duration();
    bool atEnd = false;
    const double t = currentTime();
    if (d > 0) {
        atEnd = t >= d - 1e-9;
    } else {
        // An item whose length is not stated ends when its last frame is due.
        std::lock_guard<std::mutex> lock(decoding_->mutex);
        // Shown frames leave the queue in currentFrame(), so it shrinks to its last one only while
        // the owner keeps asking for pictures.
        atEnd = decoding_->ended && decoding_->queue.size() <= 1 &&
                (decoding_->queue.empty() || decoding_->queue.front().frame->time <= t);
    }
    if (!atEnd) {
        scheduleEndCheck();
        return;
    }
    // The state is settled before the notification and no member is used after it, so a listener
    // may seek back and play again.
    position_ = d > 0 ? d : t;
    playing_ = false;
    if (sound_) alSourceStop(sound_->source);
    postNotification(kPlayerItemDidPlayToEndTimeNotification, item_->serial());
}

// Drops frames while the one behind is due too: with frames at 0, 0.04 and 0.08 and a time of
// 0.05, 0 goes and 0.04 is returned, staying queued for the next call. If the wait runs out on an
// empty queue, the previous picture is returned.
std::shared_ptr<const VideoFrame> Player::currentFrame() {
    const double t = currentTime() + 1e-6;
    Decoding& d = *decoding_;
    std::unique_lock<std::mutex> lock(d.mutex);
    const auto deadline = std::chrono::steady_clock::now() + kFrameWait;
    for (;;) {
        bool popped = false;
        while (d.queue.size() >= 2 && d.queue[1].frame->time <= t) {
            d.queue.pop_front();
            popped = true;
        }
        if (popped) d.changed.notify_all();
        // Settled once a later frame is known, the first frame lies ahead, or nothing more comes.
        if (d.queue.size() >= 2 || d.ended || d.failed) break;
        if (d.queue.size() == 1 && d.queue[0].frame->time > t) break;
        if (d.changed.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    if (!d.queue.empty()) {
        current_ = d.queue.front().frame;
        currentSerial_ = d.queue.front().serial;
    }
    return current_;
}

// Runs currentFrame() first, with its possible wait, so the serial belongs to the picture due now.
uint64_t Player::currentFrameSerial() {
    currentFrame();
    return currentSerial_;
}

}  // namespace velto::port::media
