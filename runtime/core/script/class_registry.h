#pragma once
// How native classes are declared to JavaScriptCore: BoundClass creates each class once (name,
// parent, property and function tables) and caches it, sets its constructor on a target object,
// and gives static functions their native only when `this` really is an object of the class.
// Also the interned callback and property names. Called by every bound class's registration and
// by the binding helpers; calls the JavaScriptCore C API and BoundObject.
#include <JavaScriptCore/JavaScript.h>

#include "runtime/core/script/js_util.h"

namespace velto {

class BoundObject;

// Engine strings made once per process and never released.
class InternedNames {
public:
    enum Index : int {
        kEmpty = 0, kName = 1, kPrototype = 2, kLength = 3, kType = 4, kSize = 5, kIndex = 6,
        kX = 7, kY = 8, kWidth = 9, kHeight = 10, kLeft = 11, kRight = 12, kTop = 13, kBottom = 14,
        kRangeMin = 15, kRangeMax = 16, kPrecision = 17,
        kOnOpen = 18, kOnSuccess = 19, kOnError = 20, kOnMsg = 21, kOnClose = 22,
        kCount = 23,
    };
    // Makes the table on first use; later calls do nothing.
    static void init();
    // Null for an index outside the table.
    static JSStringRef get(int index);
    static const char* text(int index);
};

// Sets *exception to the string "TypeError: function is not a constructor" (a string, not an
// error object), as every class that scripts may not construct does.
JSObjectRef throwNotAConstructor(JSContextRef ctx, JSObjectRef constructor, size_t argc,
                                 const JSValueRef argv[], JSValueRef* exception);

struct BoundClassDefinition {
    const char* name = nullptr;
    // The parent's declaration for derived classes; null derives from the root bound class.
    class BoundClass* parent = nullptr;
    const JSStaticValue* values = nullptr;     // terminated by a {nullptr} row
    const JSStaticFunction* functions = nullptr;  // terminated by a {nullptr} row
    // Null: the class is not constructible from script (throwNotAConstructor).
    JSObjectCallAsConstructorCallback constructor = nullptr;
};

class BoundClass {
public:
    constexpr explicit BoundClass(BoundClassDefinition definition) : definition_(definition) {}

    // The cached class, created on first use and never released.
    JSClassRef get();
    const char* name() const { return definition_.name; }

    // Creates the class if needed and, with a target, sets target[name] to its constructor.
    JsConstructor declare(JSContextRef ctx, JSObjectRef target);

    // For constructor callbacks: wraps a new native (refCount 1, the constructing reference)
    // in an object of this class, binds it and drops the constructing reference, so that the
    // binding alone holds the native.
    JSObjectRef wrapConstructed(JSContextRef ctx, BoundObject* native);

    // The native of an object of this class (or of a class derived from it); null for any
    // other value, so that a method called with a foreign `this` does nothing.
    BoundObject* nativeOf(JSContextRef ctx, JSValueRef value);
    template <typename T>
    T* thisNative(JSContextRef ctx, JSValueRef value) {
        return static_cast<T*>(nativeOf(ctx, value));
    }

    // The root of every bound class: it alone carries the finalizer, and an object of it (or of
    // a derived class) is the only kind whose private pointer is taken for a bound native.
    static JSClassRef root();

private:
    BoundClassDefinition definition_;
    JSClassRef class_ = nullptr;
};

}  // namespace velto
