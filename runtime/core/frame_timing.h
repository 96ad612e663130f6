#pragma once
// Frame timing: the time values of the frame clocks, the update and present counters that
// measure frame deltas and frames per second, and the performance clock whose milliseconds the
// page adapter's "onTick" receives. The runtime context owns one Performance and two counters;
// the player's update ticks them and the FPS board reads them. Time comes from the process
// Clock (wall time for the counters, monotonic time for Performance).
#include <cstdint>

#include "port/dispatch/clock.h"

namespace velto {

// Seconds and microseconds, the microseconds kept in 0..999999 and the sign carried by the
// seconds.
struct TimeValue {
    int64_t seconds = 0;
    int32_t micros = 0;

    static TimeValue fromMicros(int64_t micros);
    int64_t totalMicros() const { return seconds * 1000000 + micros; }
    double toSeconds() const { return double(seconds) + double(micros) * 1e-6; }
    TimeValue operator-(const TimeValue& other) const;
    TimeValue operator+(const TimeValue& other) const;
    bool operator==(const TimeValue&) const = default;

    // The wall-clock time now, as gettimeofday gives it (from the process Clock).
    static TimeValue wallNow();
};

class FpsCounter {
public:
    FpsCounter() = default;
    virtual ~FpsCounter() = default;

    // Counts one frame at now; true when the whole-number fps changed, which can only happen
    // once a full second has accumulated.
    bool tick(const TimeValue& now);
    // Back to "no tick yet"; the delta keeps the value of the last tick.
    void reset();
    int getRoundedFps() const { return int(fps_ + 0.5f); }

    float fps() const { return fps_; }
    const TimeValue& delta() const { return delta_; }
    int32_t frames() const { return frames_; }

private:
    TimeValue last_{-1, 0};
    TimeValue accumulated_;
    int32_t frames_ = 0;
    float fps_ = 0;
    TimeValue delta_;
};

class Performance {
public:
    void start();
    // Milliseconds since start; 0 when not started.
    double now() const;
    bool started() const { return started_; }

private:
    port::Clock::TimePoint start_{};
    bool started_ = false;
};

}  // namespace velto
