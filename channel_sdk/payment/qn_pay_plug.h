#pragma once
// QNPayPlug: the one place the SDK talks to the payment service's SDK (port/sdk's
// PaymentService). It hands the signed order string of the server's answer (AlipayInfo
// signStr) over with the app's URL scheme "QirnelAliPayScheme" + game id, and turns the result
// dictionary that comes back through the app's return URL into a status text and an error for
// the step that asked for the payment:
//   "9000"  -> ("充值成功", none)
//   "6001"  -> ("取消充值", domain "支付失败,用户取消支付")
//   other   -> ("充值失败", domain "支付失败")
// The error's code is the status read as an integer, its user information {"ErrorInfo": memo}
// (none without a memo). The step stays set after a report, so a result delivered twice is
// reported twice; the payment centre guards its own single report. One shared instance; main
// thread only.
//
// QNPayPlugResults is the facade's processing of "safepay" return URLs: the payment service
// reads the URL and its result dictionary goes to the shared bridge.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel_sdk/api/models.h"
#include "channel_sdk/api/qirn_sdk.h"
#include "channel_sdk/payment/pay_error.h"
#include "port/base/value.h"

namespace velto::channel_sdk {

class ShareVale;

class QNPayPlug {
public:
    // 0, the payment app of the Alipay service: the only pay way the bridge performs.
    static constexpr unsigned kAlipayAppPayWay = 0;
    static constexpr const char* kSchemePrefix = "QirnelAliPayScheme";

    // (pay way, status text, error or none).
    using Block = std::function<void(unsigned payWay, const std::string& status, const std::optional<PayError>& error)>;

    static QNPayPlug& sharedInstance();

    unsigned payWay() const { return payWay_; }
    void setPayWay(unsigned payWay) { payWay_ = payWay; }
    const AlipayInfo& alipayInfo() const { return alipayInfo_; }
    void setAlipayInfo(AlipayInfo info) { alipayInfo_ = std::move(info); }
    // The last result dictionary received (empty before the first).
    const port::Dictionary& alipayResultDic() const { return alipayResultDic_; }
    const Block& block() const { return block_; }

    // Stores block; with pay way 0 starts the payment, any other pay way starts nothing.
    void doPay(Block block);
    // Hands signStr and the app's scheme to the payment service. Its completion only logs: every
    // result is taken from the return URL. An order that cannot be handed over (no signStr) is
    // logged as an ERROR and nothing is reported.
    void Alipay();
    // Stores dic and reports it to the step (when one is set).
    void setAlipayResultDic(const port::Dictionary& dic);

    // The app's scheme for the payment app's return: "QirnelAliPayScheme" + the game id.
    static std::string appScheme(ShareVale& vale);

    // The ShareVale the scheme's game id comes from; null (the default): the process's.
    void setVale(ShareVale* vale) { vale_ = vale; }
    // Forgets the last payment (tests between cases).
    void reset();

private:
    QNPayPlug() = default;

    unsigned payWay_ = 0;
    AlipayInfo alipayInfo_;
    port::Dictionary alipayResultDic_;
    Block block_;
    ShareVale* vale_ = nullptr;
};

class QNPayPlugResults final : public PaymentResultProcessing {
public:
    // The payment service reads url; a result goes to QNPayPlug's setAlipayResultDic. A URL that
    // is not a result is logged as a WARNING and dropped.
    void processPaymentResult(const std::string& url) override;
};

}  // namespace velto::channel_sdk
