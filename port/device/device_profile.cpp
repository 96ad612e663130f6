/*
 * Keeps one process-wide profile behind a mutex and works out memory figures from sysconf and
 * /proc. The setters bring screen and battery numbers into range before storing them, so readers
 * get a copy whose numbers need no further check. The two memory functions at the end share no
 * state with the profile and read /proc afresh on each call.
 */
#include "port/device/device_profile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace velto::port {

namespace {

std::mutex& profileMutex() {
    static std::mutex m;
    return m;
}
// The returned reference may be used only while profileMutex is held; current() copies the value
// out for that reason.
DeviceProfile& profile() {
    static DeviceProfile p;
    return p;
}

uint64_t machineMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, which would become a huge number once cast to unsigned, so
    // both values are tested first.
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

// NaN and infinity also become 1, as does 0.5; 2.5 stays as it is.
double atLeastOne(double v) { return std::isfinite(v) && v >= 1 ? v : 1; }

float validLevel(float level) {
    if (!std::isfinite(level) || level < 0) return -1.0f;
    return level > 1 ? 1.0f : level;
}

}  // namespace

DeviceProfile DeviceProfile::current() {
    DeviceProfile p;
    {
        std::lock_guard lock(profileMutex());
        p = profile();
    }
    // Filled in on the copy, so the stored profile keeps its 0.
    if (p.physicalMemory == 0) p.physicalMemory = machineMemory();
    return p;
}

void DeviceProfile::set(const DeviceProfile& next) {
    DeviceProfile p = next;
    p.screenWidth = atLeastOne(p.screenWidth);
    p.screenHeight = atLeastOne(p.screenHeight);
    p.screenScale = atLeastOne(p.screenScale);
    p.batteryLevel = validLevel(p.batteryLevel);
    std::lock_guard lock(profileMutex());
    profile() = std::move(p);
}

void DeviceProfile::setScreen(double widthPoints, double heightPoints, double scale) {
    std::lock_guard lock(profileMutex());
    profile().screenWidth = atLeastOne(widthPoints);
    profile().screenHeight = atLeastOne(heightPoints);
    profile().screenScale = atLeastOne(scale);
}

void DeviceProfile::setBattery(float level, BatteryState state) {
    std::lock_guard lock(profileMutex());
    profile().batteryLevel = validLevel(level);
    profile().batteryState = state;
}

void DeviceProfile::reset() {
    std::lock_guard lock(profileMutex());
    profile() = DeviceProfile{};
}

int DeviceProfile::systemMajorVersion() const {
    int major = 0;
    for (char c : systemVersion) {
        if (c < '0' || c > '9') break;
        // Tested before the multiplication, so the result never passes 100000 * 10 + 9 = 1000009,
        // which fits an int.
        if (major > 100000) break;  // a version, not a number to overflow on
        major = major * 10 + (c - '0');
    }
    return major;
}

uint64_t residentMemory() {
    FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f) return 0;
    unsigned long long total = 0, resident = 0;
    // The first two fields of statm count pages, not bytes: 5000 resident pages of 4096 bytes give
    // 20480000.
    int n = std::fscanf(f, "%llu %llu", &total, &resident);
    std::fclose(f);
    long page = sysconf(_SC_PAGESIZE);
    return n == 2 && page > 0 ? uint64_t(resident) * uint64_t(page) : 0;
}

uint64_t availableMemory() {
    FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return 0;
    char line[256];
    uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v = 0;
        // Other lines fail on the literal text and give 0 matches, so the loop goes on; if none
        // matches, kb stays 0.
        if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
            kb = v;
            break;
        }
    }
    std::fclose(f);
    return kb * 1024;
}

}  // namespace velto::port
