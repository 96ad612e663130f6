#pragma once
// MediaSystem: the runtime context's handle on the audio engine (its media slot). It makes the
// engine when bound at init, forwards the frame update and the player's pause and resume to it,
// and deletes it at reset. The engine it holds is also the process's current one, which the
// NativeAudio elements use. Main thread only.
#include <functional>
#include <memory>

#include "runtime/core/service_slots.h"
#include "runtime/web/audio/audio_engine.h"

namespace velto {

class MediaSystem final : public MediaService {
public:
    // makeHost is asked for the engine's host each time an engine is made.
    explicit MediaSystem(std::function<AudioEngineHost()> makeHost);
    ~MediaSystem() override;

    // Makes the engine when there is none; whether one exists.
    bool bindAudioEngine() override;
    void update() override;
    void pause() override;
    void resume() override;
    void reset() override;

    AudioEngine* engine() const { return engine_.get(); }
    // The engine of the media system bound last (none once it was reset).
    static AudioEngine* currentEngine();

private:
    std::function<AudioEngineHost()> makeHost_;
    std::unique_ptr<AudioEngine> engine_;
};

}  // namespace velto
