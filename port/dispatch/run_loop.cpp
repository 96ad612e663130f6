#include "port/dispatch/run_loop.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace velto::port {

namespace {
using SteadyTime = std::chrono::steady_clock::time_point;

// Delays beyond this are clamped so that deadline arithmetic cannot overflow; a century is as
// good as never.
constexpr Clock::Duration kMaxDelay = std::chrono::hours(24 * 365 * 100);
// How often runUntil looks at its predicate while nothing is posted: state changed by another
// thread without a post must still be seen promptly.
constexpr auto kPollSlice = std::chrono::milliseconds(2);
// run() looks at the clock at least this often, in case another clock was installed.
constexpr auto kIdleCap = std::chrono::seconds(1);

Clock::Duration clampDelay(Clock::Duration d) {
    return std::clamp(d, Clock::Duration::zero(), kMaxDelay);
}

void complainOffThread(const char* what) {
    std::fprintf(stderr, "velto: MainLoop::%s called off the loop's thread; nothing was run\n", what);
}
}  // namespace

MainLoop::MainLoop() : owner_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() {
    std::deque<Posted> posts;
    std::unordered_map<Id, Timed> timers;
    {
        std::lock_guard lock(mutex_);
        posts.swap(posts_);
        timers.swap(timers_);
        schedule_.clear();
    }
}

MainLoop& MainLoop::main() {
    // Never destroyed: workers may still post while the process is exiting.
    static MainLoop* loop = new MainLoop();
    return *loop;
}

bool MainLoop::isMainThread() { return main().isOwnerThread(); }

bool MainLoop::isOwnerThread() const { return owner_.load() == std::this_thread::get_id(); }

void MainLoop::reset() {
    std::deque<Posted> posts;
    std::unordered_map<Id, Timed> timers;
    {
        std::lock_guard lock(mutex_);
        posts.swap(posts_);
        timers.swap(timers_);
        schedule_.clear();
        owner_ = std::this_thread::get_id();
        stopRequested_ = false;
        wakeLocked();
    }
    // The dropped blocks are destroyed here, outside the lock: their captures may post.
}

void MainLoop::wakeLocked() {
    ++wakeups_;
    cv_.notify_all();
}

void MainLoop::post(Fn fn) {
    Clock& clock = Clock::current();
    std::lock_guard lock(mutex_);
    // The time is read under the lock so that keys grow with the sequence, and posted blocks
    // stay in the order they were posted when compared with timers.
    posts_.push_back(Posted{Key{clock.now(), ++seq_}, std::move(fn)});
    wakeLocked();
}

MainLoop::Id MainLoop::postAfter(Duration delay, Fn fn) {
    Clock& clock = Clock::current();
    std::lock_guard lock(mutex_);
    return scheduleLocked(clock.now() + clampDelay(delay), std::move(fn), {}, false);
}

MainLoop::Id MainLoop::postAt(TimePoint deadline, Fn fn) {
    std::lock_guard lock(mutex_);
    return scheduleLocked(deadline, std::move(fn), {}, false);
}

MainLoop::Id MainLoop::addTimer(Duration interval, bool repeats, Fn fn) {
    interval = std::max(clampDelay(interval), repeats ? kMinTimerInterval : Duration::zero());
    Clock& clock = Clock::current();
    std::lock_guard lock(mutex_);
    return scheduleLocked(clock.now() + interval, std::move(fn), interval, repeats);
}

MainLoop::Id MainLoop::scheduleLocked(TimePoint deadline, Fn fn, Duration interval, bool repeats) {
    Id id = ++nextId_;
    Key key{deadline, ++seq_};
    timers_.emplace(id, Timed{key, std::make_shared<Fn>(std::move(fn)), interval, repeats, true});
    schedule_.emplace(key, id);
    wakeLocked();
    return id;
}

bool MainLoop::cancel(Id id) {
    std::shared_ptr<Fn> dropped;
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    if (it->second.scheduled) schedule_.erase(it->second.key);
    dropped = std::move(it->second.fn);
    timers_.erase(it);
    return true;
}

bool MainLoop::isPending(Id id) const {
    std::lock_guard lock(mutex_);
    return timers_.count(id) != 0;
}

