/*
 * Checks that a serial queue runs items in order and without overlap on a thread of its own, and
 * what happens when it is re-entered or destroyed with work pending. Items write the test's locals
 * by reference, so each test waits through sync(), the queue's destructor or a pumped condition
 * before it reads them. The tests with a FrameDriver also cover closures that go from the queue to
 * the main loop, which the test's own thread runs while it pumps.
 */
#include "port/dispatch/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/frame_driver.h"

namespace velto::port {
namespace {

using namespace std::chrono_literals;
using test::FrameDriver;

TEST(SerialQueueTest, RunsItemsOneAtATimeInOrderOnItsOwnThread) {
    SerialQueue queue("velto.test.serial-queue-name");
    EXPECT_EQ(queue.name(), "velto.test.serial-queue-name");
    EXPECT_FALSE(queue.isCurrent());

    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::thread::id worker;
    for (int i = 0; i < 2000; ++i) {
        queue.async([&, i] {
            // An item adds one on entry and takes it off on exit, so a second item that entered
            // too early would see 2.
            if (++inside > 1) ++overlaps;
            order.push_back(i);
            worker = std::this_thread::get_id();
            EXPECT_TRUE(queue.isCurrent());
            --inside;
        });
    }
    // sync() is also a barrier: everything queued before it has run when it returns.
    EXPECT_TRUE(queue.sync([] {}));
    ASSERT_EQ(order.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueueTest, ItemsQueuedFromManyThreadsNeverOverlap) {
    SerialQueue queue("velto.test.many");
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int count = 0;  // guarded by the queue itself
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                queue.async([&] {
                    if (++inside > 1) ++overlaps;
                    ++count;
                    --inside;
                });
            }
        });
    }
    // Joining first ensures that all 6 x 500 = 3000 items are queued, so the sync() below stands
    // behind every one of them.
    for (auto& th : threads) th.join();
    queue.sync([] {});
    EXPECT_EQ(count, 3000);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(SerialQueueTest, SyncFromTheQueuesOwnThreadRunsInlineInsteadOfDeadlocking) {
    SerialQueue queue("velto.test.reentrant");
    std::vector<std::string> steps;
    queue.sync([&] {
        steps.push_back("outer");
        // Waiting here for a queued item would never end, since the outer item has to finish
        // first. Deferring it instead would give outer, after, inner.
        queue.sync([&] { steps.push_back("inner"); });
        steps.push_back("after");
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "after"}));
}

TEST(SerialQueueTest, DestructionDrainsWhatWasQueued) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("velto.test.drain");
        queue.async([] { std::this_thread::sleep_for(2ms); });
        for (int i = 0; i < 100; ++i) queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(SerialQueueTest, AQueueReleasedFromItsOwnThreadFinishesItsWork) {
    FrameDriver driver;
    auto queue = std::make_unique<SerialQueue>("velto.test.self");
    auto* raw = queue.get();
    std::promise<void> queued;
    std::atomic<int> after{0};
    // The first item blocks until set_value(), so the later items are queued through raw while the
    // queue object still exists.
    raw->async([&, ready = queued.get_future().share()] {
        ready.wait();
        // The last owner lets go from inside an item: no self-join, no use after free.
        queue.reset();
    });
    for (int i = 0; i < 10; ++i) raw->async([&] { ++after; });
    raw->async([&driver, &after] { driver.loop().post([&after] { after += 100; }); });
    queued.set_value();
    EXPECT_TRUE(driver.pumpUntil([&] { return after.load() == 110; }, test::kRealTimeBound));
    // unique_ptr::reset() nulls the pointer before it destroys the queue, and the first item did
    // that before the count could reach 110.
    EXPECT_EQ(queue, nullptr);
}

class SerialQueueMainLoopTest : public ::testing::Test {
protected:
    FrameDriver driver;
};

TEST_F(SerialQueueMainLoopTest, AsyncThenRunsWorkOnTheQueueAndTheCompletionOnTheMainLoop) {
    SerialQueue queue("velto.test.then");
    std::thread::id workThread;
    std::thread::id doneThread;
    std::string result;
    bool voidDone = false;
    queue.asyncThen(
        [&] {
            workThread = std::this_thread::get_id();
            return std::make_unique<std::string>("decoded");  // move-only results work too
        },
        [&](std::unique_ptr<std::string> value) {
            doneThread = std::this_thread::get_id();
            result = *value;
        });
    // Only this completion is waited for, so the checks on the first one rely on completions
    // arriving in queue order.
    queue.asyncThen([] {}, [&] { voidDone = true; });
    EXPECT_TRUE(driver.pumpUntil([&] { return voidDone; }));
    EXPECT_EQ(result, "decoded");
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(doneThread, std::this_thread::get_id());
}

}  // namespace
}  // namespace velto::port
