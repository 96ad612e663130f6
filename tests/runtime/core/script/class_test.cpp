// Class declarations, native-to-script calls by interned and plain name, and the JsHandle
// helpers' failure lines.
#include "tests/runtime/core/script/script_fixture.h"

namespace velto::test {
namespace {

using T = ScriptValueType;

// Runs native classes and script functions against a live engine from both sides: script
// constructs and calls natives, and native code calls script functions by interned index or plain
// name and handles values through JsHandle. Tests that need an engine call start() first, then set
// up script globals with eval and read results back with the eval helpers. Failures are checked
// through what they leave behind, such as an empty or Undefined result, a log line, printed text
// or a message to a registered handler. Natives made with new are let go by the test itself with
// dropRef.
class ClassTest : public ScriptTest {};

TEST_F(ClassTest, ConstructibleAndUnconstructibleClasses) {
    start();
    EXPECT_TRUE(evalBool("var c = new velto_native.Counted(3); c instanceof velto_native.Counted"));
    // Counted adds its constructor argument to the sum: 1 + 2 + 3 = 6.
    EXPECT_EQ(evalNumber("c.add(1, 2)"), 6);
    EXPECT_EQ(evalNumber("c.bias"), 3);
    EXPECT_EQ(Counted::live, 1);

    // Not constructible: the exception is a string, not an error object.
    EXPECT_EQ(evalString("var e; try { new velto_native.Locked(); } catch (x) { e = x; } typeof e"), "string");
    // An Error object would turn into this same text, so the typeof check above is what proves a
    // plain string was thrown.
    EXPECT_EQ(evalString("e"), "TypeError: function is not a constructor");
    EXPECT_EQ(Locked::live, 0);

    // A class is created once per process: a second engine reuses it and only sets the
    // constructor again.
    JSClassRef first = countedClass().get();
    // The class pointer is taken before the first engine stops, so the comparison after the
    // restart spans two engines.
    stop();
    start();
    EXPECT_EQ(countedClass().get(), first);
    // 0 + 0 + 1 = 1: the constructor is reachable in the second engine and still passes its
    // argument on.
    EXPECT_EQ(evalNumber("new velto_native.Counted(1).add(0, 0)"), 1);
}

// Script cannot construct a Locked, so its script object comes from native code: toJsValue makes
// one on demand, and it must still carry the class's prototype and methods.
TEST_F(ClassTest, NativeHandedOutBeforeAnyScriptObject) {
    start();
    auto* locked = new Locked();
    ScriptValue v = ScriptValue::fromObject(locked);
    JsHandle(ctx(), eval("velto_native")).setProperty("locked", v.toJsValue(ctx()));
    EXPECT_TRUE(evalBool("velto_native.locked instanceof velto_native.Locked"));
    EXPECT_EQ(evalString("velto_native.locked.ping()"), "pong");
    // The value and the creator each give up their own hold on the native.
    v.release();
    locked->dropRef();
}

TEST_F(ClassTest, CallbacksByInternedAndPlainName) {
    start();
    eval("var got = []; var callbacks = {"
         "  onSuccess: function (v) { got.push('success:' + v + ':' + (this === callbacks)); return 7; },"
         "  onTimeout: function (v) { got.push('timeout:' + v); return 'late'; },"
         "  onError: 'not a function' };");
    BoundObject* callbacks = BoundObject::fromJsValue(ctx(), eval("callbacks"));
    ScriptValue arg = ScriptValue::fromString("ok");

    // The index picks the property name, and the type argument says what the script result is
    // converted to.
    ScriptValue r = BoundObject::callEvent(callbacks, T::Number, InternedNames::kOnSuccess, 1, &arg);
    EXPECT_EQ(r.toDouble(), 7);
    r = BoundObject::callMethod(callbacks, T::String, "onTimeout", 1, &arg);
    EXPECT_EQ(r.toString(), "late");
    // Missing or not a function: nothing is called and Undefined comes back.
    for (int index : {int(InternedNames::kOnError), int(InternedNames::kOnClose)}) {
        // kOnError names a string property and kOnClose one that is absent. Both give Undefined
        // although a Number was asked for, which lets a caller tell "nothing was called" from a
        // converted result.
        r = BoundObject::callEvent(callbacks, T::Number, index, 1, &arg);
        EXPECT_TRUE(r.isUndefined());
    }
    r = BoundObject::callMethod(callbacks, T::Any, "onProgress", 1, &arg);
    EXPECT_TRUE(r.isUndefined());
    // Two entries only, so the failed lookups ran no script. The "true" records that the callbacks
    // object was passed as `this`.
    EXPECT_EQ(evalString("got.join()"), "success:ok:true,timeout:ok");

    // A native without a script object calls nothing.
    auto* unbound = new Counted();
    // Script could call add on a Counted, but this one was never handed out. The call must not
    // create a script object just to look the method up, hence the isBound check after it.
    EXPECT_TRUE(BoundObject::callMethod(unbound, T::Any, "add", 0, nullptr).isUndefined());
    EXPECT_FALSE(unbound->isBound());
    unbound->dropRef();
    // fromJsValue returned a counted reference, which has to be dropped here.
    callbacks->dropRef();
}

TEST_F(ClassTest, ExceptionInACallbackIsReportedOnceAndNotThrown) {
    LogCapture log;
    std::vector<std::string> errors;
    ExternalInterface::registerHandler("@onJSError", [&](const std::string& v) { errors.push_back(v); });
    start();
    eval("var callbacks = { onMsg: function () { throw new TypeError('bad message'); } };");
    BoundObject* callbacks = BoundObject::fromJsValue(ctx(), eval("callbacks"));
    ScriptValue r = BoundObject::callEvent(callbacks, T::Number, InternedNames::kOnMsg, 0, nullptr);
    // A function that threw gives a Number 0, unlike a missing function, which gives Undefined.
    EXPECT_EQ(r.type(), T::Number);  // the converted null
    EXPECT_EQ(r.toDouble(), 0);
    // The error reaches the handler through the main queue, so errors stays empty until the queue
    // is pumped.
    pumpMainQueue();
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // line and column after "test.js:" open.
    EXPECT_EQ(errors[0].rfind("TypeError: bad message\n    at onMsg (test.js:", 0), 0u) << errors[0];
    EXPECT_EQ(log.texts("ERROR").size(), 1u);
    callbacks->dropRef();
}

TEST_F(ClassTest, InternedNames) {
    // Position in this table is the interned index, and the loop runs to kCount, so a name added
    // to InternedNames needs its entry here at the same place.
    const char* expected[] = {"", "name", "prototype", "length", "type", "size", "index", "x", "y", "width",
                              "height", "left", "right", "top", "bottom", "rangeMin", "rangeMax", "precision",
                              "onOpen", "onSuccess", "onError", "onMsg", "onClose"};
    for (int i = 0; i < InternedNames::kCount; ++i) {
        EXPECT_TRUE(JSStringIsEqualToUTF8CString(InternedNames::get(i), expected[i])) << i;
        EXPECT_STREQ(InternedNames::text(i), expected[i]);
    }
    EXPECT_EQ(InternedNames::get(-1), nullptr);
    EXPECT_EQ(InternedNames::get(InternedNames::kCount), nullptr);
    EXPECT_EQ(InternedNames::get(3), InternedNames::get(3));  // made once
}

JSValueRef twice(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    return JsUtil::makeNumber(ctx, 2 * JsUtil::toDouble(ctx, argumentAt(ctx, 0, argc, argv)));
}
JSValueRef half(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    return JsUtil::makeNumber(ctx, JsUtil::toDouble(ctx, argumentAt(ctx, 0, argc, argv)) / 2);
}

TEST_F(ClassTest, HandleHelpers) {
    start();
    const JsFunctionEntry rows[] = {{"twice", twice}, {"half", half}};
    JsHandle object = JsHandle::makeObject(ctx());
    object.addFunctions(rows, 2);
    JsHandle(ctx(), JSContextGetGlobalObject(ctx())).setProperty("tools", object.value);
    // 8 + 2 = 10 shows that both rows were installed; which name got which function is settled by
    // the call with 21 below.
    EXPECT_EQ(evalNumber("tools.twice(4) + tools.half(4)"), 10);
    JSValueRef arg = JsUtil::makeNumber(ctx(), 21);
    EXPECT_EQ(JsUtil::toDouble(ctx(), object.callMethodByName("twice", 1, &arg).value), 42);
    EXPECT_TRUE(object.callMethodByName("missing", 1, &arg).isNull());

    // Failures print their own line and the exception, and give an empty result.
    eval("var tricky = {}; Object.defineProperty(tricky, 'bad', {"
         " get: function () { throw new Error('no get'); }, set: function () { throw new Error('no set'); } });");
    JsHandle tricky(ctx(), eval("tricky"));
    // GoogleTest allows one stdout capture at a time, so each capture is read out before the next
    // one starts.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(tricky.getProperty("bad").isNull());
    tricky.setProperty("bad", arg);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Failed to get property\nError: no get\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Failed to set property\nError: no set\n"), std::string::npos) << printed;

    // A value that is not an object is not read as one.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(JsHandle(ctx(), JsUtil::makeNumber(ctx(), 3)).getProperty("x").isNull());
    JsHandle(ctx(), JsUtil::makeNull(ctx())).setPropertyAtIndex(0, arg);
    printed = testing::internal::GetCapturedStdout();
    // The whole output is compared here: no script ran and nothing was thrown, so no exception
    // line follows either message.
    EXPECT_EQ(printed, "Failed to get property\nFailed to set property\n");

    // Arguments past the count read as undefined without touching the engine.
    EXPECT_EQ(argumentToString(nullptr, 3, 1, &arg), "undefined");
    EXPECT_EQ(argumentToString(ctx(), 0, 1, &arg), "21");
    EXPECT_EQ(jsValueToStdString(ctx(), nullptr), "undefined");

    // Constructors and JSON.
    JsHandle made = JsHandle(ctx(), eval("Date")).callAsConstructor(1, &arg);
    EXPECT_TRUE(JSValueIsDate(ctx(), made.value));
    EXPECT_EQ(JsHandle(ctx(), eval("({a: [1, 'x']})")).toJson(), "{\"a\":[1,\"x\"]}");
    JSValueRef thrown = nullptr;
    // JSON cannot represent a cycle, so the conversion throws; the exception comes out through the
    // pointer and the text is empty. thrown starts as null so that the next check means something.
    EXPECT_EQ(JsHandle(ctx(), eval("var cyc = {}; cyc.self = cyc; cyc")).toJson(&thrown), "");
    EXPECT_NE(thrown, nullptr);
}

}  // namespace
}  // namespace velto::test
