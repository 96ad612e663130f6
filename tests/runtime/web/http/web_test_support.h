#pragma once
// Helpers of the web tests: a fresh home and work directory per test, a recording
// NetworkListener whose log outlives it, and a fixture with the virtual clock and the main-thread
// list of the task pool (nginx and the file helpers are the shared ones of tests/support).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "runtime/web/http/network.h"
#include "tests/support/file_io.h"
#include "tests/support/frame_driver.h"
#include "tests/support/temp_dir.h"

namespace velto::web_test {

// Seconds since 1970 of the last modification, or -1.
int64_t mtimeOf(const std::string& path);

// What a listener heard, in order: "header <status> <json>", "progress <a>/<b>",
// "success <url> <path>", "data <url> <body>", "error <record>", "timeout <record>", "abort",
// and "deleted" when Network freed it. offMain counts calls made off the main thread.
struct ListenerLog {
    std::vector<std::string> events;
    int offMain = 0;
    bool deleted = false;
    bool finished() const;
    // Events of one kind ("header", "progress", ...).
    std::vector<std::string> of(const std::string& kind) const;
    std::string final() const;  // the last event before "deleted"
};

class RecordingListener final : public NetworkListener {
public:
    explicit RecordingListener(std::shared_ptr<ListenerLog> log) : log_(std::move(log)) {}
    ~RecordingListener() override;
    void onSuccess(const std::string& url, const std::string& path) override;
    void onSuccessData(const std::string& url, const uint8_t* data, uint64_t length,
                       bool rawData) override;
    void onError(const std::string& record) override;
    void onTimeout(const std::string& record) override;
    void onHeader(const std::string& json, int32_t status) override;
    void onProgress(int64_t loaded, int64_t total) override;
    void onAbort() override;

private:
    void add(std::string event);
    std::shared_ptr<ListenerLog> log_;
};

std::unique_ptr<RequestInfo> makeRequest(const std::string& url, int32_t type,
                                         uint64_t timeoutMs = 0);

// Home (bundle, Documents), work directory and options per test; the task pool's main-thread
// list exists (no workers) and pump() drains it as the frame would.
class WebFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Drains the main-thread list and runs the main loop until pred holds (real-time bound).
    bool pump(const std::function<bool()>& pred,
              std::chrono::milliseconds bound = test::kRealTimeBound);
    // Returns once nothing more is on its way to n's listeners but from the heldTasks transfers that
    // stay alive on purpose (paused, or answered late by the server): the transfer engine has run a
    // turn since the call (so a time-out due by the clock's time has been found), n's delegate queue
    // has run what that turn handed it, and the main loop and the task pool's main-thread list are
    // drained while no other URL task is alive (tests/support/idle_barrier.h).
    void idle(Network& n, size_t heldTasks = 0);
    // A Network as the player makes it (started), with FPS-board lines collected.
    std::unique_ptr<Network> makeNetwork();

    test::FrameDriver driver;
    test::TempDir tmp;
    std::string root, home, work;
    std::vector<std::string> fpsLines;
    // What the sink answers: whether a board took the line (otherwise the network logs it).
    bool boardShown = true;
};

}  // namespace velto::web_test
