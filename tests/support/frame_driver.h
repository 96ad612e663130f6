#pragma once
// The frame driver: runs the main run loop on a virtual clock for tests, one display refresh at
// a time or across any span of time, running every timer, after-delay block and display-link
// tick on the way in deadline order. Tests own it; it drives port/dispatch's MainLoop and Clock.
#include <chrono>
#include <cstdint>
#include <functional>

#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "tests/support/real_time_bound.h"

namespace velto::test {

// A new virtual clock that is never destroyed while the process runs: for tests that install a
// clock of their own while process-lifetime threads may read the current one.
port::VirtualClock& retainedVirtualClock();

class FrameDriver {
public:
    // Installs its own virtual clock and resets loop (dropping work left by earlier tests).
    explicit FrameDriver(port::MainLoop& loop = port::MainLoop::main());
    // Resets the loop again, so that no block that captured a test's locals outlives the test,
    // and puts the real clock back.
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    port::VirtualClock& clock() { return clock_; }
    port::MainLoop& loop() { return loop_; }
    port::Clock::TimePoint now() const { return clock_.now(); }
    // Index of the latest display refresh at or before now.
    int64_t refresh() const;

    // Runs what is due now without moving time.
    size_t runDue();
    // Moves to the next display refresh (exactly one 60 Hz refresh when on one) and runs
    // everything due up to it.
    void step();
    void step(int frames);
    // Moves time forward by d, stopping at every deadline on the way to run what is due there.
    void advance(port::Clock::Duration d);
    void advanceTo(port::Clock::TimePoint t);
    // Pumps the loop (without moving virtual time) until pred holds or realBound passes; for
    // completions from real threads. Returns whether pred held.
    bool pumpUntil(const std::function<bool()>& pred,
                   std::chrono::milliseconds realBound = kRealTimeBound);

private:
    // Outlives the driver (see frame_driver.cpp): never destroyed while the process runs.
    port::VirtualClock& clock_;
    port::MainLoop& loop_;
    port::Clock* previous_;
};

}  // namespace velto::test
