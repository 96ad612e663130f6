#pragma once
// Serial dispatch queues: a named thread with its own FIFO that runs work items one at a time,
// in order. Workers of the runtime and the port layer (file writes, sockets, decoding) own
// them; asyncThen() carries a result back to the main run loop as a posted block.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "port/dispatch/run_loop.h"

namespace velto::port {

class SerialQueue {
public:
    using Fn = std::function<void()>;

    // Starts the queue's thread, named after the queue (cut to the 15 characters Linux keeps).
    explicit SerialQueue(std::string name);
    // Drains: every item queued before this call still runs, then the thread ends; items queued
    // from then on are refused. Waits for the thread unless called on it (an item releasing its
    // own queue), in which case the thread finishes the queue on its own.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const;

    // Queues fn; false (and fn dropped) once the queue is shutting down. Any thread.
    bool async(Fn fn);
    // Runs fn on the queue and waits for it. On the queue's own thread it runs fn at once
    // instead of waiting for itself. False when the queue refused fn.
    bool sync(Fn fn);
    // Runs work on the queue, then posts done to loop (the main loop unless told otherwise):
    // done() after a void work, done(result) otherwise. Both must be copyable.
    template <class Work, class Done>
    bool asyncThen(Work work, Done done, MainLoop& loop = MainLoop::main());

    // True on this queue's thread.
    bool isCurrent() const;

private:
    struct State;
    static void drain(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

template <class Work, class Done>
bool SerialQueue::asyncThen(Work work, Done done, MainLoop& loop) {
    return async([work = std::move(work), done = std::move(done), &loop]() mutable {
        using Result = std::invoke_result_t<Work&>;
        if constexpr (std::is_void_v<Result>) {
            work();
            loop.post(std::move(done));
        } else {
            // Shared so that the posted block stays copyable whatever the result type is.
            auto result = std::make_shared<Result>(work());
            loop.post([done = std::move(done), result]() mutable { done(std::move(*result)); });
        }
    });
}

}  // namespace velto::port
