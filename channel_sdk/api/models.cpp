/*
 * Maps decoded replies onto the model structs through tables that pair a member pointer with a key
 * path. Apart from the base version, which ignores its input, each responseWithDic builds its
 * ModelReader on the first call, keeps it in a function-local static and reads later replies with
 * the same one. Renamed assembles such a reader, and done() hands it over. Two further readers
 * describe list elements, whose keys differ from those of the reply around them. Once built the
 * readers are const, so adding a property means adding a line to the table, not code to the read.
 */
#include "channel_sdk/api/models.h"

#include <string>

namespace velto::channel_sdk {

namespace {

using Path = std::vector<std::string>;

// A reader whose every field comes from the reply key given beside it (the rename table holds
// them all: the properties' names are not the server's keys).
template <class M>
class Renamed {
public:
    // name only ties the two calls together, so the field must be registered before it is renamed;
    // the server's key is in path. A path of two keys goes into a nested dictionary: {"data",
    // "content"} is "content" inside "data".
    Renamed& text(const std::string& name, ReplyField M::*member, Path path) {
        reader_.field(name, member).rename(name, std::move(path));
        return *this;
    }
    // For properties that must be text even if the server sends a number; text() would keep the
    // number as it came.
    Renamed& textForm(const std::string& name, ReplyField M::*member, Path path) {
        reader_.textForm(name, member).rename(name, std::move(path));
        return *this;
    }
    // A bool has no absent state, so a reply without the key looks the same as one whose flag is
    // false.
    Renamed& flag(const std::string& name, bool M::*member, Path path) {
        reader_.flag(name, member).rename(name, std::move(path));
        return *this;
    }
    // The element readers passed in are statics completed while the outer reader is still being
    // built, so they are destroyed after it and the reference does not dangle.
    template <class E>
    Renamed& list(const std::string& name, std::vector<E> M::*member, const ModelReader<E>& element, Path path) {
        reader_.list(name, member, element).rename(name, std::move(path));
        return *this;
    }
    // The optional keeps a reply without a list apart from one whose list is empty, which list()
    // cannot do.
    template <class E>
    Renamed& optionalList(const std::string& name, std::optional<std::vector<E>> M::*member,
                          const ModelReader<E>& element, Path path) {
        reader_.optionalList(name, member, element).rename(name, std::move(path));
        return *this;
    }
    // Moves the reader out, so the builder must not be used afterwards. The chained calls return
    // references to a temporary, which is why a table has to end with done() in the same
    // expression; its result is a value and outlives the builder.
    ModelReader<M> done() { return std::move(reader_); }

private:
    ModelReader<M> reader_;
};

// Separate from the reader in PayWay::responseWithDic because the same struct is filled from "z"
// and "b" inside the list but from "code" and "msg" outside it. data is not mapped here, so an
// element's own list stays empty and the nesting ends after one level.
const ModelReader<PayWay>& payWayElementReader() {
    static const auto reader = Renamed<PayWay>()
                                   .text("code", &PayWay::code, {"z"})
                                   .text("mesage", &PayWay::mesage, {"b"})
                                   .done();
    return reader;
}

// Reads one payment record. dataArray is not mapped, so it stays absent in an element. The two
// times are easy to swap: "create_time" fills creatSinceTime, and "d" fills creatTime.
const ModelReader<OrderRecords>& orderRecordElementReader() {
    static const auto reader = Renamed<OrderRecords>()
                                   .text("orderID", &OrderRecords::orderID, {"z"})
                                   .text("amount", &OrderRecords::amount, {"b"})
                                   .text("Paytype", &OrderRecords::Paytype, {"paytype"})
                                   .text("creatSinceTime", &OrderRecords::creatSinceTime, {"create_time"})
                                   .text("creatTime", &OrderRecords::creatTime, {"d"})
                                   .done();
    return reader;
}

}  // namespace

// The derived structs hide this function with their own instead of overriding it, so a call made
// through QNBaseResponse returns empty fields even for a full reply.
QNBaseResponse QNBaseResponse::responseWithDic(const port::Value&) { return {}; }

// The inherited code and mesage are mapped like the struct's own members, because a pointer to a
// base member converts to a pointer to a member of the derived struct. The reply's "tk" and "url"
// have no property here; the login calls read them straight from the reply.
LoginResult LoginResult::responseWithDic(const port::Value& dic) {
    // For example, "z" 1, "b" "u1" and "lmit" 30 give code 1, userName "u1" and lmitTime 30, with
    // the other fields empty and isMustRZ false.
    static const auto reader = Renamed<LoginResult>()
                                   .text("code", &LoginResult::code, {"z"})
                                   .text("userName", &LoginResult::userName, {"b"})
                                   .text("urserPwd", &LoginResult::urserPwd, {"c"})
                                   .text("sign", &LoginResult::sign, {"d"})
                                   .text("sinceTime", &LoginResult::sinceTime, {"e"})
                                   .text("mesage", &LoginResult::mesage, {"x"})
                                   .text("sid", &LoginResult::sid, {"sid"})
                                   .text("rz", &LoginResult::rz, {"rz"})
                                   .text("isCancel", &LoginResult::isCancel, {"ic"})
                                   .text("isck", &LoginResult::isck, {"isck"})
                                   .flag("isMustRZ", &LoginResult::isMustRZ, {"frz"})
                                   .text("rzStatus", &LoginResult::rzStatus, {"nrz"})
                                   .text("lmitTime", &LoginResult::lmitTime, {"lmit"})
                                   .done();
    return reader.read(dic);
}

// "d" is the message here but the sign in a login reply, so the two tables cannot be merged. On a
// refusal this model is not built; registerNewWithUsername reads "d" itself.
RegisterResult RegisterResult::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<RegisterResult>()
                                   .text("code", &RegisterResult::code, {"z"})
                                   .text("userName", &RegisterResult::userName, {"b"})
                                   .text("userPwd", &RegisterResult::userPwd, {"c"})
                                   .text("mesage", &RegisterResult::mesage, {"d"})
                                   .done();
    return reader.read(dic);
}

