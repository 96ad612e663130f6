#include "port/dispatch/clock.h"

#include <atomic>
#include <vector>

namespace velto::port {

namespace {
std::atomic<Clock*> gInstalled{nullptr};

// 2024-01-01 00:00:00 UTC: a fixed wall start keeps dates in test output stable.
constexpr std::chrono::seconds kDefaultWallStart{1704067200};
// The monotonic scale starts away from zero so that a zero time point stays free to mean
// "never" in the code above, and on a whole second so that refreshes line up with it.
constexpr std::chrono::seconds kVirtualStart{1000};
}  // namespace

Clock& Clock::current() {
    Clock* c = gInstalled.load(std::memory_order_acquire);
    return c ? *c : RealClock::instance();
}

void Clock::install(Clock* clock) { gInstalled.store(clock, std::memory_order_release); }

Clock::TimePoint RealClock::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

std::chrono::system_clock::time_point RealClock::wallNow() const {
    return std::chrono::system_clock::now();
}

RealClock& RealClock::instance() {
    // Never destroyed: threads of the network engine, audio and decoders may still read the time
    // while the process exits, after static destructors have run.
    static RealClock& clock = *new RealClock;
    return clock;
}

VirtualClock::VirtualClock() : VirtualClock(std::chrono::system_clock::time_point(kDefaultWallStart)) {}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point wallStart)
    : now_(TimePoint(kVirtualStart)), wall_(wallStart) {}

Clock::TimePoint VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::system_clock::time_point VirtualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

void VirtualClock::advance(Duration d) {
    // Monotonic time never runs backwards; a negative step is a caller's mistake, not a rewind.
    if (d <= Duration::zero()) return;
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(mutex_);
        now_ += d;
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
        listeners.reserve(listeners_.size());
        for (auto& [token, fn] : listeners_) listeners.push_back(fn);
    }
    for (auto& fn : listeners) fn();
}

void VirtualClock::setWall(std::chrono::system_clock::time_point wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

uint64_t VirtualClock::addAdvanceListener(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    uint64_t token = ++nextListener_;
    listeners_.emplace(token, std::move(fn));
    return token;
}

void VirtualClock::removeAdvanceListener(uint64_t token) {
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(token);
    if (it == listeners_.end()) return;
    dropped = std::move(it->second);
    listeners_.erase(it);
}

}  // namespace velto::port
