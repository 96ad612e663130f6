/*
 * Supplies the engine, native callbacks and cleanup that the script tests run on. Script calls
 * reach the callbacks through static tables held by two process-wide classes, and each callback
 * looks up the native behind its receiver. SetUp prepares the configuration, start builds an
 * engine from it, and eval starts one on demand. TearDown stops the engine before it checks that
 * no native or binding record is left.
 */
#include "tests/runtime/core/script/script_fixture.h"

#include <alloca.h>

namespace velto::test {

namespace {

JSValueRef countedAdd(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                      JSValueRef*) {
    auto* self = countedClass().thisNative<Counted>(ctx, thisObject);
    // A receiver with no native gives undefined instead of throwing, before any argument is
    // converted.
    if (!self) return JsUtil::makeUndefined(ctx);
    double a = JsUtil::toDouble(ctx, argumentAt(ctx, 0, argc, argv));
    double b = JsUtil::toDouble(ctx, argumentAt(ctx, 1, argc, argv));
    // With bias 1, add(1, 1) gives 1 + 1 + 1 = 3.
    return JsUtil::makeNumber(ctx, self->bias + a + b);
}

JSValueRef countedBias(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    auto* self = countedClass().thisNative<Counted>(ctx, object);
    return self ? JsUtil::makeNumber(ctx, self->bias) : JsUtil::makeUndefined(ctx);
}

JSObjectRef constructCounted(JSContextRef ctx, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    return countedClass().wrapConstructed(ctx, new Counted(JsUtil::toDouble(ctx, argumentAt(ctx, 0, argc, argv))));
}

// JavaScriptCore reads these tables up to the row with a null name, so that row must stay last.
const JSStaticFunction kCountedFunctions[] = {
    {"add", countedAdd, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};
const JSStaticValue kCountedValues[] = {
    {"bias", countedBias, nullptr, kJSPropertyAttributeReadOnly},
    {nullptr, nullptr, nullptr, 0},
};

JSValueRef lockedPing(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    auto* self = lockedClass().thisNative<Locked>(ctx, thisObject);
    return self ? JsUtil::makeStringValue(ctx, "pong") : JsUtil::makeUndefined(ctx);
}

const JSStaticFunction kLockedFunctions[] = {
    {"ping", lockedPing, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

__attribute__((noinline)) void wipeStack() {
    auto* p = static_cast<volatile char*>(alloca(64 * 1024));
    for (size_t i = 0; i < 64 * 1024; i += 64) p[i] = 0;
}

}  // namespace

BoundClass& countedClass() {
    // Built on first use and then shared by every engine in the process, so it must hold nothing
    // tied to one context.
    static BoundClass cls({"Counted", nullptr, kCountedValues, kCountedFunctions, constructCounted});
    return cls;
}

BoundClass& lockedClass() {
    // The null last field leaves Locked without a constructor callback.
    static BoundClass cls({"Locked", nullptr, nullptr, kLockedFunctions, nullptr});
    return cls;
}

void registerTestClasses(JSContextRef ctx, JSObjectRef target) {
    countedClass().declare(ctx, target);
    lockedClass().declare(ctx, target);
}

void collectGarbage(JSContextRef ctx) {
    wipeStack();
    JSSynchronousGarbageCollectForDebugging(ctx);
}

void ScriptTest::SetUp() {
    port::MainLoop::main().reset();
    setup_ = ScriptEngineSetup{};
    setup_.set(ScriptService::ImageClasses, registerTestClasses);
}

void ScriptTest::start() {
    engine_ = std::make_unique<ScriptEngine>(&host_, setup_);
    engine_->init();
    started_ = true;
}

void ScriptTest::stop() {
    // Lets a test stop the engine itself, since TearDown calls this again.
    if (!engine_) return;
    engine_->shutdown();
    engine_.reset();
    host_.dropCoreObject();
}

void ScriptTest::TearDown() {
    stop();
    ExternalInterface::reset();
    RuntimeOptions::clear();
    port::MainLoop::main().reset();
    // Nothing of the binding layer outlives the engine.
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(Locked::live, 0);
    EXPECT_EQ(BoundObject::boundCount(), 0u);
    EXPECT_EQ(BoundObject::pendingCount(), 0u);
    EXPECT_EQ(TrackedBoundObject::registryCount(), 0u);
    EXPECT_EQ(TrackedBoundObject::trackedCount(), 0u);
}

JSValueRef ScriptTest::eval(const std::string& source, const std::string& url) {
    // Must come before ctx(), which is null while there is no engine.
    if (!engine_) start();
    JSStringRef script = JsUtil::createString(source.data(), source.size());
    JSStringRef name = JsUtil::createString(url.data(), url.size());
    JSValueRef thrown = nullptr;
    JSValueRef v = JSEvaluateScript(ctx(), script, nullptr, name, 0, &thrown);
    JSStringRelease(script);
    JSStringRelease(name);
    // A throw fails the test without ending it, and the null result still goes back to the caller.
    // The returned value is not protected from collection.
    EXPECT_EQ(thrown, nullptr) << source << " threw " << JsUtil::exceptionText(ctx(), thrown);
    return v;
}

}  // namespace velto::test
