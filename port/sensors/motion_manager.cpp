/*
 * Runs one repeating loop timer per active sensor and passes what the provider reads to that
 * sensor's handler. A stream's non-zero timer id is what marks it active, so starting, stopping
 * and changing the interval all turn on that id. Availability is asked only at the start, not at
 * each update.
 */
#include "port/sensors/motion_manager.h"

#include <chrono>
#include <cmath>

namespace velto::port {

MotionManager::MotionManager(SensorProvider& provider, MainLoop& loop) : provider_(provider), loop_(loop) {}

MotionManager::~MotionManager() {
    // The timers capture a plain this, so none may outlive the manager.
    for (int i = 0; i < kMotionSensorCount; ++i) stopUpdates(MotionSensor(i));
}

bool MotionManager::isAvailable(MotionSensor sensor) const { return provider_.isAvailable(sensor); }

bool MotionManager::isActive(MotionSensor sensor) const { return streams_[int(sensor)].timer != 0; }

void MotionManager::setUpdateInterval(MotionSensor sensor, double seconds) {
    Stream& s = streams_[int(sensor)];
    // NaN is tested first because fmax would ignore it and return 0.001.
    s.interval = std::isnan(seconds) ? kDefaultInterval : std::fmax(seconds, 0.001);
    if (s.timer) {
        loop_.cancel(s.timer);
        arm(sensor);
    }
}

double MotionManager::updateInterval(MotionSensor sensor) const { return streams_[int(sensor)].interval; }

void MotionManager::startUpdates(MotionSensor sensor, Handler handler) {
    if (!isAvailable(sensor)) return;
    Stream& s = streams_[int(sensor)];
    // A fresh shared object rather than an assignment into the old one, which may be running at
    // this moment.
    s.handler = std::make_shared<Handler>(std::move(handler));
    if (!s.timer) arm(sensor);
}

void MotionManager::stopUpdates(MotionSensor sensor) {
    Stream& s = streams_[int(sensor)];
    if (s.timer) loop_.cancel(s.timer);
    s.timer = 0;
    s.handler.reset();
}

// Overwrites the stored id without cancelling, so callers must have no timer running for the
// sensor.
void MotionManager::arm(MotionSensor sensor) {
    const auto interval = std::chrono::duration_cast<MainLoop::Duration>(
        std::chrono::duration<double>(streams_[int(sensor)].interval));
    streams_[int(sensor)].timer = loop_.addTimer(interval, true, [this, sensor] { deliver(sensor); });
}

void MotionManager::deliver(MotionSensor sensor) {
    // The handler stays alive for the call even when it stops (or restarts) its own sensor.
    std::shared_ptr<Handler> handler = streams_[int(sensor)].handler;
    // With an empty handler the timer keeps running but the provider is not read.
    if (!handler || !*handler) return;
    // The handler gets pointers into this local, valid only until it returns.
    const MotionReading reading = provider_.read(sensor);
    if (reading.error.empty()) {
        (*handler)(&reading, nullptr);
    } else {
        (*handler)(nullptr, &reading.error);
    }
}

}  // namespace velto::port
