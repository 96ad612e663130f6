// Timers on the main loop and the virtual clock: repeating and one-shot fires, invalidation from
// inside the block, the loop's hold on a valid timer, and pause and resume by moving the fire
// date (to the distant future, to now, to now plus a wait), as the SDK's screens drive them.
#include "port/dispatch/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/frame_driver.h"

namespace velto::port {
namespace {

using namespace std::chrono_literals;

// Fire times, in milliseconds since the test's start.
struct TimerFires {
    explicit TimerFires(test::FrameDriver& d) : driver(d), start(d.now()) {}
    void operator()(Timer&) {
        times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(driver.now() - start).count());
    }
    test::FrameDriver& driver;
    Clock::TimePoint start;
    std::vector<long> times;
};

TEST(Timer, RepeatingFiresEveryIntervalUntilInvalidated) {
    test::FrameDriver driver;
    TimerFires fires(driver);
    std::weak_ptr<Timer> weak = Timer::scheduledTimer(0.2, true, [&](Timer& t) { fires(t); });
    ASSERT_FALSE(weak.expired());  // the loop holds it
    driver.advance(650ms);
    EXPECT_EQ(fires.times, (std::vector<long>{200, 400, 600}));
    weak.lock()->invalidate();
    EXPECT_TRUE(weak.expired());
    driver.advance(1s);
    EXPECT_EQ(fires.times.size(), 3u);
    EXPECT_EQ(driver.loop().pendingCount(), 0u);
}

TEST(Timer, OneShotFiresOnceAndEndsInvalid) {
    test::FrameDriver driver;
    TimerFires fires(driver);
    auto timer = Timer::scheduledTimer(1.5, false, [&](Timer& t) {
        EXPECT_FALSE(t.isValid());
        fires(t);
    });
    driver.advance(5s);
    EXPECT_EQ(fires.times, std::vector<long>{1500});
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, InvalidatedFromItsOwnBlock) {
    test::FrameDriver driver;
    int count = 0;
    std::weak_ptr<Timer> weak = Timer::scheduledTimer(0.1, true, [&](Timer& t) {
        if (++count == 3) t.invalidate();
    });
    driver.advance(1s);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(weak.expired());
}

TEST(Timer, PauseAndResumeByFireDate) {
    test::FrameDriver driver;
    TimerFires fires(driver);
    // The progress line's timer: 0.03 s, paused at once, so nothing moves before loading starts.
    auto timer = Timer::scheduledTimer(0.03, true, [&](Timer& t) { fires(t); });
    timer->setFireDate(Timer::distantFuture());
    driver.advance(1s);
    EXPECT_TRUE(fires.times.empty());
    EXPECT_TRUE(timer->isValid());
    // Resume: fires on the next pass, then keeps its interval.
    timer->setFireDate(driver.now());
    driver.runDue();
    EXPECT_EQ(fires.times, std::vector<long>{1000});
    driver.advance(65ms);
    EXPECT_EQ(fires.times, (std::vector<long>{1000, 1030, 1060}));
    // Paused again, then resumed with a wait of 0.5 s.
    fires.times.clear();
    timer->setFireDate(Timer::distantFuture());
    driver.advance(1s);
    EXPECT_TRUE(fires.times.empty());
    timer->setFireDate(driver.now() + 500ms);
    driver.advance(540ms);
    EXPECT_EQ(fires.times, (std::vector<long>{2565, 2595}));
    timer->invalidate();
    timer->setFireDate(driver.now());  // nothing once invalid
    driver.advance(1s);
    EXPECT_EQ(fires.times.size(), 2u);
}

TEST(Timer, ABusyLoopSkipsMissedFires) {
    test::FrameDriver driver;
    TimerFires fires(driver);
    auto timer = Timer::scheduledTimer(0.1, true, [&](Timer& t) { fires(t); });
    driver.clock().advance(350ms);  // the loop did not run meanwhile
    driver.runDue();
    driver.advance(100ms);
    EXPECT_EQ(fires.times, (std::vector<long>{350, 400}));
    timer->invalidate();
}

}  // namespace
}  // namespace velto::port
