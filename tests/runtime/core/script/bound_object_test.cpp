// Bound objects under forced collection: protection, the pending sweep after 5 presented frames,
// unbinding when the script object is finalised (only in the next frame), and natives that
// native code still holds.
#include "tests/runtime/core/script/script_fixture.h"

namespace velto::test {
namespace {

using T = ScriptValueType;

class BoundObjectTest : public ScriptTest {
protected:
    // The helpers below keep engine values out of the test's own frame, so that a forced
    // collection can find a script object unreachable.
    __attribute__((noinline)) void handOut(BoundObject* native, const char* tag = nullptr) {
        JSValueRef js = BoundObject::getJsObject(ctx(), native);
        if (tag) JsHandle(ctx(), js).setProperty("tag", JsUtil::makeStringValue(ctx(), tag));
    }
    __attribute__((noinline)) std::string tagOf(BoundObject* native) {
        JSValueRef js = BoundObject::getJsObject(ctx(), native);
        return JsUtil::toStdString(ctx(), JsHandle(ctx(), js).getProperty("tag").value);
    }
    __attribute__((noinline)) void collect() {
        for (int i = 0; i < 3; ++i) collectGarbage(ctx());
    }
    __attribute__((noinline)) ScriptValue nativeOfScript(const std::string& source) {
        return ScriptValue::fromJsValue(ctx(), eval(source));
    }
};

TEST_F(BoundObjectTest, PendingWrapIsReleasedByTheSweepFiveFramesOn) {
    start();
    auto* idle = new Counted();
    auto* busy = new Counted();
    BoundObject::setWrapFrameCounter(7);
    handOut(idle);
    handOut(idle);  // twice in one frame: appended once
    handOut(busy);
    EXPECT_EQ(BoundObject::pendingCount(), 2u);
    EXPECT_EQ(idle->refCount(), 3u);  // creator + binding + pending
    EXPECT_EQ(idle->protectCount(), 1u);
    EXPECT_EQ(idle->lastUseFrame(), 7u);

    // The sweeps at counters 7 to 11 keep it; the one at 12 (= 7 + 5) releases it.
    for (int frame = 0; frame < 5; ++frame) {
        BoundObject::advanceFrame();
        handOut(busy);
        EXPECT_TRUE(BoundObject::isPending(idle)) << "sweep " << frame;
    }
    BoundObject::advanceFrame();
    EXPECT_FALSE(BoundObject::isPending(idle));
    EXPECT_EQ(idle->refCount(), 2u);
    EXPECT_EQ(idle->protectCount(), 0u);
    EXPECT_TRUE(BoundObject::isPending(busy));  // handed out every frame

    // From now on only script references keep the idle object; there are none.
    collect();
    EXPECT_EQ(BoundObject::finalizedQueueLength(), 1u);
    // The finalizer only queued it: still bound-looking to nobody, still alive.
    EXPECT_EQ(Counted::live, 2);
    EXPECT_EQ(idle->refCount(), 2u);
    BoundObject::advanceFrame();  // the next frame releases the binding's reference
    EXPECT_EQ(BoundObject::finalizedQueueLength(), 0u);
    EXPECT_EQ(idle->refCount(), 1u);
    EXPECT_FALSE(idle->isBound());
    idle->dropRef();
    EXPECT_EQ(Counted::live, 1);
    busy->dropRef();
}

TEST_F(BoundObjectTest, ProtectionKeepsTheScriptObjectAcrossCollections) {
    start();
    auto* native = new Counted();
    handOut(native, "first");
    BoundObject::retain(native);  // native code holds it: the script object stays
    for (int i = 0; i < 7; ++i) BoundObject::advanceFrame();
    collect();
    BoundObject::advanceFrame();
    EXPECT_EQ(BoundObject::finalizedQueueLength(), 0u);
    EXPECT_TRUE(native->isBound());
    EXPECT_EQ(tagOf(native), "first");  // the same script object, with what script put on it

    for (int i = 0; i < 7; ++i) BoundObject::advanceFrame();
    BoundObject::release(native);  // unprotected now
    EXPECT_EQ(native->protectCount(), 0u);
    collect();
    BoundObject::advanceFrame();
    EXPECT_FALSE(native->isBound());
    // Handed out again: a new script object, without the old one's properties.
    EXPECT_EQ(tagOf(native), "undefined");
    native->dropRef();
}

TEST_F(BoundObjectTest, FinalisedNativeHeldByNativeCodeIsNotFreed) {
    start();
    ScriptValue held = nativeOfScript("globalThis.tmp = new velto_native.Counted(5); tmp");
    Counted* native = static_cast<Counted*>(held.object());
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->refCount(), 2u);  // binding + the value
    eval("delete globalThis.tmp");
    collect();
    EXPECT_EQ(BoundObject::finalizedQueueLength(), 1u);
    for (int i = 0; i < 8; ++i) BoundObject::advanceFrame();
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ(native->refCount(), 1u);
    EXPECT_EQ(native->bias, 5);
    held.release();
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(BoundObjectTest, ScriptConstructedObjectIsDestroyedAfterCollection) {
    start();
    eval("for (var i = 0; i < 50; ++i) new velto_native.Counted(i);");
    EXPECT_EQ(Counted::live, 50);
    collect();
    // Nothing is destroyed inside the collector.
    EXPECT_EQ(Counted::live, 50);
    size_t queued = BoundObject::finalizedQueueLength();
    EXPECT_GE(queued, 40u);  // conservative scanning may keep a few
    BoundObject::advanceFrame();
    EXPECT_EQ(Counted::live, int(50 - queued));
}

// A native whose own structure keeps its script object (a DOM node's tree does): handing it out
// protects nothing, so a dropped one goes at the next collection, and the native hears how its
// script object went (collected, or unbound while alive).
struct SelfKept final : Counted {
    bool keepsScriptObject() const override { return true; }
    void onScriptObjectGone(bool collected) override { gone.push_back(collected ? "collected" : "unbound"); }
    std::vector<std::string> gone;
};

TEST_F(BoundObjectTest, ANativeThatKeepsItsScriptObjectIsNotProtectedAndHearsItGo) {
    start();
    const int live = Counted::live;
    auto* dropped = new SelfKept();
    auto* unbound = new SelfKept();
    handOut(dropped, "dropped");
    handOut(unbound, "unbound");
    EXPECT_EQ(BoundObject::pendingCount(), 0u);
    EXPECT_EQ(dropped->protectCount(), 0u);
    EXPECT_EQ(dropped->refCount(), 2u);  // creator + binding
    // No frame has passed: the collection alone takes the script object.
    collect();
    EXPECT_EQ(BoundObject::finalizedQueueLength(), 2u);
    EXPECT_TRUE(dropped->gone.empty()) << "nothing is heard inside the collector";
    BoundObject::processFinalized();
    EXPECT_EQ(dropped->gone, std::vector<std::string>{"collected"});
    EXPECT_EQ(dropped->refCount(), 1u);

    handOut(unbound, "again");
    BoundObject::unbind(unbound);
    EXPECT_EQ(unbound->gone, (std::vector<std::string>{"collected", "unbound"}));
    EXPECT_FALSE(unbound->isBound());
    dropped->dropRef();
    unbound->dropRef();
    EXPECT_EQ(Counted::live, live);
}

TEST_F(BoundObjectTest, HandingOutAFinalisedNativeBeforeTheFrameMakesANewObject) {
    start();
    auto* native = new Counted(2);
    handOut(native, "old");
    for (int i = 0; i < 6; ++i) BoundObject::advanceFrame();
    collect();
    ASSERT_EQ(BoundObject::finalizedQueueLength(), 1u);
    // Still queued, but the native must not hand out the dead object.
    EXPECT_EQ(tagOf(native), "undefined");
    EXPECT_TRUE(native->isBound());
    EXPECT_EQ(native->refCount(), 4u);  // creator + dead binding (queued) + new binding + pending
    BoundObject::advanceFrame();
    EXPECT_EQ(native->refCount(), 3u);
    EXPECT_TRUE(native->isBound());
    native->dropRef();
}

TEST_F(BoundObjectTest, UnbindingAPendingNativeDropsTwoReferences) {
    start();
    auto* native = new Counted();
    handOut(native);
    native->addRef();
    EXPECT_EQ(native->refCount(), 4u);
    BoundObject::unbind(native);
    EXPECT_EQ(native->refCount(), 2u);
    EXPECT_FALSE(BoundObject::isPending(native));
    EXPECT_EQ(BoundObject::boundCount(), 0u);
    native->dropRef();
    native->dropRef();
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(BoundObjectTest, ForeignObjectsAreNeverTakenForNatives) {
    start();
    auto* locked = new Locked();
    handOut(locked);
    JsHandle(ctx(), eval("velto_native")).setProperty("lockedOne", BoundObject::getJsObject(ctx(), locked));

    // A method called with the wrong `this` does nothing: the global object (whose private
    // pointer is the engine), a native of another class, a plain object, a primitive.
    for (const char* self : {"globalThis", "velto_native.lockedOne", "({})", "7", "velto_native.Counted.prototype"}) {
        SCOPED_TRACE(self);
        EXPECT_TRUE(evalBool(std::string("velto_native.Counted.prototype.add.call(") + self + ", 1, 2) === undefined"));
    }
    EXPECT_EQ(evalString("velto_native.lockedOne.ping()"), "pong");
    EXPECT_EQ(evalNumber("new velto_native.Counted(10).add(1, 2)"), 13);

    // Handed to native code, the global object is a plain object reference.
    ScriptValue global = nativeOfScript("this");
    ASSERT_EQ(global.type(), T::Object);
    EXPECT_NE(dynamic_cast<JsObjectRef*>(global.object()), nullptr);
    EXPECT_EQ(ScriptEngine::fromContext(ctx()), engine_.get());  // its private pointer untouched
    ScriptValue lockedBack = nativeOfScript("velto_native.lockedOne");
    EXPECT_EQ(lockedBack.object(), locked);
    EXPECT_EQ(countedClass().nativeOf(ctx(), BoundObject::getJsObject(ctx(), locked)), nullptr);

    // A native knows the class it was made with (what lets a caller tell its type without the
    // engine): made by native code, constructed by script; not once unbound.
    EXPECT_EQ(locked->boundClass(), lockedClass().get());
    ScriptValue constructed = nativeOfScript("new velto_native.Counted(1)");
    ASSERT_NE(constructed.object(), nullptr);
    EXPECT_EQ(constructed.object()->boundClass(), countedClass().get());
    BoundObject::unbind(locked);
    EXPECT_EQ(locked->boundClass(), nullptr);
    locked->dropRef();
}

TEST_F(BoundObjectTest, PlainObjectsAndFunctionsAreTrackedOncePerObject) {
    start();
    eval("var fn = function (a, b) { calls.push([this === globalThis, a, b]); return a + b; }; var calls = [];"
         "var obj = {};");
    JsFunctionRef* f1 = JsFunctionRef::fromJsValue(ctx(), eval("fn"));
    JsFunctionRef* f2 = JsFunctionRef::fromJsValue(ctx(), eval("fn"));
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1, f2);
    EXPECT_EQ(f1->refCount(), 2u);
    EXPECT_EQ(JsFunctionRef::fromJsValue(ctx(), eval("obj")), nullptr);  // not a function
    EXPECT_EQ(BoundObject::fromJsValue(ctx(), eval("fn")), f1);
    EXPECT_EQ(f1->refCount(), 3u);
    f1->dropRef();

    ScriptValue args[2] = {ScriptValue::number(2), ScriptValue::number(40)};
    ScriptValue r = f1->call(T::Number, nullptr, 2, args);
    EXPECT_EQ(r.toDouble(), 42);
    EXPECT_EQ(evalString("JSON.stringify(calls)"), "[[true,2,40]]");

    // The function stays protected while native code holds it, even with no script reference.
    eval("fn = null;");
    collect();
    r = f1->call(T::Number, nullptr, 2, args);
    EXPECT_EQ(r.toDouble(), 42);

    // Detached: nothing is called.
    f1->detach();
    r = f1->call(T::Number, nullptr, 2, args);
    EXPECT_TRUE(r.isUndefined());
    EXPECT_EQ(evalNumber("calls.length"), 2);
    f1->dropRef();
    f1->dropRef();
}

TEST_F(BoundObjectTest, ManyArgumentsSurviveACollectionDuringConversion) {
    start();
    eval("var joined = function () { return Array.prototype.join.call(arguments, ','); };");
    JsFunctionRef* fn = JsFunctionRef::fromJsValue(ctx(), eval("joined"));
    std::vector<ScriptValue> args;
    for (int i = 0; i < 40; ++i) args.push_back(ScriptValue::fromString("s" + std::to_string(i)));
    // Enough strings that making them can trigger collections on the way.
    ScriptValue r = fn->call(T::String, nullptr, args.size(), args.data());
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += (i ? ",s" : "s") + std::to_string(i);
    EXPECT_EQ(r.toString(), expected);
    fn->dropRef();
}

// The list under dispatch and the this-object of the pair that the first listener removes.
JsListenerList* gLiveList = nullptr;
BoundObject* gRemovedThis = nullptr;

JSValueRef removeListener(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    BoundObject* listener = argc ? BoundObject::fromJsValue(ctx, argv[0]) : nullptr;
    if (listener) {
        gLiveList->remove(static_cast<JsFunctionRef*>(listener), gRemovedThis);
        listener->dropRef();
    }
    return nullptr;
}

TEST_F(BoundObjectTest, ListenerListDispatch) {
    start();
    eval("var log = []; var a = function (x) { log.push('a' + x); removeListener(b); };"
         "var b = function (x) { log.push('b' + x); }; var c = function (x) { log.push('c' + x); };");
    JsFunctionRef* a = JsFunctionRef::fromJsValue(ctx(), eval("a"));
    JsFunctionRef* b = JsFunctionRef::fromJsValue(ctx(), eval("b"));
    JsFunctionRef* c = JsFunctionRef::fromJsValue(ctx(), eval("c"));
    auto* self = new Counted();
    JsListenerList list;
    list.add(a, nullptr);
    list.add(b, self);
    list.add(b, self);  // already present: no count changes
    list.add(c, nullptr);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(b->refCount(), 2u);
    EXPECT_EQ(b->protectCount(), 2u);
    EXPECT_EQ(self->protectCount(), 1u);

    gLiveList = &list;
    gRemovedThis = self;
    JsHandle(ctx(), JSContextGetGlobalObject(ctx()))
        .setProperty("removeListener", JsHandle::makeFunction(ctx(), "removeListener", removeListener).value);

    // The first listener removes the second from the live list: the second is not called.
    ScriptValue arg = ScriptValue::number(1);
    list.dispatch(1, &arg);
    EXPECT_EQ(evalString("log.join()"), "a1,c1");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(b->refCount(), 1u);
    EXPECT_EQ(self->protectCount(), 0u);
    list.clear();
    a->dropRef();
    b->dropRef();
    c->dropRef();
    self->dropRef();
}

TEST_F(BoundObjectTest, ObjectRefRetainsBeforeReleasing) {
    start();
    auto* native = new Counted();
    {
        ObjectRef<Counted> ref(native);
        native->dropRef();  // the creator lets go; the handle keeps it
        ref = ref;
        ObjectRef<Counted> other = ref;
        other.reset(native);
        EXPECT_EQ(native->protectCount(), 2u);
        EXPECT_EQ(Counted::live, 1);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(BoundObjectTest, ShutdownLetsEverythingGo) {
    start();
    auto* handed = new Counted();
    auto* held = new Counted();
    handOut(handed);
    handOut(held);
    BoundObject::retain(held);
    eval("globalThis.keep = [new velto_native.Counted(1), new velto_native.Counted(2)];");
    JsObjectRef* plain = static_cast<JsObjectRef*>(BoundObject::fromJsValue(ctx(), eval("({a: 1})")));
    // One more finalised but not yet released at shutdown.
    auto* dropped = new Counted();
    handOut(dropped);
    for (int i = 0; i < 6; ++i) BoundObject::advanceFrame();
    dropped->dropRef();
    handOut(handed);
    collect();

    stop();
    // Natives that native code still holds live on, unbound; the rest are gone.
    EXPECT_EQ(Counted::live, 2);
    EXPECT_FALSE(handed->isBound());
    EXPECT_FALSE(held->isBound());
    EXPECT_EQ(handed->refCount(), 1u);
    EXPECT_EQ(held->refCount(), 2u);
    EXPECT_EQ(plain->jsObject(), nullptr);
    handed->dropRef();
    BoundObject::release(held);
    held->dropRef();
    plain->dropRef();
}

}  // namespace
}  // namespace velto::test
