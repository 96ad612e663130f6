#include "tests/support/idle_barrier.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "port/dispatch/timer_source.h"
#include "port/net/url_session.h"

namespace velto::test {

namespace {
using Steady = std::chrono::steady_clock;
// How long to wait between looks while work is still on another thread.
constexpr auto kPoll = std::chrono::microseconds(200);
}  // namespace

bool runUntilIdle(port::MainLoop& loop, IdleOptions options) {
    const Steady::time_point end = Steady::now() + options.realBound;
    for (;;) {
        size_t ran = 0;
        // The main loop and the network, until neither has anything left.
        for (;;) {
            // Read before looking at the queue: a task's completion posts its block before it
            // stops counting, so a count at the limit means that block is already queued.
            const bool networkQuiet = port::UrlSession::liveTaskCount() <= options.heldTasks;
            const size_t n = loop.runOnce();
            ran += n;
            if (n == 0 && networkQuiet && !loop.hasPostedWork()) break;
            if (Steady::now() >= end) return false;
            if (n == 0) std::this_thread::sleep_for(kPoll);
        }
        // One pass through the global queue: whatever it was given before this marker has run,
        // and what that posted to the main queue runs here.
        auto passed = std::make_shared<std::atomic<bool>>(false);
        port::globalQueue().async([passed] { passed->store(true); });
        for (;;) {
            const bool done = passed->load();
            const size_t n = loop.runOnce();
            ran += n;
            if (done && n == 0) break;
            if (Steady::now() >= end) return false;
            if (n == 0) std::this_thread::sleep_for(kPoll);
        }
        // A round in which nothing ran anywhere: nothing is on its way.
        if (ran == 0 && !loop.hasPostedWork() && port::UrlSession::liveTaskCount() <= options.heldTasks)
            return true;
    }
}

bool urlEngineTurn(std::chrono::milliseconds realBound) {
    const Steady::time_point end = Steady::now() + realBound;
    // The engine refuses a scheme other than http(s) while it runs the command that starts the
    // task, so each task ends within the turn that took it up.
    // Never destroyed, like the engine: a test may be the last to use it as the process ends.
    static const auto* session = new std::shared_ptr<port::UrlSession>(port::UrlSession::create({}));
    for (int i = 0; i < 2; ++i) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        (*session)
            ->dataTask(port::UrlRequest("velto-turn://engine"),
                       [ended](std::string, std::optional<port::UrlResponse>, std::optional<port::UrlError>) {
                           ended->store(true);
                       })
            ->resume();
        while (!ended->load()) {
            if (Steady::now() >= end) return false;
            std::this_thread::sleep_for(kPoll);
        }
        // The session counts a task out on its queue once the handler has returned: the turn
        // ends when this one is counted out too.
        if (!(*session)->delegateQueue().sync([] {})) return false;
    }
    return true;
}

}  // namespace velto::test
