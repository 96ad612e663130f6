#include "port/dispatch/display_link.h"

#include <algorithm>

namespace velto::port {

namespace {
constexpr int64_t kNanosPerSecond = 1'000'000'000;
}  // namespace

// Shared with the loop items that fire it, so that destroying the link inside its own callback
// leaves the callback alive until it returns.
struct DisplayLink::State {
    DisplayLink* owner = nullptr;
    Callback callback;
    MainLoop* loop = nullptr;
    MainLoop::Id pending = 0;
    int interval = 1;
    bool paused = false;
    bool valid = true;
    bool firing = false;
    int64_t nextRefresh = 0;
    int64_t lastRefresh = -1;
    Clock::TimePoint timestamp{};
    uint64_t frames = 0;
};

DisplayLink::DisplayLink(Callback callback) : state_(std::make_shared<State>()) {
    state_->owner = this;
    state_->callback = std::move(callback);
}

DisplayLink::~DisplayLink() {
    invalidate();
    state_->owner = nullptr;
}

Clock::Duration DisplayLink::refreshPeriod() { return Clock::Duration(kNanosPerSecond / kRefreshRate); }

Clock::TimePoint DisplayLink::refreshTime(int64_t k) {
    // Split so that k * 1e9 cannot overflow for any uptime.
    const int64_t seconds = k / kRefreshRate;
    const int64_t rest = k % kRefreshRate;
    return Clock::TimePoint(Clock::Duration(seconds * kNanosPerSecond + rest * kNanosPerSecond / kRefreshRate));
}

int64_t DisplayLink::refreshIndexAtOrBefore(Clock::TimePoint t) {
    const int64_t ns = std::max<int64_t>(0, t.time_since_epoch().count());
    // An estimate within one refresh of the answer, then settled against refreshTime itself so
    // that the two can never disagree about rounding.
    int64_t k = ns / kNanosPerSecond * kRefreshRate + ns % kNanosPerSecond * kRefreshRate / kNanosPerSecond;
    while (refreshTime(k + 1) <= t) ++k;
    while (k > 0 && refreshTime(k) > t) --k;
    return k;
}

void DisplayLink::setFrameInterval(int n) {
    State& st = *state_;
    const int interval = std::max(1, n);
    if (interval == st.interval) return;
    st.interval = interval;
    // While firing, the next refresh is chosen after the callback returns.
    if (st.firing || st.pending == 0 || st.lastRefresh < 0) return;
    unschedule(st);
    const int64_t after = refreshIndexAtOrBefore(Clock::current().now()) + 1;
    schedule(state_, std::max(st.lastRefresh + interval, after));
}

int DisplayLink::frameInterval() const { return state_->interval; }

void DisplayLink::setPaused(bool paused) {
    State& st = *state_;
    if (paused == st.paused) return;
    st.paused = paused;
    if (paused) {
        unschedule(st);
    } else if (st.valid && st.loop) {
        schedule(state_, refreshIndexAtOrBefore(Clock::current().now()) + 1);
    }
}

bool DisplayLink::isPaused() const { return state_->paused; }

void DisplayLink::start() { addToRunLoop(MainLoop::main()); }

void DisplayLink::addToRunLoop(MainLoop& loop) {
    State& st = *state_;
    if (!st.valid || st.loop) return;
    st.loop = &loop;
    if (!st.paused) schedule(state_, refreshIndexAtOrBefore(Clock::current().now()) + 1);
}

void DisplayLink::invalidate() {
    State& st = *state_;
    unschedule(st);
    st.valid = false;
    st.loop = nullptr;
}

bool DisplayLink::isValid() const { return state_->valid; }

Clock::TimePoint DisplayLink::timestamp() const { return state_->timestamp; }

Clock::Duration DisplayLink::duration() const { return refreshPeriod(); }

uint64_t DisplayLink::frameCount() const { return state_->frames; }

void DisplayLink::schedule(const std::shared_ptr<State>& st, int64_t k) {
    st->nextRefresh = k;
    st->pending = st->loop->postAt(refreshTime(k), [st] { fire(st); });
}

void DisplayLink::unschedule(State& st) {
    if (st.pending != 0 && st.loop) st.loop->cancel(st.pending);
    st.pending = 0;
}

void DisplayLink::fire(const std::shared_ptr<State>& st) {
    st->pending = 0;
    if (!st->valid || st->paused || !st->owner || !st->loop) return;
    // A late loop fires once, on the latest refresh that keeps the link's phase.
    int64_t k = st->nextRefresh;
    const int64_t current = refreshIndexAtOrBefore(Clock::current().now());
    if (current > k) k += (current - k) / st->interval * st->interval;
    st->lastRefresh = k;
    st->timestamp = refreshTime(k);
    ++st->frames;
    st->firing = true;
    if (st->callback) st->callback(*st->owner);
    st->firing = false;
    // The callback may have paused, invalidated, destroyed or re-timed the link.
    if (st->valid && !st->paused && st->owner && st->loop && st->pending == 0) {
        schedule(st, st->lastRefresh + st->interval);
    }
}

}  // namespace velto::port
