// The payment calls as one table against the channel server stand-in with its pay rows: the
// request each one sends (decoded by the server's own codec, or parsed as a form), and for an
// accepted reply, a refused one and no reply at all the one callback it makes, with the balances
// the coin-currency pays leave behind. Then what the table cannot show in one row: absent state,
// the pay-way pick, the placeholders, and the result poll by order number.
#include "channel_sdk/api/pay_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "channel_sdk/api/transports.h"
#include "port/base/json.h"
#include "port/device/identifiers.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/support/channel_pay_platform.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

using namespace channel_sdk;
using port::Dictionary;
using port::Value;

// Sets an absent field apart from an empty text. Numbers and texts look the same in these lines,
// so the number 100 and the text "100" both show as 100.
std::string show(const ReplyField& f) { return f.present() ? f.textOr() : "(absent)"; }
// Non-null values are shown as JSON, so a text would appear in quotes, and a value that can't be
// written as "?".
std::string show(const Value& v) { return v.isNull() ? "(absent)" : port::writeJson(v).value_or("?"); }

// Unwraps the parse at once, so the literal has to be valid JSON; there is no branch for a
// failure.
Value json(const char* text) { return port::parseJson(text).value(); }

// Every callback a call made, one line each; each must run on the thread that pumps the main
// queue.
struct Calls {
    std::vector<std::string> lines;
    // Taken when the object is built, so a Calls has to be created on the test's own thread, the
    // one that later pumps the queue.
    std::thread::id mainThread = std::this_thread::get_id();

    void note(std::string line) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread) << line;
        lines.push_back(std::move(line));
    }
    // This and the helpers below capture the object's address: a Calls must stay in place, neither
    // copied nor destroyed, until the last callback has run.
    QNPayAPI::MessageFailure message() {
        return [this](const ReplyField& m) { note("failed " + show(m)); };
    }
    // The line shows the message first and the code after it, as in "failed 冻结 3".
    QNPayAPI::CodedFailure coded() {
        return [this](const ReplyField& m, const ReplyField& c) { note("failed " + show(m) + " " + show(c)); };
    }
    // Shows messge and not mesage: NotifyServer has both properties, and the accepted replies put
    // their text in the first.
    std::function<void(const NotifyServer&)> notify() {
        return [this](const NotifyServer& n) { note("success url=" + show(n.url) + " messge=" + show(n.messge)); };
    }
    std::function<void(const AlipayInfo&)> alipay() {
        return [this](const AlipayInfo& a) { note("success sign=" + show(a.signStr)); };
    }
    std::function<void(const PtbPay&)> ptb() {
        return [this](const PtbPay& p) { note("success " + show(p.mesage) + " " + show(p.orderID)); };
    }
    // Writes the same line as ptb(), but the voucher and star pays report a type of their own, so
    // the callback can't be shared.
    std::function<void(const DiscountPayWay&)> discount() {
        return [this](const DiscountPayWay& p) { note("success " + show(p.mesage) + " " + show(p.orderID)); };
    }
    std::function<void(const Value&)> value() {
        return [this](const Value& v) { note("success " + show(v)); };
    }
};

// The expected requests, the pay page address and the signed text in the table all contain this
// number, so they change with it.
const std::string kOrderNumber = "17000000000001234";

// The three amounts differ, so that a swap shows: money 6.00, realMoney 5.4 and discount 0.90 go
// out under "p", "b" and "xx". cpExtend contains "&" and "=", the separators of a form body, which
// must arrive as part of the value. No cid is set, and the expected requests then have no "cid"
// key.
PayOrderArgs sampleOrder() {
    PayOrderArgs o;
    o.money = "6.00";
    o.realMoney = "5.4";
    o.orderNumber = kOrderNumber;
    o.discount = "0.90";
    o.roleId = "r1";
    o.serverId = "s1";
    o.productName = "钻石";
    o.productDesc = "60 钻石";
    o.cpExtend = "ext&=1";
    return o;
}

// Whole coin amounts. The platform takes realMoney, not money: 100 coins less 54 leaves 46.
PayOrderArgs coinOrder() {
    PayOrderArgs o = sampleOrder();
    o.money = "60";
    o.realMoney = "54";
    return o;
}

// Priced in yuan while the voucher and star balances count hundredths: a realMoney of 8 costs 800.
PayOrderArgs voucherOrder() {
    PayOrderArgs o = sampleOrder();
    o.money = "10.00";
    o.realMoney = "8";
    o.cid = "c9";
    return o;
}

