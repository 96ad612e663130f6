// The server table: the addresses made from the host setting, the paths as the server knows
// them (case included), and the form transport's request writer and reply reader on their own.
#include "channel_sdk/api/endpoints.h"

#include <gtest/gtest.h>

#include <set>

#include "channel_sdk/api/transport_forms.h"
#include "port/base/json.h"
#include "tests/channel_sdk/api/coded_body.h"

namespace velto::test {
namespace {

using namespace channel_sdk;
using port::Array;
using port::Dictionary;
using port::Value;

// A host without a scheme gets https, while a given scheme is kept. A trailing slash is dropped
// before the path is added, so "api.example.com:8443/" does not lead to a double slash. The
// referer is the host and port without the scheme, followed by "://". An empty host gives empty
// addresses rather than a bare scheme or path.
TEST(EndpointsTest, AddressesFromTheHostSetting) {
    struct Case {
        std::string host;
        std::string base, referer, box;
    };
    const std::vector<Case> cases = {
        {"api.example.com", "https://api.example.com/sdkapicoupon2/", "api.example.com://",
         "https://api.example.com/cdcloud/welcome/box"},
        {"api.example.com:8443/", "https://api.example.com:8443/sdkapicoupon2/", "api.example.com:8443://",
         "https://api.example.com:8443/cdcloud/welcome/box"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/sdkapicoupon2/", "127.0.0.1:8080://",
         "http://127.0.0.1:8080/cdcloud/welcome/box"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const ServerEndpoints e = makeServerEndpoints(c.host, "qnbox");
        EXPECT_EQ(e.baseUrl, c.base);
        EXPECT_EQ(e.referer, c.referer);
        EXPECT_EQ(e.boxPage, c.box);
        // The box scheme comes from the second argument alone, so it is the same in each row, even
        // the one with no host.
        EXPECT_EQ(e.boxScheme, "qnbox://");
    }
    const ServerEndpoints e = makeServerEndpoints("h", "");
    // An empty scheme name stays empty instead of turning into "://".
    EXPECT_EQ(e.boxScheme, "");
    // These two paths differ in the case of their first letter, so url() must join the path
    // exactly as the table has it.
    EXPECT_EQ(e.url(ApiPath::LoginDologin), "https://h/sdkapicoupon2/login/dologin");
    EXPECT_EQ(e.url(ApiPath::LoginTelregister), "https://h/sdkapicoupon2/Login/telregister");

    const std::vector<std::string> table = e.table();
    // Five entries come before the paths, which leaves 67 - 5 = 62 paths starting at index 5.
    ASSERT_EQ(table.size(), 67u);
    EXPECT_EQ(table[0], "V2.71");
    EXPECT_EQ(table[1], e.baseUrl);
    EXPECT_EQ(table[4], e.boxPage);
    EXPECT_EQ(table[5], "Index/adddllog");
    EXPECT_EQ(table[52], "pay/getPayWayios");
    EXPECT_EQ(table[65], "Pay/getUserSuccess");
    EXPECT_EQ(table[66], "Agreement/xieyi");
    // A set drops repeats, so a path listed twice would make this size fall short of
    // kApiPathCount.
    EXPECT_EQ(std::set<std::string>(table.begin() + 5, table.end()).size(), kApiPathCount);
    // The enum's order has to follow the table's: ApiPath(0) is table[5]. An enumerator inserted
    // on one side only shifts everything after it.
    for (size_t i = 0; i < kApiPathCount; ++i) EXPECT_EQ(apiPath(ApiPath(i)), table[5 + i]);
}

TEST(FormTest, BodiesAreParsedWholeByPython) {
    const Dictionary params = {
        {"name", "张三 李四"}, {"amp", "a&b=c"}, {"plus", "1+1 = 2"}, {"emoji", "😀👍🏽"},
        {"path", "/x?y#z%"},  {"n", 42},          {"neg", -7},        {"yes", true},
        {"r", 1.25},
    };
    const std::string body = formEncode(params);
    // The cast matters because isalnum is undefined for a negative char, which a stray UTF-8 byte
    // could be. Anything outside this set must have been percent-escaped.
    for (char c : body) EXPECT_TRUE(std::isalnum(uint8_t(c)) || std::string_view("%-._~/?=&").find(c) != std::string_view::npos) << body;
    // Listed in key order, unlike the input, because the comparison of the vectors depends on
    // order. If the "&" in "a&b=c" were left bare, the parser would split that value into a second
    // field.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"amp", "a&b=c"}, {"emoji", "😀👍🏽"}, {"n", "42"}, {"name", "张三 李四"}, {"neg", "-7"},
        {"path", "/x?y#z%"}, {"plus", "1+1 = 2"}, {"r", "1.25"}, {"yes", "1"},
    };
    EXPECT_EQ(pythonForm(body), expected);
}

TEST(FormTest, NestedValuesNullAndOtherInputs) {
    struct Case {
        Value params;
        std::string form;
    };
    // %5B and %5D are the square brackets: a nested dictionary becomes d[x], and each list item
    // repeats l[] in list order. A null writes its key with no equals sign, false becomes 0, and
    // parameters that are not a dictionary give an empty body.
    const std::vector<Case> cases = {
        {Dictionary{{"b", "2"}, {"a", "1"}}, "a=1&b=2"},
        {Dictionary{{"d", Dictionary{{"y", 1}, {"x", "é"}}}}, "d%5Bx%5D=%C3%A9&d%5By%5D=1"},
        {Dictionary{{"l", Array{1, "two"}}}, "l%5B%5D=1&l%5B%5D=two"},
        {Dictionary{{"z", nullptr}, {"f", false}}, "f=0&z"},
        {Dictionary{}, ""},
        {Array{1, 2}, ""},
        {Value(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(formEncode(c.params), c.form);
}

TEST(FormTest, RepliesReadOnlyFromA2xxOfAnAcceptedTypeHoldingAnObjectOrArray) {
    struct Case {
        int status;
        std::string type;
        std::string body;
        bool ok;
    };
    // The type is compared without regard to case and without its parameters, but as a whole, so
    // "application/jsonx" is refused. 199 and 300 lie just outside the accepted range, 299 just
    // inside. The 204 fails in spite of its status because an empty body holds no JSON, and a lone
    // text or number is refused although it is valid JSON.
    const std::vector<Case> cases = {
        {200, "application/json", R"({"code":1})", true},
        {200, "text/html; charset=UTF-8", "[1,2]", true},
        {201, "Text/JavaScript", "{}", true},
        {299, "text/json", "{}", true},
        {200, "text/plain", "{}", false},
        {200, "", "{}", false},
        {200, "application/jsonx", "{}", false},
        {204, "application/json", "", false},
        {200, "application/json", "\"text\"", false},
        {200, "application/json", "12", false},
        {200, "application/json", "{\"a\":", false},
        {300, "application/json", "{}", false},
        {500, "application/json", R"({"code":0})", false},
        {199, "application/json", "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.type + " " + c.body);
        std::string why;
        const std::optional<Value> v = readFormReply(c.status, c.type, c.body, &why);
        EXPECT_EQ(v.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, port::parseJson(c.body));
        } else {
            // A refusal must also state its reason through the out parameter.
            EXPECT_FALSE(why.empty());
        }
    }
}

}  // namespace
}  // namespace velto::test
