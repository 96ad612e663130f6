/*
 * Runs the coin purchase from the choice of an amount to the re-read balance. Loading the view
 * selects the first preset and Alipay and requests the balance. The selection lives in priceBtn
 * and nowBtn: a live priceBtn means a preset amount, an empty one means the typed text counts.
 * doPay settles the amount, shows the indicator and asks for an order; the answer hides the
 * indicator and goes on to the bridge or the web page. Both ways end in paySuccess, whose reply
 * updates the label and the opener.
 */
#include "channel_sdk/payment/qn_su_ptb_vc.h"

#include <optional>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/models.h"
#include "channel_sdk/api/pay_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/payment/qn_pay_plug.h"
#include "channel_sdk/payment/qn_web_pay_vc.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/game_icon.h"
#include "channel_sdk/ui/qn_base_vc.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/ui/view_layers.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/views/progress_hud.h"

namespace velto::channel_sdk {

namespace {

const ui::Color kPlainBorder{220 / 255.0, 220 / 255.0, 220 / 255.0, 1};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void setBorder(ui::Button* button, const ui::Color& color) {
    if (button) button->layer().borderColor = color;
}

// The shared pointer its superview holds for a button that sent an action.
std::shared_ptr<ui::Button> held(ui::Button& button) {
    // Actions deliver a plain reference, while priceBtn and nowBtn are weak pointers that need a
    // shared owner to be made from. The sender is therefore looked up among its superview's
    // children; without a superview the result is null.
    if (ui::View* super = button.superview())
        for (const auto& v : super->subviews())
            if (v.get() == &button) return std::dynamic_pointer_cast<ui::Button>(v);
    return nullptr;
}

}  // namespace

void addSuPtbInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("coinpurchase",
                            [](ui::InterfaceRegistry& r) { r.registerController<QNSuPtbVC>("QNSuPtbVC"); });
        return true;
    }();
    (void)added;
}

bool isPurchaseAmount(std::string_view text) {
    // "12.5" counts 3 digits, 1 point and 1 digit after it, and is taken. "1.25" has 2 digits
    // after the point and is refused, as is "." with no digit. "12." is taken.
    size_t digits = 0, points = 0, afterPoint = 0;
    for (char c : text) {
        if (c == '.') {
            ++points;
        } else if (isDigit(c)) {
            ++digits;
            if (points) ++afterPoint;
        } else {
            return false;
        }
    }
    return digits > 0 && points <= 1 && afterPoint <= 1;
}

// Expects text that isPurchaseAmount has taken. For "007.5" the point is at 3, the whole part
// "007" is stripped to "7" and the tenth is "5". The last digit is never stripped, so "000" gives
// "0.0".
std::string purchaseAmountText(std::string_view text) {
    const size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    const std::string_view tenth = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    std::string out(whole.empty() ? "0" : whole);
    out += '.';
    out += tenth.empty() ? "0" : std::string(tenth.substr(0, 1));
    return out;
}

QNSuPtbVC::~QNSuPtbVC() {
    // The field can outlive the screen if something else holds it, so it must not keep this object
    // as its delegate. A delegate set by someone else since then is left alone.
    if (auto field = priceF.lock(); field && field->delegate() == this) field->setDelegate(nullptr);
}

ApiServices& QNSuPtbVC::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNSuPtbVC::connections(ui::Connections& table) {
    table.outlet("iconView", iconView);
    table.outlet("nameL", nameL);
    table.outlet("ptbL", ptbL);
    table.outlet("alipayBtn", alipayBtn);
    table.outlet("alipayIcon", alipayIcon);
    table.outlet("wxIcon", wxIcon);
    table.outlet("aliView", aliView);
    table.outlet("wxView", wxView);
    table.outlet("moneyView", moneyView);
    table.outlet("priceView", priceView);
    table.outlet("priceF", priceF);
    table.action("doSelectedPriceBtn:", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) doSelectedPriceBtn(*b);
    });
    table.action("payTypeBtnClick:", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) payTypeBtnClick(*b);
    });
    table.action("doPay", [this](ui::Control&) { doPay(); });
}

std::shared_ptr<ui::Button> QNSuPtbVC::priceButtonWithTag(int tag) const {
    auto holder = priceView.lock();
    if (!holder) return nullptr;
    // Looks at direct children only. A view that has the tag but is not a button is passed over
    // and the search goes on.
    for (const auto& v : holder->subviews())
        if (v->tag() == tag)
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) return b;
    return nullptr;
}

void QNSuPtbVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle(kTitle);
    if (auto field = priceF.lock()) field->setDelegate(this);
    initUI();
}

