/*
 * Decodes one sound file and readies it for the voices that play it. readDataTask runs from the
 * engine's task queue: a sound up to kStreamThreshold bytes becomes one OpenAL buffer, while a
 * larger one fills just the opening blocks and each voice streams the rest with its own decoder.
 * It then posts invokingLoadCallbacks, which starts the waiting players before it tells the load
 * listeners. callbacksScheduled_ keeps a second such task from being posted while one is pending.
 */
#include <AL/al.h>

#include <algorithm>
#include <cstring>

#include "port/audio/audio_decoder.h"
#include "runtime/core/files/platform_files.h"
#include "runtime/core/logger.h"
#include "runtime/web/audio/audio_engine.h"

namespace velto {

namespace {

constexpr int32_t kFormatMono16 = AL_FORMAT_MONO16;
constexpr int32_t kFormatStereo16 = AL_FORMAT_STEREO16;

}  // namespace

// The file is resolved here: a path starting with '/' is taken as it is, and "snd/a.mp3" is looked
// up under the bundle's resource path.
AudioCache::AudioCache(AudioEngine* engine, std::string path) : engine_(engine) {
    filePath_ = !path.empty() && path[0] == '/' ? std::move(path)
                                                : IOSPlatform::getBundleResourcePath() + "/" + path;
    fileHold_ = FileHold(filePath_);
}

AudioCache::~AudioCache() {
    // 0xffffffff marks "no buffer", since 0 is a name alIsBuffer accepts.
    if (alBuffer_ != 0xffffffffu && alIsBuffer(alBuffer_)) alDeleteBuffers(1, &alBuffer_);
    alBuffer_ = 0xffffffffu;
}

void AudioCache::scheduleCallbacks() {
    callbacksScheduled_ = true;
    engine_->postTask([this] { invokingLoadCallbacks(); });
}

// A listener that comes after decoding gets its event from a posted task, not from inside this
// call. One that comes earlier waits for readDataTask to post it.
void AudioCache::addLoadListener(AudioPlayer* player) {
    loadListeners_.push_back(player);
    if (state_ > kFailed) {
        nativeLog(LogError, "Audio:LoadCB Invalid state: %d", state_);
    } else if ((state_ == kReady || state_ == kFailed) && !callbacksScheduled_) {
        scheduleCallbacks();
    }
}

void AudioCache::addPlayListener(AudioPlayer* player) {
    playListeners_.push_back(player);
    if (state_ > kFailed) {
        nativeLog(LogError, "Audio:PlayCB Invalid state: %d", state_);
    } else if ((state_ == kReady || state_ == kFailed) && !callbacksScheduled_) {
        scheduleCallbacks();
    }
}

// users_ counts the players that have this cache as their sound; AudioPlayer::setCache pairs
// attach with detach.
void AudioCache::attach() {
    ++users_;
    holdFileWhileNeeded();
}

void AudioCache::detach() {
    if (users_ > 0) --users_;
    holdFileWhileNeeded();
}

void AudioCache::holdFileWhileNeeded() {
    // A whole sound needs its file until it is decoded. A streamed one needs it again whenever it
    // has users, because each start opens the file anew.
    const bool needed = !decodeFinished_ || (state_ == kReady && streamed() && users_ > 0);
    if (needed && !fileHold_.holds())
        fileHold_ = FileHold(filePath_);
    else if (!needed)
        fileHold_.release();
}

// Takes out repeated entries too, so that neither list keeps a pointer to a player that is going
// away.
void AudioCache::removeListener(AudioPlayer* player) {
    std::erase(playListeners_, player);
    std::erase(loadListeners_, player);
}

void AudioCache::readDataTask() {
    // While this is false the file stays held, and AudioPlayer::pause leaves the player's source
    // alone.
    decodeFinished_ = false;
    state_ = kDecoding;
    ++decodeCount_;
    std::unique_ptr<port::AudioDecoder> decoder;
    // A lambda called at once, so that an early return still reaches the cleanup below. A step
    // fails by returning with state_ not yet kReady.
    [&] {
        port::MediaError error;
        decoder = port::AudioDecoder::openFile(filePath_, &error);
        if (!decoder) {
            // The decoder's reason on the same line: a code alone says nothing of what was wrong.
            nativeLog(LogError, "Audio:AC Open FAILED, Error = %ld (%s)", error.code, error.message.c_str());
            return;
        }
        if (decoder->sampleRate() <= 0 || decoder->channels() <= 0) {
            nativeLog(LogError, "Audio:GetProperty(FileDataFormat) FAILED, Error = %ld", -1L);
            return;
        }
        if (decoder->channels() > 2) {
            nativeLog(LogError, "Audio:Unsupported Format, channel count is greater than stereo");
            return;
        }
        channels_ = decoder->channels();
        sampleRate_ = decoder->sampleRate();
        // Samples are 16 bits wide: 2 bytes a frame for mono, 4 for stereo.
        bytesPerFrame_ = uint32_t(2 * channels_);
        alFormat_ = channels_ == 2 ? kFormatStereo16 : kFormatMono16;
        const int64_t frames = decoder->lengthFrames();
        // A file that states no length has nothing to play.
        if (frames <= 0) {
            nativeLog(LogError, "Audio:GetProperty(FileLengthFrames) FAILED, Error = %ld", -1L);
            return;
        }
        totalFrames_ = uint64_t(frames);
        totalBytes_ = totalFrames_ * bytesPerFrame_;
        duration_ = float(double(frames) / sampleRate_);

        if (totalBytes_ > kStreamThreshold) {
            // A tenth of a second per block: 44100 Hz stereo gives 4410 frames and 17640 bytes. A
            // rate below 10 Hz gives 0 frames, which counts as a failure.
            framesPerQueueBuffer_ = uint32_t(sampleRate_ * 0.1);
            if (framesPerQueueBuffer_ == 0) return;
            bytesPerQueueBuffer_ = bytesPerFrame_ * framesPerQueueBuffer_;
            for (auto& block : queueBlocks_) {
                block.assign(bytesPerQueueBuffer_, 0);
                int64_t got = decoder->read(reinterpret_cast<int16_t*>(block.data()), framesPerQueueBuffer_);
                // Cut to what was read, because a voice adds up the block sizes to find the frame
                // where its stream goes on.
                block.resize(got > 0 ? size_t(got) * bytesPerFrame_ : 0);
            }
            state_ = kReady;
            return;
        }

        // Whole: decoded into one block first (a short read leaves silence), then handed to one
        // buffer.
        std::vector<uint8_t> pcm(totalBytes_, 0);
        // 0.3 seconds at a time, 13230 frames at 44100 Hz; the minimum of 1 keeps the loop moving
        // at very low rates.
        const uint64_t chunkFrames = std::max<uint64_t>(1, uint64_t(sampleRate_ * 0.1 * 3));
        uint64_t done = 0;
        while (done < totalFrames_) {
            const int64_t want = int64_t(std::min(chunkFrames, totalFrames_ - done));
            int64_t got = decoder->read(reinterpret_cast<int16_t*>(pcm.data() + done * bytesPerFrame_), want);
            if (got <= 0) break;
            done += uint64_t(got);
        }
        // Without a device nothing plays: the sound is ready but has no buffer.
        if (!engine_->hasDevice()) {
            state_ = kReady;
            return;
        }
        // Drops any older error, so that the checks below see just their own calls.
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        ALenum err = alGetError();
        if (err == AL_NO_ERROR) {
            alBufferData(buffer, alFormat_, pcm.data(), ALsizei(totalBytes_), sampleRate_);
            err = alGetError();
            // Deleted here because alBuffer_ is not set yet and the cleanup after the lambda would
            // not find it.
            if (err != AL_NO_ERROR) alDeleteBuffers(1, &buffer);
        }
        if (err != AL_NO_ERROR) {
            nativeLog(LogError, "Audio:Attaching audio to buffer FAILED: %x", unsigned(err));
            return;
        }
        alBuffer_ = buffer;
        state_ = kReady;
    }();
    decoder.reset();
    if (state_ != kReady) {
        state_ = kFailed;
        if (alBuffer_ != 0xffffffffu) {
            alDeleteBuffers(1, &alBuffer_);
            alBuffer_ = 0xffffffffu;
        }
        for (auto& block : queueBlocks_) block.clear();
        framesPerQueueBuffer_ = 0;
    }
    // Set before holdFileWhileNeeded, which keeps the file for as long as decoding is unfinished.
    decodeFinished_ = true;
    holdFileWhileNeeded();
    if (!callbacksScheduled_) scheduleCallbacks();
}

void AudioCache::invokingLoadCallbacks() {
    // Cleared first, so that a listener added during the callbacks gets a task of its own.
    callbacksScheduled_ = false;
    if (state_ != kReady && state_ != kFailed) {
        nativeLog(LogError, "Audio:LoadCB Invalid state: %d", state_);
        return;
    }
    // Moved out before the loop, because a player that fails to start, or is released, calls
    // removeListener on the member lists.
    std::vector<AudioPlayer*> players = std::move(playListeners_);
    playListeners_.clear();
    for (AudioPlayer* p : players) {
        if (state_ == kReady) {
            p->start();
        } else {
            // A sound that failed never plays: its waiting voices give their sources back.
            p->releaseSource();
            engine_->removeActive(p);
        }
    }
    players = std::move(loadListeners_);
    loadListeners_.clear();
    for (AudioPlayer* p : players) {
        // A listener may destroy players (its own or others) from its callback.
        if (!engine_->isPlayer(p)) continue;
        if (AudioPlayerListener* l = p->listener())
            l->onPlayerEvent(p, state_ == kReady ? kAudioEventCanplay : kAudioEventError);
    }
}

}  // namespace velto
