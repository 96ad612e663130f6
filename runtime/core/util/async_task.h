#pragma once
// The async task system: a pool of four worker threads ("VeltoAsyncTask") for blocking work
// (file, resource and image reads), and the main-thread callback list through which any thread
// hands a closure back to the main thread. Services post work and completions here; the player
// creates the pool at start, calls AsyncTaskSystem::update once per frame (the seam that drains
// the list within the frame's budget) and destroys the pool at stop. It calls the process Clock
// for the budget and the logger.
#include <cstddef>
#include <functional>
#include <thread>

namespace velto {

class NativeContext;

// Work runs on a worker; its completion runs later on the main thread with the task pointer.
using TaskWork = std::function<void()>;
using TaskCompletion = std::function<void(void*)>;
// Called instead of the completion when the completion will never run, so that the caller can
// free the task: at once on the posting thread when the task is dropped, or on the thread that
// destroys the pool (the main thread) when the pool goes first. Never on a worker.
using TaskRelease = std::function<void(void*)>;
using MainThreadClosure = std::function<void()>;

// The runtime context's handle on the pool.
class AsyncTaskSystem {
public:
    explicit AsyncTaskSystem(NativeContext* context) : context_(context) {}
    // Destroys the pool: queued work is dropped, running work finishes first.
    virtual ~AsyncTaskSystem();
    AsyncTaskSystem(const AsyncTaskSystem&) = delete;
    AsyncTaskSystem& operator=(const AsyncTaskSystem&) = delete;

    // Creates the pool and its four workers.
    virtual bool init();
    // The frame's drain of the main-thread list (seconds is not used).
    virtual void update(double seconds);

    NativeContext* context() const { return context_; }

private:
    NativeContext* context_;
};

// One pool per process, behind a process-wide pointer. create, addWorker, destroy and
// drainMainThread belong to the main thread; post and postToMainThread may be called from any
// thread.
class AsyncTaskPool {
public:
    static constexpr int kWorkerCount = 4;
    // The drain stops starting new batches once this much time has passed since it began.
    static constexpr long long kDrainBudgetMicros = 16001;
    // Nor once this many batches ran: the budget is time on the process Clock, which a virtual
    // clock moves only when told, and a list fed while it drains (a socket's messages, posted
    // as the page takes the earlier ones) would otherwise hold the frame for as long as it is fed.
    static constexpr int kDrainBatchLimit = 64;

    // Destroys an existing pool, then makes an empty one.
    static bool create();
    // Starts one more worker; false without a context, without a pool or when the thread cannot
    // be started.
    static bool addWorker(NativeContext* context);
    // Queues work on the worker with the fewest queued items (the first of them on ties; the
    // item a worker is running does not count). Without a pool or workers, or when the chosen
    // worker is stopping, nothing runs and release (if any) is called.
    static void post(TaskCompletion completion, void* task, TaskWork work, TaskRelease release = {});
    // Appends a closure to the main-thread list; an empty closure, or one posted while there is
    // no pool, is dropped.
    static void postToMainThread(MainThreadClosure closure);
    // Runs the list in posting order, batch by batch; no new closure starts once
    // kDrainBudgetMicros have passed on the process Clock (what is left waits, in order, for the
    // next drain), and no new batch once kDrainBatchLimit batches ran.
    static void drainMainThread();
    // Stops and joins every worker (a running item finishes; its completion and every queued
    // item are dropped), then drops every closure still in the list, unrun.
    static void destroy();

    static bool exists();
    static size_t workerCount();
    // Items queued on worker i, not counting the one it runs.
    static size_t workerLoad(size_t i);
    static std::thread::id workerThreadId(size_t i);
    static size_t pendingMainThreadCount();

private:
    AsyncTaskPool() = delete;
};

}  // namespace velto
