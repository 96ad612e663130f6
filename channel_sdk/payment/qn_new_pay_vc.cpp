/*
 * Runs the payment centre from its opening to the start of a pay. Opening checks the amount, fills
 * the process-wide pending order and presents the scene; the first display asks the server for the
 * pay ways and the discount, collapses the rows not offered and selects the first way returned.
 * Choosing a way changes payStyle, picking a coupon changes the order's derived amounts, and the
 * labels are redrawn from both. The pay button then dispatches on payStyle. Coin pays answer the
 * game through blocks copied from the order, while closing the centre clears the derived amounts
 * and the coupon.
 */
#include "channel_sdk/payment/qn_new_pay_vc.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/api/decimal_number.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/pay_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/payment/qn_coupons_vc.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/button_extension.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/qn_navigation_controller.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "port/device/device_profile.h"
#include "port/ui/base/attributed_string.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/window.h"
#include "port/ui/views/progress_hud.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

// A value of a reply read as a float, as the platform's floatValue reads it: a number as it is,
// a text by its leading number; anything else (absent, a list, and whatever is not finite) as 0.
float floatValueOf(const port::Value& value) { return readFloat(value).value_or(0.0f); }

// Text of up to 127 bytes comes straight from the stack buffer. snprintf returns the full length
// even when it had to cut, so a longer text is printed again into a string of that length plus one
// for the terminator, which the resize then drops. An encoding error gives an empty text. The
// arguments have to match the pattern's types, as for printf.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    if (n < 0) return {};
    if (size_t(n) < sizeof buffer) return std::string(buffer, size_t(n));
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, args...);
    out.resize(size_t(n));
    return out;
}

// Depends on the numeric order of the style constants: each value from kStyleWxH5 to kStyleGFWx
// counts as a way with a button, and kStyleStars is tested on its own. Renumbering the styles has
// to keep that range intact.
bool isShownStyle(unsigned style) {
    return (style >= QNNewPayVC::kStyleWxH5 && style <= QNNewPayVC::kStyleGFWx) || style == QNNewPayVC::kStyleStars;
}

}  // namespace

void addPayCentreInterfaceClasses() {
    static const bool added = [] {
        // The storyboard also holds the coupon picker's scene.
        addCouponsInterfaceClasses();
        addInterfaceClasses("payment.centre", [](ui::InterfaceRegistry& r) {
            r.registerController<QNNewPayVC>("QNNewPayVC");
        });
        return true;
    }();
    (void)added;
}

// Registration has to come before the storyboard is used, since its scenes name their controllers
// by class. The centre and the coupon picker both get the storyboard here, so neither can miss
// that step.
std::shared_ptr<ui::Storyboard> newPayStoryboard() {
    addPayCentreInterfaceClasses();
    return sdkInterfaceBundle().storyboardWithName("QNNewPayVC");
}

