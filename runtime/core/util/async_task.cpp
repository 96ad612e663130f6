#include "runtime/core/util/async_task.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "port/dispatch/clock.h"
#include "runtime/core/logger.h"

namespace velto {

namespace {

// The task's completion and what frees the task when the completion never runs. Whoever drops
// the last reference without running it releases the task; the pool makes sure that this
// happens on the main thread.
class CompletionRecord {
public:
    CompletionRecord(TaskCompletion completion, void* task, TaskRelease release)
        : completion_(std::move(completion)), task_(task), release_(std::move(release)) {}
    ~CompletionRecord() {
        if (!done_ && release_) release_(task_);
    }
    CompletionRecord(const CompletionRecord&) = delete;
    CompletionRecord& operator=(const CompletionRecord&) = delete;

    bool wanted() const { return completion_ || release_; }
    void run() {
        done_ = true;
        if (completion_) {
            completion_(task_);
        } else if (release_) {
            release_(task_);
        }
    }

private:
    TaskCompletion completion_;
    void* task_;
    TaskRelease release_;
    bool done_ = false;
};

using RecordPtr = std::shared_ptr<CompletionRecord>;

struct Pool;

struct Executor {
    explicit Executor(Pool* p) : pool(p) {}
    void loop();

    Pool* pool;
    std::thread thread;
    std::deque<TaskWork> work;
    std::deque<RecordPtr> completions;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    // Queue length for post's choice, read without the lock.
    std::atomic<size_t> load{0};
    // Completions of items that finished after the stop: released by destroy on the main thread.
    std::vector<RecordPtr> orphans;
};

struct Pool {
    std::vector<std::unique_ptr<Executor>> workers;  // changed under gMutex
    std::vector<MainThreadClosure> mainThread;       // guarded by gMutex
};

// Guards the pool pointer, the workers vector and the main-thread list. Never held while a
// closure runs or a thread is joined, so that a worker finishing its item can always post.
std::mutex gMutex;
Pool* gPool = nullptr;
// Moves on every create and destroy, so that a drain notices a pool destroyed under it.
std::atomic<uint64_t> gGeneration{0};

void appendToMainThread(Pool* pool, MainThreadClosure closure) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gPool == pool) pool->mainThread.push_back(std::move(closure));
}

void Executor::loop() {
    pthread_setname_np(pthread_self(), "VeltoAsyncTask");
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return stop || !work.empty(); });
        if (work.empty()) return;  // stopped, and destroy has discarded the queue
        TaskWork item = std::move(work.front());
        work.pop_front();
        RecordPtr record = std::move(completions.front());
        completions.pop_front();
        load.store(work.size(), std::memory_order_relaxed);
        lock.unlock();

        item();
        item = nullptr;  // the work's captures go here, on the worker

        lock.lock();
        if (stop) {
            orphans.push_back(std::move(record));
        } else if (record->wanted()) {
            lock.unlock();
            appendToMainThread(pool, [record = std::move(record)] { record->run(); });
            lock.lock();
        }
    }
}

void submit(Executor& ex, TaskWork&& work, RecordPtr&& record) {
    {
        std::lock_guard<std::mutex> lock(ex.mutex);
        if (ex.stop) return;  // record dropped here: released on this (posting) thread
        ex.work.push_back(std::move(work));
        ex.completions.push_back(std::move(record));
        ex.load.store(ex.work.size(), std::memory_order_relaxed);
    }
    ex.wake.notify_one();
}

}  // namespace

AsyncTaskSystem::~AsyncTaskSystem() { AsyncTaskPool::destroy(); }

bool AsyncTaskSystem::init() {
    if (!AsyncTaskPool::create()) return false;
    for (int i = 0; i < AsyncTaskPool::kWorkerCount; ++i) AsyncTaskPool::addWorker(context_);
    return true;
}

void AsyncTaskSystem::update(double) { AsyncTaskPool::drainMainThread(); }

bool AsyncTaskPool::create() {
    destroy();
    auto* pool = new Pool();
    std::lock_guard<std::mutex> lock(gMutex);
    gPool = pool;
    gGeneration.fetch_add(1);
    return true;
}

bool AsyncTaskPool::addWorker(NativeContext* context) {
    if (!context) return false;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gPool) return false;
    auto ex = std::make_unique<Executor>(gPool);
    try {
        ex->thread = std::thread([e = ex.get()] { e->loop(); });
    } catch (const std::system_error& err) {
        nativeLog(LogError, "AsyncTaskPool: cannot start a worker thread: %s", err.what());
        return false;
    }
    gPool->workers.push_back(std::move(ex));
    return true;
}

