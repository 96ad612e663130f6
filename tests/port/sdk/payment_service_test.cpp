// The payment service's stand-in: return URLs read into results (one table of URLs and what
// they read as), the writer's URLs read back whole, and the pay operation handing orders to the
// payment app that tests play.
#include "port/sdk/payment_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto::port::sdk {
namespace {

// "status|memo", "status|(none)" without a memo, or "not a result".
std::string reading(std::string_view url) {
    // An empty optional means the reader refused the whole URL, so each refused row in the table
    // comes out as the same text, whatever the reason.
    std::optional<Dictionary> d = readPaymentReturnURL(url);
    if (!d) return "not a result";
    std::string out = (*d)[kPaymentResultStatusKey].asString() + "|";
    auto memo = d->find(kPaymentMemoKey);
    out += memo == d->end() ? "(none)" : memo->second.asString();
    // The size check catches keys that should have been skipped: one key is expected without a
    // memo, two with one. If "other=1" were kept, its row would read "9000|(none) and more keys"
    // and fail.
    if (d->size() > (memo == d->end() ? 1u : 2u)) out += " and more keys";
    return out;
}

// Splitting has to come before unescaping: in "resultStatus=90%3D00%26memo%3Dx" the only separator
// is the first "=", and the rest decodes to the status "90=00&memo=x" with no memo beside it.
// Unknown names are passed over, but a broken escape under one, as in "x=%zz", still refuses the
// URL.
TEST(PaymentReturnUrl, ReadingTable) {
    const std::string s = "QirnelAliPayScheme1001://";
    const std::pair<std::string, std::string> rows[] = {
        {s + "safepay?resultStatus=9000", "9000|(none)"},
        {s + "safepay/?resultStatus=6001&memo=%E7%94%A8%E6%88%B7%E5%8F%96%E6%B6%88", "6001|用户取消"},
        {s + "safepay?memo=a%20b+c&resultStatus=4000", "4000|a b+c"},  // "+" is a plus sign
        {s + "safepay?resultStatus=9000&memo=", "9000|"},
        {s + "safepay?resultStatus=9000&other=1&&x", "9000|(none)"},   // other names skipped
        {s + "safepay?resultStatus=9000#memo=ignored", "9000|(none)"},
        {s + "safepay?resultStatus=90%3D00%26memo%3Dx", "90=00&memo=x|(none)"},  // escapes stay data
        {s + "safepay?resultStatus", "|(none)"},                       // a name without a value is empty
        {s + "safepay?resultStatus=9000&resultStatus=6001", "not a result"},  // which would count?
        {s + "safepay?resultStatus=9000&memo=a&memo=b", "not a result"},
        {s + "safepay?memo=x", "not a result"},                        // no status
        {s + "safepay", "not a result"},
        {s + "safepay/", "not a result"},
        {s + "safepay/pay?resultStatus=9000", "not a result"},         // another path
        {s + "SAFEPAY?resultStatus=9000", "not a result"},
        {s + "safepay:80?resultStatus=9000", "not a result"},
        {s + "QIR_QUICK&u&p?resultStatus=9000", "not a result"},
        {s + "safepay?resultStatus=%E7%94", "not a result"},           // cut UTF-8
        {s + "safepay?resultStatus=%C0%80", "not a result"},           // overlong
        {s + "safepay?resultStatus=%ED%A0%80", "not a result"},        // a surrogate
        {s + "safepay?resultStatus=%4", "not a result"},               // a broken escape
        {s + "safepay?resultStatus=%zz", "not a result"},
        {s + "safepay?x=%zz&resultStatus=9000", "not a result"},
        {"safepay?resultStatus=9000", "not a result"},                 // no scheme
        {"1abc://safepay?resultStatus=9000", "not a result"},
        {"://safepay?resultStatus=9000", "not a result"},
        {"", "not a result"},
    };
    // A mismatch does not stop the loop, so one run reports every wrong row, each with its URL.
    for (const auto& [url, expected] : rows) EXPECT_EQ(reading(url), expected) << url;
}

TEST(PaymentReturnUrl, WrittenUrlsReadBackWhole) {
    // No memo and an empty memo must stay apart on the way out and back: the first row reads
    // "9000|(none)", the last just "|", from an empty status and an empty memo.
    const std::vector<std::pair<std::string, std::optional<std::string>>> results = {
        {"9000", std::nullopt},
        {"6001", std::string("用户中途取消")},
        {"4000", std::string("a&b=c%d+e f#g?h/i\n\x01")},
        {"", std::string()},
    };
    for (const auto& [status, memo] : results) {
        const std::string url = paymentReturnURL("QirnelAliPayScheme7", status, memo);
        EXPECT_TRUE(url.starts_with("QirnelAliPayScheme7://safepay?resultStatus=")) << url;
        // These characters may appear only escaped. A raw "#" would start the fragment, and the
        // third memo would come back cut off after its "f".
        EXPECT_EQ(url.find_first_of(" \n#\x01", 0), std::string::npos) << url;
        // The fallback text is the one reading() gives for a missing memo, so one comparison fits
        // rows with and without a memo.
        EXPECT_EQ(reading(url), status + "|" + memo.value_or("(none)")) << url;
    }
}

// The scripted app is shared between tests, so this test clears it before the first check and
// again at the end.
TEST(PaymentService, PayOperationHandsTheOrderToThePaymentApp) {
    PaymentService& service = PaymentService::defaultService();
    std::shared_ptr<ScriptedPaymentApp> app = ScriptedPaymentApp::shared();
    app->clear();
    EXPECT_FALSE(app->returnURL("9000"));  // nothing handed over yet

    std::vector<std::string> completions;
    // An empty order string or an empty scheme is refused with false and must not reach the app,
    // which the empty order list confirms.
    EXPECT_FALSE(service.payOrder("", "QirnelAliPayScheme1001", nullptr));
    EXPECT_FALSE(service.payOrder("out_trade_no=1", "", nullptr));
    EXPECT_TRUE(app->orders().empty());
    EXPECT_TRUE(service.payOrder("out_trade_no=1&sign=s", "QirnelAliPayScheme1001",
                                 [&](const Dictionary& d) { completions.push_back(d.at("resultStatus").asString()); }));
    // This must be an ASSERT: the lines below dereference lastOrder(), which needs an order to be
    // there.
    ASSERT_EQ(app->orders().size(), 1u);
    EXPECT_EQ(app->lastOrder()->orderString, "out_trade_no=1&sign=s");
    EXPECT_EQ(app->lastOrder()->scheme, "QirnelAliPayScheme1001");
    EXPECT_EQ(app->returnURL("9000", std::string("ok")),
              "QirnelAliPayScheme1001://safepay?resultStatus=9000&memo=ok");

    // The app returns through the URL: the result processing reads it once per delivery.
    std::vector<std::string> results;
    auto keep = [&](const Dictionary& d) { results.push_back(d.at("resultStatus").asString()); };
    EXPECT_TRUE(service.processOrderWithPaymentResult(*app->returnURL("6001"), keep));
    EXPECT_TRUE(service.processOrderWithPaymentResult(*app->returnURL("6001"), keep));
    // A URL without a status gives false and leaves the handler uncalled, so the results hold just
    // the two "6001" entries.
    EXPECT_FALSE(service.processOrderWithPaymentResult("QirnelAliPayScheme1001://safepay", keep));
    EXPECT_EQ(results, (std::vector<std::string>{"6001", "6001"}));
    EXPECT_TRUE(completions.empty());  // the pay operation's completion is a separate road

    // The completion handed to payOrder runs inside this call, so its status can be checked on the
    // next line. It writes to a local vector and must not run after the test has returned.
    EXPECT_TRUE(app->answerThroughCompletion({{"resultStatus", "9000"}}));
    EXPECT_EQ(completions, (std::vector<std::string>{"9000"}));
    app->clear();
}

TEST(PaymentService, AnotherPaymentAppTakesTheOrders) {
    struct Recorder : PaymentApp {
        std::vector<std::string> orders;
        void openOrder(PaymentOrder order) override { orders.push_back(order.orderString + " " + order.scheme); }
    };
    auto recorder = std::make_shared<Recorder>();
    PaymentService& service = PaymentService::defaultService();
    ScriptedPaymentApp::shared()->clear();
    service.setPaymentApp(recorder);
    service.payOrder("o", "S1", nullptr);
    // Null puts the scripted app back: "p" lands there, while the recorder keeps only "o S1".
    service.setPaymentApp(nullptr);
    service.payOrder("p", "S1", nullptr);
    EXPECT_EQ(recorder->orders, (std::vector<std::string>{"o S1"}));
    // The count of one also shows that "o" went to the recorder alone and not to both apps.
    ASSERT_EQ(ScriptedPaymentApp::shared()->orders().size(), 1u);
    EXPECT_EQ(ScriptedPaymentApp::shared()->lastOrder()->orderString, "p");
    ScriptedPaymentApp::shared()->clear();
}

}  // namespace
}  // namespace velto::port::sdk
