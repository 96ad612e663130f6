// ScriptValue against JavaScriptCore's own API: what comes out of script values, what goes back
// in, and who owns what.
#include <cmath>
#include <cstring>

#include "runtime/core/script/typed_arrays.h"
#include "tests/runtime/core/script/script_fixture.h"

namespace velto::test {
namespace {

using T = ScriptValueType;

class ScriptValueTest : public ScriptTest {
protected:
    // Whether the engine value equals the value of a script expression (strictly).
    bool sameAs(JSValueRef v, const std::string& expression) {
        JSValueRef expected = eval("(" + expression + ")");
        return JSValueIsStrictEqual(ctx(), v, expected);
    }
    // Calls a script predicate with the value: (function (v) { return <body>; })(value).
    bool check(JSValueRef v, const std::string& body) {
        JSValueRef fn = eval("(function (v) { return " + body + "; })");
        JSValueRef thrown = nullptr;
        JSValueRef r = JSObjectCallAsFunction(ctx(), toObjectRef(fn), nullptr, 1, &v, &thrown);
        EXPECT_EQ(thrown, nullptr) << JsUtil::exceptionText(ctx(), thrown);
        return r && JSValueToBoolean(ctx(), r);
    }
};

TEST_F(ScriptValueTest, PrimitivesFromScript) {
    start();
    struct Case {
        const char* expression;
        uint32_t type;
        double number;
        const char* text;
    } cases[] = {
        {"undefined", T::Undefined, 0, "undefined"},
        {"void 0", T::Undefined, 0, "undefined"},
        {"Symbol('s')", T::Undefined, 0, "undefined"},
        {"10n", T::Undefined, 0, "undefined"},  // BigInt: a kind the value types do not know
        {"123456789012345678901234567890n", T::Undefined, 0, "undefined"},
        {"null", T::Object, 0, "null"},
        {"true", T::Boolean, 0, "true"},
        {"false", T::Boolean, 0, "false"},
        {"42", T::Number, 42, "42.000000"},
        {"-0.5", T::Number, -0.5, "-0.500000"},
        {"2147483648", T::Number, 2147483648.0, "2147483648.000000"},
        {"NaN", T::Number, 0, "0.000000"},  // NaN never comes out
        {"0/0", T::Number, 0, "0.000000"},
        {"Infinity", T::Number, INFINITY, "inf"},
        {"'plain'", T::String, 0, "plain"},
        {"''", T::String, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        ScriptValue v = evalValue(c.expression);
        EXPECT_EQ(v.type(), c.type);
        if (c.type == T::Number) {
            EXPECT_EQ(v.toDouble(), c.number);
        }
        EXPECT_EQ(v.toString(), c.text);
    }
}

TEST_F(ScriptValueTest, StringsKeepNonAsciiAndNul) {
    start();
    // From script: UTF-8 of the text, NUL included, length in bytes.
    ScriptValue v = evalValue("'a\\u0000b\\u00e9\\u20ac\\ud83d\\ude00'");
    ASSERT_EQ(v.type(), T::String);
    const std::string expected("a\0b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 12);
    EXPECT_EQ(v.length(), expected.size());
    EXPECT_EQ(std::string(v.stringData(), v.length()), expected);
    EXPECT_EQ(v.stringData()[v.length()], '\0');

    // Back into script: the same string, by JavaScriptCore's comparison.
    JSValueRef back = v.toJsValue(ctx());
    EXPECT_TRUE(sameAs(back, "'a\\u0000b\\u00e9\\u20ac\\ud83d\\ude00'"));
    EXPECT_TRUE(check(back, "v.length === 7"));

    // Adopted text is freed by the value (ASan would see a leak or a double free).
    char* owned = static_cast<char*>(std::malloc(4));
    std::memcpy(owned, "xyz", 4);
    ScriptValue adopted = ScriptValue::fromString(owned, true);
    EXPECT_EQ(adopted.stringData(), owned);
    EXPECT_TRUE(sameAs(adopted.toJsValue(ctx()), "'xyz'"));

    // A null text is the null object, not an empty string.
    ScriptValue none = ScriptValue::fromString(nullptr);
    EXPECT_TRUE(none.isNullObject());
    EXPECT_EQ(none.toString(), "null");
    EXPECT_TRUE(sameAs(none.toJsValue(ctx()), "null"));
}

TEST_F(ScriptValueTest, PrimitivesToScript) {
    start();
    struct Case {
        ScriptValue (*make)();
        const char* expected;   // strict equality
        const char* predicate;  // and a check the strict equality cannot make
    } cases[] = {
        {[] { return ScriptValue(); }, "undefined", "v === undefined"},
        {[] { return ScriptValue::number(3.0); }, "3", "typeof v === 'number'"},
        {[] { return ScriptValue::number(-0.0); }, "0", "1 / v === -Infinity"},
        {[] { return ScriptValue::number(0.5); }, "0.5", "v * 2 === 1"},
        {[] { return ScriptValue::number(NAN); }, "0", "v !== v"},
        {[] { return ScriptValue::number(4294967296.0); }, "4294967296", "v - 1 === 4294967295"},
        {[] { return ScriptValue::boolean(true); }, "true", "v === true"},
        {[] { return ScriptValue::boolean(false); }, "false", "v === false"},
        {[] { return ScriptValue::internedName(InternedNames::kOnSuccess); }, "'onSuccess'", "true"},
        {[] { return ScriptValue::internedName(0); }, "''", "true"},
        {[] { return ScriptValue::internedName(99); }, "undefined", "true"},
        {[] { return ScriptValue::fromFields(0, 0, 7); }, "undefined", "true"},   // unused code
        {[] { return ScriptValue::fromFields(5, 0, 120); }, "undefined", "true"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ScriptValue v = cases[i].make();
        JSValueRef js = v.toJsValue(ctx());
        if (std::string(cases[i].predicate) == "v !== v") {
            EXPECT_TRUE(check(js, cases[i].predicate));
        } else {
            EXPECT_TRUE(sameAs(js, cases[i].expected));
            EXPECT_TRUE(check(js, cases[i].predicate));
        }
    }
    // Integral doubles are boxed as the engine boxes them: the same bits as JSValueMakeNumber.
    for (double d : {3.0, -7.0, 0.5, -0.0, 1e300, 2147483647.0, -2147483648.0, 2147483648.0}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(JsUtil::bits(ScriptValue::number(d).toJsValue(ctx())), JsUtil::bits(JSValueMakeNumber(ctx(), d)));
    }
}

TEST_F(ScriptValueTest, InspectionOfHandMadeValues) {
    start();
    struct Case {
        ScriptValue value;
        double number;
        bool truth;
        const char* text;
    };
    Case cases[] = {
        {ScriptValue(), 0, false, "undefined"},
        {ScriptValue::number(2), 2, true, "2.000000"},
        {ScriptValue::number(0), 0, false, "0.000000"},
        {ScriptValue::boolean(true), 0, true, "true"},
        {ScriptValue::fromString("true"), 0, false, "true"},  // a string is never true
        {ScriptValue::fromString("12.5abc"), 12.5, false, "12.5abc"},
        {ScriptValue::fromString(nullptr), 0, false, "null"},
        {ScriptValue::jsValue(JsUtil::makeNull(ctx())), 0, true, ""},
        {ScriptValue::fromTypedData(T::Float32Array, "\0\0\0\0\0\0\0\0", 8), 0, true, ""},
        {ScriptValue::fromTypedData(T::Float32Array, nullptr, 0), 0, false, ""},
        {ScriptValue::fromObjectArray(nullptr, 0), 0, false, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].value.toDouble(), cases[i].number);
        EXPECT_EQ(cases[i].value.toBool(), cases[i].truth);
        EXPECT_EQ(cases[i].value.toString(), cases[i].text);
    }
    ScriptValue floats = ScriptValue::fromTypedData(T::Float32Array, "\0\0\0\0\0\0\0\0\0\0", 10);
    EXPECT_EQ(floats.typeWord(), T::Float32Array | T::OwnedArray);
    EXPECT_EQ(floats.length(), 2u);  // whole elements: the two trailing bytes are not taken
    EXPECT_EQ(floats.byteLength(), 8u);
    EXPECT_EQ(ScriptValue::fromObjectArray(nullptr, 0).typeWord(), 0x170u);
}

// Every typed array kind, in place and at an offset, read through the engine's own bytes.
TEST_F(ScriptValueTest, TypedArraysFromScript) {
    start();
    struct Case {
        const char* ctor;
        uint32_t type;
        size_t size;
    } cases[] = {
        {"Int8Array", T::Int8Array, 1},       {"Uint8Array", T::Uint8Array, 1},
        {"Uint8ClampedArray", T::Uint8Array, 1}, {"Int16Array", T::Int16Array, 2},
        {"Uint16Array", T::Uint16Array, 2},   {"Int32Array", T::Int32Array, 4},
        {"Uint32Array", T::Uint32Array, 4},   {"Float32Array", T::Float32Array, 4},
        {"Float64Array", T::Float64Array, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctor);
        std::string ctor = c.ctor;
        // A buffer of bytes 0..63 and a view of 3 elements that starts 8 bytes in.
        eval("var buf = new ArrayBuffer(64); new Uint8Array(buf).forEach(function (_, i, a) { a[i] = i; });"
             "var view = new " + ctor + "(buf, 8, 3); var whole = new " + ctor + "(buf);");
        ScriptValue v = evalValue("view");
        EXPECT_EQ(v.typeWord(), c.type | T::Borrowed);  // the engine's own bytes
        EXPECT_EQ(v.length(), 3u);
        ASSERT_EQ(v.byteLength(), 3 * c.size);
        auto* bytes = static_cast<const uint8_t*>(v.data());
        for (size_t i = 0; i < v.byteLength(); ++i) EXPECT_EQ(bytes[i], 8 + i) << "byte " << i;

        // Written in place: the script sees it.
        const_cast<uint8_t*>(bytes)[0] = 200;
        EXPECT_EQ(evalNumber("new Uint8Array(buf)[8]"), 200);

        // An owned copy goes back as a new array of the same kind and content.
        ScriptValue copy = ScriptValue::fromTypedData(c.type, v.data(), v.byteLength());
        JSValueRef js = copy.toJsValue(ctx());
        std::string kind = c.type == T::Uint8Array ? "Uint8Array" : ctor;
        EXPECT_TRUE(check(js, "v instanceof " + kind + " && v.length === 3 && v.buffer !== buf"));
        JSValueRef args = js;
        JSValueRef same = eval("(function (a) { var b = new Uint8Array(a.buffer); var o = new Uint8Array(buf, 8, b.length);"
                               " for (var i = 0; i < b.length; ++i) if (b[i] !== o[i]) return false; return true; })");
        EXPECT_TRUE(JSValueToBoolean(ctx(), JSObjectCallAsFunction(ctx(), toObjectRef(same), nullptr, 1, &args, nullptr)));

        // A borrowed value goes back without a copy: the same memory under a new array.
        ScriptValue borrowed = evalValue("whole");
        JSValueRef wrapped = borrowed.toJsValue(ctx());
        void* p = JSObjectGetTypedArrayBytesPtr(ctx(), toObjectRef(wrapped), nullptr);
        EXPECT_EQ(p, borrowed.data());
    }
}

TEST_F(ScriptValueTest, ArrayBuffersAndEmptyArrays) {
    start();
    eval("var ab = new ArrayBuffer(5); new Uint8Array(ab).set([1, 2, 3, 4, 5]);");
    ScriptValue v = evalValue("ab");
    EXPECT_EQ(v.typeWord(), T::ArrayBuffer | T::Borrowed);
    ASSERT_EQ(v.length(), 5u);
    EXPECT_EQ(static_cast<const uint8_t*>(v.data())[4], 5);
    JSValueRef back = ScriptValue::fromTypedData(T::ArrayBuffer, v.data(), 5).toJsValue(ctx());
    EXPECT_TRUE(check(back, "v instanceof ArrayBuffer && v.byteLength === 5 && new Uint8Array(v)[2] === 3"));

    // Empty arrays come out empty and release to nothing.
    for (const char* e : {"new Float32Array(0)", "new ArrayBuffer(0)", "new Int16Array(new ArrayBuffer(8), 8)"}) {
        SCOPED_TRACE(e);
        ScriptValue empty = evalValue(e);
        EXPECT_TRUE(empty.isTyped());
        EXPECT_EQ(empty.length(), 0u);
        EXPECT_EQ(empty.byteLength(), 0u);
    }
    // And an empty value goes back as an empty array of its kind.
    EXPECT_TRUE(check(ScriptValue::fromTypedData(T::Int32Array, nullptr, 0).toJsValue(ctx()),
                      "v instanceof Int32Array && v.length === 0"));
}

TEST_F(ScriptValueTest, BigIntArraysAreOtherObjects) {
    start();
    for (const char* e : {"new BigInt64Array(4)", "new BigUint64Array(2)"}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(JsUtil::typedArrayType(ctx(), eval(e)), kJsTypedNone);
        ScriptValue v = evalValue(e);
        ASSERT_EQ(v.type(), T::Object);  // a plain object for native code
        EXPECT_NE(dynamic_cast<JsObjectRef*>(v.object()), nullptr);
        TypedArrayView view(ctx(), eval(e));
        EXPECT_TRUE(view.empty());
        EXPECT_EQ(view.kind, TypedArrayView::kOther);
        ScriptValue asBytes = ScriptValue::fromJsValueAs(T::Uint8Array, ctx(), eval(e));
        EXPECT_EQ(asBytes.typeWord(), T::Uint8Array | T::Borrowed);
        EXPECT_EQ(asBytes.length(), 0u);
    }
}

TEST_F(ScriptValueTest, ConversionToExpectedTypes) {
    start();
    struct Case {
        int expected;
        const char* expression;
        uint32_t typeWord;
        uint32_t length;
        const char* text;
    } cases[] = {
        {T::Number, "'12'", T::Number, 0, "12.000000"},
        {T::Number, "undefined", T::Number, 0, "0.000000"},  // not NaN
        {T::Number, "'x'", T::Number, 0, "0.000000"},        // NaN replaced
        {T::Number, "true", T::Number, 0, "1.000000"},
        {T::Boolean, "'0'", T::Boolean, 0, "true"},
        {T::Boolean, "NaN", T::Boolean, 0, "false"},
        {T::String, "12", T::String, 2, "12"},
        {T::String, "null", T::String, 4, "null"},
        {T::String, "({ toString: function () { return 'custom'; } })", T::String, 6, "custom"},
        {T::Object, "12", T::Object, 0, "null"},
        {T::Undefined, "12", T::Undefined, 0, "undefined"},
        {T::InternedName, "12", T::Undefined, 0, "undefined"},
        {115, "12", T::Undefined, 0, "undefined"},
        {T::Int32Array, "new Float32Array(4)", T::Int32Array | T::Borrowed, 0, ""},
        {T::Int32Array, "[1, 2]", T::Int32Array | T::Borrowed, 0, ""},
        {T::Uint8Array, "new Uint8ClampedArray(3)", T::Uint8Array | T::Borrowed, 3, ""},
        {T::ArrayBuffer, "new Uint8Array(3)", T::ArrayBuffer | T::Borrowed, 0, ""},
        {T::ArrayBuffer, "new ArrayBuffer(6)", T::ArrayBuffer | T::Borrowed, 6, ""},
        {T::Float64Array, "new Float64Array(new ArrayBuffer(32), 8, 2)", T::Float64Array | T::Borrowed, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        ScriptValue v = ScriptValue::fromJsValueAs(c.expected, ctx(), eval(c.expression));
        EXPECT_EQ(v.typeWord(), c.typeWord);
        EXPECT_EQ(v.length(), c.length);
        EXPECT_EQ(v.toString(), c.text);
    }
    // A string conversion that throws prints, and gives the empty string.
    testing::internal::CaptureStdout();
    ScriptValue failed = ScriptValue::fromJsValueAs(T::String, ctx(), eval("({ toString: function () { throw new Error('no'); } })"));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failed.type(), T::String);
    EXPECT_EQ(failed.length(), 0u);
    EXPECT_EQ(printed.rfind("Failed toString\nError: no\n", 0), 0u) << printed;
    // The engine value itself, unconverted.
    JSValueRef raw = eval("({})");
    EXPECT_EQ(ScriptValue::fromJsValueAs(T::JsValue, ctx(), raw).engineValue(), raw);
}

TEST_F(ScriptValueTest, ObjectsHoldOneReference) {
    start();
    auto* native = new Counted(1);
    {
        ScriptValue v = ScriptValue::fromObject(native);
        EXPECT_EQ(native->refCount(), 2u);
        EXPECT_EQ(native->protectCount(), 0u);  // a value does not protect the script object
        JSValueRef js = v.toJsValue(ctx());
        EXPECT_TRUE(check(js, "v instanceof velto_native.Counted && v.add(1, 1) === 3"));
        // Its script object comes back as the same native.
        ScriptValue again = ScriptValue::fromJsValue(ctx(), js);
        EXPECT_EQ(again.object(), native);
    }
    // Created (1) + binding (1) + pending wrap (1).
    EXPECT_EQ(native->refCount(), 3u);
    native->dropRef();
}

TEST_F(ScriptValueTest, ObjectArrays) {
    start();
    BoundObject* natives[3] = {new Counted(1), nullptr, new Counted(3)};
    {
        ScriptValue v = ScriptValue::fromObjectArray(natives, 3);
        EXPECT_EQ(v.typeWord(), 0x170u);
        EXPECT_EQ(v.length(), 3u);
        EXPECT_EQ(natives[0]->refCount(), 2u);
        JSValueRef js = v.toJsValue(ctx());
        EXPECT_TRUE(check(js, "Array.isArray(v) && v.length === 3 && v[1] === null && v[2].add(0, 0) === 3"));
        // And back: the same natives, null for what is not an object.
        ScriptValue back = ScriptValue::fromJsValueAs(T::ObjectArray, ctx(), js);
        ASSERT_EQ(back.length(), 3u);
        EXPECT_EQ(back.objects()[0], natives[0]);
        EXPECT_EQ(back.objects()[1], nullptr);
        EXPECT_EQ(back.objects()[2], natives[2]);
    }
    // Released: one reference per entry given back (created + binding + pending remain).
    EXPECT_EQ(natives[0]->refCount(), 3u);
    EXPECT_EQ(natives[2]->refCount(), 3u);

    // More than eight entries take the heap path.
    std::vector<BoundObject*> many;
    for (int i = 0; i < 20; ++i) many.push_back(new Counted(i));
    {
        ScriptValue big = ScriptValue::fromObjectArray(many.data(), uint32_t(many.size()));
        EXPECT_TRUE(check(big.toJsValue(ctx()), "v.length === 20 && v[19].bias === 19"));
    }
    for (BoundObject* n : many) n->dropRef();
    natives[0]->dropRef();
    natives[2]->dropRef();

    // Anything that is not an array gives an empty array of natives.
    ScriptValue none = ScriptValue::fromJsValueAs(T::ObjectArray, ctx(), eval("({length: 3})"));
    EXPECT_EQ(none.length(), 0u);
    EXPECT_EQ(none.payload(), 0u);
    // A sparse array with a huge length is refused rather than copied.
    ScriptValue huge = ScriptValue::fromJsValueAs(T::ObjectArray, ctx(), eval("var a = []; a.length = 4000000000; a"));
    EXPECT_EQ(huge.length(), 0u);
}

TEST_F(ScriptValueTest, MoveAndReleaseOwnership) {
    start();
    auto* native = new Counted();
    ScriptValue a = ScriptValue::fromObject(native);
    ScriptValue b = std::move(a);
    EXPECT_TRUE(a.isUndefined());
    EXPECT_EQ(native->refCount(), 2u);
    b.release();
    b.release();  // a second release does nothing
    EXPECT_EQ(native->refCount(), 1u);
    // Releasing the last reference destroys the native.
    ScriptValue last = ScriptValue::fromObject(native, true);
    EXPECT_EQ(Counted::live, 1);
    last.release();
    EXPECT_EQ(Counted::live, 0);

    // Borrowed bytes are not freed; a typed value of length 0 frees nothing.
    static uint8_t storage[8];
    ScriptValue borrowed = ScriptValue::fromFields(reinterpret_cast<uint64_t>(storage), 8, T::Uint8Array | T::Borrowed);
    borrowed.release();
    ScriptValue zero = ScriptValue::fromFields(reinterpret_cast<uint64_t>(storage), 0, T::Uint8Array);
    zero.release();
}

}  // namespace
}  // namespace velto::test
