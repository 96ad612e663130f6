/*
 * Normalises times into seconds and microseconds, averages a frame rate over windows of at least
 * one second, and measures milliseconds since a start.
 */
#include "runtime/core/frame_timing.h"

#include <chrono>

namespace velto {

TimeValue TimeValue::fromMicros(int64_t micros) {
    TimeValue t;
    t.seconds = micros / 1000000;
    int64_t rest = micros % 1000000;
    // Division truncates toward zero, so a negative rest borrows a second to keep micros within 0
    // to 999999: -1 becomes seconds -1, micros 999999.
    if (rest < 0) {
        rest += 1000000;
        t.seconds -= 1;
    }
    t.micros = int32_t(rest);
    return t;
}

TimeValue TimeValue::operator-(const TimeValue& other) const {
    return fromMicros(totalMicros() - other.totalMicros());
}

TimeValue TimeValue::operator+(const TimeValue& other) const {
    return fromMicros(totalMicros() + other.totalMicros());
}

TimeValue TimeValue::wallNow() {
    auto since = port::Clock::current().wallNow().time_since_epoch();
    return fromMicros(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

bool FpsCounter::tick(const TimeValue& now) {
    // Negative seconds mark no earlier tick, as after reset(), so this call only sets the
    // baseline.
    if (last_.seconds < 0) {
        last_ = now;
        return false;
    }
    ++frames_;
    delta_ = now - last_;
    accumulated_ = accumulated_ + delta_;
    last_ = now;
    if (accumulated_.seconds < 1) return false;
    const float newFps = float(double(frames_) / accumulated_.toSeconds());
    // Rates are compared rounded: going from 59.6 to 60.4 returns false, as both give 60.
    const bool changed = int(newFps + 0.5f) != int(fps_ + 0.5f);
    fps_ = newFps;
    frames_ = 0;
    accumulated_ = {};
    return changed;
}

void FpsCounter::reset() {
    last_ = {-1, 0};
    accumulated_ = {};
    frames_ = 0;
    fps_ = 0;
}

void Performance::start() {
    start_ = port::Clock::current().now();
    started_ = true;
}

double Performance::now() const {
    if (!started_) return 0.0;
    // Counting in nanoseconds keeps fractions of a millisecond: 1500000 gives 1.5.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(port::Clock::current().now() - start_);
    return double(ns.count()) / 1e6;
}

}  // namespace velto