// Digits with at most one point and at least one digit: "6", "6.00", ".5" and "5." pass, while an
// empty text, ".", "-6" and "1.2.3" are refused. Signs, spaces and exponents end in the refusing
// branch. Zero passes.
bool isPayAmount(std::string_view amount) {
    bool digit = false, point = false;
    for (char c : amount) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// Turns the server's way codes into the centre's own styles. Codes 5 and 31 share one style, as do
// 6 and 32; which of the two came is kept apart in isAlipayTwo and isWxpayTwo. An unlisted code
// passes through as its number, and isShownStyle then decides whether it can be marked on screen.
unsigned QNNewPayVC::payStyleForServerCode(int64_t code) {
    switch (code) {
        case 1: return kStylePtb;
        case 2: return kStyleAlipayH5;
        case 3: return kStyleWxH5;
        case 4: return kStyleDjq;
        case 5:
        case 31: return kStyleAlipayApp;
        case 6:
        case 32: return kStyleGFWx;
        case 10: return kStyleStars;
        default: return unsigned(code);
    }
}

// --- opening ---------------------------------------------------------------------------------

std::weak_ptr<QNNewPayVC> QNNewPayVC::loadToPayVCWithroleid(const std::string& roleid, const std::string& ServiceID,
                                                            const std::string& aliPayMoney,
                                                            const std::string& cpExtend,
                                                            const std::string& productName,
                                                            const std::string& productDesc, PayCentre::Success success,
                                                            PayCentre::Failed faild, ApiServices& api) {
    // "1.2.3" or "1e3" would reach the decimal arithmetic and the server as a number they read
    // differently, so only plain decimals open the centre. A refused order is not stored: it
    // would replace the order of a centre that is open.
    if (!isPayAmount(aliPayMoney)) {
        BRVMessage::showMessage(kBadAmountText);
        return {};
    }
    PendingPayOrder& order = pendingPayOrder();
    order.roleId = roleid;
    order.serverId = ServiceID;
    order.amount = aliPayMoney;
    // Both derived amounts start at the full price. initUI recomputes the real amount with the
    // discount, and a picked coupon recomputes both.
    order.realAmount = aliPayMoney;
    order.couponAmount = aliPayMoney;
    order.cpExtend = cpExtend;
    order.productName = productName;
    order.productDesc = productDesc;
    order.success = std::move(success);
    order.failed = std::move(faild);
    // Hidden while the centre is open; popAction shows it again unless isHideSuspend says
    // otherwise.
    BRVHelperBtn::hide();

    auto board = newPayStoryboard();
    auto vc = board ? std::dynamic_pointer_cast<QNNewPayVC>(board->instantiateViewControllerWithIdentifier("QNNewPayVC"))
                    : nullptr;
    if (!vc) {
        nativeLog(LogError, "QNNewPayVC: the scene QNNewPayVC of QNNewPayVC cannot be built");
        return {};
    }
    // These three have to be set before the view loads: loadNewData uses the services at once, and
    // its reply finds the centre through self_. With self_ empty, each reply would be dropped as
    // if the centre had gone.
    vc->self_ = vc;
    vc->api_ = &api;
    vc->manager = &api.coded();

    auto nav = std::make_shared<QNBaseNav>(vc);
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    ui::Window* key = ui::Application::shared().keyWindow();
    if (!key || !key->rootViewController()) {
        nativeLog(LogError, "QNNewPayVC: no key window to present the payment centre from");
        return {};
    }
    key->rootViewController()->presentViewController(nav, true);
    // The caller gets a weak reference, so holding the result does not keep a closed centre alive.
    return vc;
}

// Passes the game's call on with this object's own services and ignores the returned reference; a
// refused amount shows only as the message on screen.
void QNPayCentre::loadToPayVC(const std::string& roleid, const std::string& ServiceID, const std::string& aliPayMoney,
                              const std::string& cpExtend, const std::string& productName,
                              const std::string& productDesc, Success success, Failed faild) {
    QNNewPayVC::loadToPayVCWithroleid(roleid, ServiceID, aliPayMoney, cpExtend, productName, productDesc,
                                      std::move(success), std::move(faild), api_);
}

QNNewPayVC::QNNewPayVC() = default;

QNNewPayVC::~QNNewPayVC() {
    // A running timer source is kept alive by the system; the poll ends with the centre.
    if (timer) timer->cancel();
}

// The strings have to match the outlet and action names stored in the storyboard. The compiler
// does not check them, so a name cannot be changed on one side alone.
void QNNewPayVC::connections(ui::Connections& table) {
    table.outlet<ui::Label>("productNameL", productNameL);
    table.outlet<ui::Label>("moneyL", moneyL);
    table.outlet<ui::Label>("realMoneyL", realMoneyL);
    table.outlet<ui::Label>("discountL", discountL);
    table.outlet<ui::Label>("remainPtbL", remainPtbL);
    table.outlet<ui::Label>("remainDjqL", remainDjqL);
    table.outlet<ui::Label>("remainXinL", remainXinL);
    table.outlet<ui::Button>("alipayIconBtn", alipayIconBtn);
    table.outlet<ui::Button>("GFAlipayIconBtn", GFAlipayIconBtn);
    table.outlet<ui::Button>("wxIconBtn", wxIconBtn);
    table.outlet<ui::Button>("GFWxIconBtn", GFWxIconBtn);
    table.outlet<ui::Button>("ptbIconBtn", ptbIconBtn);
    table.outlet<ui::Button>("djqIconBtn", djqIconBtn);
    table.outlet<ui::Button>("xinIconBtn", xinIconBtn);
    table.outlet<ui::Button>("payBtn", payBtn);
    table.outlet<ui::Button>("couponsBtn", couponsBtn);
    table.outlet<ui::ScrollView>("scrollView", scrollView);
    table.outlet<ui::LayoutConstraint>("alipayViewH", alipayViewH);
    table.outlet<ui::LayoutConstraint>("GFAlipayViewH", GFAlipayViewH);
    table.outlet<ui::LayoutConstraint>("wxViewH", wxViewH);
    table.outlet<ui::LayoutConstraint>("GFWxViewH", GFWxViewH);
    table.outlet<ui::LayoutConstraint>("ptbViewH", ptbViewH);
    table.outlet<ui::LayoutConstraint>("djqViewH", djqViewH);
    table.outlet<ui::LayoutConstraint>("xinViewH", xinViewH);
    table.outlet<ui::LayoutConstraint>("infoLeft", infoLeft);
    table.outlet<ui::LayoutConstraint>("typeLeft", typeLeft);
    table.action("doWXPay", [this](ui::Control&) { doWXPay(); });
    table.action("doAlipay", [this](ui::Control&) { doAlipay(); });
    table.action("doPtbPay", [this](ui::Control&) { doPtbPay(); });
    table.action("doDjqPay", [this](ui::Control&) { doDjqPay(); });
    table.action("doGFAlipay", [this](ui::Control&) { doGFAlipay(); });
    table.action("doGFWxPay", [this](ui::Control&) { doGFWxPay(); });
    table.action("doStarsPay", [this](ui::Control&) { doStarsPay(); });
    table.action("doPay:", [this](ui::Control&) { doPay(); });
    table.action("goToCoupons:", [this](ui::Control&) { goToCoupons(); });
}

// --- first display ---------------------------------------------------------------------------

void QNNewPayVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    // A landscape screen with a home indicator has its rounded corners and the indicator at the
    // sides: the blocks keep further in.
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    ui::Window* key = ui::Application::shared().keyWindow();
    const bool inset = screen.width() > screen.height() && port::DeviceProfile::current().systemMajorVersion() >= 11 &&
                       key && key->safeAreaInsets().bottom > 0;
    for (const auto& margin : {infoLeft.lock(), typeLeft.lock()})
        if (margin) margin->setConstant(inset ? 30 : 15);
    if (auto pay = payBtn.lock()) {
        setBackgroundColorForState(*pay, colorWithHexString("#FF7E00"), ui::ControlState::Normal);
        // setPayButtonEnabled switches only the state; this colour is what makes a running coin
        // pay visible on the button.
        setBackgroundColorForState(*pay, colorWithHexString("#CCCCCC"), ui::ControlState::Disabled);
    }
    SetBarTitleViewWithTitle(kTitle, sdkImageNamed(kTitleImage));
    // A factor of 1 leaves the price alone, so initUI can show the full amount before the reply
    // arrives. didLoadPayWays runs initUI again with the server's factor.
    discount = 1.0f;
    initUI();
    loadNewData();
}

