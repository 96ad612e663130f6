#include "tests/support/frame_driver.h"

#include <memory>
#include <mutex>
#include <vector>

#include "port/dispatch/display_link.h"

namespace velto::test {

using port::Clock;
using port::DisplayLink;

// Threads that live for the whole process (the URL session's network thread) may still be
// reading the clock they fetched just before a test uninstalled it, so a test's clock is never
// destroyed: each is kept, reachable, until the process ends.
port::VirtualClock& retainedVirtualClock() {
    static std::mutex mutex;
    static auto* clocks = new std::vector<std::unique_ptr<port::VirtualClock>>;
    std::lock_guard lock(mutex);
    clocks->push_back(std::make_unique<port::VirtualClock>());
    return *clocks->back();
}

FrameDriver::FrameDriver(port::MainLoop& loop)
    : clock_(retainedVirtualClock()), loop_(loop), previous_(&Clock::current()) {
    // The previous clock goes back on destruction, unless it was the real one (install(nullptr)).
    if (previous_ == &port::RealClock::instance()) previous_ = nullptr;
    Clock::install(&clock_);
    loop_.reset();
}

FrameDriver::~FrameDriver() {
    loop_.reset();
    Clock::install(previous_);
}

int64_t FrameDriver::refresh() const { return DisplayLink::refreshIndexAtOrBefore(clock_.now()); }

size_t FrameDriver::runDue() { return loop_.runOnce(); }

void FrameDriver::step() { advanceTo(DisplayLink::refreshTime(refresh() + 1)); }

void FrameDriver::step(int frames) {
    for (int i = 0; i < frames; ++i) step();
}

void FrameDriver::advance(Clock::Duration d) {
    if (d < Clock::Duration::zero()) d = Clock::Duration::zero();
    advanceTo(clock_.now() + d);
}

void FrameDriver::advanceTo(Clock::TimePoint target) {
    loop_.runOnce();
    for (;;) {
        auto next = loop_.nextDeadline();
        if (!next || *next > target) break;
        if (*next > clock_.now()) clock_.advance(*next - clock_.now());
        loop_.runOnce();
    }
    if (target > clock_.now()) clock_.advance(target - clock_.now());
    loop_.runOnce();
}

bool FrameDriver::pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds realBound) {
    return loop_.runUntil(pred, realBound);
}

}  // namespace velto::test
