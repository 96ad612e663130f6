/*
 * Builds the request dictionaries of the payment calls, posts them and turns what comes back into
 * the caller's success or failure. An order call or coin purchase fills its dictionary in one of
 * three builders and gives the transport two handlers, one for a reply and one for a request
 * error; most queries go through query, which adds the base URL and checks the status. Account,
 * game and channel values are read from the ShareVale when the call is made, so a request shows
 * the state of that moment. Nothing is stored here between request and reply: the handlers own the
 * callbacks they need.
 */
#include "channel_sdk/api/pay_api.h"

#include <string_view>
#include <utility>

#include "channel_sdk/api/dictionary_fields.h"
#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk::QNPayAPI {
namespace {

// Sent under "os" by the three builders and by GetPayWayssuccess, so a change here alters all of
// those requests.
constexpr const char* kSystemMarker = "ios";

// An absent value is sent as "" (queries).
void field(port::Dictionary& request, const char* key, const std::optional<std::string>& value) {
    // The key is set whether or not there is a value, with an empty optional standing for the
    // absent one. The order builders use putText instead, which leaves the key out, so the two
    // helpers are not interchangeable.
    http_fields::setObjectForField(request, value ? std::optional<port::Value>(*value) : std::nullopt, key);
}

// A status that cannot be read as a number becomes 0, which matches neither 1 nor 11, so such a
// reply ends in the failure branch of its handler.
int32_t integerStatus(const port::Value& reply, std::string_view key) { return readInteger(reply[key]).value_or(0); }

// Compares the whole text: "1" passes, while "01" or "11" does not.
bool textStatusIsOne(const port::Value& reply, std::string_view key) { return readText(reply[key]) == "1"; }

ReplyField replyField(const port::Value& reply, std::string_view key) { return ReplyField(reply[key]); }

void postCoded(ApiServices& api, std::string_view path, const port::Dictionary& request, ReplySuccess success,
               ReplyFailure failure) {
    api.coded().PostCouponURL(path, port::Value(request), std::move(success), std::move(failure));
}

// The queries' transport: the same coded post, addressed by its whole URL.
void postCodedFullUrl(ApiServices& api, std::string_view path, const port::Dictionary& request,
                      ReplySuccess success, ReplyFailure failure) {
    // The two texts are joined as they stand. A path such as kGameDetailPath has no leading slash,
    // so the base URL has to end with one.
    const std::string url = api.vale().sdkSettings().baseUrl() + std::string(path);
    api.coded().POST(url, port::Value(request), std::move(success), std::move(failure));
}

// The keys of the H5, Alipay app and official WeChat pays; "z" names the pay type.
port::Dictionary webOrderRequest(ApiServices& api, const PayOrderArgs& order, const std::string& payType) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    // The letters belong to this request only; coinOrderRequest uses several of the same letters
    // for other values, so entries cannot be copied from one builder to the other.
    request["z"] = payType;
    request["p"] = order.money;
    request["xx"] = order.discount;
    request["b"] = order.realMoney;
    // With no coupon picked the "cid" key is missing from the request. The plain assignments
    // around it write their key even when the text is empty.
    putText(request, "cid", order.cid);
    putText(request, "c", vale.userName());
    request["d"] = order.roleId;
    request["e"] = order.serverId;
    putText(request, "f", vale.gameID());
    // The poll in getUserSuccess sends its order number under "x" too, so the caller has to poll
    // with this same number to learn the result of this order.
    request["x"] = order.orderNumber;
    request["y"] = order.productDesc;
    putText(request, "j", vale.appID());
    putText(request, "k", vale.chanelid());
    putText(request, "tr", vale.subUserName());
    request["h"] = api.advertisingIdentifier();
    request["l"] = order.productName;
    request["n"] = order.cpExtend;
    request["os"] = kSystemMarker;
    return request;
}

