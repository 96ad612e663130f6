#pragma once
// The channel platform's payment side, as rows of the channel server stand-in's table: one
// player's account (balances of platform coins, vouchers and star coins, coupons), the pay ways
// and discount the game offers, orders (web, app and coin purchases) that stay unpaid until the
// test pays them, coin-currency pays that debit the balances, pay pages served on the same
// loopback server (every fetch logged with its method and headers) and the result poll
// "Pay/getUserSuccess", which answers by the order it names.
//
// Amounts are kept in fen (0.01 yuan) and coins as whole numbers, read from the request texts by
// this file's own reader (never the SDK's arithmetic). One yuan buys ten coins.
//
// Rows a test needs otherwise (a refusal text, a cut connection) are the server's own answers,
// set after this platform's: the newest answer of a path wins (answerWhen's while its predicate
// holds).
// Thread-safe: the server's threads run the rows, the test's thread sets and reads the state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/base/value.h"
#include "tests/support/channel_server.h"

namespace velto::test {

struct PayCoupon {
    std::string cid;
    std::string couponName;
    std::string payMoney;     // the least order amount, yuan
    std::string couponMoney;  // its value, yuan
    std::string avTime = "2026-12-31";
    std::string av = "1";     // "1": usable for this order
    std::string gid = "0";    // 0: every game
    std::string gamename = "测试游戏";
};

// How the platform answers a new order (web pays, the Alipay app pay, coin purchases).
enum class OrderAnswer {
    Accept,  // an unpaid order with its pay page or signed order string
    Free,    // status 11: the order needs no payment
    Refuse,  // status 0 with the refusal text
};

struct PayOrderRecord {
    std::string path;         // the request path that made it
    std::string number;       // the SDK's "x", or one of the platform's own for a coin purchase
    std::string user;
    std::string payType;      // the request's "z"
    std::string money;        // "p" (or "b" for a coin purchase), as sent
    std::string realMoney;    // "b", as sent
    std::optional<std::string> cid;
    std::string pageUrl;      // web pays and the WeChat coin purchase
    std::string signStr;      // the Alipay app pay and the Alipay coin purchase
    bool coinPurchase = false;
    bool paid = false;
};

struct PayBalances {
    int64_t coins = 0;   // platform coins
    int64_t djqFen = 0;  // vouchers, in fen
    int64_t starFen = 0; // star coins, in fen
    bool operator==(const PayBalances&) const = default;
};

class ChannelPayPlatform {
public:
    // The pay pages' path on the server (outside the API's base path).
    static constexpr const char* kPayPagePath = "/paypage/order";

    // Adds the pay rows to server's table for the account named user. The rows share their
    // state with this object and stay valid after it is gone.
    ChannelPayPlatform(ChannelServer& server, std::string user);

    // "pay/getPayWayios": "code" 1, one entry {"z": code, "d": its name} per code in order, the
    // balances as "ttb", "djq", "xingbi", and "discount" (nothing: the key is left out; any
    // value is sent as given, so 0, "0.85" or a text).
    void setPayWays(std::vector<int> codes);
    void setDiscount(std::optional<port::Value> discount);
    // "pay/getcoupons": "code" 1 and these in "data".
    void setCoupons(std::vector<PayCoupon> coupons);
    void setBalances(PayBalances balances);
    PayBalances balances() const;

    void setOrderAnswer(OrderAnswer answer, std::string refusal = "下单失败");

    // Every order made, in order.
    std::vector<PayOrderRecord> orders() const;
    std::optional<PayOrderRecord> order(const std::string& number) const;
    std::optional<PayOrderRecord> orderWithSign(const std::string& signStr) const;
    // The player pays the order (a coin purchase credits its coins); false when there is none.
    bool pay(const std::string& number);

    // The result poll: answers "z" "1" when the order named by "x" belongs to the user and is
    // paid. A poll without "x", or every poll once readsOrderNumber is off (a server that ignores
    // it), asks by user alone: any paid order of the user confirms it.
    void setPollReadsOrderNumber(bool on);
    // The order a poll names is paid by the time of the poll numbered n (counted from 1 over
    // every poll); 0 turns it off.
    void payAtPoll(int n);
    size_t pollCount() const;

    // The pay pages fetched, with method and headers.
    std::vector<ChannelRequest> pageRequests() const;
    // The page address of an order: server origin + kPayPagePath + "?order=<number>".
    std::string pageUrl(const std::string& number) const;

    struct State;

private:
    ChannelServer& server_;
    std::shared_ptr<State> state_;
};

// A money text in fen: digits with at most one point and two places after it; nothing else.
std::optional<int64_t> fenOf(const std::string& yuan);

}  // namespace velto::test
