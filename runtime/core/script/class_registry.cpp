/*
 * Builds the JavaScriptCore classes that wrap natives, lazily and once each, and maps between
 * script objects and their natives. Creating a class first creates its ancestors, ending at a
 * shared root that carries the finalizer. A native goes in as the object's private pointer and
 * comes back out only after a class check against the same cached class. A separate table holds
 * engine strings for fixed property and callback names.
 */
#include "runtime/core/script/class_registry.h"

#include <mutex>

#include "runtime/core/script/bound_object.h"

namespace velto {

namespace {

// Position is the key: each text must sit at its InternedNames::Index value, so 18 (kOnOpen) gives
// "onOpen". Add a name to both in the same place and raise kCount.
constexpr const char* kInternedTexts[InternedNames::kCount] = {
    "",       "name",   "prototype", "length",   "type",     "size",      "index",  "x",
    "y",      "width",  "height",    "left",     "right",    "top",       "bottom", "rangeMin",
    "rangeMax", "precision", "onOpen", "onSuccess", "onError", "onMsg", "onClose",
};

JSStringRef gInterned[InternedNames::kCount] = {};
std::once_flag gInternedOnce;

JSClassRef gRootClass = nullptr;
std::once_flag gRootOnce;

}  // namespace

void InternedNames::init() {
    std::call_once(gInternedOnce, [] {
        for (int i = 0; i < kCount; ++i) gInterned[i] = JSStringCreateWithUTF8CString(kInternedTexts[i]);
    });
}

JSStringRef InternedNames::get(int index) {
    if (index < 0 || index >= kCount) return nullptr;
    init();
    return gInterned[index];
}

const char* InternedNames::text(int index) { return index >= 0 && index < kCount ? kInternedTexts[index] : nullptr; }

JSObjectRef throwNotAConstructor(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef* exception) {
    if (exception) *exception = JsUtil::makeStringValue(ctx, "TypeError: function is not a constructor");
    return nullptr;
}

JSClassRef BoundClass::root() {
    std::call_once(gRootOnce, [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "BoundObject";
        def.finalize = BoundObject::finalize;
        gRootClass = JSClassCreate(&def);
    });
    return gRootClass;
}

JSClassRef BoundClass::get() {
    if (class_) return class_;
    JSClassDefinition def = kJSClassDefinitionEmpty;
    def.className = definition_.name;
    // Recurses until a definition without a parent falls back to root(), so every chain inherits
    // the finalizer.
    def.parentClass = definition_.parent ? definition_.parent->get() : root();
    def.staticValues = definition_.values;
    def.staticFunctions = definition_.functions;
    // The finalizer sits on the root class alone: the engine runs the finalizer of every class
    // in the chain, and one native must be finalised once.
    class_ = JSClassCreate(&def);
    return class_;
}

JsConstructor BoundClass::declare(JSContextRef ctx, JSObjectRef target) {
    JSClassRef cls = get();
    JsConstructor made;
    // With no target the class has still been created and cached; the result is empty.
    if (!target) return made;
    made.context = ctx;
    made.constructor = JSObjectMakeConstructor(
        ctx, cls, definition_.constructor ? definition_.constructor : throwNotAConstructor);
    made.name = JSStringCreateWithUTF8CString(definition_.name);
    JsHandle(ctx, target).setProperty(made.name, made.constructor);
    JSStringRelease(made.name);
    made.name = nullptr;
    return made;
}

JSObjectRef BoundClass::wrapConstructed(JSContextRef ctx, BoundObject* native) {
    if (!native) return nullptr;
    JSObjectRef object = JSObjectMake(ctx, get(), native);
    BoundObject::bind(ctx, native, object, get());
    // Must follow bind: the count starts at 1, so dropping it earlier would reach 0 and destroy
    // the native.
    native->dropRef();
    return object;
}

BoundObject* BoundClass::nativeOf(JSContextRef ctx, JSValueRef value) {
    if (!value) return nullptr;
    if (JsUtil::fastPaths) {
        uint64_t b = JsUtil::bits(value);
        // Such bit patterns cannot be object pointers, so the engine call is skipped; without
        // fastPaths the class check below rejects them too.
        if (b < 16 || JsUtil::isBoxedNumber(b)) return nullptr;
    }
    if (!JSValueIsObjectOfClass(ctx, value, get())) return nullptr;
    // The cast relies on the private pointer having been stored as a BoundObject*, as
    // wrapConstructed does.
    return static_cast<BoundObject*>(JSObjectGetPrivate(toObjectRef(value)));
}

}  // namespace velto
