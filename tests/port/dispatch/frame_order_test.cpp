// Everything the main loop drives, on one virtual timeline: the order is exact and repeatable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/dispatch/display_link.h"
#include "port/dispatch/run_loop.h"
#include "port/dispatch/serial_queue.h"
#include "tests/support/frame_driver.h"

namespace velto::port {
namespace {

using namespace std::chrono_literals;
using test::FrameDriver;

TEST(FrameOrderTest, TimersDelaysDisplayLinksAndQueueCompletionsRunInDeadlineOrder) {
    FrameDriver driver;
    MainLoop& loop = driver.loop();
    const auto t0 = driver.now();
    const int64_t r0 = driver.refresh();
    ASSERT_EQ(DisplayLink::refreshTime(r0), t0);
    std::vector<std::string> log;
    auto record = [&](std::string what) { return [&log, what] { log.push_back(what); }; };
    auto linkRecorder = [&](std::string name) {
        return [&log, name, r0](DisplayLink& l) {
            log.push_back(name + "@" + std::to_string(DisplayLink::refreshIndexAtOrBefore(l.timestamp()) - r0));
        };
    };

    DisplayLink a(linkRecorder("A"));
    DisplayLink b(linkRecorder("B"));
    b.setFrameInterval(2);
    DisplayLink c(linkRecorder("C"));
    c.setPaused(true);
    a.start();
    b.start();
    c.start();
    loop.addTimer(25ms, true, [&] {
        log.push_back("T@" + std::to_string((driver.now() - t0) / 1ms));
    });
    loop.postAfter(10ms, record("D10"));
    loop.postAfter(0ms, record("D0"));
    SerialQueue queue("velto.test.order");
    queue.asyncThen([] { return 7; }, [&](int v) { log.push_back("q:" + std::to_string(v)); });
    queue.sync([] {});  // the completion is on the main queue now
    loop.post(record("post"));
    loop.postAt(DisplayLink::refreshTime(r0 + 2), record("E"));

    driver.step();
    c.setPaused(false);
    driver.step(2);
    b.setPaused(true);
    driver.step(2);

    // Items due at one instant run in the order they were scheduled: at refresh 3 (50 ms) B's
    // tick was scheduled at refresh 1, the timer's at 25 ms, then A's and C's at refresh 2.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "D0", "q:7", "post", "D10", "A@1", "B@1",  // step 1
                       "T@25", "E", "A@2", "C@2",                 // step 2, C resumed
                       "B@3", "T@50", "A@3", "C@3",               // step 3
                       "A@4", "C@4",                              // step 4, B paused
                       "T@75", "A@5", "C@5"}));                   // step 5
    EXPECT_EQ(driver.refresh() - r0, 5);
}

}  // namespace
}  // namespace velto::port