void MainLoop::rescheduleRepeating(Id id) {
    Clock& clock = Clock::current();
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    // Invalidated (or the loop reset) during its own callback.
    if (it == timers_.end() || it->second.scheduled) return;
    Timed& t = it->second;
    const TimePoint now = clock.now();
    TimePoint next = t.key.deadline + t.interval;
    if (next < now) {
        // Keep the phase and skip the fire times the loop was too busy for.
        auto missed = (now - t.key.deadline) / t.interval;
        next = t.key.deadline + t.interval * missed;
        if (next < now) next += t.interval;
    }
    t.key = Key{next, ++seq_};
    t.scheduled = true;
    schedule_.emplace(t.key, id);
    wakeLocked();
}

size_t MainLoop::runOnce() {
    if (!isOwnerThread()) {
        complainOffThread("runOnce");
        return 0;
    }
    // Timed items are due up to the time at the call, so that a timer whose callback takes
    // longer than its interval cannot keep this call going; posted blocks are always due.
    const TimePoint limit = Clock::current().now();
    size_t ran = 0;
    for (;;) {
        std::unique_lock lock(mutex_);
        auto top = schedule_.begin();
        const bool timerDue = top != schedule_.end() && top->first.deadline <= limit;
        if (!posts_.empty() && (!timerDue || posts_.front().key < top->first)) {
            Fn fn = std::move(posts_.front().fn);
            posts_.pop_front();
            lock.unlock();
            if (fn) fn();
            ++ran;
            continue;
        }
        if (!timerDue) break;
        const Id id = top->second;
        schedule_.erase(top);
        auto it = timers_.find(id);
        std::shared_ptr<Fn> fn = it->second.fn;
        const bool repeats = it->second.repeats;
        if (repeats) {
            it->second.scheduled = false;
        } else {
            timers_.erase(it);
        }
        lock.unlock();
        if (*fn) (*fn)();
        ++ran;
        if (repeats) rescheduleRepeating(id);
    }
    return ran;
}

void MainLoop::waitForWork(SteadyTime realLimit, bool forRun, std::optional<uint64_t> since) {
    Clock& clock = Clock::current();
    std::unique_lock lock(mutex_);
    // A wake-up that came after the caller last looked for work (a post, a new timer, another
    // thread advancing a virtual clock) must not be slept through.
    if (since && *since != wakeups_) return;
    if (!posts_.empty() || (forRun && stopRequested_)) return;
    if (!clock.isVirtual() && !schedule_.empty()) {
        // The real clock's time points are steady_clock's, so a deadline converts directly.
        auto next = SteadyTime(std::chrono::duration_cast<SteadyTime::duration>(
            schedule_.begin()->first.deadline.time_since_epoch()));
        realLimit = std::min(realLimit, next);
    }
    const uint64_t seen = wakeups_;
    cv_.wait_until(lock, realLimit, [&] { return wakeups_ != seen; });
}

bool MainLoop::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds realBound) {
    const SteadyTime end = std::chrono::steady_clock::now() + realBound;
    if (pred()) return true;
    for (;;) {
        runOnce();
        if (pred()) return true;
        const SteadyTime now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        waitForWork(std::min(end, now + kPollSlice), false);
    }
}

void MainLoop::run() {
    if (!isOwnerThread()) {
        complainOffThread("run");
        return;
    }
    VirtualClock* watched = nullptr;
    uint64_t token = 0;
    auto unwatch = [&] {
        if (watched) watched->removeAdvanceListener(token);
        watched = nullptr;
    };
    while (!stopRequested_) {
        // On a virtual clock time moves only when someone advances it; listen for that rather
        // than sleeping on deadlines that real time will never reach. The listener is in place
        // before looking for due work, so an advance in between still wakes the wait below.
        auto* virtualClock = dynamic_cast<VirtualClock*>(&Clock::current());
        if (virtualClock != watched) {
            unwatch();
            if (virtualClock) {
                token = virtualClock->addAdvanceListener([this] {
                    std::lock_guard lock(mutex_);
                    wakeLocked();
                });
                watched = virtualClock;
            }
        }
        uint64_t seen;
        {
            std::lock_guard lock(mutex_);
            seen = wakeups_;
        }
        runOnce();
        if (stopRequested_) break;
        waitForWork(std::chrono::steady_clock::now() + kIdleCap, true, seen);
    }
    unwatch();
    stopRequested_ = false;
}

void MainLoop::stop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    wakeLocked();
}

std::optional<MainLoop::TimePoint> MainLoop::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (schedule_.empty()) return std::nullopt;
    return schedule_.begin()->first.deadline;
}

bool MainLoop::hasPostedWork() const {
    std::lock_guard lock(mutex_);
    return !posts_.empty();
}

size_t MainLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return posts_.size() + timers_.size();
}

}  // namespace velto::port
