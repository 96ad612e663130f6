#include "runtime/core/util/async_task.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "port/dispatch/clock.h"
#include "tests/support/frame_driver.h"

namespace velto {
namespace {

using namespace std::chrono_literals;

// The pool never looks inside its owner; any non-null pointer stands for the runtime context.
int gContextStandIn;
NativeContext* context() { return reinterpret_cast<NativeContext*>(&gContextStandIn); }

// Work items block on a gate until the test opens it; `started` counts items that are running.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(m_);
        ++started_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
    }
    // Waits (in real time, bounded) until n items have reached the gate.
    bool waitStarted(int n) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, 10s, [&] { return started_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    int started_ = 0;
};

// Polls cond (real time, bounded): for states that only a worker thread can bring about.
bool eventually(const std::function<bool()>& cond) {
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Ends the process when a scope does not finish within its bound: a deadlock in destroy would
// otherwise hang the suite until CTest's own time-out.
class Watchdog {
public:
    Watchdog(const char* what, std::chrono::seconds bound)
        : thread_([this, what, bound] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!cv_.wait_for(lock, bound, [&] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish\n", what);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

class AsyncTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AsyncTaskPool::create());
        for (int i = 0; i < AsyncTaskPool::kWorkerCount; ++i) ASSERT_TRUE(AsyncTaskPool::addWorker(context()));
    }
    void TearDown() override { AsyncTaskPool::destroy(); }
};

TEST_F(AsyncTaskTest, WorkGoesToTheLeastLoadedWorkerFirstOnTies) {
    Gate gate;
    struct Item {
        std::atomic<std::thread::id> ranOn{};
    };
    std::vector<Item> items(12);
    auto postItem = [&](int i, bool blocks) {
        AsyncTaskPool::post({}, nullptr, [&, i, blocks] {
            items[i].ranOn = std::this_thread::get_id();
            if (blocks) gate.pass();
        });
    };
    // Which worker each item must land on, and the loads after each post. A worker that runs an
    // item but has nothing queued counts as load 0, so item 1 queues behind item 0 on worker 0.
    postItem(0, true);
    ASSERT_TRUE(gate.waitStarted(1));
    postItem(1, true);
    EXPECT_EQ(AsyncTaskPool::workerLoad(0), 1u);
    postItem(2, true);  // worker 0 has 1 queued: worker 1
    ASSERT_TRUE(gate.waitStarted(2));
    postItem(3, true);  // all at 0 but worker 0: the first of them, worker 1
    postItem(4, true);  // worker 2
    ASSERT_TRUE(gate.waitStarted(3));
    postItem(5, true);  // worker 2
    postItem(6, true);  // worker 3
    ASSERT_TRUE(gate.waitStarted(4));
    postItem(7, true);  // worker 3
    for (size_t w = 0; w < 4; ++w) EXPECT_EQ(AsyncTaskPool::workerLoad(w), 1u) << w;
    for (int i = 8; i < 12; ++i) postItem(i, false);  // a tie at 1 each: 0, then 1, 2, 3
    for (size_t w = 0; w < 4; ++w) EXPECT_EQ(AsyncTaskPool::workerLoad(w), 2u) << w;

    gate.open();
    ASSERT_TRUE(eventually([&] { return items[11].ranOn.load() != std::thread::id(); }));
    const size_t expectWorker[12] = {0, 0, 1, 1, 2, 2, 3, 3, 0, 1, 2, 3};
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(eventually([&] { return items[i].ranOn.load() != std::thread::id(); })) << i;
        EXPECT_EQ(items[i].ranOn.load(), AsyncTaskPool::workerThreadId(expectWorker[i])) << "item " << i;
    }
}

TEST_F(AsyncTaskTest, CompletionsRunOnlyOnTheMainThreadInsideTheDrain) {
    const auto mainThread = std::this_thread::get_id();
    constexpr int kTasks = 40;
    std::atomic<int> worked{0};
    std::vector<std::thread::id> completedOn;
    std::vector<int> completedTasks;
    std::atomic<bool> namedRight{true};
    std::vector<int> taskIds(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        taskIds[i] = i;
        AsyncTaskPool::post(
            [&](void* task) {
                completedOn.push_back(std::this_thread::get_id());
                completedTasks.push_back(*static_cast<int*>(task));
            },
            &taskIds[i],
            [&] {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                if (std::string(name) != "VeltoAsyncTask") namedRight = false;
                ++worked;
            });
    }
    ASSERT_TRUE(eventually([&] { return worked == kTasks && AsyncTaskPool::pendingMainThreadCount() == kTasks; }));
    EXPECT_TRUE(namedRight);
    EXPECT_TRUE(completedOn.empty()) << "a completion ran before the drain";

    AsyncTaskPool::drainMainThread();
    ASSERT_EQ(completedOn.size(), size_t(kTasks));
    for (auto id : completedOn) EXPECT_EQ(id, mainThread);
    std::sort(completedTasks.begin(), completedTasks.end());
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(completedTasks[i], i);
}

TEST_F(AsyncTaskTest, EmptyClosuresAreNeverStored) {
    AsyncTaskPool::postToMainThread({});
    EXPECT_EQ(AsyncTaskPool::pendingMainThreadCount(), 0u);
    int ran = 0;
    AsyncTaskPool::postToMainThread([&] { ++ran; });
    EXPECT_EQ(AsyncTaskPool::pendingMainThreadCount(), 1u);
    AsyncTaskPool::drainMainThread();
    EXPECT_EQ(ran, 1);
}

// The drain reads the process clock; the frame driver's virtual clock moves only when a closure
// says so, so the budget is tested to the microsecond.
TEST_F(AsyncTaskTest, DrainStopsStartingBatchesAfter16001MicrosecondsOrTheBatchLimit) {
    test::FrameDriver driver;
    auto& clock = driver.clock();
    AsyncTaskSystem system(context());  // the player's handle; update() is the frame's drain

    struct Step {
        std::vector<long> costs;  // virtual microseconds each chained closure takes
        size_t runInFirstFrame;
    } steps[] = {
        // Each closure posts the next one, which lands in the next batch of the same drain while
        // less than 16,001 µs have passed since the drain began.
        {{16000, 1, 1}, 2},
        {{16001, 1}, 1},
        {{4000, 4000, 4000, 4000, 4000, 4000}, 5},
        {{0, 0, 0, 0}, 4},
        // A chain that takes no time at all still leaves the frame after the batch limit.
        {std::vector<long>(AsyncTaskPool::kDrainBatchLimit + 3, 0), size_t(AsyncTaskPool::kDrainBatchLimit)},
    };
    for (const auto& step : steps) {
        size_t ran = 0;
        std::function<void(size_t)> chain = [&](size_t i) {
            clock.advance(std::chrono::microseconds(step.costs[i]));
            ++ran;
            if (i + 1 < step.costs.size()) AsyncTaskPool::postToMainThread([&, i] { chain(i + 1); });
        };
        AsyncTaskPool::postToMainThread([&] { chain(0); });
        system.update(1.0 / 60);
        EXPECT_EQ(ran, step.runInFirstFrame) << "costs[0] = " << step.costs[0];
        // The rest waits for later frames.
        for (int frame = 0; frame < 10 && ran < step.costs.size(); ++frame) system.update(1.0 / 60);
        EXPECT_EQ(ran, step.costs.size());
        EXPECT_EQ(AsyncTaskPool::pendingMainThreadCount(), 0u);
    }
    // ~AsyncTaskSystem destroyed the pool; TearDown's destroy finds none.
}

// The budget holds between the closures of one batch too: ten closures of 5 ms each, posted
// before the drain, run four a frame (the fourth ends past 16,001 µs), and what is left runs
// first in the next frame, before what the closures posted meanwhile.
TEST_F(AsyncTaskTest, TheBudgetHoldsBetweenTheClosuresOfOneBatch) {
    test::FrameDriver driver;
    std::vector<std::string> order;
    for (int i = 0; i < 10; ++i) {
        AsyncTaskPool::postToMainThread([&, i] {
            driver.clock().advance(5ms);
            order.push_back("slow" + std::to_string(i));
            AsyncTaskPool::postToMainThread([&, i] { order.push_back("late" + std::to_string(i)); });
        });
    }
    std::vector<size_t> perFrame;
    for (int frame = 0; frame < 20 && AsyncTaskPool::pendingMainThreadCount() > 0; ++frame) {
        const size_t before = order.size();
        AsyncTaskPool::drainMainThread();
        perFrame.push_back(order.size() - before);
    }
    EXPECT_EQ(perFrame, (std::vector<size_t>{4, 4, 12}));
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) expected.push_back("slow" + std::to_string(i));
    for (int i = 0; i < 10; ++i) expected.push_back("late" + std::to_string(i));
    EXPECT_EQ(order, expected);
}