// The keys of the platform-coin, voucher and star-coin pays (the voucher and star-coin pays
// leave out the discount).
port::Dictionary coinOrderRequest(ApiServices& api, const PayOrderArgs& order, const char* payType,
                                  bool withDiscount) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    request["z"] = payType;
    request["p"] = order.money;
    // Without the discount the "xx" key is absent altogether, not sent as an empty text.
    if (withDiscount) request["xx"] = order.discount;
    request["b"] = order.realMoney;
    putText(request, "cid", order.cid);
    // Here "c" is the advertising identifier and "x" the role; in webOrderRequest "c" is the user
    // name and "x" the order number.
    request["c"] = api.advertisingIdentifier();
    putText(request, "d", vale.appID());
    putText(request, "e", vale.chanelid());
    putText(request, "f", vale.userName());
    request["x"] = order.roleId;
    request["y"] = order.cpExtend;
    putText(request, "j", vale.gameID());
    request["k"] = order.productName;
    putText(request, "tr", vale.subUserName());
    request["h"] = order.serverId;
    request["l"] = order.productDesc;
    request["os"] = kSystemMarker;
    return request;
}

// A purchase belongs to no game order, so there is one amount, sent under "b" where the order
// builders put the real money, and no role, server or order number.
port::Dictionary coinPurchaseRequest(ApiServices& api, const std::string& money, const char* payType) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    request["z"] = payType;
    request["b"] = money;
    putText(request, "c", vale.userName());
    request["os"] = kSystemMarker;
    request["h"] = api.advertisingIdentifier();
    putText(request, "j", vale.gameID());
    putText(request, "k", vale.chanelid());
    return request;
}

// The caller picks the fields because replies differ: the address is under "c" in the H5 and coin
// purchase replies, and under "data" in the official WeChat one.
NotifyServer notifyFrom(const ReplyField& url, const ReplyField& message) {
    NotifyServer notify;
    notify.url = url;
    notify.messge = message;
    return notify;
}

// Replaces the transport's error with one fixed text. Callers hand over a copy of failed and must
// not move it: the reply handler beside it captures the same object, and C++ does not fix which
// argument is evaluated first, so a move could leave that handler with an empty callback.
ReplyFailure serverError(MessageFailure failed) {
    return [failed = std::move(failed)](const port::UrlError&) {
        if (failed) failed(ReplyField(kServerErrorText));
    };
}

// The same as serverError but with the text the queries use.
ReplyFailure noConnection(MessageFailure failed) {
    return [failed = std::move(failed)](const port::UrlError&) {
        if (failed) failed(ReplyField(kNoConnectionText));
    };
}

// The H5 and Alipay app pays: "z" 1 accepted, 11 no payment needed, else the text under "b".
template <class Model>
ReplySuccess webOrderReply(std::function<Model(const port::Value&)> make, std::function<void(const Model&)> success,
                           MessageFailure failed) {
    // The handler owns its three callables, so it may be kept for later or called at once, as
    // didH5Pay does. The model is built only when the status is 1 and there is a success to
    // receive it.
    return [make = std::move(make), success = std::move(success), failed = std::move(failed)](const port::Value& reply) {
        const int32_t status = integerStatus(reply, "z");
        if (status == 1) {
            if (success) success(make(reply));
        } else if (failed) {
            // A reply with "z" 11 gives failed the text "11" and its "b" is not read; a reply with
            // "z" 0 and "b" "closed" gives failed "closed".
            failed(status == 11 ? ReplyField(kNoPaymentNeeded) : replyField(reply, "b"));
        }
    };
}

// The three coin-currency pays: "z" 1 accepted, else the text under "c" and the "z" as it came.
template <class Model>
void coinPay(ApiServices& api, ApiPath path, const port::Dictionary& request, std::function<void(const Model&)> success,
             CodedFailure failed) {
    // success moves into the reply handler, its one user, while failed is copied into both
    // handlers because either may need it. Model must have a static responseWithDic that takes the
    // whole reply.
    postCoded(
        api, apiPath(path), request,
        [success = std::move(success), failed](const port::Value& reply) {
            if (integerStatus(reply, "z") == 1) {
                if (success) success(Model::responseWithDic(reply));
            } else if (failed) {
                // Status 11 has no branch of its own here and fails like the rest. The code is
                // taken from the reply again, not from the integer, so a "z" that is no number
                // reaches the caller unchanged instead of as 0.
                failed(replyField(reply, "c"), replyField(reply, "z"));
            }
        },
        [failed](const port::UrlError&) {
            // Without a reply there is no "z" to hand on, so a fixed code fills its place.
            if (failed) failed(ReplyField(kServerErrorText), ReplyField(kNoReplyCode));
        });
}