std::string QNNewPayVC::yuan(const std::string& amount) { return amount + "元"; }

// The 折 notation counts the tenths of the price still to be paid: 0.85 shows as 8.5 and a factor
// of 1 as 10.0.
std::string QNNewPayVC::discountLine() const {
    // Ten times a discount near the float range's end is beyond it in single precision.
    const float tenfold = discount * 10.0f;
    return format("（%.1f折）", std::isfinite(tenfold) ? double(tenfold) : double(discount) * 10.0);
}

// Two decimals for the platform coin request, so 0.9 goes out as "0.90". Amounts are not computed
// from this text; discounted() uses a finer one.
std::string QNNewPayVC::discountText() const { return format("%.2f", double(discount)); }

std::optional<std::string> QNNewPayVC::calculateMoney(const std::string& money, const std::string& money1,
                                                      const std::string& way) {
    // The namespace has to be spelled out: the bare name would find this method first and call it
    // without end.
    return channel_sdk::calculateMoney(money, money1, way);
}

std::optional<std::string> QNNewPayVC::discounted(const std::string& amount) const {
    // Six decimals, as the server's discounts are read ("0.900000"); a positive discount they
    // show as "0.000000" is written out whole, so that it is still a discount and its amount
    // keeps the one-fen floor (an order of 0 otherwise went out).
    std::string text = format("%f", double(discount));
    // Nine significant digits are enough to tell any float from its neighbours, so nothing of the
    // tiny factor is lost.
    if (discount > 0 && text == "0.000000") text = format("%.9g", double(discount));
    return discountedMoney(amount, text);
}

