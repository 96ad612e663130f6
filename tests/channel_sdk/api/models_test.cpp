// The reply models as one table: each model over a reply with the right types, and the same
// reply with every value null, of a wrong type or missing, which must leave it empty; then the
// conversions (numeric texts, overflow, flags, text forms, lists) that the models make.
#include "channel_sdk/api/models.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "port/base/json.h"
#include "tests/support/json_text.h"

namespace velto::channel_sdk {
namespace {

using port::Value;

using test::json;

// A model flattened to "property" -> its value: a text in double quotes, a number bare; absent
// properties are left out, flags are "true" or "false", lists count their elements.
using Flat = std::map<std::string, std::string>;

// An absent field leaves no entry, so comparing two Flat maps catches a value that should be
// missing as well as a wrong one.
void put(Flat& flat, const std::string& name, const ReplyField& field) {
    // The text is dereferenced unchecked below, so an absent field has to leave here.
    if (!field.present()) return;
    // The quotes keep types apart: the JSON text "1" is stored as "\"1\"" and the number 1 as "1".
    // Without them a model that turned one into the other would still match.
    flat[name] = field.value().isString() ? "\"" + *field.text() + "\"" : *field.text();
}

// Pairs a property's name with a pointer to the member, so one flatten serves different models.
// Only ReplyField members fit; flags and lists have to be added to the map by hand.
template <class M>
using FieldList = std::vector<std::pair<std::string, ReplyField M::*>>;

// The prefix goes in front of each name, so the fields of a list element ("data0.code") can share
// a map with those of the model that holds the list ("code").
template <class M>
Flat flatten(const M& m, const FieldList<M>& fields, const std::string& prefix = {}) {
    Flat flat;
    for (const auto& [name, member] : fields) put(flat, prefix + name, m.*member);
    return flat;
}

// isMustRZ is missing here because it is a plain flag and not a ReplyField; the LoginResult row
// adds it after flattening.
const FieldList<LoginResult> kLoginFields = {
    {"code", &LoginResult::code},           {"mesage", &LoginResult::mesage}, {"userName", &LoginResult::userName},
    {"urserPwd", &LoginResult::urserPwd},   {"sign", &LoginResult::sign},     {"sinceTime", &LoginResult::sinceTime},
    {"sid", &LoginResult::sid},             {"rz", &LoginResult::rz},         {"isCancel", &LoginResult::isCancel},
    {"isck", &LoginResult::isck},           {"rzStatus", &LoginResult::rzStatus}, {"lmitTime", &LoginResult::lmitTime}};
const FieldList<RegisterResult> kRegisterFields = {
    {"code", &RegisterResult::code}, {"mesage", &RegisterResult::mesage}, {"userName", &RegisterResult::userName},
    {"userPwd", &RegisterResult::userPwd}, {"sign", &RegisterResult::sign}, {"sinceTime", &RegisterResult::sinceTime}};
const FieldList<rzResult> kRzFields = {{"code", &rzResult::code}, {"mesage", &rzResult::mesage},
                                       {"rzStatus", &rzResult::rzStatus}, {"lmitTime", &rzResult::lmitTime}};
// Used twice by the PayWay row: for the reply itself and for each element of its list, which is a
// PayWay too.
const FieldList<PayWay> kPayWayFields = {{"code", &PayWay::code}, {"mesage", &PayWay::mesage}};
// Like the PayWay list, this serves both the outer model and the elements of its dataArray.
const FieldList<OrderRecords> kOrderFields = {
    {"code", &OrderRecords::code},         {"mesage", &OrderRecords::mesage},
    {"orderID", &OrderRecords::orderID},   {"amount", &OrderRecords::amount},
    {"Paytype", &OrderRecords::Paytype},   {"creatSinceTime", &OrderRecords::creatSinceTime},
    {"creatTime", &OrderRecords::creatTime}};

// Each model: its name, how to read and flatten it, a reply with the right types (texts and
// numbers mixed) and the flat model it gives. A model empty of values flattens to `empty`.
struct ModelCase {
    // Goes into the failure trace, to tell which row broke.
    const char* name;
    // Hides the model's type behind a common signature, so that models of different types fit in
    // one vector.
    std::function<Flat(const Value&)> read;
    const char* reply;
    // Compared as a whole map, so a key left out here is a check too: the AlipayInfo reply carries
    // "z" and "b", yet only signStr may come out of it.
    Flat expected;
    // Mostly {}, but a model with a plain flag or a plain list still yields an entry when it read
    // nothing: isMustRZ "false", or PayWay's data "0".
    Flat empty;
};

// Builds the reader for a model made of ReplyField members alone. M can't be deduced from a braced
// list, so rows that write their fields in place name the model, while a named list such as
// kRegisterFields needs no template argument.
template <class M>
std::function<Flat(const Value&)> simple(FieldList<M> fields) {
    // Captured by copy: the braced lists in the table are temporaries, gone long before the reader
    // runs.
    return [fields](const Value& v) { return flatten(M::responseWithDic(v), fields); };
}

const std::vector<ModelCase>& modelCases() {
    // Built on the first call, when the tests are already running, so the namespace-scope field
    // lists it copies are initialized by then. The first row expects an empty map even for its
    // full reply: QNBaseResponse takes nothing from it, not even from keys spelled like its own
    // properties.
    static const std::vector<ModelCase> cases = {
        {"QNBaseResponse", simple<QNBaseResponse>({{"code", &QNBaseResponse::code}, {"mesage", &QNBaseResponse::mesage}}),
         R"({"z":1,"code":1,"mesage":"m","x":"m"})", {}, {}},
        {"LoginResult",
         [](const Value& v) {
             // Reply keys and property names differ: in this row "b" fills userName, "e"
             // sinceTime, "x" mesage, "nrz" rzStatus and "lmit" lmitTime.
             LoginResult m = LoginResult::responseWithDic(v);
             Flat f = flatten(m, kLoginFields);
             // A bool can't be absent, so this entry is there for an empty reply too; that is why
             // the row's last map holds "false" and is not {}.
             f["isMustRZ"] = m.isMustRZ ? "true" : "false";
             return f;
         },
         R"({"z":1,"b":"玩家","c":"pw","d":"S1","e":1700000000,"x":"登录成功","sid":"SID","rz":"1","ic":0,
             "isck":"2","frz":"1","nrz":2,"lmit":"90"})",
         {{"code", "1"}, {"userName", "\"玩家\""}, {"urserPwd", "\"pw\""}, {"sign", "\"S1\""},
          {"sinceTime", "1700000000"}, {"mesage", "\"登录成功\""}, {"sid", "\"SID\""}, {"rz", "\"1\""},
          {"isCancel", "0"}, {"isck", "\"2\""}, {"isMustRZ", "true"}, {"rzStatus", "2"}, {"lmitTime", "\"90\""}},
         {{"isMustRZ", "false"}}},
        {"RegisterResult", simple(kRegisterFields),
         R"({"z":"1","b":"u1","c":"p1","d":"ok","sign":"never","e":"never"})",
         {{"code", "\"1\""}, {"userName", "\"u1\""}, {"userPwd", "\"p1\""}, {"mesage", "\"ok\""}}, {}},
        {"rzResult",
         [](const Value& v) {
             // The key letters mean different things per model: "b" is the message here, but the
             // user name in LoginResult.
             rzResult m = rzResult::responseWithDic(v);
             Flat f = flatten(m, kRzFields);
             // "frz" is the number 1 in this row and the text "1" in the LoginResult row; both
             // have to give true.
             f["isMustRZ"] = m.isMustRZ ? "true" : "false";
             return f;
         },
         R"({"z":1,"b":"已认证","frz":1,"nrz":"1","lmit":0})",
         {{"code", "1"}, {"mesage", "\"已认证\""}, {"isMustRZ", "true"}, {"rzStatus", "\"1\""}, {"lmitTime", "0"}},
         {{"isMustRZ", "false"}}},
        {"GetMyPtbResult",
         simple<GetMyPtbResult>({{"code", &GetMyPtbResult::code}, {"ptb", &GetMyPtbResult::ptb},
                                 {"mesage", &GetMyPtbResult::mesage}}),
         R"({"z":1,"b":12.5,"c":"余额"})", {{"code", "1"}, {"ptb", "12.5"}, {"mesage", "\"余额\""}}, {}},
        {"GetNotice",
         simple<GetNotice>({{"code", &GetNotice::code}, {"mesage", &GetNotice::mesage}, {"content", &GetNotice::content},
                            {"status", &GetNotice::status}, {"noticeId", &GetNotice::noticeId}}),
         R"({"code":1,"msg":"ok","content":"top","data":{"content":"公告","status":1,"id":7}})",
         {{"code", "1"}, {"mesage", "\"ok\""}, {"content", "\"公告\""}, {"status", "\"1\""}, {"noticeId", "7"}}, {}},
        {"LoginOut", simple<LoginOut>({{"code", &LoginOut::code}, {"mesage", &LoginOut::mesage}}),
         R"({"z":1,"b":"bye"})", {{"code", "1"}, {"mesage", "\"bye\""}}, {}},
        {"PtbPay",
         simple<PtbPay>({{"code", &PtbPay::code}, {"mesage", &PtbPay::mesage}, {"orderID", &PtbPay::orderID}}),
         R"({"z":"1","c":"支付成功","b":"O-1"})", {{"code", "\"1\""}, {"mesage", "\"支付成功\""}, {"orderID", "\"O-1\""}}, {}},
        {"PayWay",
         [](const Value& v) {
             // The outer reply gives its code and message under "code" and "msg", while the list
             // elements give theirs under "z" and "b", although both end up in the same type.
             PayWay m = PayWay::responseWithDic(v);
             Flat f = flatten(m, kPayWayFields);
             // Stored even when the list is empty, so the emptied replies must give exactly "0"
             // and not one stray element.
             f["data"] = std::to_string(m.data.size());
             for (size_t i = 0; i < m.data.size(); ++i) {
                 // The index in the prefix keeps elements apart and checks their order: the second
                 // element's code becomes "data1.code".
                 Flat e = flatten(m.data[i], kPayWayFields, "data" + std::to_string(i) + ".");
                 f.insert(e.begin(), e.end());
             }
             return f;
         },
         R"({"code":1,"msg":"ok","data":[{"z":1,"b":"支付宝"},{"z":"2","b":"微信"}]})",
         {{"code", "1"}, {"mesage", "\"ok\""}, {"data", "2"}, {"data0.code", "1"}, {"data0.mesage", "\"支付宝\""},
          {"data1.code", "\"2\""}, {"data1.mesage", "\"微信\""}},
         {{"data", "0"}}},
        {"HelpQQAndTel",
         simple<HelpQQAndTel>({{"code", &HelpQQAndTel::code}, {"QQ", &HelpQQAndTel::QQ}, {"TEL", &HelpQQAndTel::TEL},
                               {"mesage", &HelpQQAndTel::mesage}, {"ttbRate", &HelpQQAndTel::ttbRate},
                               {"libaoShow", &HelpQQAndTel::libaoShow}}),
         R"({"z":1,"b":"top","data":{"b":10001,"z":"400-1","d":"客服","c":"10","e":1}})",
         {{"QQ", "10001"}, {"TEL", "\"400-1\""}, {"mesage", "\"客服\""}, {"ttbRate", "\"10\""}, {"libaoShow", "1"}}, {}},
        {"QuickPay",
         simple<QuickPay>({{"code", &QuickPay::code}, {"url", &QuickPay::url}, {"mesage", &QuickPay::mesage},
                           {"orderID", &QuickPay::orderID}}),
         R"({"z":1,"b":"https://pay.example/?a=1&b=2","c":"ok","d":42})",
         {{"code", "1"}, {"url", "\"https://pay.example/?a=1&b=2\""}, {"mesage", "\"ok\""}, {"orderID", "42"}}, {}},
        {"OrderRecords",
         [](const Value& v) {
             // The reply has "z" and "b" at the top as well, but the expected map has no outer
             // orderID or amount: those keys count only inside the list's elements.
             OrderRecords m = OrderRecords::responseWithDic(v);
             Flat f = flatten(m, kOrderFields);
             // The list is optional here, unlike PayWay's. No list means no entry at all, so this
             // row's empty map is {}, while a present but empty list would show as "0".
             if (m.dataArray) {
                 f["dataArray"] = std::to_string(m.dataArray->size());
                 for (size_t i = 0; i < m.dataArray->size(); ++i) {
                     Flat e = flatten((*m.dataArray)[i], kOrderFields, "dataArray" + std::to_string(i) + ".");
                     f.insert(e.begin(), e.end());
                 }
             }
             return f;
         },
         R"({"z":1,"b":"top","data":[{"z":"O1","b":6,"paytype":"支付宝","create_time":1700000000,"d":"2023-11-14"}]})",
         {{"dataArray", "1"}, {"dataArray0.orderID", "\"O1\""}, {"dataArray0.amount", "6"},
          {"dataArray0.Paytype", "\"支付宝\""}, {"dataArray0.creatSinceTime", "1700000000"},
          {"dataArray0.creatTime", "\"2023-11-14\""}},
         {}},
        {"GameDetail",
         simple<GameDetail>({{"iconURL", &GameDetail::iconURL}, {"desc", &GameDetail::desc},
                             {"downLoadURL", &GameDetail::downLoadURL}, {"gameName", &GameDetail::gameName}}),
         R"({"data":{"z":"https://i/1.png","b":"好玩","e":"https://d/","f":"游戏"}})",
         {{"iconURL", "\"https://i/1.png\""}, {"desc", "\"好玩\""}, {"downLoadURL", "\"https://d/\""}, {"gameName", "\"游戏\""}},
         {}},
        {"NotifyServer",
         simple<NotifyServer>({{"code", &NotifyServer::code}, {"mesage", &NotifyServer::mesage},
                               {"messge", &NotifyServer::messge}, {"url", &NotifyServer::url}}),
         R"({"z":1,"b":"下单","c":"https://pay/"})", {{"code", "1"}, {"messge", "\"下单\""}, {"url", "\"https://pay/\""}}, {}},
        {"WeiXinInfo",
         simple<WeiXinInfo>({{"appid", &WeiXinInfo::appid}, {"noncestr", &WeiXinInfo::noncestr},
                             {"package", &WeiXinInfo::package}, {"partnerid", &WeiXinInfo::partnerid},
                             {"prepayid", &WeiXinInfo::prepayid}, {"sign", &WeiXinInfo::sign},
                             {"timestamp", &WeiXinInfo::timestamp}}),
         R"({"data":{"appid":"wx1","noncestr":"n","package":"Sign=WXPay","partnerid":123,"prepayid":"p",
             "sign":"S","timestamp":1700000000}})",
         {{"appid", "\"wx1\""}, {"noncestr", "\"n\""}, {"package", "\"Sign=WXPay\""}, {"partnerid", "123"},
          {"prepayid", "\"p\""}, {"sign", "\"S\""}, {"timestamp", "\"1700000000\""}},
         {}},
        {"DiscountPayWay",
         simple<DiscountPayWay>({{"code", &DiscountPayWay::code}, {"mesage", &DiscountPayWay::mesage},
                                 {"orderID", &DiscountPayWay::orderID}}),
         R"({"z":1,"c":"ok","b":"D1"})", {{"code", "1"}, {"mesage", "\"ok\""}, {"orderID", "\"D1\""}}, {}},
        {"GetMyDiscountResult",
         simple<GetMyDiscountResult>({{"code", &GetMyDiscountResult::code},
                                      {"discountNum", &GetMyDiscountResult::discountNum},
                                      {"mesage", &GetMyDiscountResult::mesage}}),
         R"({"z":1,"b":"3","c":"ok"})", {{"code", "1"}, {"discountNum", "\"3\""}, {"mesage", "\"ok\""}}, {}},
        {"AlipayInfo",
         simple<AlipayInfo>({{"code", &AlipayInfo::code}, {"mesage", &AlipayInfo::mesage}, {"signStr", &AlipayInfo::signStr}}),
         R"({"z":1,"b":"m","c":"app_id=1&sign=x%2By"})", {{"signStr", "\"app_id=1&sign=x%2By\""}}, {}},
    };
    return cases;
}

