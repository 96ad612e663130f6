#pragma once
// The account calls' and the facade's tests: a scratch app whose "QN.plist" points at the channel
// server stand-in (its host, key table and test authority), the state and transports over it,
// and the main queue pumped until the callbacks came; runUntilIdle() before saying what did not
// happen.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "port/dispatch/run_loop.h"
#include "runtime/core/logger.h"
#include "tests/channel_sdk/api/state_test_util.h"
#include "tests/support/channel_server.h"
#include "tests/support/frame_driver.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {

using namespace std::chrono_literals;

inline bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = kRealTimeBound) {
    return port::MainLoop::main().runUntil(pred, bound);
}

// The sample settings with the server's host, key table and authority.
inline port::Dictionary qnPlistFor(const ChannelServer& server) {
    port::Dictionary plist = sampleQnPlist();
    plist["QIRNEL_API_HOST"] = "127.0.0.1:" + std::to_string(server.port());
    plist["QIRNEL_CODEC_KEYS"] = server.keys();
    plist["QIRNEL_TRUST_ANCHORS"] = server.anchorsPath();
    return plist;
}

// One app over the server: its bundle and stores, the state and the account calls' services.
struct ServerApp {
    explicit ServerApp(const ChannelServer& server, const port::Dictionary* plist = nullptr) {
        app.writeQnPlist(plist ? *plist : qnPlistFor(server));
        vale = app.vale();
        vale->setVersion("14.5");
        api = std::make_unique<channel_sdk::ApiServices>(*vale);
    }
    ScratchApp app;
    std::unique_ptr<channel_sdk::ShareVale> vale;
    std::unique_ptr<channel_sdk::ApiServices> api;
};

class SdkServerTest : public testing::Test {
protected:
    void SetUp() override {
        port::MainLoop::main().reset();
        ASSERT_TRUE(server.ok());
    }
    void TearDown() override {
        // The server's threads are joined before any app's folder is removed: its sockets are
        // closed inside cpp-httplib, where ThreadSanitizer does not look, so a folder that took
        // a socket's descriptor number would otherwise look like a race with the server.
        server.stop();
        apps_.clear();
        port::MainLoop::main().reset();
        setLogLevel(LogWarning);
    }

    // An app over the server (over plist instead of the server's settings when given); it lives
    // until the test ends.
    ServerApp& newApp(const port::Dictionary* plist = nullptr) {
        apps_.push_back(std::make_unique<ServerApp>(server, plist));
        return *apps_.back();
    }

    ChannelServer server;

private:
    std::vector<std::unique_ptr<ServerApp>> apps_;
};

}  // namespace velto::test
