// JsUtil's conversions with and without the fast paths over the engine's value encoding, the
// exception text, and the typed-array views bindings take of their arguments.
#include <cfloat>
#include <cmath>

#include "runtime/core/script/typed_arrays.h"
#include "tests/runtime/core/script/script_fixture.h"

namespace velto::test {
namespace {

// Runs values through JsUtil and compares the results with the JavaScriptCore C API or with fixed
// expectations. A test calls start() first to get a context, makes its input with eval or a C API
// call, then hands the resulting value to the conversion, formatter or array view under test. The
// tests share one piece of static state, the JsUtil::fastPaths switch, which chooses between
// decoding value bits directly and asking the engine. Array views are tested inside scopes where
// it matters, because some of their work happens on destruction.
class JsUtilTest : public ScriptTest {
protected:
    void TearDown() override {
        // The switch is static and outlives the fixture. ConversionsWithAndWithoutFastPaths ends
        // with it false, so without this reset later tests in the same process would inherit the
        // slow path.
        JsUtil::fastPaths = true;
        ScriptTest::TearDown();
    }
};

TEST_F(JsUtilTest, ProbedEncodingMatchesTheEngine) {
    start();
    ASSERT_TRUE(JsUtil::fastPaths);
    EXPECT_EQ(JsUtil::numberTagWord, 0xfffe0000u);
    // Doubles are stored with this offset added to their bits: 0.5 is 0x3fe0000000000000 and is
    // boxed as 0x3fe2000000000000. Small integers carry the tag word in the upper half instead, so
    // 1 is boxed as 0xfffe000000000001.
    EXPECT_EQ(JsUtil::doubleEncodeOffset, uint64_t(1) << 49);
    struct Case {
        double d;
        // True for whole numbers within int32 range. 2147483647 is the last one that fits and
        // 2147483648 must already be a double; -0.0 is also a double because an integer cannot
        // hold its sign.
        bool boxedInt;
    } cases[] = {{1.0, true},         {0.0, true},          {-2147483648.0, true}, {2147483647.0, true},
                 {-0.0, false},       {0.5, false},         {NAN, false},          {4294967296.0, false},
                 {2147483648.0, false}, {-1e300, false},    {INFINITY, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        uint64_t ours = JsUtil::bits(JsUtil::makeNumber(ctx(), c.d));
        // Comparing bits is stricter than comparing numbers: 1.0 boxed as a double would still
        // read back as 1, but would differ from the engine's integer form.
        EXPECT_EQ(ours, JsUtil::bits(JSValueMakeNumber(ctx(), c.d)));
        EXPECT_TRUE(JsUtil::isBoxedNumber(ours));
        EXPECT_EQ(JsUtil::isBoxedInt(ours), c.boxedInt);
    }
    // A NaN of any other bit pattern is boxed as the one the engine uses, never as a cell.
    double oddNaN;
    uint64_t raw = 0xfff8dead00000001ull;
    // Copying the bytes keeps the exact pattern. All exponent bits are set and the fraction is not
    // zero, so this is a NaN, with payload bits that the NAN constant in the table does not cover.
    std::memcpy(&oddNaN, &raw, sizeof oddNaN);
    JSValueRef boxed = JsUtil::makeNumber(ctx(), oddNaN);
    EXPECT_TRUE(JsUtil::isBoxedNumber(JsUtil::bits(boxed)));
    EXPECT_TRUE(std::isnan(JSValueToNumber(ctx(), boxed, nullptr)));
}

// Every conversion gives the same result through the fast paths and through the C API.
TEST_F(JsUtilTest, ConversionsWithAndWithoutFastPaths) {
    start();
    struct Case {
        const char* expression;
        JSType type;
        double number;
        // Integers are truncated to 64 bits with saturation, then cut to the low 32 bits.
        // -2147483649 is 0xffffffff7fffffff, whose low half is 2147483647. This differs from
        // script's own rule, where Infinity | 0 gives 0 rather than -1.
        int32_t integer;
        uint32_t unsignedValue;
        bool truth;
    } cases[] = {
        {"undefined", kJSTypeUndefined, 0, 0, 0, false},  // 0, not NaN
        {"null", kJSTypeNull, 0, 0, 0, false},
        {"true", kJSTypeBoolean, 1, 1, 1, true},
        {"false", kJSTypeBoolean, 0, 0, 0, false},
        {"0", kJSTypeNumber, 0, 0, 0, false},
        {"-0", kJSTypeNumber, -0.0, 0, 0, false},
        {"1.9", kJSTypeNumber, 1.9, 1, 1, true},
        {"-1.9", kJSTypeNumber, -1.9, -1, 0xffffffffu, true},
        {"NaN", kJSTypeNumber, NAN, 0, 0, false},
        {"4294967295", kJSTypeNumber, 4294967295.0, -1, 4294967295u, true},
        {"4294967296", kJSTypeNumber, 4294967296.0, 0, 0, true},
        {"-2147483649", kJSTypeNumber, -2147483649.0, 2147483647, 2147483647u, true},
        {"1e20", kJSTypeNumber, 1e20, -1, 0xffffffffu, true},  // saturates at 2^63 - 1
        {"-1e20", kJSTypeNumber, -1e20, 0, 0, true},
        {"Infinity", kJSTypeNumber, INFINITY, -1, 0xffffffffu, true},
        {"'12'", kJSTypeString, 12, 12, 12, true},
        {"''", kJSTypeString, 0, 0, 0, false},
        {"'abc'", kJSTypeString, NAN, 0, 0, true},
        {"({})", kJSTypeObject, NAN, 0, 0, true},
        {"[5]", kJSTypeObject, 5, 5, 5, true},
        {"Symbol()", kJSTypeSymbol, NAN, 0, 0, true},  // the number conversion throws
    };
    for (bool fast : {true, false}) {
        // Set before the value is made and converted, so the whole table runs once in each mode
        // against the same expectations.
        JsUtil::fastPaths = fast;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.expression) + (fast ? " fast" : " slow"));
            JSValueRef v = eval(std::string("(") + c.expression + ")");
            EXPECT_EQ(JsUtil::getType(ctx(), v), c.type);
            JSValueRef thrown = nullptr;
            double d = JsUtil::toDouble(ctx(), v, &thrown);
            // NaN never equals itself, so those rows need their own check.
            if (std::isnan(c.number)) {
                EXPECT_TRUE(std::isnan(d));
            } else {
                EXPECT_EQ(d, c.number);
                // -0.0 == 0.0 holds in C++, so only the sign bit shows whether the "-0" row kept
                // its sign.
                EXPECT_EQ(std::signbit(d), std::signbit(c.number));
            }
            EXPECT_EQ(JsUtil::toInteger(ctx(), v), c.integer);
            EXPECT_EQ(JsUtil::toUnsigned(ctx(), v), c.unsignedValue);
            EXPECT_EQ(JsUtil::toBool(ctx(), v), c.truth);
            // What the engine makes from our numbers reads back the same.
            if (!std::isnan(c.number)) {
                EXPECT_EQ(JSValueToNumber(ctx(), JsUtil::makeNumber(ctx(), c.number), nullptr), c.number);
            }
        }
        EXPECT_EQ(JsUtil::getType(ctx(), nullptr), kJSTypeNull);  // no value at all
        EXPECT_FALSE(JsUtil::isObject(ctx(), nullptr));
        EXPECT_TRUE(JsUtil::isArray(ctx(), eval("[]")));
        // A length property alone does not make an array.
        EXPECT_FALSE(JsUtil::isArray(ctx(), eval("({length: 0})")));
        EXPECT_EQ(JsUtil::getType(ctx(), eval("1n")), kJSTypeBigInt);
    }
}

