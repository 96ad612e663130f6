#pragma once
// What the app can learn about the phone it runs on: model and machine names, system name and
// version, phone or pad, screen size and scale, physical memory, battery. Read by port/ui's
// screen and device, the runtime's memory status and the channel SDK's device reports; set by
// the host program at start and by tests. Memory figures of the running process come from /proc.
#include <cstdint>
#include <string>

namespace velto::port {

enum class BatteryState { Unknown, Unplugged, Charging, Full };
// The kind of device the interface is laid out for.
enum class UserInterfaceIdiom { Phone, Pad };

struct DeviceProfile {
    std::string name = "Velto Phone";  // the user's name for the device
    std::string model = "Phone";
    std::string localizedModel = "Phone";
    std::string machine = "Phone12,1";  // hardware identifier
    std::string systemName = "PhoneOS";
    std::string systemVersion = "14.0";  // the phone platform's form, major 10 or more
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    double screenWidth = 375;            // points, portrait
    double screenHeight = 667;
    double screenScale = 2;              // pixels per point
    uint64_t physicalMemory = 0;         // bytes; 0 in a profile means "this machine's"
    float batteryLevel = 1.0f;           // 0..1, or -1 when unknown
    BatteryState batteryState = BatteryState::Full;

    // The process-wide profile (with physicalMemory filled in).
    static DeviceProfile current();
    // Replaces the whole profile: the host's options, or a test overriding everything. Out of
    // range values are brought into range (screen sides and scale at least 1, battery level
    // within 0..1 or -1).
    static void set(const DeviceProfile& profile);
    static void setScreen(double widthPoints, double heightPoints, double scale);
    static void setBattery(float level, BatteryState state);
    // Back to the defaults above (tests).
    static void reset();

    // Leading number of systemVersion ("14.0" -> 14); 0 when it has none.
    int systemMajorVersion() const;
};

// Sets a profile for a scope and puts the previous one back (tests).
class ScopedDeviceProfile {
public:
    explicit ScopedDeviceProfile(const DeviceProfile& profile)
        : saved_(DeviceProfile::current()) {
        DeviceProfile::set(profile);
    }
    ~ScopedDeviceProfile() { DeviceProfile::set(saved_); }
    ScopedDeviceProfile(const ScopedDeviceProfile&) = delete;
    ScopedDeviceProfile& operator=(const ScopedDeviceProfile&) = delete;

private:
    DeviceProfile saved_;
};

// Bytes of RAM this process uses now (resident set); 0 if unknown.
uint64_t residentMemory();
// Bytes of RAM the system could still give; 0 if unknown.
uint64_t availableMemory();

}  // namespace velto::port
