// The web pay page against the channel platform's pay pages, served by the stand-in over HTTPS
// on 127.0.0.1 and trusted through the settings' anchors: the request each kind of page makes as
// the server recorded it (the official WeChat page by GET with the channel's Referer and its
// address escaped only where needed; the H5 page without a Referer), the indicator that stops
// when the page has loaded, and the return step that runs once each time the application
// becomes active and once on back, and no more once the page is gone.
#include "channel_sdk/payment/qn_web_pay_vc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel_sdk/api/pay_api.h"
#include "channel_sdk/api/sdk_settings.h"
#include "channel_sdk/ui/qn_navigation_controller.h"
#include "port/ui/core/application.h"
#include "tests/channel_sdk/payment/payment_page_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace webview = port::webview;

sdk::PayOrderArgs orderArgs(const std::string& number) {
    sdk::PayOrderArgs o;
    o.money = "6.00";
    o.realMoney = "5.4";
    o.orderNumber = number;
    o.discount = "0.90";
    o.roleId = "r1";
    o.serverId = "s1";
    o.productName = "钻石";
    o.productDesc = "60 钻石";
    return o;
}

class WebPayPageTest : public PaymentPageTest {
protected:
    void SetUp() override {
        PaymentPageTest::SetUp();
        if (HasFatalFailure()) return;
        home = std::make_shared<ui::ViewController>();
        nav = std::make_shared<sdk::QNNavigationController>(home);
        window->setRootViewController(nav);
        app->layoutIfNeeded();
    }
    void TearDown() override {
        PaymentPageTest::TearDown();
        nav.reset();
        home.reset();
    }

    // The page address the platform answers to an order made through the payment API: an H5
    // order ("H5pay/pay") or an official WeChat one ("Wxh5other/h5pay").
    std::string orderPage(bool officialWeChat, const std::string& number) {
        std::optional<std::string> url;
        auto success = [&](const sdk::NotifyServer& n) { url = n.url.textOr(); };
        auto failed = [&](const sdk::ReplyField& m) { ADD_FAILURE() << "order refused: " << m.textOr(); };
        if (officialWeChat) sdk::QNPayAPI::doWxPayWithMoney(api(), orderArgs(number), "Wxh5other/h5pay", success, failed);
        else sdk::QNPayAPI::doH5PayWithMoney(api(), orderArgs(number), "zfb", success, failed);
        EXPECT_TRUE(driver.pumpUntil([&] { return url.has_value(); }, kRealTimeBound));
        return url.value_or("");
    }

    // The page as an opener pushes it, its return step counted.
    std::shared_ptr<sdk::QNWebPayVC> push(const std::string& url, bool officialWeChat) {
        auto page = std::make_shared<sdk::QNWebPayVC>();
        page->setApi(&api());
        page->url = url;
        page->isGFWXH5 = officialWeChat;
        page->webViewCallBack = [this](sdk::QNWebPayVC&) { ++returns; };
        page->setTitle("支付");
        nav->pushViewController(page, true);
        driver.advance(500ms);  // the push animation
        app->layoutIfNeeded();
        return page;
    }

    static ui::View& backButton(sdk::QNWebPayVC& page) {
        auto item = page.navigationItem().leftBarButtonItem;
        EXPECT_TRUE(item && item->customView && !item->customView->subviews().empty());
        return *item->customView->subviews().front();
    }

    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<sdk::QNNavigationController> nav;
    int returns = 0;
};

TEST_F(WebPayPageTest, EachKindOfPageIsRequestedAsTheServerExpects) {
    std::string why;
    if (!webview::webEngineAvailable(&why)) GTEST_SKIP() << why;
    const std::string referer = vale().sdkSettings().referer();
    ASSERT_EQ(referer, "127.0.0.1:" + std::to_string(server.port()) + "://");

    struct Case {
        std::string name;
        bool officialWeChat;
        std::string suffix;          // added to the platform's address
        std::string expectedSuffix;  // as the request target carries it
        std::string referer;
    };
    const Case cases[] = {
        {"H5 page: a plain request", false, "", "", ""},
        {"official WeChat page: GET with the channel's Referer", true, "", "", referer},
        // Only what cannot stand in a URL is escaped; an escape already there is left alone.
        {"official WeChat page with text that must be escaped", true, "&note=支付 1%26|x", "&note=%E6%94%AF%E4%BB%98%201%26%7Cx",
         referer},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        const std::string url = orderPage(c.officialWeChat, "1700000000000" + std::to_string(++n));
        ASSERT_FALSE(url.empty());
        auto page = push(url + c.suffix, c.officialWeChat);
        ASSERT_TRUE(page->isViewLoaded());
        EXPECT_TRUE(page->avi().isAnimating());
        ASSERT_TRUE(driver.pumpUntil([&] { return platform->pageRequests().size() == 1; }, 20s));
        const ChannelRequest request = platform->pageRequests().front();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Referer"), c.referer);
        EXPECT_EQ(request.target, url.substr(url.find("/paypage")) + c.expectedSuffix);
        // Loaded over the stand-in's own authority: the indicator stops.
        ASSERT_TRUE(driver.pumpUntil([&] { return !page->avi().isAnimating(); }, 20s));
        EXPECT_EQ(page->pageRequest().timeout, c.officialWeChat ? sdk::QNWebPayVC::kGFWXH5Timeout
                                                                : webview::Request().timeout);
        nav->popViewController(false);
        app->layoutIfNeeded();
    }
    EXPECT_EQ(returns, 0);
}

