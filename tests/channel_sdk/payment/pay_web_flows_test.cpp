// The web pays through the facade: the H5 pays' order keys, the page fetched without a Referer,
// the return by back or by becoming active to the waiting notice over the centre (in pixels) and
// the poll by this pay's order number (at once, every 2 s, 31 requests at most, an earlier paid
// order confirming nothing, a server that ignores the number still confirming), both notice
// buttons and the box page; the official WeChat order and its page request; and no secret in the
// logs or the app's files after a login and pays. (The engine's web view runs here, so these
// stay out of the ThreadSanitizer run.)
#include "tests/channel_sdk/payment/pay_flows_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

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
        const size_t pages = pay->pageRequests().size(), polls = pay->pollCount();
        openCentre();
        auto before = screen("centre.png");
        ASSERT_TRUE(before);

        payToPage(pages);
        EXPECT_FALSE(centre()->payBtn.lock()->isEnabled());
        const ChannelRequest order = lastRequest("H5pay/pay");
        EXPECT_EQ(order.text("z"), c.payType);
        EXPECT_EQ(order.text("p"), "6.00");
        EXPECT_EQ(order.text("xx"), "0.90");
        EXPECT_EQ(order.text("b"), "5.4");
        EXPECT_FALSE(order.fields.count("cid"));
        EXPECT_EQ(payPage()->title(), c.title);
        EXPECT_FALSE(payPage()->isGFWXH5);
        const ChannelRequest page = pay->pageRequests().back();
        EXPECT_EQ(page.header("Referer"), "");
        EXPECT_NE(page.query.find(lastOrderNumber()), std::string::npos);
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
        EXPECT_EQ(payNotice()->payStatus, "支付失败");
        EXPECT_EQ(payNotice()->payError, (sdk::PayError{"支付失败", 1, {}}));
        const ChannelRequest poll = lastRequest("Pay/getUserSuccess");
        EXPECT_EQ(poll.text("z"), kUser);
        EXPECT_EQ(poll.text("x"), lastOrderNumber());

        // The centre at 80 % around the notice, its bar too (its back button is under the cover);
        // the notice white in the middle of the screen.
        auto shot = screen("notice.png");
        ASSERT_TRUE(shot);
        for (ui::Point p : {ui::Point{20, 330}, ui::Point{187, 150}, ui::Point{187, 620}, ui::Point{100, 40}}) {
            const uint32_t was = before->at(p.x, p.y), now = shot->at(p.x, p.y);
            for (int s : {24, 16, 8})
                EXPECT_NEAR(double(uint8_t(now >> s)), uint8_t(was >> s) * 0.8, 2.0)
                    << "at " << p.x << "," << p.y << " was 0x" << std::hex << was << " now 0x" << now;
        }
        EXPECT_TRUE(nearRgb(shot->at(70, 333.5 - 60), 0xFFFFFF));
        EXPECT_TRUE(nearRgb(shot->at(300, 333.5 + 60), 0xFFFFFF));

        // Paid by the third poll: the notice turns, the poll stops.
        pay->payAtPoll(int(polls) + 3);
        ASSERT_TRUE(nextPoll(polls + 2));
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(noticeText(), "支付中...");
        ASSERT_TRUE(nextPoll(polls + 3));
        ASSERT_TRUE(waitFor([&] { return noticeText() == "支付成功"; }));
        EXPECT_EQ(payNotice()->payStatus, "支付成功");
        EXPECT_EQ(payNotice()->payError, std::nullopt);
        for (int i = 0; i < 3; ++i) driver.advance(2s);
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(pay->pollCount(), polls + 3);
        EXPECT_TRUE(paids.empty());
        EXPECT_TRUE(payFailures.empty());

        tapNotice("gameBtn");
        EXPECT_EQ(paids, (std::vector<HostPaid>{{"支付成功", "6.00"}}));
        EXPECT_TRUE(payFailures.empty());
        EXPECT_EQ(centre(), nullptr);
        EXPECT_EQ(payNotice(), nullptr);
        EXPECT_FALSE(sdk::BRVHelperBtn::shared()->isHidden());
        pay->payAtPoll(0);
    }
}

