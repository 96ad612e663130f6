/*
 * Loads the notice from the SDK bundle, connects its label and two buttons, and turns a press into
 * a call of the step set for it. The view class must be registered before the interface file is
 * read, so fromBundle does that first. Both buttons read the payError and payStatus that the owner
 * of the notice has set by then.
 */
#include "channel_sdk/payment/qn_pay_notice_view.h"

#include "channel_sdk/ui/view_from_xib.h"

namespace velto::channel_sdk {

void addPaymentInterfaceClasses() {
    // The initialiser of a local static runs on the first call alone, so later calls register
    // nothing again.
    static const bool added = [] {
        addInterfaceClasses("payment.views", [](ui::InterfaceRegistry& r) {
            r.registerView<QNPayNoticeView>(QNPayNoticeView::kClassName, "View");
        });
        return true;
    }();
    (void)added;
}

std::shared_ptr<QNPayNoticeView> QNPayNoticeView::fromBundle() {
    addPaymentInterfaceClasses();
    return ViewFromXib<QNPayNoticeView>(kClassName);
}

void QNPayNoticeView::connections(ui::Connections& table) {
    table.outlet("statusL", statusL);
    table.action("doCancel:", [this](ui::Control&) { doCancel(); });
    table.action("doGo:", [this](ui::Control&) { doGo(); });
}

void QNPayNoticeView::awakeFromNib() {
    layer().cornerRadius = kCornerRadius;
    setClipsToBounds(true);
}

std::string QNPayNoticeView::statusText() const {
    auto label = statusL.lock();
    return label ? label->text() : std::string();
}

void QNPayNoticeView::setStatusText(const std::string& text) {
    if (auto label = statusL.lock()) label->setText(text);
}

void QNPayNoticeView::doCancel() {
    // Without a step the press does nothing at all: the notice stays in its cover.
    if (!goToGameBlock) return;
    // Taken out of the cover, the notice may have no other owner; it lives to the end of the call.
    std::shared_ptr<QNPayNoticeView> keep = weak_from_this().lock();
    const LeaveBlock block = goToGameBlock;
    const std::optional<PayError> error = payError;
    const std::string status = payStatus;
    removeFromSuperview();
    block(error, status);
}

void QNPayNoticeView::doGo() {
    if (!goToApplyBlock) return;
    std::shared_ptr<QNPayNoticeView> keep = weak_from_this().lock();
    // The step and its arguments are copies, so a step that assigns goToApplyBlock or payError
    // while it runs cannot destroy the function being executed or change what it was passed.
    const LeaveBlock block = goToApplyBlock;
    const std::optional<PayError> error = payError;
    const std::string status = payStatus;
    block(error, status);
}

}  // namespace velto::channel_sdk
