#pragma once
// The device's model name as the SDK reports it: the hardware machine identifier of port/device's
// DeviceProfile mapped to a marketing name for the models the table knows, otherwise the
// identifier itself.
#include <string>
#include <string_view>

namespace velto::channel_sdk {

class DeveicePlatform {
public:
    // The name for DeviceProfile::current().machine.
    static std::string platform();
    // The name for a machine identifier.
    static std::string platform(std::string_view machine);
};

}  // namespace velto::channel_sdk
