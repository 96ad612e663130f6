#pragma once
// The payment centre's tests: an app whose bundle carries the SDK bundle and a "QN.plist"
// pointing at the channel server stand-in (HTTPS on 127.0.0.1) with the channel pay platform's
// rows, a stored login of the paying player, a game window of one flat colour as the key window,
// the facade over the payment centre and the floating button, and the host's pay blocks
// recorded in order. Helpers open the centre through the facade and wait for its pay-way
// answer, tap where the player's finger lands, and read the centre's rows, amounts and toasts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/payment/pay_order.h"
#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "tests/channel_sdk/account/login_window_fixture.h"
#include "tests/support/channel_pay_platform.h"

namespace velto::test {

// One call of the host's pay blocks: success (code 0) or failure, with the money reported.
struct HostPay {
    bool success = false;
    std::string message;
    int code = 0;
    std::string money;
    bool operator==(const HostPay&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const HostPay& p) {
    return os << (p.success ? "success(" : "failure(") << p.message << ", " << p.code << ", " << p.money << ")";
}
inline HostPay paySuccess(std::string message, std::string money) { return {true, std::move(message), 0, std::move(money)}; }
inline HostPay payFailure(std::string message, int code, std::string money) {
    return {false, std::move(message), code, std::move(money)};
}

// The texts of the toasts directly inside view (a plain box holding one label).
inline std::vector<std::string> toastTexts(const ui::View& view) {
    std::vector<std::string> out;
    for (const auto& v : view.subviews())
        if (v->className() == "View" && v->subviews().size() == 1)
            if (auto* l = dynamic_cast<ui::Label*>(v->subviews()[0].get())) out.push_back(l->text());
    return out;
}

class PayCentreFixture : public UiTest {
public:
    static constexpr const char* kUser = "payer01";
    static constexpr const char* kRoleId = "role-7";
    static constexpr const char* kServerId = "zone-3";
    static constexpr const char* kProductName = "元宝礼包";
    static constexpr const char* kProductDesc = "60元宝";
    static constexpr const char* kAttach = "cp-ext-42";

    void SetUp() override {
        ASSERT_TRUE(server.ok());
        sdk::BRVHelperBtn::destroyShared();
        sdk::pendingPayOrder() = {};
        setLogLevel(LogDebug);
        home = dir.file("home");
        bundle = dir.file("App.app");
        fs::create_directories(bundle);
        fs::copy(VELTO_SDK_BUNDLE_DIR, bundle + "/VEVAR.bundle", fs::copy_options::recursive);
        ASSERT_TRUE(port::PropertyList::writeFile(bundle + "/QN.plist", port::Value(qnPlistFor(server)),
                                                  port::PlistFormat::Xml));
        ASSERT_TRUE(port::AppPaths::init(home, bundle));
        defaults = std::make_unique<port::UserDefaults>(port::AppPaths::preferences() + "/app.plist");
        secure = std::make_unique<port::SecureStore>(port::AppPaths::library() + "/SecureStore/secrets.plist");
        vale = std::make_unique<sdk::ShareVale>(bundle, *defaults, *secure);
        vale->setVersion("14.5");
        vale->setUserName(kUser);
        vale->setLoginStyle(1);
        api = std::make_unique<sdk::ApiServices>(*vale);
        pay = std::make_unique<ChannelPayPlatform>(server, kUser);
        pay->setPayWays({2});
        pay->setBalances({.coins = 500, .djqFen = 5000, .starFen = 3000});

        game = std::make_shared<ui::Window>();
        game->setName("game");
        game->setRootViewController(std::make_shared<GameVC>());
        game->makeKeyAndVisible();
        app->layoutIfNeeded();

        sdk::QirnSdkParts parts;
        parts.helperButton = std::make_shared<sdk::BRVHelperButtonPart>();
        parts.payCentre = std::make_shared<sdk::QNPayCentre>(*api);
        facade = std::make_unique<sdk::QirnSDK>(std::move(parts), *api);
        app->setDelegate(std::make_shared<HostDelegate>(facade.get()));
        // The floating button as a login leaves it: made and shown on the game.
        sdk::BRVHelperBtn::show();
    }

    void TearDown() override {
        if (HasFailure())
            for (const ConsoleLine& l : logs.lines()) std::cerr << "  log " << l << "\n";
        if (auto c = centre()) {
            c->popAction();
            driver.advance(1s);
            pump();
        }
        sdk::BRVHelperBtn::destroyShared();
        sdk::pendingPayOrder() = {};
        server.stop();
        game.reset();
        app->setDelegate(nullptr);
        facade.reset();
        port::AppPaths::reset();
        setLogLevel(LogWarning);
    }