// The reply with every value that is not a dictionary replaced (dictionaries are kept and their
// values replaced in turn). A list is the right type where a list stands, so a list replacing a
// list becomes a dictionary.
Value replaceLeaves(const Value& v, const Value& with) {
    // Without this case, putting ["1"] in place of PayWay's "data" list would leave a valid list
    // of one element, and the model would rightly not be empty.
    if (v.isArray() && with.isArray()) return Value(port::Dictionary{{"z", Value(1)}});
    // Lists are not descended into: unless the case above applies, a list is replaced as one
    // value, like a text or a number.
    if (!v.isDictionary()) return with;
    port::Dictionary out;
    // The recursion reaches keys below "data": with null, {"data":{"id":7}} becomes
    // {"data":{"id":null}}, so the inner reads are tried and not just the lookup of "data".
    for (const auto& [key, value] : v.asDictionary()) out[key] = replaceLeaves(value, with);
    return Value(std::move(out));
}

// Unlike replaceLeaves this also replaces nested dictionaries, so it covers a "data" that is
// itself null or empty. The value passed in has to be a dictionary, as the replies in the table
// are.
Value replaceTop(const Value& v, const Value& with) {
    port::Dictionary out;
    for (const auto& [key, value] : v.asDictionary()) out[key] = with;
    return Value(std::move(out));
}