TEST_F(AsyncTaskTest, DroppedTasksAreReleasedAndNeverRun) {
    const auto mainThread = std::this_thread::get_id();
    Gate gate;
    std::atomic<int> workRan{0};
    int completions = 0;
    std::vector<int> released;
    std::atomic<bool> releasedOffMain{false};
    auto release = [&](void* task) {
        if (std::this_thread::get_id() != mainThread) releasedOffMain = true;
        released.push_back(*static_cast<int*>(task));
    };
    int ids[4] = {0, 1, 2, 3};
    // Task 0 runs on worker 0 and blocks, task 1 queues behind it; a blocker occupies worker 1
    // and task 2 queues behind that.
    AsyncTaskPool::post([&](void*) { ++completions; }, &ids[0], [&] { gate.pass(); ++workRan; }, release);
    ASSERT_TRUE(gate.waitStarted(1));
    AsyncTaskPool::post([&](void*) { ++completions; }, &ids[1], [&] { ++workRan; }, release);
    AsyncTaskPool::post({}, nullptr, [&] { gate.pass(); });
    ASSERT_TRUE(gate.waitStarted(2));
    AsyncTaskPool::post([&](void*) { ++completions; }, &ids[2], [&] { ++workRan; }, release);
    ASSERT_EQ(AsyncTaskPool::workerLoad(0), 1u);
    ASSERT_EQ(AsyncTaskPool::workerLoad(1), 1u);
    int closureRan = 0;
    AsyncTaskPool::postToMainThread([&] { ++closureRan; });

    // Destroy joins the workers, so the gate must open while it waits: once destroy has emptied
    // the queues, a helper opens it.
    Watchdog watchdog("destroy with a running task", 20s);
    std::thread opener([&] {
        eventually([] { return AsyncTaskPool::workerLoad(0) == 0 && AsyncTaskPool::workerLoad(1) == 0; });
        gate.open();
    });
    AsyncTaskPool::destroy();
    opener.join();

    EXPECT_EQ(workRan, 1);  // task 0 finished its read; 1 and 2 never started
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(closureRan, 0);
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(releasedOffMain);

    // After destroy nothing is accepted; what is posted is released at once.
    AsyncTaskPool::post([&](void*) { ++completions; }, &ids[3], [&] { ++workRan; }, release);
    AsyncTaskPool::postToMainThread([&] { ++closureRan; });
    AsyncTaskPool::drainMainThread();
    EXPECT_EQ(released.back(), 3);
    EXPECT_EQ(workRan, 1);
    EXPECT_EQ(closureRan, 0);
    EXPECT_FALSE(AsyncTaskPool::addWorker(context()));
}

