#pragma once
// The one source of time for the whole process. Everything that waits, schedules or stamps goes
// through the current Clock: the real clock in the product, a virtual clock in tests, so that
// time-based behaviour is deterministic and a two-minute timer takes no real time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace velto::port {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    // Monotonic time since an arbitrary origin; what run loops, timers and frame timing use.
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Wall-clock time (UTC), what log stamps and dates use.
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
    // True for a clock that moves only when told (run loops never sleep on it).
    virtual bool isVirtual() const = 0;

    // The process-wide clock; the real clock unless a test installed another.
    static Clock& current();
    // Installs clock as the process-wide clock (nullptr puts the real clock back). The caller
    // keeps ownership and must uninstall it before destroying it.
    static void install(Clock* clock);
};

class RealClock final : public Clock {
public:
    TimePoint now() const override;
    std::chrono::system_clock::time_point wallNow() const override;
    bool isVirtual() const override { return false; }
    static RealClock& instance();
};

// Starts at a fixed point (wall time 2024-01-01 00:00:00 UTC unless told otherwise; monotonic
// time 1000 s) and moves only through advance(); thread-safe.
class VirtualClock final : public Clock {
public:
    VirtualClock();
    explicit VirtualClock(std::chrono::system_clock::time_point wallStart);
    TimePoint now() const override;
    std::chrono::system_clock::time_point wallNow() const override;
    bool isVirtual() const override { return true; }
    // Moves both times forward by d; zero or negative steps do nothing.
    void advance(Duration d);
    void setWall(std::chrono::system_clock::time_point wall);

    // Called on the advancing thread after each advance(), so that a run loop blocked in run()
    // can look at its deadlines again. Listeners run outside the clock's lock.
    uint64_t addAdvanceListener(std::function<void()> fn);
    void removeAdvanceListener(uint64_t token);

private:
    mutable std::mutex mutex_;
    TimePoint now_;
    std::chrono::system_clock::time_point wall_;
    uint64_t nextListener_ = 0;
    std::map<uint64_t, std::function<void()>> listeners_;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { Clock::install(&clock); }
    ~ScopedClock() { Clock::install(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace velto::port