// A query: status key read as text; "1" hands the reply to accepted, anything else fails with
// the text under messageKey; no reply fails with "无法连接服务器".
void query(ApiServices& api, std::string_view path, const port::Dictionary& request, const char* statusKey,
           const char* messageKey, std::function<void(const port::Value&)> accepted, MessageFailure failed) {
    // statusKey and messageKey are kept as bare pointers and read when the reply arrives, so they
    // must be string literals or live at least that long.
    postCodedFullUrl(
        api, path, request,
        [statusKey, messageKey, accepted = std::move(accepted), failed](const port::Value& reply) {
            // accepted is called without a test for empty, so it must hold a function. The queries
            // below pass a lambda that tests their own success.
            if (textStatusIsOne(reply, statusKey))
                accepted(reply);
            else if (failed)
                failed(replyField(reply, messageKey));
        },
        noConnection(failed));
}

}  // namespace

void doH5PayWithMoney(ApiServices& api, const PayOrderArgs& order, const std::string& payType,
                      std::function<void(const NotifyServer&)> success, MessageFailure failed) {
    // Reading the reply is left to didH5Pay, so a reply decoded elsewhere can be put through the
    // same rules.
    postCoded(
        api, apiPath(ApiPath::H5payPay), webOrderRequest(api, order, payType),
        [success = std::move(success), failed](const port::Value& reply) { didH5Pay(reply, success, failed); },
        serverError(failed));
}

void doAlipayAppPayWithMoney(ApiServices& api, const PayOrderArgs& order, const std::string& path,
                             std::function<void(const AlipayInfo&)> success, MessageFailure failed) {
    // The one call here that uses the form transport. The path is passed on as the caller gave it,
    // and the dictionary is the same as for the H5 pay with "zfb" as its type.
    api.form().PostWithURLString(
        path, port::Value(webOrderRequest(api, order, "zfb")),
        [success = std::move(success), failed](const port::Value& reply) { didAlipayAppPay(reply, success, failed); },
        serverError(failed));
}

void doWxPayWithMoney(ApiServices& api, const PayOrderArgs& order, const std::string& path,
                      std::function<void(const NotifyServer&)> success, MessageFailure failed) {
    // The request has the keys of the other web orders, but the reply does not: it is read under
    // "code", "data" and "msg", which is why didWxPay does not use webOrderReply.
    postCoded(
        api, path, webOrderRequest(api, order, "wx"),
        [success = std::move(success), failed](const port::Value& reply) { didWxPay(reply, success, failed); },
        serverError(failed));
}

void didH5Pay(const port::Value& reply, const std::function<void(const NotifyServer&)>& success,
              const MessageFailure& failed) {
    // Builds a handler for this one reply and runs it at once through the trailing call. The
    // callbacks are copied into it, so the caller's own stay usable.
    webOrderReply<NotifyServer>(
        [](const port::Value& r) { return notifyFrom(replyField(r, "c"), replyField(r, "b")); }, success,
        failed)(reply);
}

void didAlipayAppPay(const port::Value& reply, const std::function<void(const AlipayInfo&)>& success,
                     const MessageFailure& failed) {
    webOrderReply<AlipayInfo>([](const port::Value& r) { return AlipayInfo::responseWithDic(r); }, success,
                              failed)(reply);
}

void didWxPay(const port::Value& reply, const std::function<void(const NotifyServer&)>& success,
              const MessageFailure& failed) {
    // Checked before any key is looked up: a list or a plain text is answered in the same way as a
    // missing reply.
    if (!reply.isDictionary()) {
        if (failed) failed(ReplyField(kServerErrorText));
        return;
    }
    const int32_t status = integerStatus(reply, "code");
    if (status == 1) {
        // This reply supplies an address only, so the message is left as an empty ReplyField.
        if (success) success(notifyFrom(replyField(reply, "data"), ReplyField()));
    } else if (failed) {
        failed(status == 11 ? ReplyField(kNoPaymentNeeded) : replyField(reply, "msg"));
    }
}

