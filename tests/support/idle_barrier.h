#pragma once
// The barrier after which a test may say that something did not happen. runUntilIdle() runs the
// main loop until nothing more can reach it while the virtual clock stands still:
//   - no block is posted to the main queue and nothing on its schedule is due at the clock's now;
//   - no URL task of any session is alive (port/net's UrlSession::liveTaskCount(), which counts a
//     task until its completion handler or didComplete has returned, so what that posted is
//     already in the main queue), apart from the answers a test holds at a gate on purpose;
//   - the global queue has run everything handed to it (a timer source's tick on its way to the
//     main queue).
// Work that follows from what ran (a block posting another, an answer starting the next request)
// is waited for too, so a request sent one main-queue hop or one network round trip late, or a
// view shown by a late answer, is there when the barrier returns. What is left can only come
// when the test moves the virtual clock (an after-delay block, a timer) or releases a held answer.
// Not seen: threads of the test's own, WebKit's processes and the runtime's task pool; tests of
// those need a barrier of their own.
#include <chrono>
#include <cstddef>

#include "port/dispatch/run_loop.h"
#include "tests/support/real_time_bound.h"

namespace velto::test {

struct IdleOptions {
    // URL tasks that stay alive on purpose (answers held at a server's gate); the barrier waits for
    // every other one.
    size_t heldTasks = 0;
    // Real time allowed for the work in flight to end. Reaching it is a failure, never a proof.
    std::chrono::milliseconds realBound = kRealTimeBound;
};

// False when the bound passed before the process became idle (a test asserts it).
[[nodiscard]] bool runUntilIdle(port::MainLoop& loop = port::MainLoop::main(), IdleOptions options = {});
[[nodiscard]] inline bool runUntilIdle(IdleOptions options) {
    return runUntilIdle(port::MainLoop::main(), options);
}

// port/net's transfer engine finds time-outs on its own thread, by the clock it reads there. This
// returns once the engine has run a whole turn (its commands, transfers and time-out checks) that
// began after the call: two tasks of a session of its own, the second started when the first has
// ended, both refused by the engine itself (no connection is made). A time-out due at the clock's
// time of the call has then been found, and the task's end handed to its delegate queue. False
// when the bound passed first.
[[nodiscard]] bool urlEngineTurn(std::chrono::milliseconds realBound = kRealTimeBound);

}  // namespace velto::test
