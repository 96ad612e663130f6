// The platform-coin purchase from the user centre's storyboard, inside a navigation controller,
// against the channel platform's coin purchases and balances, driven by injected touches and
// keys: the opening (preset 10, Alipay, one balance request, the borders), the amount sent for
// presets and typed texts as one table (with the one-place ruling), the pay-way switch, the Alipay
// order handed to the payment app and its return URL through the facade (paid: toast, the new
// balance from the server, the opener told; cancelled or failed: toast only), refused and
// unanswered orders, and the WeChat page fetched with its Referer, whose return pops it and
// re-reads the balance.
#include "channel_sdk/payment/qn_su_ptb_vc.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel_sdk/api/qirn_sdk.h"
#include "channel_sdk/api/sdk_settings.h"
#include "channel_sdk/payment/qn_pay_plug.h"
#include "channel_sdk/payment/qn_web_pay_vc.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/qn_navigation_controller.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/sdk/payment_service.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/views/progress_hud.h"
#include "port/webview/web_view.h"
#include "tests/channel_sdk/account/login_window_fixture.h"
#include "tests/channel_sdk/payment/payment_screens_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;

constexpr const char* kBalance = "Ttbpay/getTTB";
constexpr const char* kAlipay = "Alipay/alipay";
constexpr const char* kWx = "Wxh5ptb/wxpay";

// The border of a preset that is not selected; the selected one has #6137E7. It is compared with
// the layer's colour for equality, so the components are written as fractions of 255 and not as
// rounded decimals.
const ui::Color kPlain{220 / 255.0, 220 / 255.0, 220 / 255.0, 1};

// Compares pixels, since two lookups of one image name may give two objects. A null on either side
// is false, so an icon that has lost its image fails the check instead of matching another null.
bool samePicture(const std::shared_ptr<ui::Image>& a, const std::shared_ptr<ui::Image>& b) {
    return a && b && ui::pictureOf(*a).rgba == ui::pictureOf(*b).rgba;
}

class PtbTest : public PaymentScreensTest {
protected:
    void SetUp() override {
        PaymentScreensTest::SetUp();
        // The first number is the balance the screen shows. Starting from 5 makes the later sums
        // easy to follow: 5 plus what an order buys.
        pay->setBalances({5, 0, 0});
        facade = std::make_unique<sdk::QirnSDK>(
            sdk::QirnSdkParts{nullptr, nullptr, nullptr, std::make_shared<sdk::QNPayPlugResults>()}, api());
        app->setDelegate(std::make_shared<HostDelegate>(facade.get()));
        sdk::QNPayPlug::sharedInstance().reset();
        sdk::QNPayPlug::sharedInstance().setVale(&vale());
        port::sdk::ScriptedPaymentApp::shared()->clear();
    }
    // The screen is dismissed and released while the base fixture still stands; nav is null when
    // open() stopped before presenting. The delegate was built on the facade's bare address, so it
    // is taken off here, before the facade goes with the fixture's members.
    void TearDown() override {
        if (nav) root->dismissViewController(false);
        screen.reset();
        nav.reset();
        PaymentScreensTest::TearDown();
        app->setDelegate(nullptr);
        sdk::QNPayPlug::sharedInstance().reset();
        port::sdk::ScriptedPaymentApp::shared()->clear();
    }

