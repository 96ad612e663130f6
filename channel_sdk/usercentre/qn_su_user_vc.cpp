/*
 * Runs the account's home page: loadData requests the account data, didLoadData keeps the answer
 * in dic, and setUpUI spreads it over the outlets, skipping those that are not there. The buttons
 * either push a further screen through push or lay a panel over the page through showPanel; panels
 * are made on first use and kept. Whether a phone is bound and the identity verified is set by
 * each answer and by the panels' success blocks, and decides which panel may open. Replies and
 * panel blocks find the screen through a weak handle, so they do nothing once it has gone.
 */
#include "channel_sdk/usercentre/qn_su_user_vc.h"

#include <chrono>
#include <utility>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/qn_login_rz_view.h"
#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/sdk_settings.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/button_extension.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/text_measure.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/ui/view_layers.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/qn_su_bill_vc.h"
#include "channel_sdk/usercentre/qn_su_coupon_vc.h"
#include "channel_sdk/usercentre/qn_su_order_vc.h"
#include "channel_sdk/usercentre/qn_su_phone_views.h"
#include "channel_sdk/usercentre/qn_su_sub_name_vc.h"
#include "channel_sdk/usercentre/qn_su_web_vc.h"
#include "channel_sdk/usercentre/qn_user_msg_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/base/font.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/core/touch.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

// The same path addresses the request and labels the WARN lines, so a warning points to the call
// it came from.
constexpr const char* kPath = QNSuUserVC::kIndexPath;
constexpr const char* kGreyText = "#999999";
// viewDidLayoutSubviews looks these tags up in btnsView, and goToOtherVC switches on them; 13 has
// no case of its own there and lands in the default one.
constexpr int kShortcutTags[] = {10, 11, 12, 13};

// The platform's dark grey (a third of white).
ui::Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }

// A field of the reply's data that the screen shows as text: a text or a number as it came;
// missing, null or another type read as absent ("") with a WARN line naming the key.
std::string textField(const port::Value& holder, const char* key) {
    const port::Value& v = holder[key];
    // The type is tested before readText is asked, so a list or an object takes the absent path,
    // WARN line included.
    std::optional<std::string> text = (v.isString() || v.isInt() || v.isReal()) ? readText(v) : std::nullopt;
    if (!text) warnReplyDefect(kPath, key, v.isNull() ? "is missing; read as empty" : "is not a text or number; read as empty");
    return text.value_or("");
}

// A count or amount: as textField, but absent reads as "0".
std::string numberField(const port::Value& holder, const char* key) {
    // The result stays a text because the callers put it straight into labels; nothing is
    // calculated from it.
    const port::Value& v = holder[key];
    if (v.isString() || v.isInt() || v.isReal()) return readText(v).value_or("0");
    warnReplyDefect(kPath, key, v.isNull() ? "is missing; read as 0" : "is not a number; read as 0");
    return "0";
}

// A yes/no field: absent or unreadable reads as no, with a WARN line.
bool flagField(const port::Value& holder, const char* key) {
    // A missing key and an unreadable value give the same WARN text here, while the helpers above
    // tell them apart.
    std::optional<bool> flag = readFlag(holder[key]);
    if (!flag) warnReplyDefect(kPath, key, "is not a flag; read as no");
    return flag.value_or(false);
}

// The object under key, or a null value (and a WARN line) when it is missing or not an object.
const port::Value& objectField(const port::Value& holder, const char* key) {
    // Static because the function returns a reference, which has to stay valid after the call.
    static const port::Value none;
    const port::Value& v = holder[key];
    if (v.isDictionary()) return v;
    warnReplyDefect(kPath, key, v.isNull() ? "is missing" : "is not an object");
    return none;
}

// An outlet that is not connected, or whose label has gone, is passed over silently.
void setText(const std::weak_ptr<ui::Label>& label, const std::string& text) {
    if (auto l = label.lock()) l->setText(text);
}

