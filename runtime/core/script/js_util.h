#pragma once
// The binding layer's view of JavaScriptCore values: JsUtil's conversions with fast paths over
// the engine's value encoding (probed once at engine start), exception formatting, typed-array
// access, and JsHandle, the {context, value} pair through which natives read, write and call
// script values. Called by every binding, ScriptValue and the script engine; calls only the
// JavaScriptCore C API, PrintfBuffer and the logger.
#include <JavaScriptCore/JavaScript.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/core/util/printf_buffer.h"

namespace velto {

class BoundObject;
class ScriptValue;
struct JsHandle;

// An object value as an object reference (the caller has checked that it is an object).
inline JSObjectRef toObjectRef(JSValueRef v) { return const_cast<JSObjectRef>(v); }

// One row of a native function table ({name, callback}).
struct JsFunctionEntry {
    const char* name;
    JSObjectCallAsFunctionCallback callback;
};

// JavaScriptCore's typed-array type numbers, also used for our own typed kinds.
enum JsTypedType : int {
    kJsInt8Array = 0,
    kJsInt16Array = 1,
    kJsInt32Array = 2,
    kJsUint8Array = 3,
    kJsUint8ClampedArray = 4,
    kJsUint16Array = 5,
    kJsUint32Array = 6,
    kJsFloat32Array = 7,
    kJsFloat64Array = 8,
    kJsArrayBuffer = 9,
    kJsTypedNone = 10,
};

// The bytes of a script typed array or array buffer: in place (owned false) or a malloc copy
// that the holder frees (owned true).
struct JsTypedBytes {
    void* data = nullptr;
    uint64_t byteLength = 0;
    bool owned = false;
};

struct JsUtil {
    // ---- Value encoding (set by TypedArrayShim::install; process-wide) ----
    static inline uint32_t numberTagWord = 0;
    static inline uint64_t doubleEncodeOffset = 0;
    // The probe fitted: numbers, booleans, null and undefined are read and made without engine
    // calls. When false every helper goes through the C API and gives the same results.
    static inline bool fastPaths = false;
    static inline bool hasTypedArrayApi = true;
    static inline bool hasArrayApi = true;

