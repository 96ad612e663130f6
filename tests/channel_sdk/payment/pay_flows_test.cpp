// The payment centre's web and app pays opened through the facade, on port/ui's headless
// application and the virtual clock, against the channel pay platform stand-in over a real HTTPS
// server on 127.0.0.1 (the pay pages loaded by the engine's web view from it), with the payment
// app played by the test. Driven by injected touches: the H5 pays' order keys, the page fetched
// without a Referer, the return by back or by becoming active to the waiting notice over the
// centre (in pixels) and the poll by this pay's order number (at once, every 2 s, 31 requests at
// most, an earlier paid order confirming nothing), both notice buttons and the box page, an order
// that needs no payment, a refusal and its retry; the official WeChat order and its page request;
// the Alipay app pay's hand-over, its results (9000 only with the server's confirmation, from any
// sender), one report for a URL delivered twice, no report when the app never returns; and no
// secret in the logs or the app's files after a login and pays.
#include <gtest/gtest.h>

#include <set>

#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "channel_sdk/payment/qn_pay_notice_view.h"
#include "channel_sdk/payment/qn_pay_plug.h"
#include "channel_sdk/payment/qn_web_pay_vc.h"
#include "channel_sdk/ui/brv_message.h"
#include "port/sdk/payment_service.h"
#include "port/ui/navigation_controller.h"
#include "tests/channel_sdk/account/login_window_fixture.h"
#include "tests/support/channel_pay_platform.h"

namespace velto::test {
namespace {

// The tests open the pay centre through the facade, drive it by touches and virtual time, and
// compare what the host was told with the requests the local server counted. A pay runs from the
// pay button to a web page or the payment app, then back to a notice that polls the server and
// reports to the host when one of its buttons is tapped. The fixture finds the centre, page and
// notice afresh on each call, so a null means not on screen now. The pay plug and the scripted
// payment app are shared objects that outlive a test, so they are cleared before and after each
// one.
constexpr const char* kAlipayBundle = "com.alipay.iphoneclient";
constexpr const char* kOtherBundle = "com.example.other";
constexpr const char* kBoxPage = "https://box.example.com/wap/index.html";

// One success report as the host received it. The defaulted comparison lets a test compare the
// whole vector, so a second or a missing report fails the check as well as a wrong text or amount.
struct HostPaid {
    std::string message, money;
    bool operator==(const HostPaid&) const = default;
};
// Lives in the same namespace as the struct, because GoogleTest finds the printer by
// argument-dependent lookup; without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& os, const HostPaid& p) { return os << "(" << p.message << ", " << p.money << ")"; }
struct HostPayFailure {
    std::string message;
    int code;
    std::string money;
    bool operator==(const HostPayFailure&) const = default;
};
std::ostream& operator<<(std::ostream& os, const HostPayFailure& f) {
    return os << "(" << f.message << ", " << f.code << ", " << f.money << ")";
}

// Depth-first search that tests the root itself before its subviews and stops at the first match.
// It returns null when the tree holds no notice.
ui::View* findNotice(ui::View& root) {
    if (dynamic_cast<sdk::QNPayNoticeView*>(&root)) return &root;
    for (const auto& v : root.subviews())
        if (ui::View* found = findNotice(*v)) return found;
    return nullptr;
}

class PayFlowTest : public LoginWindowFixture {
public:
    void SetUp() override {
        LoginWindowFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // checked here before the server, vale and app are used.
        if (HasFatalFailure()) return;
        pay = std::make_unique<ChannelPayPlatform>(server, kUser);
        pay->setBalances({.coins = 100, .djqFen = 5000, .starFen = 5000});
        vale->setUserName(kUser);
        // The facade again, now with the payment centre and the payment app's return.
        sdk::QirnSdkParts parts;
        parts.loginWindow = std::make_shared<sdk::QNLoginWindow>(*api);
        parts.helperButton = std::make_shared<sdk::BRVHelperButtonPart>();
        parts.payCentre = std::make_shared<sdk::QNPayCentre>(*api);
        parts.paymentResults = std::make_shared<sdk::QNPayPlugResults>();
        // The delegate is built around a raw pointer to the facade, so the old one is taken off
        // before the assignment below destroys the facade it was made for.
        app->setDelegate(nullptr);
        facade = std::make_unique<sdk::QirnSDK>(std::move(parts), *api);
        app->setDelegate(std::make_shared<HostDelegate>(facade.get()));
        sdk::QNPayPlug::sharedInstance().reset();
        // The plug gets a raw pointer to a vale the fixture owns. TearDown therefore resets the
        // plug before the base fixture's TearDown runs; keep that order.
        sdk::QNPayPlug::sharedInstance().setVale(vale.get());
        paymentApp()->clear();
        app->registerApp("alipays", kAlipayBundle);
        app->registerApp("otherapp", kOtherBundle);
    }
    void TearDown() override {
        // A test may end with the centre still open, as the refusal test does, or stop halfway on
        // a failed assertion. The centre is paused and dismissed without animation first, and the
        // clock then moves on while the objects it may call still exist.
        if (auto c = centre()) {
            c->pause();
            if (auto* nav = c->navigationController()) nav->dismissViewController(false);
        }
        driver.advance(1s);
        sdk::QNPayPlug::sharedInstance().reset();
        paymentApp()->clear();
        LoginWindowFixture::TearDown();
    }