// Coins, vouchers and stars, in that order. 1000 vouchers read back as 10.00. The stars are 500,
// less than the 800 that voucherOrder costs, so the star pay is refused for lack of balance.
const PayBalances kBalances{100, 1000, 500};

// One call with one server answer, and all that must follow from it. A row is independent of the
// others, since the test builds a fresh platform and app for each.
struct Row {
    std::string name;
    // Has to match the path the call really uses, because the row's answer is installed under it.
    std::string path;
    ChannelTransport transport;
    std::function<void(ApiServices&, Calls&)> call;
    Dictionary request;                   // without the advertising identifier
    // Kept out of `request` because the identifier is known only at run time. Order calls and coin
    // purchases send it as "h" and the coin-currency pays as "c"; most queries don't send it.
    const char* adIdKey;                  // its key, or nullptr
    std::optional<ChannelAnswer> answer;  // over the platform's row; nothing: the platform answers
    // Compared as a whole list, so a second callback fails the row just as a wrong one does.
    std::vector<std::string> expected;
    // By default unchanged, so the refused and cut rows also check that nothing was deducted.
    PayBalances balances = kBalances;     // after the call
};

// Needs the running server because the expected pay page addresses begin with its origin.
std::vector<Row> rows(const ChannelServer& server) {
    // Keys in `more` win over those in `base`, so a variant restates only what differs. `base` is
    // a copy, and the shared dictionaries stay as they are.
    auto with = [](Dictionary base, const Dictionary& more) {
        for (const auto& [k, v] : more) base[k] = v;
        return base;
    };
    // The fields shared by the web and app orders. "c" and "tr" are the names set by loggedInApp;
    // "f", "j" and "k" are not in the order either and have to come from the app's own set-up.
    const Dictionary web{{"p", "6.00"},  {"xx", "0.90"}, {"b", "5.4"},    {"c", "u1"},     {"d", "r1"},
                         {"e", "s1"},    {"f", "1001"},  {"x", kOrderNumber}, {"y", "60 钻石"}, {"j", "77"},
                         {"k", "agent-9"}, {"tr", "sub1"}, {"l", "钻石"},      {"n", "ext&=1"}, {"os", "ios"}};
    const Dictionary h5 = with(web, {{"z", "zfb"}});
    // The same fields as the web order: the two calls differ in path and transport, not in what
    // they say.
    const Dictionary app = with(web, {{"z", "zfb"}});
    const Dictionary wx = with(web, {{"z", "wx"}});
    // The coin-currency pays put the role id under "x": the order number is not sent.
    const Dictionary coinBase{{"d", "77"}, {"e", "agent-9"}, {"f", "u1"},  {"x", "r1"},     {"y", "ext&=1"},
                              {"j", "1001"}, {"k", "钻石"},   {"tr", "sub1"}, {"h", "s1"}, {"l", "60 钻石"}, {"os", "ios"}};
    // Only the coin pay sends the discount as "xx"; the voucher and star pays leave it out and add
    // "cid".
    const Dictionary ptb = with(coinBase, {{"z", "ptb"}, {"p", "60"}, {"xx", "0.90"}, {"b", "54"}});
    const Dictionary djq = with(coinBase, {{"z", "djq"}, {"p", "10.00"}, {"b", "8"}, {"cid", "c9"}});
    // Differs from the voucher pay in "z" alone.
    const Dictionary stars = with(djq, {{"z", "xb"}});
    // A coin purchase sends the amount under "b" and no order number; the expected answers show
    // the number P1, which comes from the server's side.
    const Dictionary buyAli{{"z", "zfb"}, {"b", "12.0"}, {"c", "u1"}, {"os", "ios"}, {"j", "1001"}, {"k", "agent-9"}};
    const Dictionary buyWx = with(buyAli, {{"z", "wx"}});

    using C = ChannelTransport;
    // A status of 11 goes to the failure callback with "11" itself as the message, even when the
    // reply also carries an address. That holds for this call and for the app and WeChat orders.
    auto h5Call = [](ApiServices& a, Calls& c) {
        QNPayAPI::doH5PayWithMoney(a, sampleOrder(), "zfb", c.notify(), c.message());
    };
    // The order differs from the plain one only in cid, and the request gains just the "cid" key.
    auto h5CouponCall = [](ApiServices& a, Calls& c) {
        PayOrderArgs o = sampleOrder();
        o.cid = "42";
        QNPayAPI::doH5PayWithMoney(a, o, "zfb", c.notify(), c.message());
    };
    // The caller passes the path for this call and the WeChat one, so the text here and the path
    // in their rows have to agree.
    auto appCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::doAlipayAppPayWithMoney(a, sampleOrder(), "Alipayappother/apppayios", c.alipay(), c.message());
    };
    auto wxCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::doWxPayWithMoney(a, sampleOrder(), "Wxh5other/h5pay", c.notify(), c.message());
    };
    // The coin-currency pays use the coded failure: a refusal hands over the reply's status after
    // its text, and a missing reply hands over 501.
    auto ptbCall = [](ApiServices& a, Calls& c) { QNPayAPI::doPtbPayWithMoney(a, coinOrder(), c.ptb(), c.coded()); };
    auto djqCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::doDjqPayWithMoney(a, voucherOrder(), c.discount(), c.coded());
    };
    auto starsCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::doStarsPayWithMoney(a, voucherOrder(), c.discount(), c.coded());
    };
    auto buyAliCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::doBuyPtbByAlipayWithMoney(a, "12.0", c.alipay(), c.message());
    };
    auto buyWxCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::doBuyPtbByWxWithMoney(a, "12.0", c.notify(), c.message());
    };
    // A real 1.0 counts as status 1: that row succeeds with an absent balance because its reply
    // has no "b".
    auto ttbCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::GetMyPtbMoneyWithsuccess(
            a, [&c](const GetMyPtbResult& r) { c.note("success " + show(r.ptb)); }, c.message());
    };
    auto djqBalanceCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::GetMyDiscountMoneyWithsuccess(
            a, [&c](const GetMyDiscountResult& r) { c.note("success " + show(r.discountNum)); }, c.message());
    };
    // The refused row sends a code of 1.5, which must not be cut down to an accepted 1.
    auto kefuCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::GetServiceQQAndPhonesuccess(
            a, [&c](const HelpQQAndTel& r) { c.note("success " + show(r.QQ) + " " + show(r.TEL)); }, c.message());
    };
    auto recordsCall = [](ApiServices& a, Calls& c) {
        QNPayAPI::payRecordsWithStatus(
            a, "2", "3",
            [&c](const OrderRecords& r) {
                // The list is optional and may be empty, so both are checked before the first
                // element is read; without records the line would be "success 0 ".
                c.note("success " + std::to_string(r.dataArray ? r.dataArray->size() : 0) + " " +
                       (r.dataArray && !r.dataArray->empty() ? show((*r.dataArray)[0].amount) : ""));
            },
            c.message());
    };
    // Success hands over the "d" of the first way whose "z" is 2, as a number or a text. In the
    // accepted row the entry with "z" 1 is skipped, {"n":"支付宝"} is taken, and the later match is
    // ignored. With no match the call fails with the reply's "msg", which is absent in the
    // empty-list row.
    auto waysCall = [](ApiServices& a, Calls& c) { QNPayAPI::GetPayWayssuccess(a, c.value(), c.message()); };
    auto detailCall = [](ApiServices& a, Calls& c) { QNPayAPI::getGameDetailInfosuccess(a, c.value(), c.message()); };

    const Dictionary ttb{{"z", "77"}, {"b", "u1"}};
    const Dictionary djqBalance{{"z", "77"}, {"b", "u1"}, {"c", "1001"}};
    const Dictionary kefu{{"z", "77"}};
    // User and game id sit the other way round than in the balance queries: "z" is u1 and "b" is
    // 77. "c" and "d" are the two arguments the call was given.
    const Dictionary records{{"z", "u1"}, {"b", "77"}, {"c", "2"}, {"d", "3"}};
    const Dictionary ways{{"z", "77"}, {"b", "1001"}, {"os", "ios"}};
    const Dictionary detail{{"z", "77"}, {"b", "1001"}};

    const std::string page = server.origin() + ChannelPayPlatform::kPayPagePath + "?order=" + kOrderNumber;
    // The amount in the signed text is realMoney, 5.4, and not the list price of 6.00.
    const std::string sign = "out_trade_no=" + kOrderNumber + "&total_amount=5.4&sign=stand-in";
    // The server closes without replying. The expected texts differ by kind: orders and purchases
    // report a server error, the queries that the server can't be reached.
    const ChannelAnswer cut = ChannelAnswer::cut();
    auto answer = [](const char* text) { return ChannelAnswer::dictionary(json(text)); };
    // An empty answer, {}, leaves the row to the platform, which checks and books the order; an
    // explicit answer replaces its reply. Fields run in the order of Row, and the trailing
    // balances are given only where a pay succeeds.
    return {
        {"h5 accepted", "H5pay/pay", C::Coded, h5Call, h5, "h", {}, {"success url=" + page + " messge=下单成功"}},
        {"h5 with a coupon", "H5pay/pay", C::Coded, h5CouponCall, with(h5, {{"cid", "42"}}), "h", {},
         {"success url=" + page + " messge=下单成功"}},
        {"h5 free", "H5pay/pay", C::Coded, h5Call, h5, "h", answer(R"({"z":"11","c":"http://x"})"), {"failed 11"}},
        {"h5 refused", "H5pay/pay", C::Coded, h5Call, h5, "h", answer(R"({"z":0,"b":"订单异常"})"),
         {"failed 订单异常"}},
        {"h5 cut", "H5pay/pay", C::Coded, h5Call, h5, "h", cut, {"failed 服务器错误"}},
        {"alipay app accepted", "Alipayappother/apppayios", C::Form, appCall, app, "h", {},
         {"success sign=" + sign}},
        {"alipay app free", "Alipayappother/apppayios", C::Form, appCall, app, "h", answer(R"({"z":11})"),
         {"failed 11"}},
        {"alipay app refused", "Alipayappother/apppayios", C::Form, appCall, app, "h",
         answer(R"({"z":0,"b":"关闭"})"), {"failed 关闭"}},
        {"alipay app cut", "Alipayappother/apppayios", C::Form, appCall, app, "h", cut, {"failed 服务器错误"}},
        {"wx accepted", "Wxh5other/h5pay", C::Coded, wxCall, wx, "h", {}, {"success url=" + page + " messge=(absent)"}},
        {"wx free", "Wxh5other/h5pay", C::Coded, wxCall, wx, "h", answer(R"({"code":11})"), {"failed 11"}},
        {"wx refused", "Wxh5other/h5pay", C::Coded, wxCall, wx, "h", answer(R"({"code":0,"msg":"维护中"})"),
         {"failed 维护中"}},
        {"wx not a dictionary", "Wxh5other/h5pay", C::Coded, wxCall, wx, "h", answer(R"([1])"),
         {"failed 服务器错误"}},
        {"wx cut", "Wxh5other/h5pay", C::Coded, wxCall, wx, "h", cut, {"failed 服务器错误"}},
        {"coins accepted", "Ttbpaynew/ttbnew", C::Coded, ptbCall, ptb, "c", {}, {"success 支付成功 T1"},
         {46, 1000, 500}},
        {"coins refused", "Ttbpaynew/ttbnew", C::Coded, ptbCall, ptb, "c", answer(R"({"z":"3","c":"冻结"})"),
         {"failed 冻结 3"}},
        {"coins cut", "Ttbpaynew/ttbnew", C::Coded, ptbCall, ptb, "c", cut, {"failed 服务器错误 501"}},
        {"vouchers accepted", "Ttbpaynew/djqpay", C::Coded, djqCall, djq, "c", {}, {"success 支付成功 T1"},
         {100, 200, 500}},
        {"vouchers cut", "Ttbpaynew/djqpay", C::Coded, djqCall, djq, "c", cut, {"failed 服务器错误 501"}},
        {"stars short", "Ttbpaynew/starcoinpay", C::Coded, starsCall, stars, "c", {}, {"failed 余额不足 2"}},
        {"stars cut", "Ttbpaynew/starcoinpay", C::Coded, starsCall, stars, "c", cut, {"failed 服务器错误 501"}},
        {"buy by alipay", "Alipay/alipay", C::Coded, buyAliCall, buyAli, "h", {},
         {"success sign=out_trade_no=P1&total_amount=12.0&sign=stand-in"}},
        {"buy by alipay refused", "Alipay/alipay", C::Coded, buyAliCall, buyAli, "h",
         answer(R"({"z":0,"b":"不可用"})"), {"failed 不可用"}},
        {"buy by alipay cut", "Alipay/alipay", C::Coded, buyAliCall, buyAli, "h", cut, {"failed 服务器错误"}},
        {"buy by wx", "Wxh5ptb/wxpay", C::Coded, buyWxCall, buyWx, "h", {},
         {"success url=" + server.origin() + ChannelPayPlatform::kPayPagePath + "?order=P1 messge=下单成功"}},
        {"buy by wx cut", "Wxh5ptb/wxpay", C::Coded, buyWxCall, buyWx, "h", cut, {"failed 服务器错误"}},
        {"coin balance", "Ttbpay/getTTB", C::Coded, ttbCall, ttb, nullptr, {}, {"success 100"}},
        {"coin balance, status a real 1", "Ttbpay/getTTB", C::Coded, ttbCall, ttb, nullptr,
         answer(R"({"z":1.0,"c":"x"})"), {"success (absent)"}},
        {"coin balance number 2", "Ttbpay/getTTB", C::Coded, ttbCall, ttb, nullptr, answer(R"({"z":2,"c":"忙"})"),
         {"failed 忙"}},
        {"coin balance cut", "Ttbpay/getTTB", C::Coded, ttbCall, ttb, nullptr, cut, {"failed 无法连接服务器"}},
        {"voucher balance", "Ttbpay/getDJQ", C::Coded, djqBalanceCall, djqBalance, nullptr, {}, {"success 10.00"}},
        {"voucher balance cut", "Ttbpay/getDJQ", C::Coded, djqBalanceCall, djqBalance, nullptr, cut,
         {"failed 无法连接服务器"}},
        {"service", "Service/getkefu", C::Coded, kefuCall, kefu, nullptr,
         answer(R"({"code":"1","data":{"b":"12345","z":"400-1"}})"), {"success 12345 400-1"}},
        {"service refused", "Service/getkefu", C::Coded, kefuCall, kefu, nullptr,
         answer(R"({"code":1.5,"msg":"无"})"), {"failed 无"}},
        {"records", "pay/payRecords", C::Coded, recordsCall, records, nullptr,
         answer(R"({"code":"1","data":[{"z":"o1","b":"6.00"}]})"), {"success 1 6.00"}},
        {"records cut", "pay/payRecords", C::Coded, recordsCall, records, nullptr, cut, {"failed 无法连接服务器"}},
        {"pay ways", "pay/getPayWayios", C::Coded, waysCall, ways, "h",
         answer(R"({"code":"1","data":[{"z":1,"d":"平台币"},{"z":"2","d":{"n":"支付宝"}},{"z":2,"d":"late"}]})"),
         {R"(success {"n":"支付宝"})"}},
        {"pay ways without alipay h5", "pay/getPayWayios", C::Coded, waysCall, ways, "h",
         answer(R"({"code":1,"msg":"无支付宝","data":[{"z":1,"d":"平台币"}]})"), {"failed 无支付宝"}},
        {"pay ways empty", "pay/getPayWayios", C::Coded, waysCall, ways, "h", answer(R"({"code":"1","data":[]})"),
         {"failed (absent)"}},
        {"pay ways refused", "pay/getPayWayios", C::Coded, waysCall, ways, "h",
         answer(R"({"code":"0","msg":"关闭","data":[{"z":2,"d":"x"}]})"), {"failed 关闭"}},
        {"pay ways cut", "pay/getPayWayios", C::Coded, waysCall, ways, "h", cut, {"failed 无法连接服务器"}},
        {"game detail", kGameDetailPath, C::Coded, detailCall, detail, nullptr,
         answer(R"({"code":"1","data":{"f":"游戏"}})"), {R"(success {"f":"游戏"})"}},
        {"game detail refused", kGameDetailPath, C::Coded, detailCall, detail, nullptr,
         answer(R"({"code":"2","msg":"无"})"), {"failed 无"}},
    };
}

class PayApiTest : public SdkServerTest {
protected:
    // Sets the two names directly instead of logging in over the network, so the server sees no
    // request besides the one under test.
    ServerApp& loggedInApp() {
        ServerApp& app = newApp();
        app.vale->setUserName("u1");
        app.vale->setSubUserName("sub1");
        return app;
    }
};

TEST_F(PayApiTest, EachCallSendsItsKeysAndAnswersOnce) {
    // Read from the same source as the running calls, as its value can't be written into the
    // table.
    const std::string adId = port::Identifiers::standard().advertisingIdentifier();
    for (const Row& row : rows(server)) {
        SCOPED_TRACE(row.name);
        // An answer or request left from the row before would be taken for this row's: a cut set
        // for "H5pay/pay" must not reach the next row on that path.
        server.clearAnswers();
        server.clearRequests();
        // Built after the clearing, which would otherwise wipe its rows, and before the row's own
        // answer, which has to lie over them.
        ChannelPayPlatform platform(server, "u1");
        platform.setBalances(kBalances);
        if (row.answer) server.answer(row.path, *row.answer);
        ServerApp& app = loggedInApp();

        Calls calls;
        row.call(*app.api, calls);
        // The request arrives over a real connection, so this waits by the clock; the callback
        // then needs the main queue pumped.
        ASSERT_TRUE(server.waitForRequests(1, kRealTimeBound));
        ASSERT_TRUE(pumpUntil([&] { return !calls.lines.empty(); }));
        // Runs on after the first callback, so that a second one, or a second request, has the
        // chance to show up before the checks.
        ASSERT_TRUE(runUntilIdle());

        EXPECT_EQ(calls.lines, row.expected);
        EXPECT_EQ(platform.balances(), row.balances);
        const std::vector<ChannelRequest> sent = server.requests();
        // Exactly one, also for the cut rows: a lost reply must not make the client send a pay
        // again.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].relativePath, row.path);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].transport, row.transport) << sent[0].describe();
        Dictionary expected = row.request;
        if (row.adIdKey) expected[row.adIdKey] = adId;
        // Compared as whole JSON texts, so an extra key fails as well as a missing or changed one,
        // and both sides are printed in full.
        EXPECT_EQ(port::writeJson(Value(sent[0].fields)), port::writeJson(Value(expected)));
    }
}

// Without a user or a sub-account, order calls and coin purchases leave those keys out; queries
// send "" in their place.
TEST_F(PayApiTest, AbsentStateLeavesOrderKeysOutAndSendsEmptyQueryFields) {
    // Refuses whatever path is asked, so that each of the four calls ends in one line without a
    // platform behind it.
    server.answer("*", ChannelAnswer::dictionary(json(R"({"z":0})")));
    port::Dictionary plist = qnPlistFor(server);
    // Takes away the game id, which the table's requests carry as 77; newApp is used below without
    // the names that loggedInApp sets.
    plist.erase("QIRNEL_APPID");
    ServerApp& app = newApp(&plist);
    Calls calls;
    QNPayAPI::doH5PayWithMoney(*app.api, sampleOrder(), "wx", calls.notify(), calls.message());
    QNPayAPI::doDjqPayWithMoney(*app.api, voucherOrder(), calls.discount(), calls.coded());
    QNPayAPI::doBuyPtbByWxWithMoney(*app.api, "30", calls.notify(), calls.message());
    QNPayAPI::GetMyPtbMoneyWithsuccess(
        *app.api, [&](const GetMyPtbResult&) { calls.note("success"); }, calls.message());
    ASSERT_TRUE(pumpUntil([&] { return calls.lines.size() == 4; }));

    // Marks an empty value as key="", so a key sent empty and a key left out give different texts.
    auto keysOf = [](const ChannelRequest& r) {
        std::string keys;
        for (const auto& [k, v] : r.fields) keys += k + (v.asString().empty() ? "=\"\" " : " ");
        return keys;
    };
    // Against the full web order, "c", "j" and "tr" are gone: the user, the game id and the
    // sub-account.
    EXPECT_EQ(keysOf(server.requests("H5pay/pay").at(0)), "b d e f h k l n os p x xx y z ");
    // The same three are missing under this call's own keys, "f", "d" and "tr". The "c" that
    // remains is the advertising identifier, not the user.
    EXPECT_EQ(keysOf(server.requests("Ttbpaynew/djqpay").at(0)), "b c cid e h j k l os p x y z ");
    EXPECT_EQ(keysOf(server.requests("Wxh5ptb/wxpay").at(0)), "b h j k os z ");
    EXPECT_EQ(keysOf(server.requests("Ttbpay/getTTB").at(0)), "b=\"\" z=\"\" ");
    EXPECT_EQ(server.requests("Ttbpay/getTTB").at(0).text("b"), "");
}

// The placeholders ask nothing and answer nothing.
TEST_F(PayApiTest, PlaceholdersSendNothing) {
    // A logged-in app, so that missing names can't be the reason for sending nothing.
    ServerApp& app = loggedInApp();
    Calls calls;
    QNPayAPI::getGiffCodeForInfoid(*app.api, "5", calls.value(), calls.message());
    QNPayAPI::GetGamePresentHtmlsuccess(*app.api, calls.value(), calls.message());
    // There is no callback to wait for, so the queue is run dry before the silence is checked.
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(calls.lines.empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

// The poll names this pay's order: an order the player paid earlier does not confirm a new one;
// a server that asks by user alone still confirms once this one is paid.
TEST_F(PayApiTest, PollConfirmsOnlyThisPaysOrder) {
    ChannelPayPlatform platform(server, "u1");
    ServerApp& app = loggedInApp();
    std::vector<std::string> answers;
    // Runs one poll to its end and returns its answer as a word. Waiting for exactly one more
    // entry than before keeps polls from overlapping.
    auto poll = [&](const std::string& number) {
        const size_t before = answers.size();
        QNPayAPI::getUserSuccess(*app.api, number, [&](QNPayAPI::PollAnswer a) {
            answers.push_back(a == QNPayAPI::PollAnswer::Paid      ? "paid"
                              : a == QNPayAPI::PollAnswer::NotPaid ? "not paid"
                                                                   : "no reply");
        });
        EXPECT_TRUE(pumpUntil([&] { return answers.size() == before + 1; }));
        return answers.back();
    };
    Calls calls;
    PayOrderArgs first = sampleOrder();
    // The numbers have to differ, since the platform refuses one it has already seen.
    first.orderNumber = "A1";
    PayOrderArgs second = sampleOrder();
    second.orderNumber = "A2";
    QNPayAPI::doH5PayWithMoney(*app.api, first, "zfb", calls.notify(), calls.message());
    QNPayAPI::doH5PayWithMoney(*app.api, second, "zfb", calls.notify(), calls.message());
    // Both orders have to exist at the platform before one is paid and the other polled.
    ASSERT_TRUE(pumpUntil([&] { return calls.lines.size() == 2; }));
    ASSERT_TRUE(platform.pay("A1"));

    EXPECT_EQ(poll("A2"), "not paid");
    EXPECT_EQ(poll("A1"), "paid");
    const std::vector<ChannelRequest> polls = server.requests("Pay/getUserSuccess");
    ASSERT_EQ(polls.size(), 2u);
    // "x" carries the order number and "z" the user.
    EXPECT_EQ(port::writeJson(Value(polls[0].fields)), R"({"x":"A2","z":"u1"})");

    // From here the platform ignores "x", so the payment of A1 also answers for A2.
    platform.setPollReadsOrderNumber(false);
    EXPECT_EQ(poll("A2"), "paid");  // the server's own fault, which only the order number avoids
    platform.setPollReadsOrderNumber(true);
    // The count includes the polls already made: three so far, so the next is the fourth and finds
    // A2 unpaid, and the one after it is the fifth and finds it paid.
    platform.payAtPoll(5);
    EXPECT_EQ(poll("A2"), "not paid");
    EXPECT_EQ(poll("A2"), "paid");

    server.answer("Pay/getUserSuccess", ChannelAnswer::dictionary(json(R"({"z":1.0})")));
    EXPECT_EQ(poll("A2"), "paid");  // "z" read as text: a real 1 is "1"
    // The text is compared exactly, without trimming: a blank before the 1 makes it not paid,
    // although the reply models read such a text as a number.
    server.answer("Pay/getUserSuccess", ChannelAnswer::dictionary(json(R"({"z":" 1"})")));
    EXPECT_EQ(poll("A2"), "not paid");
    // No reply is an answer of its own, so a caller can tell a failed poll from an unpaid order.
    server.answer("Pay/getUserSuccess", ChannelAnswer::cut());
    EXPECT_EQ(poll("A2"), "no reply");
}

// A closed port: nothing answers at all. The coin-currency pays fail with ("服务器错误", "501"),
// the web and app orders and coin purchases with "服务器错误", the queries with "无法连接服务器".
TEST_F(PayApiTest, ClosedPortTakesEachCallsNoReplyPath) {
    ServerApp& app = loggedInApp();
    // Stopped only after the app is set up, so the calls go to a port that was open and has
    // closed.
    server.stop();
    Calls calls;
    QNPayAPI::doPtbPayWithMoney(*app.api, coinOrder(), calls.ptb(), calls.coded());
    QNPayAPI::doStarsPayWithMoney(*app.api, voucherOrder(), calls.discount(), calls.coded());
    QNPayAPI::doH5PayWithMoney(*app.api, sampleOrder(), "wx", calls.notify(), calls.message());
    QNPayAPI::doAlipayAppPayWithMoney(*app.api, sampleOrder(), "Alipayapp/apppayios", calls.alipay(),
                                      calls.message());
    QNPayAPI::doBuyPtbByAlipayWithMoney(*app.api, "10", calls.alipay(), calls.message());
    QNPayAPI::GetPayWayssuccess(*app.api, calls.value(), calls.message());
    // Six calls, one line each: two coin-currency pays, two orders, one purchase and one query.
    ASSERT_TRUE(pumpUntil([&] { return calls.lines.size() == 6; }, kRealTimeBound));
    ASSERT_TRUE(runUntilIdle());
    std::vector<std::string> sorted = calls.lines;
    // The calls fail independently and in no fixed order, so the lines are sorted before
    // comparing: one for the query, three for the orders and the purchase, two with a code.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"failed 无法连接服务器", "failed 服务器错误", "failed 服务器错误",
                                                "failed 服务器错误", "failed 服务器错误 501",
                                                "failed 服务器错误 501"}));
}

