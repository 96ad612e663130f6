/*
 * Matches a machine identifier against a chain of case-sensitive tests, first hit wins, and the
 * overload without arguments feeds that chain from the current device profile.
 */
#include "channel_sdk/api/deveice_platform.h"

#include "port/device/device_profile.h"

namespace velto::channel_sdk {

std::string DeveicePlatform::platform() { return platform(port::DeviceProfile::current().machine); }

std::string DeveicePlatform::platform(std::string_view machine) {
    // Tested in this order: the prefixes come before the exact names that share them.
    if (machine.starts_with("iPhone3")) return "iPhone 4";
    if (machine == "iPhone4,1") return "iPhone 4S";
    if (machine == "iPhone5,1" || machine == "iPhone5,2") return "iPhone 5";
    if (machine == "iPhone5,3" || machine == "iPhone5,4") return "iPhone 5C";
    if (machine.starts_with("iPhone6")) return "iPhone 5S";
    // Compared in full because the digit after the comma picks the model: a prefix test on
    // "iPhone7" would give both sizes one name.
    if (machine == "iPhone7,1") return "iPhone 6 Plus";
    if (machine == "iPhone7,2") return "iPhone 6";
    if (machine == "i386" || machine == "x86_64") return "Simulator";
    return std::string(machine);
}

}  // namespace velto::channel_sdk
