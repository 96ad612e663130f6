/*
 * Pins down when a display link fires on a 60 Hz timeline whose refreshes are numbered from the
 * clock's zero. Most tests step a FrameDriver's virtual time, note the refresh index at the start
 * as origin, and compare the fired refreshes relative to it. They cover intervals, pausing, a late
 * loop and teardown from inside the callback. The last test runs a loop on the real clock, so it
 * checks alignment and bounds instead of exact refreshes.
 */
#include "port/dispatch/display_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/frame_driver.h"

namespace velto::port {
namespace {

using namespace std::chrono_literals;
using test::FrameDriver;

TEST(DisplayLinkTimeTest, RefreshIndexAndTimeAgree) {
    EXPECT_EQ(DisplayLink::refreshTime(0).time_since_epoch(), 0ns);
    // A 60th of a second is cut down to whole nanoseconds, yet refresh 60 is exactly 1 s. Times
    // therefore come from the index: adding up 60 cut periods would give 999999960 ns.
    EXPECT_EQ(DisplayLink::refreshTime(1).time_since_epoch(), 16666666ns);
    EXPECT_EQ(DisplayLink::refreshTime(60).time_since_epoch(), 1s);
    // Far out (years of uptime) the arithmetic must neither overflow nor drift.
    EXPECT_EQ(DisplayLink::refreshTime(60LL * 86400 * 365 * 10).time_since_epoch(), 86400s * 365 * 10);
    // The last index is about 1.9e10; multiplying it by 1e9 before dividing by 60 would pass the
    // int64 limit of about 9.2e18.
    for (int64_t k : {0LL, 1LL, 2LL, 59LL, 60LL, 61LL, 60000LL, 123456789LL, 60LL * 86400 * 365 * 10}) {
        const auto t = DisplayLink::refreshTime(k);
        EXPECT_EQ(DisplayLink::refreshIndexAtOrBefore(t), k);
        EXPECT_EQ(DisplayLink::refreshIndexAtOrBefore(t + 1ns), k);
        // Refresh 0 has no predecessor: times before it clamp to index 0, as the -5 s check below
        // shows.
        if (k > 0) {
            EXPECT_EQ(DisplayLink::refreshIndexAtOrBefore(t - 1ns), k - 1);
        }
    }
    EXPECT_EQ(DisplayLink::refreshIndexAtOrBefore(Clock::TimePoint(-5s)), 0);
}

class DisplayLinkTest : public ::testing::Test {
protected:
    FrameDriver driver;
};

TEST_F(DisplayLinkTest, FiresOnEveryNthRefreshFromTheFirstOneAfterStart) {
    struct Case {
        int interval;
        int effective;
    };
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{0, 1}, Case{-4, 1}}) {
        SCOPED_TRACE(c.interval);
        // The driver's timeline runs on from case to case, so each case measures from its own
        // origin.
        const int64_t origin = driver.refresh();
        std::vector<int64_t> fired;
        DisplayLink link([&](DisplayLink& l) {
            fired.push_back(DisplayLink::refreshIndexAtOrBefore(l.timestamp()) - origin);
            EXPECT_EQ(l.timestamp(), driver.now());
        });
        link.setFrameInterval(c.interval);
        EXPECT_EQ(link.frameInterval(), c.effective);
        EXPECT_EQ(link.duration(), 16666666ns);
        link.start();
        driver.step(12);
        std::vector<int64_t> expected;
        // The first fire is on refresh 1 whatever the interval; interval 3 gives 1, 4, 7, 10.
        // Intervals below 1 count as 1 and give all twelve.
        for (int64_t k = 1; k <= 12; k += c.effective) expected.push_back(k);
        EXPECT_EQ(fired, expected);
        EXPECT_EQ(link.frameCount(), expected.size());
    }
}

