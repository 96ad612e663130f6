#pragma once
// The display link: calls its owner back on the main run loop at the display's refreshes
// (60 Hz; refresh k happens at k/60 s on the current Clock's scale). The runtime's frame ticker
// and the test frame driver use it; it schedules itself as after-delay items on a MainLoop.
#include <cstdint>
#include <functional>
#include <memory>

#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"

namespace velto::port {

// Lives on the main thread (like the platform's, it is not thread-safe). It may be invalidated
// or destroyed from inside its own callback.
class DisplayLink {
public:
    using Callback = std::function<void(DisplayLink&)>;
    static constexpr int kRefreshRate = 60;

    explicit DisplayLink(Callback callback);
    // Invalidates.
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Fires on every n-th refresh, counted from the first refresh it fires on; n < 1 counts as 1.
    void setFrameInterval(int n);
    int frameInterval() const;
    // A paused link skips refreshes; on resuming it fires at the next refresh.
    void setPaused(bool paused);
    bool isPaused() const;

    // Adds the link to MainLoop::main(); the first firing is at the next refresh strictly after
    // now. A link joins one loop once; later calls do nothing.
    void start();
    void addToRunLoop(MainLoop& loop);
    // Stops for good; the link must be invalidated before the loop it runs on is destroyed.
    void invalidate();
    bool isValid() const;

    // Time of the refresh it last fired on (a zero time point before the first firing). A loop
    // that was too busy fires once, on the latest refresh in step, and skips the rest.
    Clock::TimePoint timestamp() const;
    // Time between two display refreshes, whatever the frame interval.
    Clock::Duration duration() const;
    // How many times the callback has run.
    uint64_t frameCount() const;

    static Clock::Duration refreshPeriod();
    static Clock::TimePoint refreshTime(int64_t k);
    // The latest refresh at or before t (times before zero count as zero).
    static int64_t refreshIndexAtOrBefore(Clock::TimePoint t);

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& st, int64_t k);
    static void fire(const std::shared_ptr<State>& st);
    static void unschedule(State& st);

    std::shared_ptr<State> state_;
};

}  // namespace velto::port