// The stand-in's certificate is signed by a test authority that only the settings' anchors name:
// without them the page is refused (logged, the indicator still turning), with them it loads.
TEST_F(WebPayPageTest, PagesAreTrustedThroughTheSettingsAnchorsOnly) {
    std::string why;
    if (!webview::webEngineAvailable(&why)) GTEST_SKIP() << why;
    captureLog();
    const std::string url = orderPage(false, "17000000000001");
    port::Dictionary plist = qnPlistFor(server);
    plist["QIRNEL_TRUST_ANCHORS"] = "";
    ServerApp withoutAnchors(server, &plist);

    auto page = std::make_shared<sdk::QNWebPayVC>();
    page->setApi(withoutAnchors.api.get());
    page->url = url;
    nav->pushViewController(page, false);
    app->layoutIfNeeded();
    ASSERT_TRUE(driver.pumpUntil([&] { return logged("加载失败"); }, 20s));
    EXPECT_TRUE(page->avi().isAnimating());
    EXPECT_TRUE(platform->pageRequests().empty());
    nav->popViewController(false);

    auto trusted = push(url, false);
    ASSERT_TRUE(driver.pumpUntil([&] { return !trusted->avi().isAnimating(); }, 20s));
    EXPECT_EQ(platform->pageRequests().size(), 1u);
}

// Laid over the whole page: the web view fills it, the red indicator sits at the middle of the
// screen (100 x 100, 80 points above its centre).
TEST_F(WebPayPageTest, WebViewFillsThePageAndTheIndicatorIsRedAtTheScreenMiddle) {
    auto page = push(platform->pageUrl("17000000000001"), false);
    EXPECT_EQ(page->webView().frame(), page->view()->bounds());
    EXPECT_EQ(page->webView().superview(), page->view().get());
    EXPECT_EQ(page->avi().superview(), page->view().get());
    EXPECT_EQ(page->avi().frame(), ui::Rect(375 * 0.5 - 50, 667 * 0.5 - 80, 100, 100));
    EXPECT_EQ(page->avi().color(), (ui::Color{1, 0, 0, 1}));
    EXPECT_FALSE(page->shouldAutorotate());
}

// Coming back from the payment app and pressing back each run the return step once; the page
// stays where it is (the step decides). A page that cannot load is only logged. A step that pops the page releases it, and then a new
// return to the application calls nothing.
TEST_F(WebPayPageTest, ReturnStepRunsOnceOnBecomingActiveAndOnBack) {
    captureLog();
    // The page never comes: the load times out after 60 s.
    server.answer(ChannelPayPlatform::kPayPagePath, ChannelAnswer::raw("<html></html>").heldBy("page"));
    std::weak_ptr<sdk::QNWebPayVC> weak;
    {
        auto page = push(platform->pageUrl("17000000000001"), false);
        weak = page;
        // A page that cannot load is logged as a failure only, without its address, and the
        // indicator keeps turning.
        ASSERT_TRUE(driver.pumpUntil([&] { return !platform->pageRequests().empty(); }, 20s));
        driver.advance(59s);
        EXPECT_FALSE(logged("加载失败"));
        driver.advance(1s);
        EXPECT_TRUE(logged("加载失败"));
        EXPECT_FALSE(logged("paypage"));
        EXPECT_TRUE(page->avi().isAnimating());
        ASSERT_EQ(returns, 0);

        app->resignActive();
        EXPECT_EQ(returns, 0);
        app->becomeActive();
        EXPECT_EQ(returns, 1);
        app->becomeActive();  // already active: no notification
        EXPECT_EQ(returns, 1);

        tap(backButton(*page));
        EXPECT_EQ(returns, 2);
        EXPECT_EQ(nav->topViewController(), page.get());

        // The opener's own step, as the payment centre's: it pops the page.
        page->webViewCallBack = [this](sdk::QNWebPayVC& p) {
            ++returns;
            p.navigationController()->popViewController(true);
        };
    }
    app->resignActive();
    app->becomeActive();
    EXPECT_EQ(returns, 3);
    driver.advance(1s);
    app->layoutIfNeeded();
    EXPECT_EQ(nav->topViewController(), home.get());
    EXPECT_TRUE(weak.expired());

    app->resignActive();
    app->becomeActive();
    EXPECT_EQ(returns, 3);
}

TEST(EscapeForURL, EscapesOnlyWhatCannotStandInAURL) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"https://wx.example/pay?a=1&b=x_y-z.~!$'()*+,;=:@/?#f", "https://wx.example/pay?a=1&b=x_y-z.~!$'()*+,;=:@/?#f"},
        {"https://wx.example/pay?u=a%2Fb%e6", "https://wx.example/pay?u=a%2Fb%e6"},
        {"https://wx.example/pay?n=支付", "https://wx.example/pay?n=%E6%94%AF%E4%BB%98"},
        {"https://wx.example/p q\"<>\\^`{|}", "https://wx.example/p%20q%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"https://wx.example/?p=100%&q=%4g&r=%", "https://wx.example/?p=100%25&q=%254g&r=%25"},
        {std::string("a\tb\nc\x7f", 6), "a%09b%0Ac%7F"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sdk::escapeForURL(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velto::test