// Runs at the first display and again after the pay ways have arrived. The real amount is computed
// from the order amount and not from its own earlier value, so the second run does not apply the
// discount twice: 6.00 with 0.9 comes to 5.4 yuan however often it runs.
void QNNewPayVC::initUI() {
    PendingPayOrder& order = pendingPayOrder();
    if (auto l = productNameL.lock()) l->setText(order.productName);
    if (auto real = discounted(order.amount)) order.realAmount = *real;
    if (auto l = realMoneyL.lock()) l->setText(yuan(order.realAmountOrAmount()));
    if (auto l = discountL.lock()) l->setText(discountLine());
    if (auto l = moneyL.lock()) {
        // The original price is struck through, as the real amount has its own label.
        ui::Attributes struck{{ui::kStrikethroughStyleAttributeName, double(ui::kUnderlineStyleSingle)}};
        l->setAttributedText(ui::AttributedString(std::string_view(yuan(order.amount)), std::move(struck)));
    }
}

// --- pay ways --------------------------------------------------------------------------------

void QNNewPayVC::loadNewData() {
    // Taken down by either answer to the request, and by popAction when the player leaves first.
    if (const auto& v = view()) ui::ProgressHUD::showHUDAddedTo(*v, true);
    ShareVale& vale = api_->vale();
    port::Dictionary request;
    auto put = [&request](const char* key, const std::optional<std::string>& value) {
        if (value) request[key] = *value;
    };
    put("zz", vale.userName());
    put("z", vale.appID());
    put("b", vale.gameID());
    put("bb", vale.chanelid());
    request["os"] = "ios";
    std::weak_ptr<QNNewPayVC> weak = self_;
    manager->PostCouponURL(
        kPayWayPath, port::Value(std::move(request)),
        [weak](const port::Value& reply) {
            if (auto self = weak.lock()) self->didLoadPayWays(reply);
        },
        [weak](const port::UrlError&) {
            auto self = weak.lock();
            if (!self) return;
            if (ui::View* v = self->viewIfLoaded()) ui::ProgressHUD::hideHUDForView(*v, true);
            // With no answer the offered ways are unknown: the rows all stay, the factor stays 1,
            // and one way is selected so that the pay button has something to start.
            self->setPayStyle(kStyleAlipayH5);
        });
}

