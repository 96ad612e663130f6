// The reply readers over every kind of JSON value, and the JSON-to-model reader (fields by name,
// the rename table, nested paths and lists).
#include "channel_sdk/api/reply_reader.h"

#include "channel_sdk/api/decimal_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "port/base/json.h"
#include "tests/support/json_text.h"

namespace velto::channel_sdk {
namespace {

using port::Value;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

using test::json;

// One JSON value (the element of a one-element array) and what each reader makes of it.
struct ReaderCase {
    const char* json;
    std::optional<int32_t> integer;
    std::optional<bool> flag;
    std::optional<std::string> text;
};

TEST(ReplyReaderTest, ReadsNumbersTextsAndNothingElse) {
    const std::vector<ReaderCase> cases = {
        {"1", 1, true, "1"},
        {"0", 0, false, "0"},
        {"-2", -2, true, "-2"},
        {"1.5", 1, true, "1.5"},
        {"-1.9", -1, true, "-1.9"},
        {"0.25", 0, true, "0.25"},
        {"2.0", 2, true, "2"},
        {"0.0", 0, false, "0"},
        {"true", 1, true, "1"},
        {"false", 0, false, "0"},
        // 32-bit saturation, from numbers and texts of any length
        {"2147483647", kMax, true, "2147483647"},
        {"2147483648", kMax, true, "2147483648"},
        {"-2147483649", kMin, true, "-2147483649"},
        {"1099511627776", kMax, true, "1099511627776"},
        {"1e300", kMax, true, "1e+300"},
        {"-1e300", kMin, true, "-1e+300"},
        {"18446744073709551616", kMax, true, "18446744073709551616"},  // a real, written exactly
        {R"("99999999999999999999999999")", kMax, true, "99999999999999999999999999"},
        {R"("-99999999999999999999999999")", kMin, false, "-99999999999999999999999999"},
        {R"("2147483647")", kMax, true, "2147483647"},
        {R"("-2147483648")", kMin, false, "-2147483648"},
        // decimal texts
        {R"("1")", 1, true, "1"},
        {R"("  42 ")", 42, true, "  42 "},
        {R"("+7")", 7, false, "+7"},
        {R"("-0")", 0, false, "-0"},
        {R"("007")", 7, false, "007"},
        {R"("0")", 0, false, "0"},
        // texts that are not decimal integers: flag by the first non-blank character
        {R"("")", std::nullopt, false, ""},
        {R"("  ")", std::nullopt, false, "  "},
        {R"("1.5")", std::nullopt, true, "1.5"},
        {R"("12abc")", std::nullopt, true, "12abc"},
        {R"("abc")", std::nullopt, false, "abc"},
        {R"("-")", std::nullopt, false, "-"},
        {R"(" yes")", std::nullopt, true, " yes"},
        {R"("Y")", std::nullopt, true, "Y"},
        {R"("true")", std::nullopt, true, "true"},
        {R"("T")", std::nullopt, true, "T"},
        {R"("false")", std::nullopt, false, "false"},
        {R"("no")", std::nullopt, false, "no"},
        {R"("成功")", std::nullopt, false, "成功"},
        // wrong types and null read as absent
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"[]", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
        {"{}", std::nullopt, std::nullopt, std::nullopt},
        {R"({"z":1})", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.json);
        const Value v = json("[" + std::string(c.json) + "]").asArray().at(0);
        EXPECT_EQ(readInteger(v), c.integer);
        EXPECT_EQ(readFlag(v), c.flag);
        EXPECT_EQ(readText(v), c.text);
        // A text field keeps exactly what these readers read.
        const ReplyField field(v);
        EXPECT_EQ(field.present(), c.text.has_value());
        EXPECT_EQ(field.integer(), c.integer);
        EXPECT_EQ(field.text(), c.text);
        EXPECT_EQ(field.flag(), c.flag.value_or(false));
    }
}

// The float reading of the replies' amounts, discounts and balances: a number, or a text by its
// leading number; nothing for what is not finite in single precision, however it is written.
TEST(ReplyReaderTest, FloatsAreFiniteOrNothing) {
    const float kFloatMax = std::numeric_limits<float>::max();
    const std::pair<Value, std::optional<float>> cases[] = {
        {Value(0.85), 0.85f},
        {Value("0.85"), 0.85f},
        {Value(" 12abc"), 12.0f},
        {Value("-1.25"), -1.25f},
        {Value(int64_t(1234)), 1234.0f},
        {Value(true), 1.0f},
        {Value("1e-50"), 0.0f},  // too small: zero
        {Value("1e-400"), 0.0f},
        {Value("-0.0001e-60"), -0.0f},
        {Value(3e38), 3e38f},
        {Value(double(kFloatMax)), kFloatMax},
        {Value("0"), 0.0f},
        {Value("abc"), std::nullopt},
        {Value(""), std::nullopt},
        {Value("+-1"), std::nullopt},
        {Value(), std::nullopt},
        {Value(port::Array{}), std::nullopt},
        // named
        {Value("NaN"), std::nullopt},
        {Value("nan"), std::nullopt},
        {Value("-nan"), std::nullopt},
        {Value("nan(1)"), std::nullopt},
        {Value("inf"), std::nullopt},
        {Value("-inf"), std::nullopt},
        {Value("INF"), std::nullopt},
        {Value("Infinity"), std::nullopt},
        {Value(" infinity元"), std::nullopt},
        // beyond the float range, as a text or a number
        {Value("1e400"), std::nullopt},
        {Value("-1e400"), std::nullopt},
        {Value("0.001e42"), std::nullopt},
        {Value("0.001e41"), 1e38f},
        {Value("99999999999999999999999999999999999999999"), std::nullopt},
        {Value("3.5e38"), std::nullopt},
        {Value("-3.5e38"), std::nullopt},
        {Value("1e39abc"), std::nullopt},
        {Value(1e300), std::nullopt},
        {Value(-1e300), std::nullopt},
        {Value(3.5e38), std::nullopt},
        {Value(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {Value(std::numeric_limits<double>::infinity()), std::nullopt},
    };
    int row = 0;
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE("row " + std::to_string(row++) + (value.isString() ? ": " + value.asString() : ""));
        EXPECT_EQ(readFloat(value), expected);
        if (value.isString()) {
            EXPECT_EQ(floatOfText(value.asString()), expected);
            EXPECT_EQ(floatValueOfText(value.asString()), expected.value_or(0.0f));
        }
    }
}

// A number that is not finite (which no JSON reply holds, but a value made otherwise may) is read
// by no reader: absent, as a value of the wrong type.
TEST(ReplyReaderTest, NumbersThatAreNotFiniteReadAsAbsent) {
    for (double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(d);
        const Value v(d);
        EXPECT_EQ(readInteger(v), std::nullopt);
        EXPECT_EQ(readFlag(v), std::nullopt);
        EXPECT_EQ(readText(v), std::nullopt);
        EXPECT_EQ(readFloat(v), std::nullopt);
        const ReplyField field(v);
        EXPECT_FALSE(field.present());
        EXPECT_EQ(field.textOr("-"), "-");
        EXPECT_EQ(field.integerOr(-5), -5);
        EXPECT_FALSE(field.flag());
    }
}

TEST(ReplyReaderTest, FieldsReadAsTextOrAsInteger) {
    const Value reply = json(R"({"z":"1","b":1,"c":null,"d":[1]})");
    EXPECT_EQ(ReplyField(reply["z"]).integerOr(), 1);
    EXPECT_EQ(ReplyField(reply["b"]).textOr(), "1");
    EXPECT_EQ(ReplyField(reply["c"]).integerOr(-5), -5);
    EXPECT_EQ(ReplyField(reply["d"]).textOr("none"), "none");
    EXPECT_EQ(ReplyField(reply["missing"]).textOr(), "");
    // The value is kept as it came: a number stays a number.
    EXPECT_TRUE(ReplyField(reply["b"]).value().isInt());
    EXPECT_TRUE(ReplyField(reply["z"]).value().isString());
    // Reading a key of what is not a dictionary is absent, not a fault.
    EXPECT_FALSE(ReplyField(json("[1]")["z"]).present());
    EXPECT_TRUE(valueAt(json(R"({"data":"x"})"), {"data", "z"}).isNull());
    EXPECT_EQ(valueAt(json(R"({"data":{"z":{"y":3}}})"), {"data", "z", "y"}).asInt(), 3);
}

// A list model as later screens declare them: fields by their own names, a rename table for the
// keys that differ.
struct Gift {
    ReplyField name;
    ReplyField code;
    std::optional<int32_t> count;
    bool hot = false;
    ReplyField since;
    std::vector<Gift> parts;
};

const ModelReader<Gift>& giftReader() {
    // Parts are gifts: the list reads its elements with this same reader.
    static ModelReader<Gift> reader;
    static const bool registered = [] {
        reader.field("name", &Gift::name)
            .field("code", &Gift::code)
            .integer("count", &Gift::count)
            .flag("hot", &Gift::hot)
            .textForm("since", &Gift::since)
            .list("parts", &Gift::parts, reader)
            .rename("code", "card_code")
            .rename("hot", {"meta", "hot"});
        return true;
    }();
    (void)registered;
    return reader;
}

TEST(ReplyReaderTest, ModelReaderReadsFieldsByNameThroughTheRenameTable) {
    const Value reply = json(R"({
        "name": "礼包", "code": "not this", "card_code": "ABC-1", "count": "99999999999",
        "meta": {"hot": "yes"}, "since": 1700000000,
        "parts": [{"name": "a", "count": 2}, "not a dictionary", {"name": "c", "hot": true, "meta": {"hot": 0}}]
    })");
    const Gift g = giftReader().read(reply);
    EXPECT_EQ(g.name.textOr(), "礼包");
    EXPECT_EQ(g.code.textOr(), "ABC-1");  // renamed: its own name is not read
    EXPECT_EQ(g.count, kMax);
    EXPECT_TRUE(g.hot);
    EXPECT_EQ(g.since.textOr(), "1700000000");
    EXPECT_TRUE(g.since.value().isString());  // a text form holds text
    ASSERT_EQ(g.parts.size(), 3u);
    EXPECT_EQ(g.parts[0].name.textOr(), "a");
    EXPECT_EQ(g.parts[0].count, 2);
    EXPECT_FALSE(g.parts[1].name.present());  // an element that is not a dictionary: empty
    EXPECT_FALSE(g.parts[2].hot);             // "hot" is read at meta.hot only

    // Wrong types, nulls and a reply that is not a dictionary leave everything empty.
    for (const char* text : {R"({"name":[],"card_code":{},"count":null,"meta":"x","since":[1],"parts":{"a":1}})",
                             "[]", R"("text")", "3", "{}"}) {
        SCOPED_TRACE(text);
        const Gift empty = giftReader().read(json(text));
        EXPECT_FALSE(empty.name.present());
        EXPECT_FALSE(empty.code.present());
        EXPECT_EQ(empty.count, std::nullopt);
        EXPECT_FALSE(empty.hot);
        EXPECT_FALSE(empty.since.present());
        EXPECT_TRUE(empty.parts.empty());
    }
}

}  // namespace
}  // namespace velto::channel_sdk
