// ScriptArgs, the bindings' one argument reader: every conversion over a table of script values,
// arguments past the count, throwing conversions, and the order rule that keeps a typed-array
// view from seeing a buffer that a later number's valueOf detached.
#include <cmath>

#include "runtime/core/script/script_args.h"
#include "tests/runtime/core/script/script_fixture.h"

namespace velto::test {
namespace {

class ScriptArgsTest : public ScriptTest {
protected:
    // The elements of a script array expression, as an argument list.
    std::vector<JSValueRef> list(const std::string& arrayExpression) {
        JsHandle array(ctx(), eval(arrayExpression));
        std::vector<JSValueRef> values;
        const uint32_t n = JsUtil::toUnsigned(ctx(), array.getProperty("length").value);
        for (uint32_t i = 0; i < n; ++i) values.push_back(array.getPropertyAtIndex(i).value);
        return values;
    }
};

TEST_F(ScriptArgsTest, ConversionsOfOneArgument) {
    start();
    struct Case {
        const char* expression;
        int32_t int32;
        uint32_t uint32;
        double number;
        float float32;
        const char* string;
        bool boolean;
    } cases[] = {
        {"undefined", 0, 0, 0, 0, "undefined", false},
        {"null", 0, 0, 0, 0, "null", false},
        {"true", 1, 1, 1, 1, "true", true},
        {"false", 0, 0, 0, 0, "false", false},
        {"-1.9", -1, 0xFFFFFFFFu, -1.9, -1.9f, "-1.9", true},
        {"2.9", 2, 2, 2.9, 2.9f, "2.9", true},
        {"'12.5'", 12, 12, 12.5, 12.5f, "12.5", true},
        {"''", 0, 0, 0, 0, "", false},
        {"'x'", 0, 0, 0, 0, "x", true},  // NaN reads as 0
        {"NaN", 0, 0, 0, 0, "NaN", false},
        {"2147483648", -2147483647 - 1, 2147483648u, 2147483648.0, 2147483648.0f, "2147483648", true},
        {"4294967301", 5, 5, 4294967301.0, 4294967301.0f, "4294967301", true},
        {"-4294967297", -1, 0xFFFFFFFFu, -4294967297.0, -4294967297.0f, "-4294967297", true},
        // Beyond 64 bits the value saturates before its low 32 bits are taken.
        {"1e20", -1, 0xFFFFFFFFu, 1e20, 1e20f, "100000000000000000000", true},
        {"Infinity", -1, 0xFFFFFFFFu, INFINITY, INFINITY, "Infinity", true},
        {"-Infinity", 0, 0, -INFINITY, -INFINITY, "-Infinity", true},
        {"1e39", -1, 0xFFFFFFFFu, 1e39, INFINITY, "1e+39", true},  // past float's range
        {"-1e39", 0, 0, -1e39, -INFINITY, "-1e+39", true},
        {"({valueOf: function () { return 7.5; }, toString: function () { return 'seven'; }})", 7, 7, 7.5,
         7.5f, "seven", true},
        {"'\\u00e9\\ud83d\\ude00'", 0, 0, 0, 0, "\xC3\xA9\xF0\x9F\x98\x80", true},
        // A throwing conversion reads as undefined's number and as the empty string.
        {"({valueOf: function () { throw 1; }, toString: function () { throw 2; }})", 0, 0, 0, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        JSValueRef value = eval(std::string("(") + c.expression + ")");
        const ScriptArgs args(ctx(), 1, &value);
        EXPECT_EQ(args.int32(0), c.int32);
        EXPECT_EQ(args.uint32(0), c.uint32);
        EXPECT_EQ(args.number(0), c.number);
        EXPECT_EQ(args.float32(0), c.float32);
        EXPECT_EQ(args.int64(0), std::isinf(c.number) || std::fabs(c.number) > 9.2e18
                                     ? (c.number > 0 ? INT64_MAX : INT64_MIN)
                                     : int64_t(std::trunc(c.number)));
        EXPECT_EQ(args.string(0), c.string);
        EXPECT_EQ(args.boolean(0), c.boolean);
        EXPECT_EQ(args.raw(0), value);
    }
}

TEST_F(ScriptArgsTest, CountObjectsAndStringsOnly) {
    start();
    const std::vector<JSValueRef> values = list("[{}, 'text', 5, function () {}, null]");
    const ScriptArgs args(ctx(), values.size(), values.data());
    EXPECT_EQ(args.count(), 5u);
    EXPECT_TRUE(args.has(4));
    EXPECT_FALSE(args.has(5));
    EXPECT_NE(args.object(0), nullptr);
    EXPECT_EQ(args.object(1), nullptr);
    EXPECT_EQ(args.object(2), nullptr);
    EXPECT_NE(args.object(3), nullptr);
    EXPECT_EQ(args.object(4), nullptr);
    EXPECT_EQ(args.stringIfString(1), std::optional<std::string>("text"));
    EXPECT_EQ(args.stringIfString(2), std::nullopt);  // a number is not a string here
    EXPECT_EQ(args.stringIfString(0), std::nullopt);

    // Past the count every conversion is undefined's, without an engine value to read.
    const ScriptArgs none(ctx(), 0, nullptr);
    EXPECT_EQ(none.count(), 0u);
    EXPECT_TRUE(JSValueIsUndefined(ctx(), none.raw(0)));
    EXPECT_EQ(none.int32(3), 0);
    EXPECT_EQ(none.uint32(3), 0u);
    EXPECT_EQ(none.number(3), 0.0);
    EXPECT_EQ(none.float32(3), 0.0f);
    EXPECT_EQ(none.string(3), "undefined");
    EXPECT_EQ(none.stringIfString(3), std::nullopt);
    EXPECT_FALSE(none.boolean(3));
    EXPECT_EQ(none.object(3), nullptr);
    EXPECT_TRUE(none.view<TypedArrayView>(3).empty());
}

TEST_F(ScriptArgsTest, AViewTakenAfterTheNumbersSeesWhatTheirValueOfDetached) {
    start();
    eval("var kept = new Uint8Array([1, 2, 3, 4]), moved = new Uint8Array([5, 6, 7, 8]);"
         "var detaching = {valueOf: function () { moved.buffer.transfer(); return 9; }};");
    // An untouched array is seen in place.
    {
        const std::vector<JSValueRef> values = list("[3, kept]");
        const ScriptArgs args(ctx(), values.size(), values.data());
        EXPECT_EQ(args.int32(0), 3);
        const auto view = args.view<TypedArrayView>(1);
        ASSERT_EQ(view.byteLength, 4u);
        EXPECT_EQ(static_cast<const uint8_t*>(view.data)[3], 4);
    }
    // The number's valueOf detaches the array's buffer: the view, taken after it, is empty.
    const std::vector<JSValueRef> values = list("[detaching, moved]");
    const ScriptArgs args(ctx(), values.size(), values.data());
    EXPECT_EQ(args.int32(0), 9);
    EXPECT_EQ(evalNumber("moved.length"), 0);
    const auto view = args.view<TypedArrayView>(1);
    EXPECT_EQ(view.byteLength, 0u);
}

#ifndef NDEBUG
TEST_F(ScriptArgsTest, AConversionAfterAViewStopsDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start();
    const std::vector<JSValueRef> values = list("[new Uint8Array(4), 1, '']");
    EXPECT_DEATH(
        {
            const ScriptArgs args(ctx(), values.size(), values.data());
            const auto view = args.view<TypedArrayView>(0);
            (void)args.int32(1);
        },
        "after a typed-array view");
    EXPECT_DEATH(
        {
            const ScriptArgs args(ctx(), values.size(), values.data());
            const auto view = args.view<TypedArrayView>(0);
            (void)args.string(2);
        },
        "after a typed-array view");
    // Conversions that run no script stay allowed.
    const ScriptArgs args(ctx(), values.size(), values.data());
    const auto view = args.view<TypedArrayView>(0);
    EXPECT_TRUE(args.boolean(1));
    EXPECT_EQ(args.object(1), nullptr);
}
#endif

}  // namespace
}  // namespace velto::test