void QNNewPayVC::didLoadPayWays(const port::Value& reply) {
    if (ui::View* v = viewIfLoaded()) ui::ProgressHUD::hideHUDForView(*v, true);
    // A missing or unreadable code counts as a refusal. The server's message is shown, and rows,
    // amounts and factor stay as the first display left them, with no way selected here.
    if (readInteger(reply["code"]).value_or(0) != 1) {
        BRVMessage::showMessage(readText(reply["msg"]), viewIfLoaded());
        return;
    }
    // Static, so that the reference bound below has an object to refer to for as long as it is
    // used. A "data" that is not a list is treated as an empty one.
    static const port::Array kNone;
    const port::Array& data = reply["data"].isArray() ? reply["data"].asArray() : kNone;
    auto codeOf = [](const port::Value& entry) -> int64_t { return readInteger(entry["z"]).value_or(0); };
    // The server's order decides the preselected way: a list that begins with code 31 selects
    // kStyleAlipayApp, an empty list gives kStyleNone.
    firstSelected = data.empty() ? kStyleNone : payStyleForServerCode(codeOf(data.front()));

    // Platform coins are shown as a whole number, the two yuan balances with two decimals. A
    // balance that the reply lacks reads as 0.
    if (auto l = remainPtbL.lock()) l->setText(format("（余额:%.f平台币）", double(floatValueOf(reply["ttb"]))));
    if (auto l = remainDjqL.lock()) l->setText(format("（余额:%.2f元）", double(floatValueOf(reply["djq"]))));
    if (auto l = remainXinL.lock()) l->setText(format("（余额:%.2f元）", double(floatValueOf(reply["xingbi"]))));

    // A discount is a factor in (0, 1]: 0 (or none) means no discount, and anything else outside
    // would raise the price, turn it negative or send an absurd amount, so it reads as none too.
    discount = floatValueOf(reply["discount"]);
    if (!(discount > 0.0f && discount <= 1.0f)) {
        // 0 is the ordinary way to say "no discount" and passes without a log line; 1.2 or -0.5 is
        // logged before it becomes 1.
        if (discount != 0.0f)
            nativeLog(LogWarning, "QNNewPayVC: the server's discount %g is not in (0, 1]; paying without discount",
                      double(discount));
        discount = 1.0f;
    }

    std::set<int64_t> codes;
    for (const port::Value& entry : data) {
        const int64_t code = codeOf(entry);
        codes.insert(code);
        // When a list holds both codes of a pair, the later entry decides. A list with neither
        // leaves the flag as it was.
        if (code == 5 || code == 31) isAlipayTwo = code == 31;
        if (code == 6 || code == 32) isWxpayTwo = code == 32;
    }
    struct Row {
        std::weak_ptr<ui::LayoutConstraint>* height;
        int64_t code, otherCode;
    };
    // Each row with the codes that call for it; a row with a single code repeats it, so that the
    // loop can test all rows alike. With codes 3 and 32 only, wxViewH and GFWxViewH keep their
    // heights and the other five become 0.
    const Row rows[] = {
        {&alipayViewH, 2, 2}, {&ptbViewH, 1, 1},         {&wxViewH, 3, 3},    {&djqViewH, 4, 4},
        {&GFAlipayViewH, 5, 31}, {&GFWxViewH, 6, 32}, {&xinViewH, 10, 10},
    };
    for (const Row& row : rows)
        if (!codes.count(row.code) && !codes.count(row.otherCode))
            if (auto h = row.height->lock()) h->setConstant(0);

    // The order matters: initUI writes the real amount in yuan, and the selection after it
    // rewrites that label in the unit and with the amount of the chosen way.
    initUI();
    setPayStyle(firstSelected);
}

// --- choosing --------------------------------------------------------------------------------

std::shared_ptr<ui::Button> QNNewPayVC::buttonForStyle(unsigned style) const {
    // Null stands for a style without a button and also for an outlet that is not connected;
    // setPayViewWithPayStyle accepts both.
    switch (style) {
        case kStyleWxH5: return wxIconBtn.lock();
        case kStyleAlipayH5: return alipayIconBtn.lock();
        case kStylePtb: return ptbIconBtn.lock();
        case kStyleDjq: return djqIconBtn.lock();
        case kStyleAlipayApp: return GFAlipayIconBtn.lock();
        case kStyleGFWx: return GFWxIconBtn.lock();
        case kStyleStars: return xinIconBtn.lock();
        default: return nullptr;
    }
}