    // The screen in a navigation controller over the root screen; waits for the balance.
    void open() {
        auto storyboard = sdk::suTabBarStoryboard();
        ASSERT_NE(storyboard, nullptr);
        screen = std::dynamic_pointer_cast<sdk::QNSuPtbVC>(
            storyboard->instantiateViewControllerWithIdentifier(sdk::QNSuPtbVC::kStoryboardIdentifier));
        ASSERT_NE(screen, nullptr);
        // The API, the opener's data and the refresh block are set before the presentation,
        // because presenting is what starts the balance request whose answer reaches the block.
        screen->setApi(&api());
        screen->dataDic = json(R"({"avatar":"","money":5})");
        screen->doRefreshBlock = [this](const sdk::ReplyField& b) { refreshed.push_back(b.textOr("(none)")); };
        nav = std::make_shared<sdk::QNNavigationController>(screen);
        nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        root->presentViewController(nav, false);
        app->layoutIfNeeded();
        // First the request must have arrived, then its answer must have been worked off, and the
        // second layout takes in the new label text. Tests therefore start with one balance
        // request and one entry in refreshed, and wait for number 2 after a purchase.
        ASSERT_TRUE(waitForPath(kBalance, 1));
        ASSERT_TRUE(runUntilIdle());
        app->layoutIfNeeded();
    }

    ui::View& view() { return *screen->view(); }
    // The cast to a reference throws when the named view is not a button, so a wrong outlet type
    // in the storyboard stops the test at once.
    ui::Button& button(const char* name) { return dynamic_cast<ui::Button&>(*named(view(), name)); }
    ui::TextField& field() { return *screen->priceF.lock(); }
    std::string balanceShown() { return screen->ptbL.lock()->text(); }
    std::vector<std::string> shownToasts() { return toasts(view()); }

    // Types text into the emptied amount field.
    void type(const std::string& text) {
        // The text is emptied before the tap so that the typed characters do not join those of an
        // earlier case. The tap itself matters even for an empty text: it starts editing, which
        // drops the selected preset and leaves the screen with no amount.
        field().setText("");
        tap(field());
        ASSERT_TRUE(field().isEditing());
        if (!text.empty()) ASSERT_TRUE(ui::Keyboard::shared().typeText(text));
        pump();
    }
    // The pay button; the amount of the order it made, or nothing when none was asked for.
    std::optional<std::string> payAndReadAmount(const char* path = kAlipay) {
        // Requests pile up over a test, so a new order is recognised by the count growing past
        // this value, not by the path having been asked for at all. A refused amount would sit out
        // the whole wait before giving nothing; the table test taps the button itself for those.
        const size_t before = server.requests(path).size();
        tap(button("ptbPayBtn"));
        if (!pumpUntil([&] { return server.requests(path).size() > before; })) return std::nullopt;
        // The answer, then the indicator's fade on the virtual clock.
        EXPECT_TRUE(runUntilIdle());
        settleUi();
        // The last request is the one just made. Its field "b" carries the amount as text, so the
        // tests can tell "10" from "10.0".
        return server.requests(path).back().text("b");
    }

    std::unique_ptr<sdk::QirnSDK> facade;
    std::shared_ptr<sdk::QNSuPtbVC> screen;
    std::shared_ptr<sdk::QNNavigationController> nav;
    // What the refresh block received, in order; an answer without a balance would stand here as
    // "(none)".
    std::vector<std::string> refreshed;
};

