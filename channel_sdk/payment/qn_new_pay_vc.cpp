#include "channel_sdk/payment/qn_new_pay_vc.h"

namespace velto::channel_sdk {

std::shared_ptr<ui::Storyboard> newPayStoryboard() { return nullptr; }
bool isPayAmount(std::string_view) { return false; }
unsigned QNNewPayVC::payStyleForServerCode(int64_t code) { return unsigned(code); }

std::weak_ptr<QNNewPayVC> QNNewPayVC::loadToPayVCWithroleid(const std::string&, const std::string&,
                                                            const std::string&, const std::string&,
                                                            const std::string&, const std::string&,
                                                            PayCentre::Success, PayCentre::Failed, ApiServices&) {
    return {};
}

QNNewPayVC::QNNewPayVC() = default;
QNNewPayVC::~QNNewPayVC() = default;
void QNNewPayVC::connections(ui::Connections&) {}
void QNNewPayVC::viewDidLoad() { QNBaseVC::viewDidLoad(); }
void QNNewPayVC::initUI() {}
void QNNewPayVC::loadNewData() {}
void QNNewPayVC::setPayStyle(unsigned style) { payStyle = style; }
void QNNewPayVC::setPayViewWithPayStyle(unsigned, const std::shared_ptr<ui::Button>&) {}
std::optional<std::string> QNNewPayVC::calculateMoney(const std::string&, const std::string&, const std::string&) {
    return std::nullopt;
}
void QNNewPayVC::doWXPay() {}
void QNNewPayVC::doAlipay() {}
void QNNewPayVC::doPtbPay() {}
void QNNewPayVC::doDjqPay() {}
void QNNewPayVC::doGFAlipay() {}
void QNNewPayVC::doGFWxPay() {}
void QNNewPayVC::doStarsPay() {}
void QNNewPayVC::doPay() {}
void QNNewPayVC::goToCoupons() {}
void QNNewPayVC::didPickCoupon(const std::string&, const std::string&, const std::string&) {}
void QNNewPayVC::popAction() {}
void QNNewPayVC::goToPtbPay() {}
void QNNewPayVC::goToDjqPay() {}
void QNNewPayVC::goToXinPay() {}
void QNNewPayVC::toast(const std::string&) {}
void QNNewPayVC::setPayButtonEnabled(bool) {}
std::string QNNewPayVC::discountText() const { return {}; }
void QNNewPayVC::coinPaySucceeded(const std::string&) {}
void QNNewPayVC::coinPayFailed(const std::string&, const std::string&) {}
std::string QNNewPayVC::yuan(const std::string& amount) { return amount + "元"; }
std::string QNNewPayVC::discountLine() const { return {}; }
void QNNewPayVC::showRealMoneyForStyle(unsigned) {}
std::shared_ptr<ui::Button> QNNewPayVC::buttonForStyle(unsigned) const { return nullptr; }

void QNPayCentre::loadToPayVC(const std::string& roleid, const std::string& ServiceID, const std::string& aliPayMoney,
                              const std::string& cpExtend, const std::string& productName,
                              const std::string& productDesc, Success success, Failed faild) {
    QNNewPayVC::loadToPayVCWithroleid(roleid, ServiceID, aliPayMoney, cpExtend, productName, productDesc,
                                      std::move(success), std::move(faild), api_);
}

}  // namespace velto::channel_sdk