    static uint64_t bits(JSValueRef v) { return uint64_t(reinterpret_cast<uintptr_t>(v)); }
    static JSValueRef fromBits(uint64_t v) { return reinterpret_cast<JSValueRef>(uintptr_t(v)); }
    static bool isBoxedNumber(uint64_t v) { return ((v >> 32) & numberTagWord) != 0; }
    static bool isBoxedInt(uint64_t v) { return uint32_t(v >> 32 & numberTagWord) == numberTagWord; }
    static double unboxDouble(uint64_t v) {
        uint64_t raw = v - doubleEncodeOffset;
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    // Immediates of the 64-bit encoding.
    static constexpr uint64_t kNoValue = 0, kNull = 2, kFalse = 6, kTrue = 7, kUndefined = 10;

    // Probes the encoding on a live context and checks it against the engine's own values;
    // sets fastPaths only when every check holds.
    static void probeEncoding(JSContextRef ctx);

    // ---- Tests and conversions ----
    // JSType of a value; a null JSValueRef counts as null. BigInt and symbols come back as the
    // engine reports them (callers treat them as "other").
    static JSType getType(JSContextRef ctx, JSValueRef v);
    static bool isUndefined(JSContextRef ctx, JSValueRef v);
    static bool isNullish(JSContextRef ctx, JSValueRef v);
    static bool isNumber(JSContextRef ctx, JSValueRef v);
    static bool isObject(JSContextRef ctx, JSValueRef v);
    static JsHandle asObject(JSContextRef ctx, JSValueRef v);
    static bool isArray(JSContextRef ctx, JSValueRef v);
    static bool isFunction(JSContextRef ctx, JSValueRef v);

    static JSValueRef makeNumber(JSContextRef ctx, double d);
    static JSValueRef makeBool(JSContextRef ctx, bool b);
    static JSValueRef makeUndefined(JSContextRef ctx);
    static JSValueRef makeNull(JSContextRef ctx);

    static bool toBool(JSContextRef ctx, JSValueRef v);
    // Immediates give 1.0 for true and 0.0 otherwise (undefined and null included, not NaN).
    static double toDouble(JSContextRef ctx, JSValueRef v, JSValueRef* exception = nullptr);
    // Truncated toward zero (saturating to 64 bits, NaN 0), low 32 bits.
    static int32_t toInteger(JSContextRef ctx, JSValueRef v, JSValueRef* exception = nullptr);
    static uint32_t toUnsigned(JSContextRef ctx, JSValueRef v, JSValueRef* exception = nullptr);
    // Narrowed to a 32-bit float for GL and the screen: NaN gives 0, values beyond float's range
    // the infinity of their sign (a plain cast of those is undefined behaviour).
    static float toFloat(JSContextRef ctx, JSValueRef v, JSValueRef* exception = nullptr);

    // ---- Strings ----
    // UTF-8 (length npos: up to the first NUL) to an engine string the caller releases.
    static JSStringRef createString(const char* utf8, size_t length = std::string::npos);
    static JSValueRef makeStringValue(JSContextRef ctx, const char* utf8,
                                      size_t length = std::string::npos);
    static JSValueRef makeStringValue(JSContextRef ctx, std::string_view utf8) {
        return makeStringValue(ctx, utf8.data(), utf8.size());
    }
    // The value's string conversion as an engine string (caller releases). On an exception:
    // with an out parameter the exception goes there; without, "Failed toString" and the
    // exception are printed. Either way the result is the empty string.
    static JSStringRef toStringCopy(JSContextRef ctx, JSValueRef v, JSValueRef* exception = nullptr);
    static std::string toStdString(JSContextRef ctx, JSValueRef v, JSValueRef* exception = nullptr);
    static std::string toUtf8(JSStringRef s);
    static std::string toJsonString(JSContextRef ctx, JSValueRef v, JSValueRef* exception = nullptr);

    // ---- Exceptions ----
    static void formatException(JSContextRef ctx, JSValueRef exception, PrintfBuffer& out);
    static std::string exceptionText(JSContextRef ctx, JSValueRef exception);
    // The current script stack as "    at ..." lines, after dropping the first skip lines.
    static void captureStack(JSContextRef ctx, PrintfBuffer& out, int skip);
    // Prints the formatted exception to standard output (nothing for a null exception).
    static void reportException(JSContextRef ctx, JSValueRef exception);
    // Prints a helper's own failure line, then the exception, on standard output.
    static void reportFailure(JSContextRef ctx, const char* line, JSValueRef exception);

    // ---- Typed arrays ----
    // kJsTypedNone for anything that is not an Int8..Float64 array or an ArrayBuffer
    // (BigInt64/BigUint64 arrays included).
    static int typedArrayType(JSContextRef ctx, JSValueRef v, JSValueRef* exception);
    // The printing form: "Failed typedArrayType" and the exception when the call throws.
    static int typedArrayType(JSContextRef ctx, JSValueRef v);
    static JsTypedBytes typedArrayBytes(JSContextRef ctx, JSObjectRef object, int type);
    // A new typed array (or array buffer) of byteLength bytes. noCopy wraps the bytes in place
    // (the caller keeps them alive and frees them; only with the native interface, else null);
    // otherwise the bytes are copied into memory the script array owns.
    static JSValueRef makeTypedArray(JSContextRef ctx, int type, const void* bytes,
                                     uint64_t byteLength, bool noCopy);
    // Takes over malloc'ed bytes (freed by the array, or at once when they were copied).
    static JSValueRef makeTypedArrayAdopt(JSContextRef ctx, int type, void* bytes,
                                          uint64_t byteLength);
    static size_t elementSize(int type);
    static const char* typedArrayName(int type);

    // ---- Arrays and property lists ----
    static JSValueRef makeStringArray(JSContextRef ctx, const std::vector<std::string>& items);
    // [object of native 0, ids[0], object of native 1, ids[1], ...]; takes over one refCount of
    // every non-null native, dropped after use.
    static JSValueRef makeObjectIdArray(JSContextRef ctx, uint32_t n, BoundObject* const* natives,
                                        const int32_t* ids);
    static void getPropertyList(JSContextRef ctx, JSValueRef v,
                                std::vector<std::pair<std::string, ScriptValue>>& out);
};

// {context, value}: no reference, no protection; valid while the value is reachable otherwise.
struct JsHandle {
    JSContextRef context = nullptr;
    JSValueRef value = nullptr;

