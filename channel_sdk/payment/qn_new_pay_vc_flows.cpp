// The payment centre's web and app pays, the waiting notice and the result poll.
//
// Web pays (WeChat H5, Alipay H5, official WeChat) order at the server, open the pay page and,
// when the player comes back from it, show the notice "支付中..." and poll the server for this
// pay's order. The Alipay app pay hands the signed order to the payment bridge; the payment app's
// word "9000" is not taken as a payment (any app may open the return URL): it also leads to the
// notice and the poll, and only the server's confirmation makes it "充值成功". The notice's two
// buttons close the centre and give the game exactly one report.
#include <chrono>
#include <utility>

#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/pay_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "channel_sdk/payment/qn_pay_notice_view.h"
#include "channel_sdk/payment/qn_pay_plug.h"
#include "channel_sdk/payment/qn_web_pay_vc.h"
#include "channel_sdk/ui/brv_message.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/application.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

constexpr const char* kPayFailedText = "支付失败";
constexpr const char* kPayingText = "支付中...";
constexpr const char* kPaidText = "支付成功";
constexpr const char* kAppPaidText = "充值成功";
constexpr int kNotConfirmedCode = 1;

PayError notConfirmed() { return PayError{kPayFailedText, kNotConfirmedCode, {}}; }

}  // namespace

// --- ordering --------------------------------------------------------------------------------

PayOrderArgs QNNewPayVC::webOrderArgs() {
    const PendingPayOrder& order = pendingPayOrder();
    PayOrderArgs args;
    args.money = order.amount;
    args.realMoney = order.realAmountOrAmount();
    args.cid = order.couponId;
    // A new number for every pay: a retry after a refusal is a new order, and the poll asks for
    // this one.
    args.orderNumber = url_encode::getOrderNumber();
    args.discount = discountText();
    args.roleId = order.roleId;
    args.serverId = order.serverId;
    args.productName = order.productName;
    args.productDesc = order.productDesc;
    args.cpExtend = order.cpExtend;
    orderNumber = args.orderNumber;
    // Whatever an earlier pay showed or polled belongs to that pay.
    pause();
    appResultTaken = false;
    confirmedText.clear();
    return args;
}

void QNNewPayVC::goToPayWithType(const std::string& type, const std::string& title) {
    setPayButtonEnabled(false);
    const std::weak_ptr<QNNewPayVC> weak = weakSelf();
    QNPayAPI::doH5PayWithMoney(
        api(), webOrderArgs(), type,
        [weak, title](const NotifyServer& reply) {
            if (auto self = weak.lock()) self->openWebPayPage(reply.url.textOr(), false, title);
        },
        [weak](const ReplyField& text) {
            if (auto self = weak.lock()) self->webOrderFailed(text);
        });
}

void QNNewPayVC::goToGFWxPay() {
    setPayButtonEnabled(false);
    const std::weak_ptr<QNNewPayVC> weak = weakSelf();
    QNPayAPI::doWxPayWithMoney(
        api(), webOrderArgs(), isWxpayTwo ? "Wxh5other/h5pay" : "wxh5/h5pay",
        [weak](const NotifyServer& reply) {
            if (auto self = weak.lock()) self->openWebPayPage(reply.url.textOr(), true, "微信支付");
        },
        [weak](const ReplyField& text) {
            if (auto self = weak.lock()) self->webOrderFailed(text);
        });
}

void QNNewPayVC::goToAlipayAppPay() {
    setPayButtonEnabled(false);
    const std::weak_ptr<QNNewPayVC> weak = weakSelf();
    QNPayAPI::doAlipayAppPayWithMoney(
        api(), webOrderArgs(), isAlipayTwo ? "Alipayappother/apppayios" : "Alipayapp/apppayios",
        [weak](const AlipayInfo& info) {
            if (auto self = weak.lock()) self->appOrderAccepted(info);
        },
        [weak](const ReplyField& text) {
            if (auto self = weak.lock()) self->webOrderFailed(text);
        });
}

