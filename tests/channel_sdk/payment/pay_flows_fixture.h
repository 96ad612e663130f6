#pragma once
// The payment centre's web and app pays opened through the facade, on port/ui's headless
// application and the virtual clock, against the channel pay platform stand-in over a real HTTPS
// server on 127.0.0.1 (pay pages loaded by the engine's web view from it), with the payment app
// played by the test: the login window's fixture with the payment centre and the payment app's
// return added to the facade, the game's pay blocks recorded, and helpers that pay, come back,
// look at the waiting notice and press its buttons.
#include <gtest/gtest.h>

#include <set>

#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "channel_sdk/payment/qn_pay_notice_view.h"
#include "channel_sdk/payment/qn_pay_plug.h"
#include "channel_sdk/payment/qn_web_pay_vc.h"
#include "channel_sdk/ui/brv_message.h"
#include "port/sdk/payment_service.h"
#include "port/ui/controllers/navigation_controller.h"
#include "tests/channel_sdk/account/login_window_fixture.h"
#include "tests/support/channel_pay_platform.h"

namespace velto::test {

inline constexpr const char* kAlipayBundle = "com.alipay.iphoneclient";
inline constexpr const char* kOtherBundle = "com.example.other";
inline constexpr const char* kBoxPage = "https://box.example.com/wap/index.html";

struct HostPaid {
    std::string message, money;
    bool operator==(const HostPaid&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const HostPaid& p) {
    return os << "(" << p.message << ", " << p.money << ")";
}
struct HostPayFailure {
    std::string message;
    int code;
    std::string money;
    bool operator==(const HostPayFailure&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const HostPayFailure& f) {
    return os << "(" << f.message << ", " << f.code << ", " << f.money << ")";
}

inline ui::View* findNotice(ui::View& root) {
    if (dynamic_cast<sdk::QNPayNoticeView*>(&root)) return &root;
    for (const auto& v : root.subviews())
        if (ui::View* found = findNotice(*v)) return found;
    return nullptr;
}

class PayFlowTest : public LoginWindowFixture {
public:
    void SetUp() override {
        LoginWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        pay = std::make_unique<ChannelPayPlatform>(server, kUser);
        pay->setBalances({.coins = 100, .djqFen = 5000, .starFen = 5000});
        vale->setUserName(kUser);
        // The facade again, now with the payment centre and the payment app's return.
        sdk::QirnSdkParts parts;
        parts.loginWindow = std::make_shared<sdk::QNLoginWindow>(*api);
        parts.helperButton = std::make_shared<sdk::BRVHelperButtonPart>();
        parts.payCentre = std::make_shared<sdk::QNPayCentre>(*api);
        parts.paymentResults = std::make_shared<sdk::QNPayPlugResults>();
        app->setDelegate(nullptr);
        facade = std::make_unique<sdk::QirnSDK>(std::move(parts), *api);
        app->setDelegate(std::make_shared<HostDelegate>(facade.get()));
        sdk::QNPayPlug::sharedInstance().reset();
        sdk::QNPayPlug::sharedInstance().setVale(vale.get());
        paymentApp()->clear();
        app->registerApp("alipays", kAlipayBundle);
        app->registerApp("otherapp", kOtherBundle);
    }
    void TearDown() override {
        if (auto c = centre()) {
            c->pause();
            if (auto* nav = c->navigationController()) nav->dismissViewController(false);
        }
        driver.advance(1s);
        sdk::QNPayPlug::sharedInstance().reset();
        paymentApp()->clear();
        LoginWindowFixture::TearDown();
    }

    static std::shared_ptr<port::sdk::ScriptedPaymentApp> paymentApp() {
        return port::sdk::ScriptedPaymentApp::shared();
    }

