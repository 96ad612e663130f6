/*
 * Owns one audio engine from bind to reset and publishes it through a process-wide pointer, which
 * the latest successful bind sets.
 */
#include "runtime/web/audio/media_system.h"

#include <utility>

namespace velto {

namespace {
AudioEngine* gCurrentEngine = nullptr;
}

MediaSystem::MediaSystem(std::function<AudioEngineHost()> makeHost) : makeHost_(std::move(makeHost)) {}

MediaSystem::~MediaSystem() { reset(); }

AudioEngine* MediaSystem::currentEngine() { return gCurrentEngine; }

bool MediaSystem::bindAudioEngine() {
    if (!engine_) engine_ = AudioEngine::create(makeHost_ ? makeHost_() : AudioEngineHost{});
    if (engine_) gCurrentEngine = engine_.get();
    return engine_ != nullptr;
}

void MediaSystem::update() {
    if (engine_) engine_->update();
}

void MediaSystem::pause() {
    if (engine_) engine_->pause();
}

void MediaSystem::resume() {
    if (engine_) engine_->resume();
}

void MediaSystem::reset() {
    if (!engine_) return;
    // Another media system bound later stays current. The pointer is cleared first, so
    // currentEngine never returns this engine while it is being deleted.
    if (gCurrentEngine == engine_.get()) gCurrentEngine = nullptr;
    engine_.reset();
}

}  // namespace velto