TEST_F(JsUtilTest, FloatsNarrowWithoutUndefinedCasts) {
    start();
    // Casting a double beyond float's range is undefined in C++, so such values must become
    // infinities explicitly, and NaN becomes 0. The long literal is FLT_MAX written as a double,
    // the largest value that must stay finite.
    const std::pair<const char*, float> cases[] = {
        {"1.5", 1.5f},          {"-0.25", -0.25f},        {"NaN", 0.0f},
        {"'abc'", 0.0f},        {"1e300", INFINITY},      {"-1e300", -INFINITY},
        {"3.4028234663852886e38", FLT_MAX},               {"Infinity", INFINITY},
    };
    for (const auto& [expression, expected] : cases) {
        JSValueRef thrown = nullptr;
        EXPECT_EQ(JsUtil::toFloat(ctx(), eval(std::string("(") + expression + ")"), &thrown), expected)
            << expression;
    }
}

TEST_F(JsUtilTest, ExceptionText) {
    start();
    struct Case {
        const char* source;
        const char* url;
        std::vector<std::string> lines;
    } cases[] = {
        {"function outer() { inner(); }\nfunction inner() { throw new Error('deep'); }\nouter();", "game.js",
         {"Error: deep", "    at inner (game.js:2:", "    at outer (game.js:1:", "    at global code (game.js:3:"}},
        {"var x = 1;\n\nvar = 2;", "broken.js", {"SyntaxError:", "broken.js:3:"}},
        {"throw {toString: function () { return 'plain'; }};", "plain.js", {"plain"}},
        {"throw 'just text';", "text.js", {"just text"}},
        {"[1].forEach(function named() { null.x; });", "native.js",
         {"TypeError: null is not an object (evaluating 'null.x')", "    at named (native.js:1:", "    at forEach ([native code])"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        JSStringRef source = JsUtil::createString(c.source);
        JSStringRef url = JsUtil::createString(c.url);
        JSValueRef thrown = nullptr;
        // The starting line is 1, so the line numbers expected above count from the first line of
        // the source.
        JSEvaluateScript(ctx(), source, nullptr, url, 1, &thrown);
        // createString hands over a reference, so both strings are released here, before an
        // assertion can leave the test early.
        JSStringRelease(source);
        JSStringRelease(url);
        ASSERT_NE(thrown, nullptr);
        std::string text = JsUtil::exceptionText(ctx(), thrown);
        std::vector<std::string> lines;
        // Collects only text that ends in a newline: "a\nb\n" gives two lines, while a tail
        // without a newline would not be counted.
        for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
            lines.push_back(text.substr(pos, end - pos));
        // Must stop the test on failure, since the loop below indexes lines by the expected count.
        ASSERT_GE(lines.size(), c.lines.size()) << text;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            // An expectation ending in a colon is a prefix, because a column number or the
            // engine's own message follows it. Others must match the whole line.
            if (c.lines[i].back() == ':') {
                EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << text;
            } else {
                EXPECT_EQ(lines[i], c.lines[i]) << text;
            }
        }
        // Neither thrown value is an Error with a stack, so the description is the entire text.
        if (std::string(c.url) == "plain.js" || std::string(c.url) == "text.js") {
            EXPECT_EQ(lines.size(), 1u) << text;
        }
        // Only a SyntaxError has the position line.
        bool position = lines.size() > 1 && lines[1].rfind("    at", 0) != 0;
        EXPECT_EQ(position, std::string(c.url) == "broken.js") << text;
    }
}

TEST_F(JsUtilTest, ExceptionRaisedWhileFormattingIsMarked) {
    start();
    // Reading stack throws an object whose own toString throws too, yet the description "Error:
    // outer" must survive, with the stack left out.
    eval("var evil = new Error('outer'); Object.defineProperty(evil, 'stack', { get: function () {"
         " throw { toString: function () { throw new Error('inner'); } }; } });");
    testing::internal::CaptureStdout();
    std::string text = JsUtil::exceptionText(ctx(), eval("evil"));
    // Ends this capture before the next begins; googletest allows only one stdout capturer at a
    // time.
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "Error: outer\n");
    // A conversion that throws inside the formatting prints the marker instead of recursing.
    eval("var evil2 = { toString: function () { throw { toString: function () { throw 1; } }; } };");
    testing::internal::CaptureStdout();
    text = JsUtil::exceptionText(ctx(), eval("evil2"));
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "\n");
    EXPECT_EQ(printed, "Failed toString\n[!!recursive exception!!]\n");
    // And the next formatting is normal again.
    EXPECT_EQ(JsUtil::exceptionText(ctx(), eval("'fine'")), "fine\n");
}

