/*
 * Fixes how a Value converts, gives access to its content and compares. Reading through a const
 * accessor never fails: a wrong kind yields the caller's fallback or an empty value. The mutable
 * accessors array() and dictionary() instead change the value itself to the kind asked for.
 */
#include "port/base/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velto::port {
namespace {

TEST(Value, LenientReadersConvertNumbersOnly) {
    // b, i and r are the results expected from asBool, asInt and asReal. One value may convert for
    // one reader and not another: 1e19 is above the int64_t maximum of about 9.22e18, so asInt
    // falls back to -1 while asReal still returns it.
    struct Case {
        const char* name;
        Value v;
        bool b;
        int64_t i;
        double r;
    };
    // Fallbacks are true / -1 / -1.5 so that a fallback is told apart from a converted zero.
    const std::vector<Case> cases = {
        {"true", Value(true), true, 1, 1},
        {"false", Value(false), false, 0, 0},
        {"int", Value(-3), true, -3, -3},
        {"zero", Value(0), false, 0, 0},
        {"real truncates toward zero", Value(2.9), true, 2, 2.9},
        {"negative real", Value(-2.9), true, -2, -2.9},
        {"NaN", Value(std::nan("")), true, -1, std::nan("")},
        {"real beyond int64", Value(1e19), true, -1, 1e19},
        {"infinite", Value(-INFINITY), true, -1, -INFINITY},
        {"numeric text is not a number", Value("5"), true, -1, -1.5},
        {"null", Value(), true, -1, -1.5},
        {"array", Value(Array{Value(1)}), true, -1, -1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.v.asBool(true), c.b);
        EXPECT_EQ(c.v.asInt(-1), c.i);
        // NaN is unequal to itself, so it needs its own check.
        if (std::isnan(c.r)) EXPECT_TRUE(std::isnan(c.v.asReal(-1.5)));
        else EXPECT_EQ(c.v.asReal(-1.5), c.r);
    }
}

TEST(Value, AccessorsOfTheWrongKindGiveEmptyValues) {
    const Value number(7);
    EXPECT_EQ(number.asString(), "");
    EXPECT_TRUE(number.asData().empty());
    EXPECT_TRUE(number.asArray().empty());
    EXPECT_TRUE(number.asDictionary().empty());
    EXPECT_EQ(number.asDate(), Date{});
    // find() tells absence by a null pointer, operator[] by a null Value, which is why lookups can
    // be chained through a missing key or a string.
    EXPECT_EQ(number.find("k"), nullptr);
    EXPECT_TRUE(number["k"].isNull());

    const Value dict(Dictionary{{"k", Value("v")}});
    ASSERT_NE(dict.find("k"), nullptr);
    EXPECT_EQ(dict["k"].asString(), "v");
    EXPECT_TRUE(dict["missing"].isNull());
    EXPECT_TRUE(dict["k"]["deeper"].isNull());
}

TEST(Value, MutableAccessConvertsAndDropsTheOldContent) {
    Value v("text");
    // The text is dropped and the array starts empty, so the push leaves exactly one element.
    v.array().push_back(Value(1));
    EXPECT_EQ(v, Value(Array{Value(1)}));
    v.array().push_back(Value(2));  // already an array: kept
    EXPECT_EQ(v.asArray().size(), 2u);
    v.dictionary()["a"] = Value(true);
    EXPECT_EQ(v, Value(Dictionary{{"a", Value(true)}}));
}

TEST(Value, EqualityIsDeepAndKindSensitive) {
    auto make = [] {
        return Value(Dictionary{{"list", Value(Array{Value(1), Value("x"), Value(Data{1, 2})})},
                                {"when", Value(Date{12.5})}});
    };
    EXPECT_EQ(make(), make());
    Value changed = make();
    // Both accessors return references into the stored value, so this alters one byte two levels
    // down, and equality has to notice it.
    changed.dictionary()["list"].array()[2] = Value(Data{1, 3});
    EXPECT_NE(changed, make());
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value(""), Value());
    // Integers are held as signed 64-bit, so 2^64 - 1 wraps to -1.
    EXPECT_EQ(Value(uint64_t(std::numeric_limits<uint64_t>::max())), Value(-1));
}

}  // namespace
}  // namespace velto::port
