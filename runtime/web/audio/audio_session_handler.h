#pragma once
// VeltoAudioEngineSessionHandler: the audio engine's observer of the audio session's
// interruption notification and of the application's did-become-active notification (port/audio,
// port/ui, on port/dispatch's default notification centre). An interruption's beginning pauses
// the engine; its end resumes it when the application is active, otherwise once it becomes
// active. Runs on the thread that posts the notification (the main thread).
#include <cstdint>
#include <memory>

namespace velto {

namespace port {
struct Notification;
}

class AudioEngine;

class VeltoAudioEngineSessionHandler {
public:
    static std::unique_ptr<VeltoAudioEngineSessionHandler> initWithAudioEngine(AudioEngine* engine);
    ~VeltoAudioEngineSessionHandler();
    VeltoAudioEngineSessionHandler(const VeltoAudioEngineSessionHandler&) = delete;
    VeltoAudioEngineSessionHandler& operator=(const VeltoAudioEngineSessionHandler&) = delete;

    void handleInterruption(const port::Notification& notification);
    // Stops observing (also done by the destructor).
    void destroy();
    bool resumeOnBecomingActive() const { return resumeOnBecomingActive_; }

private:
    explicit VeltoAudioEngineSessionHandler(AudioEngine* engine) : engine_(engine) {}

    AudioEngine* engine_;
    bool resumeOnBecomingActive_ = false;
    uint64_t interruptionToken_ = 0;
    uint64_t activeToken_ = 0;
};

}  // namespace velto
