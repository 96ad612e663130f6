/*
 * Runs three panels that bind a phone number, unbind it, and set a new password, each confirmed
 * with a code. A shared base moves focus between fields, shows messages, asks for codes and posts
 * requests; each panel checks its input, builds its request and judges the answer. A commit runs
 * from doCommit through postCommit to commitAnswered, which gets null when no reply came. Late
 * answers are dropped through a weak token that expires with the panel.
 */
#include "channel_sdk/usercentre/qn_su_phone_views.h"

#include <utility>

#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/sdk_settings.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/button_extension.h"
#include "channel_sdk/ui/view_extension.h"
#include "channel_sdk/ui/qn_base_vc.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "port/base/json.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/base/text_input.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

constexpr const char* kBindPath = "Sdkhome/bdtel";
constexpr const char* kUnbindPath = "Sdkhome/jiebang";
constexpr const char* kResetPath = "Sdkhome/forgetpassword";

// The reply's message "b"; absent (and a WARN line) when it is missing or not a text.
std::optional<std::string> replyMessage(const port::Value& reply, std::string_view path) {
    std::optional<std::string> text = readText(reply["b"]);
    if (!text) warnReplyDefect(path, "b", "is not a text; no message shown");
    return text;
}

}  // namespace

void addPhonePanelInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre-phone", [](ui::InterfaceRegistry& r) {
            r.registerView<QNSuBangView>(QNSuBangView::kClassName, "View");
            r.registerView<QNSuJieView>(QNSuJieView::kClassName, "View");
            r.registerView<QNSuForgetView>(QNSuForgetView::kClassName, "View");
        });
        return true;
    }();
    (void)added;
}

// --- what the panels share ------------------------------------------------------------------------

QNSuPhonePanel::QNSuPhonePanel() = default;

QNSuPhonePanel::~QNSuPhonePanel() {
    // The fields may outlive the panel in someone else's hands; they must not call back into it.
    std::vector<std::shared_ptr<ui::View>> stack(subviews().begin(), subviews().end());
    // The explicit stack reaches fields at any depth below the panel. Only a delegate that is this
    // panel is cleared, so a field handed to another delegate keeps it.
    while (!stack.empty()) {
        std::shared_ptr<ui::View> v = std::move(stack.back());
        stack.pop_back();
        if (auto* f = dynamic_cast<ui::TextField*>(v.get()); f && f->delegate() == this) f->setDelegate(nullptr);
        stack.insert(stack.end(), v->subviews().begin(), v->subviews().end());
    }
}

ApiServices& QNSuPhonePanel::api() const { return api_ ? *api_ : ApiServices::shared(); }

bool QNSuPhonePanel::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    // nextField is each panel's own order; null after the last field leaves the keyboard down.
    if (ui::TextField* next = nextField(field)) next->becomeFirstResponder();
    return true;
}

void QNSuPhonePanel::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    endEditingIn(*this);
    ui::View::touchesBegan(touches, event);
}

// Outlets are connected by the time a view awakes from its interface file; in the constructor the
// fields would still be empty.
void QNSuPhonePanel::awakeFromNib() { adoptFields(); }

void QNSuPhonePanel::toast(std::optional<std::string_view> text) { BRVMessage::showMessage(text, this); }

// Returns its own condition, so a check can show its message and stop in one line.
bool QNSuPhonePanel::fails(bool failed, const char* message) {
    if (failed) toast(message);
    return failed;
}

std::string QNSuPhonePanel::textOf(const std::weak_ptr<ui::TextField>& field) {
    auto f = field.lock();
    return f ? f->text() : std::string();
}

// Counts UTF-16 units, so an emoji outside the basic plane counts as 2. A missing field counts as
// 0 and so fails the checks like an empty one.
size_t QNSuPhonePanel::lengthOf(const std::weak_ptr<ui::TextField>& field) {
    auto f = field.lock();
    return f ? f->text16().size() : 0;
}

void QNSuPhonePanel::clear(const std::weak_ptr<ui::TextField>& field) {
    if (auto f = field.lock()) f->setText("");
}

void QNSuPhonePanel::adopt(const std::weak_ptr<ui::TextField>& field) {
    if (auto f = field.lock()) f->setDelegate(this);
}

void QNSuPhonePanel::sendCode(ui::Button& button, const std::string& number, const std::string& name,
                              const char* type) {
    // The toast callback captures this, so alive_ goes along for an answer that comes after the
    // panel has gone. Callers fill either number or name and leave the other empty.
    requestSmsCode(api(), number, name, type, button, kCountDownSeconds, alive_,
                   [this](std::optional<std::string_view> text) { toast(text); });
}

