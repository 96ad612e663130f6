// The idle barrier waits for work that follows from work in flight: a main-queue block that
// starts a request, whose answer posts a block that hands work to the global queue, which posts
// the last block; and it leaves answers held on purpose alone.
#include "tests/support/idle_barrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "port/dispatch/timer_source.h"
#include "port/net/url_session.h"
#include "tests/support/frame_driver.h"
#include "tests/support/http_server.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

TEST(IdleBarrier, WaitsForWhatFollowsFromWorkInFlightAndLeavesHeldAnswersAlone) {
    FrameDriver driver;
    HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("GET", "/a", HttpReply{.body = "a", .delay = 50ms});
    server.route("GET", "/hold", HttpReply{.body = "late", .delay = 30s});
    auto session = port::UrlSession::create({});
    auto steps = std::make_shared<std::string>();
    port::MainLoop::main().post([session, steps, url = server.url("/a")] {
        *steps += "post ";
        session
            ->dataTask(port::UrlRequest(url),
                       [steps](std::string body, std::optional<port::UrlResponse>, std::optional<port::UrlError>) {
                           port::MainLoop::main().post([steps, body] {
                               *steps += "answer " + body + " ";
                               port::globalQueue().async([steps] {
                                   port::MainLoop::main().post([steps] { *steps += "global"; });
                               });
                           });
                       })
            ->resume();
    });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(*steps, "post answer a global");
    EXPECT_EQ(port::UrlSession::liveTaskCount(), 0u);

    // An answer held by the server: idle only when the test says it may stay out.
    auto held = session->dataTask(port::UrlRequest(server.url("/hold")));
    held->resume();
    ASSERT_TRUE(server.waitForRequests(2, 5s));
    EXPECT_FALSE(runUntilIdle({.realBound = 50ms}));
    EXPECT_TRUE(runUntilIdle({.heldTasks = 1}));
    held->cancel();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(held->state(), port::UrlSessionTask::State::Completed);

    // A turn of the transfer engine ends on its own, with nothing alive after it.
    ASSERT_TRUE(urlEngineTurn());
    EXPECT_EQ(port::UrlSession::liveTaskCount(), 0u);
}

}  // namespace
}  // namespace velto::test
