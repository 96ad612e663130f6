#pragma once
// The payment centre: the screen on which the player pays one order of the game. It shows the
// product, the order amount struck through, the amount to pay after the server's discount and an
// optional coupon, the balances of platform coins, vouchers and star coins, and one row per pay
// way the server offers ("pay/getPayWayios"); one way is preselected. The pay button starts the
// flow of the selected way: the coin-currency pays (platform coins, vouchers, star coins) end on
// the server's answer; the web pays hand the player to the web pay page and then to the waiting
// notice and its result poll; the Alipay app pay hands the signed order to the payment bridge.
// Every outcome ends in exactly one call of the game's success or failure block (from the
// pending order, pay_order.h), after which the centre closes; back closes it reporting nothing.
//
// QNNewPayVC is the scene "QNNewPayVC" of the SDK storyboard "QNNewPayVC", presented full screen
// inside its own QNBaseNav over the key window's root screen. Its answers, timers and the
// notice's blocks hold it weakly. Main thread only.
//
// The web and app flows, the notice and the poll are in qn_new_pay_vc_flows.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel_sdk/api/pay_api.h"
#include "channel_sdk/api/qirn_sdk.h"
#include "channel_sdk/api/models.h"
#include "channel_sdk/api/pay_api.h"
#include "channel_sdk/payment/pay_error.h"
#include "channel_sdk/payment/pay_order.h"
#include "channel_sdk/ui/qn_base_vc.h"
#include "port/dispatch/timer_source.h"
#include "port/ui/views/control.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/label.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/views/scroll_view.h"
#include "port/ui/core/view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;
class NetWorkManager;
class QNWebPayVC;
class QNPayNoticeView;

// Registers the payment centre's interface classes with the SDK's interface files; once.
void addPayCentreInterfaceClasses();
// The storyboard "QNNewPayVC" of the SDK bundle with its classes registered; null when missing.
std::shared_ptr<ui::Storyboard> newPayStoryboard();

// The opening check of a game's amount: digits with at most one point, at least one digit.
bool isPayAmount(std::string_view amount);

class QNNewPayVC : public QNBaseVC, public ui::InterfaceObject {
public:
    // Pay styles (payStyle): one button, one selecting action and one flow each.
    enum PayStyle : unsigned {
        kStyleNone = 0,
        kStyleWxH5 = 1,
        kStyleAlipayH5 = 2,
        kStylePtb = 3,
        kStyleDjq = 4,
        kStyleAlipayApp = 5,
        kStyleGFWx = 6,
        kStyleStars = 10,
    };
    static constexpr const char* kBadAmountText = "金额格式异常";
    static constexpr const char* kTitle = "充值中心";
    static constexpr const char* kTitleImage = "qir_pay_titleIcon";
    static constexpr const char* kPayWayPath = "pay/getPayWayios";
    // What the game hears when a web or app order is refused or unreachable.
    static constexpr const char* kNotifyFailedText = "无法通知服务器";
    static constexpr const char* kNotifyFailedCode = "3";
    // The poll: a request at once and every 2 s while the counter (from 30) is not below 0.
    static constexpr int kPollCounterStart = 30;
    static constexpr double kPollInterval = 2;

    // The server's pay-way code ("z" of an entry) as a pay style; a code outside the table is
    // the style unchanged (it selects no button).
    static unsigned payStyleForServerCode(int64_t code);

    // Opens the centre for one order (the facade's pay entry). A bad amount shows the toast
    // "金额格式异常" and opens nothing. Gives the controller (weakly: its presenter owns it).
    static std::weak_ptr<QNNewPayVC> loadToPayVCWithroleid(const std::string& roleid, const std::string& ServiceID,
                                                            const std::string& aliPayMoney,
                                                            const std::string& cpExtend,
                                                            const std::string& productName,
                                                            const std::string& productDesc, PayCentre::Success success,
                                                            PayCentre::Failed faild, ApiServices& api);

    QNNewPayVC();
    ~QNNewPayVC() override;

