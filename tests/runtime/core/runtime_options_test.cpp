/*
 * Checks a process-wide map of options that is filled with set and read back as text, as a truth
 * value or as an integer. The fallback given to a getter counts only when the key is absent: a
 * present value that does not parse reads as false or 0. Since the map outlives a single test, the
 * fixture empties it around each one.
 */
#include "runtime/core/runtime_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "runtime/core/option_keys.h"

namespace velto {
namespace {

class RuntimeOptionsTest : public ::testing::Test {
protected:
    // Cleared on both sides, so options left by earlier code cannot reach a test, nor a test's
    // options what runs next.
    void SetUp() override { RuntimeOptions::clear(); }
    void TearDown() override { RuntimeOptions::clear(); }
};

// YES and TRUE match in any letter case and 1 only as that single character. The whole text has to
// match, without trimming: "tRuE" is true, while "01" and "YES " are false.
TEST_F(RuntimeOptionsTest, GetBoolAcceptsOnlyYesTrueAndOne) {
    struct Case {
        const char* value;
        bool expected;
    };
    const Case cases[] = {
        {"YES", true},   {"yes", true},    {"Yes", true},   {"TRUE", true},  {"true", true},
        {"tRuE", true},  {"1", true},      {"01", false},   {"NO", false},   {"0", false},
        {"", false},     {"YES ", false},  {"TRUE ", false}, {" YES", false}, {"YESS", false},
        {"1 ", false},   {"+1", false},    {"y", false},    {"on", false},
    };
    for (const Case& c : cases) {
        RuntimeOptions::set("flag", c.value);
        // The fallback must not leak into a present value, whichever way it points.
        EXPECT_EQ(RuntimeOptions::getBool("flag", false), c.expected) << '"' << c.value << '"';
        EXPECT_EQ(RuntimeOptions::getBool("flag", true), c.expected) << '"' << c.value << '"';
    }
    EXPECT_TRUE(RuntimeOptions::getBool("absent", true));
    EXPECT_FALSE(RuntimeOptions::getBool("absent", false));
}

// White space and one sign may lead, then digits count up to the first other character, so "1e3"
// gives 1 and "0x10" gives 0. Without digits the result is 0, not the fallback of -1. Out of range
// clamps, 2147483648 to 2147483647, and goes by value, not digit count: many zeros before 42 still
// give 42.
TEST_F(RuntimeOptionsTest, GetIntFollowsAtoiAndSaturates) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* value;
        int32_t expected;
    };
    const Case cases[] = {
        {"12", 12},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"  \t\n\v\f\r-42", -42},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"- 5", 0},
        {"+-5", 0},
        {"0x10", 0},
        {"1e3", 1},
        {"3.9", 3},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"-2147483648", kMin},
        {"-2147483649", kMin},
        {"99999999999999999999999999999999", kMax},
        {"-99999999999999999999999999999999", kMin},
        {"00000000000000000000000000000042", 42},
    };
    for (const Case& c : cases) {
        RuntimeOptions::set("n", c.value);
        EXPECT_EQ(RuntimeOptions::getInt("n", -1), c.expected) << '"' << c.value << '"';
    }
    EXPECT_EQ(RuntimeOptions::getInt("absent", 31), 31);
}

TEST_F(RuntimeOptionsTest, SetReplacesAndClearEmptiesTheMap) {
    RuntimeOptions::set(option_keys::kEntry, "http://host/a.html");
    RuntimeOptions::set(option_keys::kEntry, "http://host/b.html");
    RuntimeOptions::set(option_keys::kEncKey, "");
    RuntimeOptions::set(option_keys::kAppName, "Game");

    EXPECT_EQ(RuntimeOptions::get(option_keys::kEntry, "none"), "http://host/b.html");
    // A stored empty text is a value, not an absent key.
    EXPECT_EQ(RuntimeOptions::get(option_keys::kEncKey, "fallback"), "");
    EXPECT_TRUE(RuntimeOptions::contains(option_keys::kEncKey));
    // kAssetsRoot is not set in this test, so the default passed in comes back.
    EXPECT_EQ(RuntimeOptions::get(option_keys::kAssetsRoot, option_keys::kAssetsRootDefault), "game/");

    RuntimeOptions::clear();
    for (const char* key : {option_keys::kEntry, option_keys::kEncKey, option_keys::kAppName}) {
        EXPECT_FALSE(RuntimeOptions::contains(key)) << key;
        EXPECT_EQ(RuntimeOptions::get(key, "gone"), "gone") << key;
    }
}

TEST_F(RuntimeOptionsTest, KeysAndValuesAreByteStrings) {
    // Keys differing only in case or in a trailing NUL are distinct keys.
    RuntimeOptions::set("Key", "upper");
    RuntimeOptions::set("key", "lower");
    // The explicit length of 4 keeps the NUL. A view made from the literal alone would stop after
    // "key" and overwrite the entry set just before.
    RuntimeOptions::set(std::string_view("key\0", 4), std::string_view("n\0ul", 4));
    EXPECT_EQ(RuntimeOptions::get("Key", ""), "upper");
    EXPECT_EQ(RuntimeOptions::get("key", ""), "lower");
    EXPECT_EQ(RuntimeOptions::get(std::string_view("key\0", 4), ""), std::string("n\0ul", 4));
    // A value with bytes after an embedded NUL is not "YES".
    RuntimeOptions::set("b", std::string_view("YES\0x", 5));
    // With a fallback of true, false can only come from finding the stored value and rejecting it.
    EXPECT_FALSE(RuntimeOptions::getBool("b", true));
}

}  // namespace
}  // namespace velto