TEST_F(PtbTest, OpeningSelectsTenAndAlipayAndReadsTheBalanceOnce) {
    // Set before open(), whose request reads it. It differs from the opener's 5 so that the label
    // shows which of the two values won.
    pay->setBalances({120, 0, 0});
    open();
    ASSERT_TRUE(runUntilIdle());
    const auto reads = server.requests(kBalance);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].transport, ChannelTransport::Coded);
    // The whole dictionary is compared, so an additional field in the request fails too.
    EXPECT_EQ(reads[0].fields, (port::Dictionary{{"z", "77"}, {"b", "u1"}}));
    // The server's balance replaced the opener's.
    EXPECT_EQ(balanceShown(), "120");
    EXPECT_EQ(refreshed, (std::vector<std::string>{"120"}));

    EXPECT_EQ(screen->title(), "平台币充值");
    EXPECT_EQ(screen->nameL.lock()->text(), "u1");
    EXPECT_EQ(screen->pricesArr, (std::vector<std::string>{"10", "30", "50", "100", "500", "1000"}));
    EXPECT_EQ(screen->money, "10");
    EXPECT_EQ(screen->priceBtn.lock()->tag(), 10);
    EXPECT_EQ(screen->nowBtn.lock(), screen->alipayBtn.lock());
    // The buttons' tags run parallel to pricesArr: the amount's index is the tag minus 10, so tag
    // 10 is "10", tag 14 is "500" and tag 15 is "1000".
    for (int tag = 10; tag <= 15; ++tag) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(screen->priceButtonWithTag(tag)->layer().borderColor,
                  tag == 10 ? sdk::colorWithHexString("#6137E7") : kPlain);
    }
    // The cards' shadow, once.
    for (const auto& card : {screen->moneyView.lock(), screen->aliView.lock(), screen->wxView.lock()}) {
        EXPECT_EQ(card->layer().cornerRadius, 5);
        EXPECT_EQ(card->layer().shadowRadius, 5);
        EXPECT_GT(card->layer().shadowOpacity, 0);
    }
    EXPECT_TRUE(screen->isLayout);
    ASSERT_NE(screen->iconView.lock()->image(), nullptr);
    // Counted again after the layout and the idle run, so a second read started by either would
    // show.
    EXPECT_EQ(server.requests(kBalance).size(), 1u);
}