void QNSuPtbVC::initUI() {
    // Tags 10 to 15 match the six entries of pricesArr below; a button the layout lacks is skipped
    // by setBorder.
    for (int tag = kFirstPriceTag; tag < kFirstPriceTag + 6; ++tag)
        setBorder(priceButtonWithTag(tag).get(), tag == kFirstPriceTag ? colorWithHexString(kSelectedBorder) : kPlainBorder);

    // dataDic is read here, during loading, so the opener must fill it before the view loads.
    if (auto icon = iconView.lock()) setGameIconWithUrlStr(icon, readText(dataDic["avatar"]).value_or(""), kNoPicture);
    if (auto l = nameL.lock()) l->setText(api().vale().userName().value_or(""));
    if (auto l = ptbL.lock()) l->setText(readText(dataDic["money"]).value_or(""));

    nowBtn = alipayBtn;
    pricesArr = {"10", "30", "50", "100", "500", "1000"};
    money = pricesArr.front();
    priceBtn = priceButtonWithTag(kFirstPriceTag);

    paySuccess();
}

void QNSuPtbVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    // Layout passes repeat; the flag keeps the card shadows from being set up again on later ones.
    if (isLayout) return;
    for (const auto& card : {moneyView.lock(), aliView.lock(), wxView.lock()})
        if (card) setShadowWithCornerRadius(*card, 5, 5, ui::Size{0, 0});
    isLayout = true;
}

void QNSuPtbVC::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    if (ui::View* v = viewIfLoaded()) endEditingIn(*v);
    ui::ViewController::touchesBegan(touches, event);
}

void QNSuPtbVC::doSelectedPriceBtn(ui::Button& sender) {
    // The field is emptied before the sender is compared with the current preset, so pressing the
    // selected preset still clears leftover text.
    if (auto field = priceF.lock()) {
        if (field->isEditing()) endEditingIn(*field);
        if (!field->text().empty()) field->setText("");
    }
    auto current = priceBtn.lock();
    if (current.get() == &sender) return;
    // Tag 13 gives index 3, the amount "100". A tag outside the range returns before any border or
    // selection changes.
    const int index = sender.tag() - kFirstPriceTag;
    if (index < 0 || size_t(index) >= pricesArr.size()) return;
    setBorder(&sender, colorWithHexString(kSelectedBorder));
    setBorder(current.get(), kPlainBorder);
    priceBtn = held(sender);
    money = pricesArr[size_t(index)];
}

void QNSuPtbVC::textFieldDidBeginEditing(ui::TextField&) {
    // Dropping the preset is what makes doPay read the field. The money member keeps its earlier
    // value until a preset is pressed or a pay begins.
    setBorder(priceBtn.lock().get(), kPlainBorder);
    priceBtn.reset();
}

bool QNSuPtbVC::textFieldShouldReturn(ui::TextField& field) {
    endEditingIn(field);
    return true;
}

void QNSuPtbVC::payTypeBtnClick(ui::Button& sender) {
    auto current = nowBtn.lock();
    if (current.get() == &sender) return;
    sender.setSelected(true);
    if (current) current->setSelected(false);
    // Two pay ways share this action: any sender other than alipayBtn is treated as WeChat.
    const bool alipay = &sender == alipayBtn.lock().get();
    if (auto icon = alipayIcon.lock()) icon->setImage(sdkImageNamed(alipay ? kCheckedImage : kUncheckedImage));
    if (auto icon = wxIcon.lock()) icon->setImage(sdkImageNamed(alipay ? kUncheckedImage : kCheckedImage));
    nowBtn = held(sender);
}

void QNSuPtbVC::doPay() {
    if (ui::View* v = viewIfLoaded()) endEditingIn(*v);
    std::string amount;
    if (auto preset = priceBtn.lock()) {
        const int index = preset->tag() - kFirstPriceTag;
        if (index < 0 || size_t(index) >= pricesArr.size()) return;
        // A preset goes out as it stands in pricesArr, for example "30", while a typed 30 goes out
        // as "30.0".
        amount = pricesArr[size_t(index)];
    } else {
        const auto field = priceF.lock();
        const std::string typed = field ? field->text() : std::string();
        // One decimal place at most: a second point or a second place would otherwise be
        // dropped silently and a different amount charged than the one typed.
        if (!isPurchaseAmount(typed)) {
            toast(kBadAmountText);
            return;
        }
        amount = purchaseAmountText(typed);
    }
    money = amount;
    // Shown once the amount is settled, so a refused amount leaves no indicator behind. The
    // order's answer, good or bad, hides it.
    if (ui::View* v = viewIfLoaded()) ui::ProgressHUD::showHUDAddedTo(*v, true);
    if (nowBtn.lock() == alipayBtn.lock())
        payWithAlipay(amount);
    else
        payWithWx(amount);
}