TEST_F(AsyncTaskTest, AClosureThatDestroysThePoolEndsTheDrain) {
    int after = 0;
    bool released = false;
    AsyncTaskPool::postToMainThread([] { AsyncTaskPool::destroy(); });
    AsyncTaskPool::postToMainThread([&] { ++after; });
    std::atomic<bool> worked{false};
    AsyncTaskPool::post([&](void*) { ++after; }, nullptr, [&] { worked = true; }, [&](void*) { released = true; });
    ASSERT_TRUE(eventually([&] { return AsyncTaskPool::pendingMainThreadCount() == 3; }));
    AsyncTaskPool::drainMainThread();
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(released);
    EXPECT_FALSE(AsyncTaskPool::exists());
}

TEST(AsyncTaskPoolTest, NeedsAPoolAContextAndWorkers) {
    AsyncTaskPool::destroy();
    EXPECT_FALSE(AsyncTaskPool::addWorker(context()));
    ASSERT_TRUE(AsyncTaskPool::create());
    EXPECT_FALSE(AsyncTaskPool::addWorker(nullptr));
    EXPECT_EQ(AsyncTaskPool::workerCount(), 0u);
    int released = 0;
    AsyncTaskPool::post([](void*) {}, nullptr, [] { ADD_FAILURE() << "work ran without workers"; },
                        [&](void*) { ++released; });
    EXPECT_EQ(released, 1);

    // create() replaces a pool, dropping what waited in it.
    int ran = 0;
    AsyncTaskPool::postToMainThread([&] { ++ran; });
    ASSERT_TRUE(AsyncTaskPool::create());
    AsyncTaskPool::drainMainThread();
    EXPECT_EQ(ran, 0);
    AsyncTaskPool::destroy();

    AsyncTaskSystem system(context());
    ASSERT_TRUE(system.init());
    EXPECT_EQ(AsyncTaskPool::workerCount(), 4u);
}

