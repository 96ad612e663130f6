#pragma once
// Bound objects: the reference-counted base of every native that a script object wraps, how the
// pair is made and broken, how long the script object is kept alive (protected while native
// code holds the native, and for 5 presented frames after native code last handed it out), and
// JsObjectRef / JsFunctionRef for plain script objects and functions handed to native code.
// Called by every bound class, ScriptValue, the script engine and the frame loop (advanceFrame
// after each presented frame); calls the JavaScriptCore C API. Main thread only, except the
// finalizer, which may run on any thread and only queues the native.
#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velto {

class ScriptValue;

class BoundObject {
public:
    // refCount 1 (the creator's reference), protectCount 0, unbound.
    BoundObject();
    // Unbinds first when still bound.
    virtual ~BoundObject();
    BoundObject(const BoundObject&) = delete;
    BoundObject& operator=(const BoundObject&) = delete;

    // Natives are zero-filled malloc memory, constructed in place and freed with free.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Makes the script object of the native's class for this native (BoundObject::wrapNew with
    // the class's cached class); natives without a script form leave it empty.
    virtual void createJsObject(JSContextRef ctx) {}
    // True for natives whose own structure keeps their script object alive for as long as
    // scripts can reach it again (a DOM node: its tree): getJsObject then does not protect a new
    // script object for the frames after, and a dropped one goes at the engine's next collection.
    virtual bool keepsScriptObject() const { return false; }

    // ---- References ----
    // retain/release: a reference that also keeps the script object protected.
    static void retain(BoundObject* native);
    static void release(BoundObject* native);
    // A plain reference (what ScriptValue holds): keeps the native alive, not its script object.
    void addRef() { ++refCount_; }
    // Lowers refCount; at 0 the native is destroyed.
    void dropRef();

    // ---- Pairing ----
    // cls: the class the object was made with, when the caller knows it (boundClass).
    static void bind(JSContextRef ctx, BoundObject* native, JSObjectRef object, JSClassRef cls = nullptr);
    static void wrapNew(JSContextRef ctx, JSClassRef cls, BoundObject* native);
    // The finalize callback of the root bound class: queues the native for release on the main
    // thread (BoundObject::processFinalized); no engine call, no count changes here.
    static void finalize(JSObjectRef object);
    static void unbind(BoundObject* native);
    // Counts bytes that the native holds outside the script heap (a canvas's pixels and
    // renderer) toward the engine's next collection, so that script objects which hold much
    // native memory and little script memory are collected in time once dropped. Nothing when
    // the native has no script object.
    static void reportNativeMemory(BoundObject* native, size_t bytes);
    // The native's script object, created on first use; stamps lastUseFrame. Null native (or a
    // native without a script form) gives a null value.
    static JSValueRef getJsObject(JSContextRef ctx, BoundObject* native);
    // The native of a script value with one refCount for the caller, or null: a bound object's
    // own native, else the registered or a new JsObjectRef / JsFunctionRef.
    static BoundObject* fromJsValue(JSContextRef ctx, JSValueRef value);

    // ---- Native-to-script calls (results are the caller's to release) ----
    static ScriptValue callMethod(BoundObject* native, int expected, const char* name, size_t count,
                                  const ScriptValue* args);
    static ScriptValue callEvent(BoundObject* native, int expected, int internedIndex, size_t count,
                                 const ScriptValue* args);

    // ---- Frame and engine hooks ----
    // After every presented frame: release queued finalised natives, sweep the pending list,
    // then advance wrapFrameCounter.
    static void advanceFrame();
    static void sweepPending();
    static void releaseAllPending();
    static void unbindAll();
    // Releases the natives whose script objects were finalised since the last call.
    static void processFinalized();

    // ---- State ----
    bool isBound();
    JSObjectRef jsObject();
    JSGlobalContextRef context();
    // The class the script object was made with (wrapNew, BoundClass::wrapConstructed): a native
    // of that class's type, told without an engine call. Null while unbound, or when the object
    // was bound without its class.
    JSClassRef boundClass();
    uint32_t refCount() const { return refCount_; }
    uint32_t protectCount() const { return protectCount_; }
    uint32_t lastUseFrame() const { return lastUseFrame_; }

    static uint32_t wrapFrameCounter();
    static void setWrapFrameCounter(uint32_t value);
    static size_t boundCount();
    static size_t pendingCount();
    static bool isPending(BoundObject* native);
    static size_t finalizedQueueLength();

protected:
    // The script object is no longer this native's. collected: the engine collected it (and,
    // with it, whatever only it reached); no engine call may touch those. Otherwise it was
    // unbound while alive, and is still valid during the call. Main thread; may run inside any
    // call that looks at the pair, so it only updates the native's own records.
    virtual void onScriptObjectGone(bool collected) { (void)collected; }