void AsyncTaskPool::post(TaskCompletion completion, void* task, TaskWork work, TaskRelease release) {
    auto record = std::make_shared<CompletionRecord>(std::move(completion), task, std::move(release));
    std::unique_lock<std::mutex> lock(gMutex);
    if (!gPool || gPool->workers.empty() || !gPool->workers[0]) {
        lock.unlock();
        return;  // record released as it goes out of scope
    }
    auto& workers = gPool->workers;
    Executor* best = workers[0].get();
    size_t bestLoad = best->load.load(std::memory_order_relaxed);
    for (size_t i = 1; i < workers.size() && bestLoad > 0; ++i) {
        size_t l = workers[i]->load.load(std::memory_order_relaxed);
        if (l < bestLoad) {
            best = workers[i].get();
            bestLoad = l;
        }
    }
    // Still under gMutex: destroy cannot free the executor until we are done with it.
    submit(*best, std::move(work), std::move(record));
}

void AsyncTaskPool::postToMainThread(MainThreadClosure closure) {
    if (!closure) return;
    std::unique_lock<std::mutex> lock(gMutex);
    if (!gPool) return;
    gPool->mainThread.push_back(std::move(closure));
}

void AsyncTaskPool::drainMainThread() {
    const uint64_t generation = gGeneration.load();
    Pool* pool;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        pool = gPool;
    }
    if (!pool) return;
    port::Clock& clock = port::Clock::current();
    const auto start = clock.now();
    for (int batches = 0; batches < kDrainBatchLimit; ++batches) {
        std::vector<MainThreadClosure> batch;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            if (gGeneration.load() != generation || pool->mainThread.empty()) return;
            batch.swap(pool->mainThread);
        }
        const auto overBudget = [&] {
            return std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - start).count() >=
                   kDrainBudgetMicros;
        };
        for (auto it = batch.begin(); it != batch.end(); ++it) {
            // A closure that destroyed the pool ends the drain: what it dropped must not run.
            if (gGeneration.load() != generation) return;
            // The budget holds between closures too: a batch of slow closures (a socket's
            // messages that the page takes a millisecond each over) would otherwise hold the
            // frame, its timers and the page's own close for as long as the batch is long. What
            // is left goes back before anything posted since, in its order, for the next frame.
            if (it != batch.begin() && overBudget()) {
                std::lock_guard<std::mutex> lock(gMutex);
                if (gGeneration.load() != generation) return;
                pool->mainThread.insert(pool->mainThread.begin(), std::make_move_iterator(it),
                                        std::make_move_iterator(batch.end()));
                return;
            }
            (*it)();
            *it = nullptr;
        }
        if (overBudget()) return;
    }
}

void AsyncTaskPool::destroy() {
    Pool* pool;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        pool = gPool;
    }
    if (!pool) return;

    // Work and completions dropped here are released on this thread, after the workers stopped.
    std::vector<TaskWork> droppedWork;
    std::vector<RecordPtr> dropped;
    for (auto& ex : pool->workers) {
        {
            std::lock_guard<std::mutex> lock(ex->mutex);
            ex->stop = true;
            for (auto& w : ex->work) droppedWork.push_back(std::move(w));
            for (auto& r : ex->completions) dropped.push_back(std::move(r));
            ex->work.clear();
            ex->completions.clear();
            ex->load.store(0);
        }
        ex->wake.notify_all();
    }
    // Joined without any lock held: a worker may be waiting for gMutex to post its completion.
    for (auto& ex : pool->workers) {
        if (ex->thread.joinable()) ex->thread.join();
    }

    std::vector<std::unique_ptr<Executor>> workers;
    std::vector<MainThreadClosure> unrun;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gPool = nullptr;
        gGeneration.fetch_add(1);
        workers.swap(pool->workers);
        unrun.swap(pool->mainThread);
    }
    droppedWork.clear();
    dropped.clear();
    unrun.clear();
    workers.clear();  // with their orphaned completions
    delete pool;
}

bool AsyncTaskPool::exists() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPool != nullptr;
}

size_t AsyncTaskPool::workerCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPool ? gPool->workers.size() : 0;
}

size_t AsyncTaskPool::workerLoad(size_t i) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gPool || i >= gPool->workers.size()) return 0;
    return gPool->workers[i]->load.load(std::memory_order_relaxed);
}

std::thread::id AsyncTaskPool::workerThreadId(size_t i) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gPool || i >= gPool->workers.size()) return {};
    return gPool->workers[i]->thread.get_id();
}

size_t AsyncTaskPool::pendingMainThreadCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPool ? gPool->mainThread.size() : 0;
}

}  // namespace velto
