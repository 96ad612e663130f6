#include "runtime/platform/memory_usage_info.h"

#include "port/device/device_profile.h"
#include "port/ui/core/application.h"
#include "runtime/core/logger.h"

namespace velto {

namespace {

constexpr double kBytesToMiB = 9.5367431640625e-7;  // 1 / 1048576
// The flag clears below this share of physical memory.
constexpr double kClearShare = 0.4;

void platformLine(const char* text) { logToConsole(getThreadId(), logTag(LogInfo), text); }

}  // namespace

MemoryUsageInfo::MemoryUsageInfo(ResidentReader resident)
    : resident_(resident ? std::move(resident) : ResidentReader(port::residentMemory)),
      totalMemory_(getTotalMemorySize()) {
    observer_ = port::NotificationCenter::defaultCenter().addObserver(
        port::ui::kApplicationDidReceiveMemoryWarningNotification,
        [this](const port::Notification&) { handleMemoryWarning(); });
}

MemoryUsageInfo::~MemoryUsageInfo() { port::NotificationCenter::defaultCenter().removeObserver(observer_); }

double MemoryUsageInfo::getTotalMemorySize() {
    return double(port::DeviceProfile::current().physicalMemory) * kBytesToMiB;
}

double MemoryUsageInfo::usedMemory() const { return double(resident_()) * kBytesToMiB; }

bool MemoryUsageInfo::lowMemory() {
    if (!lowMemory_) {
        if (didReceiveMemoryWarning_) {
            lowMemory_ = true;
            platformLine("_lowMemory = true;");
            didReceiveMemoryWarning_ = false;
        }
        return lowMemory_;
    }
    // A warning that arrives while the flag is already set adds nothing: it is consumed, and the
    // resident size is checked as at any other poll, so the flag can still clear.
    didReceiveMemoryWarning_ = false;
    if (usedMemory() < totalMemory_ * kClearShare) {
        lowMemory_ = false;
        platformLine("_lowMemory = false;");
    }
    return lowMemory_;
}

}  // namespace velto
