#pragma once
// Timers on the main run loop, with a fire date that callers move: the platform's timer as the
// SDK's screens use it (scheduled with a block, repeating or not, paused by moving the fire date
// to the distant future and resumed by moving it to now). The run loop keeps a valid timer alive
// (callers may hold it weakly); invalidate() lets it go. Time comes from the current Clock.
// Main thread only.
#include <functional>
#include <memory>

#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"

namespace velto::port {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Schedules on MainLoop::main(); the first fire is one interval from now. Intervals below
    // MainLoop::kMinTimerInterval count as that.
    static std::shared_ptr<Timer> scheduledTimer(double seconds, bool repeats, Block block);
    // A fire date that never comes: a timer there stays valid and does not fire.
    static Clock::TimePoint distantFuture();

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Moves the next fire. A repeating timer fires there and then every interval after it
    // (fire dates missed while the loop was busy are skipped). Does nothing once invalid.
    void setFireDate(Clock::TimePoint date);
    Clock::TimePoint fireDate() const { return fireDate_; }
    double timeInterval() const;
    bool repeats() const { return repeats_; }
    bool isValid() const { return valid_; }
    // Fires now, out of turn, keeping the schedule (a non-repeating timer becomes invalid).
    void fire();
    // Stops for good and drops the block; safe from inside the block.
    void invalidate();

private:
    Timer(Clock::Duration interval, bool repeats, Block block);
    void schedule();
    void onDue();

    Clock::Duration interval_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
    Clock::TimePoint fireDate_;
    MainLoop::Id pending_ = 0;
};

}  // namespace velto::port
