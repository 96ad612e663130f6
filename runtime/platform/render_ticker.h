#pragma once
// The display-link ticker: owns the display link on the main run loop and, while the
// application is active, turns each refresh (every n-th, by the animation interval) into the
// player's update, or into its reload when the runtime context asked for one. The player makes,
// starts and stops it; it calls port/dispatch's DisplayLink and observes port/ui's
// application notifications.
#include <memory>

#include "port/dispatch/display_link.h"
#include "port/dispatch/notification_center.h"

namespace velto {

class VeltoNativePlayer_ios;

class VeltoRenderTicker {
public:
    VeltoRenderTicker();
    ~VeltoRenderTicker();
    VeltoRenderTicker(const VeltoRenderTicker&) = delete;
    VeltoRenderTicker& operator=(const VeltoRenderTicker&) = delete;

    void appDidBecomeActive() { isAppActive_ = true; }
    void appDidBecomeInactive() { isAppActive_ = false; }

    void startMainLoop(std::shared_ptr<VeltoNativePlayer_ios> player);
    void startMainLoopInner();
    void stopMainLoop();
    // Whole part of seconds x 60 refreshes per frame.
    void setAnimationInterval(double seconds);
    void doCaller(port::DisplayLink& link);

    int interval() const { return interval_; }
    bool isAppActive() const { return isAppActive_; }
    port::DisplayLink* displayLink() const { return displayLink_.get(); }

private:
    std::unique_ptr<port::DisplayLink> displayLink_;
    int interval_ = 1;
    bool isAppActive_ = false;
    std::shared_ptr<VeltoNativePlayer_ios> player_;
    port::NotificationCenter::Token activeObserver_ = 0;
    port::NotificationCenter::Token inactiveObserver_ = 0;
};

}  // namespace velto
