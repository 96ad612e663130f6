/*
 * Builds timers out of single posts to the main loop. A due post calls onDue(), which for a
 * repeating timer posts the next one before firing; moving the fire date replaces the outstanding
 * post. A map holds a strong reference from scheduling until invalidate(), while the posts hold
 * weak ones.
 */
#include "port/dispatch/timer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace velto::port {

namespace {

// The run loop's hold on valid timers.
std::unordered_map<const Timer*, std::shared_ptr<Timer>>& liveTimers() {
    static auto* timers = new std::unordered_map<const Timer*, std::shared_ptr<Timer>>;
    return *timers;
}

}  // namespace

Clock::TimePoint Timer::distantFuture() { return Clock::TimePoint::max(); }

std::shared_ptr<Timer> Timer::scheduledTimer(double seconds, bool repeats, Block block) {
    Clock::Duration interval = MainLoop::kMinTimerInterval;
    // NaN fails the self-comparison and, like zero or a negative value, keeps the minimum
    // interval; infinity is capped to 1e9 seconds before the conversion.
    if (seconds == seconds && seconds > 0) {
        const double capped = std::min(seconds, 1e9);
        interval = std::max(interval, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(capped)));
    }
    std::shared_ptr<Timer> t(new Timer(interval, repeats, std::move(block)));
    liveTimers()[t.get()] = t;
    t->fireDate_ = Clock::current().now() + interval;
    t->schedule();
    return t;
}

Timer::Timer(Clock::Duration interval, bool repeats, Block block)
    : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

Timer::~Timer() {
    if (pending_) MainLoop::main().cancel(pending_);
}

double Timer::timeInterval() const { return std::chrono::duration<double>(interval_).count(); }

void Timer::schedule() {
    if (pending_) MainLoop::main().cancel(pending_);
    pending_ = 0;
    if (!valid_ || fireDate_ == distantFuture()) return;
    std::weak_ptr<Timer> weak = weak_from_this();
    pending_ = MainLoop::main().postAt(fireDate_, [weak] {
        if (auto t = weak.lock()) {
            t->pending_ = 0;
            t->onDue();
        }
    });
}

void Timer::setFireDate(Clock::TimePoint date) {
    if (!valid_) return;
    fireDate_ = date;
    schedule();
}

void Timer::onDue() {
    if (!valid_) return;
    if (repeats_) {
        // The next fire keeps the phase of this one and skips what is already past.
        const Clock::TimePoint now = Clock::current().now();
        Clock::TimePoint next = fireDate_ + interval_;
        // With a fire date of 10, an interval of 3 and now at 20, next starts at 13 and gains 3 *
        // (7 / 3 + 1) = 9, giving 22, strictly after now.
        if (next <= now) next += interval_ * ((now - next) / interval_ + 1);
        fireDate_ = next;
        // Posted before the block runs, so a block that moves the fire date or invalidates the
        // timer has the last word.
        schedule();
    }
    fire();
}

void Timer::fire() {
    if (!valid_) return;
    std::shared_ptr<Timer> keep = shared_from_this();  // the block may invalidate it
    // Copied because invalidate() clears block_, either just below for a one-shot timer or from
    // inside the running block.
    Block block = block_;
    if (!repeats_) invalidate();
    if (block) block(*this);
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (pending_) MainLoop::main().cancel(pending_);
    pending_ = 0;
    block_ = nullptr;
    liveTimers().erase(this);  // may release the last hold: callers keep a reference meanwhile
}

}  // namespace velto::port