// The system opener, for addresses from the server: only http and https are handed on.
void openWebAddress(const std::optional<std::string>& address, const char* what) {
    // An absent and an empty address are treated alike. The log names the kind of address through
    // what and leaves the address itself out.
    if (!address || address->empty()) {
        nativeLog(LogWarning, "user centre: no %s to open", what);
        return;
    }
    if (!isWebAddress(*address)) {
        nativeLog(LogWarning, "user centre: the %s is not an http or https address; not opened", what);
        return;
    }
    ui::Application::shared().openURL(*address);
}

}  // namespace

void addSuUserInterfaceClasses() {
    // The initialiser of a local static runs on the first call only, so calling this again does
    // not register the classes twice.
    static const bool added = [] {
        addInterfaceClasses("usercentre-home", [](ui::InterfaceRegistry& r) {
            r.registerController<QNSuUserVC>("QNSuUserVC");
            r.registerView<QNSuTapImageView>("QNSuTapImageView", "ImageView");
        });
        return true;
    }();
    (void)added;
}

void QNSuTapImageView::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
    // A tap: the touch ends where the view still is.
    for (ui::Touch* t : touches) {
        // Null touches and touches that ended outside the view are passed over; the first one
        // inside runs the block and ends the loop, so several fingers lifted together count as one
        // tap.
        if (!t || !pointInside(t->locationInView(this), nullptr)) continue;
        if (tapBlock) {
            // A copy runs, because the block may lead to tapBlock being cleared, as the screen's
            // destructor does, and a function must not be destroyed while it runs.
            auto block = tapBlock;
            block();
        }
        return;
    }
}

// --- screen ------------------------------------------------------------------------------------

std::shared_ptr<QNSuUserVC> QNSuUserVC::fromStoryboard() {
    // Null comes back in three cases: no storyboard, no such scene, or a scene of another class.
    auto board = suTabBarStoryboard();
    return board ? std::dynamic_pointer_cast<QNSuUserVC>(board->instantiateViewControllerWithIdentifier("QNSuUserVC"))
                 : nullptr;
}

QNSuUserVC::QNSuUserVC() = default;

QNSuUserVC::~QNSuUserVC() {
    // Released first, so that late replies and blocks already find no screen during the rest of
    // the destruction. The badge may be held by someone else and live longer, hence its block is
    // cleared too.
    self_.reset();
    if (auto p = payPic.lock()) p->tapBlock = nullptr;
}

ApiServices& QNSuUserVC::api() const { return api_ ? *api_ : ApiServices::shared(); }

// The strings, trailing colons included, are the names under which the interface file refers to
// these outlets and actions, so renaming one here means renaming it there.
void QNSuUserVC::connections(ui::Connections& table) {
    table.outlet("scrollView", scrollView);
    table.outlet("onePic", onePic);
    table.outlet("twoPic", twoPic);
    table.outlet("userView", userView);
    table.outlet("iconView", iconView);
    table.outlet("nickL", nickL);
    table.outlet("nameL", nameL);
    table.outlet("vipPic", vipPic);
    table.outlet("payPic", payPic);
    table.outlet("payPicLeft", payPicLeft);
    table.outlet("ptbL", ptbL);
    table.outlet("djqL", djqL);
    table.outlet("xinL", xinL);
    table.outlet("couponView", couponView);
    table.outlet("couponMoneyL", couponMoneyL);
    table.outlet("couponNumL", couponNumL);
    table.outlet("btnsView", btnsView);
    table.outlet("msgNumL", msgNumL);
    table.outlet("infoView", infoView);
    table.outlet("mobileTitleL", mobileTitleL);
    table.outlet("mobileL", mobileL);
    table.outlet("rzL", rzL);
    table.outlet("setView", setView);
    table.outlet("autoLoginBtn", autoLoginBtn);
    table.outlet("suspendStatusBtn", suspendStatusBtn);
    table.outlet("versionL", versionL);
    // Adapts a handler that wants a Button to the table's Control signature; a sender of another
    // class is ignored.
    auto button = [](std::function<void(ui::Button&)> run) {
        return [run = std::move(run)](ui::Control& sender) {
            if (auto* b = dynamic_cast<ui::Button*>(&sender)) run(*b);
        };
    };
    table.action("goBack", [this](ui::Control&) { goBack(); });
    table.action("doLogout", [this](ui::Control&) { doLogout(); });
    table.action("doCopy", [this](ui::Control&) { doCopy(); });
    table.action("doAutoLoginBtnClick:", button([this](ui::Button& b) { doAutoLoginBtnClick(b); }));
    table.action("doShowOrHideSuspenBtn:", button([this](ui::Button& b) { doShowOrHideSuspenBtn(b); }));
    table.action("goToOtherVC:", button([this](ui::Button& b) { goToOtherVC(b); }));
    table.action("goToCouponVc", [this](ui::Control&) { goToCouponVc(); });
    table.action("goToPtbVc", [this](ui::Control&) { goToPtbVc(); });
    table.action("goToBillVc", [this](ui::Control&) { goToBillVc(); });
    table.action("goToStarsVc", [this](ui::Control&) { goToStarsVc(); });
    table.action("goToSubNameVC", [this](ui::Control&) { goToSubNameVC(); });
    table.action("showBangView", [this](ui::Control&) { showBangView(); });
    table.action("goToRz", [this](ui::Control&) { goToRz(); });
    table.action("showForgetView", [this](ui::Control&) { showForgetView(); });
    table.action("goToWebVc", [this](ui::Control&) { goToWebVc(); });
}

void QNSuUserVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    _initUI();
}

void QNSuUserVC::_initUI() {
    // The platform's scroll views never move their content for the safe area by themselves, so
    // there is no inset adjustment to switch off: the header runs under the status bar.
    setText(versionL, std::string(kSdkVersion));
    if (auto header = onePic.lock()) header->setImage(imageWithColor(colorWithHexString(kHeaderColor)));
    // The stored flag is the negative of the switch: isNotAutoLogin false shows the switch on.
    // doAutoLoginBtnClick turns it round in the same way when it writes.
    if (auto b = autoLoginBtn.lock()) b->setSelected(!api().vale().isNotAutoLogin());
    // The user centre is reached through the shown floating button: the switch starts on.
    if (auto b = suspendStatusBtn.lock()) b->setSelected(true);
    // With one colour per state, a later setSelected is enough to change how the switch looks; no
    // other place has to recolour it.
    for (const auto& weak : {autoLoginBtn, suspendStatusBtn}) {
        if (auto b = weak.lock()) {
            setBackgroundColorForState(*b, colorWithHexString("#CCCCCC"), ui::ControlState::Normal);
            setBackgroundColorForState(*b, colorWithHexString(kHeaderColor), ui::ControlState::Selected);
        }
    }
    if (auto badge = payPic.lock()) {
        // Image views on the platform ignore touches by default, and without this the tap block
        // would not run.
        badge->setUserInteractionEnabled(true);
        std::weak_ptr<QNSuUserVC*> weak = self_;
        badge->tapBlock = [weak] {
            if (auto s = weak.lock()) (*s)->goToWebVc();
        };
    }
    // The rows show the flags from the start, before any answer.
    setIsBang(false);
    setIsRz(false);
    loadData();
}

void QNSuUserVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Pairs with viewWillDisappear, which shows the bar again for the screens pushed from here;
    // changing one without the other leaves the bar wrong on one side.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    // The first appearance follows the load of _initUI; every later one (back from a pushed
    // screen or another tab) loads again.
    if (isFirst)
        loadData();
    else
        isFirst = true;
}

void QNSuUserVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void QNSuUserVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // Layout runs many times, but this setup may run only once: each further pass would add
    // another tap handler to the shortcuts, and one tap would then open several screens.
    if (isLayout) return;
    if (auto v = userView.lock()) setShadowWithCornerRadius(*v, 10, 3, {0, 2});
    for (const auto& weak : {couponView, btnsView, infoView, setView})
        if (auto v = weak.lock()) setShadowWithRadius(*v, 10);
    if (auto strip = btnsView.lock()) {
        for (int tag : kShortcutTags) {
            auto* b = dynamic_cast<ui::Button*>(strip->viewWithTag(tag));
            // A tag that is not in the strip, or that belongs to something other than a button, is
            // left out without stopping the others.
            if (!b) continue;
            std::weak_ptr<QNSuUserVC*> weak = self_;
            b->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control& sender, ui::ControlEvent) {
                auto s = weak.lock();
                auto* button = dynamic_cast<ui::Button*>(&sender);
                if (s && button) (*s)->goToOtherVC(*button);
            });
            b->layoutIfNeeded();
            layoutButtonWithEdgeInsetsStyle(*b, 0, 4);
        }
    }
    isLayout = true;
}

