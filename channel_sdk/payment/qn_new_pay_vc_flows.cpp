// The payment centre's web and app pays, the waiting notice and the result poll.
#include "channel_sdk/payment/qn_new_pay_vc.h"

namespace velto::channel_sdk {

void QNNewPayVC::goToPayWithType(const std::string&, const std::string&) {}
void QNNewPayVC::goToGFWxPay() {}
void QNNewPayVC::goToAlipayAppPay() {}
void QNNewPayVC::payWithFree() {}

const std::shared_ptr<QNPayNoticeView>& QNNewPayVC::noticeView() { return noticeView_; }
const std::shared_ptr<ui::View>& QNNewPayVC::coverView() { return coverView_; }

void QNNewPayVC::loadTimer() {}
void QNNewPayVC::pause() {}
void QNNewPayVC::resume() {}

void QNNewPayVC::webViewCallBack(QNWebPayVC&) {}
void QNNewPayVC::showNoticeView() {}
void QNNewPayVC::goToGame(const std::optional<QNPayError>&, const std::string&) {}
void QNNewPayVC::goToApply(const std::optional<QNPayError>&, const std::string&) {}
void QNNewPayVC::alipayAppResult(int, const std::string&, const std::optional<QNPayError>&) {}

}  // namespace velto::channel_sdk