TEST(ModelsTest, EachModelReadsItsKeysAndNothingFromNullWrongTypesOrMissingKeys) {
    for (const ModelCase& c : modelCases()) {
        SCOPED_TRACE(c.name);
        const Value reply = json(c.reply);
        EXPECT_EQ(c.read(reply), c.expected);

        // The first five variants keep the row's own keys and change only the values, so the
        // lookups succeed and the type checks have to reject. The last four ignore the row's
        // reply: no keys at all, or a reply that is not a dictionary.
        const std::vector<std::pair<const char*, Value>> emptying = {
            {"every value null", replaceLeaves(reply, Value())},
            {"every value a list", replaceLeaves(reply, json(R"(["1"])"))},
            {"every value a dictionary", replaceLeaves(reply, json(R"({"z":1})"))},
            {"every top-level value an empty dictionary", replaceTop(reply, Value(port::Dictionary{}))},
            {"every top-level value null", replaceTop(reply, Value())},
            {"no keys", json("{}")},
            {"a list", json(R"([{"z":1}])")},
            {"a text", Value("z")},
            {"nothing", Value()},
        };
        for (const auto& [what, variant] : emptying) {
            SCOPED_TRACE(what);
            const Flat got = c.read(variant);
            EXPECT_EQ(got, c.empty);
        }
    }
}