    // --- scene outlets ----------------------------------------------------------------------
    std::weak_ptr<ui::Label> productNameL, moneyL, realMoneyL, discountL, remainPtbL, remainDjqL, remainXinL;
    std::weak_ptr<ui::Button> alipayIconBtn, GFAlipayIconBtn, wxIconBtn, GFWxIconBtn, ptbIconBtn, djqIconBtn,
        xinIconBtn;
    std::weak_ptr<ui::Button> payBtn, couponsBtn;
    std::weak_ptr<ui::ScrollView> scrollView;
    // Heights of the pay-way rows, set to 0 for the ways the server does not offer.
    std::weak_ptr<ui::LayoutConstraint> alipayViewH, GFAlipayViewH, wxViewH, GFWxViewH, ptbViewH, djqViewH, xinViewH;
    // Left margins of the order block and of the pay-way block.
    std::weak_ptr<ui::LayoutConstraint> infoLeft, typeLeft;

    // --- state ------------------------------------------------------------------------------
    unsigned payStyle = kStyleNone;
    unsigned firstSelected = kStyleNone;
    std::weak_ptr<ui::Button> selectedIconBtn;
    float discount = 1.0f;
    bool isAlipayTwo = false;
    bool isWxpayTwo = false;

    // --- controller -------------------------------------------------------------------------
    void connections(ui::Connections& table) override;
    void viewDidLoad() override;
    bool shouldAutorotate() const override { return false; }

    void initUI();
    // Asks "pay/getPayWayios"; its answer goes to didLoadPayWays, a transport failure selects
    // the Alipay H5 way.
    void loadNewData();
    // The pay-way list's answer: balances, discount, the rows offered, the first way selected.
    void didLoadPayWays(const port::Value& reply);
    void setPayStyle(unsigned style);
    void setPayViewWithPayStyle(unsigned style, const std::shared_ptr<ui::Button>& currentBtn);
    static std::optional<std::string> calculateMoney(const std::string& money, const std::string& money1,
                                                     const std::string& way);

    // The seven selecting actions.
    void doWXPay();
    void doAlipay();
    void doPtbPay();
    void doDjqPay();
    void doGFAlipay();
    void doGFWxPay();
    void doStarsPay();

    // The pay button: the flow of payStyle (nothing for an unknown style).
    void doPay();
    // The coupon button: the coupon picker over the centre.
    void goToCoupons();
    // The coupon step with the picked coupon's cid, pay_money and coupon_money: the coupon id,
    // the button's title and the amounts.
    void didPickCoupon(const std::string& cid, const std::string& payMoney, const std::string& couponMoney);
    // Back (and the end of every flow): the centre closes, the floating button returns, the
    // pending order's choices are cleared. Reports nothing.
    void popAction() override;

    // --- coin-currency pays -----------------------------------------------------------------
    void goToPtbPay();
    void goToDjqPay();
    void goToXinPay();

    // --- web and app pays, notice and poll (qn_new_pay_vc_flows.cpp) ------------------------
    // H5 pay with "wx" or "zfb", the web page titled title.
    void goToPayWithType(const std::string& type, const std::string& title);
    void goToGFWxPay();
    void goToAlipayAppPay();
    // An order that needs no payment: the notice with "支付成功".
    void payWithFree();
    // The waiting notice and the cover under it, made on first use.
    const std::shared_ptr<QNPayNoticeView>& noticeView();
    const std::shared_ptr<ui::View>& coverView();
    // Starts (or restarts) the result poll; pause stops it; resume is loadTimer.
    void loadTimer();
    void pause();
    void resume();
    // The web pay page's return: the page pops, the notice waits with "支付中..." and the poll
    // starts.
    void webViewCallBack(QNWebPayVC& page);
    // Shows the notice over the top window, on the cover.
    void showNoticeView();
    // The notice's two buttons: the centre closes and the game hears the notice's status; the
    // second button then opens the box page.
    void goToGame(const std::optional<PayError>& error, const std::string& status);
    void goToApply(const std::optional<PayError>& error, const std::string& status);
    // The Alipay app's result (pay way, status text, error when not paid). "9000" is only the
    // payment app's word, which any app could send: the notice waits with "支付中..." and polls
    // as after a web pay, and the server's confirmation makes it "充值成功". Any other status is
    // shown at once with its error. One result per pay; a repeated one changes nothing.
    void alipayAppResult(int payWay, const std::string& status, const std::optional<PayError>& error);