// "frz", "nrz" and "lmit" match the login reply, so the real-name state can be handled alike after
// either call, but the message is under "b" instead of "x".
rzResult rzResult::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<rzResult>()
                                   .text("code", &rzResult::code, {"z"})
                                   .text("mesage", &rzResult::mesage, {"b"})
                                   .flag("isMustRZ", &rzResult::isMustRZ, {"frz"})
                                   .text("rzStatus", &rzResult::rzStatus, {"nrz"})
                                   .text("lmitTime", &rzResult::lmitTime, {"lmit"})
                                   .done();
    return reader.read(dic);
}

// ptb keeps the form the server sent, text or number, so a caller has to convert it before
// calculating with it.
GetMyPtbResult GetMyPtbResult::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<GetMyPtbResult>()
                                   .text("code", &GetMyPtbResult::code, {"z"})
                                   .text("ptb", &GetMyPtbResult::ptb, {"b"})
                                   .text("mesage", &GetMyPtbResult::mesage, {"c"})
                                   .done();
    return reader.read(dic);
}

// With "code" 1, "msg" "ok" and "data" holding "content" "hi", "status" 1 and "id" 5, content is
// "hi", status is the text "1" and noticeId is the number 5. Without "data" those three are empty,
// while code and mesage are still read.
GetNotice GetNotice::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<GetNotice>()
                                   .text("code", &GetNotice::code, {"code"})
                                   .text("content", &GetNotice::content, {"data", "content"})
                                   .textForm("status", &GetNotice::status, {"data", "status"})
                                   .text("mesage", &GetNotice::mesage, {"msg"})
                                   .text("noticeId", &GetNotice::noticeId, {"data", "id"})
                                   .done();
    return reader.read(dic);
}

// Fills only the two inherited fields; the struct adds none of its own.
LoginOut LoginOut::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<LoginOut>()
                                   .text("code", &LoginOut::code, {"z"})
                                   .text("mesage", &LoginOut::mesage, {"b"})
                                   .done();
    return reader.read(dic);
}

// "b" is the order and "c" the message, whereas LoginOut and rzResult have their message under
// "b".
PtbPay PtbPay::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<PtbPay>()
                                   .text("code", &PtbPay::code, {"z"})
                                   .text("mesage", &PtbPay::mesage, {"c"})
                                   .text("orderID", &PtbPay::orderID, {"b"})
                                   .done();
    return reader.read(dic);
}

// For example, "code" 1 with "data" [{"z": 3, "b": "x"}, {"z": 5, "b": "y"}] gives code 1,
// data[0].code 3 and data[1].mesage "y". The outer code is the status of the call; an element's
// code belongs to that pay way.
PayWay PayWay::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<PayWay>()
                                   .text("code", &PayWay::code, {"code"})
                                   .text("mesage", &PayWay::mesage, {"msg"})
                                   .list("data", &PayWay::data, payWayElementReader(), {"data"})
                                   .done();
    return reader.read(dic);
}