// payStyle follows every choice, even one without a button, because doPay reads it and does
// nothing for a style it has no case for. Only the marking on screen is limited to the shown
// styles.
void QNNewPayVC::setPayStyle(unsigned style) {
    payStyle = style;
    if (isShownStyle(style)) setPayViewWithPayStyle(style, buttonForStyle(style));
}

// Shows what the given way charges. With an order of 100, a coupon of 10 and a factor of 0.9,
// kStyleDjq and kStyleStars show 90 yuan because they take no discount, kStylePtb shows the
// platform coin price of 81 yuan, and the other ways show 81 yuan.
void QNNewPayVC::showRealMoneyForStyle(unsigned style) {
    auto label = realMoneyL.lock();
    if (!label) return;
    const PendingPayOrder& order = pendingPayOrder();
    if (style == kStylePtb)
        label->setText(format("%d平台币", platformCoinPrice(order.realAmountOrAmount())));
    else if (style == kStyleDjq || style == kStyleStars)
        label->setText(yuan(order.couponAmountOrAmount()));
    else
        label->setText(yuan(order.realAmountOrAmount()));
}

void QNNewPayVC::setPayViewWithPayStyle(unsigned style, const std::shared_ptr<ui::Button>& currentBtn) {
    auto previous = selectedIconBtn.lock();
    // Selecting the marked way again changes nothing, not even the amount label. A change of
    // amount therefore has to call showRealMoneyForStyle itself, as didPickCoupon does.
    if (currentBtn == previous) return;
    showRealMoneyForStyle(style);
    if (auto l = discountL.lock()) l->setText(style == kStyleDjq || style == kStyleStars ? "" : discountLine());
    // The early return above rules out that both are the same button, so clearing the previous one
    // cannot undo this selection.
    if (currentBtn) currentBtn->setSelected(true);
    if (previous) previous->setSelected(false);
    selectedIconBtn = currentBtn;
}

void QNNewPayVC::doWXPay() { setPayStyle(kStyleWxH5); }
void QNNewPayVC::doAlipay() { setPayStyle(kStyleAlipayH5); }
void QNNewPayVC::doPtbPay() { setPayStyle(kStylePtb); }
void QNNewPayVC::doDjqPay() { setPayStyle(kStyleDjq); }
void QNNewPayVC::doGFAlipay() { setPayStyle(kStyleAlipayApp); }
void QNNewPayVC::doGFWxPay() { setPayStyle(kStyleGFWx); }
void QNNewPayVC::doStarsPay() { setPayStyle(kStyleStars); }

// --- coupons ---------------------------------------------------------------------------------

void QNNewPayVC::goToCoupons() {
    auto board = newPayStoryboard();
    auto picker = board ? std::dynamic_pointer_cast<QNCouponsVC>(
                              board->instantiateViewControllerWithIdentifier(QNCouponsVC::kStoryboardIdentifier))
                        : nullptr;
    if (!picker) {
        nativeLog(LogError, "QNNewPayVC: the scene QNCouponsVC of QNNewPayVC cannot be built");
        return;
    }
    // The plain order amount, so that neither the discount nor a coupon picked earlier changes
    // which coupons are asked for.
    picker->money = pendingPayOrder().amount;
    picker->setApi(api_);
    std::weak_ptr<QNNewPayVC> weak = self_;
    // The picker holds this block and can be handed a touch late; a centre that has gone by then
    // is skipped.
    picker->couponsBlock = [weak](const QNCouponsModel& model) {
        if (auto self = weak.lock()) self->didPickCoupon(model.cid, model.pay_money, model.coupon_money);
    };
    // This style leaves the centre's view in place beneath the picker.
    picker->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    picker->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    presentViewController(picker, true);
}