// --- data --------------------------------------------------------------------------------------

void QNSuUserVC::loadData() {
    ShareVale& vale = api().vale();
    port::Dictionary p;
    // An absent value leaves its key out of the request.
    auto put = [&p](const char* key, const std::optional<std::string>& value) {
        if (value) p[key] = *value;
    };
    put("username", vale.userName());
    put("appid", vale.appID());
    put("gid", vale.gameID());
    put("cpsId", vale.chanelid());
    // The answer may arrive after the player has closed the screen; both callbacks then find an
    // expired handle and return.
    std::weak_ptr<QNSuUserVC*> weak = self_;
    api().coded().PostCouponURL(
        kPath, port::Value(std::move(p)),
        [weak](const port::Value& reply) {
            if (auto s = weak.lock()) (*s)->didLoadData(reply);
        },
        [weak](const port::UrlError&) {
            if (auto s = weak.lock()) (*s)->didFailLoadData();
        });
}

void QNSuUserVC::didLoadData(const port::Value& reply) {
    // On a refusal the message under "b" is shown, and dic stays as it was, so the screen goes on
    // showing the values of the last good answer.
    if (!replySucceeded(reply, kPath)) {
        toast(ReplyField(reply["b"]).textOr());
        return;
    }
    const port::Value& data = reply["c"];
    if (!data.isDictionary()) {
        // A success without its data cannot fill the screen: the answer is as good as lost.
        warnReplyDefect(kPath, "c", data.isNull() ? "is missing; taken as a failed call" : "is not an object; taken as a failed call");
        didFailLoadData();
        return;
    }
    // Replaced whole and not merged: a key that the new answer lacks reads as missing even if an
    // earlier answer had it.
    dic = data;
    setUpUI();
}

void QNSuUserVC::didFailLoadData() { toast(kServerErrorText); }

// Reads without a WARN line, unlike objectField; setIsBang uses it to fetch the phone number.
const port::Value& QNSuUserVC::uinfo() const { return dic["uinfo"]; }

void QNSuUserVC::setUpUI() {
    // A reference into dic and not a copy, so dic must not be assigned before this method is done
    // with u.
    const port::Value& u = objectField(dic, "uinfo");
    if (auto icon = iconView.lock()) setGameIconWithUrlStr(icon, textField(u, "avatar"), kNoPicture);
    // This one text decides three things: whether the vip badge is hidden, which picture it gets,
    // and how far payPic stands from the left. If it is empty, payPic takes kPayPicLeftAlone,
    // otherwise kPayPicLeftBeside to leave room for the badge.
    const std::string vip = textField(u, "vippic");
    if (auto badge = vipPic.lock()) {
        badge->setHidden(vip.empty());
        if (!vip.empty()) setGameIconWithUrlStr(badge, vip, "");
    }
    if (auto c = payPicLeft.lock()) c->setConstant(vip.empty() ? kPayPicLeftAlone : kPayPicLeftBeside);
    if (auto badge = payPic.lock()) setGameIconWithUrlStr(badge, textField(u, "paypic"), "");
    const std::string nick = textField(u, "nicename");
    setText(nickL, nick.empty() ? "昵称" : nick);
    setText(nameL, "账号：" + textField(u, "user_login"));
    setText(ptbL, numberField(u, "money"));
    setText(djqL, numberField(u, "djq"));
    setText(xinL, numberField(u, "starcoin"));
    // Works only after dic holds the new answer, since setIsBang takes the phone number from there
    // and not from an argument.
    setIsBang(flagField(u, "ismobile"));
    setIsRz(flagField(u, "id_card"));
    const port::Value& coupon = objectField(dic, "coupon");
    if (auto l = couponMoneyL.lock())
        l->setAttributedText(getPriceAttribute("￥" + numberField(coupon, "money"), ui::Font::systemFont(14)));
    // A money of 5 and a count of 2 make "￥5" and "共2张".
    setText(couponNumL, "共" + numberField(coupon, "count") + "张");
    if (auto badge = msgNumL.lock()) {
        const port::Value& unread = u["weidu"];
        // The badge appears from 1 upwards: 3 shows "3", while 0, a negative number, a missing key
        // and an unreadable value hide it. Only a value that is present but unreadable gives a
        // WARN line.
        if (readInteger(unread).value_or(0) >= 1) {
            badge->setText(readText(unread).value_or(""));
            badge->setHidden(false);
        } else {
            if (!unread.isNull() && !readInteger(unread)) warnReplyDefect(kPath, "weidu", "is not a number; read as 0");
            badge->setHidden(true);
        }
    }
    // The badges and the payPicLeft constant may have changed above, so a new layout pass is
    // requested.
    if (isViewLoaded()) view()->setNeedsLayout();
}

