/*
 * Keeps the audio session as plain in-process state: the setters record what the caller asked for
 * and touch no sound device. The methods share one SessionState under its mutex, and AudioSession
 * itself holds no data. A test arms a failure, which the next matching setter uses up instead of
 * changing the state. An injected interruption changes the state before it is posted, so observers
 * that query the session can see the new values.
 */
#include "port/audio/audio_session.h"

#include <mutex>
#include <optional>

#include "port/base/value.h"
#include "port/dispatch/notification_center.h"

namespace velto::port {

namespace {

struct SessionState {
    std::mutex mutex;
    AudioSessionCategory category = AudioSessionCategory::SoloAmbient;
    bool active = false;
    bool interrupted = false;
    std::optional<std::string> categoryFailure;
    std::optional<std::string> activeFailure;
};

// Allocated once and never deleted, so static destructors running at process end can still use the
// session.
SessionState& sessionState() {
    static SessionState* state = new SessionState();
    return *state;
}

}  // namespace

const char* audioSessionCategoryName(AudioSessionCategory category) {
    switch (category) {
        case AudioSessionCategory::Ambient: return "AVAudioSessionCategoryAmbient";
        case AudioSessionCategory::SoloAmbient: return "AVAudioSessionCategorySoloAmbient";
        case AudioSessionCategory::Playback: return "AVAudioSessionCategoryPlayback";
    }
    return "?";
}

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(AudioSessionCategory category, std::string* errorDescription) {
    SessionState& s = sessionState();
    std::lock_guard lock(s.mutex);
    if (s.categoryFailure) {
        if (errorDescription) *errorDescription = *s.categoryFailure;
        s.categoryFailure.reset();
        return false;
    }
    s.category = category;
    return true;
}

AudioSessionCategory AudioSession::category() const {
    SessionState& s = sessionState();
    std::lock_guard lock(s.mutex);
    return s.category;
}

bool AudioSession::setActive(bool active, std::string* errorDescription, bool /*notifyOthers*/) {
    SessionState& s = sessionState();
    std::lock_guard lock(s.mutex);
    // A failed call leaves both active and interrupted as they were, and uses up the failure even
    // when errorDescription is null.
    if (s.activeFailure) {
        if (errorDescription) *errorDescription = *s.activeFailure;
        s.activeFailure.reset();
        return false;
    }
    s.active = active;
    // Activating also ends an interruption for which no Ended was injected; deactivating leaves
    // the flag alone.
    if (active) s.interrupted = false;
    return true;
}

bool AudioSession::isActive() const {
    SessionState& s = sessionState();
    std::lock_guard lock(s.mutex);
    return s.active;
}

bool AudioSession::isInterrupted() const {
    SessionState& s = sessionState();
    std::lock_guard lock(s.mutex);
    return s.interrupted;
}

void AudioSession::failNextSetCategory(std::string description) {
    SessionState& s = sessionState();
    std::lock_guard lock(s.mutex);
    // Arming twice before a call keeps only the later text; an empty text still makes the call
    // fail.
    s.categoryFailure = std::move(description);
}

void AudioSession::failNextSetActive(std::string description) {
    SessionState& s = sessionState();
    std::lock_guard lock(s.mutex);
    s.activeFailure = std::move(description);
}

void AudioSession::injectInterruption(AudioSessionInterruptionType type) {
    {
        // The lock ends with this block, before the post: the mutex is not recursive, so an
        // observer calling the session on this thread would otherwise deadlock.
        SessionState& s = sessionState();
        std::lock_guard lock(s.mutex);
        if (type == AudioSessionInterruptionType::Began) {
            s.interrupted = true;
            s.active = false;
        } else {
            // active stays false here: after Began then Ended, isActive() is false until
            // setActive(true) succeeds.
            s.interrupted = false;
        }
    }
    Value info;
    info.dictionary()[kAudioSessionInterruptionTypeKey] = Value(int(type));
    NotificationCenter::defaultCenter().post(kAudioSessionInterruptionNotification, info);
}

void AudioSession::reset() {
    SessionState& s = sessionState();
    std::lock_guard lock(s.mutex);
    s.category = AudioSessionCategory::SoloAmbient;
    s.active = false;
    s.interrupted = false;
    s.categoryFailure.reset();
    s.activeFailure.reset();
}

}  // namespace velto::port
