// The script-level typed-array workaround, forced on by a host that reports a system older
// than the native typed-array interface: bytes move as 32-bit words through apply calls.
#include <cstring>
#include <random>

#include "runtime/core/script/typed_arrays.h"
#include "tests/runtime/core/script/script_fixture.h"

namespace velto::test {
namespace {

using T = ScriptValueType;

// Major sits in the top byte and minor in the next, so 9.3 becomes 0x09030000 and 8.4 becomes
// 0x08040000, and plain integer comparison orders versions.
constexpr uint32_t kVersion9_3 = (9u << 24) + (3u << 16);
constexpr uint32_t kVersion8_4 = (8u << 24) + (4u << 16);

// SetUp only sets the reported version; each test calls start() itself, which leaves it room to
// pick an older version first.
class TypedArrayShimTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        host_.version = kVersion9_3;
    }
    void TearDown() override {
        ScriptTest::TearDown();
        // These flags are static and outlive the test. Starting on an old version clears them, so
        // they are set back here or later tests in the process would inherit the shim's state.
        JsUtil::hasTypedArrayApi = true;
        JsUtil::hasArrayApi = true;
    }
    // Fills a script Uint8Array of n bytes with a known pattern and returns its bytes.
    std::vector<uint8_t> pattern(size_t n) {
        std::vector<uint8_t> bytes(n);
        // The cast wraps modulo 256: index 36 gives 255 and index 37 gives 262, stored as 6. The
        // script loop in ReadsWordsThenTrailingBytes repeats this formula, so both sides must
        // change together.
        for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 3);
        return bytes;
    }
};

TEST_F(TypedArrayShimTest, InstallMarksPrototypes) {
    start();
    EXPECT_FALSE(JsUtil::hasTypedArrayApi);
    EXPECT_TRUE(JsUtil::hasArrayApi);
    EXPECT_TRUE(JsUtil::fastPaths);
    // The marker lives on the prototype, so instances inherit it, and its value is the type number
    // that typedArrayType() reports. Being non-enumerable keeps it out of script for-in loops.
    EXPECT_TRUE(evalBool("var d = Object.getOwnPropertyDescriptor(Uint8Array.prototype, '__ejTypedArrayType');"
                         "d.value === 4 && !d.enumerable"));
    EXPECT_EQ(evalNumber("new Float64Array(1).__ejTypedArrayType"), 9);
    EXPECT_EQ(evalNumber("new ArrayBuffer(1).__ejTypedArrayType"), 10);
    EXPECT_FALSE(evalBool("Object.keys(globalThis).indexOf('__ejTypedArrayState') >= 0"));
    // The nativeRender and GLBatch switches need the native interface.
    RuntimeOptions::set("nativeRender", "YES");
    stop();
    start();
    EXPECT_FALSE(host_.nativeRender);
    EXPECT_FALSE(evalBool("nativeRender"));

    for (const char* e : {"new Int8Array(1)", "new Uint8ClampedArray(1)", "new Float32Array(1)", "new ArrayBuffer(1)"})
        EXPECT_NE(JsUtil::typedArrayType(ctx(), eval(e)), kJsTypedNone) << e;
    // A plain object is not taken for a typed array: its marker is absent.
    EXPECT_EQ(JsUtil::typedArrayType(ctx(), eval("({length: 4, byteLength: 4})")), kJsTypedNone);
    EXPECT_EQ(JsUtil::typedArrayType(ctx(), eval("[1, 2]")), kJsTypedNone);
}