// A refused or unanswered order: the indicator goes and the reason shows.
std::function<void(const ReplyField&)> QNSuPtbVC::orderFailed(std::weak_ptr<QNSuPtbVC> weak) {
    return [weak](const ReplyField& message) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHUD();
        if (auto text = message.text()) self->toast(*text);
    };
}

void QNSuPtbVC::payWithAlipay(const std::string& amount) {
    // The bridge keeps its step after reporting, so a strong capture would leave the shared
    // instance holding a closed screen.
    std::weak_ptr<QNSuPtbVC> weak = weak_from_this();
    QNPayAPI::doBuyPtbByAlipayWithMoney(
        api(), amount,
        [weak](const AlipayInfo& info) {
            auto self = weak.lock();
            if (!self) return;
            self->hideHUD();
            QNPayPlug& plug = QNPayPlug::sharedInstance();
            // The pay way and the order must be set before doPay, which starts the payment from
            // them at once.
            plug.setPayWay(QNPayPlug::kAlipayAppPayWay);
            plug.setAlipayInfo(info);
            plug.doPay([weak](unsigned, const std::string& status, const std::optional<PayError>&) {
                auto screen = weak.lock();
                if (!screen) return;
                screen->toast(status);
                // The payment app's word is only shown: the balance comes from the server.
                if (status == kPaidText) screen->paySuccess();
            });
        },
        orderFailed(weak));
}

void QNSuPtbVC::payWithWx(const std::string& amount) {
    std::weak_ptr<QNSuPtbVC> weak = weak_from_this();
    QNPayAPI::doBuyPtbByWxWithMoney(
        api(), amount,
        [weak](const NotifyServer& answer) {
            auto self = weak.lock();
            if (!self) return;
            self->hideHUD();
            auto page = std::make_shared<QNWebPayVC>();
            // The page gets the raw pointer, not api(), so a null stays null and the page falls
            // back to the shared services by itself.
            page->setApi(self->api_);
            page->url = answer.url.textOr();
            // Makes the page escape the address and send a Referer header with its request.
            page->isGFWXH5 = true;
            page->setTitle(kWxTitle);
            page->webViewCallBack = [weak](QNWebPayVC& shown) {
                // Only the page on top goes: a page already popped (still alive for a moment)
                // that hears the app become active again takes nothing else with it.
                if (ui::NavigationController* nav = shown.navigationController();
                    nav && nav->topViewController() == &shown)
                    nav->popViewController(true);
                // Runs whether or not the page was popped above, since leaving the page says
                // nothing about the payment.
                if (auto screen = weak.lock()) screen->paySuccess();
            };
            if (ui::NavigationController* nav = self->navigationController()) nav->pushViewController(page, true);
        },
        orderFailed(weak));
}

void QNSuPtbVC::paySuccess() {
    // Held until the balance has answered, so a screen closed meanwhile still tells its opener.
    auto self = weak_from_this().lock();
    // Null when no shared pointer owns the screen; then no balance is requested.
    if (!self) return;
    port::MainLoop::main().post([self] {
        ShareVale& vale = self->api().vale();
        port::Dictionary request;
        // A value that is not known is left out of the request instead of being sent empty.
        if (auto v = vale.appID()) request["z"] = *v;
        if (auto v = vale.userName()) request["b"] = *v;
        self->api().coded().PostCouponURL(
            kBalancePath, port::Value(std::move(request)),
            [self](const port::Value& reply) { self->didReadBalance(reply); },
            // The old balance stays.
            [self](const port::UrlError&) {});
    });
}

void QNSuPtbVC::didReadBalance(const port::Value& reply) {
    // Any other result, or one that cannot be read, leaves the label as it was and the opener
    // untold.
    if (readInteger(reply["z"]) != 1) return;
    const ReplyField balance(reply["b"]);
    if (auto l = ptbL.lock()) l->setText(balance.textOr());
    // Does not depend on the label, so the opener hears the balance even when the screen's views
    // are gone.
    if (doRefreshBlock) doRefreshBlock(balance);
}

void QNSuPtbVC::toast(const std::string& text) {
    // Uses the view only if it is already loaded: asking for it otherwise would load a screen just
    // to show a message.
    if (ui::View* v = viewIfLoaded()) BRVMessage::showMessage(text, v);
}

void QNSuPtbVC::hideHUD() {
    if (ui::View* v = viewIfLoaded()) ui::ProgressHUD::hideHUDForView(*v, true);
}

}  // namespace velto::channel_sdk
