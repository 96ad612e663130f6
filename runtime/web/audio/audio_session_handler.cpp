/*
 * Turns audio interruptions into setInterrupted calls on the engine. Both observers lead to
 * handleInterruption, which tells them apart by the notification's name: a beginning interrupts
 * the engine at once, and an end lifts that at once or leaves it to the next activation through
 * resumeOnBecomingActive_. The observers hold a raw pointer to the handler, so destroy must remove
 * them before the handler goes, as the destructor does.
 */
#include "runtime/web/audio/audio_session_handler.h"

#include "port/audio/audio_session.h"
#include "port/dispatch/notification_center.h"
#include "port/ui/core/application.h"
#include "runtime/web/audio/audio_engine.h"

namespace velto {

namespace {

// With no application object the answer is true, so an interruption's end resumes the engine at
// once.
bool applicationActive() {
    port::ui::Application* app = port::ui::Application::ifExists();
    return !app || app->state() == port::ui::ApplicationState::Active;
}

}  // namespace

std::unique_ptr<VeltoAudioEngineSessionHandler> VeltoAudioEngineSessionHandler::initWithAudioEngine(
    AudioEngine* engine) {
    std::unique_ptr<VeltoAudioEngineSessionHandler> handler(new VeltoAudioEngineSessionHandler(engine));
    VeltoAudioEngineSessionHandler* self = handler.get();
    auto& center = port::NotificationCenter::defaultCenter();
    self->interruptionToken_ = center.addObserver(
        port::kAudioSessionInterruptionNotification,
        [self](const port::Notification& n) { self->handleInterruption(n); });
    self->activeToken_ = center.addObserver(
        port::ui::kApplicationDidBecomeActiveNotification,
        [self](const port::Notification& n) { self->handleInterruption(n); });
    return handler;
}

VeltoAudioEngineSessionHandler::~VeltoAudioEngineSessionHandler() { destroy(); }

void VeltoAudioEngineSessionHandler::handleInterruption(const port::Notification& notification) {
    if (!engine_) return;
    if (notification.name == port::kAudioSessionInterruptionNotification) {
        const port::Value* type = notification.userInfo.find(port::kAudioSessionInterruptionTypeKey);
        if (!type) return;
        if (type->asInt() == int(port::AudioSessionInterruptionType::Began)) {
            // A new interruption cancels a resume still waiting from the previous one; otherwise
            // the next activation would lift the new one too early.
            resumeOnBecomingActive_ = false;
            engine_->setInterrupted(true);
        } else if (applicationActive()) {
            engine_->setInterrupted(false);
        } else {
            resumeOnBecomingActive_ = true;
        }
    } else if (notification.name == port::ui::kApplicationDidBecomeActiveNotification) {
        if (resumeOnBecomingActive_) {
            resumeOnBecomingActive_ = false;
            engine_->setInterrupted(false);
        }
    }
}

void VeltoAudioEngineSessionHandler::destroy() {
    auto& center = port::NotificationCenter::defaultCenter();
    if (interruptionToken_) center.removeObserver(interruptionToken_);
    if (activeToken_) center.removeObserver(activeToken_);
    // Zeroed tokens make a second destroy, such as the destructor's after an explicit call, remove
    // nothing.
    interruptionToken_ = activeToken_ = 0;
    engine_ = nullptr;
}

}  // namespace velto
