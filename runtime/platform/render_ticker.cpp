/*
 * Turns display-link refreshes into player ticks. A started link calls doCaller on the main run
 * loop, which drops the refresh while the application is inactive and otherwise runs either a
 * reload or an update on the held player. Changing the interval replaces the link, so the new pace
 * applies from the next one made.
 */
#include "runtime/platform/render_ticker.h"

#include "port/dispatch/run_loop.h"
#include "port/ui/core/application.h"
#include "runtime/platform/platform_context.h"
#include "runtime/platform/player.h"

namespace velto {

VeltoRenderTicker::VeltoRenderTicker() {
    interval_ = 1;
    // Read once here because the two notifications report only later changes of state.
    isAppActive_ = port::ui::Application::shared().state() == port::ui::ApplicationState::Active;
    auto& center = port::NotificationCenter::defaultCenter();
    activeObserver_ = center.addObserver(port::ui::kApplicationDidBecomeActiveNotification,
                                         [this](const port::Notification&) { appDidBecomeActive(); });
    inactiveObserver_ = center.addObserver(port::ui::kApplicationWillResignActiveNotification,
                                           [this](const port::Notification&) { appDidBecomeInactive(); });
}

VeltoRenderTicker::~VeltoRenderTicker() {
    auto& center = port::NotificationCenter::defaultCenter();
    center.removeObserver(activeObserver_);
    center.removeObserver(inactiveObserver_);
    stopMainLoop();
}

void VeltoRenderTicker::startMainLoop(std::shared_ptr<VeltoNativePlayer_ios> player) {
    player_ = std::move(player);
    // An earlier link is invalidated first, so repeated starts leave one link ticking, not two.
    stopMainLoop();
    startMainLoopInner();
}

void VeltoRenderTicker::startMainLoopInner() {
    displayLink_ = std::make_unique<port::DisplayLink>([this](port::DisplayLink& link) { doCaller(link); });
    displayLink_->setFrameInterval(interval_);
    displayLink_->addToRunLoop(port::MainLoop::main());
}

void VeltoRenderTicker::stopMainLoop() {
    if (!displayLink_) return;
    displayLink_->invalidate();
    displayLink_.reset();
}

// Starts a link even if none was running; until a player is set, its ticks do nothing. For example
// 0.05 s gives 3 refreshes, 0.04 s gives 2.4, cut to 2, and 0.01 s gives 0.6, which falls back to
// 1.
void VeltoRenderTicker::setAnimationInterval(double seconds) {
    stopMainLoop();
    const double frames = seconds * 60.0;
    // Whole refreshes; out-of-range and NaN intervals fall back to every refresh.
    interval_ = (frames >= 1.0 && frames < 2147483647.0) ? int(frames) : 1;
    startMainLoopInner();
}

void VeltoRenderTicker::doCaller(port::DisplayLink&) {
    if (!isAppActive_) return;
    // Held for the tick: a reload or a destroy inside may drop the other references.
    std::shared_ptr<VeltoNativePlayer_ios> player = player_;
    if (!player) return;
    iOSNativeContext* context = player->getContext();
    // The reload takes the place of this tick's update; the next frame comes with a later refresh.
    if (context && context->reloadRequested()) {
        player->reload();
        return;
    }
    player->update();
}

}  // namespace velto