void QNNewPayVC::openWebPayPage(const std::string& url, bool isGFWXH5, const std::string& title) {
    auto page = std::make_shared<QNWebPayVC>();
    page->setApi(&api());
    page->url = url;
    page->isGFWXH5 = isGFWXH5;
    page->setTitle(title);
    const std::weak_ptr<QNNewPayVC> weak = weakSelf();
    page->webViewCallBack = [weak](QNWebPayVC& returned) {
        if (auto self = weak.lock()) self->webViewCallBack(returned);
    };
    if (ui::NavigationController* nav = navigationController()) nav->pushViewController(page, true);
}

void QNNewPayVC::appOrderAccepted(const AlipayInfo& info) {
    QNPayPlug& plug = QNPayPlug::sharedInstance();
    plug.setAlipayInfo(info);
    plug.setPayWay(QNPayPlug::kAlipayAppPayWay);
    const std::weak_ptr<QNNewPayVC> weak = weakSelf();
    const std::string number = orderNumber;
    plug.doPay([weak, number](unsigned payWay, const std::string& status, const std::optional<PayError>& error) {
        auto self = weak.lock();
        // A result for an earlier pay of this centre (its order long replaced) is not this one's.
        if (!self || self->orderNumber != number) return;
        self->alipayAppResult(int(payWay), status, error);
    });
}

void QNNewPayVC::webOrderFailed(const ReplyField& text) {
    setPayButtonEnabled(true);
    if (text.text() == std::string(kNoPaymentNeeded)) {
        payWithFree();
        return;
    }
    toast(text.textOr());
    pendingPayOrder().reportFailure(kNotifyFailedText, kNotifyFailedCode);
}

void QNNewPayVC::payWithFree() {
    QNPayNoticeView& notice = *noticeView();
    notice.payError = std::nullopt;
    notice.payStatus = kPaidText;
    notice.setStatusText(kPaidText);
    showNoticeView();
}

// --- the payment app's result ----------------------------------------------------------------

void QNNewPayVC::alipayAppResult(int, const std::string& status, const std::optional<PayError>& error) {
    // One result per pay: the same return URL delivered again must neither restart the wait of
    // a pay the server has confirmed meanwhile nor report twice.
    if (appResultTaken) return;
    appResultTaken = true;
    QNPayNoticeView& notice = *noticeView();
    if (error) {
        notice.payError = error;
        notice.payStatus = status;
        notice.setStatusText(status);
        showNoticeView();
        return;
    }
    // "9000" only says the payment app finished; the server decides whether this order is paid.
    waitForConfirmation(kAppPaidText);
}

// --- the web page's return -------------------------------------------------------------------

void QNNewPayVC::webViewCallBack(QNWebPayVC& page) {
    setPayButtonEnabled(true);
    if (ui::NavigationController* nav = page.navigationController()) {
        // The navigation controller's answer holds the page until this step is done with it.
        const std::shared_ptr<ui::ViewController> popped = nav->popViewController(true);
        (void)popped;
    }
    waitForConfirmation(kPaidText);
}

void QNNewPayVC::waitForConfirmation(const std::string& confirmedStatus) {
    confirmedText = confirmedStatus;
    QNPayNoticeView& notice = *noticeView();
    notice.payError = notConfirmed();
    notice.payStatus = kPayFailedText;
    notice.setStatusText(kPayingText);
    showNoticeView();
    loadTimer();
}

// --- the notice ------------------------------------------------------------------------------

const std::shared_ptr<QNPayNoticeView>& QNNewPayVC::noticeView() {
    if (!noticeView_) {
        noticeView_ = QNPayNoticeView::fromBundle();
        // Without the interface file the notice is a bare view: the pay still reaches its end.
        if (!noticeView_) {
            nativeLog(LogError, "payment centre: the notice's interface file is missing");
            noticeView_ = std::make_shared<QNPayNoticeView>();
        }
        const std::weak_ptr<QNNewPayVC> weak = weakSelf();
        noticeView_->goToGameBlock = [weak](const std::optional<PayError>& error, const std::string& status) {
            if (auto self = weak.lock()) self->goToGame(error, status);
        };
        noticeView_->goToApplyBlock = [weak](const std::optional<PayError>& error, const std::string& status) {
            if (auto self = weak.lock()) self->goToApply(error, status);
        };
    }
    return noticeView_;
}

