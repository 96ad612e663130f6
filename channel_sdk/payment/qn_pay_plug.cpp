/*
 * Carries one payment at a time from a signed order to a reported result. The caller sets the pay
 * way and the order first, then doPay stores the step and Alipay hands the order over. The result
 * arrives separately, through QNPayPlugResults, which passes it to setAlipayResultDic on the
 * shared instance, where the stored step is called. The two halves are joined by nothing but the
 * state kept in that instance.
 */
#include "channel_sdk/payment/qn_pay_plug.h"

#include <utility>

#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "port/sdk/payment_service.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

// The result dictionary for the log: its two keys only, as text.
std::string describeResult(const port::Dictionary& dic) {
    std::string out = "{";
    for (const char* key : {port::sdk::kPaymentResultStatusKey, port::sdk::kPaymentMemoKey}) {
        auto it = dic.find(key);
        if (it == dic.end()) continue;
        // A length above 1 means an entry already follows the opening brace, so the comma appears
        // between two entries and not before the first.
        if (out.size() > 1) out += ", ";
        out += key;
        out += " = ";
        out += readText(it->second).value_or("?");
    }
    return out + "}";
}

}  // namespace

QNPayPlug& QNPayPlug::sharedInstance() {
    // A function-local static: made once, under the language's thread-safe initialisation.
    static QNPayPlug instance;
    return instance;
}

std::string QNPayPlug::appScheme(ShareVale& vale) { return std::string(kSchemePrefix) + vale.gameID().value_or(""); }

void QNPayPlug::doPay(Block block) {
    // The step is stored before the pay way is looked at, so it replaces the previous one even
    // when no payment starts.
    block_ = std::move(block);
    if (payWay_ == kAlipayAppPayWay) Alipay();
}

void QNPayPlug::Alipay() {
    ShareVale& vale = vale_ ? *vale_ : ShareVale::sharedInstance();
    const std::string orderString = alipayInfo_.signStr.textOr();
    const std::string scheme = appScheme(vale);
    const bool handedOver = port::sdk::PaymentService::defaultService().payOrder(
        orderString, scheme,
        [](const port::Dictionary& resultDic) { nativeLog(LogInfo, "回调 = %s", describeResult(resultDic).c_str()); });
    if (!handedOver)
        nativeLog(LogError, "payment bridge: the order could not be handed to the payment app (%s)",
                  orderString.empty() ? "no signed order" : "no app scheme");
}

void QNPayPlug::setAlipayResultDic(const port::Dictionary& dic) {
    // Stored before the step runs, so a step that reads alipayResultDic finds the result it is
    // being told about.
    alipayResultDic_ = dic;
    const port::Value* statusValue = nullptr;
    if (auto it = dic.find(port::sdk::kPaymentResultStatusKey); it != dic.end()) statusValue = &it->second;
    // A missing or unreadable status becomes "", which matches neither code below and so is
    // reported as a failure.
    const std::string status = statusValue ? readText(*statusValue).value_or("") : "";

    // The step may replace itself (a new pay from within it); it runs as it was.
    const Block step = block_;
    if (status == "9000") {
        if (step) step(payWay_, "充值成功", std::nullopt);
        return;
    }
    PayError error;
    error.domain = status == "6001" ? "支付失败,用户取消支付" : "支付失败";
    // A status that is absent or does not read as an integer gives code 0.
    error.code = statusValue ? readInteger(*statusValue).value_or(0) : 0;
    if (auto memo = dic.find(port::sdk::kPaymentMemoKey); memo != dic.end()) error.userInfo[kPayErrorInfoKey] = memo->second;
    if (step) step(payWay_, status == "6001" ? "取消充值" : "充值失败", error);
}

void QNPayPlug::reset() {
    payWay_ = 0;
    alipayInfo_ = AlipayInfo();
    alipayResultDic_.clear();
    block_ = nullptr;
    vale_ = nullptr;
}

void QNPayPlugResults::processPaymentResult(const std::string& url) {
    const bool read = port::sdk::PaymentService::defaultService().processOrderWithPaymentResult(
        url, [](const port::Dictionary& resultDic) { QNPayPlug::sharedInstance().setAlipayResultDic(resultDic); });
    if (!read) nativeLog(LogWarning, "payment bridge: a return URL that is not a payment result was dropped");
}

}  // namespace velto::channel_sdk
