#include "runtime/web/audio/audio_player.h"

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "port/audio/audio_decoder.h"
#include "port/dispatch/clock.h"
#include "runtime/core/logger.h"
#include "runtime/web/audio/audio_engine.h"

namespace velto {

namespace {

// The streaming thread's pace: one look at the processed buffers this often (on the process's
// Clock, so a virtual clock paces it in tests).
constexpr std::chrono::milliseconds kStreamWait{75};

// Logs the pending OpenAL error of one step of a voice; whether there was one.
bool alFailed(int step) {
    ALenum err = alGetError();
    if (err == AL_NO_ERROR) return false;
    nativeLog(LogError, "AP:%d alError 0x%04X\n", step, unsigned(err));
    return true;
}

}  // namespace

// What a streamed voice reads from its file: the decoder (owned by the voice, used under its
// lock by whoever refills) and the sound's format, copied from the cache at start.
struct AudioPlayer::StreamFile {
    std::unique_ptr<port::AudioDecoder> decoder;
    std::vector<int16_t> block;
    int32_t format = 0;
    int32_t sampleRate = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t framesPerBuffer = 0;
    float duration = 0;
    float lastReported = 0;
    bool finished = false;
};

AudioPlayer::AudioPlayer(AudioEngine* engine, AudioPlayerListener* listener)
    : listener_(listener), engine_(engine) {}

AudioPlayer::~AudioPlayer() {
    releaseSource();
    stop();
    joinStreamThread();
    deleteQueueBuffers();
    // The engine's caches live as long as it does.
    if (engine_) setCache(nullptr);
    if (engine_) engine_->forgetPlayer(this);
}

void AudioPlayer::setCache(AudioCache* cache) {
    cache_ = cache;
    if (cache == sound_) return;
    if (sound_) sound_->detach();
    sound_ = cache;
    if (sound_) sound_->attach();
}

void AudioPlayer::deleteQueueBuffers() {
    if (!queueBuffersMade_) return;
    alDeleteBuffers(3, queueBuffers_);
    alGetError();
    queueBuffers_[0] = queueBuffers_[1] = queueBuffers_[2] = 0;
    queueBuffersMade_ = false;
}

void AudioPlayer::play(bool resume) {
    if (!engine_ || !engine_->hasDevice()) return;
    pausedByEngine_ = engine_->paused();
    stopped_ = false;
    if (pausedByEngine_) {
        // The engine's resume plays it.
        engine_->addActive(this);
        return;
    }
    if (!source_) {
        source_ = engine_->takeSource();
        if (!source_) return;
    }
    ALenum err = alGetError();
    if (err != AL_NO_ERROR) nativeLog(LogError, "Audio:play. Error code : %x.", unsigned(err));
    if (!cache_) {
        cache_ = engine_->findCache(path_);
        if (!cache_) return;
    }
    if (!resume) {
        engine_->addActive(this);
    } else {
        seekPending_ = true;
    }
    if (!cache_->ready()) {
        cache_->addPlayListener(this);
        return;
    }
    start();
}

bool AudioPlayer::fillBuffer(uint32_t buffer, const void* data, uint32_t bytes) {
    alGetError();
    alBufferData(buffer, cache_->alFormat(), data, ALsizei(bytes), cache_->sampleRate());
    return alGetError() == AL_NO_ERROR;
}

bool AudioPlayer::start() {
    const bool ok = startVoice();
    // A voice that could not start gives its source back rather than holding it for good.
    if (!ok && source_ && !started_) {
        releaseSource();
        if (engine_) engine_->removeActive(this);
    }
    return ok;
}

bool AudioPlayer::startVoice() {
    if (!cache_ || !cache_->ready()) {
        nativeLog(LogError, "alBuffer isn't ready for playing!");
        return false;
    }
    if (!source_) return false;
    endedAtStart_ = false;
    // A voice left from an earlier start (a second start without a stop) ends first.
    joinStreamThread();
    alGetError();
    // A source still playing cannot drop its buffers.
    alSourceStop(source_);
    alGetError();
    alSourcei(source_, AL_BUFFER, 0);
    alFailed(1);
    alSourcef(source_, AL_PITCH, 1.0f);
    alFailed(2);
    alSourcef(source_, AL_GAIN, volume_);
    alFailed(3);
    alSourcei(source_, AL_LOOPING, AL_FALSE);
    alFailed(4);

    const bool streamed = cache_->streamed();
    const bool fromPosition = seekPending_;
    int64_t startFrame = 0;
    if (streamed) {
        if (!queueBuffersMade_) {
            alGenBuffers(3, queueBuffers_);
            if (alFailed(5)) return false;
            queueBuffersMade_ = true;
        }
        if (!fromPosition) {
            ALenum err = alGetError();
            if (err != AL_NO_ERROR) {
                nativeLog(LogError, "Audio:alGenBuffers error code:%x", unsigned(err));
                return false;
            }
            for (int i = 0; i < 3; ++i) {
                const std::vector<uint8_t>& block = cache_->queueBlock(i);
                if (!fillBuffer(queueBuffers_[i], block.data(), uint32_t(block.size()))) {
                    alDeleteBuffers(1, &queueBuffers_[i]);
                    alGenBuffers(1, &queueBuffers_[i]);
                    if (!fillBuffer(queueBuffers_[i], block.data(), uint32_t(block.size()))) {
                        alFailed(6);
                        return false;
                    }
                }
                // The stream goes on exactly after the frames the three blocks hold.
                startFrame += int64_t(block.size() / cache_->bytesPerFrame());
            }
        }
        streaming_ = true;
    }

    {
        std::unique_lock lock(streamMutex_);
        if (!streamed) {
            alSourcei(source_, AL_BUFFER, ALint(cache_->alBuffer()));
            alFailed(7);
            if (seekPending_) {
                seekPending_ = false;
                const float pos = position_;
                if (pos >= cache_->duration() - 1e-7f) {
                    nativeLog(LogError, "Audio:time >= duration, time:%.2f", double(pos));
                    // Asked to play from its end: it has ended (seen by the next update).
                    endedAtStart_ = true;
                    started_ = true;
                    return false;
                }
                alGetError();
                alSourcef(source_, AL_SEC_OFFSET, pos);
                ALenum err = alGetError();
                if (err != AL_NO_ERROR) {
                    nativeLog(LogError, "Audio:Set AL_SEC_OFFSET error code:%x", unsigned(err));
                    return false;
                }
            }
            alSourcePlay(source_);
        } else {
            if (!openStream(fromPosition ? -1 : startFrame)) {
                // Without its file the stream plays what is queued (a fresh start) and ends.
                if (fromPosition) {
                    // Nothing to go on with: it has ended.
                    endedAtStart_ = true;
                    started_ = true;
                    return false;
                }
                alSourceQueueBuffers(source_, 3, queueBuffers_);
                alFailed(8);
                alSourcePlay(source_);
            } else if (!fromPosition) {
                alSourceQueueBuffers(source_, 3, queueBuffers_);
                alFailed(8);
                alSourcePlay(source_);
                startStreamThread();
            } else {
                ALint state = 0;
                alGetSourcei(source_, AL_SOURCE_STATE, &state);
                if (state == AL_STOPPED) alSourceRewind(source_);
                alGetError();
                if (fillFromPosition()) startStreamThread();
            }
        }
    }
    ALenum err = alGetError();
    if (err != AL_NO_ERROR) {
        nativeLog(LogError, "Audio:alSourcePlay error code:%x", unsigned(err));
        return false;
    }
    started_ = true;
    return true;
}

// Under streamMutex_. The voice's own decoder of the file, at startFrame (-1: positioned later
// by fillFromPosition).
bool AudioPlayer::openStream(int64_t startFrame) {
    stream_.reset();
    port::MediaError error;
    auto decoder = port::AudioDecoder::openFile(cache_->filePath(), &error);
    if (!decoder) {
        nativeLog(LogError, "Audio:AP Open FAILED, Error = %ld (%s)", error.code, error.message.c_str());
        return false;
    }
    auto s = std::make_unique<StreamFile>();
    s->format = cache_->alFormat();
    s->sampleRate = cache_->sampleRate();
    s->bytesPerFrame = cache_->bytesPerFrame();
    s->framesPerBuffer = cache_->framesPerQueueBuffer();
    s->duration = cache_->duration();
    s->block.assign(size_t(s->framesPerBuffer) * s->bytesPerFrame / 2, 0);
    s->lastReported = position_;
    // Just past the three blocks: read up to there rather than seek, which is exact in every
    // format (after a seek a compressed file can start with its decoder's warm-up silence).
    for (int64_t left = startFrame; left > 0;) {
        const int64_t got = decoder->read(s->block.data(), std::min<int64_t>(left, s->framesPerBuffer));
        if (got <= 0) break;
        left -= got;
    }
    s->decoder = std::move(decoder);
    stream_ = std::move(s);
    return true;
}

// Under streamMutex_: the three queue buffers from position_, queued and started. False when
// nothing is left to play (the voice then counts as ended).
bool AudioPlayer::fillFromPosition() {
    StreamFile& s = *stream_;
    seekPending_ = false;
    const float pos = position_;
    const double left = double(s.duration) - pos;
    if (pos >= s.duration || left * s.sampleRate <= 3) {
        position_ = 0;
        s.finished = true;
        // Nothing was queued: the engine sees it end all the same.
        endedAtStart_ = true;
        return false;
    }
    s.decoder->seekToFrame(int64_t(double(s.sampleRate) * pos));
    const int64_t chunk = std::min<int64_t>(int64_t(left * s.sampleRate) / 3, s.framesPerBuffer);
    for (int i = 0; i < 3; ++i) {
        int64_t got = s.decoder->read(s.block.data(), chunk);
        const uint32_t bytes = got > 0 ? uint32_t(got) * s.bytesPerFrame : 0;
        if (!fillBuffer(queueBuffers_[i], s.block.data(), bytes)) {
            alDeleteBuffers(1, &queueBuffers_[i]);
            alGenBuffers(1, &queueBuffers_[i]);
            if (!fillBuffer(queueBuffers_[i], s.block.data(), bytes)) alFailed(10);
        }
    }
    alSourceQueueBuffers(source_, 3, queueBuffers_);
    alFailed(11);
    alSourcePlay(source_);
    return true;
}

bool AudioPlayer::pumpStream() {
    std::lock_guard lock(streamMutex_);
    return pumpLocked();
}

bool AudioPlayer::pumpLocked() {
    if (!stream_ || stream_->finished || streamStop_) return false;
    StreamFile& s = *stream_;
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) return true;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        if (seekPending_.exchange(false)) {
            const float pos = position_;
            if (pos >= s.duration) {
                position_ = 0;
                s.finished = true;
                break;
            }
            s.decoder->seekToFrame(int64_t(double(s.sampleRate) * pos));
        } else {
            float pos = std::min(position_ + 0.1f, s.duration);
            position_ = pos;
            if (std::fabs(pos - s.lastReported) > 0.3f) {
                s.lastReported = pos;
                timeUpdatePending_ = true;
            }
        }
        int64_t got = s.decoder->read(s.block.data(), s.framesPerBuffer);
        if (got <= 0) {
            s.finished = true;
            break;
        }
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        alFailed(12);
        alGetError();
        alBufferData(buffer, s.format, s.block.data(), ALsizei(uint64_t(got) * s.bytesPerFrame), s.sampleRate);
        alFailed(13);
        alSourceQueueBuffers(source_, 1, &buffer);
        alFailed(14);
    }
    return !s.finished;
}

