/*
 * Collects a name and card number, sends them for verification and passes the outcome to the
 * form's owner. A commit goes through isOK and setChecking to the account call, whose answer comes
 * back to didVerify or didFailVerify; checking_ blocks another commit or a close in between.
 * Outlets are weak and locked at each use, so a missing control is skipped.
 */
#include "channel_sdk/account/qn_login_rz_view.h"

#include "channel_sdk/account/login_steps.h"
#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/qn_base_vc.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "port/ui/core/application.h"

namespace velto::channel_sdk {

std::shared_ptr<QNLoginRzView> QNLoginRzView::fromBundle() {
    // Comes before the load, which has to find the classes by name.
    addLoginStepInterfaceClasses();
    return ViewFromXib<QNLoginRzView>("QNLoginRzView");
}

// The fields hold this form as their delegate and may outlive it if someone else owns them, so the
// link is cut here.
QNLoginRzView::~QNLoginRzView() {
    if (auto f = nameF.lock()) f->setDelegate(nullptr);
    if (auto f = codeF.lock()) f->setDelegate(nullptr);
}

ApiServices& QNLoginRzView::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNLoginRzView::connections(ui::Connections& table) {
    table.outlet("nameF", nameF);
    table.outlet("codeF", codeF);
    table.outlet("closeBtn", closeBtn);
    table.outlet("rzBtn", rzBtn);
    table.outlet("rzBtnLeft", rzBtnLeft);
    table.action("doCommit", [this](ui::Control&) { doCommit(); });
    table.action("doClose", [this](ui::Control&) { doClose(); });
    table.action("showDetail", [this](ui::Control&) { showDetail(); });
    table.action("doReceive", [this](ui::Control&) { doReceive(); });
}

void QNLoginRzView::awakeFromNib() {
    if (auto b = closeBtn.lock()) b->layer().borderColor = colorWithHexString("#999999");
    if (auto f = nameF.lock()) f->setDelegate(this);
    if (auto f = codeF.lock()) f->setDelegate(this);
}

// Call it after the outlets are connected, as the button and constraint are changed right here. No
// login data counts as not mandatory.
void QNLoginRzView::setLoginData(std::optional<LoginResult> data) {
    loginData_ = std::move(data);
    const bool mandatory = loginData_ && loginData_->isMustRZ;
    if (auto b = closeBtn.lock()) b->setHidden(mandatory);
    if (auto c = rzBtnLeft.lock()) c->setConstant(mandatory ? kCommitLeftAlone : kCommitLeftBeside);
    setNeedsLayout();
}

// Stops at the first empty field, so one toast shows at a time. Only emptiness is tested, not the
// number's format.
bool QNLoginRzView::isOK() {
    auto name = nameF.lock();
    if (!name || name->text().empty()) {
        BRVMessage::showMessage("请输入姓名", this);
        return false;
    }
    auto code = codeF.lock();
    if (!code || code->text().empty()) {
        BRVMessage::showMessage("请输入身份证号", this);
        return false;
    }
    return true;
}

void QNLoginRzView::setChecking(bool on) {
    checking_ = on;
    // Closing while the check is out would carry the login on, and the check's answer would
    // carry it on again.
    if (auto b = rzBtn.lock()) b->setEnabled(!on);
    if (auto b = closeBtn.lock()) b->setEnabled(!on);
}

void QNLoginRzView::doCommit() {
    // One check at a time: a second tap while the first is out would run rzBlock twice and
    // carry the login on twice.
    if (checking_) return;
    if (!isOK()) return;
    setChecking(true);
    // Weak, so a form dropped while the call is out is not kept alive by it and the answer is
    // ignored.
    std::weak_ptr<QNLoginRzView> weak = weak_from_this();
    QNLoginAPI::postRealNameToServerWithRealName(
        api(), nameF.lock()->text(), codeF.lock()->text(),
        [weak](const rzResult& result) {
            if (auto self = weak.lock()) self->didVerify(result);
        },
        [weak](const ReplyField& message) {
            if (auto self = weak.lock()) self->didFailVerify(message);
        });
}

void QNLoginRzView::didVerify(const rzResult& result) {
    // The owner's block may drop its last reference to the form.
    auto keep = weak_from_this().lock();
    setChecking(false);
    // The stored status and login data are updated before rzBlock runs, so the owner reads the new
    // values from it.
    api().vale().setIsRz(result.rzStatus.text());
    if (loginData_) {
        loginData_->isMustRZ = result.isMustRZ;
        loginData_->lmitTime = result.lmitTime;
        loginData_->rzStatus = result.rzStatus;
    }
    if (rzBlock) rzBlock();
    // The name and card number do not stay behind in a form that someone still holds.
    emptyFields();
    if (isShowCover)
        if (ui::View* cover = superview()) cover->removeFromSuperview();
    removeFromSuperview();
}

void QNLoginRzView::didFailVerify(const ReplyField& message) {
    setChecking(false);
    // The texts stay so that the player can correct them.
    BRVMessage::showMessage(message.text(), this);
}

void QNLoginRzView::emptyFields() {
    if (auto f = nameF.lock()) f->setText("");
    if (auto f = codeF.lock()) f->setText("");
}

void QNLoginRzView::doClose() {
    if (checking_) return;
    // Keeps the form alive to the end, as rzBlock or the removal may drop the last reference;
    // unlike shared_from_this(), this gives null instead of throwing when no shared_ptr owns the
    // form.
    auto keep = weak_from_this().lock();
    endEditingIn(*this);
    emptyFields();
    // In a cover, closing just takes the cover away and rzBlock is not run; elsewhere rzBlock lets
    // the owner carry on.
    if (isShowCover) {
        if (ui::View* cover = superview()) cover->removeFromSuperview();
    } else if (rzBlock) {
        rzBlock();
    }
    removeFromSuperview();
}

void QNLoginRzView::showDetail() {
    if (goToDetail) goToDetail();
}

void QNLoginRzView::doReceive() {
    const std::optional<std::string> url = api().vale().iosWapBoxUrl();
    // An absent or non-web address makes the tap do nothing.
    if (!url || !isWebAddress(*url)) return;
    ui::Application::shared().openURL(*url);
}

bool QNLoginRzView::textFieldShouldReturn(ui::TextField& field) {
    auto code = codeF.lock();
    // Return in the name field moves on to the number. If nameF is gone, get() is null and matches
    // no field.
    if (&field == nameF.lock().get() && code) code->becomeFirstResponder();
    return true;
}

void QNLoginRzView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    // A touch on the form outside the fields puts the keyboard away, then takes its usual course.
    endEditingIn(*this);
    ui::View::touchesBegan(touches, event);
}

}  // namespace velto::channel_sdk