JSValueRef captureFromScript(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    PrintfBuffer out;
    // Called while script is still running, so the callers are on the stack. The 1 drops the top
    // line, the one for capture itself.
    JsUtil::captureStack(ctx, out, 1);
    return JsUtil::makeStringValue(ctx, out.view());
}

TEST_F(JsUtilTest, CaptureStackDropsLines) {
    start();
    JsHandle(ctx(), JSContextGetGlobalObject(ctx()))
        .setProperty("capture", JsHandle::makeFunction(ctx(), "capture", captureFromScript).value);
    std::string stack = evalString("function a() { return capture(); }\nfunction b() { return a(); }\nb()");
    // The text must start at a, the direct caller, which shows that capture's line was dropped and
    // nothing more.
    EXPECT_EQ(stack.rfind("    at a (test.js:1:", 0), 0u) << stack;
    EXPECT_NE(stack.find("\n    at b (test.js:2:"), std::string::npos) << stack;
}

TEST_F(JsUtilTest, NumberViewsOfPlainArraysAndTypedArrays) {
    start();
    Int32ArrayView ints(ctx(), eval("[1.9, -1.9, NaN, '7', 4294967295]"));
    ASSERT_EQ(ints.count(), 5u);
    EXPECT_EQ(ints.kind, TypedArrayView::kInt32);
    EXPECT_TRUE(ints.owned);
    // Elements follow the same integer rule as toInteger: the string '7' is converted, NaN becomes
    // 0 and 4294967295 wraps to -1.
    EXPECT_EQ(std::vector<int32_t>(ints.values(), ints.values() + 5), (std::vector<int32_t>{1, -1, 0, 7, -1}));

    Float32ArrayView floats(ctx(), eval("[0.5, NaN, 1e40]"));
    ASSERT_EQ(floats.count(), 3u);
    EXPECT_EQ(floats.values()[0], 0.5f);
    EXPECT_EQ(floats.values()[1], 0.0f);
    EXPECT_TRUE(std::isinf(floats.values()[2]));

    // In place for the matching typed array (at its offset), empty for another kind.
    JSValueRef typed = eval("var b = new ArrayBuffer(16); var f = new Float32Array(b, 4, 2); f[0] = 2.5; f");
    Float32ArrayView inPlace(ctx(), typed);
    EXPECT_FALSE(inPlace.owned);
    ASSERT_EQ(inPlace.count(), 2u);
    EXPECT_EQ(inPlace.values()[0], 2.5f);
    EXPECT_TRUE(Int32ArrayView(ctx(), typed).empty());
    EXPECT_TRUE(Int32ArrayView(ctx(), eval("({length: 2, 0: 1, 1: 2})")).empty());
    // As int32 this length would need 16,000,000,000 bytes, so the view must come back empty
    // instead of converting the elements.
    EXPECT_TRUE(Int32ArrayView(ctx(), eval("var big = []; big.length = 4000000000; big")).empty());

    // Views for output: a typed array in place, a plain array receiving numbers at the end.
    {
        WritableTypedArrayView out(ctx(), eval("var w = new Uint16Array(3); w"));
        ASSERT_EQ(out.byteLength, 6u);
        // Index 2 is the last element, bytes 4 and 5 of the 6.
        static_cast<uint16_t*>(out.data)[2] = 65535;
    }
    EXPECT_EQ(evalNumber("w[2]"), 65535);
    {
        // The view writes its numbers back to a plain array when it is destroyed, so the block
        // must close before the script reads the array.
        Uint8ArrayView out(ctx(), eval("var plain = [0, 0, 0]; plain"));
        ASSERT_EQ(out.byteLength, 3u);
        static_cast<uint8_t*>(out.data)[1] = 200;
    }
    EXPECT_EQ(evalString("plain.join()"), "0,200,0");
    EXPECT_TRUE(Uint8ArrayView(ctx(), eval("new Uint16Array(2)")).empty());
    // Clamped bytes have the same layout as Uint8Array and are accepted as that kind.
    EXPECT_FALSE(Uint8ArrayView(ctx(), eval("new Uint8ClampedArray(2)")).empty());
}