const std::shared_ptr<ui::View>& QNNewPayVC::coverView() {
    if (!coverView_) {
        // The whole window, navigation bar included: the centre's view starts below the bar, and
        // a back button left uncovered would close the centre under the notice, whose report
        // would then be lost.
        ui::Window* top = BRVWindowManager::topWindow();
        coverView_ = std::make_shared<ui::View>(top ? top->bounds() : view()->frame());
        coverView_->setBackgroundColor(ui::Color{0, 0, 0, 0.2});
    }
    return coverView_;
}

void QNNewPayVC::showNoticeView() {
    const std::shared_ptr<QNPayNoticeView>& notice = noticeView();
    const std::shared_ptr<ui::View>& cover = coverView();
    const ui::Rect bounds = cover->bounds();
    notice->setCenter({bounds.width() * 0.5, bounds.height() * 0.5});
    cover->addSubview(notice);
    if (ui::Window* top = BRVWindowManager::topWindow()) top->addSubview(cover);
}

void QNNewPayVC::goToGame(const std::optional<PayError>& error, const std::string& status) {
    leaveNotice(error, status);
}

void QNNewPayVC::goToApply(const std::optional<PayError>& error, const std::string& status) {
    leaveNotice(error, status);
    // The box page leaves the app: only a web address, never another app's scheme.
    const std::optional<std::string> box = api().vale().iosWapBoxUrl();
    if (box && isWebAddress(*box)) ui::Application::shared().openURL(*box);
}

void QNNewPayVC::leaveNotice(const std::optional<PayError>& error, const std::string& status) {
    // The centre may be released by its own closing; what follows must not need it.
    const std::shared_ptr<QNNewPayVC> keep = weakSelf().lock();
    pause();
    if (coverView_) coverView_->removeFromSuperview();
    popAction();
    const PendingPayOrder& order = pendingPayOrder();
    if (error)
        order.reportFailure(status, std::to_string(kNotConfirmedCode));
    else
        order.reportSuccess(status);
}

// --- the poll --------------------------------------------------------------------------------

void QNNewPayVC::loadTimer() {
    pause();
    pollCounter = kPollCounterStart;
    auto source = port::TimerSource::create(port::globalQueue());
    timer = source;
    source->setTimer(port::Clock::current().now(),
                     std::chrono::duration_cast<port::Clock::Duration>(std::chrono::duration<double>(kPollInterval)));
    const std::weak_ptr<QNNewPayVC> weak = weakSelf();
    const std::weak_ptr<port::TimerSource> weakSource = source;
    // The ticks run their work on the main queue, where the counter and the centre live.
    source->setEventHandler([weak, weakSource] {
        port::MainLoop::main().post([weak, weakSource] {
            auto source = weakSource.lock();
            if (!source || source->isCancelled()) return;
            auto self = weak.lock();
            if (!self) {
                source->cancel();  // the centre is gone; so is its poll
                return;
            }
            self->pollTick(*source);
        });
    });
    source->resume();
}

void QNNewPayVC::pollTick(port::TimerSource& source) {
    if (timer.get() != &source) return;
    if (pollCounter < 0) {
        pause();
        return;
    }
    const std::weak_ptr<QNNewPayVC> weak = weakSelf();
    const std::string number = orderNumber;
    QNPayAPI::getUserSuccess(api(), number, [weak, number](QNPayAPI::PollAnswer answer) {
        if (auto self = weak.lock()) self->pollAnswered(number, answer);
    });
    --pollCounter;
}

void QNNewPayVC::pollAnswered(const std::string& number, QNPayAPI::PollAnswer answer) {
    // Only this pay's confirmation counts (an answer may come after a new pay began); an answer
    // to a request sent before the poll stopped still confirms it.
    if (answer != QNPayAPI::PollAnswer::Paid || number != orderNumber || confirmedText.empty()) return;
    QNPayNoticeView& notice = *noticeView();
    notice.payError = std::nullopt;
    notice.payStatus = confirmedText;
    notice.setStatusText(confirmedText);
    pause();
}

void QNNewPayVC::pause() {
    if (!timer) return;
    timer->cancel();
    timer.reset();
}

void QNNewPayVC::resume() { loadTimer(); }

}  // namespace velto::channel_sdk
