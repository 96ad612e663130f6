// Timer sources on the global queue and the virtual clock: the first fire at the start, then
// every interval, each handed to the queue's thread; cancelling (also from the handler) stops
// the fires and lets the source go; a busy loop's missed fires are skipped on the same phase; a
// source that is not resumed never fires.
#include "port/dispatch/timer_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/support/frame_driver.h"

namespace velto::port {
namespace {

using namespace std::chrono_literals;

// Fire times on the virtual clock, in seconds since the test's start, as the handler saw them
// on the queue's thread (the tests wait for each fire before they move the clock on).
struct SourceFires {
    explicit SourceFires(test::FrameDriver& d) : driver(d), start(d.now()) {}
    TimerSource::Handler handler() {
        return [this] {
            std::lock_guard lock(mutex);
            onQueue = onQueue && globalQueue().isCurrent();
            times.push_back(std::chrono::duration_cast<std::chrono::seconds>(Clock::current().now() - start).count());
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
    std::vector<long> seen() {
        std::lock_guard lock(mutex);
        return times;
    }
    // Waits (in real time) until the queue ran n handlers.
    bool waitFor(size_t n) { return driver.pumpUntil([&] { return count() >= n; }, test::kRealTimeBound); }
    // Lets the queue finish whatever was handed to it.
    void drain() { globalQueue().sync([] {}); }

    test::FrameDriver& driver;
    Clock::TimePoint start;
    std::mutex mutex;
    std::vector<long> times;
    bool onQueue = true;
};

// A source on the global queue with its timer and handler set; resumed when asked.
std::shared_ptr<TimerSource> sourceOnGlobalQueue(Clock::TimePoint start, Clock::Duration interval,
                                                 TimerSource::Handler handler, bool resume = true) {
    auto source = TimerSource::create(globalQueue());
    source->setTimer(start, interval);
    source->setEventHandler(std::move(handler));
    if (resume) source->resume();
    return source;
}

TEST(TimerSource, FiresAtTheStartThenEveryIntervalOnTheQueue) {
    test::FrameDriver driver;
    SourceFires fires(driver);
    std::weak_ptr<TimerSource> weak;
    weak = sourceOnGlobalQueue(driver.now(), 120s, fires.handler());
    // Running, it is held for its owner.
    ASSERT_FALSE(weak.expired());
    driver.runDue();
    ASSERT_TRUE(fires.waitFor(1));
    driver.advance(119s);
    fires.drain();
    EXPECT_EQ(fires.count(), 1u);
    driver.advance(1s);
    ASSERT_TRUE(fires.waitFor(2));
    driver.advance(120s);
    ASSERT_TRUE(fires.waitFor(3));
    driver.advance(120s);
    ASSERT_TRUE(fires.waitFor(4));
    EXPECT_EQ(fires.seen(), (std::vector<long>{0, 120, 240, 360}));
    EXPECT_TRUE(fires.onQueue);

    weak.lock()->cancel();
    EXPECT_TRUE(weak.expired());
    driver.advance(600s);
    fires.drain();
    EXPECT_EQ(fires.count(), 4u);
    EXPECT_EQ(driver.loop().pendingCount(), 0u);
}

TEST(TimerSource, CancelledFromItsHandlerOrBeforeTheQueueRanIt) {
    test::FrameDriver driver;
    // From the handler, on the queue's thread.
    std::atomic<int> count{0};
    auto source = TimerSource::create(globalQueue());
    source->setTimer(driver.now() + 10s, 10s);
    source->setEventHandler([&count, raw = source.get()] {
        if (++count == 2) raw->cancel();
    });
    source->resume();
    driver.advance(20s);
    ASSERT_TRUE(driver.pumpUntil([&] { return source->isCancelled(); }, test::kRealTimeBound));
    driver.advance(100s);
    globalQueue().sync([] {});
    EXPECT_EQ(count.load(), 2);

    // A fire handed to the queue but not yet run does not run after cancel.
    std::mutex gate;
    std::unique_lock hold(gate);
    globalQueue().async([&gate] { std::lock_guard wait(gate); });  // keeps the queue busy
    std::atomic<int> late{0};
    auto second = sourceOnGlobalQueue(driver.now(), 1s, [&late] { ++late; });
    driver.runDue();
    second->cancel();
    hold.unlock();
    globalQueue().sync([] {});
    EXPECT_EQ(late.load(), 0);
}

TEST(TimerSource, MissedFiresAreSkippedOnTheSamePhase) {
    test::FrameDriver driver;
    SourceFires fires(driver);
    auto source = sourceOnGlobalQueue(driver.now() + 100s, 100s, fires.handler());
    // The loop does not run while 350 s pass: one late fire, then the phase of the start.
    driver.clock().advance(350s);
    driver.runDue();
    ASSERT_TRUE(fires.waitFor(1));
    driver.advance(49s);
    driver.advance(1s);
    ASSERT_TRUE(fires.waitFor(2));
    EXPECT_EQ(fires.seen(), (std::vector<long>{350, 400}));
    source->cancel();
}

TEST(TimerSource, NothingFiresUntilResumedAndOnceWithoutAnInterval) {
    test::FrameDriver driver;
    SourceFires fires(driver);
    std::weak_ptr<TimerSource> weak;
    weak = sourceOnGlobalQueue(driver.now(), 1s, fires.handler(), false);
    // Never resumed: nothing holds or schedules it.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(driver.loop().pendingCount(), 0u);

    auto once = TimerSource::create(globalQueue());
    once->setEventHandler(fires.handler());
    once->resume();
    driver.advance(5s);
    once->setTimer(driver.now() + 2s, 0s);  // set after resume: scheduled from here
    driver.advance(2s);
    ASSERT_TRUE(fires.waitFor(1));
    driver.advance(10s);
    fires.drain();
    EXPECT_EQ(fires.seen(), std::vector<long>{7});
    EXPECT_EQ(driver.loop().pendingCount(), 0u);
}

}  // namespace
}  // namespace velto::port