// The coupon comes off first and the discount is applied to the rest: with an order of 100, a
// coupon of 10 and a factor of 0.9 the coupon amount is 90 and the real amount 81, not 80. Both
// start from the order amount, so a second pick replaces the first instead of adding to it. The
// checks all come before the first write, so a refused coupon leaves the order, the button title
// and the label as they were.
void QNNewPayVC::didPickCoupon(const std::string& cid, const std::string& payMoney, const std::string& couponMoney) {
    PendingPayOrder& order = pendingPayOrder();
    const std::optional<std::string> afterCoupon = calculateMoney(order.amount, couponMoney, "-");
    const std::optional<std::string> real =
        afterCoupon ? discounted(*afterCoupon) : std::nullopt;
    if (!afterCoupon || !real) {
        // A coupon whose value is no number cannot lower the amount; paying with it would send
        // amounts the server cannot read.
        nativeLog(LogWarning, "QNNewPayVC: the picked coupon's value is not a number; the coupon is not used");
        return;
    }
    // A coupon worth less than nothing would raise the amount to pay.
    if (const auto value = DecimalNumber::fromText(couponMoney); value && value->isNegative()) {
        nativeLog(LogWarning, "QNNewPayVC: the picked coupon's value %s is below zero; the coupon is not used",
                  couponMoney.c_str());
        return;
    }
    // From here orderArgs sends the id with each coin pay until another coupon is picked or the
    // centre closes.
    order.couponId = cid;
    if (auto button = couponsBtn.lock()) button->setTitle("满" + payMoney + "减" + couponMoney, ui::ControlState::Normal);
    // Below zero by the exact number, whose text leads with "-" exactly then (a float reading
    // of a number beyond its range would have no sign left).
    auto belowZero = [](const std::string& amount) { return !amount.empty() && amount.front() == '-'; };
    // A coupon worth more than the order leaves nothing to pay rather than a negative amount: 6.00
    // less 10 is -4 and is stored as "0".
    order.couponAmount = belowZero(*afterCoupon) ? "0" : *afterCoupon;
    order.realAmount = belowZero(*real) ? "0" : *real;
    showRealMoneyForStyle(payStyle);
}

// --- closing ---------------------------------------------------------------------------------

void QNNewPayVC::popAction() {
    hiddenLeftBtn();
    if (ui::View* v = viewIfLoaded()) ui::ProgressHUD::hideHUDForView(*v, true);
    // Without services there is no setting to ask, and the helper button is shown.
    if (!api_ || !api_->vale().isHideSuspend()) BRVHelperBtn::show();
    PendingPayOrder& order = pendingPayOrder();
    // Only the values that follow from the player's choices go. The order amount, the role and the
    // game's blocks stay, and realAmountOrAmount and couponAmountOrAmount fall back to the plain
    // amount.
    order.realAmount.reset();
    order.couponAmount.reset();
    order.couponId.reset();
    QNBaseVC::popAction();
}

// --- paying ----------------------------------------------------------------------------------

void QNNewPayVC::doPay() {
    // payStyle alone decides, so the screen's marking and the pay started here agree only as long
    // as changes go through setPayStyle. A style without a case makes the press do nothing.
    switch (payStyle) {
        case kStyleWxH5: goToPayWithType("wx", "微信支付"); break;
        case kStyleAlipayH5: goToPayWithType("zfb", "支付宝支付"); break;
        case kStylePtb: goToPtbPay(); break;
        case kStyleDjq: goToDjqPay(); break;
        case kStyleAlipayApp: goToAlipayAppPay(); break;
        case kStyleGFWx: goToGFWxPay(); break;
        case kStyleStars: goToXinPay(); break;
        default: break;
    }
}

void QNNewPayVC::toast(const std::string& text) { BRVMessage::showMessage(text, viewIfLoaded()); }

void QNNewPayVC::setPayButtonEnabled(bool enabled) {
    if (auto pay = payBtn.lock()) pay->setEnabled(enabled);
}

