#pragma once
// The web pay page's, the waiting notice's and the payment bridge's tests: the login steps'
// fixture (port/ui's headless application on the virtual clock, a scratch app with the SDK
// bundle the build drew and a "QN.plist" that points at the channel server stand-in, its host,
// key table and trust anchors, user "u1" logged in, a key window) with the platform's pay rows,
// the payment bridge and the payment app stand-in fresh for each test, and the log kept.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>

#include "channel_sdk/payment/qn_pay_plug.h"
#include "port/sdk/payment_service.h"
#include "runtime/core/logger.h"
#include "tests/channel_sdk/account/login_steps_fixture.h"
#include "tests/support/channel_pay_platform.h"
#include "tests/support/log_capture.h"

namespace velto::test {

class PaymentPageTest : public LoginStepsTest {
protected:
    void SetUp() override {
        LoginStepsTest::SetUp();
        if (HasFatalFailure()) return;
        platform = std::make_unique<ChannelPayPlatform>(server, "u1");
        channel_sdk::QNPayPlug::sharedInstance().reset();
        channel_sdk::QNPayPlug::sharedInstance().setVale(&vale());
        port::sdk::ScriptedPaymentApp::shared()->clear();
    }
    void TearDown() override {
        LoginStepsTest::TearDown();
        channel_sdk::QNPayPlug::sharedInstance().reset();
        port::sdk::ScriptedPaymentApp::shared()->clear();
        logCapture.reset();
        setLogLevel(LogWarning);
    }

    // Keeps the log from here on, INFO lines included.
    void captureLog() {
        setLogLevel(LogInfo);
        logCapture.emplace();
    }
    bool logged(std::string_view text) const {
        if (!logCapture) return false;
        for (const ConsoleLine& line : logCapture->lines())
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<ChannelPayPlatform> platform;
    std::optional<LogCapture> logCapture;
};

}  // namespace velto::test