void AudioPlayer::startStreamThread() {
    streamStop_ = false;
    streamThreadFinished_ = false;
    streamThread_ = std::make_unique<std::thread>([this] { streamThreadMain(); });
}

void AudioPlayer::streamThreadMain() {
    (void)getThreadId();
    std::unique_lock lock(streamMutex_);
    while (!streamStop_) {
        if (!pumpLocked()) break;
        // The wait goes by the process's Clock: on a virtual clock it ends once that much virtual
        // time has passed (looked at in short real slices), or at once when the voice stops.
        port::Clock& clock = port::Clock::current();
        if (!clock.isVirtual()) {
            streamWake_.wait_for(lock, kStreamWait, [this] { return streamStop_.load(); });
        } else {
            const auto deadline = clock.now() + kStreamWait;
            while (!streamStop_ && port::Clock::current().now() < deadline)
                streamWake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return streamStop_.load(); });
        }
    }
    streamThreadFinished_ = true;
}

void AudioPlayer::joinStreamThread() {
    if (!streamThread_) return;
    {
        std::lock_guard lock(streamMutex_);
        streamStop_ = true;
    }
    streamWake_.notify_all();
    streamThread_->join();
    streamThread_.reset();
    streamStop_ = false;
}

float AudioPlayer::currentTime() const {
    if (started_ && !streaming_ && source_) {
        ALfloat offset = 0;
        alGetSourcef(source_, AL_SEC_OFFSET, &offset);
        return offset;
    }
    return position_;
}