    static std::shared_ptr<port::sdk::ScriptedPaymentApp> paymentApp() {
        return port::sdk::ScriptedPaymentApp::shared();
    }

    // --- driving ---------------------------------------------------------------------------
    // Opens the centre for 6.00 through the facade and waits for its pay ways.
    void openCentre(const std::string& money = "6.00") {
        // Both callbacks capture the fixture and only append to its vectors, so order and number
        // of the reports are kept for the test to compare.
        facade->loadToPayVC(
            "role-7", money, "zone-2", "元宝", "60元宝", "ext-1",
            [this](const std::string& m, const std::string& paid) { paids.push_back({m, paid}); },
            [this](const std::string& m, int code, const std::string& paid) { payFailures.push_back({m, code, paid}); });
        pump();
        // payStyle stays 0 until a pay way is selected, so a non-zero value tells that the centre
        // is ready for the pay button. Waiting only for the centre to appear would be too early.
        ASSERT_TRUE(waitFor([&] { return centre() && centre()->payStyle != 0; }));
        driver.advance(1s);
        app->layoutIfNeeded();
    }
    // Walks from the game's root controller to the presented navigation controller and takes the
    // first controller on its stack. Any missing step gives null, so a null result after a pay
    // says the centre is no longer presented, not that the object is destroyed.
    std::shared_ptr<sdk::QNNewPayVC> centre() const {
        if (!game || !game->rootViewController()) return nullptr;
        auto* nav = dynamic_cast<ui::NavigationController*>(game->rootViewController()->presentedViewController());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<sdk::QNNewPayVC>(nav->viewControllers().front());
    }
    // The page is the last controller on the centre's stack. With fewer than two controllers only
    // the centre itself is there, and the answer is null.
    std::shared_ptr<sdk::QNWebPayVC> payPage() const {
        auto c = centre();
        auto* nav = c ? c->navigationController() : nullptr;
        if (!nav) return nullptr;
        if (nav->viewControllers().size() < 2) return nullptr;
        return std::dynamic_pointer_cast<sdk::QNWebPayVC>(nav->viewControllers().back());
    }
    void tapPay() {
        // Needs an open centre. The button is held weakly by the centre, so it is locked for the
        // length of the tap.
        auto button = centre()->payBtn.lock();
        ASSERT_NE(button, nullptr);
        tap(*button);
    }
    void tapBack(ui::ViewController& vc) {
        // Works for the centre and the web page alike, since the button is looked up as the first
        // subview of the left bar item's custom view.
        auto item = vc.navigationItem().leftBarButtonItem;
        ASSERT_TRUE(item && item->customView && !item->customView->subviews().empty());
        tap(*item->customView->subviews().front());
    }
    // Pays with the selected way and waits until the web page is pushed and fetched.
    void payToPage(size_t pagesBefore = 0) {
        tapPay();
        ASSERT_TRUE(waitFor([&] { return payPage() != nullptr; }));
        // The push and the fetch are separate events, so they are waited for one after the other.
        // The count is exact: pass the number of page requests already made in this test, such as
        // 1 before a second pay; the default 0 fits only the first page.
        ASSERT_TRUE(waitFor([&] { return pay->pageRequests().size() == pagesBefore + 1; }));
        driver.advance(1s);
    }
    // The player comes back from the payment app: the application becomes active again.
    void comeBack() {
        // Going through the background first makes the return a real change of state. No URL is
        // delivered, so this is a return without a result from the payment app.
        app->enterBackground();
        pump();
        app->enterForeground();
        pump();
        driver.advance(500ms);
        app->layoutIfNeeded();
    }
    // The shown notice (on the cover on the top window), or null.
    sdk::QNPayNoticeView* payNotice() const {
        // The pointer belongs to the view tree, so fetch it again after a tap or a pump instead of
        // keeping it.
        ui::Window* top = sdk::BRVWindowManager::topWindow();
        return top ? dynamic_cast<sdk::QNPayNoticeView*>(findNotice(*top)) : nullptr;
    }
    // The placeholder lets waitFor ask for the text before the notice exists, and a failed check
    // then prints something readable.
    std::string noticeText() const { return payNotice() ? payNotice()->statusText() : "(no notice)"; }
    void tapNotice(std::string_view button) {
        ASSERT_NE(payNotice(), nullptr);
        tapNamed(*payNotice(), button);
        driver.advance(1s);
        pump();
    }
    // Moves the clock by 2 s and waits until the poll has asked `count` times in all.
    bool nextPoll(size_t count) {
        // One step of the clock makes one poll due, and waiting for its request keeps steps from
        // running ahead of the network. The test is "at least", so callers that need an upper
        // limit compare pollCount exactly afterwards.
        driver.advance(2s);
        return waitFor([&] { return pay->pollCount() >= count; });
    }
    std::string lastOrderNumber() const {
        auto orders = pay->orders();
        return orders.empty() ? "" : orders.back().number;
    }
    // The payment app returns with status (and memo), sent by sender (or by no named app).
    void returnFromPaymentApp(const std::string& status, std::optional<std::string> sender = kAlipayBundle) {
        // The scripted app builds the URL for an order it was handed, so a pay must have reached
        // it first. Pass std::nullopt explicitly for a return without a named sender, since the
        // default sender is the Alipay bundle.
        const std::optional<std::string> url = paymentApp()->returnURL(status);
        ASSERT_TRUE(url);
        if (sender)
            app->sendURLFromApp(*sender, *url);
        else
            app->openURLFromOutside(*url);
        pump();
        app->layoutIfNeeded();
    }
    const ChannelRequest lastRequest(std::string_view path) const {
        // Returns a copy, because the list lives only inside this call. With no request on that
        // path the result is an empty request, so the caller's field checks fail instead of
        // reading from an empty list.
        auto r = server.requests(path);
        return r.empty() ? ChannelRequest{} : r.back();
    }

