/*
 * Runs work items one at a time on a dedicated thread. async() appends to a deque under the mutex
 * and wakes drain(), which pops from the front; sync() goes through async() and blocks until its
 * item signals that it is done. The destructor sets closing, after which async() refuses items
 * while drain() empties what is left.
 */
#include "port/dispatch/serial_queue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace velto::port {

namespace {
// The queue whose thread this is; lets sync() and isCurrent() recognise their own thread.
thread_local const void* tCurrentQueue = nullptr;
}  // namespace

// Shared with the thread, so that a queue released from its own thread can finish safely.
struct SerialQueue::State {
    std::string name;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Fn> items;
    bool closing = false;
};

SerialQueue::SerialQueue(std::string name) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    thread_ = std::thread(&SerialQueue::drain, state_);
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->cv.notify_all();
    // A thread cannot join itself, so it is detached here; drain() holds its own reference to the
    // state and carries on without the queue object.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

const std::string& SerialQueue::name() const { return state_->name; }

void SerialQueue::drain(std::shared_ptr<State> state) {
    pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
    tCurrentQueue = state.get();
    for (;;) {
        Fn fn;
        {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return !state->items.empty() || state->closing; });
            // Closing alone does not end the loop: with three items left, all three run before the
            // deque is empty and this breaks.
            if (state->items.empty()) break;
            fn = std::move(state->items.front());
            state->items.pop_front();
        }
        if (fn) fn();
    }
    tCurrentQueue = nullptr;
}

bool SerialQueue::async(Fn fn) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closing) return false;
        state_->items.push_back(std::move(fn));
    }
    state_->cv.notify_one();
    return true;
}

bool SerialQueue::sync(Fn fn) {
    if (isCurrent()) {
        if (fn) fn();
        return true;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    const bool queued = async([&] {
        if (fn) fn();
        // Notifying with m held keeps the caller from returning, and so destroying m and cv,
        // before notify_one() has finished.
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    if (!queued) return false;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    return true;
}

bool SerialQueue::isCurrent() const { return tCurrentQueue == state_.get(); }

}  // namespace velto::port