bool AudioPlayer::setTime(float t) {
    if (!(t > 0)) t = 0;  // negative and NaN
    if (!started_) {
        position_ = t;
        seekPending_ = t > 1e-7f;
        return false;
    }
    if (std::fabs(t - position_.load()) > 1e-7f) {
        position_ = t;
        seekPending_ = true;
    }
    if (streaming_ || !source_) return true;
    // A whole sound moves at once.
    seekPending_ = false;
    const float duration = cache_ ? cache_->duration() : 0.0f;
    if (t > duration) {
        nativeLog(LogError, "Audio:AP time > duration, time:%.2f", double(t));
        // At its end: the voice has finished.
        alSourceStop(source_);
        alGetError();
        return false;
    }
    alGetError();
    alSourcef(source_, AL_SEC_OFFSET, t);
    ALenum err = alGetError();
    if (err != AL_NO_ERROR) {
        nativeLog(LogError, "Audio:AP Set AL_SEC_OFFSET error code:%x", unsigned(err));
        return false;
    }
    return true;
}

bool AudioPlayer::checkStopped() {
    if (!source_) return true;
    if (!started_) return false;
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED && !endedAtStart_) return false;
    endedAtStart_ = false;
    started_ = false;
    position_ = 0;
    return true;
}

void AudioPlayer::pause(bool keepActive) {
    pausedByEngine_ = keepActive;
    if (source_ && cache_ && cache_->decodeFinished()) {
        position_ = currentTime();
        releaseSource();
    }
    // A voice its element paused is no longer active, with or without a source.
    if (!keepActive && engine_) engine_->removeActive(this);
}

void AudioPlayer::releaseSource() {
    if (!source_) return;
    alGetError();
    alSourcei(source_, AL_LOOPING, AL_FALSE);
    ALenum err = alGetError();
    if (err != AL_NO_ERROR)
        nativeLog(LogError, "Audio:audio id = %p, error = %x", static_cast<void*>(this), unsigned(err));
    stop();
    // stop() leaves a source alone once stopped; it must not keep sounding when handed back.
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alGetError();
    if (engine_) engine_->giveBackSource(source_);
    source_ = 0;
}

void AudioPlayer::stop() {
    if (stopped_) return;
    stopped_ = true;
    joinStreamThread();
    {
        std::lock_guard lock(streamMutex_);
        stream_.reset();
    }
    streaming_ = false;
    endedAtStart_ = false;
    if (source_) {
        alSourceStop(source_);
        alFailed(15);
        alSourcei(source_, AL_BUFFER, 0);
        alFailed(16);
    }
    if (cache_) cache_->removeListener(this);
    cache_ = nullptr;
    started_ = false;
}

void AudioPlayer::setGainNow(float gain) {
    if (!started_ || !source_) return;
    alSourcef(source_, AL_GAIN, gain);
    alFailed(17);
}

}  // namespace velto
