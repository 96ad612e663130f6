/*
 * Shows a text that viewDidLoad makes read-only; the close button only calls noticeHiddenBlock, so
 * without that hook the notice stays up.
 */
#include "channel_sdk/account/qn_notice_vc.h"

namespace velto::channel_sdk {

void QNNoticeVC::connections(ui::Connections& table) {
    table.outlet("textView", textView);
    table.action("doCloseBtnClick", [this](ui::Control&) { doCloseBtnClick(); });
}

void QNNoticeVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto t = textView.lock()) t->setEditable(false);
}

void QNNoticeVC::doCloseBtnClick() {
    if (noticeHiddenBlock) noticeHiddenBlock(*this);
}

}  // namespace velto::channel_sdk