    // For tracked objects: set or clear the pair without touching counts or the bound set.
    void setJsObject(JSObjectRef object, JSGlobalContextRef context) {
        jsObject_ = object;
        context_ = context;
    }
    void clearJsObject() {
        jsObject_ = nullptr;
        context_ = nullptr;
    }
    uint32_t protectCount_ = 0;

private:
    // A script object finalised since the last look is forgotten here (no engine call); the
    // binding's reference stays with the finalise queue.
    void settleFinalized();
    static void removeFromPending(BoundObject* native);

    friend class TrackedBoundObject;

    JSObjectRef jsObject_ = nullptr;
    JSGlobalContextRef context_ = nullptr;
    JSClassRef jsClass_ = nullptr;
    uint32_t refCount_ = 1;
    uint32_t lastUseFrame_ = 0;
    // Set by the finalizer (under the queue's lock) when the script object has been collected.
    std::atomic<bool> finalized_{false};
    bool inPending_ = false;
    // JsObjectRef / JsFunctionRef: their protection is their own, not protectCount's.
    bool tracked_ = false;
};

// Holds a protecting reference (retain/release) to a native; what owners such as the runtime
// context keep.
template <typename T>
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(T* native) { reset(native); }
    ObjectRef(const ObjectRef& other) { reset(other.get()); }
    ObjectRef& operator=(const ObjectRef& other) {
        reset(other.get());
        return *this;
    }
    ~ObjectRef() { reset(nullptr); }

    // Retains the new native before releasing the old one.
    void reset(T* native) {
        if (native) BoundObject::retain(native);
        T* old = std::exchange(native_, native);
        if (old) BoundObject::release(old);
    }
    T* get() const { return native_; }
    T* operator->() const { return native_; }
    explicit operator bool() const { return native_ != nullptr; }

private:
    T* native_ = nullptr;
};

// The native of a script object (a callback object the caller keeps across frames) with one
// protecting reference; null when the value is missing or no object.
ObjectRef<BoundObject> retainObjectValue(JSContextRef ctx, JSValueRef value);

// Base of the natives made for plain script objects and functions; linked in one list of all
// tracked objects and registered by script object, one per script object.
class TrackedBoundObject : public BoundObject {
public:
    // Forgets the script object: out of the registry, pair cleared, value unprotected.
    virtual void detach();
    static void detachAll();
    static size_t trackedCount();
    static size_t registryCount();
    // Made for a function (JsFunctionRef).
    bool isFunction() const { return function_; }

protected:
    TrackedBoundObject(JSContextRef ctx, JSValueRef value);
    ~TrackedBoundObject() override;

private:
    TrackedBoundObject* previous_ = nullptr;
    TrackedBoundObject* next_ = nullptr;
    bool function_ = false;
};

// A plain script object (no native class, an array, a script-defined object) held by native
// code; the object stays protected for the native's whole life.
class JsObjectRef final : public TrackedBoundObject {
public:
    JsObjectRef(JSContextRef ctx, JSValueRef value) : TrackedBoundObject(ctx, value) {}
};

// A script function held by native code.
class JsFunctionRef final : public TrackedBoundObject {
public:
    JsFunctionRef(JSContextRef ctx, JSValueRef value) : TrackedBoundObject(ctx, value) {}

    // The registered one (refCount raised) or a new one; null when the value is not a function.
    static JsFunctionRef* fromJsValue(JSContextRef ctx, JSValueRef value);

    // Calls the function with this = the script object of thisNative (the global object when
    // null). Exceptions go to the engine's report; a detached function gives Undefined.
    virtual ScriptValue call(int expected, BoundObject* thisNative, size_t count, const ScriptValue* args);
};

// Listeners with their this-objects; each present pair holds a protecting reference to both.
class JsListenerList {
public:
    JsListenerList() = default;
    ~JsListenerList();
    JsListenerList(const JsListenerList&) = delete;
    JsListenerList& operator=(const JsListenerList&) = delete;

    void add(JsFunctionRef* listener, BoundObject* thisObject);
    void remove(JsFunctionRef* listener, BoundObject* thisObject);
    void clear();
    // Calls every listener of a snapshot that is still in the live list; the arguments remain
    // the caller's.
    void dispatch(size_t count, const ScriptValue* args);
    size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<JsFunctionRef*, BoundObject*>> entries_;
};

}  // namespace velto