void QNSuUserVC::setIsBang(bool bound) {
    // The flag, the row's title and the number change together here, so callers should not set
    // isBang_ alone; showBangView chooses its panel by this flag.
    isBang_ = bound;
    setText(mobileTitleL, bound ? "更换手机号" : "手机绑定");
    if (auto l = mobileL.lock()) {
        if (bound) {
            // The number comes from the last answer. A caller that knows a newer one, as the bind
            // panel does, has to write it into the label after this call.
            const port::Value& mobile = uinfo()["mobile"];
            l->setText((mobile.isString() || mobile.isInt() || mobile.isReal()) ? readText(mobile).value_or("") : "");
            l->setTextColor(darkGray());
        } else {
            // showForgetView compares the label with this same constant to tell that no phone is
            // bound, so any other wording here would let its panel open.
            l->setText(kUnboundText);
            l->setTextColor(colorWithHexString(kGreyText));
        }
    }
}

void QNSuUserVC::setIsRz(bool verified) {
    // Besides the label, this flag closes the way to goToRz: once it is true, a tap on the row
    // does nothing.
    isRz_ = verified;
    if (auto l = rzL.lock()) {
        l->setText(verified ? "已认证" : "未认证");
        l->setTextColor(verified ? darkGray() : colorWithHexString(kGreyText));
    }
}

void QNSuUserVC::toast(const std::string& text) {
    // Before the view is loaded there is nowhere to show a message, and it is dropped.
    if (isViewLoaded()) BRVMessage::showMessage(text, view().get());
}

// --- actions -----------------------------------------------------------------------------------

void QNSuUserVC::goBack() {
    // Closing may release this screen: nothing of it is used in the completion.
    ShareVale* vale = &api().vale();
    // The flag is read when the closing has ended, not when it starts, so a floating button that
    // was switched off on this screen stays hidden.
    auto showButton = [vale] {
        if (!vale->isHideSuspend()) BRVHelperBtn::show();
    };
    if (auto* nav = navigationController())
        nav->dismissViewController(true, showButton);
    else
        dismissViewController(true, showButton);
}

// Reached from the button here and from the sub-account screen, whose logoutBlock leads back to
// this method. Without a block nothing happens.
void QNSuUserVC::doLogout() {
    if (logoutBlock) {
        // The block closes the user centre, which may let this screen go: run a copy.
        auto block = logoutBlock;
        block();
    }
}

void QNSuUserVC::doCopy() {
    // Taken from the answer and not from nameL, whose text has "账号：" in front.
    ui::Pasteboard::general().setString(textField(objectField(dic, "uinfo"), "user_login"));
    std::weak_ptr<QNSuUserVC*> weak = self_;
    // kCopyToastDelay is in seconds with a fraction, while the loop counts in its clock's own
    // units, hence the cast. The handle is weak because the screen may close during the delay.
    port::MainLoop::main().postAfter(
        std::chrono::duration_cast<port::Clock::Duration>(std::chrono::duration<double>(kCopyToastDelay)), [weak] {
            if (auto s = weak.lock()) (*s)->toast("账号复制成功");
        });
}