    // --- driving ---------------------------------------------------------------------------
    // The game asks for the centre through the facade; the presentation runs its course.
    void open(const std::string& amount = "6.00") {
        facade->loadToPayVC(
            kRoleId, amount, kServerId, kProductName, kProductDesc, kAttach,
            [this](const std::string& message, const std::string& money) { results.push_back(paySuccess(message, money)); },
            [this](const std::string& message, int code, const std::string& money) {
                results.push_back(payFailure(message, code, money));
            });
        pump();
        driver.advance(1s);
        app->layoutIfNeeded();
    }
    // Opens the centre and waits for the pay-way answer (the indicator gone).
    std::shared_ptr<sdk::QNNewPayVC> openLoaded(const std::string& amount = "6.00") {
        const size_t asked = server.requests("pay/getPayWayios").size();
        open(amount);
        auto c = centre();
        if (!c) return nullptr;
        if (!waitFor([&] { return server.requests("pay/getPayWayios").size() > asked; })) return nullptr;
        if (!waitFor([&] { return ui::ProgressHUD::HUDForView(*c->view()) == nullptr; })) return nullptr;
        driver.advance(1s);
        app->layoutIfNeeded();
        return c;
    }
    // Back, and the dismissal run to its end.
    void closeCentre() {
        if (auto c = centre()) c->popAction();
        driver.advance(1s);
        pump();
        app->layoutIfNeeded();
    }

    // The centre the game's root screen presents, if any.
    std::shared_ptr<sdk::QNNewPayVC> centre() const {
        if (!game || !game->rootViewController()) return nullptr;
        auto* nav = dynamic_cast<ui::NavigationController*>(game->rootViewController()->presentedViewController());
        if (!nav) return nullptr;
        for (const auto& vc : nav->viewControllers())
            if (auto c = std::dynamic_pointer_cast<sdk::QNNewPayVC>(vc)) return c;
        return nullptr;
    }

    void tap(const ui::View& v) {
        const ui::Point p = onScreen(v);
        ui::TouchInjector touch(app->windowAt(p));
        touch.tap(p);
        pump();
    }
    template <class T>
    void tap(const std::weak_ptr<T>& v) {
        auto strong = v.lock();
        ASSERT_NE(strong, nullptr);
        tap(*strong);
    }
    // Taps the pay button and waits until count host results are in.
    bool waitForResults(size_t count) { return waitFor([&] { return results.size() >= count; }); }
    bool waitFor(const std::function<bool()>& pred) { return driver.pumpUntil(pred, 10s); }

    // --- looking ---------------------------------------------------------------------------
    static std::string text(const std::weak_ptr<ui::Label>& label) {
        auto l = label.lock();
        return l ? l->text() : "<no label>";
    }
    // The keys of the pay-way rows whose height is above 0, in the layout's order.
    static std::string visibleRows(const sdk::QNNewPayVC& c) {
        const std::pair<const char*, const std::weak_ptr<ui::LayoutConstraint>*> rows[] = {
            {"alipay", &c.alipayViewH}, {"GFAlipay", &c.GFAlipayViewH}, {"wx", &c.wxViewH},
            {"GFWx", &c.GFWxViewH},     {"ptb", &c.ptbViewH},           {"djq", &c.djqViewH},
            {"xin", &c.xinViewH}};
        std::string out;
        for (const auto& [name, h] : rows) {
            auto constraint = h->lock();
            if (!constraint || constraint->constant() <= 0) continue;
            if (!out.empty()) out += ",";
            out += name;
        }
        return out;
    }
    std::optional<PngPixels> screen(const std::string& name) {
        return throughPng(ui::renderWindowAndAbove(*game, 2), 2, dir.file(name));
    }
    // Every request of the pay-way list and the orders, for failure messages.
    std::string describeRequests() const {
        std::string out;
        for (const ChannelRequest& r : server.requests()) out += "  " + r.describe() + "\n";
        return out;
    }

    TempDir dir;
    std::string home, bundle;
    ChannelServer server;
    LogCapture logs;
    std::unique_ptr<port::UserDefaults> defaults;
    std::unique_ptr<port::SecureStore> secure;
    std::unique_ptr<sdk::ShareVale> vale;
    std::unique_ptr<sdk::ApiServices> api;
    std::unique_ptr<ChannelPayPlatform> pay;
    std::unique_ptr<sdk::QirnSDK> facade;
    std::shared_ptr<ui::Window> game;
    std::vector<HostPay> results;
};

}  // namespace velto::test