// The platform's own rows the screens read: pay ways with balances and discount, coupons, and a
// coin purchase that credits ten coins a yuan once paid.
TEST_F(PayApiTest, PlatformRowsForTheScreens) {
    ChannelPayPlatform platform(server, "u1");
    // Vouchers and stars are kept in hundredths and sent in whole units: 1250 appears below as
    // "djq":12.5 and 5 as "xingbi":0.05, while the 7 coins are sent unchanged.
    platform.setBalances({7, 1250, 5});
    platform.setPayWays({31, 2});
    // Given as a text, and it has to arrive as one: "0.85" in quotes.
    platform.setDiscount(Value("0.85"));
    PayCoupon coupon;
    coupon.cid = "c1";
    coupon.payMoney = "10";
    coupon.couponMoney = "2";
    coupon.av = "0";
    platform.setCoupons({coupon});
    ServerApp& app = loggedInApp();
    std::vector<std::string> replies;
    for (const char* path : {"pay/getPayWayios", "pay/getcoupons"}) {
        const size_t before = replies.size();
        // Calls the coded transport directly, because the raw reply is wanted here and not a model
        // made from it.
        app.api->coded().PostCouponURL(
            path, Value(Dictionary{{"mm", "10.00"}}),
            [&](const Value& reply) { replies.push_back(port::writeJson(reply).value_or("?")); },
            [&](const port::UrlError&) { replies.push_back("no reply"); });
        // Waiting inside the loop keeps the replies in the order of the paths, which the checks by
        // index rely on.
        ASSERT_TRUE(pumpUntil([&] { return replies.size() == before + 1; }));
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], R"({"code":1,"data":[{"d":"支付宝","z":31},{"d":"支付宝","z":2}],"discount":"0.85",)"
                          R"("djq":12.5,"msg":"获取成功","ttb":7,"xingbi":0.05})");
    EXPECT_EQ(replies[1], R"({"code":1,"data":[{"av":"0","av_time":"2026-12-31","cid":"c1","coupon_money":"2",)"
                          R"("coupon_name":"","gamename":"测试游戏","gid":"0","pay_money":"10"}]})");
    EXPECT_EQ(server.requests("pay/getcoupons").at(0).text("mm"), "10.00");

    Calls calls;
    // 12.35 yuan at ten coins each is 123.5, credited as 124: the half is rounded up.
    QNPayAPI::doBuyPtbByWxWithMoney(*app.api, "12.35", calls.notify(), calls.message());
    ASSERT_TRUE(pumpUntil([&] { return calls.lines.size() == 1; }));
    ASSERT_EQ(platform.orders().size(), 1u);
    EXPECT_TRUE(platform.orders()[0].coinPurchase);
    // Placing the purchase credits nothing; the coins come only with the payment below.
    EXPECT_EQ(platform.balances().coins, 7);
    ASSERT_TRUE(platform.pay(platform.orders()[0].number));
    ASSERT_TRUE(platform.pay(platform.orders()[0].number));  // paying twice credits once
    EXPECT_EQ(platform.balances().coins, 7 + 124);
}