TEST_F(PtbTest, AmountSentForPresetsAndTypedTexts) {
    open();
    // The preset selected at opening.
    EXPECT_EQ(payAndReadAmount(), "10");

    // A preset tapped while an amount is typed: the field empties and the keyboard goes.
    type("12");
    // Starting to type clears the selection, so a preset and a typed amount do not compete for the
    // order.
    EXPECT_EQ(screen->priceBtn.lock(), nullptr);
    EXPECT_EQ(screen->priceButtonWithTag(10)->layer().borderColor, kPlain);
    tap(*screen->priceButtonWithTag(14));
    EXPECT_EQ(field().text(), "");
    EXPECT_FALSE(field().isEditing());
    EXPECT_EQ(screen->priceBtn.lock()->tag(), 14);
    EXPECT_EQ(screen->priceButtonWithTag(14)->layer().borderColor, sdk::colorWithHexString("#6137E7"));
    EXPECT_EQ(screen->money, "500");
    EXPECT_EQ(payAndReadAmount(), "500");
    // Tapping it again changes nothing.
    tap(*screen->priceButtonWithTag(14));
    EXPECT_EQ(screen->priceBtn.lock()->tag(), 14);
    tap(*screen->priceButtonWithTag(15));
    EXPECT_EQ(screen->priceButtonWithTag(14)->layer().borderColor, kPlain);
    EXPECT_EQ(payAndReadAmount(), "1000");

    struct Case {
        std::string typed;
        std::optional<std::string> sent;  // nothing: "请输入有效金额" and no order
    };
    // A typed amount is sent as a number with one decimal place, whereas a preset goes out as it
    // is written: "007" becomes "7.0", ".5" becomes "0.5", and "0" is accepted as "0.0". Refused
    // are a second dot, a second decimal place, a text without digits, and letters, signs, spaces
    // or full-width digits.
    const std::vector<Case> cases = {
        {"12", "12.0"},   {"0", "0.0"},     {"12.5", "12.5"}, {"007", "7.0"},  {"12.", "12.0"},
        {".5", "0.5"},    {"123456789", "123456789.0"},
        {"1.2.3", std::nullopt}, {"12.35", std::nullopt}, {"", std::nullopt}, {".", std::nullopt},
        {"12a", std::nullopt},   {"-5", std::nullopt},    {"1 2", std::nullopt}, {"１２", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        // Taken after typing and before the tap, so the refused cases can show that the pay button
        // added no order.
        const size_t orders = server.requests(kAlipay).size();
        if (c.sent) {
            EXPECT_EQ(payAndReadAmount(), c.sent);
            EXPECT_FALSE(field().isEditing());
            EXPECT_EQ(screen->money, *c.sent);
            EXPECT_TRUE(shownToasts().empty());
        } else {
            tap(button("ptbPayBtn"));
            // An order sent by mistake gets time to reach the server before the count is compared.
            ASSERT_TRUE(runUntilIdle());
            EXPECT_FALSE(field().isEditing());
            EXPECT_EQ(server.requests(kAlipay).size(), orders);
            EXPECT_EQ(shownToasts(), (std::vector<std::string>{"请输入有效金额"}));
            EXPECT_EQ(ui::ProgressHUD::HUDForView(view()), nullptr);
        }
        // Lets the toast run out, because the next case expects an exact list of toasts.
        settleUi(2500ms);
    }
}

TEST_F(PtbTest, PayWaySwitchesOnlyToTheOtherButton) {
    open();
    auto checked = sdk::sdkImageNamed(sdk::QNSuPtbVC::kCheckedImage);
    auto unchecked = sdk::sdkImageNamed(sdk::QNSuPtbVC::kUncheckedImage);
    ui::Button& ali = button("alipayBtn");
    ui::Button& wx = button("wxBtn");
    EXPECT_TRUE(samePicture(screen->alipayIcon.lock()->image(), checked));
    EXPECT_TRUE(samePicture(screen->wxIcon.lock()->image(), unchecked));

    tap(wx);
    EXPECT_EQ(screen->nowBtn.lock().get(), &wx);
    EXPECT_TRUE(wx.isSelected());
    EXPECT_FALSE(ali.isSelected());
    EXPECT_TRUE(samePicture(screen->alipayIcon.lock()->image(), unchecked));
    EXPECT_TRUE(samePicture(screen->wxIcon.lock()->image(), checked));
    // The selected way again: nothing changes (its icon is not set anew either).
    auto* wxImage = screen->wxIcon.lock()->image().get();
    tap(wx);
    EXPECT_EQ(screen->nowBtn.lock().get(), &wx);
    EXPECT_TRUE(wx.isSelected());
    // Here the object is compared, not the pixels: setting the same icon again could yield an
    // equal picture and would pass samePicture. The bare pointer is only compared.
    EXPECT_EQ(screen->wxIcon.lock()->image().get(), wxImage);

    tap(ali);
    EXPECT_EQ(screen->nowBtn.lock().get(), &ali);
    EXPECT_FALSE(wx.isSelected());
    EXPECT_TRUE(samePicture(screen->alipayIcon.lock()->image(), checked));
    EXPECT_TRUE(samePicture(screen->wxIcon.lock()->image(), unchecked));
    // Switching the way back and forth changes where the order goes but leaves the amount, still
    // the preset of 10.
    EXPECT_EQ(payAndReadAmount(kAlipay), "10");
}

TEST_F(PtbTest, AlipayPaidReadsTheBalanceFromTheServerAndTellsTheOpener) {
    open();
    ASSERT_EQ(refreshed, (std::vector<std::string>{"5"}));
    ASSERT_EQ(payAndReadAmount(), "10");
    // The order request being answered is one step and the hand-over to the payment app the next,
    // so the hand-over gets its own wait.
    ASSERT_TRUE(pumpUntil([] { return port::sdk::ScriptedPaymentApp::shared()->lastOrder().has_value(); }));
    const auto order = *port::sdk::ScriptedPaymentApp::shared()->lastOrder();
    ASSERT_EQ(pay->orders().size(), 1u);
    const PayOrderRecord record = pay->orders()[0];
    EXPECT_TRUE(record.coinPurchase);
    EXPECT_EQ(order.orderString, record.signStr);
    EXPECT_EQ(order.scheme, "QirnelAliPayScheme1001");
    EXPECT_EQ(ui::ProgressHUD::HUDForView(view()), nullptr);

    // The player pays in the payment app, which returns with 9000.
    ASSERT_TRUE(pay->pay(record.number));
    const auto url = port::sdk::ScriptedPaymentApp::shared()->returnURL("9000");
    ASSERT_TRUE(url);
    EXPECT_TRUE(app->openURLFromOutside(*url));
    pump();
    EXPECT_EQ(shownToasts(), (std::vector<std::string>{"充值成功"}));
    ASSERT_TRUE(waitForPath(kBalance, 2));
    // The request is recorded before its answer has reached the screen; the second call of the
    // refresh block marks that the label is up to date.
    ASSERT_TRUE(pumpUntil([&] { return refreshed.size() == 2; }));
    EXPECT_EQ(balanceShown(), "105");
    EXPECT_EQ(refreshed, (std::vector<std::string>{"5", "105"}));
}

TEST_F(PtbTest, CancelledOrFailedAlipayOnlyToasts) {
    open();
    struct Case {
        const char* status;
        const char* toast;
    };
    // Both cases run on one open screen, so the balance count must stay at the single opening read
    // through the whole loop.
    for (const Case& c : {Case{"6001", "取消充值"}, Case{"4000", "充值失败"}}) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(payAndReadAmount(), "10");
        ASSERT_TRUE(pumpUntil([] { return port::sdk::ScriptedPaymentApp::shared()->lastOrder().has_value(); }));
        // The memo is a plain word that must not appear on the screen: the toast follows from the
        // status alone.
        const auto url = port::sdk::ScriptedPaymentApp::shared()->returnURL(c.status, std::string("memo"));
        ASSERT_TRUE(url);
        EXPECT_TRUE(app->openURLFromOutside(*url));
        pump();
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(shownToasts(), (std::vector<std::string>{c.toast}));
        EXPECT_EQ(server.requests(kBalance).size(), 1u);
        settleUi(2500ms);
        // Without this the next round's wait for lastOrder() would be met at once by this round's
        // order.
        port::sdk::ScriptedPaymentApp::shared()->clear();
    }
    EXPECT_EQ(balanceShown(), "5");
    EXPECT_EQ(refreshed.size(), 1u);
}

