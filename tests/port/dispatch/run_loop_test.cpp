/*
 * Covers the main loop's contract: items run by deadline and then by scheduling order, on the
 * owner thread only, and can be cancelled while pending. Most tests use a FrameDriver, whose
 * virtual clock moves only when a test advances it, so hours of deadlines pass without waiting.
 * Other threads may post work or advance the clock, and both must wake a loop that is blocked in
 * run(). Real time serves as an upper bound against hangs, and as the subject of the pumping and
 * real clock tests.
 */
#include "port/dispatch/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/frame_driver.h"

namespace velto::port {
namespace {

using namespace std::chrono_literals;
using test::FrameDriver;

class RunLoopTest : public ::testing::Test {
protected:
    FrameDriver driver;
    // Refers to the driver's own loop, so the driver has to be declared first.
    MainLoop& loop = driver.loop();
    std::vector<std::string> log;

    MainLoop::Fn record(std::string what) {
        return [this, what] { log.push_back(what); };
    }
};

TEST_F(RunLoopTest, DueItemsRunInDeadlineThenSequenceOrder) {
    loop.postAfter(20ms, record("after20"));
    loop.addTimer(10ms, false, record("timer10"));
    loop.postAfter(10ms, record("after10"));
    loop.post(record("post1"));
    loop.postAfter(0ms, record("after0"));
    loop.post(record("post2"));
    loop.postAt(driver.now() - 5ms, record("overdue"));

    // The overdue item has the earliest deadline. The posts and the zero delay share the current
    // instant and keep their scheduling order, as do timer10 and after10 at 10 ms.
    driver.advance(30ms);
    EXPECT_EQ(log, (std::vector<std::string>{"overdue", "post1", "after0", "post2", "timer10",
                                             "after10", "after20"}));
}

TEST_F(RunLoopTest, RunOnceRunsBlocksPostedByTheBlocksItRunsButNotLaterDeadlines) {
    loop.post([&] {
        log.push_back("a");
        loop.post([&] {
            log.push_back("b");
            loop.post(record("c"));
        });
        loop.postAfter(0ms, record("zero-delay"));
        loop.postAfter(1ms, record("later"));
    });
    // While "a" runs it queues "b" and then "zero-delay"; "c" is queued only when "b" runs, so it
    // comes last. "later" is due 1 ms ahead and stays pending.
    EXPECT_EQ(loop.runOnce(), 4u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "zero-delay", "c"}));
    EXPECT_EQ(loop.nextDeadline(), driver.now() + 1ms);
    EXPECT_EQ(loop.runOnce(), 0u);
}

TEST_F(RunLoopTest, ARepeatingTimerOverTwoMinutesFiresEveryIntervalInMilliseconds) {
    const auto realStart = std::chrono::steady_clock::now();
    int fires = 0;
    std::vector<Clock::TimePoint> at;
    const auto start = driver.now();
    loop.addTimer(1s, true, [&] {
        ++fires;
        at.push_back(driver.now());
    });
    int halfSeconds = 0;
    loop.addTimer(500ms, true, [&] { ++halfSeconds; });

    // One call covers all 120 s, yet each callback sees the clock at its own deadline, the first
    // at 1 s. Time must therefore move from deadline to deadline and not jump to the end.
    driver.advance(120s);
    EXPECT_EQ(fires, 120);
    EXPECT_EQ(halfSeconds, 240);
    ASSERT_EQ(at.size(), 120u);
    EXPECT_EQ(at.front(), start + 1s);
    EXPECT_EQ(at.back(), start + 120s);
    // The two virtual minutes are not waited for: a loop that slept on its deadlines would take
    // all of them (the bound catches only that).
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 60s);
}

TEST_F(RunLoopTest, ALateRepeatingTimerFiresOnceAndKeepsItsPhase) {
    int fires = 0;
    const auto start = driver.now();
    loop.addTimer(100ms, true, [&] { ++fires; });
    // Moving the clock without the driver is what a busy loop looks like.
    driver.clock().advance(1050ms);
    // Ten deadlines, 100 to 1000 ms, have passed but give one fire. The next stays on the original
    // grid at 1100 ms, not 100 ms after the late fire at 1150 ms.
    loop.runOnce();
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(loop.nextDeadline(), start + 1100ms);

    // A zero interval is clamped instead of spinning the loop.
    int spins = 0;
    loop.addTimer(0ms, true, [&] { ++spins; });
    driver.advance(1ms);
    // Ten fires in 1 ms mean that a zero interval is raised to 100 microseconds.
    EXPECT_EQ(spins, 10);
}

