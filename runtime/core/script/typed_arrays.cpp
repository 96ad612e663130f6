/*
 * Moves bytes between script typed arrays and native memory by one of two routes, which install
 * picks from the system version and must therefore run first. Newer systems use the engine's
 * typed-array C calls, which give direct pointers. On older ones the shim recognises arrays by a
 * tag on their prototypes, reads them by having the engine spread 32-bit elements into a native
 * callback's arguments, and writes through the script method set. The callback's output position
 * lives in one shared state, gShim, so reads cannot overlap. The view classes wrap either route
 * and free or copy back on destruction.
 */
#include "runtime/core/script/typed_arrays.h"

#include "runtime/core/script/script_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/core/script/class_registry.h"

namespace velto {

namespace {

// Indexed by type code, in the same order as kElementSizes. The codes are also cast straight to
// and from the engine's JSTypedArrayType, so reordering one list breaks the others. ArrayBuffer
// must stay last because the range checks end at kJsArrayBuffer.
constexpr const char* kTypeNames[] = {"Int8Array",   "Int16Array",        "Int32Array",
                                      "Uint8Array",  "Uint8ClampedArray", "Uint16Array",
                                      "Uint32Array", "Float32Array",      "Float64Array",
                                      "ArrayBuffer"};
// ArrayBuffer counts as one byte per element, so code that divides a byte length by the element
// size works for it too.
constexpr size_t kElementSizes[] = {1, 2, 4, 1, 1, 2, 4, 4, 8, 1};
// The longest slice spread into one call of the collector. Each element becomes an argument, and
// engines limit how many arguments a call may have.
constexpr uint32_t kWordsPerApply = 16384;
// Whether JSObjectGetTypedArrayBytesPtr points at the view's first element or at its buffer's
// first byte; probed once at start, since engines have differed.
bool gBytesPtrIncludesOffset = false;

JSValueRef getNamed(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef* exception) {
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    JSValueRef v = JSObjectGetProperty(ctx, object, key, exception);
    JSStringRelease(key);
    return v;
}

// Looks the constructor up on the global object at each call, so no reference has to be protected
// in between. Null when the engine lacks that kind.
JSObjectRef constructorOf(JSContextRef ctx, int type) {
    if (type < 0 || type > kJsArrayBuffer) return nullptr;
    JSValueRef c = getNamed(ctx, JSContextGetGlobalObject(ctx), kTypeNames[type], nullptr);
    if (!JsUtil::isObject(ctx, c)) return nullptr;
    JSObjectRef o = toObjectRef(c);
    return JSObjectIsConstructor(ctx, o) ? o : nullptr;
}

// An exception is reported here and becomes null, so callers have a single failure to test for.
JSObjectRef construct(JSContextRef ctx, int type, size_t argc, const JSValueRef* argv) {
    JSObjectRef ctor = constructorOf(ctx, type);
    if (!ctor) return nullptr;
    JSValueRef thrown = nullptr;
    JSObjectRef made = JSObjectCallAsConstructor(ctx, ctor, argc, argv, &thrown);
    if (thrown) {
        JsUtil::reportFailure(ctx, "Failed to make typed array", thrown);
        return nullptr;
    }
    return made;
}

// A getter that throws counts as 0, which callers then handle like an empty array.
uint64_t uintProperty(JSContextRef ctx, JSObjectRef object, const char* name) {
    JSValueRef thrown = nullptr;
    JSValueRef v = getNamed(ctx, object, name, &thrown);
    if (thrown) {
        JsUtil::reportFailure(ctx, "Failed to get property", thrown);
        return 0;
    }
    return JsUtil::toUnsigned(ctx, v);
}

// ---- The word collector of the shim ----

struct ShimState {
    // Both are set only while readBytes is collecting. A null cursor tells collectWords that there
    // is nowhere to write.
    uint8_t* cursor = nullptr;
    uint8_t* end = nullptr;
    JSObjectRef callback = nullptr;  // protected
    JSObjectRef apply = nullptr;     // callback.apply, reachable through the callback
    JSObjectRef object = nullptr;    // the state object, protected while installed
};

JSClassRef gShimClass = nullptr;
ShimState* gShim = nullptr;

// An older state can be collected after a new one was installed, so gShim is cleared only when it
// still points at the state being freed.
void finalizeShimState(JSObjectRef object) {
    auto* state = static_cast<ShimState*>(JSObjectGetPrivate(object));
    if (state == gShim) gShim = nullptr;
    delete state;
}

// this = the state object; every argument is one element of an Int32Array.
JSValueRef collectWords(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                        const JSValueRef argv[], JSValueRef*) {
    // The private pointer is a ShimState only on objects of this class, and a function can be
    // called with any object as this, so the class is checked before the cast.
    if (!thisObject || !JSValueIsObjectOfClass(ctx, thisObject, gShimClass)) return JsUtil::makeNumber(ctx, 0);
    auto* state = static_cast<ShimState*>(JSObjectGetPrivate(thisObject));
    if (!state || !state->cursor) return JsUtil::makeNumber(ctx, 0);
    const ScriptArgs args(ctx, argc, argv);
    // Arguments beyond the space left are dropped instead of written past the end: with 8 bytes
    // left and 5 arguments, 2 words are stored.
    size_t room = size_t(state->end - state->cursor) / 4;
    size_t n = args.count() < room ? args.count() : room;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t word = args.uint32(i);
        // The word goes out in the machine's own byte order, which is also how the Int32Array view
        // read it, so the original byte sequence comes back whatever the array's real element type
        // is.
        std::memcpy(state->cursor, &word, 4);
        state->cursor += 4;
    }
    TypedArrayShim::lastWordsCollected += n;
    return JsUtil::makeNumber(ctx, double(n));
}

JSObjectRef makeStateObject(JSContextRef ctx) {
    if (!gShimClass) {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "TypedArrayState";
        def.finalize = finalizeShimState;
        gShimClass = JSClassCreate(&def);
    }
    auto* state = new ShimState;
    JSObjectRef object = JSObjectMake(ctx, gShimClass, state);
    // The collector does not look inside ShimState, so whatever it points to is protected as soon
    // as it is made; the calls that follow allocate and could trigger a collection. uninstall
    // undoes these protections.
    JSValueProtect(ctx, object);
    state->object = object;
    JSStringRef name = JSStringCreateWithUTF8CString("Callback");
    state->callback = JSObjectMakeFunctionWithCallback(ctx, name, collectWords);
    JSStringRelease(name);
    JSValueProtect(ctx, state->callback);
    // Fetched once and kept, so a script that later replaces Function.prototype.apply does not
    // affect reads. Without a usable apply the field stays null and applyCollector refuses to run.
    JSValueRef apply = getNamed(ctx, state->callback, "apply", nullptr);
    state->apply = JsUtil::isObject(ctx, apply) ? toObjectRef(apply) : nullptr;
    if (state->apply) JSValueProtect(ctx, state->apply);
    gShim = state;
    return object;
}

// Performs callback.apply(stateObject, view): the state object arrives in collectWords as this,
// and the view's elements as its arguments. One native call thus reads thousands of elements,
// where indexed access would need one call per element.
bool applyCollector(JSContextRef ctx, JSObjectRef view) {
    if (!gShim || !gShim->apply) return false;
    JSValueRef args[2] = {gShim->object, view};
    JSValueRef thrown = nullptr;
    JSObjectCallAsFunction(ctx, gShim->apply, gShim->callback, 2, args, &thrown);
    ++TypedArrayShim::lastApplyCalls;
    if (thrown) {
        JsUtil::reportFailure(ctx, "Failed to read typed array", thrown);
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// JsUtil typed-array helpers

size_t JsUtil::elementSize(int type) { return type >= 0 && type <= kJsArrayBuffer ? kElementSizes[type] : 0; }

const char* JsUtil::typedArrayName(int type) {
    return type >= 0 && type <= kJsArrayBuffer ? kTypeNames[type] : "";
}

// Gives the type code, or kJsTypedNone for anything else. Without the engine call it depends on
// the tag that install put on the prototypes, which instances inherit.
int JsUtil::typedArrayType(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    uint64_t b = bits(v);
    // Numbers and the other small immediates cannot be typed arrays, so with fastPaths on they are
    // answered without calling the engine.
    if (b == kNoValue || (fastPaths && (b < 16 || isBoxedNumber(b)))) return kJsTypedNone;
    if (hasTypedArrayApi) {
        // The engine answers "none" for every value that is not an object itself.
        int t = int(JSValueGetTypedArrayType(ctx, v, exception));
        // BigInt64Array and BigUint64Array come after "none" in the engine's list; we have no
        // kind for them.
        return t >= 0 && t <= kJsArrayBuffer ? t : kJsTypedNone;
    }
    if (!isObject(ctx, v)) return kJsTypedNone;
    JSObjectRef o = toObjectRef(v);
    JSValueRef marker = getNamed(ctx, o, "__ejTypedArrayType", exception);
    if (!marker || !isNumber(ctx, marker)) return kJsTypedNone;
    double d = toDouble(ctx, marker);
    // The tag is the type code plus one: 4 means code 3, Uint8Array. The range is tested first so
    // that the conversion to int is defined, and a fraction such as 2.5 is rejected.
    if (d >= 1 && d <= 10 && d == double(int(d))) return int(d) - 1;
    return kJsTypedNone;
}

int JsUtil::typedArrayType(JSContextRef ctx, JSValueRef v) {
    JSValueRef thrown = nullptr;
    int t = typedArrayType(ctx, v, &thrown);
    if (thrown) {
        JsUtil::reportFailure(ctx, "Failed typedArrayType", thrown);
        return kJsTypedNone;
    }
    return t;
}

// Ownership depends on the route. The engine route returns a pointer into the array's own storage,
// so writes through it reach the script. The shim route returns a malloc'ed copy with owned set,
// which the caller frees and whose changes need writeBack.
JsTypedBytes JsUtil::typedArrayBytes(JSContextRef ctx, JSObjectRef object, int type) {
    JsTypedBytes out;
    if (!object || type < 0 || type > kJsArrayBuffer) return out;
    if (!hasTypedArrayApi) return TypedArrayShim::readBytes(ctx, object, type);
    JSValueRef thrown = nullptr;
    if (type == kJsArrayBuffer) {
        size_t n = JSObjectGetArrayBufferByteLength(ctx, object, &thrown);
        if (thrown) return JsUtil::reportFailure(ctx, "Failed to get bytes", thrown), out;
        void* p = JSObjectGetArrayBufferBytesPtr(ctx, object, &thrown);
        if (thrown) return JsUtil::reportFailure(ctx, "Failed to get bytes", thrown), out;
        out.data = p;
        // A missing pointer is reported with length 0, so a caller never sees a length without
        // data.
        out.byteLength = p ? n : 0;
        return out;
    }
    size_t n = JSObjectGetTypedArrayByteLength(ctx, object, &thrown);
    if (thrown) return JsUtil::reportFailure(ctx, "Failed to get bytes", thrown), out;
    auto* p = static_cast<uint8_t*>(JSObjectGetTypedArrayBytesPtr(ctx, object, &thrown));
    if (thrown) return JsUtil::reportFailure(ctx, "Failed to get bytes", thrown), out;
    if (!p) return out;
    // Some engines return the start of the underlying buffer. For a view at byte offset 4 the
    // pointer must then move on by 4, while n is already the view's own length.
    if (!gBytesPtrIncludesOffset) {
        size_t offset = JSObjectGetTypedArrayByteOffset(ctx, object, &thrown);
        if (thrown) return JsUtil::reportFailure(ctx, "Failed to get bytes", thrown), out;
        p += offset;
    }
    out.data = p;
    out.byteLength = n;
    return out;
}

namespace {

void noFree(void*, void*) {}
void freeBytes(void* bytes, void*) { std::free(bytes); }
// A valid address to hand the engine for empty arrays; they are made with length 0, so its content
// is not part of them.
uint64_t gDummyWord = 0;

JSValueRef wrapBytes(JSContextRef ctx, int type, void* bytes, uint64_t byteLength,
                     JSTypedArrayBytesDeallocator deallocator) {
    JSValueRef thrown = nullptr;
    JSObjectRef made;
    if (type == kJsArrayBuffer) {
        made = JSObjectMakeArrayBufferWithBytesNoCopy(ctx, bytes, size_t(byteLength), deallocator, nullptr, &thrown);
    } else {
        made = JSObjectMakeTypedArrayWithBytesNoCopy(ctx, JSTypedArrayType(type), bytes, size_t(byteLength),
                                                     deallocator, nullptr, &thrown);
    }
    if (thrown || !made) {
        JsUtil::reportFailure(ctx, "Failed to make typed array", thrown);
        return nullptr;
    }
    return made;
}

}  // namespace

// Returns null for an unknown type or a length that is not whole elements: 6 bytes as Int32Array
// leave 6 % 4 = 2 and are refused. Null bytes give an empty array, whatever length was asked for.
JSValueRef JsUtil::makeTypedArray(JSContextRef ctx, int type, const void* bytes, uint64_t byteLength, bool noCopy) {
    if (type < 0 || type > kJsArrayBuffer) return nullptr;
    if (type != kJsArrayBuffer && byteLength % elementSize(type) != 0) return nullptr;
    if (!bytes) byteLength = 0;
    // The script array then shares the caller's memory, which has to outlive every script
    // reference to the array. The shim can only copy, so there the request fails.
    if (noCopy) {
        if (!hasTypedArrayApi) return nullptr;
        return wrapBytes(ctx, type, byteLength ? const_cast<void*>(bytes) : &gDummyWord, byteLength, noFree);
    }
    if (hasTypedArrayApi) {
        if (byteLength == 0) return wrapBytes(ctx, type, &gDummyWord, 0, noFree);
        void* copy = std::malloc(size_t(byteLength));
        if (!copy) return nullptr;
        std::memcpy(copy, bytes, size_t(byteLength));
        // On failure the engine has not taken the copy; wrapBytes does not call the deallocator.
        JSValueRef made = wrapBytes(ctx, type, copy, byteLength, freeBytes);
        if (!made) std::free(copy);
        return made;
    }
    JSObjectRef made = TypedArrayShim::create(ctx, type, byteLength);
    if (made && byteLength) TypedArrayShim::fill(ctx, made, type, bytes, byteLength);
    return made;
}

// Takes over bytes on every path, failures included, so the caller must not use or free them
// afterwards. Unlike makeTypedArray, a valid type with a partial element gives an empty array: 6
// bytes as Float32Array are freed and an array of length 0 is returned.
JSValueRef JsUtil::makeTypedArrayAdopt(JSContextRef ctx, int type, void* bytes, uint64_t byteLength) {
    if (type < 0 || type > kJsArrayBuffer || !bytes || byteLength == 0 ||
        (type != kJsArrayBuffer && byteLength % elementSize(type) != 0)) {
        std::free(bytes);
        return makeTypedArray(ctx, type, nullptr, 0, false);
    }
    if (hasTypedArrayApi) {
        JSValueRef made = wrapBytes(ctx, type, bytes, byteLength, freeBytes);
        if (!made) std::free(bytes);
        return made;
    }
    // The shim route copies into script memory, so the adopted block is finished with right after.
    JSValueRef made = makeTypedArray(ctx, type, bytes, byteLength, false);
    std::free(bytes);
    return made;
}

// ---------------------------------------------------------------------------------------------
// TypedArrayShim

void TypedArrayShim::install(JSContextRef ctx, uint32_t systemVersionCode) {
    JsUtil::probeEncoding(ctx);
    // Both tests look at the top byte of the version code, the first without its lowest bit. A top
    // byte of 9 gives 4 and fails the first test but passes the second; 10 gives 5 and passes
    // both.
    JsUtil::hasTypedArrayApi = (systemVersionCode >> 25) > 4;
    JsUtil::hasArrayApi = (systemVersionCode >> 24) > 8;
    if (JsUtil::hasTypedArrayApi) {
        // Probe where the engine's bytes pointer of a view at an offset points.
        JSValueRef length = JsUtil::makeNumber(ctx, 8);
        // An 8-byte buffer with a 2-byte view at offset 4: if the view's pointer equals base + 4,
        // the engine has already added the offset. If the probe cannot be completed the flag is
        // false, and typedArrayBytes adds the offset itself.
        JSObjectRef buffer = construct(ctx, kJsArrayBuffer, 1, &length);
        if (buffer) {
            JSValueRef args[3] = {buffer, JsUtil::makeNumber(ctx, 4), JsUtil::makeNumber(ctx, 2)};
            JSObjectRef view = construct(ctx, kJsUint8Array, 3, args);
            auto* base = static_cast<uint8_t*>(JSObjectGetArrayBufferBytesPtr(ctx, buffer, nullptr));
            auto* p = view ? static_cast<uint8_t*>(JSObjectGetTypedArrayBytesPtr(ctx, view, nullptr)) : nullptr;
            gBytesPtrIncludesOffset = base && p == base + 4;
        }
        return;
    }
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    JsHandle globalHandle(ctx, global);
    // Tags run from 1 for Int8Array to 10 for ArrayBuffer. A constructor the engine lacks is
    // skipped. The tag is not enumerable, so script loops over an array's properties do not meet
    // it.
    for (int type = 0; type <= kJsArrayBuffer; ++type) {
        JSValueRef ctor = getNamed(ctx, global, kTypeNames[type], nullptr);
        if (!JsUtil::isObject(ctx, ctor)) continue;
        JSValueRef proto = JSObjectGetProperty(ctx, toObjectRef(ctor),
                                               InternedNames::get(InternedNames::kPrototype), nullptr);
        if (!JsUtil::isObject(ctx, proto)) continue;
        JsHandle(ctx, proto).setPropertyDontEnum("__ejTypedArrayType", JsUtil::makeNumber(ctx, type + 1));
    }
    JSObjectRef state = makeStateObject(ctx);
    JSStringRef name = JSStringCreateWithUTF8CString("__ejTypedArrayState");
    // The global property keeps the state object reachable after uninstall drops its protection,
    // and these attributes stop scripts from replacing or deleting it.
    JSObjectSetProperty(ctx, global, name, state,
                        kJSPropertyAttributeDontEnum | kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete,
                        nullptr);
    JSStringRelease(name);
}

// Undoes the protections of makeStateObject, so the context must still be alive. On the engine
// route gShim is null and there is nothing to do.
void TypedArrayShim::uninstall(JSContextRef ctx) {
    if (!gShim) return;
    ShimState* state = gShim;
    if (state->apply) JSValueUnprotect(ctx, state->apply);
    JSValueUnprotect(ctx, state->callback);
    // A collector call that still arrives after this finds no cursor and writes nothing.
    state->cursor = state->end = nullptr;
    JSObjectRef object = state->object;
    // The state itself is freed by the class's finalizer when the context goes.
    gShim = nullptr;
    JSValueUnprotect(ctx, object);
}

// Returns an array of type want with n elements over the same memory as object, starting at its
// byte offset; n counts elements of want, not bytes. Readers may accept an aligned copy, but a
// writer must pass copyIfMisaligned as false, since its writes would land in the copy and be lost.
JSObjectRef TypedArrayShim::viewAs(JSContextRef ctx, JSObjectRef object, int type, int want, uint64_t n,
                                   bool copyIfMisaligned) {
    if (type == want) return object;
    if (n > std::numeric_limits<uint32_t>::max()) return nullptr;
    JSValueRef buffer;
    uint64_t offset = 0;
    if (type == kJsArrayBuffer) {
        buffer = object;
    } else {
        JSValueRef thrown = nullptr;
        buffer = getNamed(ctx, object, "buffer", &thrown);
        if (thrown) return JsUtil::reportFailure(ctx, "Failed to get property", thrown), nullptr;
        offset = uintProperty(ctx, object, "byteOffset");
    }
    size_t size = JsUtil::elementSize(want);
    // A Uint8Array at byte offset 2 cannot be seen as Int32Array, because 2 % 4 is not 0 and the
    // constructor would throw.
    if (size > 1 && offset % size != 0) {
        if (!copyIfMisaligned) return nullptr;
        // A view at an offset the wider type cannot start at: view an aligned copy instead.
        JSValueRef args[3] = {buffer, JsUtil::makeNumber(ctx, double(offset)), JsUtil::makeNumber(ctx, double(n * size))};
        JSObjectRef bytes = construct(ctx, kJsUint8Array, 3, args);
        if (!bytes) return nullptr;
        JSValueRef source = bytes;
        // Constructing from a typed array copies its elements into a new buffer that starts at
        // offset 0, whereas constructing from a buffer only makes a view.
        JSObjectRef copy = construct(ctx, kJsUint8Array, 1, &source);
        if (!copy) return nullptr;
        JSValueRef thrown = nullptr;
        buffer = getNamed(ctx, copy, "buffer", &thrown);
        if (thrown) return JsUtil::reportFailure(ctx, "Failed to get property", thrown), nullptr;
        offset = 0;
    }
    JSValueRef args[3] = {buffer, JsUtil::makeNumber(ctx, double(offset)), JsUtil::makeNumber(ctx, double(n))};
    JSObjectRef view = construct(ctx, want, 3, args);
    // The constructors take any array-like as their first argument: a buffer that is not one
    // gives an array of another length, which is refused.
    if (view && uintProperty(ctx, view, "length") != n) return nullptr;
    return view;
}

// The new array is zero-filled and holds whole elements only: 10 bytes of a 4-byte type give 2
// elements. For ArrayBuffer the count is the byte length itself.
JSObjectRef TypedArrayShim::create(JSContextRef ctx, int type, uint64_t byteLength) {
    size_t size = JsUtil::elementSize(type);
    if (!size) return nullptr;
    JSValueRef count = JsUtil::makeNumber(ctx, double(byteLength / size));
    return construct(ctx, type, 1, &count);
}

// Copies the array into a malloc'ed block that the caller owns. Below 32 bytes it reads byte by
// byte; from there on whole words go through the collector and the remainder by index. 35 bytes
// make 8 words and a tail of 3, read at indices 32 to 34.
JsTypedBytes TypedArrayShim::readBytes(JSContextRef ctx, JSObjectRef object, int type) {
    JsTypedBytes out;
    lastApplyCalls = 0;
    lastWordsCollected = 0;
    lastTailBytes = 0;
    uint64_t size = uintProperty(ctx, object, "byteLength");
    if (size == 0) return out;
    uint64_t words = size < 32 ? 0 : size / 4;
    uint64_t tail = size < 32 ? size : size % 4;
    // The views are made before anything is allocated: an object that only claims to be a
    // typed array fails here.
    JSObjectRef view32 = words ? viewAs(ctx, object, type, kJsInt32Array, words) : nullptr;
    if (words && !view32) return out;
    // Spans the whole array, not just the tail, so the loop below can use the same index for the
    // view and for bytes.
    JSObjectRef view8 = tail ? viewAs(ctx, object, type, kJsUint8Array, size) : nullptr;
    if (tail && !view8) return out;
    auto* bytes = static_cast<uint8_t*>(std::calloc(1, size_t(size)));
    if (!bytes) return out;
    bool ok = true;
    if (words) {
        if (!gShim) ok = false;
        if (ok) {
            // The cursor is set once for the whole read. collectWords moves it forward, so
            // successive slices land one behind the other.
            gShim->cursor = bytes;
            gShim->end = bytes + words * 4;
        }
        if (ok && words < kWordsPerApply) {
            ok = applyCollector(ctx, view32);
        } else if (ok) {
            JSValueRef thrown = nullptr;
            JSValueRef subarray = getNamed(ctx, view32, "subarray", &thrown);
            ok = !thrown && JsUtil::isFunction(ctx, subarray);
            // subarray shares memory and cuts the range off at the array's end. 20000 words give a
            // slice of 16384 and one of 3616, although the second range ends at 32768.
            for (uint64_t start = 0; ok && start < words; start += kWordsPerApply) {
                JSValueRef range[2] = {JsUtil::makeNumber(ctx, double(start)),
                                       JsUtil::makeNumber(ctx, double(start + kWordsPerApply))};
                JSObjectRef part = JsHandle(ctx, subarray).callAsFunction(view32, 2, range).object();
                ok = part && applyCollector(ctx, part);
            }
        }
        // Cleared on success and failure alike: the block is about to be freed or handed to the
        // caller, and the collector must not write to it any more.
        if (gShim) gShim->cursor = gShim->end = nullptr;
    }
    for (uint64_t i = words * 4; ok && i < size; ++i) {
        JSValueRef thrown = nullptr;
        JSValueRef v = JSObjectGetPropertyAtIndex(ctx, view8, unsigned(i), &thrown);
        if (thrown) {
            JsUtil::reportFailure(ctx, "Failed to get property", thrown);
            ok = false;
            break;
        }
        bytes[i] = uint8_t(JsUtil::toUnsigned(ctx, v));
        ++lastTailBytes;
    }
    // A read that failed part way gives no data at all, never a partly filled block.
    if (!ok) {
        std::free(bytes);
        return out;
    }
    out.data = bytes;
    out.byteLength = size;
    out.owned = true;
    return out;
}

// Writes bytes to the start of a script array through script calls. With 10 bytes at an aligned
// offset, 2 words go in by one call of set and bytes 8 and 9 by index. At byte offset 2 no 32-bit
// view is possible, so the 10 bytes go in as one array of byte values.
void TypedArrayShim::fill(JSContextRef ctx, JSObjectRef object, int type, const void* bytes, uint64_t byteLength) {
    if (!object || !bytes || byteLength == 0) return;
    auto* src = static_cast<const uint8_t*>(bytes);
    uint64_t words = byteLength / 4;
    // Words where the target's offset allows 32-bit elements; bytes otherwise.
    JSObjectRef view32 = byteLength > 3 ? viewAs(ctx, object, type, kJsInt32Array, words, false) : nullptr;
    uint64_t start = 0;
    if (view32) {
        // Numbers are immediates, so the array of values needs no protection from the collector.
        std::vector<JSValueRef> values(static_cast<size_t>(words));
        for (uint64_t i = 0; i < words; ++i) {
            int32_t w;
            std::memcpy(&w, src + i * 4, 4);
            values[size_t(i)] = JsUtil::makeNumber(ctx, w);
        }
        // A plain script array carries the values so that one call of set stores them together
        // instead of one property write per word.
        JsHandle array = JsHandle::makeArray(ctx, values.size(), values.data());
        if (array.isNull()) return;
        JsHandle(ctx, view32).callMethodByName("set", 1, &array.value);
        start = words * 4;
    }
    if (start == byteLength) return;
    // A byte view has no alignment to fail on, so this also serves targets that the 32-bit view
    // could not cover. It starts at the first byte, so indices match src.
    JSObjectRef view8 = viewAs(ctx, object, type, kJsUint8Array, byteLength, false);
    if (!view8) return;
    if (byteLength - start <= 3) {
        for (uint64_t i = start; i < byteLength; ++i)
            JsHandle(ctx, view8).setPropertyAtIndex(unsigned(i), JsUtil::makeNumber(ctx, src[i]));
        return;
    }
    // Reached only when no words were written, since after words at most 3 bytes remain. That is
    // why the whole range is sent and start is not used.
    std::vector<JSValueRef> values(static_cast<size_t>(byteLength));
    for (uint64_t i = 0; i < byteLength; ++i) values[size_t(i)] = JsUtil::makeNumber(ctx, src[i]);
    JsHandle array = JsHandle::makeArray(ctx, values.size(), values.data());
    if (!array.isNull()) JsHandle(ctx, view8).callMethodByName("set", 1, &array.value);
}

// On the engine route typedArrayBytes gave out the array's own storage, so changes are already
// there. On the shim route the caller changed a copy, which is stored here.
void TypedArrayShim::writeBack(JSContextRef ctx, JSObjectRef object, const void* bytes, uint64_t byteLength) {
    if (JsUtil::hasTypedArrayApi) return;
    int type = JsUtil::typedArrayType(ctx, object);
    if (type == kJsTypedNone) return;
    fill(ctx, object, type, bytes, byteLength);
}

// ---------------------------------------------------------------------------------------------
// Views

uint8_t TypedArrayView::kindOfType(int type) {
    switch (type) {
    case kJsUint8Array:
    case kJsUint8ClampedArray: return kUint8;
    case kJsInt8Array: return kInt8;
    case kJsUint16Array: return kUint16;
    case kJsInt16Array: return kInt16;
    case kJsUint32Array: return kUint32;
    case kJsInt32Array: return kInt32;
    case kJsFloat32Array: return kFloat32;
    case kJsFloat64Array: return kFloat64;
    case kJsArrayBuffer: return kArrayBuffer;
    default: return kOther;
    }
}

// The fields change only when there is data, so a failed read leaves the view as it was
// constructed, kind included. An owned block now belongs to the view.
void TypedArrayView::takeBytes(JSContextRef ctx, JSObjectRef object, int type) {
    JsTypedBytes b = JsUtil::typedArrayBytes(ctx, object, type);
    if (!b.data) return;
    data = b.data;
    byteLength = b.byteLength;
    owned = b.owned;
    kind = kindOfType(type);
}

// The view keeps no reference to the script value. On the engine route data points into the
// array's storage, so the value must stay alive as long as the view is used.
TypedArrayView::TypedArrayView(JSContextRef ctx, JSValueRef value) {
    int type = JsUtil::typedArrayType(ctx, value);
    if (type == kJsTypedNone) return;
    takeBytes(ctx, toObjectRef(value), type);
}

TypedArrayView::~TypedArrayView() {
    if (owned) std::free(data);
}

namespace {

// Copies a plain array of numbers into 32-bit elements; false when the value is not an array
// or is too long to copy.
template <typename T, typename Convert>
bool copyPlainArray(JSContextRef ctx, JSValueRef value, TypedArrayView& view, Convert convert) {
    if (!JsUtil::isArray(ctx, value)) return false;
    JSObjectRef array = toObjectRef(value);
    uint64_t n = JsUtil::toUnsigned(ctx, JSObjectGetProperty(ctx, array, InternedNames::get(InternedNames::kLength), nullptr));
    // An empty array, one above the limit and a failed allocation return true with no data set, so
    // callers test data as well before they set kind.
    if (n == 0 || n > kMaxPlainArrayElements) return true;
    auto* out = static_cast<T*>(std::malloc(size_t(n) * sizeof(T)));
    if (!out) return true;
    for (uint64_t i = 0; i < n; ++i) {
        JSValueRef thrown = nullptr;
        JSValueRef e = JSObjectGetPropertyAtIndex(ctx, array, unsigned(i), &thrown);
        if (thrown) {
            JsUtil::reportFailure(ctx, "Failed to get property", thrown);
            e = nullptr;
        }
        // An element that threw or is not a number becomes 0. NaN has to go before convert,
        // because its conversion to an integer is undefined.
        double d = e ? JsUtil::toDouble(ctx, e) : 0.0;
        if (d != d) d = 0;
        out[i] = convert(d);
    }
    view.data = out;
    view.byteLength = n * sizeof(T);
    view.owned = 1;
    return true;
}

// Drops the fraction and keeps the low 32 bits: 3000000000 becomes -1294967296 and 4294967297
// becomes 1. Values outside 64 bits are held to its limits, whose low halves give -1 at the top
// and 0 at the bottom. The input must not be NaN.
int32_t truncateToInt32(double d) {
    if (d >= 9223372036854775807.0) return int32_t(uint32_t(uint64_t(std::numeric_limits<int64_t>::max())));
    if (d <= -9223372036854775808.0) return 0;
    return int32_t(uint32_t(uint64_t(int64_t(d))));
}

}  // namespace

Int32ArrayView::Int32ArrayView(JSContextRef ctx, JSValueRef value) {
    int type = JsUtil::typedArrayType(ctx, value);
    if (type == kJsInt32Array) {
        takeBytes(ctx, toObjectRef(value), type);
        return;
    }
    // A typed array of another kind is refused rather than reinterpreted or converted; the view
    // stays without data.
    if (type != kJsTypedNone) return;
    if (copyPlainArray<int32_t>(ctx, value, *this, truncateToInt32) && data) kind = kInt32;
}

// Follows the rules of Int32ArrayView for Float32Array and plain arrays; plain numbers are rounded
// to float precision.
Float32ArrayView::Float32ArrayView(JSContextRef ctx, JSValueRef value) {
    int type = JsUtil::typedArrayType(ctx, value);
    if (type == kJsFloat32Array) {
        takeBytes(ctx, toObjectRef(value), type);
        return;
    }
    if (type != kJsTypedNone) return;
    if (copyPlainArray<float>(ctx, value, *this, [](double d) { return float(d); }) && data) kind = kFloat32;
}

// For native code that produces the whole content. On the shim route data starts as zeros, not as
// the array's present content, and the destructor stores the full block, so bytes left unwritten
// become 0 in the script array.
WritableTypedArrayView::WritableTypedArrayView(JSContextRef ctx, JSValueRef value) {
    int type = JsUtil::typedArrayType(ctx, value);
    if (type == kJsTypedNone) return;
    JSObjectRef object = toObjectRef(value);
    if (JsUtil::hasTypedArrayApi) {
        takeBytes(ctx, object, type);
        return;
    }
    // Typed arrays are measured in elements: a Float32Array of length 5 needs 5 * 4 = 20 bytes.
    uint64_t n = type == kJsArrayBuffer ? uintProperty(ctx, object, "byteLength")
                                        : uintProperty(ctx, object, "length") * JsUtil::elementSize(type);
    // target_ is set on the buffered route alone, and that is what makes the destructor copy back.
    context_ = ctx;
    target_ = object;
    targetType_ = type;
    kind = kindOfType(type);
    if (n == 0) return;
    data = std::calloc(1, size_t(n));
    if (!data) return;
    byteLength = n;
    owned = 1;
}

// Runs before the base destructor frees data, so the block is still valid while it is copied.
WritableTypedArrayView::~WritableTypedArrayView() {
    if (target_ && data) TypedArrayShim::fill(context_, target_, targetType_, data, byteLength);
}

// Accepts both byte array kinds and plain arrays. A plain array is buffered even on the engine
// route, as it has no byte storage to point at. The buffer starts zeroed: if native code writes
// only 9 at index 0 for [1, 2, 3], the script sees [9, 0, 0].
Uint8ArrayView::Uint8ArrayView(JSContextRef ctx, JSValueRef value) {
    int type = JsUtil::typedArrayType(ctx, value);
    if (type != kJsTypedNone && type != kJsUint8Array && type != kJsUint8ClampedArray) return;
    JSObjectRef object;
    uint64_t n;
    if (type != kJsTypedNone) {
        object = toObjectRef(value);
        if (JsUtil::hasTypedArrayApi) {
            takeBytes(ctx, object, type);
            return;
        }
        n = uintProperty(ctx, object, "length");
    } else {
        if (!JsUtil::isArray(ctx, value)) return;
        object = toObjectRef(value);
        n = uintProperty(ctx, object, "length");
        if (n > kMaxPlainArrayElements) return;
        plainArray_ = true;
    }
    context_ = ctx;
    target_ = object;
    // For a plain array this is kJsTypedNone, which fill cannot use; plainArray_ sends the
    // destructor to indexed writes instead.
    targetType_ = type;
    kind = kUint8;
    if (n == 0) return;
    data = std::calloc(1, size_t(n));
    if (!data) return;
    byteLength = n;
    owned = 1;
}

Uint8ArrayView::~Uint8ArrayView() {
    if (target_ && data) {
        auto* bytes = static_cast<const uint8_t*>(data);
        if (plainArray_) {
            for (uint64_t i = 0; i < byteLength; ++i)
                JsHandle(context_, target_).setPropertyAtIndex(unsigned(i), JsUtil::makeNumber(context_, bytes[i]));
        } else {
            TypedArrayShim::fill(context_, target_, targetType_, data, byteLength);
        }
    }
    // The base's write-back has been done here already.
    target_ = nullptr;
}

}  // namespace velto