// A transport error reaches commitAnswered as null. The reply is only lent for the call, so a
// panel must copy what it wants to keep. The closures hold the token weakly; a strong hold would
// keep it from expiring and let them call a destroyed panel.
void QNSuPhonePanel::postCommit(std::string_view path, const port::Value& parameters) {
    std::weak_ptr<char> alive = alive_;
    api().coded().PostCouponURL(
        path, parameters,
        [this, alive](const port::Value& reply) {
            if (!alive.expired()) commitAnswered(&reply);
        },
        [this, alive](const port::UrlError&) {
            if (!alive.expired()) commitAnswered(nullptr);
        });
}

void QNSuPhonePanel::removeFromScreen(bool withCover) {
    // The panel's own handle first: taking the cover down may drop the last other hold on it.
    std::shared_ptr<ui::View> self = weakHandle(*this).lock();
    // With withCover the superview is taken down whole, so it must be the panel's own cover and
    // not a view others use. A panel already off the screen has no superview, and this step is
    // skipped.
    if (withCover)
        if (ui::View* cover = superview()) cover->removeFromSuperview();
    removeFromSuperview();
}

// --- binding ----------------------------------------------------------------------------------

void QNSuBangView::connections(ui::Connections& table) {
    table.outlet<ui::TextField>("numF", numF_);
    table.outlet<ui::TextField>("codeF", codeF_);
    table.action("doSendCode:", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) doSendCode(*b);
    });
    table.action("doCommit", [this](ui::Control&) { doCommit(); });
    table.action("doClose", [this](ui::Control&) { doClose(); });
}

void QNSuBangView::adoptFields() {
    adopt(numF_);
    adopt(codeF_);
}

ui::TextField* QNSuBangView::nextField(const ui::TextField& field) const {
    return &field == numF() ? codeF() : nullptr;
}

std::string QNSuBangView::maskedPhone(const std::string& phone) {
    // Counted in the characters the player typed (UTF-16 units, as the check counts them).
    std::u16string p = ui::toUtf16(phone);
    // substr(7) throws on a shorter text, so those come back unmasked. At exactly 7 the tail is
    // empty: "1234567" gives "123****", while "12345678901" gives "123****8901".
    if (p.size() < 7) return phone;
    return ui::toUtf8(p.substr(0, 3)) + "****" + ui::toUtf8(p.substr(7));
}

bool QNSuBangView::isOK() {
    if (fails(lengthOf(numF_) != 11, "请输入正确的手机号")) return false;
    if (fails(lengthOf(codeF_) == 0, "请输入验证码")) return false;
    return true;
}

void QNSuBangView::doSendCode(ui::Button& sender) { sendCode(sender, textOf(numF_), "", "4"); }

void QNSuBangView::doCommit() {
    if (!isOK()) return;
    endEditingIn(*this);
    ShareVale& vale = api().vale();
    // Kept because the player can edit the field before the answer comes; the masked number must
    // be the one that was sent.
    sentNumber_ = textOf(numF_);
    const port::Dictionary request{{"username", vale.userName().value_or("")},
                                   {"tel", sentNumber_},
                                   {"newcode", textOf(codeF_)},
                                   {"cpsId", vale.chanelid().value_or("")},
                                   {"appid", vale.appID().value_or("")}};
    postCommit(kBindPath, port::Value(request));
}

// No reply shows the general server text, a refusal shows the reply's own message, and both leave
// the panel open with its entries. Only success closes it.
void QNSuBangView::commitAnswered(const port::Value* reply) {
    if (!reply) {
        toast(kServerErrorText);
        return;
    }
    if (!replySucceeded(*reply, kBindPath)) {
        toast(replyMessage(*reply, kBindPath));
        return;
    }
    const std::string masked = maskedPhone(sentNumber_);
    if (backBlock) backBlock(masked);
    doClose();
}

void QNSuBangView::doClose() {
    clear(numF_);
    clear(codeF_);
    // This must stay the last step: the panel may be gone when removeFromScreen returns.
    removeFromScreen(true);
}

// --- unbinding --------------------------------------------------------------------------------

void QNSuJieView::connections(ui::Connections& table) {
    table.outlet<ui::TextField>("codeF", codeF_);
    table.action("doGetCode:", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) doGetCode(*b);
    });
    table.action("doCommit", [this](ui::Control&) { doCommit(); });
    table.action("doClose", [this](ui::Control&) { doClose(); });
}

void QNSuJieView::adoptFields() { adopt(codeF_); }

void QNSuJieView::doGetCode(ui::Button& sender) {
    // The player types no number here, so the code is asked for by user name, with the number left
    // empty.
    sendCode(sender, "", api().vale().userName().value_or(""), "7");
}

