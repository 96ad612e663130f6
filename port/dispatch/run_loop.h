#pragma once
// The main run loop: owns the process's main queue, after-delay blocks and timers, and runs them
// on the main thread in deadline order. Workers, serial queues, the display link and the test
// frame driver post into it; it reads all time from the current Clock (port/dispatch/clock.h).
#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "port/dispatch/clock.h"

namespace velto::port {

class MainLoop {
public:
    using Fn = std::function<void()>;
    using Duration = Clock::Duration;
    using TimePoint = Clock::TimePoint;
    // Names a scheduled item; 0 is never handed out, and ids are not reused, not even across
    // reset(), so a stale id can only miss.
    using Id = uint64_t;

    // Repeating timers fire at most this often, so that a zero interval cannot spin the loop.
    static constexpr Duration kMinTimerInterval = std::chrono::microseconds(100);

    // A loop belongs to the thread that creates it: only that thread may run it.
    MainLoop();
    // Drops whatever is still pending without running it.
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // The process's loop, created on first use by the calling thread (so the program's main
    // thread must touch it before workers do). It lives until the process ends.
    static MainLoop& main();
    // True on the thread that owns main().
    static bool isMainThread();
    bool isOwnerThread() const;

    // Drops every pending block and timer without running it, clears a pending stop() and makes
    // the calling thread the owner. Tests call it between cases (the frame driver does).
    void reset();

    // Main-queue block: runs on the owner thread, in the order posted. Any thread may post.
    void post(Fn fn);
    // After-delay block; a negative delay counts as zero. Any thread may schedule.
    Id postAfter(Duration delay, Fn fn);
    Id postAt(TimePoint deadline, Fn fn);
    // First fire after one interval; a repeating timer keeps its phase and skips fire times that
    // were missed while the loop was busy, as the platform's timers do.
    Id addTimer(Duration interval, bool repeats, Fn fn);
    // Cancels an after-delay block or invalidates a timer (also from inside its own callback).
    // Returns false when the id is unknown, already ran or was already cancelled.
    bool cancel(Id id);
    bool invalidate(Id id) { return cancel(id); }
    bool isPending(Id id) const;

    // Runs what is due now without blocking: posted blocks (including those posted by the blocks
    // it runs) and timed items with deadlines up to the clock's time at the call, in order of
    // (deadline, sequence). Returns the number of items run. Off the owner thread it runs
    // nothing. A block that posts itself again every time keeps this call busy for good; yield
    // with postAfter instead.
    size_t runOnce();
    // Pumps until pred() holds or realBound of real time has passed (real I/O in tests).
    // Returns whether pred() held.
    bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds realBound);
    // Runs until stop(), sleeping until the next deadline or posted work. On a virtual clock it
    // never sleeps on time: it wakes when work is posted or the clock is advanced.
    void run();
    // Makes run() return after the item in progress; any thread.
    void stop();

    // Earliest deadline among after-delay blocks and timers (posted blocks are always due).
    std::optional<TimePoint> nextDeadline() const;
    bool hasPostedWork() const;
    size_t pendingCount() const;

private:
    struct Key {
        TimePoint deadline;
        uint64_t seq;
        auto operator<=>(const Key&) const = default;
    };
    struct Posted {
        Key key;
        Fn fn;
    };
    struct Timed {
        Key key;
        std::shared_ptr<Fn> fn;
        Duration interval{};
        bool repeats = false;
        bool scheduled = false;
    };

    Id scheduleLocked(TimePoint deadline, Fn fn, Duration interval, bool repeats);
    void rescheduleRepeating(Id id);
    void waitForWork(std::chrono::steady_clock::time_point realLimit, bool forRun,
                     std::optional<uint64_t> since = std::nullopt);
    void wakeLocked();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t wakeups_ = 0;
    uint64_t seq_ = 0;
    Id nextId_ = 0;
    std::deque<Posted> posts_;
    std::map<Key, Id> schedule_;
    std::unordered_map<Id, Timed> timers_;
    std::atomic<std::thread::id> owner_;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace velto::port