void doPtbPayWithMoney(ApiServices& api, const PayOrderArgs& order, std::function<void(const PtbPay&)> success,
                       CodedFailure failed) {
    // The final true keeps the discount in the request; the voucher and star-coin pays below pass
    // false.
    coinPay<PtbPay>(api, ApiPath::TtbpaynewTtbnew, coinOrderRequest(api, order, "ptb", true), std::move(success),
                    std::move(failed));
}

void doDjqPayWithMoney(ApiServices& api, const PayOrderArgs& order,
                       std::function<void(const DiscountPayWay&)> success, CodedFailure failed) {
    coinPay<DiscountPayWay>(api, ApiPath::TtbpaynewDjqpay, coinOrderRequest(api, order, "djq", false),
                            std::move(success), std::move(failed));
}

void doStarsPayWithMoney(ApiServices& api, const PayOrderArgs& order,
                         std::function<void(const DiscountPayWay&)> success, CodedFailure failed) {
    coinPay<DiscountPayWay>(api, ApiPath::TtbpaynewStarcoinpay, coinOrderRequest(api, order, "xb", false),
                            std::move(success), std::move(failed));
}

void doBuyPtbByAlipayWithMoney(ApiServices& api, const std::string& money,
                               std::function<void(const AlipayInfo&)> success, MessageFailure failed) {
    postCoded(
        api, apiPath(ApiPath::AlipayAlipay), coinPurchaseRequest(api, money, "zfb"),
        [success = std::move(success), failed](const port::Value& reply) {
            // A purchase knows no "no payment needed" answer: status 11 fails with the text under
            // "b", like any status other than 1.
            if (integerStatus(reply, "z") == 1) {
                if (success) success(AlipayInfo::responseWithDic(reply));
            } else if (failed) {
                failed(replyField(reply, "b"));
            }
        },
        serverError(failed));
}

void doBuyPtbByWxWithMoney(ApiServices& api, const std::string& money,
                           std::function<void(const NotifyServer&)> success, MessageFailure failed) {
    postCoded(
        api, apiPath(ApiPath::Wxh5ptbWxpay), coinPurchaseRequest(api, money, "wx"),
        [success = std::move(success), failed](const port::Value& reply) {
            if (integerStatus(reply, "z") == 1) {
                // "b" is read in both branches, as the message beside the address on success and
                // as the reason on failure.
                if (success) success(notifyFrom(replyField(reply, "c"), replyField(reply, "b")));
            } else if (failed) {
                failed(replyField(reply, "b"));
            }
        },
        serverError(failed));
}

void GetMyPtbMoneyWithsuccess(ApiServices& api, std::function<void(const GetMyPtbResult&)> success,
                              MessageFailure failed) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    field(request, "z", vale.appID());
    // With no user stored, "b" still goes out, as an empty text.
    field(request, "b", vale.userName());
    query(
        api, apiPath(ApiPath::TtbpayGetTTB), request, "z", "c",
        [success = std::move(success)](const port::Value& reply) {
            if (success) success(GetMyPtbResult::responseWithDic(reply));
        },
        std::move(failed));
}

void GetMyDiscountMoneyWithsuccess(ApiServices& api, std::function<void(const GetMyDiscountResult&)> success,
                                   MessageFailure failed) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    field(request, "z", vale.appID());
    field(request, "b", vale.userName());
    // The coin balance is asked for without a game; the voucher balance also names the game.
    field(request, "c", vale.gameID());
    query(
        api, apiPath(ApiPath::TtbpayGetDJQ), request, "z", "c",
        [success = std::move(success)](const port::Value& reply) {
            if (success) success(GetMyDiscountResult::responseWithDic(reply));
        },
        std::move(failed));
}

