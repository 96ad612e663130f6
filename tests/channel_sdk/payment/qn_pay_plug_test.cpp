// The payment bridge driven as a pay with the payment app goes: the order handed to the payment
// app stand-in (signed order string and the app's scheme), then the app returning to this one
// with its "safepay" URL through port/ui's open-URL entry, the facade and the payment service's
// result processing. The status table ("9000", "6001" with its memo, others; no memo, no user
// information), a URL delivered twice, a pay way other than the app pay, no step, a URL that is
// not a result, and a result that comes through the pay operation's own completion.
#include "channel_sdk/payment/qn_pay_plug.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel_sdk/api/qirn_sdk.h"
#include "port/ui/core/application.h"
#include "tests/channel_sdk/payment/payment_page_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using port::sdk::ScriptedPaymentApp;

constexpr const char* kPaymentAppId = "com.alipay.iphoneclient";
constexpr const char* kSignStr = "app_id=2021&biz_content=%7B%22out_trade_no%22%3A%2217%22%7D&sign=c2lnbg%3D%3D";

// The host app's delegate as the app shell's channel adapter answers open-URL requests.
class HostDelegate final : public ui::ApplicationDelegate {
public:
    explicit HostDelegate(sdk::QirnSDK& sdk) : sdk_(sdk) {}
    bool openURL(ui::Application&, const std::string& url, const port::Value& options) override {
        sdk_.openURLWithOptions(url, options);
        return true;
    }

private:
    sdk::QirnSDK& sdk_;
};

// A step's report as one line: "<pay way> <status> none" or "... <domain>/<code> {memo}".
std::string describe(unsigned payWay, const std::string& status, const std::optional<sdk::PayError>& error) {
    std::string line = std::to_string(payWay) + " " + status + " ";
    if (!error) return line + "none";
    line += error->domain + "/" + std::to_string(error->code) + " {";
    for (const auto& [key, value] : error->userInfo) line += key + "=" + (value.isString() ? value.asString() : "?");
    return line + "}";
}

class PayPlugTest : public PaymentPageTest {
protected:
    void SetUp() override {
        PaymentPageTest::SetUp();
        facade = std::make_unique<sdk::QirnSDK>(
            sdk::QirnSdkParts{nullptr, nullptr, nullptr, std::make_shared<sdk::QNPayPlugResults>()}, api());
        app->setDelegate(std::make_shared<HostDelegate>(*facade));
        app->registerApp("alipay", kPaymentAppId);
    }
    void TearDown() override {
        app->setDelegate(nullptr);
        facade.reset();
        PaymentPageTest::TearDown();
    }

    sdk::QNPayPlug& plug() { return sdk::QNPayPlug::sharedInstance(); }

    // An app pay as the pay flows start it, its step's reports collected.
    void startPay(unsigned payWay = 0) {
        plug().setAlipayInfo(sdk::AlipayInfo::responseWithDic(port::Dictionary{{"c", kSignStr}}));
        plug().setPayWay(payWay);
        plug().doPay([this](unsigned way, const std::string& status, const std::optional<sdk::PayError>& error) {
            reports.push_back(describe(way, status, error));
        });
    }
    // The payment app returns to the app with a result for the last order.
    bool paymentAppReturns(const std::string& status, const std::optional<std::string>& memo = std::nullopt) {
        auto url = ScriptedPaymentApp::shared()->returnURL(status, memo);
        if (!url) return false;
        return app->sendURLFromApp(kPaymentAppId, *url);
    }

    std::unique_ptr<sdk::QirnSDK> facade;
    std::vector<std::string> reports;
};

TEST_F(PayPlugTest, HandsTheSignedOrderAndTheAppSchemeToThePaymentApp) {
    startPay();
    const auto orders = ScriptedPaymentApp::shared()->orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].orderString, kSignStr);
    EXPECT_EQ(orders[0].scheme, "QirnelAliPayScheme1001");
    EXPECT_TRUE(reports.empty());
}