    // --- driving ---------------------------------------------------------------------------
    // Opens the centre for 6.00 through the facade and waits for its pay ways.
    void openCentre(const std::string& money = "6.00") {
        facade->loadToPayVC(
            "role-7", money, "zone-2", "元宝", "60元宝", "ext-1",
            [this](const std::string& m, const std::string& paid) { paids.push_back({m, paid}); },
            [this](const std::string& m, int code, const std::string& paid) { payFailures.push_back({m, code, paid}); });
        pump();
        ASSERT_TRUE(waitFor([&] { return centre() && centre()->payStyle != 0; }));
        driver.advance(1s);
        app->layoutIfNeeded();
    }
    std::shared_ptr<sdk::QNNewPayVC> centre() const {
        if (!game || !game->rootViewController()) return nullptr;
        auto* nav = dynamic_cast<ui::NavigationController*>(game->rootViewController()->presentedViewController());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<sdk::QNNewPayVC>(nav->viewControllers().front());
    }
    std::shared_ptr<sdk::QNWebPayVC> payPage() const {
        auto c = centre();
        auto* nav = c ? c->navigationController() : nullptr;
        if (!nav) return nullptr;
        if (nav->viewControllers().size() < 2) return nullptr;
        return std::dynamic_pointer_cast<sdk::QNWebPayVC>(nav->viewControllers().back());
    }
    void tapPay() {
        auto button = centre()->payBtn.lock();
        ASSERT_NE(button, nullptr);
        tap(*button);
    }
    void tapBack(ui::ViewController& vc) {
        auto item = vc.navigationItem().leftBarButtonItem;
        ASSERT_TRUE(item && item->customView && !item->customView->subviews().empty());
        tap(*item->customView->subviews().front());
    }
    // Pays with the selected way and waits until the web page is pushed and fetched.
    void payToPage(size_t pagesBefore = 0) {
        tapPay();
        ASSERT_TRUE(waitFor([&] { return payPage() != nullptr; }));
        ASSERT_TRUE(waitFor([&] { return pay->pageRequests().size() == pagesBefore + 1; }));
        driver.advance(1s);
    }
    // Pays with the Alipay app and waits until the payment app holds the order.
    void payToApp() {
        const size_t before = paymentApp()->orders().size();
        tapPay();
        ASSERT_TRUE(waitFor([&] { return paymentApp()->orders().size() == before + 1; }));
        ASSERT_EQ(paymentApp()->lastOrder()->orderString, pay->orders().back().signStr);
    }
    // The player comes back from the payment app: the application becomes active again.
    void comeBack() {
        app->enterBackground();
        pump();
        app->enterForeground();
        pump();
        driver.advance(500ms);
        app->layoutIfNeeded();
    }
    // The shown notice (on the cover on the top window), or null.
    sdk::QNPayNoticeView* payNotice() const {
        ui::Window* top = sdk::BRVWindowManager::topWindow();
        return top ? dynamic_cast<sdk::QNPayNoticeView*>(findNotice(*top)) : nullptr;
    }
    std::string noticeText() const { return payNotice() ? payNotice()->statusText() : "(no notice)"; }
    void tapNotice(std::string_view button) {
        ASSERT_NE(payNotice(), nullptr);
        tapNamed(*payNotice(), button);
        driver.advance(1s);
        pump();
    }
    // Moves the clock by 2 s and waits until the poll has asked `count` times in all.
    bool nextPoll(size_t count) {
        driver.advance(2s);
        return waitFor([&] { return pay->pollCount() >= count; });
    }
    std::string lastOrderNumber() const {
        auto orders = pay->orders();
        return orders.empty() ? "" : orders.back().number;
    }
    // The payment app returns with status (and memo), sent by sender (or by no named app).
    void returnFromPaymentApp(const std::string& status, std::optional<std::string> sender = kAlipayBundle) {
        const std::optional<std::string> url = paymentApp()->returnURL(status);
        ASSERT_TRUE(url);
        if (sender)
            app->sendURLFromApp(*sender, *url);
        else
            app->openURLFromOutside(*url);
        pump();
        app->layoutIfNeeded();
    }
    const ChannelRequest lastRequest(std::string_view path) const {
        auto r = server.requests(path);
        return r.empty() ? ChannelRequest{} : r.back();
    }

    std::unique_ptr<ChannelPayPlatform> pay;
    std::vector<HostPaid> paids;
    std::vector<HostPayFailure> payFailures;
};


}  // namespace velto::test