TEST_F(PayFlowTest, UnconfirmedPayPollsThirtyOneTimesInSixtySecondsAndAnEarlierPaidOrderConfirmsNothing) {
    pay->setPayWays({2});
    // An earlier order of the player, paid.
    openCentre();
    payToPage();
    const std::string earlier = lastOrderNumber();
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
    for (size_t n = 2; n <= 31; ++n) ASSERT_TRUE(nextPoll(polls + n)) << n;
    // 60 s after the first request: the 31st; from then on nothing.
    for (int i = 0; i < 5; ++i) driver.advance(2s);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(pay->pollCount(), polls + 31);
    std::set<std::string> asked;
    auto all = server.requests("Pay/getUserSuccess");
    for (size_t i = polls; i < all.size(); ++i) asked.insert(all[i].text("x"));
    EXPECT_EQ(asked, (std::set<std::string>{lastOrderNumber()}));
    EXPECT_EQ(noticeText(), "支付中...");

    tapNotice("gameBtn");
    EXPECT_EQ(payFailures, (std::vector<HostPayFailure>{{"支付失败", 1, "6.00"}}));
    EXPECT_EQ(paids.size(), 1u);
    EXPECT_EQ(centre(), nullptr);
}

TEST_F(PayFlowTest, ServerThatIgnoresTheOrderNumberStillConfirmsByUser) {
    pay->setPayWays({2});
    pay->setPollReadsOrderNumber(false);
    pay->payAtPoll(2);
    openCentre();
    payToPage();
    tapBack(*payPage());
    ASSERT_TRUE(waitFor([&] { return pay->pollCount() == 1; }));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(noticeText(), "支付中...");
    ASSERT_TRUE(nextPoll(2));
    ASSERT_TRUE(waitFor([&] { return noticeText() == "支付成功"; }));
    EXPECT_EQ(lastRequest("Pay/getUserSuccess").text("x"), lastOrderNumber());
    tapNotice("gameBtn");
    EXPECT_EQ(paids, (std::vector<HostPaid>{{"支付成功", "6.00"}}));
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
        const size_t opened = app->openedURLs().size();
        openCentre();
        payToPage(pay->pageRequests().size());
        const size_t polls = pay->pollCount();
        tapBack(*payPage());
        ASSERT_TRUE(waitFor([&] { return payNotice() != nullptr && pay->pollCount() == polls + 1; }));
        EXPECT_EQ(noticeText(), "支付中...");
        tapNotice("applyBtn");
        EXPECT_EQ(payFailures, (std::vector<HostPayFailure>{{"支付失败", 1, "6.00"}}));
        EXPECT_EQ(centre(), nullptr);
        EXPECT_EQ(payNotice(), nullptr);
        if (c.opens) {
            ASSERT_EQ(app->openedURLs().size(), opened + 1);
            EXPECT_EQ(app->openedURLs().back(), *c.box);
        } else {
            EXPECT_EQ(app->openedURLs().size(), opened);
        }
        EXPECT_TRUE(app->receivedURLs("otherapp").empty());
        // The poll ended with the centre.
        for (int i = 0; i < 3; ++i) driver.advance(2s);
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(pay->pollCount(), polls + 1);
    }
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
        ASSERT_EQ(server.requests(c.path).size(), 1u);
        const ChannelRequest order = server.requests(c.path).back();
        EXPECT_EQ(order.text("z"), "wx");
        EXPECT_EQ(order.text("x"), lastOrderNumber());
        EXPECT_EQ(payPage()->title(), "微信支付");
        EXPECT_TRUE(payPage()->isGFWXH5);
        const ChannelRequest page = pay->pageRequests().back();
        EXPECT_EQ(page.method, "GET");
        EXPECT_EQ(page.header("Referer"), vale->sdkSettings().referer());
        EXPECT_FALSE(page.header("Referer").empty());
        tapBack(*payPage());
        ASSERT_TRUE(waitFor([&] { return payNotice() != nullptr && pay->pollCount() > 0; }));
        tapNotice("gameBtn");
    }
    EXPECT_EQ(payFailures.size(), 2u);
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
    centre()->doGFAlipay();
    tapPay();
    ASSERT_TRUE(waitFor([&] { return paymentApp()->lastOrder().has_value(); }));
    returnFromPaymentApp("6001");
    tapNotice("gameBtn");
    EXPECT_EQ(paids.size(), 1u);
    EXPECT_EQ(payFailures.size(), 1u);
    expectNoSecretsLeaked();
}

}  // namespace
}  // namespace velto::test