// Destroy with work in flight, completions being posted by workers and closures by other
// threads: it must finish (a watchdog ends the process otherwise), and every task must end
// exactly once, completed on the main thread before destroy or released. The watchdog's bound is
// on one round, not on the forty: their whole takes what time the machine gives them (under
// ThreadSanitizer on two cores that other programs share, it can come near half a minute), while a
// destroy that hangs hangs its round.
TEST(AsyncTaskPoolTest, DestroyUnderLoadFinishesAndAccountsForEveryTask) {
    const auto mainThread = std::this_thread::get_id();
    for (int round = 0; round < 40; ++round) {
        Watchdog watchdog("destroy under load", 30s);
        ASSERT_TRUE(AsyncTaskPool::create());
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(AsyncTaskPool::addWorker(context()));

        constexpr int kTasks = 300;
        std::vector<int> ended(kTasks, 0);  // touched only on the main thread
        std::atomic<bool> offMain{false};
        std::atomic<bool> stopPosters{false};
        std::atomic<long> postedClosures{0};
        std::vector<std::thread> posters;
        for (int p = 0; p < 2; ++p) {
            posters.emplace_back([&] {
                while (!stopPosters) {
                    AsyncTaskPool::postToMainThread([] {});
                    ++postedClosures;
                }
            });
        }
        auto end = [&](void* task) {
            if (std::this_thread::get_id() != mainThread) offMain = true;
            ++ended[*static_cast<int*>(task)];
        };
        std::vector<int> ids(kTasks);
        for (int i = 0; i < kTasks; ++i) {
            ids[i] = i;
            AsyncTaskPool::post(end, &ids[i],
                                [i] {
                                    std::atomic<unsigned> x{0};  // a little work that is not optimised away
                                    for (int k = 0; k < (i % 7) * 300; ++k) x.fetch_add(unsigned(k), std::memory_order_relaxed);
                                },
                                end);
            if (i % 50 == 0) AsyncTaskPool::drainMainThread();
        }
        // The posters are busy before destroy starts, so that it races them.
        ASSERT_TRUE(eventually([&] { return postedClosures.load() > 100; }));
        if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 20));
        AsyncTaskPool::destroy();
        AsyncTaskPool::drainMainThread();  // no pool: nothing may run now
        stopPosters = true;
        for (auto& t : posters) t.join();

        EXPECT_FALSE(offMain);
        for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ended[i], 1) << "round " << round << " task " << i;
    }
}

}  // namespace
}  // namespace velto