void QNSuUserVC::doAutoLoginBtnClick(ui::Button& sender) {
    // The switch flips first, and the opposite of its new state is stored: going from on to off
    // stores isNotAutoLogin as true.
    sender.setSelected(!sender.isSelected());
    api().vale().setIsNotAutoLogin(!sender.isSelected());
}

void QNSuUserVC::doShowOrHideSuspenBtn(ui::Button& sender) {
    if (!sender.isSelected()) {
        // Back on in the switch only: the flag lives in memory and the button returns at the
        // game's next start, as the alert said.
        sender.setSelected(true);
        return;
    }
    // The switch keeps its state while the alert is open. Only "确定" turns it off and sets the flag
    // that goBack reads; "取消" has no handler and leaves both as they were.
    auto alert = ui::AlertController::make("温馨提示", "确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗",
                                           ui::AlertControllerStyle::Alert);
    std::weak_ptr<QNSuUserVC*> weak = self_;
    alert->addAction(ui::AlertAction("确定", ui::AlertActionStyle::Default, [weak](const ui::AlertAction&) {
        auto s = weak.lock();
        if (!s) return;
        if (auto b = (*s)->suspendStatusBtn.lock()) b->setSelected(false);
        (*s)->api().vale().setIsHideSuspend(true);
    }));
    alert->addAction(ui::AlertAction("取消", ui::AlertActionStyle::Cancel));
    presentViewController(std::move(alert), true);
}