    // Built on the base fixture's server. Members of the derived class are destroyed before those
    // of the base, so the platform goes before the server it works on.
    std::unique_ptr<ChannelPayPlatform> pay;
    std::vector<HostPaid> paids;
    std::vector<HostPayFailure> payFailures;
};

// --- H5 pays -------------------------------------------------------------------------------

TEST_F(PayFlowTest, H5PayOrdersThePageWaitsOnTheNoticeAndTheThirdPollConfirms) {
    struct Case {
        std::string what;
        int way;
        std::string payType, title;
        bool byBack;
    };
    const Case cases[] = {
        {"Alipay H5, back from the page", 2, "zfb", "支付宝支付", true},
        {"WeChat H5, the app becomes active", 3, "wx", "微信支付", false},
    };
    pay->setDiscount(port::Value(0.9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pay->setPayWays({c.way});
        paids.clear();
        payFailures.clear();
        // The server's counts run on through both rounds, so each round measures from its own
        // starting values.
        const size_t pages = pay->pageRequests().size(), polls = pay->pollCount();
        openCentre();
        // Taken before the pay button is touched; it is the reference for the dimmed pixels
        // further down.
        auto before = screen("centre.png");
        ASSERT_TRUE(before);

        payToPage(pages);
        // The button is off while the page is open, so a second tap cannot start another order; it
        // comes back on when the page is left.
        EXPECT_FALSE(centre()->payBtn.lock()->isEnabled());
        const ChannelRequest order = lastRequest("H5pay/pay");
        EXPECT_EQ(order.text("z"), c.payType);
        EXPECT_EQ(order.text("p"), "6.00");
        EXPECT_EQ(order.text("xx"), "0.90");
        // The price after the discount: 6.00 times 0.9 is 5.4. It is sent without padding, while
        // the full price and the discount carry two decimals.
        EXPECT_EQ(order.text("b"), "5.4");
        // The key must be absent and not just empty, so the field map is asked directly.
        EXPECT_FALSE(order.fields.count("cid"));
        EXPECT_EQ(payPage()->title(), c.title);
        EXPECT_FALSE(payPage()->isGFWXH5);
        const ChannelRequest page = pay->pageRequests().back();
        EXPECT_EQ(page.header("Referer"), "");
        EXPECT_NE(page.query.find(lastOrderNumber()), std::string::npos);
        // Polling belongs to the return from the page: while the page is open no request goes out
        // and no notice shows.
        EXPECT_EQ(pay->pollCount(), polls);
        EXPECT_EQ(payNotice(), nullptr);

        if (c.byBack)
            tapBack(*payPage());
        else
            comeBack();
        // The page is gone, the notice waits over the centre and the first poll went out at once.
        ASSERT_TRUE(waitFor([&] { return pay->pollCount() == polls + 1; }));
        driver.advance(500ms);
        EXPECT_EQ(payPage(), nullptr);
        EXPECT_TRUE(centre()->payBtn.lock()->isEnabled());
        ASSERT_NE(payNotice(), nullptr);
        EXPECT_EQ(noticeText(), "支付中...");
        // The text on screen and the stored outcome differ on purpose here: the notice starts out
        // holding a failure with code 1, and only a confirmed poll replaces it. A button tapped
        // before that reports the failure.
        EXPECT_EQ(payNotice()->payStatus, "支付失败");
        EXPECT_EQ(payNotice()->payError, (sdk::PayError{"支付失败", 1, {}}));
        const ChannelRequest poll = lastRequest("Pay/getUserSuccess");
        EXPECT_EQ(poll.text("z"), kUser);
        EXPECT_EQ(poll.text("x"), lastOrderNumber());

        // The centre at 80 % around the notice; the notice white in the middle.
        auto shot = screen("notice.png");
        ASSERT_TRUE(shot);
        for (ui::Point p : {ui::Point{20, 330}, ui::Point{187, 150}, ui::Point{187, 620}}) {
            const uint32_t was = before->at(p.x, p.y), now = shot->at(p.x, p.y);
            // Each colour channel is compared on its own and the lowest byte is left out. A white
            // channel of 255 becomes 204, and 202 to 206 passes, which leaves room for rounding.
            for (int s : {24, 16, 8})
                EXPECT_NEAR(double(uint8_t(now >> s)), uint8_t(was >> s) * 0.8, 2.0)
                    << "at " << p.x << "," << p.y << " was 0x" << std::hex << was << " now 0x" << now;
        }
        EXPECT_TRUE(nearRgb(shot->at(70, 333.5 - 60), 0xFFFFFF));

        // Paid by the third poll: the notice turns, the poll stops.
        pay->payAtPoll(int(polls) + 3);
        ASSERT_TRUE(nextPoll(polls + 2));
        // The answer travels over a real connection, which the virtual clock does not move.
        // Without this pause the text could look unchanged only because the answer was still on
        // its way.
        settleReal();
        EXPECT_EQ(noticeText(), "支付中...");
        ASSERT_TRUE(nextPoll(polls + 3));
        ASSERT_TRUE(waitFor([&] { return noticeText() == "支付成功"; }));
        EXPECT_EQ(payNotice()->payStatus, "支付成功");
        EXPECT_EQ(payNotice()->payError, std::nullopt);
        // Six seconds are room for three more polls, so an unchanged count shows that the
        // confirmation stopped the timer.
        for (int i = 0; i < 3; ++i) driver.advance(2s);
        settleReal();
        EXPECT_EQ(pay->pollCount(), polls + 3);
        // Confirmation alone tells the host nothing; the report goes out with the button tap
        // below.
        EXPECT_TRUE(paids.empty());
        EXPECT_TRUE(payFailures.empty());

        tapNotice("gameBtn");
        EXPECT_EQ(paids, (std::vector<HostPaid>{{"支付成功", "6.00"}}));
        EXPECT_TRUE(payFailures.empty());
        EXPECT_EQ(centre(), nullptr);
        EXPECT_EQ(payNotice(), nullptr);
        EXPECT_FALSE(sdk::BRVHelperBtn::shared()->isHidden());
        // Taken back for the next round, where a left-over target of 3 would still stand when the
        // first poll, the fourth in all, goes out.
        pay->payAtPoll(0);
    }
}

TEST_F(PayFlowTest, UnconfirmedPayPollsThirtyOneTimesInSixtySecondsAndAnEarlierPaidOrderConfirmsNothing) {
    pay->setPayWays({2});
    // An earlier order of the player, paid.
    openCentre();
    payToPage();
    const std::string earlier = lastOrderNumber();
    // Marked as paid before the page is left, so the poll that starts on the return can find it
    // paid.
    ASSERT_TRUE(pay->pay(earlier));
    tapBack(*payPage());
    ASSERT_TRUE(waitFor([&] { return noticeText() == "支付成功"; }));
    tapNotice("gameBtn");
    ASSERT_EQ(paids.size(), 1u);

    // A new order, never paid.
    const size_t polls = pay->pollCount();
    openCentre();
    payToPage(1);
    EXPECT_NE(lastOrderNumber(), earlier);
    comeBack();
    ASSERT_TRUE(waitFor([&] { return pay->pollCount() == polls + 1; }));
    // The loop makes 30 steps of 2 s. With the request sent at once that is 1 + 30 = 31 requests,
    // the last one 30 x 2 = 60 s after the first.
    for (size_t n = 2; n <= 31; ++n) ASSERT_TRUE(nextPoll(polls + n)) << n;
    // 60 s after the first request: the 31st; from then on nothing.
    for (int i = 0; i < 5; ++i) driver.advance(2s);
    settleReal();
    EXPECT_EQ(pay->pollCount(), polls + 31);
    // A set drops repeats, so equality with a single number proves that every poll from the new
    // pay's first one onwards named the new order.
    std::set<std::string> asked;
    auto all = server.requests("Pay/getUserSuccess");
    for (size_t i = polls; i < all.size(); ++i) asked.insert(all[i].text("x"));
    EXPECT_EQ(asked, (std::set<std::string>{lastOrderNumber()}));
    EXPECT_EQ(noticeText(), "支付中...");

    tapNotice("gameBtn");
    // Running out of polls does not change the notice or report by itself; the stored failure
    // reaches the host when the button is tapped.
    EXPECT_EQ(payFailures, (std::vector<HostPayFailure>{{"支付失败", 1, "6.00"}}));
    EXPECT_EQ(paids.size(), 1u);
    EXPECT_EQ(centre(), nullptr);
}

TEST_F(PayFlowTest, SecondButtonFailsLikeTheFirstAndOpensOnlyAWebBoxPage) {
    struct Case {
        std::string what;
        std::optional<std::string> box;
        bool opens;
    };
    const Case cases[] = {
        {"https box page", kBoxPage, true},
        {"http box page", std::string("http://box.example.com/wap"), true},
        {"another app's scheme", std::string("otherapp://steal?x=1"), false},
        {"no box page", std::nullopt, false},
    };
    pay->setPayWays({2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vale->setIosWapBoxUrl(c.box);
        payFailures.clear();
        // Opened URLs pile up over the cases, so each case checks for one more than this, or for
        // no change.
        const size_t opened = app->openedURLs().size();
        openCentre();
        payToPage(pay->pageRequests().size());
        tapBack(*payPage());
        ASSERT_TRUE(waitFor([&] { return payNotice() != nullptr; }));
        EXPECT_EQ(noticeText(), "支付中...");
        tapNotice("applyBtn");
        EXPECT_EQ(payFailures, (std::vector<HostPayFailure>{{"支付失败", 1, "6.00"}}));
        EXPECT_EQ(centre(), nullptr);
        EXPECT_EQ(payNotice(), nullptr);
        if (c.opens) {
            ASSERT_EQ(app->openedURLs().size(), opened + 1);
            // Reading the optional is fine here because both cases that open a page have one set.
            EXPECT_EQ(app->openedURLs().back(), *c.box);
        } else {
            EXPECT_EQ(app->openedURLs().size(), opened);
        }
        EXPECT_TRUE(app->receivedURLs("otherapp").empty());
        // The poll ended with the centre.
        const size_t polls = pay->pollCount();
        for (int i = 0; i < 3; ++i) driver.advance(2s);
        settleReal();
        EXPECT_EQ(pay->pollCount(), polls);
    }
    EXPECT_TRUE(paids.empty());
}

// The order's answer alone settles this pay, so the notice starts with the success text and no
// error. The host still hears of it only through the button.
TEST_F(PayFlowTest, NoPaymentNeededShowsThePaidNoticeWithoutAPageOrAPoll) {
    pay->setPayWays({2});
    pay->setOrderAnswer(OrderAnswer::Free);
    openCentre();
    tapPay();
    ASSERT_TRUE(waitFor([&] { return payNotice() != nullptr; }));
    app->layoutIfNeeded();
    EXPECT_EQ(noticeText(), "支付成功");
    EXPECT_EQ(payNotice()->payError, std::nullopt);
    EXPECT_EQ(payPage(), nullptr);
    EXPECT_TRUE(centre()->payBtn.lock()->isEnabled());
    for (int i = 0; i < 3; ++i) driver.advance(2s);
    settleReal();
    // A poll would have gone out at once and again every 2 s, so zero after 6 s means that polling
    // never started.
    EXPECT_EQ(pay->pollCount(), 0u);
    EXPECT_TRUE(pay->pageRequests().empty());
    EXPECT_TRUE(paids.empty());
    tapNotice("gameBtn");
    EXPECT_EQ(paids, (std::vector<HostPaid>{{"支付成功", "6.00"}}));
    EXPECT_TRUE(payFailures.empty());
}

// A refusal reaches the host at once, without a notice or a button, and the centre stays open for
// another try. Its code is 3, unlike the 1 reported from an unpaid notice.
TEST_F(PayFlowTest, RefusedOrderToastsFailsWithCodeThreeAndARetryIsANewOrder) {
    pay->setPayWays({2});
    pay->setOrderAnswer(OrderAnswer::Refuse, "订单关闭");
    openCentre();
    tapPay();
    ASSERT_TRUE(waitFor([&] { return !payFailures.empty(); }));
    app->layoutIfNeeded();
    EXPECT_EQ(payFailures, (std::vector<HostPayFailure>{{"无法通知服务器", 3, "6.00"}}));
    EXPECT_TRUE(showsText(*centre()->view(), "订单关闭"));
    EXPECT_TRUE(centre()->payBtn.lock()->isEnabled());
    EXPECT_EQ(payNotice(), nullptr);
    EXPECT_EQ(payPage(), nullptr);
    ASSERT_NE(centre(), nullptr);

    // The server unreachable: the same failure, with "服务器错误" as the toast.
    server.answer("H5pay/pay", ChannelAnswer::cut());
    driver.advance(3s);
    tapPay();
    ASSERT_TRUE(waitFor([&] { return payFailures.size() == 2; }));
    app->layoutIfNeeded();
    EXPECT_EQ(payFailures.back(), (HostPayFailure{"无法通知服务器", 3, "6.00"}));
    EXPECT_TRUE(showsText(*centre()->view(), "服务器错误"));
    EXPECT_TRUE(centre()->payBtn.lock()->isEnabled());

    auto orders = server.requests("H5pay/pay");
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_FALSE(orders[0].text("x").empty());
    // The number is sent by the client in the order request, so a different one on the retry shows
    // that it is made anew for each tap and not kept after a failure.
    EXPECT_NE(orders[0].text("x"), orders[1].text("x"));
    EXPECT_TRUE(paids.empty());
}

// --- official WeChat -----------------------------------------------------------------------

TEST_F(PayFlowTest, OfficialWeChatGoesToTheSecondPathAndItsPageIsAGetWithReferer) {
    struct Case {
        int way;
        std::string path;
    };
    for (const Case& c : {Case{32, "Wxh5other/h5pay"}, Case{6, "wxh5/h5pay"}}) {
        SCOPED_TRACE(c.path);
        pay->setPayWays({c.way});
        const size_t pages = pay->pageRequests().size();
        openCentre();
        EXPECT_EQ(centre()->isWxpayTwo, c.way == 32);
        payToPage(pages);
        // Each round uses its own path, so the count needs no starting value.
        ASSERT_EQ(server.requests(c.path).size(), 1u);
        const ChannelRequest order = server.requests(c.path).back();
        EXPECT_EQ(order.text("z"), "wx");
        EXPECT_EQ(order.text("x"), lastOrderNumber());
        EXPECT_EQ(payPage()->title(), "微信支付");
        EXPECT_TRUE(payPage()->isGFWXH5);
        const ChannelRequest page = pay->pageRequests().back();
        EXPECT_EQ(page.method, "GET");
        EXPECT_EQ(page.header("Referer"), vale->sdkSettings().referer());
        // Two empty strings would pass the comparison above, so the setting must also be shown to
        // hold something.
        EXPECT_FALSE(page.header("Referer").empty());
        tapBack(*payPage());
        ASSERT_TRUE(waitFor([&] { return payNotice() != nullptr && pay->pollCount() > 0; }));
        tapNotice("gameBtn");
    }
    // Neither order is paid and the list is not cleared between the rounds, so each round adds one
    // failure.
    EXPECT_EQ(payFailures.size(), 2u);
}

// --- Alipay app ----------------------------------------------------------------------------

TEST_F(PayFlowTest, AlipayAppNineThousandCountsOnlyWithTheServersConfirmation) {
    pay->setPayWays({5});
    openCentre();
    tapPay();
    ASSERT_TRUE(waitFor([&] { return paymentApp()->lastOrder().has_value(); }));
    const std::string number = lastOrderNumber();
    const auto handed = paymentApp()->lastOrder();
    // The signed string must reach the payment app exactly as the server gave it, since any change
    // would break the signature.
    EXPECT_EQ(handed->orderString, pay->order(number)->signStr);
    // The return scheme ends in the game's id. The fallback "?" turns a missing id into a failed
    // comparison instead of an exception.
    EXPECT_EQ(handed->scheme, "QirnelAliPayScheme" + vale->gameID().value_or("?"));
    EXPECT_EQ(server.requests("Alipayapp/apppayios").size(), 1u);
    EXPECT_FALSE(centre()->payBtn.lock()->isEnabled());
    EXPECT_EQ(payNotice(), nullptr);

    // Paid at the platform, then the payment app's 9000.
    ASSERT_TRUE(pay->pay(number));
    returnFromPaymentApp("9000");
    ASSERT_NE(payNotice(), nullptr);
    // The app's 9000 only opens the waiting notice and starts the poll; the success text appears
    // after the server's answer. It differs from the web pays' text, and the host receives this
    // wording too.
    EXPECT_EQ(noticeText(), "支付中...");
    ASSERT_TRUE(waitFor([&] { return noticeText() == "充值成功"; }));
    EXPECT_EQ(payNotice()->payError, std::nullopt);
    EXPECT_EQ(lastRequest("Pay/getUserSuccess").text("x"), number);
    tapNotice("gameBtn");
    EXPECT_EQ(paids, (std::vector<HostPaid>{{"充值成功", "6.00"}}));
    EXPECT_TRUE(payFailures.empty());
}

TEST_F(PayFlowTest, AlipayAppNineThousandForAnUnpaidOrderFailsFromAnySender) {
    struct Case {
        std::string what;
        std::optional<std::string> sender;
        bool waitAll;
    };
    const Case cases[] = {
        {"the payment app, the poll run out", std::string(kAlipayBundle), true},
        {"another app", std::string(kOtherBundle), false},
        {"no named sender", std::nullopt, false},
    };
    pay->setPayWays({5});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        payFailures.clear();
        const size_t polls = pay->pollCount();
        openCentre();
        tapPay();
        ASSERT_TRUE(waitFor([&] { return pay->orders().size() == paymentApp()->orders().size() &&
                                         !pay->orders().empty() && paymentApp()->lastOrder(); }));
        returnFromPaymentApp("9000", c.sender);
        ASSERT_TRUE(waitFor([&] { return pay->pollCount() == polls + 1; }));
        EXPECT_EQ(noticeText(), "支付中...");
        // Only the first case spends the full 60 s. The others tap the button while polling is
        // still running, so both a finished and an unfinished poll are shown to end in the same
        // failure.
        if (c.waitAll) {
            for (size_t n = 2; n <= 31; ++n) ASSERT_TRUE(nextPoll(polls + n)) << n;
            driver.advance(4s);
            settleReal();
            EXPECT_EQ(pay->pollCount(), polls + 31);
        }
        EXPECT_EQ(noticeText(), "支付中...");
        tapNotice("gameBtn");
        EXPECT_EQ(payFailures, (std::vector<HostPayFailure>{{"支付失败", 1, "6.00"}}));
        EXPECT_EQ(centre(), nullptr);
    }
    EXPECT_TRUE(paids.empty());
}

TEST_F(PayFlowTest, AlipayAppCancelAndFailureShowAtOnceAndAURLTwiceReportsOnce) {
    struct Case {
        std::string status, text;
    };
    pay->setPayWays({5});
    for (const Case& c : {Case{"6001", "取消充值"}, Case{"4000", "充值失败"}}) {
        SCOPED_TRACE(c.status);
        payFailures.clear();
        const size_t polls = pay->pollCount();
        openCentre();
        tapPay();
        ASSERT_TRUE(waitFor([&] { return paymentApp()->lastOrder().has_value() && !pay->orders().empty() &&
                                         paymentApp()->lastOrder()->orderString == pay->orders().back().signStr; }));
        // The same URL twice.
        const std::optional<std::string> url = paymentApp()->returnURL(c.status, "memo text");
        ASSERT_TRUE(url);
        app->sendURLFromApp(kAlipayBundle, *url);
        app->sendURLFromApp(kAlipayBundle, *url);
        pump();
        app->layoutIfNeeded();
        ASSERT_NE(payNotice(), nullptr);
        // The text follows from the status code; the memo carried in the URL is not what the
        // notice shows.
        EXPECT_EQ(noticeText(), c.text);
        EXPECT_EQ(payNotice()->payStatus, c.text);
        ASSERT_TRUE(payNotice()->payError.has_value());
        // The notice keeps the app's own code, 6001 or 4000, while the host is given 1 for both,
        // as the check after the tap shows.
        EXPECT_EQ(payNotice()->payError->code, std::stoi(c.status));
        int covers = 0;
        // Each subview of the top window that contains a notice adds one, so a second notice
        // stacked on the first by the repeated URL would give 2.
        for (const auto& v : sdk::BRVWindowManager::topWindow()->subviews()) covers += findNotice(*v) != nullptr;
        EXPECT_EQ(covers, 1);
        driver.advance(4s);
        settleReal();
        EXPECT_EQ(pay->pollCount(), polls);  // nothing to confirm: no poll
        tapNotice("gameBtn");
        app->sendURLFromApp(kAlipayBundle, *url);
        pump();
        EXPECT_EQ(payFailures, (std::vector<HostPayFailure>{{c.text, 1, "6.00"}}));
        EXPECT_EQ(payNotice(), nullptr);
    }
    EXPECT_TRUE(paids.empty());
}

TEST_F(PayFlowTest, AlipayAppWithoutReturnKeepsThePayButtonOffAndBackReportsNothing) {
    pay->setPayWays({31});
    openCentre();
    EXPECT_TRUE(centre()->isAlipayTwo);
    tapPay();
    ASSERT_TRUE(waitFor([&] { return paymentApp()->lastOrder().has_value(); }));
    EXPECT_EQ(server.requests("Alipayappother/apppayios").size(), 1u);
    // The player comes back by hand.
    comeBack();
    driver.advance(5s);
    settleReal();
    EXPECT_EQ(payNotice(), nullptr);
    // With no result the pay is still open, so the button stays off; going back is the way out,
    // and it closes the centre without any report.
    EXPECT_FALSE(centre()->payBtn.lock()->isEnabled());
    EXPECT_EQ(pay->pollCount(), 0u);
    tapBack(*centre());
    driver.advance(1s);
    pump();
    EXPECT_EQ(centre(), nullptr);
    // A late result for the closed centre reports nothing either.
    returnFromPaymentApp("9000");
    driver.advance(4s);
    settleReal();
    EXPECT_TRUE(paids.empty());
    EXPECT_TRUE(payFailures.empty());
    EXPECT_EQ(payNotice(), nullptr);
}

// --- secrets -------------------------------------------------------------------------------

TEST_F(PayFlowTest, LoginAndPaysKeepEverySecretOutOfLogsAndFiles) {
    // A login through the window, as the player does it.
    vale->setUserName(std::nullopt);
    auto vc = openForThePlayer();
    passwordLogin(kUser, kPassword);
    ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
    throughPauseToNotice();
    if (payNotice()) tapNamed(*LoginWindowFixture::notice()->view(), "noticeClose");
    // Drops the test's own reference, so that it does not keep the login controller alive through
    // the pays.
    vc.reset();
    pickFirstSubAccount();
    driver.advance(700ms);
    pump();
    ASSERT_EQ(logins.size(), 1u);

    pay->setPayWays({2, 5});
    openCentre();
    payToPage();
    ASSERT_TRUE(pay->pay(lastOrderNumber()));
    comeBack();
    ASSERT_TRUE(waitFor([&] { return noticeText() == "支付成功"; }));
    tapNotice("gameBtn");

    openCentre();
    // Two ways are on offer and the web pay is the one selected on opening, so the app pay is
    // chosen by calling the centre directly before the tap.
    centre()->doGFAlipay();
    tapPay();
    ASSERT_TRUE(waitFor([&] { return paymentApp()->lastOrder().has_value(); }));
    returnFromPaymentApp("6001");
    tapNotice("gameBtn");
    EXPECT_EQ(paids.size(), 1u);
    EXPECT_EQ(payFailures.size(), 1u);
    // Must stay last, so that the logs and files it searches already contain whatever the login,
    // the web pay and the app pay wrote.
    expectNoSecretsLeaked();
}

}  // namespace
}  // namespace velto::test