    // The steps after the order calls' answers. A new order's arguments: the pending order's
    // amounts, a new order number (kept in orderNumber for the poll), the discount text; an
    // earlier pay's poll stops.
    PayOrderArgs webOrderArgs();
    // An accepted web order: its pay page pushed onto the centre's navigation controller.
    void openWebPayPage(const std::string& url, bool isGFWXH5, const std::string& title);
    // An accepted Alipay app order: the signed order handed to the payment bridge.
    void appOrderAccepted(const AlipayInfo& info);
    // A refused or unreachable web or app order: pay button on; "11" shows the notice as paid,
    // anything else toasts and reports ("无法通知服务器", "3").
    void webOrderFailed(const ReplyField& text);
    // A poll answer for the pay with order number `number`: "1" confirms the notice when that
    // is still this centre's pay.
    void pollAnswered(const std::string& number, QNPayAPI::PollAnswer answer);

    // --- for the flows ------------------------------------------------------------------------
    ApiServices& api() const { return *api_; }
    std::weak_ptr<QNNewPayVC> weakSelf() const { return self_; }
    // A toast in the centre's view.
    void toast(const std::string& text);
    void setPayButtonEnabled(bool enabled);
    // The discount as the order calls send it ("%.2f": 0.9 gives "0.90").
    std::string discountText() const;
    // The pending order's texts and coupon id with these amounts (no order number, no
    // discount).
    PayOrderArgs orderArgs(std::string money, std::string realMoney) const;

protected:
    // The notice, cover, poll timer and poll transport (the shared coded transport).
    std::shared_ptr<QNPayNoticeView> noticeView_;
    std::shared_ptr<ui::View> coverView_;
    std::shared_ptr<port::TimerSource> timer;
    NetWorkManager* manager = nullptr;
    // Shared between one loadTimer and its ticks.
    int pollCounter = kPollCounterStart;
    // The order number of the web or app pay in flight; the poll sends it.
    std::string orderNumber;
    // The notice's status once the poll confirms: "支付成功" (web pays) or "充值成功" (app pay).
    std::string confirmedText;
    // The payment app's result for the current app pay has been taken.
    bool appResultTaken = false;

    // The notice waits ("支付中...", error, status "支付失败") and the poll starts.
    void waitForConfirmation(const std::string& confirmedStatus);
    // Either button: cover off, centre closed, the game told once.
    void leaveNotice(const std::optional<PayError>& error, const std::string& status);
    void pollTick(port::TimerSource& source);

private:
    // The coin-currency pays' answers: the game hears the server, the centre closes on success
    // and stays open (its pay button on again) on failure.
    struct CoinPayAnswers {
        std::function<void(const ReplyField& message)> success;
        QNPayAPI::CodedFailure failed;
    };
    CoinPayAnswers coinPayAnswers();
    // The voucher or star-coin pay: the amount and the coupon amount (no discount).
    using CouponAmountPay = void (*)(ApiServices&, const PayOrderArgs&, std::function<void(const DiscountPayWay&)>,
                                     QNPayAPI::CodedFailure);
    void payWithoutDiscount(CouponAmountPay call);
    // "%@元" of a text.
    static std::string yuan(const std::string& amount);
    std::string discountLine() const;
    // An amount after the discount (discountedMoney: never below one fen through the discount).
    std::optional<std::string> discounted(const std::string& amount) const;
    void showRealMoneyForStyle(unsigned style);
    std::shared_ptr<ui::Button> buttonForStyle(unsigned style) const;

    std::weak_ptr<QNNewPayVC> self_;
    ApiServices* api_ = nullptr;
};

// The facade's payment centre: QNNewPayVC's class operation over the given services.
class QNPayCentre final : public PayCentre {
public:
    explicit QNPayCentre(ApiServices& api) : api_(api) {}
    void loadToPayVC(const std::string& roleid, const std::string& ServiceID, const std::string& aliPayMoney,
                     const std::string& cpExtend, const std::string& productName, const std::string& productDesc,
                     Success success, Failed faild) override;

private:
    ApiServices& api_;
};

}  // namespace velto::channel_sdk