// Even the message is inside "data", so a reply without that dictionary gives a wholly empty
// model. Since code is not mapped, a caller can only judge the result by the fields themselves.
HelpQQAndTel HelpQQAndTel::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<HelpQQAndTel>()
                                   .text("QQ", &HelpQQAndTel::QQ, {"data", "b"})
                                   .text("TEL", &HelpQQAndTel::TEL, {"data", "z"})
                                   .text("mesage", &HelpQQAndTel::mesage, {"data", "d"})
                                   .text("ttbRate", &HelpQQAndTel::ttbRate, {"data", "c"})
                                   .text("libaoShow", &HelpQQAndTel::libaoShow, {"data", "e"})
                                   .done();
    return reader.read(dic);
}

// The order is under "d" because "b" holds the URL here; in PtbPay "b" is the order.
QuickPay QuickPay::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<QuickPay>()
                                   .text("code", &QuickPay::code, {"z"})
                                   .text("url", &QuickPay::url, {"b"})
                                   .text("mesage", &QuickPay::mesage, {"c"})
                                   .text("orderID", &QuickPay::orderID, {"d"})
                                   .done();
    return reader.read(dic);
}

// One struct serves as both container and element: the outer object fills only dataArray, and its
// own orderID, amount and times stay empty. An empty "data" list gives a present dataArray with no
// records, while a null or missing "data" gives none.
OrderRecords OrderRecords::responseWithDic(const port::Value& dic) {
    static const auto reader =
        Renamed<OrderRecords>()
            .optionalList("dataArray", &OrderRecords::dataArray, orderRecordElementReader(), {"data"})
            .done();
    return reader.read(dic);
}

// No status or message is mapped, so a reply without "data" shows only as four empty fields.
GameDetail GameDetail::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<GameDetail>()
                                   .text("iconURL", &GameDetail::iconURL, {"data", "z"})
                                   .text("desc", &GameDetail::desc, {"data", "b"})
                                   .text("downLoadURL", &GameDetail::downLoadURL, {"data", "e"})
                                   .text("gameName", &GameDetail::gameName, {"data", "f"})
                                   .done();
    return reader.read(dic);
}

// The text goes to messge, not to the inherited mesage. Both names compile, so code that reads
// mesage gets an empty field and no error.
NotifyServer NotifyServer::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<NotifyServer>()
                                   .text("messge", &NotifyServer::messge, {"b"})
                                   .text("code", &NotifyServer::code, {"z"})
                                   .text("url", &NotifyServer::url, {"c"})
                                   .done();
    return reader.read(dic);
}

// The properties have the server's own names, but the paths are still needed to reach into "data".
// timestamp uses textForm, so a number such as 1700000000 arrives as text like the sign and ids
// sent as text beside it.
WeiXinInfo WeiXinInfo::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<WeiXinInfo>()
                                   .text("appid", &WeiXinInfo::appid, {"data", "appid"})
                                   .text("noncestr", &WeiXinInfo::noncestr, {"data", "noncestr"})
                                   .text("package", &WeiXinInfo::package, {"data", "package"})
                                   .text("partnerid", &WeiXinInfo::partnerid, {"data", "partnerid"})
                                   .text("prepayid", &WeiXinInfo::prepayid, {"data", "prepayid"})
                                   .text("sign", &WeiXinInfo::sign, {"data", "sign"})
                                   .textForm("timestamp", &WeiXinInfo::timestamp, {"data", "timestamp"})
                                   .done();
    return reader.read(dic);
}

// Same keys as PtbPay, but the table is repeated because a reader is bound to the struct whose
// member pointers it holds.
DiscountPayWay DiscountPayWay::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<DiscountPayWay>()
                                   .text("code", &DiscountPayWay::code, {"z"})
                                   .text("mesage", &DiscountPayWay::mesage, {"c"})
                                   .text("orderID", &DiscountPayWay::orderID, {"b"})
                                   .done();
    return reader.read(dic);
}

// Laid out like GetMyPtbResult: the amount is under "b" and the message under "c", and the amount
// is likewise kept unconverted.
GetMyDiscountResult GetMyDiscountResult::responseWithDic(const port::Value& dic) {
    static const auto reader = Renamed<GetMyDiscountResult>()
                                   .text("code", &GetMyDiscountResult::code, {"z"})
                                   .text("discountNum", &GetMyDiscountResult::discountNum, {"b"})
                                   .text("mesage", &GetMyDiscountResult::mesage, {"c"})
                                   .done();
    return reader.read(dic);
}

// Only the signed text is read, so an empty signStr is the one sign in this model that no order
// came back.
AlipayInfo AlipayInfo::responseWithDic(const port::Value& dic) {
    static const auto reader =
        Renamed<AlipayInfo>().text("signStr", &AlipayInfo::signStr, {"c"}).done();
    return reader.read(dic);
}

}  // namespace velto::channel_sdk
