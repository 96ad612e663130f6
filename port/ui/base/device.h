#pragma once
// The device as the view layer reports it: names and system version, battery (readable only
// while monitoring is on, as on the platform) from port/device's DeviceProfile, and the
// physical orientation that Application::rotate turns. The runtime's device services read it.
#include <string>

#include "port/device/device_profile.h"

namespace velto::port::ui {

enum class DeviceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,   // the interface's LandscapeRight
    LandscapeRight = 4,  // the interface's LandscapeLeft
    FaceUp = 5,
    FaceDown = 6,
};

class Device {
public:
    static Device& current();

    std::string name() const;
    std::string model() const;
    std::string localizedModel() const;
    std::string systemName() const;
    std::string systemVersion() const;
    port::UserInterfaceIdiom userInterfaceIdiom() const;

    bool isBatteryMonitoringEnabled() const { return monitoring_; }
    void setBatteryMonitoringEnabled(bool enabled) { monitoring_ = enabled; }
    // -1 and Unknown while monitoring is off.
    float batteryLevel() const;
    port::BatteryState batteryState() const;

    DeviceOrientation orientation() const { return orientation_; }

    // Tests: monitoring off, portrait.
    void reset();

private:
    friend class Application;
    Device() = default;
    bool monitoring_ = false;
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
};

}  // namespace velto::port::ui
