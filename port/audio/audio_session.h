#pragma once
// The process's audio session, as the phone platform has one: a category saying how the app's
// sound mixes with others', an active flag, and interruptions (a call, another app taking the
// audio) announced on port/dispatch's NotificationCenter. On this host nothing outside the
// process interrupts; tests inject interruptions and failures. The application's did-become-active
// notification comes from port/ui's Application (kApplicationDidBecomeActiveNotification, posted
// by Application::becomeActive()), which also keeps the application state observers read.
//
// Thread-safe; notifications are delivered on the thread that injects them.
#include <string>

namespace velto::port {

// "AVAudioSessionInterruptionNotification", user info {"AVAudioSessionInterruptionTypeKey":
// 1 began / 0 ended}, as the platform posts it.
inline constexpr const char* kAudioSessionInterruptionNotification =
    "AVAudioSessionInterruptionNotification";
inline constexpr const char* kAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
enum class AudioSessionInterruptionType : int { Ended = 0, Began = 1 };

enum class AudioSessionCategory { Ambient, SoloAmbient, Playback };
const char* audioSessionCategoryName(AudioSessionCategory category);

class AudioSession {
public:
    static AudioSession& shared();

    // False with *errorDescription set when the platform refuses (on this host: only an injected
    // failure). The category stays as it was on failure.
    bool setCategory(AudioSessionCategory category, std::string* errorDescription = nullptr);
    AudioSessionCategory category() const;  // SoloAmbient until set, as on the platform
    // Making the session inactive may tell other apps they can resume (notifyOthers).
    bool setActive(bool active, std::string* errorDescription = nullptr, bool notifyOthers = false);
    bool isActive() const;
    bool isInterrupted() const;

    // --- tests --------------------------------------------------------------------------------
    // The next setCategory / setActive call fails with this description (once each).
    void failNextSetCategory(std::string description);
    void failNextSetActive(std::string description);
    // Posts the interruption notification on the default centre: began makes the session
    // inactive and interrupted; ended clears interrupted (the app reactivates the session).
    void injectInterruption(AudioSessionInterruptionType type);
    // Back to the state at start (SoloAmbient, inactive, no injected failures).
    void reset();

private:
    AudioSession() = default;
};

}  // namespace velto::port
