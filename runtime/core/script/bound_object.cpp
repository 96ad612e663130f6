/*
 * Pairs native objects with JavaScriptCore objects and settles who keeps whom alive. In a bound
 * pair the script object's private pointer names the native, and the binding counts as one
 * reference on it. retain and release also protect the script object from collection; a finalizer
 * only queues the native, and advanceFrame gives the reference back. Script objects made on demand
 * stay on a pending list until unused for a few frames. Script objects without a native get
 * tracked wrappers, which calls and listener lists use. Apart from the finalise queue, the shared
 * state has no lock and belongs to one thread.
 */
#include "runtime/core/script/bound_object.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/script/script_value.h"

// JavaScriptCore's own way for natives held by script objects to count toward its collections
// (the library exports it; its declaration is in a header the package does not install).
extern "C" JS_EXPORT void JSReportExtraMemoryCost(JSContextRef ctx, size_t size);

namespace velto {

namespace {

// The set, the map and the lists hold plain pointers. The references behind them are counted in
// the natives themselves, so an entry has to go before its native does.
struct BindingState {
    BindingState() {
        bound.max_load_factor(1.0f);
        registry.max_load_factor(1.0f);
    }
    std::unordered_set<BoundObject*> bound;                        // BoundNativeSet
    std::unordered_map<const void*, TrackedBoundObject*> registry;  // ObjectRegistry
    std::vector<BoundObject*> pending;                              // PendingWrapList
    // The list being swept or released, so that a native unbound meanwhile is taken out of it.
    std::vector<BoundObject*>* draining = nullptr;
    uint32_t wrapFrameCounter = 0;
    TrackedBoundObject* trackedHead = nullptr;
    size_t trackedCount = 0;
};

// Allocated once and not freed, so that natives destroyed while the process exits can still reach
// it.
BindingState& state() {
    static BindingState* s = new BindingState;
    return *s;
}

// The finalise queue is the one structure that another thread may touch.
std::mutex& finalizeMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::vector<BoundObject*>& finalizedQueue() {
    static auto* q = new std::vector<BoundObject*>;
    return *q;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and references

BoundObject::BoundObject() = default;

BoundObject::~BoundObject() {
    settleFinalized();
    if (jsObject_) {
        // Only reached when a bound native is deleted directly; the binding's own reference
        // normally keeps a bound native alive. Break the pair without touching counts.
        JSObjectSetPrivate(jsObject_, nullptr);
        if (protectCount_ && !tracked_) JSValueUnprotect(context_, jsObject_);
        jsObject_ = nullptr;
        context_ = nullptr;
        if (inPending_) removeFromPending(this);
        state().bound.erase(this);
    }
}

void* BoundObject::operator new(size_t size) {
    void* p = std::calloc(1, size);
    if (!p) throw std::bad_alloc();
    return p;
}

// Has to stay the counterpart of the calloc in operator new.
void BoundObject::operator delete(void* p) { std::free(p); }

// Two counts move together: refCount_ keeps the native alive, protectCount_ keeps its script
// object from being collected. Only the step from 0 to 1 protects, so three retains of a bound
// native make one JSValueProtect, undone by the third release.
void BoundObject::retain(BoundObject* native) {
    if (!native) return;
    native->settleFinalized();
    if (native->protectCount_++ == 0 && native->jsObject_ && !native->tracked_)
        JSValueProtect(native->context_, native->jsObject_);
    ++native->refCount_;
}

void BoundObject::release(BoundObject* native) {
    if (!native) return;
    native->settleFinalized();
    if (native->protectCount_ > 0 && --native->protectCount_ == 0 && native->jsObject_ && !native->tracked_)
        JSValueUnprotect(native->context_, native->jsObject_);
    native->dropRef();
}

// Changes refCount_ alone, for references that did not raise protectCount_, such as the binding's
// own.
void BoundObject::dropRef() {
    if (refCount_ == 0) return;  // already being destroyed
    if (--refCount_ == 0) delete this;
}

// This and the accessors below settle first: finalize leaves jsObject_ as it was, so without that
// they would hand out a pointer to a collected object.
bool BoundObject::isBound() {
    settleFinalized();
    return jsObject_ != nullptr;
}

JSObjectRef BoundObject::jsObject() {
    settleFinalized();
    return jsObject_;
}

JSGlobalContextRef BoundObject::context() {
    settleFinalized();
    return context_;
}

JSClassRef BoundObject::boundClass() {
    settleFinalized();
    return jsObject_ ? jsClass_ : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pairing

void BoundObject::bind(JSContextRef ctx, BoundObject* native, JSObjectRef object, JSClassRef cls) {
    if (!native || !object) return;
    native->settleFinalized();
    // Binding the same pair again changes no count.
    if (native->jsObject_ == object) return;
    if (native->jsObject_) unbind(native);  // one script object per native
    native->jsObject_ = object;
    native->context_ = JSContextGetGlobalContext(ctx);
    native->jsClass_ = cls;
    // The binding's own reference, given back by unbind or, after a collection, by
    // processFinalized.
    ++native->refCount_;
    // Makes up for retains that came before there was an object to protect. However many they
    // were, one protect stands for all of them.
    if (native->protectCount_ >= 1 && !native->tracked_) JSValueProtect(ctx, object);
    state().bound.insert(native);
}

// The native goes in as the private pointer at creation, which is how finalize and fromJsValue
// find their way back to it.
void BoundObject::wrapNew(JSContextRef ctx, JSClassRef cls, BoundObject* native) {
    if (!native || native->isBound()) return;
    JSObjectRef object = JSObjectMake(ctx, cls, native);
    bind(ctx, native, object, cls);
}

void BoundObject::finalize(JSObjectRef object) {
    auto* native = static_cast<BoundObject*>(JSObjectGetPrivate(object));
    if (!native) return;
    // No engine call and no count change may happen here: the engine forbids context calls
    // from a finalizer, and it may run on another thread. The release happens on the main
    // thread, in the next frame (processFinalized).
    JSObjectSetPrivate(object, nullptr);
    std::lock_guard<std::mutex> lock(finalizeMutex());
    native->finalized_.store(true, std::memory_order_release);
    finalizedQueue().push_back(native);
}

// The second half of finalize, run on the thread that uses the natives. The first load keeps the
// usual case free of the lock, and the flag is cleared under it, so the clean-up runs once for
// each collected object.
void BoundObject::settleFinalized() {
    if (!finalized_.load(std::memory_order_acquire)) return;
    {
        // Once this lock is held, finalize has also queued its entry, and that entry carries the
        // reference relied on below.
        std::lock_guard<std::mutex> lock(finalizeMutex());
        if (!finalized_.load(std::memory_order_relaxed)) return;
        finalized_.store(false, std::memory_order_relaxed);
    }
    // The script object is gone: forget it without engine calls. The binding's reference is
    // now held by the finalise queue entry.
    jsObject_ = nullptr;
    context_ = nullptr;
    if (inPending_) {
        removeFromPending(this);
        // Undoes the retain of getJsObject by hand, because release is meant for a native that may
        // still have an object to unprotect.
        if (protectCount_ > 0) --protectCount_;
        --refCount_;  // the queue entry still holds the binding's reference, so this is not 0
    }
    state().bound.erase(this);
    onScriptObjectGone(true);
}

// The queue is swapped out so that the lock is free during the loop: settleFinalized takes the
// same mutex, which is not recursive, and dropRef may run destructors.
void BoundObject::processFinalized() {
    std::vector<BoundObject*> batch;
    {
        std::lock_guard<std::mutex> lock(finalizeMutex());
        batch.swap(finalizedQueue());
    }
    for (BoundObject* native : batch) {
        // Does nothing if an accessor has settled this native in the meantime; the queued
        // reference is still due in that case.
        native->settleFinalized();
        native->dropRef();
    }
}

// Updates the list and the flag only; the counts are left to the caller. The last entry fills the
// gap, so the order of the pending list means nothing.
void BoundObject::removeFromPending(BoundObject* native) {
    auto& s = state();
    native->inPending_ = false;
    for (size_t i = 0; i < s.pending.size(); ++i) {
        if (s.pending[i] == native) {
            s.pending[i] = s.pending.back();
            s.pending.pop_back();
            return;
        }
    }
    // A list being walked has its slot cleared instead of erased, because the walk goes by index
    // and skips nulls.
    if (s.draining) {
        for (auto& entry : *s.draining) {
            if (entry == native) {
                entry = nullptr;
                return;
            }
        }
    }
}

void BoundObject::unbind(BoundObject* native) {
    if (!native) return;
    native->settleFinalized();
    if (!native->jsObject_) return;
    // Called while the pair is still whole. The argument is false here, where the script object
    // lives on, and true in settleFinalized, where it has been collected.
    native->onScriptObjectGone(false);
    JSObjectRef object = native->jsObject_;
    JSGlobalContextRef ctx = native->context_;
    JSObjectSetPrivate(object, nullptr);
    if (native->protectCount_ && !native->tracked_) JSValueUnprotect(ctx, object);
    native->jsObject_ = nullptr;
    native->context_ = nullptr;
    native->jsClass_ = nullptr;
    // Holds the native across the two drops below, so that it is destroyed once, at the end.
    ++native->refCount_;
    // With only the binding and the pending list holding on, the count goes from 2 to 3 with the
    // hold, to 2 in release, to 1, and dropRef deletes at 0. release does not unprotect a second
    // time, as jsObject_ is already null.
    if (native->inPending_) {
        removeFromPending(native);
        release(native);
    }
    state().bound.erase(native);
    --native->refCount_;  // the hold taken above
    native->dropRef();    // the binding's reference
}

void BoundObject::reportNativeMemory(BoundObject* native, size_t bytes) {
    if (!native || bytes == 0) return;
    native->settleFinalized();
    if (native->jsObject_ && native->context_) JSReportExtraMemoryCost(native->context_, bytes);
}

// Makes the script object on first request. Script may not refer to it yet, so the native is
// retained, which protects the object, and waits on the pending list until sweepPending lets it
// go. A null native, or a createJsObject that binds nothing, gives script null.
JSValueRef BoundObject::getJsObject(JSContextRef ctx, BoundObject* native) {
    if (!native) return JsUtil::makeNull(ctx);
    auto& s = state();
    native->settleFinalized();
    if (native->jsObject_) {
        // A fresh stamp also postpones the release of a native that is still pending.
        native->lastUseFrame_ = s.wrapFrameCounter;
        return native->jsObject_;
    }
    native->createJsObject(ctx);
    native->settleFinalized();
    native->lastUseFrame_ = s.wrapFrameCounter;
    if (!native->jsObject_) return JsUtil::makeNull(ctx);
    if (!native->inPending_ && !native->keepsScriptObject()) {
        retain(native);
        s.pending.push_back(native);
        native->inPending_ = true;
    }
    return native->jsObject_;
}

ObjectRef<BoundObject> retainObjectValue(JSContextRef ctx, JSValueRef value) {
    ObjectRef<BoundObject> ref;
    if (!value || !JSValueIsObject(ctx, value)) return ref;
    if (BoundObject* native = BoundObject::fromJsValue(ctx, value)) {
        ref.reset(native);
        native->dropRef();  // the look-up's own count; ref keeps its reference
    }
    return ref;
}

// The caller owns one reference on whatever is returned. An object without a native of its own
// yields its wrapper from the registry, or a new one; reusing the wrapper matters because listener
// lists compare pointers.
BoundObject* BoundObject::fromJsValue(JSContextRef ctx, JSValueRef value) {
    if (!JsUtil::isObject(ctx, value)) return nullptr;
    JSObjectRef object = toObjectRef(value);
    // Only objects of a bound class carry a native: the global object's private pointer is the
    // engine, and other classes keep their own data there.
    if (JSValueIsObjectOfClass(ctx, value, BoundClass::root())) {
        if (auto* native = static_cast<BoundObject*>(JSObjectGetPrivate(object))) {
            native->addRef();
            return native;
        }
    }
    auto& s = state();
    auto it = s.registry.find(object);
    if (it != s.registry.end()) {
        it->second->addRef();
        return it->second;
    }
    if (JSObjectIsFunction(ctx, object)) return new JsFunctionRef(ctx, value);
    return new JsObjectRef(ctx, value);
}

// ---------------------------------------------------------------------------------------------
// Calls

namespace {

// An exception thrown by the script ends here: it is reported, and the call carries on as one
// without a result.
ScriptValue callFunction(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, int expected,
                         size_t count, const ScriptValue* args) {
    JsArguments arguments(ctx, count, args);
    JSValueRef thrown = nullptr;
    JSValueRef result = JSObjectCallAsFunction(ctx, function, thisObject, arguments.size(), arguments.data(), &thrown);
    if (thrown) {
        ScriptEngine::reportExceptionInContext(ctx, thrown);
        result = nullptr;
    }
    return ScriptValue::fromJsValueAs(expected, ctx, result);
}

// A property that is not a function gives an empty ScriptValue without a log line, so a script may
// leave a handler out. Only a failed look-up is reported.
ScriptValue callNamed(BoundObject* native, int expected, JSStringRef name, size_t count, const ScriptValue* args) {
    if (!native || !name) return ScriptValue();
    JSObjectRef object = native->jsObject();
    if (!object) return ScriptValue();
    JSContextRef ctx = native->context();
    JSValueRef thrown = nullptr;
    JSValueRef method = JSObjectGetProperty(ctx, object, name, &thrown);
    if (thrown || !method) {
        JsUtil::reportFailure(ctx, "Failed to get property", thrown);
        return ScriptValue();
    }
    if (!JsUtil::isFunction(ctx, method)) return ScriptValue();
    return callFunction(ctx, toObjectRef(method), object, expected, count, args);
}

}  // namespace

ScriptValue BoundObject::callMethod(BoundObject* native, int expected, const char* name, size_t count,
                                    const ScriptValue* args) {
    if (!native || !name || !native->isBound()) return ScriptValue();
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    ScriptValue result = callNamed(native, expected, s, count, args);
    JSStringRelease(s);
    return result;
}

// The name comes from the interned table, so no string is made and released per call as in
// callMethod.
ScriptValue BoundObject::callEvent(BoundObject* native, int expected, int internedIndex, size_t count,
                                   const ScriptValue* args) {
    return callNamed(native, expected, InternedNames::get(internedIndex), count, args);
}

// ---------------------------------------------------------------------------------------------
// Frame and engine hooks

void BoundObject::advanceFrame() {
    // Settling first takes natives whose script object is gone off the pending list before the
    // sweep walks it. The counter moves last, so an object used in this frame meets its first
    // sweep with an age of 0.
    processFinalized();
    sweepPending();
    ++state().wrapFrameCounter;
}

void BoundObject::sweepPending() {
    auto& s = state();
    std::vector<BoundObject*> old;
    old.swap(s.pending);
    s.pending.reserve(old.size());
    s.draining = &old;
    for (size_t i = 0; i < old.size(); ++i) {
        BoundObject* native = old[i];
        if (!native) continue;  // unbound while an earlier entry was released
        // An object last used at 10 is kept by the sweeps at 10 to 14 and released by the one at
        // 15. The counter is unsigned, so the difference also holds across its wrap: 2 -
        // 4294967294 gives 4.
        if (s.wrapFrameCounter - native->lastUseFrame_ < 5) {
            // The native is now in both lists. If a later release unbinds it, removeFromPending
            // finds it in this one, and its old slot is already behind the walk.
            s.pending.push_back(native);
        } else {
            // Slot and flag are cleared before the release, which may delete the native; its
            // destructor must not look for an entry again.
            old[i] = nullptr;
            native->inPending_ = false;
            release(native);
        }
    }
    s.draining = nullptr;
}

// Works like sweepPending without the age test. A native that becomes pending during the walk
// lands in the new list and stays there.
void BoundObject::releaseAllPending() {
    auto& s = state();
    std::vector<BoundObject*> old;
    old.swap(s.pending);
    s.draining = &old;
    for (size_t i = 0; i < old.size(); ++i) {
        BoundObject* native = old[i];
        if (!native) continue;
        old[i] = nullptr;
        native->inPending_ = false;
        release(native);
    }
    s.draining = nullptr;
}

// Each round starts again from begin(), since unbind erases the element and may destroy natives
// that take others out of the set.
void BoundObject::unbindAll() {
    auto& s = state();
    while (!s.bound.empty()) unbind(*s.bound.begin());
}

uint32_t BoundObject::wrapFrameCounter() { return state().wrapFrameCounter; }
void BoundObject::setWrapFrameCounter(uint32_t value) { state().wrapFrameCounter = value; }
size_t BoundObject::boundCount() { return state().bound.size(); }
size_t BoundObject::pendingCount() { return state().pending.size(); }
bool BoundObject::isPending(BoundObject* native) { return native && native->inPending_; }

size_t BoundObject::finalizedQueueLength() {
    std::lock_guard<std::mutex> lock(finalizeMutex());
    return finalizedQueue().size();
}

// ---------------------------------------------------------------------------------------------
// Tracked objects

TrackedBoundObject::TrackedBoundObject(JSContextRef ctx, JSValueRef value) {
    auto& s = state();
    // Switches off the protecting in retain and release. A tracked object has a single protect of
    // its own, taken below and held until detach, whatever the counts do meanwhile.
    tracked_ = true;
    protectCount_ = 1;
    // Joins the front of the list that detachAll walks. A wrapper whose value is not an object
    // joins too, and is counted, but gets no registry entry.
    next_ = s.trackedHead;
    if (next_) next_->previous_ = this;
    s.trackedHead = this;
    ++s.trackedCount;
    if (value && JsUtil::isObject(ctx, value)) {
        JSObjectRef object = toObjectRef(value);
        function_ = JSObjectIsFunction(ctx, object);
        s.registry[object] = this;
        JSValueProtect(ctx, value);
        setJsObject(object, JSContextGetGlobalContext(ctx));
    }
}

TrackedBoundObject::~TrackedBoundObject() {
    detach();
    protectCount_ = 0;
    auto& s = state();
    if (previous_) previous_->next_ = next_;
    if (next_) next_->previous_ = previous_;
    if (s.trackedHead == this) s.trackedHead = next_;
    --s.trackedCount;
}

// May be called again, since a second call finds no object. The native itself lives on, and from
// then on JsFunctionRef::call returns an empty value for it.
void TrackedBoundObject::detach() {
    if (!jsObject_) return;
    auto& s = state();
    auto it = s.registry.find(jsObject_);
    // The entry is erased only while it still names this wrapper, as a later wrapper for the same
    // object would have overwritten it.
    if (it != s.registry.end() && it->second == this) s.registry.erase(it);
    JSObjectRef object = jsObject_;
    JSGlobalContextRef ctx = context_;
    // The pair is forgotten before the unprotect, after which the engine is free to collect the
    // object.
    clearJsObject();
    JSValueUnprotect(ctx, object);
}

// Empties the wrappers without deleting them, so next_ stays valid throughout the walk and
// references held elsewhere remain usable.
void TrackedBoundObject::detachAll() {
    auto& s = state();
    for (TrackedBoundObject* t = s.trackedHead; t; t = t->next_) t->detach();
    s.registry.clear();
}

size_t TrackedBoundObject::trackedCount() { return state().trackedCount; }
size_t TrackedBoundObject::registryCount() { return state().registry.size(); }

// Asks the registry before making a wrapper, so a function that already has one is not wrapped
// twice. The caller owns a reference on the result.
JsFunctionRef* JsFunctionRef::fromJsValue(JSContextRef ctx, JSValueRef value) {
    if (!JsUtil::isFunction(ctx, value)) return nullptr;
    auto& s = state();
    auto it = s.registry.find(value);
    if (it != s.registry.end()) {
        if (!it->second->isFunction()) return nullptr;
        it->second->addRef();
        return static_cast<JsFunctionRef*>(it->second);
    }
    return new JsFunctionRef(ctx, value);
}

// Without a usable thisNative the function runs with the global object as its this. Passing a
// native may create its script object and make it pending.
ScriptValue JsFunctionRef::call(int expected, BoundObject* thisNative, size_t count, const ScriptValue* args) {
    JSObjectRef function = jsObject();
    if (!function) return ScriptValue();
    JSContextRef ctx = context();
    JSObjectRef thisObject = nullptr;
    if (thisNative) {
        JSValueRef t = BoundObject::getJsObject(ctx, thisNative);
        if (JsUtil::isObject(ctx, t)) thisObject = toObjectRef(t);
    }
    if (!thisObject) thisObject = JSContextGetGlobalObject(ctx);
    return callFunction(ctx, function, thisObject, expected, count, args);
}

// ---------------------------------------------------------------------------------------------
// Listener list

JsListenerList::~JsListenerList() { clear(); }

// A listener is identified by the pair: one function may be listed with two different this
// objects, but the same pair again is ignored and takes no references.
void JsListenerList::add(JsFunctionRef* listener, BoundObject* thisObject) {
    if (!listener) return;
    for (auto& e : entries_)
        if (e.first == listener && e.second == thisObject) return;
    if (thisObject) BoundObject::retain(thisObject);
    BoundObject::retain(listener);
    entries_.emplace_back(listener, thisObject);
}

void JsListenerList::remove(JsFunctionRef* listener, BoundObject* thisObject) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == listener && entries_[i].second == thisObject) {
            // Erased before the releases, which may run destructors, so that the list is already
            // consistent by then.
            entries_.erase(entries_.begin() + ptrdiff_t(i));
            BoundObject::release(listener);
            if (thisObject) BoundObject::release(thisObject);
            return;
        }
    }
}

void JsListenerList::clear() {
    // The entries move to a local first, so code run by a release sees an empty list and cannot
    // release them again.
    auto old = std::move(entries_);
    entries_.clear();
    for (auto& e : old) {
        BoundObject::release(e.first);
        if (e.second) BoundObject::release(e.second);
    }
}

// Calls the listeners that were present at the start. If A and B are listed and A removes B and
// adds C, B is skipped and C waits for the next dispatch. The live list is read again before each
// call, so it must outlive the loop.
void JsListenerList::dispatch(size_t count, const ScriptValue* args) {
    if (entries_.empty()) return;
    auto snapshot = entries_;
    // The snapshot holds its own references, so that a listener removed (and let go) by an
    // earlier one is still a valid pointer to compare against the live list.
    for (auto& e : snapshot) {
        BoundObject::retain(e.first);
        if (e.second) BoundObject::retain(e.second);
    }
    for (auto& e : snapshot) {
        bool live = false;
        for (auto& l : entries_) live = live || (l.first == e.first && l.second == e.second);
        if (live) {
            ScriptValue result = e.first->call(1 /* Undefined */, e.second, count, args);
            result.release();
        }
    }
    for (auto& e : snapshot) {
        BoundObject::release(e.first);
        if (e.second) BoundObject::release(e.second);
    }
}

}  // namespace velto
