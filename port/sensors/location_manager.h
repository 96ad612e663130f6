#pragma once
// The location manager's heading side: a delegate hears the device's heading on the main loop
// whenever it has turned by at least the heading filter since the last one delivered (the first
// heading always goes, and the one known when updates start goes soon after). Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "port/dispatch/run_loop.h"
#include "port/sensors/provider.h"

namespace velto::port {

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didUpdateHeading(LocationManager& manager, const Heading& heading) = 0;
};

class LocationManager {
public:
    explicit LocationManager(SensorProvider& provider = SensorProvider::current(), MainLoop& loop = MainLoop::main());
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // Whether the current provider can give headings.
    static bool headingAvailable();

    // Not owned; nullptr clears it.
    void setDelegate(LocationManagerDelegate* delegate) { delegate_ = delegate; }
    // Degrees (negative: every heading).
    void setHeadingFilter(double degrees) { filter_ = degrees; }
    double headingFilter() const { return filter_; }
    void startUpdatingHeading();
    void stopUpdatingHeading();
    bool isUpdatingHeading() const { return updating_; }

private:
    void heard(const Heading& heading);

    SensorProvider& provider_;
    MainLoop& loop_;
    LocationManagerDelegate* delegate_ = nullptr;
    double filter_ = 1.0;
    bool updating_ = false;
    uint64_t observer_ = 0;
    std::optional<double> lastDelivered_;
    // Blocks posted to the loop find out through this whether the manager still exists.
    std::shared_ptr<LocationManager*> self_;
};

}  // namespace velto::port
