/*
 * Feeds text to parseJson and values to writeJson, and checks both what they accept and what they
 * refuse. A refusal is an empty result plus a message in the optional error string. Integers and
 * reals are different kinds of Value and compare unequal, so many checks fix the kind as well as
 * the number. Written text is also parsed again and must give back the value it came from.
 */
#include "port/base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velto::port {
namespace {

TEST(Json, ReadsEveryKindOfValue) {
    auto v = parseJson(R"({"a":1,"b":-2.5,"c":"x\/y\u4e2d","d":[true,false,null],"e":{},"big":18446744073709551615,"min":-9223372036854775808})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["a"], Value(int64_t(1)));
    EXPECT_TRUE((*v)["a"].isInt());
    EXPECT_EQ((*v)["b"], Value(-2.5));
    EXPECT_EQ((*v)["c"].asString(), "x/y\xe4\xb8\xad");
    EXPECT_EQ((*v)["d"], Value(Array{Value(true), Value(false), Value()}));
    EXPECT_TRUE((*v)["e"].isDictionary());
    EXPECT_TRUE((*v)["big"].isReal());  // beyond 64-bit integers
    EXPECT_EQ((*v)["min"].asInt(), std::numeric_limits<int64_t>::min());
}

TEST(Json, NumbersWithZeroDigitsAndLargeExponents) {
    // A zero significand with an exponent beyond the fast path once went through an undefined
    // clz(0) inside the reader.
    auto v = parseJson(R"([0e77,-0.0e300,0.000e-999,1e-400,123456789012345678901234,1.5,-0,0.1e1,2.5e-3])");
    ASSERT_TRUE(v);
    const Array& a = v->asArray();
    ASSERT_EQ(a.size(), 9u);
    // The first three have a zero significand, so their exponents do not matter; 1e-400 underflows
    // to zero. An exponent makes a number real even without a point, as in 0e77.
    for (size_t i : {0, 1, 2, 3}) {
        EXPECT_TRUE(a[i].isReal()) << i;
        EXPECT_EQ(a[i].asReal(), 0.0) << i;
    }
    // Plain equality treats -0.0 and 0.0 as the same, so the sign is checked separately.
    EXPECT_TRUE(std::signbit(a[1].asReal()));
    EXPECT_TRUE(a[4].isReal());
    EXPECT_EQ(a[4].asReal(), 123456789012345678901234.0);
    EXPECT_EQ(a[5], Value(1.5));
    // With neither point nor exponent, -0 is an integer and loses its sign.
    EXPECT_EQ(a[6], Value(int64_t(0)));
    EXPECT_EQ(a[7], Value(1.0));
    EXPECT_EQ(a[8], Value(2.5e-3));
    // Underflow gives zero, but overflow is refused rather than turned into infinity.
    EXPECT_FALSE(parseJson("[1e400]"));
}

TEST(Json, NumbersFarBelowOneOrAboveTheRangeOfADouble) {
    // Hundreds of zeros after the point once overflowed an int in the reader's power table.
    const std::string tiny = "0." + std::string(400, '0') + "948222366";
    const std::string small = "0." + std::string(300, '0') + "25";  // 2.5e-301
    auto v = parseJson("[" + tiny + ",-" + tiny + "," + small + ",4.9e-324,1e-310,1.7976931348623157e308," +
                       "0.00000000000000000000000000001e330," + tiny + "e300]");
    ASSERT_TRUE(v);
    const Array& a = v->asArray();
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(a[0], Value(0.0));
    EXPECT_TRUE(std::signbit(a[1].asReal()));
    EXPECT_EQ(a[2], Value(2.5e-301));
    // From here come the smallest subnormal double, another subnormal, and the largest finite
    // double.
    EXPECT_EQ(a[3], Value(4.9e-324));
    EXPECT_EQ(a[4], Value(1e-310));
    EXPECT_EQ(a[5], Value(1.7976931348623157e308));
    // Digits and exponent have to be weighed together: the 1 stands at the 29th decimal place, and
    // 330 - 29 = 301.
    EXPECT_EQ(a[6], Value(1e301));
    // The digits alone read as zero in a[0], yet with e300 they are 9.48222366e-401 times 1e300,
    // an ordinary double.
    EXPECT_EQ(a[7], Value(9.48222366e-101));
    // The last entry has an exponent far past a 32-bit int, so it must not wrap round into an
    // acceptable one.
    const std::vector<std::string> tooBig = {"1.8e308", "1" + std::string(400, '0') + ".5", "-2e400",
                                             "0.001e999999999999999999"};
    for (const std::string& big : tooBig) EXPECT_FALSE(parseJson("[" + big + "]")) << big;
}

TEST(Json, RefusesWhatTheSerialiserRefuses) {
    const char* bad[] = {
        "",           "{",           "{\"a\":1,}",   "[1] 2",       "'a'",   "{a:1}",
        "\"\xff\"",   "\"\xc0\xaf\"", "[1,]",         "nul",         "01",    "\"\\ud800\"x",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(parseJson(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(Json, DepthIsBoundedBothWays) {
    std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parseJson(ok));
    // The brackets balance, so depth is the only reason to refuse this, and the message has to say
    // so.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string error;
    EXPECT_FALSE(parseJson(deep, &error));
    EXPECT_NE(error.find("deeper"), std::string::npos);

    // One array wrapped kMaxJsonDepth times is one level deeper than the limit.
    Value v = Array{};
    for (int i = 0; i < kMaxJsonDepth; ++i) v = Array{v};
    EXPECT_FALSE(writeJson(v));
}

TEST(Json, WritesCompactlyAsTheSerialiserDoes) {
    struct Case {
        Value v;
        const char* text;
    } cases[] = {
        {Value(Dictionary{{"b", Value(1)}, {"a", Value("x/y")}}), R"({"a":"x\/y","b":1})"},
        {Value(Array{Value(), Value(true), Value(0.5), Value(-3)}), "[null,true,0.5,-3]"},
        {Value("q\"\\\n\t\x01\xe4\xb8\xad"), R"("q\"\\\n\t\u0001)" "\xe4\xb8\xad\""},
        {Value(0.1), "0.1"},
        {Value(Dictionary{}), "{}"},
    };
    for (const Case& c : cases) {
        auto text = writeJson(c.v);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
        EXPECT_EQ(parseJson(*text), c.v) << c.text;
    }
    // None of these has a JSON form: raw data, a date, a number that is not finite, or invalid
    // UTF-8, in a key as much as in a string.
    for (Value bad : {Value(Data{1, 2}), Value(Date{}), Value(std::nan("")), Value(INFINITY),
                      Value(std::string("\xff")), Value(Dictionary{{"\xfe", Value(1)}})}) {
        std::string error;
        EXPECT_FALSE(writeJson(bad, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace velto::port