TEST_F(PtbTest, RefusedOrUnansweredOrderHidesTheIndicatorAndSaysWhy) {
    open();
    struct Case {
        const char* path;
        const char* wayButton;
        ChannelAnswer answer;
        const char* toast;
    };
    // Each way is tried with a refusal, whose own text is shown, and with a connection cut before
    // an answer, which gives the general text "服务器错误".
    const std::vector<Case> cases = {
        // A released gate stays open: each held case has a gate of its own.
        {kAlipay, "alipayBtn", ChannelAnswer::dictionary(json(R"({"z":0,"b":"下单失败"})")).heldBy("alipay-order"), "下单失败"},
        {kAlipay, "alipayBtn", ChannelAnswer::cut(), "服务器错误"},
        {kWx, "wxBtn", ChannelAnswer::dictionary(json(R"({"z":0,"b":"金额错误"})")).heldBy("wx-order"), "金额错误"},
        {kWx, "wxBtn", ChannelAnswer::cut(), "服务器错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.toast);
        // For the second case of each way the button is already selected, and the tap changes
        // nothing.
        tap(button(c.wayButton));
        server.answer(c.path, c.answer);
        const size_t before = server.requests(c.path).size();
        tap(button("ptbPayBtn"));
        ASSERT_TRUE(waitForPath(c.path, before + 1));
        // Only a held answer keeps the order pending long enough to look for the indicator; a cut
        // one may already be over by now.
        if (!c.answer.gate.empty()) {
            // While the order is asked for, the indicator covers the screen.
            EXPECT_NE(ui::ProgressHUD::HUDForView(view()), nullptr);
            server.release(c.answer.gate);
        }
        ASSERT_TRUE(pumpUntil([&] { return !shownToasts().empty(); }));
        EXPECT_EQ(shownToasts(), (std::vector<std::string>{c.toast}));
        // The indicator fades out, so it is looked for only after this pause; the longer one below
        // is for the toast.
        settleUi();
        EXPECT_EQ(ui::ProgressHUD::HUDForView(view()), nullptr);
        settleUi(2500ms);
    }
    // A refused Alipay order must not reach the payment app, and a refused WeChat order must not
    // push a page.
    EXPECT_TRUE(port::sdk::ScriptedPaymentApp::shared()->orders().empty());
    EXPECT_EQ(nav->topViewController(), screen.get());
    EXPECT_EQ(server.requests(kBalance).size(), 1u);
}

TEST_F(PtbTest, WeChatPageFetchedWithRefererAndItsReturnPopsAndReReads) {
    std::string why;
    // Asked before the screen opens, so a machine without a web engine skips the test with the
    // reason.
    if (!port::webview::webEngineAvailable(&why)) GTEST_SKIP() << why;
    open();
    tap(button("wxBtn"));
    type("12");
    ASSERT_EQ(payAndReadAmount(kWx), "12.0");
    ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<sdk::QNWebPayVC*>(nav->topViewController()) != nullptr; }));
    // A bare pointer into the navigation stack, usable only until the page is popped; weakPage
    // below tells whether it was released.
    auto* page = dynamic_cast<sdk::QNWebPayVC*>(nav->topViewController());
    EXPECT_TRUE(page->isGFWXH5);
    EXPECT_EQ(page->title(), "微信支付");
    ASSERT_EQ(pay->orders().size(), 1u);
    EXPECT_EQ(page->url, pay->orders()[0].pageUrl);
    // The web engine fetches the page by itself, so this wait has a longer bound of 20 s.
    ASSERT_TRUE(driver.pumpUntil([&] { return pay->pageRequests().size() == 1; }, 20s));
    const ChannelRequest fetched = pay->pageRequests()[0];
    EXPECT_EQ(fetched.method, "GET");
    EXPECT_EQ(fetched.header("Referer"), vale().sdkSettings().referer());
    // Two empty strings would also pass the comparison above.
    EXPECT_FALSE(fetched.header("Referer").empty());

    // Back on the page: it goes, and the balance is read again, paid or not.
    std::weak_ptr<ui::ViewController> weakPage =
        std::dynamic_pointer_cast<ui::ViewController>(nav->viewControllers().back());
    page->popAction();
    settleUi();
    EXPECT_EQ(nav->topViewController(), screen.get());
    ASSERT_TRUE(waitForPath(kBalance, 2));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server.requests(kBalance).size(), 2u);
    // The page is gone: the app becoming active again reads nothing more.
    EXPECT_TRUE(weakPage.expired());
    // The app has to resign first: becoming active while already active sends no notification, and
    // the check would prove nothing.
    app->resignActive();
    app->becomeActive();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server.requests(kBalance).size(), 2u);
    EXPECT_EQ(nav->topViewController(), screen.get());

    // Paid this time, and the player comes back from the payment app: the page goes and the
    // server's new balance shows.
    ASSERT_EQ(payAndReadAmount(kWx), "12.0");
    ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<sdk::QNWebPayVC*>(nav->topViewController()) != nullptr; }));
    ASSERT_EQ(pay->orders().size(), 2u);
    // The second order is the one paid; the first stays unpaid and adds nothing. 12.0 buys 120
    // coins, so 5 becomes 125.
    ASSERT_TRUE(pay->pay(pay->orders()[1].number));
    app->resignActive();
    app->becomeActive();
    settleUi();
    EXPECT_EQ(nav->topViewController(), screen.get());
    ASSERT_TRUE(waitForPath(kBalance, 3));
    ASSERT_TRUE(pumpUntil([&] { return balanceShown() == "125"; }));
    EXPECT_EQ(refreshed.back(), "125");
}

}  // namespace
}  // namespace velto::test
