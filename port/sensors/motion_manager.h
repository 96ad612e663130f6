#pragma once
// The motion manager: accelerometer, gyroscope, magnetometer and device-motion updates, each at
// its own interval, delivered to a handler on the main loop's clock (a repeating timer of the
// loop reads the provider at every interval, so tests on the virtual clock see exact times).
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "port/dispatch/run_loop.h"
#include "port/sensors/provider.h"

namespace velto::port {

class MotionManager {
public:
    // Either a reading (error null) or an error (reading null), as the platform hands them.
    using Handler = std::function<void(const MotionReading* reading, const std::string* error)>;
    static constexpr double kDefaultInterval = 0.01;

    explicit MotionManager(SensorProvider& provider = SensorProvider::current(), MainLoop& loop = MainLoop::main());
    // Stops every update.
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    bool isAvailable(MotionSensor sensor) const;
    bool isActive(MotionSensor sensor) const;
    // Seconds between updates (kept at 0.001 or more, NaN as the default); a running sensor
    // moves to the new interval, its next update one interval from now.
    void setUpdateInterval(MotionSensor sensor, double seconds);
    double updateInterval(MotionSensor sensor) const;
    // Starts the sensor's updates, the first one interval from now; on an active sensor it only
    // replaces the handler. Nothing when the sensor is unavailable.
    void startUpdates(MotionSensor sensor, Handler handler);
    // The handler is not called again (also when stopped from inside it).
    void stopUpdates(MotionSensor sensor);

private:
    struct Stream {
        double interval = kDefaultInterval;
        MainLoop::Id timer = 0;
        std::shared_ptr<Handler> handler;
    };
    void arm(MotionSensor sensor);
    void deliver(MotionSensor sensor);

    SensorProvider& provider_;
    MainLoop& loop_;
    Stream streams_[kMotionSensorCount];
};

}  // namespace velto::port