TEST_F(TypedArrayShimTest, ReadsWordsThenTrailingBytes) {
    start();
    // From 32 bytes up, words is size / 4 and tail is size % 4: 35 bytes give 8 words and 3 single
    // bytes. The 20-byte case goes byte by byte with no apply call. The last two rows pin the
    // batch at 16384 words: that many fit one call, while 65537 words need four full calls and a
    // fifth for the last word.
    struct Case {
        size_t size;
        uint64_t words;
        uint64_t tail;
        uint32_t applies;
    } cases[] = {
        {100, 25, 0, 1}, {35, 8, 3, 1}, {20, 0, 20, 0}, {32, 8, 0, 1}, {1, 0, 1, 0},
        {65536, 16384, 0, 1}, {65537 * 4 + 2, 65537, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> expected = pattern(c.size);
        eval("var u = new Uint8Array(" + std::to_string(c.size) + "); for (var i = 0; i < u.length; ++i) u[i] = (i * 7 + 3) & 255;");
        JsTypedBytes bytes = JsUtil::typedArrayBytes(ctx(), toObjectRef(eval("u")), kJsUint8Array);
        ASSERT_TRUE(bytes.owned);
        ASSERT_EQ(bytes.byteLength, c.size);
        // The counters describe the latest collection only, so they are checked before anything
        // else reads an array.
        EXPECT_EQ(TypedArrayShim::lastWordsCollected, c.words);
        EXPECT_EQ(TypedArrayShim::lastTailBytes, c.tail);
        EXPECT_EQ(TypedArrayShim::lastApplyCalls, c.applies);
        EXPECT_EQ(std::memcmp(bytes.data, expected.data(), c.size), 0);
        std::free(bytes.data);
    }
}

TEST_F(TypedArrayShimTest, EveryKindRoundTripsThroughScript) {
    start();
    std::mt19937 random(7);
    for (int type = 0; type <= kJsArrayBuffer; ++type) {
        if (type == kJsUint8ClampedArray) continue;  // never produced
        SCOPED_TRACE(JsUtil::typedArrayName(type));
        size_t size = JsUtil::elementSize(type);
        // An odd element count leaves one-byte kinds with a tail: 37 bytes are 9 words and 1 byte.
        std::vector<uint8_t> bytes(size * 37);
        for (auto& b : bytes) b = uint8_t(random());
        // Copies go in through the script constructors and the word fill...
        JSValueRef made = JsUtil::makeTypedArray(ctx(), type, bytes.data(), bytes.size(), false);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(JsUtil::typedArrayType(ctx(), made), type);
        // ...borrowing is not possible without the interface...
        EXPECT_EQ(JsUtil::makeTypedArray(ctx(), type, bytes.data(), bytes.size(), true), nullptr);
        // ...and come back as a copy the value owns.
        ScriptValue back = ScriptValue::fromJsValue(ctx(), made);
        EXPECT_TRUE(back.typeWord() & T::OwnedArray);
        EXPECT_FALSE(back.isBorrowed());
        ASSERT_EQ(back.byteLength(), bytes.size());
        // Random bytes can form NaN patterns in the float kinds. The bitwise comparison holds only
        // if contents move as raw bits and never as converted numbers.
        EXPECT_EQ(std::memcmp(back.data(), bytes.data(), bytes.size()), 0);
    }
}

TEST_F(TypedArrayShimTest, ViewsAtOddOffsets) {
    start();
    // The view odd covers bytes 3 to 43. An Int32Array cannot be laid directly over offset 3,
    // which is not a multiple of 4, and 41 bytes also leave a tail. The view shorts covers bytes 2
    // to 41.
    eval("var buf = new ArrayBuffer(100); var all = new Uint8Array(buf); for (var i = 0; i < 100; ++i) all[i] = i;"
         "var odd = new Uint8Array(buf, 3, 41); var shorts = new Int16Array(buf, 2, 20);");
    ScriptValue odd = ScriptValue::fromJsValue(ctx(), eval("odd"));
    ASSERT_EQ(odd.length(), 41u);
    for (uint32_t i = 0; i < 41; ++i) ASSERT_EQ(static_cast<uint8_t*>(odd.data())[i], 3 + i);
    ScriptValue shorts = ScriptValue::fromJsValue(ctx(), eval("shorts"));
    ASSERT_EQ(shorts.length(), 20u);
    EXPECT_EQ(static_cast<uint8_t*>(shorts.data())[0], 2);

    // Written back through the shim into a view at an odd offset, bytes outside untouched.
    {
        // The view holds an owned copy, so the memset does not touch script memory yet. Leaving
        // the scope writes the copy back, which is why the check on all stands after the closing
        // brace.
        WritableTypedArrayView out(ctx(), eval("odd"));
        ASSERT_EQ(out.byteLength, 41u);
        ASSERT_TRUE(out.owned);
        std::memset(out.data, 0xEE, 41);
    }
    EXPECT_TRUE(evalBool("all[2] === 2 && all[3] === 0xEE && all[43] === 0xEE && all[44] === 44"));
    {
        Uint8ArrayView out(ctx(), eval("var small = new Uint8Array(7); small"));
        ASSERT_EQ(out.byteLength, 7u);
        static_cast<uint8_t*>(out.data)[6] = 9;
    }
    EXPECT_EQ(evalString("Array.prototype.join.call(small)"), "0,0,0,0,0,0,9");
}

TEST_F(TypedArrayShimTest, ObjectsThatOnlyClaimToBeTypedArraysFailQuietly) {
    start();
    // Each object carries a marker but lies about its storage: a huge length over an empty buffer
    // object, an ArrayBuffer marker on a plain object, and 12 bytes claimed over a 4-byte buffer.
    const char* fakes[] = {
        "({__ejTypedArrayType: 4, byteLength: 4000000000, buffer: {}, byteOffset: 0})",
        "({__ejTypedArrayType: 10, byteLength: 64})",
        "({__ejTypedArrayType: 3, byteLength: 12, buffer: new ArrayBuffer(4), byteOffset: 0})",
    };
    for (const char* fake : fakes) {
        SCOPED_TRACE(fake);
        // Captured output is discarded unchecked; only the empty results matter.
        testing::internal::CaptureStdout();
        TypedArrayView view(ctx(), eval(fake));
        ScriptValue v = ScriptValue::fromJsValue(ctx(), eval(fake));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(view.empty());
        EXPECT_EQ(v.length(), 0u);
    }
    // A script that replaces Int32Array cannot make the collector write past its buffer.
    eval("var realInt32 = Int32Array; Int32Array = function () { return new realInt32(100000); };"
         "var victim = new Uint8Array(64);");
    testing::internal::CaptureStdout();
    ScriptValue v = ScriptValue::fromJsValue(ctx(), eval("victim"));
    testing::internal::GetCapturedStdout();
    // Either an empty result or the full 64 bytes passes; the test fixes only the upper bound.
    EXPECT_LE(v.byteLength(), 64u);
    eval("Int32Array = realInt32;");
}

TEST_F(TypedArrayShimTest, ArraysWithoutTheArrayInterface) {
    // This must precede start(), as the flag checked below reflects the version reported at that
    // point.
    host_.version = kVersion8_4;
    start();
    EXPECT_FALSE(JsUtil::hasArrayApi);
    EXPECT_TRUE(JsUtil::isArray(ctx(), eval("[1]")));
    EXPECT_FALSE(JsUtil::isArray(ctx(), eval("({length: 1})")));
    // A plain script array is accepted too, its two numbers becoming two 32-bit elements.
    Int32ArrayView ints(ctx(), eval("[3, 4]"));
    EXPECT_EQ(ints.count(), 2u);
}

}  // namespace
}  // namespace velto::test