// Fills what the coin pays have in common. The two amounts are left to the caller because their
// unit differs: goToPtbPay passes platform coins, payWithoutDiscount passes yuan. The coupon id
// stays absent when none is picked.
PayOrderArgs QNNewPayVC::orderArgs(std::string money, std::string realMoney) const {
    const PendingPayOrder& order = pendingPayOrder();
    PayOrderArgs args;
    args.money = std::move(money);
    args.realMoney = std::move(realMoney);
    args.cid = order.couponId;
    args.roleId = order.roleId;
    args.serverId = order.serverId;
    args.productName = order.productName;
    args.productDesc = order.productDesc;
    args.cpExtend = order.cpExtend;
    return args;
}

QNNewPayVC::CoinPayAnswers QNNewPayVC::coinPayAnswers() {
    // The game's blocks and amount of this order: a coin pay is spent once the server takes it,
    // so its answer reaches the game even when the player has left the centre meanwhile.
    const PendingPayOrder& order = pendingPayOrder();
    std::weak_ptr<QNNewPayVC> weak = self_;
    CoinPayAnswers answers;
    // The block and the amount are copied out of the order: another opening of the centre replaces
    // the pending order, and a late answer would then reach the wrong block with the wrong amount.
    answers.success = [weak, report = order.success, amount = order.amount](const ReplyField& message) {
        // The game hears of the pay first; closing the centre then depends on whether it still
        // exists.
        if (report) report(message.textOr(), amount);
        if (auto self = weak.lock()) self->popAction();
    };
    answers.failed = [weak, report = order.failed, amount = order.amount](const ReplyField& message,
                                                                          const ReplyField& code) {
        // The screen comes first, so the button works again by the time the game's block runs. A
        // centre that has gone skips this part, and the game is still told.
        if (auto self = weak.lock()) {
            self->toast(message.textOr());
            self->setPayButtonEnabled(true);
        }
        if (report) report(message.textOr(), code.textOr(), amount);
    };
    return answers;
}

void QNNewPayVC::goToPtbPay() {
    // Keeps a second press from starting a second pay while this one waits. The failure answer
    // enables the button again; the success answer closes the centre instead.
    setPayButtonEnabled(false);
    const PendingPayOrder& order = pendingPayOrder();
    // Both amounts are converted to platform coins: the first from the plain order amount, the
    // second from the amount after coupon and discount.
    PayOrderArgs args = orderArgs(std::to_string(platformCoinPrice(order.amount)),
                                  std::to_string(platformCoinPrice(order.realAmountOrAmount())));
    // Asked for at each press and not kept in the pending order.
    args.orderNumber = url_encode::getOrderNumber();
    args.discount = discountText();
    CoinPayAnswers answers = coinPayAnswers();
    // This pay has its own reply type, so the shared success answer is wrapped to receive just the
    // message. The failure answer fits as it is.
    QNPayAPI::doPtbPayWithMoney(
        *api_, args, [success = answers.success](const PtbPay& reply) { success(reply.mesage); }, answers.failed);
}

// This pay and goToXinPay differ only in the API call, which is handed over as a function;
// amounts, answers and button handling are shared.
void QNNewPayVC::goToDjqPay() { payWithoutDiscount(&QNPayAPI::doDjqPayWithMoney); }

void QNNewPayVC::goToXinPay() { payWithoutDiscount(&QNPayAPI::doStarsPayWithMoney); }

// Sends yuan amounts with the coupon taken off but without the discount, matching what
// showRealMoneyForStyle displays for these two ways: an order of 100 with a coupon of 10 goes out
// as 100 and 90, whatever the factor is.
void QNNewPayVC::payWithoutDiscount(CouponAmountPay call) {
    setPayButtonEnabled(false);
    const PendingPayOrder& order = pendingPayOrder();
    CoinPayAnswers answers = coinPayAnswers();
    call(*api_, orderArgs(order.amount, order.couponAmountOrAmount()),
         [success = answers.success](const DiscountPayWay& reply) { success(reply.mesage); }, answers.failed);
}

}  // namespace velto::channel_sdk
