#pragma once
// The player's low-memory flag: set when the platform posts its memory warning, cleared only
// once the process's resident memory has fallen below 40 % of the device's physical memory.
// The player makes one at each start and polls it on every display-link update; the flag goes
// on to the image cache. Observes port/ui's memory-warning notification; reads port/device's
// profile (physical memory) and the resident size (/proc/self/statm). Main thread only.
#include <cstdint>
#include <functional>

#include "port/dispatch/notification_center.h"
#include "runtime/core/service_slots.h"

namespace velto {

class MemoryUsageInfo final : public MemoryStatusService {
public:
    // The process's resident bytes now; 0 when they cannot be had.
    using ResidentReader = std::function<uint64_t()>;

    // Both flags clear, the physical memory read once, and the warning observed. The reader
    // defaults to the process's own resident size.
    explicit MemoryUsageInfo(ResidentReader resident = {});
    ~MemoryUsageInfo() override;
    MemoryUsageInfo(const MemoryUsageInfo&) = delete;
    MemoryUsageInfo& operator=(const MemoryUsageInfo&) = delete;

    // A warning arrived: the next poll sees it.
    void handleMemoryWarning() { didReceiveMemoryWarning_ = true; }
    // The device's physical memory in MiB.
    static double getTotalMemorySize();
    // The resident size in MiB; 0 when the reading fails.
    double usedMemory() const;
    // The flag after this poll: a pending warning sets it (and is consumed); while set, it
    // clears once the resident size is below 40 % of physical memory.
    bool lowMemory() override;

    double totalMemory() const { return totalMemory_; }

private:
    ResidentReader resident_;
    port::NotificationCenter::Token observer_ = 0;
    bool didReceiveMemoryWarning_ = false;
    bool lowMemory_ = false;
    double totalMemory_ = 0;
};

}  // namespace velto
