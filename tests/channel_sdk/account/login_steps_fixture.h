#pragma once
// The login steps' tests: port/ui's headless application on the virtual clock, a scratch app
// whose bundle carries the SDK bundle the build drew and a "QN.plist" that points at the channel
// server stand-in, the state and account services over it, and a key window whose root
// controller presents the steps' alerts. Replies are waited for by pumping the main queue in
// real time; animations move on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "port/base/json.h"
#include "port/device/app_paths.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/window.h"
#include "port/ui/views/label.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {

using namespace std::chrono_literals;

inline port::Value json(const char* text) { return port::parseJson(text).value(); }

class LoginStepsTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        serverApp = std::make_unique<ServerApp>(server);
        std::filesystem::copy(VELTO_SDK_BUNDLE_DIR, serverApp->app.bundle() + "/VEVAR.bundle",
                              std::filesystem::copy_options::recursive);
        ASSERT_TRUE(port::AppPaths::init(serverApp->app.home() + "/home", serverApp->app.bundle()));
        vale().setUserName("u1");
        root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        app->layoutIfNeeded();
    }
    void TearDown() override {
        // The server's threads end before the app's folder goes (see SdkServerTest).
        server.stop();
        pump();
        window.reset();
        root.reset();
        port::AppPaths::reset();
    }

    channel_sdk::ShareVale& vale() { return *serverApp->vale; }
    channel_sdk::ApiServices& api() { return *serverApp->api; }
    ui::View& rootView() { return *root->view(); }

    // A tap at the middle of a view, then what the main loop has due.
    void tap(const ui::View& view) {
        ui::TouchInjector touch;
        const ui::Rect b = view.bounds();
        touch.tap(view.convertPoint({b.midX(), b.midY()}, nullptr));
        pump();
    }
    // Waits (real time) until the server has logged count requests in all.
    void waitForRequests(size_t count) { ASSERT_TRUE(server.waitForRequests(count, kRealTimeBound)); }
    bool pumpUntil(const std::function<bool()>& pred) { return driver.pumpUntil(pred, kRealTimeBound); }
    // Lets animations and toasts of the moment run their course on the virtual clock.
    void settleUi(std::chrono::milliseconds span = 600ms) { driver.advance(span); }

    // The view of that name (an interface file's id) in root's tree, or nullptr.
    static ui::View* named(ui::View& root, const std::string& name) {
        if (root.name() == name) return &root;
        for (const auto& v : root.subviews())
            if (ui::View* found = named(*v, name)) return found;
        return nullptr;
    }
    // The texts of the toasts inside view (its subviews that hold one label), oldest first.
    static std::vector<std::string> toasts(const ui::View& view) {
        std::vector<std::string> out;
        for (const auto& v : view.subviews())
            if (v->subviews().size() == 1)
                if (auto* l = dynamic_cast<ui::Label*>(v->subviews()[0].get())) out.push_back(l->text());
        return out;
    }

    ChannelServer server;
    std::unique_ptr<ServerApp> serverApp;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
};

}  // namespace velto::test
