#pragma once
// The payment calls: the six order calls that open a payment for the game's order (H5 pay,
// Alipay app pay, official WeChat pay, and the platform-coin, voucher and star-coin pays), the
// two coin purchases with real money, the six queries (balances, customer service, pay records,
// pay ways, game detail) and the result poll of a web or app pay. Each builds its dictionary of
// one- or two-letter keys (whose meaning is per call) from its arguments and the shared state,
// sends it through one of the transports, reads the reply's status key and calls its success or
// its failure exactly once, on the main queue. The payment centre, its pay flows and the coin
// purchase screen call them; they keep no state of their own.
//
// Requests: order calls and coin purchases leave out the key of an absent value (no coupon, no
// sub-account, no user); queries send an absent value as "".
#include <functional>
#include <optional>
#include <string>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/models.h"
#include "channel_sdk/api/reply_reader.h"
#include "port/base/value.h"

namespace velto::channel_sdk {

// The game's order as the order calls send it. Amounts are decimal texts in yuan (whole coins
// for the platform-coin pay); cid is the picked coupon's id, nothing when none is picked.
struct PayOrderArgs {
    std::string money;
    std::string realMoney;
    std::optional<std::string> cid;
    // Made anew for each pay; the platform-coin, voucher and star-coin pays do not send it.
    std::string orderNumber;
    // The discount factor as "%.2f" text; the voucher and star-coin pays do not send it.
    std::string discount;
    std::string roleId;
    std::string serverId;
    std::string productName;
    std::string productDesc;
    std::string cpExtend;
};

// What the H5, Alipay app and official WeChat pays hand their failure when the server answers
// that the order needs no payment.
inline constexpr const char* kNoPaymentNeeded = "11";

// The game-detail query's path (the server table has none for it).
inline constexpr const char* kGameDetailPath = "Sdkdetail/gameDetail";

namespace QNPayAPI {

using MessageFailure = std::function<void(const ReplyField& message)>;
// (message, code): the server's text and its "z" as it came.
using CodedFailure = std::function<void(const ReplyField& message, const ReplyField& code)>;

// "H5pay/pay" with "z" = payType ("wx" or "zfb"). Status "z" 1: a NotifyServer with url = "c"
// and messge = "b"; 11: failure "11"; otherwise failure with "b". No reply: "服务器错误".
void doH5PayWithMoney(ApiServices& api, const PayOrderArgs& order, const std::string& payType,
                      std::function<void(const NotifyServer&)> success, MessageFailure failed);
// A form post to path ("Alipayapp/apppayios" or "Alipayappother/apppayios"), "z" "zfb". Status
// "z" 1: the reply's AlipayInfo; 11: failure "11"; otherwise failure with "b". No reply:
// "服务器错误".
void doAlipayAppPayWithMoney(ApiServices& api, const PayOrderArgs& order, const std::string& path,
                             std::function<void(const AlipayInfo&)> success, MessageFailure failed);
// A coded post to path ("wxh5/h5pay" or "Wxh5other/h5pay"), "z" "wx". Status "code" 1: a
// NotifyServer with only url = "data"; 11: failure "11"; otherwise failure with "msg". A reply
// that is not a dictionary, and no reply: "服务器错误".
void doWxPayWithMoney(ApiServices& api, const PayOrderArgs& order, const std::string& path,
                      std::function<void(const NotifyServer&)> success, MessageFailure failed);
// "Ttbpaynew/ttbnew", "z" "ptb", money and real money in coins. Status "z" 1: the reply's
// PtbPay; otherwise failure with ("c", "z"). No reply: ("服务器错误", "501").
void doPtbPayWithMoney(ApiServices& api, const PayOrderArgs& order, std::function<void(const PtbPay&)> success,
                       CodedFailure failed);
// "Ttbpaynew/djqpay", "z" "djq", no discount. As the platform-coin pay, with DiscountPayWay.
void doDjqPayWithMoney(ApiServices& api, const PayOrderArgs& order,
                       std::function<void(const DiscountPayWay&)> success, CodedFailure failed);
// "Ttbpaynew/starcoinpay", "z" "xb", no discount. As the voucher pay.
void doStarsPayWithMoney(ApiServices& api, const PayOrderArgs& order,
                         std::function<void(const DiscountPayWay&)> success, CodedFailure failed);

// "Alipay/alipay": coins bought with money (yuan). Status "z" 1: the reply's AlipayInfo;
// otherwise failure with "b". No reply: "服务器错误".
void doBuyPtbByAlipayWithMoney(ApiServices& api, const std::string& money,
                               std::function<void(const AlipayInfo&)> success, MessageFailure failed);
// "Wxh5ptb/wxpay". Status "z" 1: a NotifyServer with url = "c" and messge = "b"; otherwise
// failure with "b". No reply: "服务器错误".
void doBuyPtbByWxWithMoney(ApiServices& api, const std::string& money,
                           std::function<void(const NotifyServer&)> success, MessageFailure failed);

// The queries: status "1" read as text; no reply: "无法连接服务器".
// "Ttbpay/getTTB": GetMyPtbResult, else failure with "c".
void GetMyPtbMoneyWithsuccess(ApiServices& api, std::function<void(const GetMyPtbResult&)> success,
                              MessageFailure failed);
// "Ttbpay/getDJQ": GetMyDiscountResult, else failure with "c".
void GetMyDiscountMoneyWithsuccess(ApiServices& api, std::function<void(const GetMyDiscountResult&)> success,
                                   MessageFailure failed);
// "Service/getkefu" (status "code"): HelpQQAndTel, else failure with "msg".
void GetServiceQQAndPhonesuccess(ApiServices& api, std::function<void(const HelpQQAndTel&)> success,
                                 MessageFailure failed);
// "pay/payRecords" (status "code"): OrderRecords, else failure with "msg".
void payRecordsWithStatus(ApiServices& api, const std::string& status, const std::string& page,
                          std::function<void(const OrderRecords&)> success, MessageFailure failed);
// "pay/getPayWayios" (status "code"): the "d" of the first entry of "data" whose "z" is 2 (the
// Alipay H5 way). Refused, and also when no entry is 2: failure with "msg", so that a caller
// never waits for an answer that does not come.
void GetPayWayssuccess(ApiServices& api, std::function<void(const port::Value& d)> success, MessageFailure failed);
// kGameDetailPath (status "code"): the reply's "data" unchanged, else failure with "msg".
void getGameDetailInfosuccess(ApiServices& api, std::function<void(const port::Value& data)> success,
                              MessageFailure failed);

// Placeholders that ask nothing and never call either block.
void getGiffCodeForInfoid(ApiServices& api, const std::string& infoId, std::function<void(const port::Value&)> success,
                          MessageFailure failed);
void GetGamePresentHtmlsuccess(ApiServices& api, std::function<void(const port::Value&)> success,
                               MessageFailure failed);

// One request of the result poll of a web or app pay: "Pay/getUserSuccess" with the user ("z")
// and this pay's order number ("x"), so that an order paid earlier does not confirm this one.
enum class PollAnswer {
    Paid,     // the reply's "z" as text is "1"
    NotPaid,  // any other reply
    NoReply,  // the request failed (logged "error = ...")
};
void getUserSuccess(ApiServices& api, const std::string& orderNumber, std::function<void(PollAnswer)> answered);

// The decoded replies of the web and app order calls and of the poll, read as the calls above
// read them (each order call hands exactly one of its blocks the outcome).
void didH5Pay(const port::Value& reply, const std::function<void(const NotifyServer&)>& success,
              const MessageFailure& failed);
void didAlipayAppPay(const port::Value& reply, const std::function<void(const AlipayInfo&)>& success,
                     const MessageFailure& failed);
void didWxPay(const port::Value& reply, const std::function<void(const NotifyServer&)>& success,
              const MessageFailure& failed);
PollAnswer didGetUserSuccess(const port::Value& reply);

}  // namespace QNPayAPI
}  // namespace velto::channel_sdk
