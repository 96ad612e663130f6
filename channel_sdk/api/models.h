#pragma once
// The reply models of the account and payment calls: each copies chosen keys of a decoded reply
// into named properties and does nothing else (no checks, no arithmetic). Text properties keep
// the server's text or number as it came (ReplyField); flags and lists are converted as noted.
// Every `responseWithDic` takes any value: a reply that is not a dictionary, a missing key, a
// null and a value of the wrong type all leave the property empty.
//
// Some properties are secrets (`urserPwd`, `userPwd`, `sid`, `sign`): they live in memory only
// until the login state moves them to the secure store, and nothing here prints a model.
#include <optional>
#include <vector>

#include "channel_sdk/api/reply_reader.h"
#include "port/base/value.h"

namespace velto::channel_sdk {

struct QNBaseResponse {
    ReplyField code;
    ReplyField mesage;

    // An empty response whatever the reply holds.
    static QNBaseResponse responseWithDic(const port::Value& dic);
    bool operator==(const QNBaseResponse&) const = default;
};

// Login replies: "z" code, "b" userName, "c" urserPwd, "d" sign, "e" sinceTime, "x" mesage,
// "sid", "rz", "ic" isCancel, "isck", "frz" isMustRZ (flag), "nrz" rzStatus, "lmit" lmitTime.
struct LoginResult : QNBaseResponse {
    ReplyField userName;
    ReplyField urserPwd;
    ReplyField sign;
    ReplyField sinceTime;
    ReplyField sid;
    ReplyField rz;
    ReplyField isCancel;
    ReplyField isck;
    bool isMustRZ = false;
    ReplyField rzStatus;
    ReplyField lmitTime;

    static LoginResult responseWithDic(const port::Value& dic);
    bool operator==(const LoginResult&) const = default;
};

// "z" code, "b" userName, "c" userPwd, "d" mesage; sign and sinceTime are never filled.
struct RegisterResult : QNBaseResponse {
    ReplyField userName;
    ReplyField userPwd;
    ReplyField sign;
    ReplyField sinceTime;

    static RegisterResult responseWithDic(const port::Value& dic);
    bool operator==(const RegisterResult&) const = default;
};

// Real-name verification: "z" code, "b" mesage, "frz" isMustRZ (flag), "nrz" rzStatus, "lmit".
struct rzResult : QNBaseResponse {
    bool isMustRZ = false;
    ReplyField rzStatus;
    ReplyField lmitTime;

    static rzResult responseWithDic(const port::Value& dic);
    bool operator==(const rzResult&) const = default;
};

// Platform-coin balance: "z" code, "b" ptb, "c" mesage.
struct GetMyPtbResult : QNBaseResponse {
    ReplyField ptb;

    static GetMyPtbResult responseWithDic(const port::Value& dic);
    bool operator==(const GetMyPtbResult&) const = default;
};

// The login notice: "code", "msg" mesage, and from "data": "content", "status" (its text form),
// "id" noticeId.
struct GetNotice : QNBaseResponse {
    ReplyField content;
    ReplyField status;
    ReplyField noticeId;

    static GetNotice responseWithDic(const port::Value& dic);
    bool operator==(const GetNotice&) const = default;
};

// "z" code, "b" mesage.
struct LoginOut : QNBaseResponse {
    static LoginOut responseWithDic(const port::Value& dic);
    bool operator==(const LoginOut&) const = default;
};

// Platform-coin payment: "z" code, "c" mesage, "b" orderID.
struct PtbPay : QNBaseResponse {
    ReplyField orderID;

    static PtbPay responseWithDic(const port::Value& dic);
    bool operator==(const PtbPay&) const = default;
};

// The pay-way list: "code", "msg" mesage, and one PayWay per element of the list "data" (its
// "z" code, "b" mesage), in order; no list there gives an empty one.
struct PayWay : QNBaseResponse {
    std::vector<PayWay> data;

    static PayWay responseWithDic(const port::Value& dic);
    bool operator==(const PayWay&) const = default;
};

// Customer-service contacts, all from "data": "b" QQ, "z" TEL, "d" mesage, "c" ttbRate,
// "e" libaoShow. code stays empty.
struct HelpQQAndTel : QNBaseResponse {
    ReplyField QQ;
    ReplyField TEL;
    ReplyField ttbRate;
    ReplyField libaoShow;

    static HelpQQAndTel responseWithDic(const port::Value& dic);
    bool operator==(const HelpQQAndTel&) const = default;
};

// "z" code, "b" url, "c" mesage, "d" orderID.
struct QuickPay : QNBaseResponse {
    ReplyField url;
    ReplyField orderID;

    static QuickPay responseWithDic(const port::Value& dic);
    bool operator==(const QuickPay&) const = default;
};

// Payment records. When the reply's "data" is a list, dataArray holds one record per element
// ("z" orderID, "b" amount, "paytype" Paytype, "create_time" creatSinceTime, "d" creatTime);
// otherwise there is no dataArray. code and mesage stay empty.
struct OrderRecords : QNBaseResponse {
    ReplyField orderID;
    ReplyField amount;
    ReplyField Paytype;
    ReplyField creatSinceTime;
    ReplyField creatTime;
    std::optional<std::vector<OrderRecords>> dataArray;

    static OrderRecords responseWithDic(const port::Value& dic);
    bool operator==(const OrderRecords&) const = default;
};

// From "data": "z" iconURL, "b" desc, "e" downLoadURL, "f" gameName.
struct GameDetail : QNBaseResponse {
    ReplyField iconURL;
    ReplyField desc;
    ReplyField downLoadURL;
    ReplyField gameName;

    static GameDetail responseWithDic(const port::Value& dic);
    bool operator==(const GameDetail&) const = default;
};

// A web-payment order: "b" messge (its own property; mesage stays empty), "z" code, "c" url.
struct NotifyServer : QNBaseResponse {
    ReplyField messge;
    ReplyField url;

    static NotifyServer responseWithDic(const port::Value& dic);
    bool operator==(const NotifyServer&) const = default;
};

// From "data": "appid", "noncestr", "package", "partnerid", "prepayid", "sign", and "timestamp"
// in its text form.
struct WeiXinInfo : QNBaseResponse {
    ReplyField appid;
    ReplyField noncestr;
    ReplyField package;
    ReplyField partnerid;
    ReplyField prepayid;
    ReplyField sign;
    ReplyField timestamp;

    static WeiXinInfo responseWithDic(const port::Value& dic);
    bool operator==(const WeiXinInfo&) const = default;
};

// Voucher or star-coin payment: "z" code, "c" mesage, "b" orderID.
struct DiscountPayWay : QNBaseResponse {
    ReplyField orderID;

    static DiscountPayWay responseWithDic(const port::Value& dic);
    bool operator==(const DiscountPayWay&) const = default;
};

// Voucher balance: "z" code, "b" discountNum, "c" mesage.
struct GetMyDiscountResult : QNBaseResponse {
    ReplyField discountNum;

    static GetMyDiscountResult responseWithDic(const port::Value& dic);
    bool operator==(const GetMyDiscountResult&) const = default;
};

// The signed order for the payment SDK: "c" signStr. code and mesage stay empty.
struct AlipayInfo : QNBaseResponse {
    ReplyField signStr;

    static AlipayInfo responseWithDic(const port::Value& dic);
    bool operator==(const AlipayInfo&) const = default;
};

}  // namespace velto::channel_sdk