TEST_F(JsUtilTest, ArraysAndPropertyLists) {
    start();
    // The second entry is é in UTF-8, and the empty string must remain an element of its own.
    JSValueRef strings = JsUtil::makeStringArray(ctx(), {"a", "\xC3\xA9", ""});
    JsHandle(ctx(), JSContextGetGlobalObject(ctx())).setProperty("strings", strings);
    EXPECT_EQ(evalString("JSON.stringify(strings)"), "[\"a\",\"é\",\"\"]");

    BoundObject* natives[2] = {new Counted(4), new Counted(5)};
    int32_t ids[2] = {10, 20};
    // Objects and ids alternate, so two of each give four elements: the object with bias 4, 10,
    // the object with bias 5, 20.
    JSValueRef pairs = JsUtil::makeObjectIdArray(ctx(), 2, natives, ids);  // takes the references
    JsHandle(ctx(), JSContextGetGlobalObject(ctx())).setProperty("pairs", pairs);
    EXPECT_TRUE(evalBool("pairs.length === 4 && pairs[0].bias === 4 && pairs[1] === 10 && pairs[3] === 20"));
    EXPECT_EQ(Counted::live, 2);  // kept by their bindings now

    std::vector<std::pair<std::string, ScriptValue>> list;
    // An entry from earlier use must be cleared when the list is filled; otherwise the size below
    // would be 4.
    list.emplace_back("stale", ScriptValue::fromString("gone"));
    JsUtil::getPropertyList(ctx(), eval("({b: 1, a: 'x', c: null})"), list);
    ASSERT_EQ(list.size(), 3u);
    // Properties come in the order they were created, not sorted: b precedes a.
    EXPECT_EQ(list[0].first, "b");
    EXPECT_EQ(list[0].second.toDouble(), 1);
    EXPECT_EQ(list[1].second.toString(), "x");
    EXPECT_TRUE(list[2].second.isNullObject());
    JsUtil::getPropertyList(ctx(), eval("5"), list);  // not an object: left as it is
    EXPECT_EQ(list.size(), 3u);
}

}  // namespace
}  // namespace velto::test
