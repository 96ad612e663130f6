/*
 * Answers the payment paths for one test account. The constructor registers a responder per path
 * on the channel server, and each responder holds the same State. A responder locks State's mutex,
 * reads the request's fields and replies from the balances, coupons and orders, while the setters
 * and getters lock the same mutex from the test's side. An order row appends an unpaid record,
 * pay() or a chosen poll marks it paid through markPaid, and the result poll then reports it.
 */
#include "tests/support/channel_pay_platform.h"

#include <mutex>
#include <utility>

namespace velto::test {

namespace {

using port::Dictionary;
using port::Value;

// Works in integers so nothing is rounded: 1205 splits into 12 and 5, the 5 is padded to "05" and
// the text is "12.05"; -5 gives "-0.05".
std::string yuanText(int64_t fen) {
    const bool negative = fen < 0;
    // Negating as unsigned stays defined for the smallest int64_t, where a signed negation would
    // overflow.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(fen) : uint64_t(fen);
    std::string cents = std::to_string(magnitude % 100);
    if (cents.size() < 2) cents.insert(0, "0");
    return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + cents;
}

// Several codes share a name, so a name cannot be turned back into its code. A code outside the
// cases gets the default name, so setPayWays may list any number.
const char* payWayName(int code) {
    switch (code) {
        case 1: return "平台币";
        case 2: case 5: case 31: return "支付宝";
        case 3: case 6: case 32: return "微信";
        case 4: return "代金券";
        case 10: return "星币";
        default: return "其他";
    }
}

// The order number of a pay page's query ("order=<number>").
std::string orderOfQuery(const std::string& query) {
    // The "=" belongs to the key, so a field such as "orders=1" does not match.
    const std::string key = "order=";
    size_t start = 0;
    while (start <= query.size()) {
        // Clamping npos to the size makes start size + 1 after the last piece, which ends the
        // loop; unclamped, end + 1 would wrap to 0 and the scan would start over.
        const size_t end = std::min(query.find('&', start), query.size());
        const std::string piece = query.substr(start, end - start);
        if (piece.starts_with(key)) return piece.substr(key.size());
        start = end + 1;
    }
    // No stored order has an empty number, so a query without the key ends in the pay page's 404.
    return {};
}

}  // namespace

// Collects the digits before the point in whole and those after it in fraction: "12.5" gives 12
// and 5, the 5 becomes 50, and the result is 1250. ".5" and "5." are accepted, while "-1" and
// "1.234" give nothing.
std::optional<int64_t> fenOf(const std::string& yuan) {
    // Fifteen characters keep whole below 10^15, so the multiplication by 100 at the end cannot
    // overflow.
    if (yuan.empty() || yuan.size() > 15) return std::nullopt;
    int64_t whole = 0, fraction = 0;
    int places = -1;  // -1: no point yet
    bool digit = false;
    for (char c : yuan) {
        if (c == '.') {
            if (places >= 0) return std::nullopt;
            places = 0;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (places < 0) {
                whole = whole * 10 + (c - '0');
            } else {
                // Counts the place before testing it, so the third digit after the point is
                // refused.
                if (++places > 2) return std::nullopt;
                fraction = fraction * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    // Catches a lone ".", which passes the loop without a digit.
    if (!digit) return std::nullopt;
    if (places == 1) fraction *= 10;
    return whole * 100 + fraction;
}

// The member functions take no lock: their callers already hold mutex, which is not recursive, so
// locking again inside them would be an error.
struct ChannelPayPlatform::State {
    mutable std::mutex mutex;
    std::string user;
    std::string origin;
    std::vector<int> payWays{1, 2, 3, 4, 5, 6, 10};
    std::optional<Value> discount;
    std::vector<PayCoupon> coupons;
    PayBalances balances;
    OrderAnswer orderAnswer = OrderAnswer::Accept;
    std::string refusal = "下单失败";
    std::vector<PayOrderRecord> orders;
    bool pollReadsOrderNumber = true;
    int payAtPoll = 0;
    size_t polls = 0;
    // One counter serves coin purchases ("P1") and coin-currency pays ("T2"), so neither series is
    // gapless on its own.
    int nextOwnNumber = 1;

    std::string pageUrl(const std::string& number) const {
        return origin + ChannelPayPlatform::kPayPagePath + "?order=" + number;
    }
    // The pointer goes into the orders vector: use it under the same lock and before the next
    // push_back, which may move the records.
    PayOrderRecord* find(const std::string& number) {
        for (PayOrderRecord& o : orders)
            if (o.number == number) return &o;
        return nullptr;
    }
    void markPaid(PayOrderRecord& o) {
        // Makes a second payment of the same order a no-op, so its coins are credited once.
        if (o.paid) return;
        o.paid = true;
        // A coin purchase buys ten coins a yuan, a part of a coin rounded up.
        if (o.coinPurchase) balances.coins += (fenOf(o.money).value_or(0) + 9) / 10;
    }
};

ChannelPayPlatform::ChannelPayPlatform(ChannelServer& server, std::string user)
    : server_(server), state_(std::make_shared<State>()) {
    // Filled in before the first row is registered, since a server thread may run a row from then
    // on.
    state_->user = std::move(user);
    state_->origin = server.origin();
    // The rows capture this pointer and not the platform object, which may be destroyed while they
    // are still registered.
    std::shared_ptr<State> s = state_;

    server.answer("pay/getPayWayios", [s](const ChannelRequest&) {
        std::lock_guard lock(s->mutex);
        port::Array data;
        for (int code : s->payWays) data.push_back(Value(Dictionary{{"z", code}, {"d", payWayName(code)}}));
        // Vouchers and star coins go out here as numbers in yuan: 1250 fen are sent as 12.5,
        // whereas "Ttbpay/getDJQ" sends the text "12.50".
        Dictionary d{{"code", 1},
                     {"msg", "获取成功"},
                     {"data", Value(std::move(data))},
                     {"ttb", Value(s->balances.coins)},
                     {"djq", Value(double(s->balances.djqFen) / 100)},
                     {"xingbi", Value(double(s->balances.starFen) / 100)}};
        if (s->discount) d["discount"] = *s->discount;
        return platformReply(std::move(d));
    });

    server.answer("pay/getcoupons", [s](const ChannelRequest&) {
        std::lock_guard lock(s->mutex);
        port::Array data;
        for (const PayCoupon& c : s->coupons) {
            data.push_back(Value(Dictionary{{"cid", c.cid},
                                            {"coupon_name", c.couponName},
                                            {"pay_money", c.payMoney},
                                            {"coupon_money", c.couponMoney},
                                            {"av_time", c.avTime},
                                            {"av", c.av},
                                            {"gid", c.gid},
                                            {"gamename", c.gamename}}));
        }
        return platformReply({{"code", 1}, {"data", Value(std::move(data))}});
    });

    // The balance queries name the user under "b".
    server.answer("Ttbpay/getTTB", [s](const ChannelRequest& r) {
        std::lock_guard lock(s->mutex);
        if (r.text("b") != s->user) return platformReply({{"z", 0}, {"c", "用户不存在"}});
        return platformReply({{"z", 1}, {"b", Value(s->balances.coins)}});
    });
    server.answer("Ttbpay/getDJQ", [s](const ChannelRequest& r) {
        std::lock_guard lock(s->mutex);
        if (r.text("b") != s->user) return platformReply({{"z", 0}, {"c", "用户不存在"}});
        return platformReply({{"z", 1}, {"b", yuanText(s->balances.djqFen)}});
    });

    // The coin-currency pays debit "b" (coins, or yuan for vouchers and star coins) from the
    // balance of the user under "f".
    enum class Currency { Coins, Vouchers, Stars };
    // Makes the responder for one currency. User, amount and balance are checked in that order
    // before the debit, so a refusal leaves the balance as it was.
    auto coinPay = [s](Currency currency) {
        return [s, currency](const ChannelRequest& r) {
            std::lock_guard lock(s->mutex);
            if (r.text("f") != s->user) return platformReply({{"z", 0}, {"c", "用户不存在"}});
            std::optional<int64_t> amount;
            if (currency == Currency::Coins) {
                const std::optional<int64_t> fen = fenOf(r.text("b"));
                // "12" reads as 1200 fen and becomes 12 coins; "12.50" reads as 1250, leaves
                // amount empty and is refused.
                if (fen && *fen % 100 == 0) amount = *fen / 100;  // whole coins only
            } else {
                amount = fenOf(r.text("b"));
            }
            if (!amount) return platformReply({{"z", 0}, {"c", "金额错误"}});
            // A reference, so the debit below changes the shared balance. Its unit matches
            // amount's: whole coins for Coins, fen for the other two.
            int64_t& balance = currency == Currency::Coins      ? s->balances.coins
                               : currency == Currency::Vouchers ? s->balances.djqFen
                                                                : s->balances.starFen;
            // Spending the exact balance is allowed. Status 2 tells a short balance from the other
            // refusals, which use 0.
            if (*amount > balance) return platformReply({{"z", 2}, {"c", "余额不足"}});
            balance -= *amount;
            return platformReply({{"z", 1}, {"c", "支付成功"}, {"b", "T" + std::to_string(s->nextOwnNumber++)}});
        };
    };
    server.answer("Ttbpaynew/ttbnew", coinPay(Currency::Coins));
    server.answer("Ttbpaynew/djqpay", coinPay(Currency::Vouchers));
    server.answer("Ttbpaynew/starcoinpay", coinPay(Currency::Stars));

    // Orders. Kind: how the reply is written.
    enum class Kind { H5, Wx, AlipayApp, BuyAlipay, BuyWx };
    // Makes the responder for one way of ordering. The test's Refuse or Free answer comes first,
    // then the checks of user, number and amount, and the record is stored last, so a refused
    // request leaves no order behind.
    auto orderRow = [s](Kind kind) {
        return [s, kind](const ChannelRequest& r) {
            std::lock_guard lock(s->mutex);
            const bool wx = kind == Kind::Wx;
            auto refuse = [wx](const std::string& text) {
                // The Wx rows report under "code" and "msg", the others under "z" and "b".
                return wx ? platformReply({{"code", 0}, {"msg", text}}) : platformReply({{"z", 0}, {"b", text}});
            };
            if (s->orderAnswer == OrderAnswer::Refuse) return refuse(s->refusal);
            // Returns before a record is made, so a free order shows up neither in orders() nor in
            // the result poll.
            if (s->orderAnswer == OrderAnswer::Free) return wx ? platformReply({{"code", 11}}) : platformReply({{"z", 11}});
            if (r.text("c") != s->user) return refuse("用户不存在");

            PayOrderRecord o;
            o.path = r.relativePath;
            o.user = r.text("c");
            o.payType = r.text("z");
            o.coinPurchase = kind == Kind::BuyAlipay || kind == Kind::BuyWx;
            if (o.coinPurchase) {
                // The number is taken before the amount is checked, so a refused amount leaves a
                // gap in the numbers.
                o.number = "P" + std::to_string(s->nextOwnNumber++);
                o.money = o.realMoney = r.text("b");
                // markPaid later computes the coins from this text, so it has to be readable.
                if (!fenOf(o.money)) return refuse("金额错误");
            } else {
                o.number = r.text("x");
                o.money = r.text("p");
                o.realMoney = r.text("b");
                // An absent "cid" stays apart from an empty one. The value is recorded without a
                // look at the coupon list.
                if (r.fields.contains("cid")) o.cid = r.text("cid");
                if (o.number.empty()) return refuse("缺少订单号");
                // find returns the first match, so a second order with this number could be
                // neither paid nor polled.
                if (s->find(o.number)) return refuse("订单号重复");
            }
            const bool app = kind == Kind::AlipayApp || kind == Kind::BuyAlipay;
            if (app) {
                // The text contains the order number, which lets orderWithSign lead back to the
                // order.
                o.signStr = "out_trade_no=" + o.number + "&total_amount=" + o.realMoney + "&sign=stand-in";
            } else {
                o.pageUrl = s->pageUrl(o.number);
            }
            s->orders.push_back(o);
            if (wx) return platformReply({{"code", 1}, {"msg", "下单成功"}, {"data", o.pageUrl}});
            if (app) return platformReply({{"z", 1}, {"c", o.signStr}});
            return platformReply({{"z", 1}, {"b", "下单成功"}, {"c", o.pageUrl}});
        };
    };
    server.answer("H5pay/pay", orderRow(Kind::H5));
    // Both WeChat paths share one responder, as do the two Alipay app paths below; the record's
    // path tells them apart.
    server.answer("wxh5/h5pay", orderRow(Kind::Wx));
    server.answer("Wxh5other/h5pay", orderRow(Kind::Wx));
    server.answer("Alipayapp/apppayios", orderRow(Kind::AlipayApp));
    server.answer("Alipayappother/apppayios", orderRow(Kind::AlipayApp));
    server.answer("Alipay/alipay", orderRow(Kind::BuyAlipay));
    server.answer("Wxh5ptb/wxpay", orderRow(Kind::BuyWx));

    // Counts the poll, makes a payment that is due, then answers, so an order paid at this poll is
    // confirmed in the same reply.
    server.answer("Pay/getUserSuccess", [s](const ChannelRequest& r) {
        std::lock_guard lock(s->mutex);
        ++s->polls;
        const std::string user = r.text("z");
        const bool byOrder = s->pollReadsOrderNumber && r.fields.contains("x");
        PayOrderRecord* named = byOrder ? s->find(r.text("x")) : nullptr;
        // Fires at exactly one poll: with 3, polls 1 and 2 pay nothing and the third pays. A
        // number that has already gone by does not fire.
        if (s->payAtPoll > 0 && s->polls == size_t(s->payAtPoll)) {
            PayOrderRecord* target = named;
            // A poll by user alone pays that user's newest order, hence the reverse walk. A poll
            // naming an unknown order pays nothing, because byOrder keeps it out of this loop.
            for (auto it = s->orders.rbegin(); !target && !byOrder && it != s->orders.rend(); ++it)
                if (it->user == user) target = &*it;
            if (target) s->markPaid(*target);
        }
        bool confirmed = false;
        if (byOrder) {
            // An unknown order, or one of another user, is reported as unpaid.
            confirmed = named && named->user == user && named->paid;
        } else {
            for (const PayOrderRecord& o : s->orders) confirmed = confirmed || (o.user == user && o.paid);
        }
        return platformReply({{"z", confirmed ? 1 : 0}});
    });

    server.answer(kPayPagePath, [s](const ChannelRequest& r) {
        std::lock_guard lock(s->mutex);
        const std::string number = orderOfQuery(r.query);
        if (!s->find(number)) return ChannelAnswer::bare(404, "no such order");
        return ChannelAnswer::raw("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>支付</title></head>"
                                  "<body><p id=\"order\">" + number + "</p></body></html>",
                                  "text/html; charset=utf-8");
    });
}

void ChannelPayPlatform::setPayWays(std::vector<int> codes) {
    std::lock_guard lock(state_->mutex);
    state_->payWays = std::move(codes);
}

void ChannelPayPlatform::setDiscount(std::optional<port::Value> discount) {
    std::lock_guard lock(state_->mutex);
    state_->discount = std::move(discount);
}

void ChannelPayPlatform::setCoupons(std::vector<PayCoupon> coupons) {
    std::lock_guard lock(state_->mutex);
    state_->coupons = std::move(coupons);
}

void ChannelPayPlatform::setBalances(PayBalances balances) {
    std::lock_guard lock(state_->mutex);
    state_->balances = balances;
}

// Returns a copy made under the lock, so later debits do not show in it.
PayBalances ChannelPayPlatform::balances() const {
    std::lock_guard lock(state_->mutex);
    return state_->balances;
}

// Stays in force until the next call. Each call also replaces the refusal text, so leaving that
// argument out puts the default text back.
void ChannelPayPlatform::setOrderAnswer(OrderAnswer answer, std::string refusal) {
    std::lock_guard lock(state_->mutex);
    state_->orderAnswer = answer;
    state_->refusal = std::move(refusal);
}

std::vector<PayOrderRecord> ChannelPayPlatform::orders() const {
    std::lock_guard lock(state_->mutex);
    return state_->orders;
}

// Hands out a copy because a pointer into orders could dangle once the lock is released and
// another order arrives.
std::optional<PayOrderRecord> ChannelPayPlatform::order(const std::string& number) const {
    std::lock_guard lock(state_->mutex);
    if (PayOrderRecord* o = state_->find(number)) return *o;
    return std::nullopt;
}

std::optional<PayOrderRecord> ChannelPayPlatform::orderWithSign(const std::string& signStr) const {
    std::lock_guard lock(state_->mutex);
    // Orders with a pay page have an empty signStr; the first test keeps an empty argument from
    // matching them.
    for (const PayOrderRecord& o : state_->orders)
        if (!o.signStr.empty() && o.signStr == signStr) return o;
    return std::nullopt;
}

// Also returns true for an order that was already paid, without crediting it again.
bool ChannelPayPlatform::pay(const std::string& number) {
    std::lock_guard lock(state_->mutex);
    PayOrderRecord* o = state_->find(number);
    if (!o) return false;
    state_->markPaid(*o);
    return true;
}

void ChannelPayPlatform::setPollReadsOrderNumber(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->pollReadsOrderNumber = on;
}

// n is compared with the total number of polls, not with those after this call: after two polls, 3
// means the next one.
void ChannelPayPlatform::payAtPoll(int n) {
    std::lock_guard lock(state_->mutex);
    state_->payAtPoll = n;
}

size_t ChannelPayPlatform::pollCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->polls;
}

// Reads the server's own request log, so State's mutex is not needed.
std::vector<ChannelRequest> ChannelPayPlatform::pageRequests() const { return server_.requests(kPayPagePath); }

// Builds the address without checking that the order exists.
std::string ChannelPayPlatform::pageUrl(const std::string& number) const {
    std::lock_guard lock(state_->mutex);
    return state_->pageUrl(number);
}

}  // namespace velto::test
