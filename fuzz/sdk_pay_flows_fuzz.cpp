// Arbitrary bytes as the server's answers to the payment centre's web and app orders and to its
// result poll, read as the payment calls read them (coded, or JSON for the form-transport Alipay
// app order) into a centre opened over a game. The first byte chooses the reply (bits 0-1: H5
// order, official WeChat order, Alipay app order, poll answer) and whether the rest is the coded
// body as sent or its JSON text (bit 2). Besides memory safety:
// - an order reply reaches exactly one of its two outcomes; a refusal turns the pay button on and
//   reports ("无法通知服务器", "3") to the game once, except "11", which shows the notice as paid
//   and reports nothing; an accepted Alipay app order hands its signed order to the payment app
//   exactly when it has one (an accepted web order's page is not opened here: the engine's web
//   view is not started for each input);
// - a poll answer confirms the waiting notice ("支付成功", no error) exactly when its "z" reads as
//   the text "1", and leaves it waiting otherwise.
// The app has no server settings, so the calls the centre makes itself fail at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/api/pay_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "channel_sdk/payment/qn_pay_notice_view.h"
#include "channel_sdk/payment/qn_pay_plug.h"
#include "channel_sdk/payment/qn_web_pay_vc.h"
#include "fuzz/sdk_screen_fuzz.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/sdk/payment_service.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"
#include "port/ui/views/control.h"

namespace ui = velto::port::ui;
namespace sdk = velto::channel_sdk;
using velto::fuzz::check;
using velto::port::Value;
using namespace std::chrono_literals;

namespace {

struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-pay-flows-fuzz", "player01") {
        vale->setGameID("1001");
        sdk::QNPayPlug::sharedInstance().setVale(vale.get());
        showGameWindow();
        centre = sdk::QNNewPayVC::loadToPayVCWithroleid(
                     "role", "zone", "6.00", "ext", "元宝", "60元宝",
                     [this](const std::string&, const std::string&) { ++successes; },
                     [this](const std::string& message, const std::string& code, const std::string&) {
                         ++failures;
                         lastFailure = message + "/" + code;
                     },
                     *api)
                     .lock();
        check(centre != nullptr);
        advance(1s);
    }

    sdk::QNPayNoticeView* shownNotice() const {
        const auto& cover = centre->coverView();
        if (!cover->superview()) return nullptr;
        for (const auto& v : cover->subviews())
            if (auto* n = dynamic_cast<sdk::QNPayNoticeView*>(v.get())) return n;
        return nullptr;
    }
    void takeNoticeDown() {
        centre->pause();
        centre->coverView()->removeFromSuperview();
    }

    std::shared_ptr<sdk::QNNewPayVC> centre;
    int successes = 0, failures = 0;
    std::string lastFailure;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const int kind = in->choice & 3;
    const bool coded = in->choice & 4;
    const std::optional<Value> reply = velto::fuzz::decodedReply(in->body, coded);
    if (!reply) return 0;

    f.successes = f.failures = 0;
    auto payBtn = f.centre->payBtn.lock();
    check(payBtn != nullptr);

    if (kind == 3) {
        // The player is back from a web page: the notice waits for this order.
        const std::string number = f.centre->webOrderArgs().orderNumber;
        const auto page = std::make_shared<sdk::QNWebPayVC>();
        f.centre->webViewCallBack(*page);
        sdk::QNPayNoticeView* notice = f.shownNotice();
        check(notice != nullptr && notice->statusText() == "支付中..." && notice->payError.has_value());
        const sdk::QNPayAPI::PollAnswer answer = sdk::QNPayAPI::didGetUserSuccess(*reply);
        f.centre->pollAnswered(number, answer);
        const std::optional<std::string> z = sdk::readText((*reply)["z"]);
        const bool paid = reply->isDictionary() && z && *z == "1";
        check((answer == sdk::QNPayAPI::PollAnswer::Paid) == paid);
        check(notice->statusText() == (paid ? "支付成功" : "支付中..."));
        check(notice->payError.has_value() == !paid);
        check(notice->payStatus == (paid ? "支付成功" : "支付失败"));
        f.takeNoticeDown();
        f.advance(10ms);
        check(f.successes == 0 && f.failures == 0);
        return 0;
    }

    // An order reply: the centre made its order's arguments, the pay button is off.
    f.centre->webOrderArgs();
    f.centre->setPayButtonEnabled(false);
    const auto app = velto::port::sdk::ScriptedPaymentApp::shared();
    const size_t handedBefore = app->orders().size();
    int outcomes = 0;
    std::optional<std::string> refusal;
    std::optional<std::string> signStr;
    auto failed = [&](const sdk::ReplyField& text) {
        ++outcomes;
        refusal = text.textOr();
        f.centre->webOrderFailed(text);
    };
    if (kind == 2) {
        sdk::QNPayAPI::didAlipayAppPay(
            *reply,
            [&](const sdk::AlipayInfo& info) {
                ++outcomes;
                signStr = info.signStr.text();
                f.centre->appOrderAccepted(info);
            },
            failed);
    } else {
        auto accepted = [&](const sdk::NotifyServer& notify) {
            ++outcomes;
            (void)notify.url.textOr();
        };
        if (kind == 0)
            sdk::QNPayAPI::didH5Pay(*reply, accepted, failed);
        else
            sdk::QNPayAPI::didWxPay(*reply, accepted, failed);
    }
    check(outcomes == 1);
    if (refusal) {
        check(payBtn->isEnabled());
        check(app->orders().size() == handedBefore);
        if (*refusal == sdk::kNoPaymentNeeded) {
            sdk::QNPayNoticeView* notice = f.shownNotice();
            check(notice != nullptr && notice->statusText() == "支付成功" && !notice->payError);
            check(f.failures == 0);
        } else {
            check(f.shownNotice() == nullptr);
            check(f.failures == 1 && f.lastFailure == "无法通知服务器/3");
        }
    } else {
        check(!payBtn->isEnabled() && f.failures == 0 && f.shownNotice() == nullptr);
        const bool handed = kind == 2 && signStr && !signStr->empty();
        check(app->orders().size() == handedBefore + (handed ? 1 : 0));
        if (handed) check(app->lastOrder()->orderString == *signStr && app->lastOrder()->scheme == "QirnelAliPayScheme1001");
    }
    check(f.successes == 0);
    f.takeNoticeDown();
    app->clear();
    f.advance(3s);  // toasts run out
    return 0;
}
