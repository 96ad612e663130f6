#include "port/dispatch/timer_source.h"

#include <utility>

namespace velto::port {

SerialQueue& globalQueue() {
    // Never destroyed: work may still be queued on it while the process ends.
    static SerialQueue* queue = new SerialQueue("com.velto.global");
    return *queue;
}

std::shared_ptr<TimerSource> TimerSource::create(SerialQueue& queue) {
    return std::shared_ptr<TimerSource>(new TimerSource(queue));
}

TimerSource::TimerSource(SerialQueue& queue) : queue_(queue) {}

TimerSource::~TimerSource() {
    // Only reached when nothing is scheduled (a scheduled fire holds the source) or when the
    // main loop dropped the fire; either way there is nothing left to take off its schedule.
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

void TimerSource::setTimer(Clock::TimePoint start, Clock::Duration interval) {
    MainLoop::Id stale = 0;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        start_ = start;
        interval_ = interval;
        timerSet_ = true;
        stale = std::exchange(pending_, 0);
        if (resumed_) scheduleLocked();
    }
    if (stale) MainLoop::main().cancel(stale);
}

void TimerSource::setEventHandler(Handler handler) {
    Handler old;
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    old = std::exchange(handler_, std::move(handler));
}

void TimerSource::resume() {
    std::lock_guard lock(mutex_);
    if (cancelled_ || resumed_) return;
    resumed_ = true;
    if (timerSet_) scheduleLocked();
}

void TimerSource::cancel() {
    // Kept alive for the call: the scheduled fire may be what holds this source.
    auto keep = weak_from_this().lock();
    Handler dropped;
    MainLoop::Id pending = 0;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        dropped = std::move(handler_);
        handler_ = nullptr;
        pending = std::exchange(pending_, 0);
    }
    if (pending) MainLoop::main().cancel(pending);
}

bool TimerSource::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void TimerSource::scheduleLocked() {
    const Clock::TimePoint due = start_;
    auto self = shared_from_this();
    pending_ = MainLoop::main().postAt(due, [self, due] { self->fire(due); });
}

void TimerSource::fire(Clock::TimePoint due) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        pending_ = 0;
        if (interval_ > Clock::Duration::zero()) {
            // The next fire time after now on the source's phase: fires missed while the loop
            // was busy are skipped.
            const Clock::TimePoint now = Clock::current().now();
            Clock::TimePoint next = due + interval_;
            if (next <= now) next += ((now - next) / interval_ + 1) * interval_;
            start_ = next;
            scheduleLocked();
        }
        handler = handler_;
    }
    if (!handler) return;
    queue_.async([self = shared_from_this(), handler = std::move(handler)] {
        if (!self->isCancelled()) handler();
    });
}

}  // namespace velto::port
