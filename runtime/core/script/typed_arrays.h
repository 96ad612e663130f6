#pragma once
// Typed arrays for bindings: the views that a binding takes of a typed-array (or plain array)
// argument, in place where the engine exposes the bytes, and TypedArrayShim, the script-level
// workaround for engines without the native typed-array interface (bytes move as 32-bit words
// through one apply call per 16384 words). Called by bindings, ScriptValue and the engine's
// start; calls the JavaScriptCore C API and JsUtil.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>

#include "runtime/core/script/js_util.h"

namespace velto {

class TypedArrayShim {
public:
    // At engine start: probes the value encoding (JsUtil::probeEncoding), decides between the
    // native interface and the shim from the system version code ((major << 24) + (minor << 16)
    // + patch; the native interface from 10, JSValueIsArray from 9) and, for the shim, marks the
    // typed-array prototypes and installs the word collector.
    static void install(JSContextRef ctx, uint32_t systemVersionCode);
    // At engine shutdown: lets the collector's state go.
    static void uninstall(JSContextRef ctx);

    // A malloc copy of the bytes of a typed array or array buffer of engine type t (shim only).
    static JsTypedBytes readBytes(JSContextRef ctx, JSObjectRef object, int type);
    // new global[name of w](buffer, offset, n) over the object's bytes, or the object itself when
    // it is already of type w; null on failure, and null when what came back is not n elements
    // long (an object that only claims to be a typed array). A view whose offset the wider type
    // cannot start at is made over an aligned copy when copyIfMisaligned (for reading), else
    // null.
    static JSObjectRef viewAs(JSContextRef ctx, JSObjectRef object, int type, int want, uint64_t n,
                              bool copyIfMisaligned = true);
    static JSObjectRef create(JSContextRef ctx, int type, uint64_t byteLength);
    static void fill(JSContextRef ctx, JSObjectRef object, int type, const void* bytes, uint64_t byteLength);
    // Fills a typed array from bytes (shim only).
    static void writeBack(JSContextRef ctx, JSObjectRef object, const void* bytes, uint64_t byteLength);

    // Counters for tests: apply calls made and words collected by the last readBytes.
    static inline uint32_t lastApplyCalls = 0;
    static inline uint64_t lastWordsCollected = 0;
    static inline uint64_t lastTailBytes = 0;
};

// The view a binding takes of a typed-array argument. Kinds: 1 Uint8 (and Uint8Clamped), 2 Int8,
// 3 Uint16, 4 Int16, 5 Uint32, 6 Int32, 7 Float32, 8 Float64, 9 ArrayBuffer, 0 other or empty.
class TypedArrayView {
public:
    enum Kind : uint8_t { kOther = 0, kUint8 = 1, kInt8 = 2, kUint16 = 3, kInt16 = 4, kUint32 = 5,
                          kInt32 = 6, kFloat32 = 7, kFloat64 = 8, kArrayBuffer = 9 };

    TypedArrayView() = default;
    TypedArrayView(JSContextRef ctx, JSValueRef value);
    ~TypedArrayView();
    TypedArrayView(const TypedArrayView&) = delete;
    TypedArrayView& operator=(const TypedArrayView&) = delete;

    void* data = nullptr;
    uint64_t byteLength = 0;
    uint8_t kind = kOther;
    uint8_t owned = 0;

    bool empty() const { return data == nullptr; }
    static uint8_t kindOfType(int engineType);

protected:
    void takeBytes(JSContextRef ctx, JSObjectRef object, int type);
};

// An Int32Array in place, or a copy of a plain array of numbers (NaN 0, truncated toward zero).
class Int32ArrayView : public TypedArrayView {
public:
    Int32ArrayView(JSContextRef ctx, JSValueRef value);
    const int32_t* values() const { return static_cast<const int32_t*>(data); }
    uint64_t count() const { return byteLength / 4; }
};

// A Float32Array in place, or a copy of a plain array of numbers (NaN 0).
class Float32ArrayView : public TypedArrayView {
public:
    Float32ArrayView(JSContextRef ctx, JSValueRef value);
    const float* values() const { return static_cast<const float*>(data); }
    uint64_t count() const { return byteLength / 4; }
};

// Output into any typed array: in place with the native interface; otherwise a zero-filled
// buffer that is written back into the target when the view ends.
class WritableTypedArrayView : public TypedArrayView {
public:
    WritableTypedArrayView(JSContextRef ctx, JSValueRef value);
    ~WritableTypedArrayView();

protected:
    WritableTypedArrayView() = default;
    JSContextRef context_ = nullptr;
    JSObjectRef target_ = nullptr;
    int targetType_ = kJsTypedNone;
};

// Output into a Uint8Array, a Uint8ClampedArray or a plain array (which receives each byte as a
// number when the view ends).
class Uint8ArrayView : public WritableTypedArrayView {
public:
    Uint8ArrayView(JSContextRef ctx, JSValueRef value);
    ~Uint8ArrayView();

private:
    bool plainArray_ = false;
};

// Plain arrays longer than this are not copied into views: a script can set any length on an
// array, and a view must not turn that into a huge allocation and a long loop.
constexpr uint64_t kMaxPlainArrayElements = uint64_t(1) << 24;

}  // namespace velto