TEST(ModelsTest, StatusesReadFromNumbersAndNumericTextsAndSaturate) {
    struct Case {
        const char* z;
        // nullopt means that the field has no integer reading, as for the text "1a", where a
        // reader that stopped at the first bad character would give 1.
        std::optional<int32_t> code;
    };
    // Out-of-range values stop at the nearest limit: 99999999999 gives 2147483647 and -99999999999
    // gives -2147483648. 4294967297 is 2^32 + 1, so keeping only its low 32 bits would turn it
    // into the status 1. Blanks around a numeric text are skipped, and true counts as 1.
    for (const Case& c : {Case{"1", 1}, Case{R"("1")", 1}, Case{R"(" -2 ")", -2}, Case{"1.0", 1},
                          Case{"99999999999", std::numeric_limits<int32_t>::max()},
                          Case{R"("-99999999999")", std::numeric_limits<int32_t>::min()},
                          Case{"4294967297", std::numeric_limits<int32_t>::max()},  // not 1 after wrapping
                          Case{R"("1a")", std::nullopt}, Case{"true", 1}, Case{"null", std::nullopt},
                          Case{"[1]", std::nullopt}, Case{R"({"z":1})", std::nullopt}}) {
        SCOPED_TRACE(c.z);
        // The value stands under both keys because LoginResult and PtbPay take their code from
        // "z", GetNotice and PayWay from "code". c.z is raw JSON, so a text brings its own quotes.
        const Value reply = json(std::string(R"({"z":)") + c.z + R"(,"code":)" + c.z + "}");
        EXPECT_EQ(LoginResult::responseWithDic(reply).code.integer(), c.code);
        EXPECT_EQ(PtbPay::responseWithDic(reply).code.integer(), c.code);
        EXPECT_EQ(GetNotice::responseWithDic(reply).code.integer(), c.code);
        EXPECT_EQ(PayWay::responseWithDic(reply).code.integer(), c.code);
    }
}

