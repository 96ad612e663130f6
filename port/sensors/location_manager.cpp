/*
 * Turns a provider's headings into filtered delegate calls on the main loop. Both the provider's
 * observer and the heading known at the start post a block to the loop, and each block ends in
 * heard, which applies the filter. Blocks hold only a weak link to the manager, so one that runs
 * after its destruction does nothing.
 */
#include "port/sensors/location_manager.h"

#include <cmath>

namespace velto::port {

LocationManager::LocationManager(SensorProvider& provider, MainLoop& loop)
    : provider_(provider), loop_(loop), self_(std::make_shared<LocationManager*>(this)) {}

LocationManager::~LocationManager() {
    stopUpdatingHeading();
    *self_ = nullptr;
}

bool LocationManager::headingAvailable() { return SensorProvider::current().headingAvailable(); }

void LocationManager::startUpdatingHeading() {
    if (updating_) return;
    updating_ = true;
    // Forgets the reference heading, so the first one after a restart passes whatever the filter.
    lastDelivered_.reset();
    std::weak_ptr<LocationManager*> weak = self_;
    observer_ = provider_.addHeadingObserver([weak, loop = &loop_](const Heading& heading) {
        // Delivered from the loop, never inside the provider's call.
        loop->post([weak, heading] {
            if (auto self = weak.lock(); self && *self) (*self)->heard(heading);
        });
    });
    if (std::optional<Heading> now = provider_.currentHeading()) {
        loop_.post([weak, heading = *now] {
            if (auto self = weak.lock(); self && *self) (*self)->heard(heading);
        });
    }
}

void LocationManager::stopUpdatingHeading() {
    // Blocks already posted may still run afterwards; heard drops them while updates are off.
    if (!updating_) return;
    updating_ = false;
    provider_.removeHeadingObserver(observer_);
    observer_ = 0;
}

void LocationManager::heard(const Heading& heading) {
    if (!updating_ || !delegate_) return;
    if (lastDelivered_) {
        // The turn since the last heading delivered, the short way round.
        double turn = std::fabs(std::fmod(heading.magneticHeading - *lastDelivered_, 360.0));
        // From 350 to 10 degrees the difference is 340, which becomes a turn of 20.
        if (turn > 180) turn = 360 - turn;
        if (filter_ >= 0 && turn < filter_) return;
    }
    // Only delivered headings move the reference, so small turns add up: with a filter of 1, steps
    // of 0.4 deliver at 1.2.
    lastDelivered_ = heading.magneticHeading;
    delegate_->didUpdateHeading(*this, heading);
}

}  // namespace velto::port