// The same order number twice is refused by the platform; each pay must make its own.
TEST_F(PayApiTest, PlatformRefusesAnOrderNumberTwice) {
    ChannelPayPlatform platform(server, "u1");
    ServerApp& app = loggedInApp();
    Calls calls;
    QNPayAPI::doWxPayWithMoney(*app.api, sampleOrder(), "wxh5/h5pay", calls.notify(), calls.message());
    // The first order has to be booked before the second is sent, or either of them could be the
    // one refused.
    ASSERT_TRUE(pumpUntil([&] { return calls.lines.size() == 1; }));
    // Another path and pay way with the same number: the refusal goes by the order number across
    // the pay calls, not by path.
    QNPayAPI::doH5PayWithMoney(*app.api, sampleOrder(), "wx", calls.notify(), calls.message());
    ASSERT_TRUE(pumpUntil([&] { return calls.lines.size() == 2; }));
    EXPECT_EQ(calls.lines[1], "failed 订单号重复");
    // The refused order leaves no entry, and the first one keeps its path and stays unpaid.
    ASSERT_EQ(platform.orders().size(), 1u);
    EXPECT_EQ(platform.orders()[0].path, "wxh5/h5pay");
    EXPECT_FALSE(platform.orders()[0].paid);
}

}  // namespace
}  // namespace velto::test