TEST(ModelsTest, FlagsTextFormsAndListsConvertAsDeclared) {
    // "frz" as a flag
    struct FlagCase {
        const char* frz;
        bool isMustRZ;
    };
    // A text is judged by its content and not by being non-empty: "0" and "no" are false, "yes"
    // and " 9" are true. Null and a list give false instead of an error.
    for (const FlagCase& c : {FlagCase{R"("0")", false}, FlagCase{R"("1")", true}, FlagCase{"1", true},
                              FlagCase{"0", false}, FlagCase{R"("yes")", true}, FlagCase{R"("no")", false},
                              FlagCase{R"(" 9")", true}, FlagCase{"null", false}, FlagCase{"[1]", false},
                              FlagCase{"2.5", true}}) {
        SCOPED_TRACE(c.frz);
        const Value reply = json(std::string(R"({"frz":)") + c.frz + "}");
        EXPECT_EQ(LoginResult::responseWithDic(reply).isMustRZ, c.isMustRZ);
        EXPECT_EQ(rzResult::responseWithDic(reply).isMustRZ, c.isMustRZ);
    }
    // A missing key gives the same answer as a null one.
    EXPECT_FALSE(LoginResult::responseWithDic(json("{}")).isMustRZ);

    // Text forms hold text; plain text properties keep the number.
    const GetNotice notice = GetNotice::responseWithDic(json(R"({"data":{"status":1,"id":1}})"));
    // The reply holds the number 1, but status is converted to text. Comparing Values shows that,
    // since a text and a number are different Values even when they print alike.
    EXPECT_EQ(notice.status.value(), Value("1"));
    EXPECT_EQ(notice.noticeId.value(), Value(1));
    // A real number keeps its fraction in the text form.
    EXPECT_EQ(GetNotice::responseWithDic(json(R"({"data":{"status":2.5}})")).status.value(), Value("2.5"));
    // A value that is already text passes through unchanged.
    EXPECT_EQ(WeiXinInfo::responseWithDic(json(R"({"data":{"timestamp":"170"}})")).timestamp.value(), Value("170"));

    // Lists: elements in order, one per element even when one is not a dictionary; anything
    // but a list gives an empty PayWay list and no OrderRecords list at all.
    const PayWay ways = PayWay::responseWithDic(json(R"({"data":[{"z":3},7,{"b":"x"}]})"));
    // An assertion, because the lines below index the list.
    ASSERT_EQ(ways.data.size(), 3u);
    EXPECT_EQ(ways.data[0].code.integer(), 3);
    // The 7 keeps its place as an empty model, so the element after it stays at index 2.
    EXPECT_FALSE(ways.data[1].code.present());
    EXPECT_EQ(ways.data[2].mesage.textOr(), "x");
    EXPECT_TRUE(PayWay::responseWithDic(json(R"({"code":1})")).data.empty());
    EXPECT_TRUE(PayWay::responseWithDic(json(R"({"data":{"z":1}})")).data.empty());
    const OrderRecords fromDictionary = OrderRecords::responseWithDic(json(R"({"data":{"z":"O1"}})"));
    // The dictionary's "z" must not be taken for a single record: the whole model has to equal a
    // default one.
    EXPECT_EQ(fromDictionary, OrderRecords{});
    EXPECT_FALSE(fromDictionary.dataArray);
    const OrderRecords fromEmptyList = OrderRecords::responseWithDic(json(R"({"data":[]})"));
    // An empty list is present with no elements, which callers can tell apart from no list. This
    // stops the test before the dereference below.
    ASSERT_TRUE(fromEmptyList.dataArray);
    EXPECT_TRUE(fromEmptyList.dataArray->empty());

    // HelpQQAndTel reads "z" inside "data", never at the top.
    EXPECT_FALSE(HelpQQAndTel::responseWithDic(json(R"({"z":"top"})")).TEL.present());
    // With "z" in both places the inner one is taken.
    EXPECT_EQ(HelpQQAndTel::responseWithDic(json(R"({"z":"top","data":{"z":"in"}})")).TEL.textOr(), "in");
}

}  // namespace
}  // namespace velto::channel_sdk