TEST_F(PayPlugTest, StatusTableThroughTheReturnURL) {
    struct Case {
        std::string status;
        std::optional<std::string> memo;
        std::string report;
    };
    const Case cases[] = {
        {"9000", std::nullopt, "0 充值成功 none"},
        {"9000", "处理成功", "0 充值成功 none"},
        {"6001", "用户中途取消", "0 取消充值 支付失败,用户取消支付/6001 {ErrorInfo=用户中途取消}"},
        {"6001", std::nullopt, "0 取消充值 支付失败,用户取消支付/6001 {}"},
        {"4000", "订单支付失败", "0 充值失败 支付失败/4000 {ErrorInfo=订单支付失败}"},
        {"8000", std::nullopt, "0 充值失败 支付失败/8000 {}"},
        {"6002", "网络连接出错 & 重试", "0 充值失败 支付失败/6002 {ErrorInfo=网络连接出错 & 重试}"},
        {"", std::nullopt, "0 充值失败 支付失败/0 {}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + " " + c.memo.value_or("(no memo)"));
        reports.clear();
        ScriptedPaymentApp::shared()->clear();
        startPay();
        ASSERT_TRUE(paymentAppReturns(c.status, c.memo));
        EXPECT_EQ(reports, std::vector<std::string>{c.report});
        const port::Dictionary& stored = plug().alipayResultDic();
        EXPECT_EQ(stored.count("resultStatus"), 1u);
        EXPECT_EQ(stored.count("memo"), c.memo ? 1u : 0u);
    }
}

// The bridge reports every result it is given; the payment centre guards its own single report.
TEST_F(PayPlugTest, OneURLTwiceCallsTheStepTwice) {
    startPay();
    const auto url = ScriptedPaymentApp::shared()->returnURL("6001", "用户中途取消");
    ASSERT_TRUE(url);
    ASSERT_TRUE(app->sendURLFromApp(kPaymentAppId, *url));
    ASSERT_TRUE(app->sendURLFromApp(kPaymentAppId, *url));
    const std::string cancelled = "0 取消充值 支付失败,用户取消支付/6001 {ErrorInfo=用户中途取消}";
    EXPECT_EQ(reports, (std::vector<std::string>{cancelled, cancelled}));
}

// Any pay way but the app pay starts nothing; the step is kept, so a result that still comes
// reaches it with that pay way.
TEST_F(PayPlugTest, OtherPayWayStartsNothingButKeepsTheStep) {
    startPay(2);
    EXPECT_TRUE(ScriptedPaymentApp::shared()->orders().empty());
    ASSERT_TRUE(app->sendURLFromApp(kPaymentAppId, port::sdk::paymentReturnURL("QirnelAliPayScheme1001", "9000")));
    EXPECT_EQ(reports, std::vector<std::string>{"2 充值成功 none"});
}

TEST_F(PayPlugTest, WithoutAStepTheResultIsOnlyStored) {
    ASSERT_TRUE(app->sendURLFromApp(kPaymentAppId,
                                    port::sdk::paymentReturnURL("QirnelAliPayScheme1001", "4000", "订单支付失败")));
    const port::Dictionary& stored = plug().alipayResultDic();
    ASSERT_EQ(stored.count("resultStatus"), 1u);
    EXPECT_EQ(stored.at("resultStatus").asString(), "4000");
    EXPECT_EQ(stored.at("memo").asString(), "订单支付失败");
    EXPECT_TRUE(reports.empty());
}

// What is not this game's result reaches nothing: another game's scheme, a capitalised host, a
// safepay URL without a status (logged and dropped); the result before it stays stored.
TEST_F(PayPlugTest, URLsThatAreNotOurResultReachNothing) {
    captureLog();
    startPay();
    ASSERT_TRUE(paymentAppReturns("9000"));
    ASSERT_EQ(reports.size(), 1u);
    const char* urls[] = {
        "QirnelAliPayScheme1002://safepay?resultStatus=6001",
        "QirnelAliPayScheme1001://SAFEPAY?resultStatus=6001",
        "QirnelAliPayScheme1001://safepay?memo=x",
        "QirnelAliPayScheme1001://safepay?resultStatus=60%G1",
    };
    for (const char* url : urls) app->sendURLFromApp(kPaymentAppId, url);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(plug().alipayResultDic().at("resultStatus").asString(), "9000");
    EXPECT_TRUE(logged("not a payment result"));
}

// A result that comes through the pay operation's completion is only logged: every result the
// step hears comes through the return URL.
TEST_F(PayPlugTest, CompletionOfThePayOperationOnlyLogs) {
    captureLog();
    startPay();
    ASSERT_TRUE(ScriptedPaymentApp::shared()->answerThroughCompletion(
        port::Dictionary{{"resultStatus", "9000"}, {"memo", "处理成功"}}));
    pump();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(logged("回调 = {resultStatus = 9000, memo = 处理成功}"));
}

// An answer without a signed order cannot be handed over: an ERROR line, nothing reported.
TEST_F(PayPlugTest, NoSignedOrderHandsNothingOver) {
    captureLog();
    plug().setAlipayInfo(sdk::AlipayInfo());
    plug().setPayWay(0);
    plug().doPay([this](unsigned, const std::string& status, const std::optional<sdk::PayError>&) {
        reports.push_back(status);
    });
    EXPECT_TRUE(ScriptedPaymentApp::shared()->orders().empty());
    EXPECT_TRUE(logged("no signed order"));
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace velto::test