void QNSuUserVC::push(const std::shared_ptr<ui::ViewController>& screen) {
    // Callers hand over what their storyboard gave them without a check of their own, so a null
    // screen ends here with one WARN line.
    if (!screen) {
        nativeLog(LogWarning, "user centre: a screen could not be built; nothing opened");
        return;
    }
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void QNSuUserVC::pushWebPage(std::string name, std::string url) {
    // If the storyboard or the scene is missing, web stays null, the setup is skipped and push
    // reports it.
    auto board = suTabBarStoryboard();
    auto web = board ? std::dynamic_pointer_cast<QNSuWebVC>(board->instantiateViewControllerWithIdentifier("QNSuWebVC"))
                     : nullptr;
    if (web) {
        web->setName(std::move(name));
        web->setUrl(std::move(url));
        // Set for pushed pages only; the web pages that serve as tabs are made without it.
        web->setIsShowSuperVc(true);
        web->setApi(api_);
    }
    push(web);
}

void QNSuUserVC::goToOtherVC(ui::Button& sender) {
    switch (sender.tag()) {
    case 10: openWebAddress(api().vale().iosWapBoxUrl(), "box address"); return;
    case 11: {
        auto messages = std::make_shared<QNUserMsgVC>();
        messages->setApi(api_);
        // The block holds the badge weakly and not this screen, so the message screen can lower
        // the count without waiting for a new load.
        std::weak_ptr<ui::Label> badge = msgNumL;
        messages->setRefreshBlock([badge] {
            if (auto b = badge.lock()) lowerUnreadBadge(*b);
        });
        push(messages);
        return;
    }
    case 12: {
        // This address comes from the SDK settings and not from the account's answer, so it does
        // not depend on loadData having succeeded.
        const std::string url = api().vale().sdkSettings().webChatUrl;
        if (url.empty()) {
            nativeLog(LogWarning, "user centre: no web chat address (QIRNEL_WEB_CHAT_URL); nothing opened");
            return;
        }
        pushWebPage("智能客服", url);
        return;
    }
    // Serves tag 13 and any tag without a case above.
    default: {
        auto bookings = std::make_shared<QNSuOrderVC>();
        bookings->setApi(api_);
        push(bookings);
        return;
    }
    }
}

void QNSuUserVC::goToCouponVc() {
    // As with the other storyboard screens, a null result skips the setup and is reported by push.
    auto coupons = QNSuCouponVC::fromStoryboard();
    if (coupons) coupons->setApi(api_);
    push(coupons);
}

// One screen serves three lists, chosen by two flags that are set before the push: ptb alone,
// stars alone, or neither for the bill. No caller here sets both.
void QNSuUserVC::pushBill(bool ptb, bool stars) {
    auto bill = QNSuBillVC::fromStoryboard();
    if (bill) {
        bill->setApi(api_);
        bill->isPtb = ptb;
        bill->isStars = stars;
    }
    push(bill);
}

void QNSuUserVC::goToPtbVc() { pushBill(true, false); }
void QNSuUserVC::goToBillVc() { pushBill(false, false); }
void QNSuUserVC::goToStarsVc() { pushBill(false, true); }

void QNSuUserVC::goToSubNameVC() {
    auto subs = QNSuSubNameVC::fromStoryboard();
    if (subs) {
        subs->setApi(api_);
        // Copied at the moment of opening; a later answer with another picture does not reach a
        // sub-account screen that is already open.
        subs->iconUrl = textField(objectField(dic, "uinfo"), "avatar");
        std::weak_ptr<QNSuUserVC*> weak = self_;
        subs->logoutBlock = [weak] {
            if (auto s = weak.lock()) (*s)->doLogout();
        };
    }
    push(subs);
}

// --- overlay panels ----------------------------------------------------------------------------

const std::shared_ptr<ui::View>& QNSuUserVC::coverView() {
    if (!coverView_) {
        // The size given here hardly matters, even the empty one used before the view is loaded,
        // because showPanel sets the frame again at each opening.
        coverView_ = std::make_shared<ui::View>(isViewLoaded() ? view()->bounds() : ui::Rect());
        coverView_->setBackgroundColor(ui::Color{0, 0, 0, 0.2});
    }
    return coverView_;
}

// A panel from its interface file; a plain view in its place when the file is missing, so the
// screen still works (the failure is logged where the file is read).
template <class T>
static std::shared_ptr<T> panelFromXib(const char* name) {
    // The classes have to be known before the interface file that names them is read.
    addUserCentreInterfaceClasses();
    auto panel = ViewFromXib<T>(name);
    return panel ? panel : std::make_shared<T>();
}

const std::shared_ptr<QNSuBangView>& QNSuUserVC::bangView() {
    // Made once and then kept, so its block is set a single time and every opening shows the same
    // object. Services set after that do not reach it.
    if (!bangView_) {
        bangView_ = panelFromXib<QNSuBangView>(QNSuBangView::kClassName);
        bangView_->setApi(api_);
        std::weak_ptr<QNSuUserVC*> weak = self_;
        bangView_->backBlock = [weak](const std::string& maskedPhone) {
            auto s = weak.lock();
            if (!s) return;
            (*s)->toast("绑定成功");
            (*s)->setIsBang(true);
            // Has to follow setIsBang(true), which fills the label from the last answer; in the
            // other order the older text would replace the number just bound.
            setText((*s)->mobileL, maskedPhone);
        };
    }
    return bangView_;
}

const std::shared_ptr<QNSuJieView>& QNSuUserVC::jieView() {
    if (!jieView_) {
        jieView_ = panelFromXib<QNSuJieView>(QNSuJieView::kClassName);
        jieView_->setApi(api_);
        std::weak_ptr<QNSuUserVC*> weak = self_;
        // The row changes at once without a new request; dic stays as it is until the next load
        // brings the server's own state.
        jieView_->backBlock = [weak] {
            auto s = weak.lock();
            if (!s) return;
            (*s)->toast("解绑成功");
            (*s)->setIsBang(false);
        };
    }
    return jieView_;
}

const std::shared_ptr<QNSuForgetView>& QNSuUserVC::forgetView() {
    if (!forgetView_) {
        forgetView_ = panelFromXib<QNSuForgetView>(QNSuForgetView::kClassName);
        forgetView_->setApi(api_);
        // This panel gets no success block, so nothing on the screen changes through it.
        // isShowCover is set here and on the verification panel, not on the two phone panels.
        forgetView_->isShowCover = true;
    }
    return forgetView_;
}

const std::shared_ptr<QNLoginRzView>& QNSuUserVC::rzView() {
    if (!rzView_) {
        rzView_ = QNLoginRzView::fromBundle();
        if (!rzView_) rzView_ = std::make_shared<QNLoginRzView>();
        rzView_->setApi(api_);
        rzView_->isShowCover = true;
        std::weak_ptr<QNSuUserVC*> weak = self_;
        rzView_->rzBlock = [weak] {
            auto s = weak.lock();
            if (!s) return;
            (*s)->toast("认证成功");
            (*s)->setIsRz(true);
        };
        // The details open on top of this panel and not as a pushed screen; see goToDetailWebVc.
        rzView_->goToDetail = [weak] {
            if (auto s = weak.lock()) (*s)->goToDetailWebVc();
        };
    }
    return rzView_;
}

const std::shared_ptr<QNLoginWebView>& QNSuUserVC::webView() {
    if (!webView_) {
        // loadLoginView takes the services as a reference, so it gets the resolved api(), while
        // the other panels are handed the raw pointer and may receive null.
        webView_ = loadLoginView<QNLoginWebView>(api());
        if (!webView_) webView_ = std::make_shared<QNLoginWebView>();
    }
    return webView_;
}

void QNSuUserVC::showPanel(const std::shared_ptr<ui::View>& panel, ui::Point center) {
    if (!isViewLoaded()) return;
    const std::shared_ptr<ui::View>& cover = coverView();
    // The frame is renewed at each opening, since the view may have changed size since the cover
    // was made. The panel's center counts in the cover's coordinates, which match the view's while
    // its bounds start at 0, 0.
    cover->setFrame(view()->bounds());
    panel->setCenter(center);
    cover->addSubview(panel);
    // Added last so that the cover lies above the rest of the page; adding a view that is already
    // there brings it to the front.
    view()->addSubview(cover);
}

void QNSuUserVC::showBangView() {
    // In a view of 400 by 800 starting at 0, 0 the panel's centre is 200, 400. A bound phone opens
    // the unbind panel, an unbound one the bind panel.
    const ui::Rect b = isViewLoaded() ? view()->bounds() : ui::Rect();
    if (isBang_)
        showPanel(jieView(), {b.midX(), b.midY()});
    else
        showPanel(bangView(), {b.midX(), b.midY()});
}

void QNSuUserVC::goToRz() {
    if (isRz_) return;
    const ui::Rect b = isViewLoaded() ? view()->bounds() : ui::Rect();
    showPanel(rzView(), {b.size.width / 2, b.size.height / 2});
}

void QNSuUserVC::showForgetView() {
    auto l = mobileL.lock();
    // Decided by the label's text and not by isBang_; a label that is not there counts as unbound,
    // and the player is asked to bind a phone first.
    if (!l || l->text() == kUnboundText) {
        toast("请先绑定手机号");
        return;
    }
    const ui::Rect b = isViewLoaded() ? view()->bounds() : ui::Rect();
    showPanel(forgetView(), {b.midX(), b.midY()});
}

// Opened both by the action of the same name and by a tap on payPic, through the block set in
// _initUI.
void QNSuUserVC::goToWebVc() {
    pushWebPage("用户头衔等级说明", api().vale().sdkSettings().baseUrl() + "Agreement/tx");
}

void QNSuUserVC::goToDetailWebVc() {
    const std::shared_ptr<QNLoginWebView>& page = webView();
    page->setName("防沉迷系统详情");
    page->setUrl(api().vale().sdkSettings().baseUrl() + "Agreement/Information2");
    page->setIsShowMore(false);
    // The page goes inside the verification panel instead of onto the navigation stack, where it
    // would open beneath the flow the player is in; the panel keeps its state under it. Both
    // objects are kept, so opening the details again reuses the same page.
    rzView()->addSubview(page);
}

}  // namespace velto::channel_sdk
