#pragma once
// The web pay page's, the waiting notice's and the payment bridge's tests: port/ui's headless
// application on the virtual clock, a scratch app whose bundle carries the SDK bundle the build
// drew and a "QN.plist" that points at the channel server stand-in (its host, key table and
// trust anchors), a logged-in state over it, the platform's pay rows, and a key window. Replies
// and page loads are waited for by pumping the main loop in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/payment/qn_pay_plug.h"
#include "port/device/app_paths.h"
#include "port/sdk/payment_service.h"
#include "port/ui/touch.h"
#include "port/ui/window.h"
#include "runtime/core/logger.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/channel_pay_platform.h"

namespace velto::test {

using namespace std::chrono_literals;

class PaymentPageTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        serverApp = std::make_unique<ServerApp>(server);
        std::filesystem::copy(VELTO_SDK_BUNDLE_DIR, serverApp->app.bundle() + "/VEVAR.bundle",
                              std::filesystem::copy_options::recursive);
        ASSERT_TRUE(port::AppPaths::init(serverApp->app.home() + "/home", serverApp->app.bundle()));
        vale().setUserName("u1");
        platform = std::make_unique<ChannelPayPlatform>(server, "u1");
        channel_sdk::QNPayPlug::sharedInstance().reset();
        channel_sdk::QNPayPlug::sharedInstance().setVale(&vale());
        port::sdk::ScriptedPaymentApp::shared()->clear();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        app->layoutIfNeeded();
    }
    void TearDown() override {
        // The server's threads end before the app's folder goes (see SdkServerTest).
        server.stop();
        pump();
        window.reset();
        channel_sdk::QNPayPlug::sharedInstance().reset();
        port::sdk::ScriptedPaymentApp::shared()->clear();
        port::AppPaths::reset();
        setConsoleSink({});
        setLogLevel(LogWarning);
    }

    channel_sdk::ShareVale& vale() { return *serverApp->vale; }
    channel_sdk::ApiServices& api() { return *serverApp->api; }

    // A tap at the middle of a view, then what the main loop has due.
    void tap(const ui::View& view) {
        ui::TouchInjector touch;
        const ui::Rect b = view.bounds();
        touch.tap(view.convertPoint({b.midX(), b.midY()}, nullptr));
        pump();
    }
    // The view of that name (an interface file's id) in root's tree, or nullptr.
    static ui::View* named(ui::View& root, std::string_view name) {
        if (root.name() == name) return &root;
        for (const auto& v : root.subviews())
            if (ui::View* found = named(*v, name)) return found;
        return nullptr;
    }

    void captureLog() {
        setLogLevel(LogInfo);
        setConsoleSink([this](int, std::string_view, std::string_view text) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.emplace_back(text);
        });
    }
    bool logged(std::string_view text) {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const auto& line : logLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    ChannelServer server;
    std::unique_ptr<ServerApp> serverApp;
    std::unique_ptr<ChannelPayPlatform> platform;
    std::shared_ptr<ui::Window> window;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

}  // namespace velto::test