void QNSuJieView::doCommit() {
    if (fails(lengthOf(codeF_) == 0, "请输入验证码")) return;
    endEditingIn(*this);
    ShareVale& vale = api().vale();
    const port::Dictionary request{{"code", textOf(codeF_)},
                                   {"username", vale.userName().value_or("")},
                                   {"cpsId", vale.chanelid().value_or("")},
                                   {"appid", vale.appID().value_or("")}};
    postCommit(kUnbindPath, port::Value(request));
}

void QNSuJieView::commitAnswered(const port::Value* reply) {
    if (!reply) {
        toast(kServerErrorText);
        return;
    }
    nativeLog(LogDebug, "结果 = %s", port::writeJson(*reply).value_or("?").c_str());
    if (!replySucceeded(*reply, kUnbindPath)) {
        toast(replyMessage(*reply, kUnbindPath));
        return;
    }
    if (backBlock) backBlock();
    doClose();
}

void QNSuJieView::doClose() {
    clear(codeF_);
    removeFromScreen(true);
}

// --- a new password ---------------------------------------------------------------------------

void QNSuForgetView::connections(ui::Connections& table) {
    table.outlet<ui::TextField>("numF", numF_);
    table.outlet<ui::TextField>("pwdF", pwdF_);
    table.outlet<ui::TextField>("codeF", codeF_);
    table.action("doSendCode:", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) doSendCode(*b);
    });
    table.action("doCommit", [this](ui::Control&) { doCommit(); });
    table.action("doClose", [this](ui::Control&) { doClose(); });
    table.action("showPwdOrHide:", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) showPwdOrHide(*b);
    });
}

void QNSuForgetView::adoptFields() {
    adopt(numF_);
    adopt(pwdF_);
    adopt(codeF_);
}

ui::TextField* QNSuForgetView::nextField(const ui::TextField& field) const {
    if (&field == numF()) return pwdF();
    if (&field == pwdF()) return codeF();
    return nullptr;
}

// The checks follow the order of the fields, and the first failure ends them. A password of 5
// units is refused and one of 6 passes.
bool QNSuForgetView::isOK() {
    if (fails(lengthOf(numF_) != 11, "请输入正确的手机号")) return false;
    if (fails(lengthOf(pwdF_) < 6, "密码不少于6位")) return false;
    if (fails(lengthOf(codeF_) == 0, "请输入验证码")) return false;
    return true;
}

void QNSuForgetView::doSendCode(ui::Button& sender) { sendCode(sender, textOf(numF_), "", "5"); }

void QNSuForgetView::doCommit() {
    if (!isOK()) return;
    // The new password goes out only over an https server; anything else counts as no answer.
    if (!hasScheme(api().vale().sdkSettings().baseUrl(), "https://")) {
        nativeLog(LogWarning, "%s: not sent, the server address is not https", kResetPath);
        // Called directly, so the player sees the same server text as for a lost reply, and
        // nothing is posted.
        commitAnswered(nullptr);
        return;
    }
    const port::Dictionary request{{"phone", textOf(numF_)}, {"yzm", textOf(codeF_)}, {"password", textOf(pwdF_)}};
    postCommit(kResetPath, port::Value(request));
}

void QNSuForgetView::commitAnswered(const port::Value* reply) {
    if (!reply) {
        toast(kServerErrorText);
        return;
    }
    const bool done = replySucceeded(*reply, kResetPath);
    // The reply's message is shown on success and on refusal alike, so it comes before the test.
    toast(replyMessage(*reply, kResetPath));
    if (!done) return;
    // The pending close holds the panel until it has run.
    std::shared_ptr<ui::View> self = weakHandle(*this).lock();
    // If the panel has no shared owner, self is empty and holds nothing; the token then keeps the
    // delayed call off a destroyed panel.
    std::weak_ptr<char> alive = aliveToken();
    // The toast is shown on this panel, so the close waits kCloseDelay seconds to leave it up. If
    // the player closes first, the later doClose finds no superview to take down.
    port::MainLoop::main().postAfter(
        std::chrono::duration_cast<port::Clock::Duration>(std::chrono::duration<double>(kCloseDelay)),
        [this, self, alive] {
            if (!alive.expired()) doClose();
        });
}

void QNSuForgetView::doClose() {
    clear(numF_);
    clear(pwdF_);
    clear(codeF_);
    // Unlike the other two panels, this one can stand without a cover, and then its superview must
    // stay.
    removeFromScreen(isShowCover);
}

void QNSuForgetView::showPwdOrHide(ui::Button& sender) {
    sender.setSelected(!sender.isSelected());
    // The button is flipped first, so its new state decides: selected shows the password as plain
    // text, unselected hides it.
    if (ui::TextField* f = pwdF()) f->setSecureTextEntry(!sender.isSelected());
}

}  // namespace velto::channel_sdk
