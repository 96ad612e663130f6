// The pays that end without a web page, through the facade: an order that needs no payment, a
// refusal and its retry, and the Alipay app pay (its hand-over, 9000 only with the server's
// confirmation and from any sender, cancel and failure shown at once, one report for a URL
// delivered twice, no report when the app never returns), with the poll's timer source on the
// global queue handing its ticks to the main queue.
#include "tests/channel_sdk/payment/pay_flows_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

TEST_F(PayFlowTest, NoPaymentNeededShowsThePaidNoticeWithoutAPageOrAPoll) {
    // This pay way sends its order to H5pay/pay, as the next test shows; the platform's Free
    // answer then takes the place of the web page.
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
    // The poll asks every 2 s, so three steps would bring out one started by mistake. Running
    // until idle then lets requests under way finish before they are counted.
    for (int i = 0; i < 3; ++i) driver.advance(2s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(pay->pollCount(), 0u);
    EXPECT_TRUE(pay->pageRequests().empty());
    // The host hears nothing while the notice is merely shown; its success block runs once the
    // player presses the notice's button.
    EXPECT_TRUE(paids.empty());
    tapNotice("gameBtn");
    EXPECT_EQ(paids, (std::vector<HostPaid>{{"支付成功", "6.00"}}));
    EXPECT_TRUE(payFailures.empty());
}

TEST_F(PayFlowTest, RefusedOrderToastsFailsWithCodeThreeAndARetryIsANewOrder) {
    pay->setPayWays({2});
    pay->setOrderAnswer(OrderAnswer::Refuse, "订单关闭");
    openCentre();
    tapPay();
    ASSERT_TRUE(waitFor([&] { return !payFailures.empty(); }));
    app->layoutIfNeeded();
    // The host gets a fixed message with code 3, while the server's own words appear only in the
    // toast.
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
    // The failures are not cleared between the two attempts, so the second one is the count
    // reaching 2.
    ASSERT_TRUE(waitFor([&] { return payFailures.size() == 2; }));
    app->layoutIfNeeded();
    EXPECT_EQ(payFailures.back(), (HostPayFailure{"无法通知服务器", 3, "6.00"}));
    EXPECT_TRUE(showsText(*centre()->view(), "服务器错误"));
    EXPECT_TRUE(centre()->payBtn.lock()->isEnabled());

    auto orders = server.requests("H5pay/pay");
    ASSERT_EQ(orders.size(), 2u);
    // The first value is checked for content because an empty one would also differ from the
    // second. Each tap has to send its own "x", even after a refusal.
    EXPECT_FALSE(orders[0].text("x").empty());
    EXPECT_NE(orders[0].text("x"), orders[1].text("x"));
    EXPECT_TRUE(paids.empty());
}

// --- Alipay app ----------------------------------------------------------------------------

TEST_F(PayFlowTest, AlipayAppNineThousandCountsOnlyWithTheServersConfirmation) {
    pay->setPayWays({5});
    openCentre();
    tapPay();
    // SetUp clears the payment app, so an order found there can only come from this tap.
    ASSERT_TRUE(waitFor([&] { return paymentApp()->lastOrder().has_value(); }));
    const std::string number = lastOrderNumber();
    const auto handed = paymentApp()->lastOrder();
    // The platform's signed string must reach the payment app unchanged, and the scheme ends in
    // the game ID.
    EXPECT_EQ(handed->orderString, pay->order(number)->signStr);
    EXPECT_EQ(handed->scheme, "QirnelAliPayScheme" + vale->gameID().value_or("?"));
    EXPECT_EQ(server.requests("Alipayapp/apppayios").size(), 1u);
    EXPECT_FALSE(centre()->payBtn.lock()->isEnabled());
    EXPECT_EQ(payNotice(), nullptr);

    // Paid at the platform, then the payment app's 9000.
    ASSERT_TRUE(pay->pay(number));
    returnFromPaymentApp("9000");
    ASSERT_NE(payNotice(), nullptr);
    // 9000 by itself only opens the waiting notice; the text turns to success after the server has
    // answered.
    EXPECT_EQ(noticeText(), "支付中...");
    ASSERT_TRUE(waitFor([&] { return noticeText() == "充值成功"; }));
    EXPECT_EQ(payNotice()->payError, std::nullopt);
    EXPECT_EQ(lastRequest("Pay/getUserSuccess").text("x"), number);
    // The same URL again: the confirmed notice stays as it is and no new wait begins.
    const size_t polls = pay->pollCount();
    // The 4 s that follow span two poll intervals, so a second wait would raise the count. The
    // host list below likewise holds one entry for the two deliveries.
    returnFromPaymentApp("9000");
    driver.advance(4s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(noticeText(), "充值成功");
    EXPECT_EQ(pay->pollCount(), polls);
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
    // The cases differ in who delivers the URL; a missing sender goes through openURLFromOutside.
    // Since the order is never paid, none of them may end in success.
    const Case cases[] = {
        {"the payment app, the poll run out", std::string(kAlipayBundle), true},
        {"another app", std::string(kOtherBundle), false},
        {"no named sender", std::nullopt, false},
    };
    pay->setPayWays({5});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        payFailures.clear();
        // The platform counts polls across the whole test, so each case measures from its own
        // start.
        const size_t polls = pay->pollCount();
        openCentre();
        payToApp();
        returnFromPaymentApp("9000", c.sender);
        ASSERT_TRUE(waitFor([&] { return pay->pollCount() == polls + 1; }));
        EXPECT_EQ(noticeText(), "支付中...");
        if (c.waitAll) {
            // The first poll was seen above, so numbers 2 to 31 add 30 more at 2 s each, about a
            // minute of virtual time. The 4 s after the loop would fit two further polls, and none
            // may come.
            for (size_t n = 2; n <= 31; ++n) ASSERT_TRUE(nextPoll(polls + n)) << n;
            driver.advance(4s);
            ASSERT_TRUE(runUntilIdle());
            EXPECT_EQ(pay->pollCount(), polls + 31);
        }
        EXPECT_EQ(noticeText(), "支付中...");
        tapNotice("gameBtn");
        // The notice does not change when the poll runs out. It is the button press that reports
        // the failure, with code 1, and closes the centre so that the next case can open a new
        // one.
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
        payToApp();
        // The same URL twice.
        const std::optional<std::string> url = paymentApp()->returnURL(c.status, "memo text");
        ASSERT_TRUE(url);
        // Both deliveries are made before pump() runs the queue, which returnFromPaymentApp would
        // not do, as it pumps after each one.
        app->sendURLFromApp(kAlipayBundle, *url);
        app->sendURLFromApp(kAlipayBundle, *url);
        pump();
        app->layoutIfNeeded();
        ASSERT_NE(payNotice(), nullptr);
        EXPECT_EQ(noticeText(), c.text);
        EXPECT_EQ(payNotice()->payStatus, c.text);
        ASSERT_TRUE(payNotice()->payError.has_value());
        // The notice keeps the payment app's own status as its code (6001 or 4000), while the host
        // is given 1 for both.
        EXPECT_EQ(payNotice()->payError->code, std::stoi(c.status));
        // payNotice() stops at the first match and would not reveal a second notice, so the covers
        // on the top window are counted one by one.
        int covers = 0;
        for (const auto& v : sdk::BRVWindowManager::topWindow()->subviews()) covers += findNotice(*v) != nullptr;
        EXPECT_EQ(covers, 1);
        driver.advance(4s);
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(pay->pollCount(), polls);  // nothing to confirm: no poll
        tapNotice("gameBtn");
        // A third delivery, after the notice has closed, must neither add a report nor bring the
        // notice back.
        app->sendURLFromApp(kAlipayBundle, *url);
        pump();
        EXPECT_EQ(payFailures, (std::vector<HostPayFailure>{{c.text, 1, "6.00"}}));
        EXPECT_EQ(payNotice(), nullptr);
    }
    EXPECT_TRUE(paids.empty());
}

TEST_F(PayFlowTest, AlipayAppWithoutReturnKeepsThePayButtonOffAndBackReportsNothing) {
    // This way also uses the Alipay app but sets isAlipayTwo and sends its order to a different
    // server path.
    pay->setPayWays({31});
    openCentre();
    EXPECT_TRUE(centre()->isAlipayTwo);
    tapPay();
    ASSERT_TRUE(waitFor([&] { return paymentApp()->lastOrder().has_value(); }));
    EXPECT_EQ(server.requests("Alipayappother/apppayios").size(), 1u);
    // The player comes back by hand.
    comeBack();
    driver.advance(5s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(payNotice(), nullptr);
    // With no result URL the outcome is unknown, so the button stays off and a second order cannot
    // be started from this centre; Back is the way out.
    EXPECT_FALSE(centre()->payBtn.lock()->isEnabled());
    EXPECT_EQ(pay->pollCount(), 0u);
    tapBack(*centre());
    // Gives the dismissal time to finish, so that the late result below meets a centre that is
    // really gone.
    driver.advance(1s);
    pump();
    EXPECT_EQ(centre(), nullptr);
    // A late result for the closed centre reports nothing either.
    returnFromPaymentApp("9000");
    driver.advance(4s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(paids.empty());
    EXPECT_TRUE(payFailures.empty());
    EXPECT_EQ(payNotice(), nullptr);
}

}  // namespace
}  // namespace velto::test
