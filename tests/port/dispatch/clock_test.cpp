/*
 * Holds the virtual clock to its promises: it replaces the real clock just for a scope, moves only
 * when told to, and loses nothing when several threads advance it. Monotonic and wall time are
 * checked separately, since a date change may shift the second but not the first. The real clock
 * gets only loose checks, because its readings can't be fixed in advance.
 */
#include "port/dispatch/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velto::port {
namespace {

using namespace std::chrono_literals;

TEST(ClockTest, CurrentIsRealUntilAVirtualClockIsInstalledForAScope) {
    EXPECT_FALSE(Clock::current().isVirtual());
    VirtualClock clock;
    {
        // The clock is declared outside this block so that it outlives its installation; leaving
        // the block puts the real clock back.
        ScopedClock scoped(clock);
        EXPECT_EQ(&Clock::current(), &clock);
        EXPECT_TRUE(Clock::current().isVirtual());
    }
    EXPECT_EQ(&Clock::current(), &RealClock::instance());
}

TEST(ClockTest, VirtualClockMovesOnlyForwardAndOnlyWhenAdvanced) {
    VirtualClock clock;
    const auto start = clock.now();
    EXPECT_EQ(clock.wallNow(), std::chrono::system_clock::time_point(1704067200s));
    // Zero stays free as a "never" value for the code above.
    EXPECT_GT(start.time_since_epoch(), 0s);

    clock.advance(1500ms);
    EXPECT_EQ(clock.now() - start, 1500ms);
    EXPECT_EQ(clock.wallNow(), std::chrono::system_clock::time_point(1704067200s + 1500ms));

    // Negative and zero steps are ignored: the elapsed time stays at 1500 ms instead of dropping
    // to 500 ms.
    clock.advance(-1s);
    clock.advance(0s);
    EXPECT_EQ(clock.now() - start, 1500ms);

    // Setting the wall time (a date change) leaves monotonic time alone.
    clock.setWall(std::chrono::system_clock::time_point(10s));
    EXPECT_EQ(clock.wallNow(), std::chrono::system_clock::time_point(10s));
    EXPECT_EQ(clock.now() - start, 1500ms);
}

TEST(ClockTest, VirtualClockAdvancedFromManyThreadsLosesNoTime) {
    VirtualClock clock;
    const auto start = clock.now();
    std::atomic<int> heard{0};
    // Atomic because four threads may run the listener at once. 4 x 1000 advances of 1 ms must
    // give 4000 calls, none merged.
    const uint64_t token = clock.addAdvanceListener([&] { ++heard; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) clock.advance(1ms);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(clock.now() - start, 4000ms);
    EXPECT_EQ(heard.load(), 4000);

    clock.removeAdvanceListener(token);
    clock.advance(1ms);
    EXPECT_EQ(heard.load(), 4000);
}

TEST(ClockTest, RealClockIsMonotonicAndNearSystemTime) {
    auto& clock = RealClock::instance();
    auto a = clock.now();
    auto b = clock.now();
    EXPECT_LE(a, b);
    EXPECT_LT(std::chrono::abs(clock.wallNow() - std::chrono::system_clock::now()), 1s);
}

}  // namespace
}  // namespace velto::port
