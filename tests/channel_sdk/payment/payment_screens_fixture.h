#pragma once
// The coupon picker's and the coin purchase's tests: the login steps' scratch app and key window
// (the SDK bundle, "QN.plist" over the channel server stand-in, the player "u1" logged in) with
// the channel platform's pay rows over the same server.
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/view_from_xib.h"
#include "tests/channel_sdk/account/login_steps_fixture.h"
#include "tests/support/channel_pay_platform.h"

namespace velto::test {

class PaymentScreensTest : public LoginStepsTest {
protected:
    void SetUp() override {
        LoginStepsTest::SetUp();
        pay = std::make_unique<ChannelPayPlatform>(server, "u1");
    }

    // Waits (real time) until the server has logged count requests of path.
    bool waitForPath(const std::string& path, size_t count) {
        return pumpUntil([&] { return server.requests(path).size() >= count; });
    }

    std::unique_ptr<ChannelPayPlatform> pay;
};

}  // namespace velto::test
