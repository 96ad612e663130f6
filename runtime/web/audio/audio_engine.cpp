/*
 * Runs the game's sounds: it hands out the OpenAL sources, keeps the players and the caches by
 * path, and drives both from update. There the streams are refilled, ends and time updates
 * collected, and queued tasks run, with the collected events delivered last because a listener may
 * destroy players. A player calls back to take or return a source and to enter or leave the active
 * set. pause and resume also stop and restart the device and the session, and setInterrupted
 * builds on them. taskMutex_ guards the task queue and nothing else.
 */
#include "runtime/web/audio/audio_engine.h"

#include <AL/al.h>

#include <utility>

#include "port/audio/audio_output.h"
#include "port/audio/audio_session.h"
#include "runtime/core/logger.h"
#include "runtime/web/audio/audio_session_handler.h"

namespace velto {

std::unique_ptr<AudioEngine> AudioEngine::create(AudioEngineHost host) {
    // Made with new because make_unique cannot reach the protected constructor.
    std::unique_ptr<AudioEngine> engine(new AudioEngine(std::move(host)));
    engine->init();
    return engine;
}

AudioEngine::AudioEngine(AudioEngineHost host) : host_(std::move(host)) {}

// Also called by resume, since pause deactivates the session. A failure is logged and the engine
// carries on.
void AudioEngine::setUpSession() {
    std::string error;
    port::AudioSession& session = port::AudioSession::shared();
    if (!session.setCategory(port::AudioSessionCategory::Ambient, &error))
        nativeLog(LogError, "Audio:setCategory %s", error.c_str());
    error.clear();
    if (!session.setActive(true, &error)) nativeLog(LogError, "Audio:setActive %s", error.c_str());
}

void AudioEngine::init() {
    setUpSession();
    port::AudioOutput& output = port::AudioOutput::shared();
    if (output.open()) {
        hasDevice_ = true;
        alGetError();
        sourceCount_ = kMaxSources;
        int zeroNames = 0;
        // i moves on after a source is stored, so a retry fills the same slot. If generation fails
        // at i = 10, slots 0 to 9 stay usable and sourceCount_ is 10.
        for (uint32_t i = 0; i < kMaxSources;) {
            ALuint source = 0;
            alGenSources(1, &source);
            ALenum err = alGetError();
            if (err != AL_NO_ERROR) {
                sourceCount_ = i;
                nativeLog(LogError, "Audio:alGenSources FAILED! error = %x.", unsigned(err));
                break;
            }
            // Up to four zero names are passed over; a fifth ends the pool at the sources made so
            // far.
            if (source == 0 && ++zeroNames <= 4) {
                // Name 0 means "no source" to the players: kept aside and generated again.
                sourceZeroSeen_ = true;
                continue;
            }
            if (source == 0) {
                sourceCount_ = i;
                break;
            }
            slots_[i].source = source;
            slots_[i].inUse = false;
            ++i;
        }
        // The buffer machinery is set up before the first sound.
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alDeleteBuffers(1, &buffer);
        alGetError();
    }
    sessionHandler_ = VeltoAudioEngineSessionHandler::initWithAudioEngine(this);
}

AudioEngine::~AudioEngine() {
    if (sessionHandler_) sessionHandler_->destroy();
    for (AudioPlayer* player : players_) {
        // Must come before detachEngine: the player returns its source through its engine pointer.
        // The players are not deleted here, just cut off from the engine.
        player->releaseSource();
        player->stop();
        player->deleteQueueBuffers();
        player->detachEngine();
    }
    if (hasDevice_) {
        if (sourceZeroSeen_) {
            ALuint zero = 0;
            alDeleteSources(1, &zero);
        }
        for (uint32_t i = 0; i < sourceCount_; ++i) {
            alSourceStop(slots_[i].source);
            alSourcei(slots_[i].source, AL_BUFFER, 0);
            alDeleteSources(1, &slots_[i].source);
        }
        alGetError();
    }
    // After the sources have dropped their buffers, as OpenAL refuses to delete a buffer that a
    // source still uses.
    caches_.clear();
    players_.clear();
    active_.clear();
    {
        std::lock_guard lock(taskMutex_);
        // Dropped without being run: decode and callback tasks hold plain pointers to the caches
        // just deleted.
        tasks_.clear();
    }
    // The device and context are the process's (port/audio), shared with the video player's
    // sound: they stay open.
    sessionHandler_.reset();
}

AudioPlayer* AudioEngine::createPlayer(AudioPlayerListener* listener) {
    auto* player = new AudioPlayer(this, listener);
    player->setPausedByEngine(paused_);
    players_.insert(player);
    return player;
}

// The player's destructor does the rest: it returns the source, joins the stream thread and calls
// forgetPlayer.
void AudioEngine::destroyPlayer(AudioPlayer* player) { delete player; }

void AudioEngine::forgetPlayer(AudioPlayer* player) {
    players_.erase(player);
    active_.erase(player);
    for (auto& [path, cache] : caches_) cache->removeListener(player);
}

AudioCache* AudioEngine::findCache(const std::string& path) const {
    auto it = caches_.find(path);
    return it == caches_.end() ? nullptr : it->second.get();
}

// The key is the path as given, not the resolved file, so a relative path and its full form make
// two caches. Caches stay until the engine goes, which lets tasks and players keep plain pointers
// to them.
AudioCache* AudioEngine::getOrCreateCache(const std::string& path, AudioPlayer* player) {
    if (AudioCache* cache = findCache(path)) {
        if (player) cache->addLoadListener(player);
        return cache;
    }
    auto owned = std::make_unique<AudioCache>(this, path);
    AudioCache* cache = owned.get();
    caches_.emplace(path, std::move(owned));
    // Decoding waits for the task queue, so the player added below is listed before the result is
    // known.
    postTask([cache] { cache->readDataTask(); });
    if (player) cache->addLoadListener(player);
    return cache;
}

void AudioEngine::postTask(std::function<void()> task) {
    std::lock_guard lock(taskMutex_);
    tasks_.push_back(std::move(task));
}

uint32_t AudioEngine::takeSource() {
    for (uint32_t i = 0; i < sourceCount_; ++i) {
        if (slots_[i].inUse) continue;
        slots_[i].inUse = true;
        return slots_[i].source;
    }
    return 0;
}

void AudioEngine::giveBackSource(uint32_t source) {
    for (uint32_t i = 0; i < sourceCount_; ++i)
        if (slots_[i].source == source) slots_[i].inUse = false;
}

// Two players give 384 + 2 * 248 = 880; decoded sound is not counted.
uint32_t AudioEngine::memorySize() const { return kEngineSize + kPlayerSize * uint32_t(players_.size()); }

void AudioEngine::update() {
    std::vector<std::pair<AudioPlayer*, int>> events;
    // A copy, because ended players are erased from active_ inside the loop.
    const std::vector<AudioPlayer*> active(active_.begin(), active_.end());
    // Streamed voices get this frame's refill here as well as on their threads, so that a voice
    // has its data however fast frames come.
    for (AudioPlayer* player : active)
        if (player->streaming()) player->pumpStream();
    for (AudioPlayer* player : active) {
        // A player the engine paused has given up its source, which checkStopped reports as
        // stopped; without the second test it would be sent an end event.
        if (player->checkStopped() && !player->pausedByEngine()) {
            events.emplace_back(player, kAudioEventEnd);
            player->releaseSource();
            active_.erase(player);
        } else if (player->takeTimeUpdate()) {
            events.emplace_back(player, kAudioEventTimeUpdate);
        }
    }
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(taskMutex_);
        // Swapped out so that the tasks run without the lock and may post others. Those wait for
        // the next update, so a sound decoded in this frame has its callbacks in the next.
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    for (auto& [player, event] : events) {
        // The player may have been destroyed by a task or an earlier listener, so its pointer is
        // looked up before it is used.
        if (!players_.count(player)) continue;
        if (AudioPlayerListener* listener = player->listener()) listener->onPlayerEvent(player, event);
    }
}

void AudioEngine::pause() {
    if (paused_) return;
    paused_ = true;
    // A copy, since pausing through an element takes its player out of active_.
    const std::vector<AudioPlayer*> active(active_.begin(), active_.end());
    if (host_.runtimeMode != 1) {
        // Passing true keeps the player active and marked, which is how resume finds it.
        for (AudioPlayer* player : active) player->pause(true);
    } else {
        for (AudioPlayer* player : active) {
            // An element paused earlier in this loop may have destroyed others.
            if (!players_.count(player)) continue;
            AudioPlayerListener* listener = player->listener();
            if (listener && listener->isPlayingElement()) {
                listener->pauseElement();
                elementsPaused_ = true;
            }
        }
    }
    // The mixer stops with the device (suspending the context would only defer updates). The
    // context is the process's, shared with the video player's sound: it stays current.
    if (hasDevice_) port::AudioOutput::shared().pause();
    std::string error;
    if (!port::AudioSession::shared().setActive(false, &error, true))
        nativeLog(LogError, "Audio:setActive %s", error.c_str());
}

void AudioEngine::resume() {
    if (!paused_) return;
    // Cleared before the players are restarted: play looks at paused() and would otherwise just
    // mark the player as waiting again.
    paused_ = false;
    if (hasDevice_) {
        setUpSession();
        port::AudioOutput::shared().resume();
    }
    if (host_.runtimeMode != 1) {
        const std::vector<AudioPlayer*> active(active_.begin(), active_.end());
        for (AudioPlayer* player : active)
            if (player->pausedByEngine()) player->play(true);
    } else {
        // Elements are not restarted here; after an interruption setInterrupted sends the global
        // event instead.
        elementsPaused_ = false;
    }
}

void AudioEngine::setInterrupted(bool began) {
    if (began) {
        // In the background the engine is paused already: the interruption is ignored.
        if (paused_) return;
        interrupted_ = true;
        pause();
        if (elementsPaused_ && host_.sendGlobalEvent) host_.sendGlobalEvent("AudioInterruptionBegin");
        return;
    }
    // The end of an interruption that was ignored at its start, because the engine was already
    // paused, is ignored too.
    if (!interrupted_) return;
    interrupted_ = false;
    // Read before resume, which clears elementsPaused_ in mode 1 and would suppress the end event.
    const bool hadElements = elementsPaused_;
    if (paused_) resume();
    if (hadElements && host_.sendGlobalEvent) host_.sendGlobalEvent("AudioInterruptionEnd");
    elementsPaused_ = false;
}

}  // namespace velto