void GetServiceQQAndPhonesuccess(ApiServices& api, std::function<void(const HelpQQAndTel&)> success,
                                 MessageFailure failed) {
    port::Dictionary request;
    // The app id is all that is sent, so the request is the same whether or not a user is stored.
    field(request, "z", api.vale().appID());
    query(
        api, apiPath(ApiPath::ServiceGetkefu), request, "code", "msg",
        [success = std::move(success)](const port::Value& reply) {
            if (success) success(HelpQQAndTel::responseWithDic(reply));
        },
        std::move(failed));
}

void payRecordsWithStatus(ApiServices& api, const std::string& status, const std::string& page,
                          std::function<void(const OrderRecords&)> success, MessageFailure failed) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    // The letters are swapped against the balance queries: the user is under "z" here and the app
    // under "b".
    field(request, "z", vale.userName());
    field(request, "b", vale.appID());
    field(request, "c", status);
    field(request, "d", page);
    query(
        api, apiPath(ApiPath::PayPayRecords), request, "code", "msg",
        [success = std::move(success)](const port::Value& reply) {
            if (success) success(OrderRecords::responseWithDic(reply));
        },
        std::move(failed));
}

void GetPayWayssuccess(ApiServices& api, std::function<void(const port::Value& d)> success, MessageFailure failed) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    field(request, "z", vale.appID());
    field(request, "b", vale.gameID());
    field(request, "h", api.advertisingIdentifier());
    field(request, "os", std::string(kSystemMarker));
    // failed is copied into the lambda and again into query, not moved, because an accepted reply
    // can still end in failure when it lists no suitable way.
    query(
        api, apiPath(ApiPath::PayGetPayWayios), request, "code", "msg",
        [success = std::move(success), failed](const port::Value& reply) {
            const port::Value& data = reply["data"];
            if (data.isArray()) {
                for (const port::Value& way : data.asArray()) {
                    // An entry whose "z" cannot be read as a number is skipped. For "z" values 1,
                    // 2, 2 the "d" of the second entry is handed over, and the return keeps the
                    // third entry and the failure below from being reached.
                    if (readInteger(way["z"]) == 2) {
                        if (success) success(way["d"]);
                        return;
                    }
                }
            }
            // No Alipay H5 way offered: said as a failure, so that the caller is not left waiting.
            if (failed) failed(replyField(reply, "msg"));
        },
        failed);
}

void getGameDetailInfosuccess(ApiServices& api, std::function<void(const port::Value& data)> success,
                              MessageFailure failed) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    field(request, "z", vale.appID());
    field(request, "b", vale.gameID());
    query(
        api, kGameDetailPath, request, "code", "msg",
        [success = std::move(success)](const port::Value& reply) {
            // "data" is handed on without a look at its type, so the caller has to check its
            // shape.
            if (success) success(reply["data"]);
        },
        std::move(failed));
}

void getGiffCodeForInfoid(ApiServices&, const std::string&, std::function<void(const port::Value&)>, MessageFailure) {}

void GetGamePresentHtmlsuccess(ApiServices&, std::function<void(const port::Value&)>, MessageFailure) {}

void getUserSuccess(ApiServices& api, const std::string& orderNumber, std::function<void(PollAnswer)> answered) {
    port::Dictionary request;
    // Uses putText although it shares the queries' transport: with no user stored the key is left
    // out, not sent empty.
    putText(request, "z", api.vale().userName());
    request["x"] = orderNumber;
    // Does not go through query, whose single failure would merge a reply that says "not paid"
    // with a request that got no reply; the poller receives these as separate answers.
    postCodedFullUrl(
        api, apiPath(ApiPath::PayGetUserSuccess), request,
        [answered](const port::Value& reply) {
            if (answered) answered(didGetUserSuccess(reply));
        },
        [answered](const port::UrlError& error) {
            // PollAnswer has no room for the error, so the log is the one place here where its
            // description is kept.
            nativeLog(LogWarning, "error = %s", error.description.c_str());
            if (answered) answered(PollAnswer::NoReply);
        });
}

PollAnswer didGetUserSuccess(const port::Value& reply) {
    // Any other status counts as not paid, a missing one included, so an odd reply never confirms
    // an order.
    return textStatusIsOne(reply, "z") ? PollAnswer::Paid : PollAnswer::NotPaid;
}

}  // namespace velto::channel_sdk::QNPayAPI