TEST_F(DisplayLinkTest, PauseSkipsRefreshesAndResumingFiresAtTheNextOne) {
    std::vector<int64_t> fired;
    const int64_t origin = driver.refresh();
    DisplayLink link([&](DisplayLink& l) { fired.push_back(driver.refresh() - origin); });
    link.setPaused(true);
    link.start();
    driver.step(3);
    EXPECT_TRUE(fired.empty());

    // Refreshes 1 to 3 went by while paused. Now 4 and 5 fire, then 6 to 8 are skipped.
    link.setPaused(false);
    driver.step(2);
    link.setPaused(true);
    driver.step(3);
    // Resuming between refreshes fires at the next refresh, not at once.
    driver.advance(5ms);
    link.setPaused(false);
    driver.step();
    EXPECT_EQ(fired, (std::vector<int64_t>{4, 5, 9}));
}

TEST_F(DisplayLinkTest, ChangingTheIntervalKeepsCountingFromTheLastFire) {
    std::vector<int64_t> fired;
    const int64_t origin = driver.refresh();
    DisplayLink link([&](DisplayLink& l) {
        fired.push_back(driver.refresh() - origin);
        // From the callback: takes effect for the next fire.
        if (fired.size() == 2) l.setFrameInterval(3);
    });
    link.start();
    driver.step(8);  // 1, 2, then every third: 5, 8
    // With interval 3 the next fire would be on 11. The new interval counts from the last fire, on
    // 8, and so moves it to 10.
    link.setFrameInterval(2);
    driver.step(4);  // 10, 12
    EXPECT_EQ(fired, (std::vector<int64_t>{1, 2, 5, 8, 10, 12}));
}

TEST_F(DisplayLinkTest, ALateLoopFiresOnceOnTheLatestRefreshInStep) {
    std::vector<int64_t> fired;
    const int64_t origin = driver.refresh();
    DisplayLink link([&](DisplayLink& l) {
        fired.push_back(DisplayLink::refreshIndexAtOrBefore(l.timestamp()) - origin);
    });
    link.setFrameInterval(2);
    link.start();
    driver.step();                                                  // fires on 1
    // The next fire was due on 3, so 3, 5 and 7 have all passed when the loop gets to run. They
    // collapse into one fire on 7, which keeps the odd phase, and the next is 9.
    driver.clock().advance(DisplayLink::refreshPeriod() * 6 + 1ms);  // now just past refresh 7
    driver.runDue();                                                 // fires once, on 7
    driver.step(2);                                                  // 9
    EXPECT_EQ(fired, (std::vector<int64_t>{1, 7, 9}));
}

TEST_F(DisplayLinkTest, InvalidatingOrDestroyingFromTheCallbackStopsIt) {
    int invalidated = 0;
    DisplayLink a([&](DisplayLink& l) {
        if (++invalidated == 2) l.invalidate();
    });
    int destroyed = 0;
    std::unique_ptr<DisplayLink> b;
    b = std::make_unique<DisplayLink>([&](DisplayLink&) {
        // This destroys the link while its callback is still running, so the lambda touches
        // nothing afterwards.
        if (++destroyed == 3) b.reset();
    });
    a.start();
    b->start();
    driver.step(6);
    EXPECT_EQ(invalidated, 2);
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(b, nullptr);
    // Neither way of ending a link may leave a tick queued in the loop.
    EXPECT_EQ(driver.loop().pendingCount(), 0u);

    // An invalidated link cannot be started again.
    a.start();
    driver.step(2);
    EXPECT_EQ(invalidated, 2);
}

TEST(DisplayLinkRealClockTest, SleepsUntilRefreshesOnTheRealClock) {
    MainLoop loop;
    std::vector<Clock::TimePoint> stamps;
    DisplayLink link([&](DisplayLink& l) {
        stamps.push_back(l.timestamp());
        if (stamps.size() == 2) loop.stop();
    });
    link.addToRunLoop(loop);
    loop.run();
    link.invalidate();
    ASSERT_EQ(stamps.size(), 2u);
    // Timestamps sit on refreshes of the shared 60 Hz timeline; a slow machine may skip some.
    for (auto t : stamps) EXPECT_EQ(DisplayLink::refreshTime(DisplayLink::refreshIndexAtOrBefore(t)), t);
    // Only a lower bound holds: rounding makes neighbouring refreshes 16666666 or 16666667 ns
    // apart, and a skipped refresh widens the gap.
    EXPECT_GE(stamps[1] - stamps[0], DisplayLink::refreshPeriod());
    EXPECT_LE(stamps[1], Clock::current().now());
}

}  // namespace
}  // namespace velto::port