TEST_F(RunLoopTest, CancelAndInvalidate) {
    // Cancelled before it is due.
    auto early = loop.postAfter(10ms, record("early"));
    EXPECT_TRUE(loop.isPending(early));
    EXPECT_TRUE(loop.cancel(early));
    EXPECT_FALSE(loop.isPending(early));
    EXPECT_FALSE(loop.cancel(early));
    // Id 0 matches no item, so it can serve as the initial value of the ids below.
    EXPECT_FALSE(loop.cancel(0));

    // Cancelled by an item due at the same instant that runs first.
    MainLoop::Id victim = 0;
    // The victim's id is captured by reference because it is only known after the next line. The
    // order matters: with equal deadlines, the canceller runs first only if scheduled first.
    loop.postAfter(20ms, [&] { log.push_back(loop.cancel(victim) ? "cancelled" : "missed"); });
    victim = loop.postAfter(20ms, record("victim"));

    // A repeating timer that invalidates itself on its third fire.
    MainLoop::Id repeating = 0;
    int fires = 0;
    // Unlike a one-shot, a repeating timer is still registered during its callback, so
    // invalidate() returns true and the fires at 5, 10 and 15 ms are the last.
    repeating = loop.addTimer(5ms, true, [&] {
        if (++fires == 3) {
            EXPECT_TRUE(loop.invalidate(repeating));
        }
    });

    // A one-shot cannot be cancelled from its own callback: it is no longer pending.
    MainLoop::Id once = 0;
    once = loop.postAfter(30ms, [&] { log.push_back(loop.cancel(once) ? "self" : "ran"); });

    driver.advance(100ms);
    EXPECT_EQ(log, (std::vector<std::string>{"cancelled", "ran"}));
    EXPECT_EQ(fires, 3);
    EXPECT_FALSE(loop.isPending(repeating));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(RunLoopTest, PostsFromManyThreadsArriveCompleteAndInPerThreadOrder) {
    constexpr int kThreads = 8;
    constexpr int kEach = 5000;
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The counters need no lock: the posting threads only queue this block, and the
                // loop's thread alone runs it. The indices are captured by value since they change
                // or vanish before it runs.
                loop.post([&, t, i] {
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    // Pump while they post: delivery interleaves with posting.
    EXPECT_TRUE(driver.pumpUntil([&] { return total == kThreads * kEach; }, 20s));
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        // Checked with ASSERT, so a short list ends the test before it is indexed out of range.
        ASSERT_EQ(seen[t].size(), size_t(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST_F(RunLoopTest, OnlyTheOwnerThreadRunsTheLoop) {
    bool ran = false;
    loop.post([&] { ran = true; });
    // Starts at a value other than 0, so the 0 expected below must come from runOnce() itself. A
    // call from a foreign thread runs nothing and leaves the block queued for the owner.
    size_t ranElsewhere = 99;
    std::thread([&] {
        EXPECT_FALSE(MainLoop::isMainThread());
        ranElsewhere = loop.runOnce();
    }).join();
    EXPECT_EQ(ranElsewhere, 0u);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(loop.isOwnerThread());
    EXPECT_EQ(loop.runOnce(), 1u);
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, ResetDropsPendingWorkWithoutRunningIt) {
    auto token = std::make_shared<int>(0);
    bool ran = false;
    loop.post([&ran, token] { ran = true; });
    loop.postAfter(1s, [&ran, token] { ran = true; });
    auto id = loop.addTimer(1s, true, [&ran, token] { ran = true; });
    // The local pointer and the three queued callbacks each hold a reference. After the reset a
    // count of 1 shows that the callbacks were destroyed at once, not kept until their deadlines.
    EXPECT_EQ(token.use_count(), 4);

    loop.reset();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(loop.pendingCount(), 0u);
    EXPECT_FALSE(loop.cancel(id));
    // Ids are not reused after a reset, so a stale id cannot cancel new work.
    EXPECT_GT(loop.postAfter(1s, [] {}), id);
    // Goes well past the 1 s deadlines of the dropped items; only the empty block added after the
    // reset is left to run.
    driver.advance(5s);
    EXPECT_FALSE(ran);
}

TEST_F(RunLoopTest, RunOnAVirtualClockWakesWhenAnotherThreadAdvancesTime) {
    int fired = 0;
    loop.postAfter(1h, [&] {
        ++fired;
        loop.stop();
    });
    const auto realStart = std::chrono::steady_clock::now();
    std::thread advancer([&] {
        // Gives run() time to block first. If the advance still wins the race, run() finds the
        // item due already, so the result is the same.
        std::this_thread::sleep_for(2ms);
        driver.clock().advance(1h);
    });
    loop.run();
    advancer.join();
    EXPECT_EQ(fired, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);
}

TEST_F(RunLoopTest, RunReturnsOnStopFromAnotherThreadWithoutWaitingForVirtualDeadlines) {
    bool late = false;
    loop.postAfter(10s, [&] { late = true; });
    // The stop request is itself a posted block, so it takes effect inside run() even if it is
    // queued before run() begins. The 10 s item stays pending because nothing moves the virtual
    // clock.
    std::thread stopper([&] { loop.post([&] { loop.stop(); }); });
    loop.run();
    stopper.join();
    EXPECT_FALSE(late);
    EXPECT_EQ(loop.pendingCount(), 1u);
}

TEST_F(RunLoopTest, RunUntilSeesStateChangedWithoutAPostAndHonoursItsRealBound) {
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(3ms);
        flag = true;
    });
    // Nothing is posted when the flag changes, so the pump has to recheck its condition without
    // being woken.
    EXPECT_TRUE(driver.pumpUntil([&] { return flag.load(); }, test::kRealTimeBound));
    setter.join();

    const auto realStart = std::chrono::steady_clock::now();
    // The limit is real time although the loop's clock is virtual and stands still; measured in
    // virtual time, this wait would never end.
    EXPECT_FALSE(driver.pumpUntil([] { return false; }, 20ms));
    const auto waited = std::chrono::steady_clock::now() - realStart;
    EXPECT_GE(waited, 20ms);
    EXPECT_LT(waited, 1s);
}

TEST(RunLoopRealClockTest, RunSleepsUntilTheNextDeadline) {
    MainLoop loop;
    const auto start = Clock::current().now();
    Clock::TimePoint firedAt{};
    loop.postAfter(5ms, [&] {
        firedAt = Clock::current().now();
        loop.stop();
    });
    loop.run();
    // Waking early would be an error, waking late is not: the upper bound is wide to allow for
    // slow machines.
    EXPECT_GE(firedAt - start, 5ms);
    EXPECT_LT(firedAt - start, 1s);
}

}  // namespace
}  // namespace velto::port