    JsHandle() = default;
    JsHandle(JSContextRef c, JSValueRef v) : context(c), value(v) {}

    bool isNull() const { return value == nullptr; }
    bool isObject() const { return JsUtil::isObject(context, value); }
    // The value as an object, or null when it is not one.
    JSObjectRef object() const;

    static JsHandle makeObject(JSContextRef ctx);
    static JsHandle makeFunction(JSContextRef ctx, const char* name,
                                 JSObjectCallAsFunctionCallback callback);
    static JsHandle makeArray(JSContextRef ctx, size_t count, const JSValueRef* values);

    void addFunctions(const JsFunctionEntry* rows, size_t count) const;

    JsHandle getProperty(JSStringRef name) const;
    JsHandle getProperty(const char* name) const;
    JsHandle getPropertyAtIndex(unsigned index) const;
    void setProperty(JSStringRef name, JSValueRef v) const;
    void setProperty(const char* name, JSValueRef v) const;
    void setPropertyDontEnum(JSStringRef name, JSValueRef v) const;
    void setPropertyDontEnum(const char* name, JSValueRef v) const;
    void setPropertyAtIndex(unsigned index, JSValueRef v) const;

    // exception null: an exception is printed. The result value is null after an exception.
    JsHandle callAsFunction(JSObjectRef thisObject, size_t count, const JSValueRef* values,
                            JSValueRef* exception = nullptr) const;
    // object[name](...values) with this = object; nothing is called (result null) when the
    // property is not a function.
    JsHandle callMethod(JSStringRef name, size_t count, const JSValueRef* values,
                        JSValueRef* exception = nullptr) const;
    JsHandle callMethodByName(const char* name, size_t count, const JSValueRef* values,
                              JSValueRef* exception = nullptr) const;
    JsHandle callAsConstructor(size_t count, const JSValueRef* values,
                               JSValueRef* exception = nullptr) const;
    std::string toJson(JSValueRef* exception = nullptr) const;
};

// A class's constructor on its way to a target object.
struct JsConstructor {
    JSContextRef context = nullptr;
    JSObjectRef constructor = nullptr;
    JSStringRef name = nullptr;

    void addFunctions(const JsFunctionEntry* rows, size_t count) const;
};

// ---- Small helpers that other modules use by these names ----
JsHandle makeJsString(JSContextRef ctx, const char* utf8);
JSValueRef makeJsStringFromStd(JSContextRef ctx, std::string_view text);
// A null value gives "undefined".
std::string jsValueToStdString(JSContextRef ctx, JSValueRef v);
JsHandle getObjectPropertyByName(JsHandle object, const char* name);
void setObjectPropertyByName(JsHandle object, const char* name, JsHandle value);
// "undefined" when index >= count, without an engine call.
std::string argumentToString(JSContextRef ctx, size_t index, size_t count, const JSValueRef values[]);
// The argument at index, or undefined past the count.
inline JSValueRef argumentAt(JSContextRef ctx, size_t index, size_t count, const JSValueRef values[]) {
    return index < count ? values[index] : JsUtil::makeUndefined(ctx);
}

}  // namespace velto
