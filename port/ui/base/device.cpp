/*
 * Answers questions about the device by reading DeviceProfile::current() on each call; only the
 * battery monitoring switch and the orientation are kept here.
 */
#include "port/ui/base/device.h"

namespace velto::port::ui {

Device& Device::current() {
    // One object for all callers, so monitoring switched on in one place holds everywhere.
    static Device device;
    return device;
}

std::string Device::name() const { return DeviceProfile::current().name; }
std::string Device::model() const { return DeviceProfile::current().model; }
std::string Device::localizedModel() const { return DeviceProfile::current().localizedModel; }
std::string Device::systemName() const { return DeviceProfile::current().systemName; }
std::string Device::systemVersion() const { return DeviceProfile::current().systemVersion; }
port::UserInterfaceIdiom Device::userInterfaceIdiom() const { return DeviceProfile::current().idiom; }

float Device::batteryLevel() const {
    return monitoring_ ? DeviceProfile::current().batteryLevel : -1.0f;
}

port::BatteryState Device::batteryState() const {
    return monitoring_ ? DeviceProfile::current().batteryState : port::BatteryState::Unknown;
}

// Resets only the state held here; the device profile keeps its values.
void Device::reset() {
    monitoring_ = false;
    orientation_ = DeviceOrientation::Portrait;
}

}  // namespace velto::port::ui
