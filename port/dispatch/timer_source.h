#pragma once
// Global queues and timer sources: the platform's dispatch timers for work that should not wait
// on the main thread's run loop to be handed out. A timer source is made suspended on a queue,
// given its start, interval and event handler, then resumed; from then on its handler runs on
// that queue at the start and every interval after it, until the source is cancelled. A source
// that runs is kept alive by the system (as the platform's are), so its owner may drop it; cancel
// lets it go.
//
// Deadlines are kept on MainLoop::main()'s schedule, which reads the current Clock: in tests a
// virtual clock moves them (a frame driver's advance fires them at their times) and only the
// handler's own work runs on the queue's thread. Fire times missed while the loop was busy are
// skipped, so a late source fires once and keeps its phase.
#include <functional>
#include <memory>
#include <mutex>

#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "port/dispatch/serial_queue.h"

namespace velto::port {

// The process's global queue of default priority: work items run off the main thread, one at a
// time and in order (nothing here needs the platform's concurrency). It lives until the process
// ends.
SerialQueue& globalQueue();

class TimerSource : public std::enable_shared_from_this<TimerSource> {
public:
    using Handler = std::function<void()>;

    // Suspended: nothing fires before resume(). The queue must outlive the source.
    static std::shared_ptr<TimerSource> create(SerialQueue& queue);
    // Cancels.
    ~TimerSource();
    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;

    // The first fire at start (now or past: at once), then every interval; an interval not above
    // 0 fires once. Setting it again on a running source moves the schedule. Any thread.
    void setTimer(Clock::TimePoint start, Clock::Duration interval);
    void setEventHandler(Handler handler);
    // Starts the schedule; a second resume does nothing.
    void resume();
    // No fire is handed to the queue from now on and the handler is dropped (with what it holds);
    // a handler already running on the queue finishes. Any thread, also from the handler.
    void cancel();
    bool isCancelled() const;

private:
    explicit TimerSource(SerialQueue& queue);
    void scheduleLocked();
    void fire(Clock::TimePoint due);

    SerialQueue& queue_;
    mutable std::mutex mutex_;
    Handler handler_;
    Clock::TimePoint start_{};
    Clock::Duration interval_{};
    bool timerSet_ = false;
    bool resumed_ = false;
    bool cancelled_ = false;
    MainLoop::Id pending_ = 0;
};

}  // namespace velto::port
