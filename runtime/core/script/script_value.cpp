/*
 * Converts between engine values and a native tagged value made of a 64-bit payload, a 32-bit
 * length and a type word whose upper bits carry ownership flags. The from... factories settle
 * ownership when a value is built, by copying, adopting or adding a reference, and release()
 * undoes exactly that according to the type and flags. fromJsValue and fromJsValueAs bring script
 * values in, and toJsValue sends them out. JsArguments runs toJsValue over a whole argument list
 * and keeps the results alive while it exists. Buffers that release() frees must come from malloc.
 */
#include "runtime/core/script/script_value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/typed_arrays.h"

namespace velto {

namespace {

using T = ScriptValueType;

constexpr uint32_t kMaxLength = std::numeric_limits<uint32_t>::max();

// The double's bit pattern goes into the integer payload unchanged, so 1.0 is stored as
// 0x3FF0000000000000. memcpy does this without breaking the aliasing rules, and doubleOf is its
// exact inverse.
uint64_t bitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double doubleOf(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// ScriptValue typed codes (128-136) to the engine's typed-array types, and back.
int engineTypeOf(uint32_t type) {
    static constexpr int kTable[] = {kJsInt8Array,   kJsUint8Array,  kJsInt16Array,
                                     kJsUint16Array, kJsInt32Array,  kJsUint32Array,
                                     kJsFloat32Array, kJsFloat64Array, kJsArrayBuffer};
    return type >= T::Int8Array && type <= T::ArrayBuffer ? kTable[type - T::Int8Array] : kJsTypedNone;
}

uint32_t svTypeOf(int engineType) {
    // Indexed directly by the engine's type number, so the order must follow that enumeration.
    // Uint8Array stands twice because the clamped kind has no code of its own here; a clamped
    // array that comes in therefore goes back to script as a plain Uint8Array.
    static constexpr uint32_t kTable[] = {T::Int8Array,   T::Int16Array,  T::Int32Array,
                                          T::Uint8Array,  T::Uint8Array,  T::Uint16Array,
                                          T::Uint32Array, T::Float32Array, T::Float64Array,
                                          T::ArrayBuffer};
    return engineType >= 0 && engineType <= kJsArrayBuffer ? kTable[engineType] : T::Undefined;
}

}  // namespace

ScriptValue& ScriptValue::operator=(ScriptValue&& other) noexcept {
    // Self-assignment must be skipped, because release() would destroy the very value about to be
    // taken. The source ends up Undefined with no payload, so releasing it later frees nothing
    // twice.
    if (this != &other) {
        release();
        payload_ = other.payload_, length_ = other.length_, typeWord_ = other.typeWord_;
        other.payload_ = 0, other.length_ = 0, other.typeWord_ = T::Undefined;
    }
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Construction

ScriptValue ScriptValue::number(double d) { return {bitsOf(d), 0, T::Number}; }
ScriptValue ScriptValue::boolean(bool b) { return {b ? 1u : 0u, 0, T::Boolean}; }
// Only the reference is stored, with no protection from the collector; the caller must keep the
// value reachable for as long as this one is used.
ScriptValue ScriptValue::jsValue(JSValueRef v) { return {JsUtil::bits(v), 0, T::JsValue}; }
// A negative index survives the trip: -1 is held as 0xFFFFFFFF and toJsValue casts it back to -1.
ScriptValue ScriptValue::internedName(int index) { return {uint32_t(index), 0, T::InternedName}; }
// Nothing is checked, copied or referenced. The type word must tell the truth about ownership,
// since release() acts on it.
ScriptValue ScriptValue::fromFields(uint64_t payload, uint32_t length, uint32_t typeWord) {
    return {payload, length, typeWord};
}

ScriptValue ScriptValue::fromString(const char* text, bool adopt) {
    // A null pointer becomes script null, not an empty string.
    if (!text) return {0, 0, T::Object};
    return fromBytes(text, std::strlen(text), adopt);
}

ScriptValue ScriptValue::fromBytes(const char* bytes, size_t length, bool adopt) {
    if (!bytes) return {0, 0, T::Object};
    if (uint64_t(length) > kMaxLength) {
        // The length field cannot describe it; an empty text is the safe answer.
        if (adopt) std::free(const_cast<char*>(bytes));
        // The block may just have been freed, so the literal takes its place, and adopt is cleared
        // to send it through the copying path; otherwise release() would free a literal.
        bytes = "";
        length = 0;
        adopt = false;
    }
    if (adopt) return {reinterpret_cast<uint64_t>(bytes), uint32_t(length), T::String};
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) std::abort();
    if (length) std::memcpy(copy, bytes, length);
    copy[length] = 0;
    return {reinterpret_cast<uint64_t>(copy), uint32_t(length), T::String};
}

ScriptValue ScriptValue::fromObject(BoundObject* native, bool adopt) {
    if (!native) return {0, 0, T::Object};
    if (!adopt) native->addRef();
    return {reinterpret_cast<uint64_t>(native), 0, T::Object};
}

// Adopting takes over both the malloc block and one reference per non-null entry. Without it the
// block is copied and each entry gains a reference. An empty result keeps the array type, so
// script receives an empty array and not null.
ScriptValue ScriptValue::fromObjectArray(BoundObject* const* natives, uint32_t count, bool adopt) {
    constexpr uint32_t kWord = T::ObjectArray | T::OwnedArray;
    if (count == 0 || !natives) {
        if (adopt) std::free(const_cast<BoundObject**>(natives));
        return {0, 0, kWord};
    }
    if (adopt) return {reinterpret_cast<uint64_t>(natives), count, kWord};
    auto** copy = static_cast<BoundObject**>(std::malloc(sizeof(BoundObject*) * count));
    if (!copy) std::abort();
    for (uint32_t i = 0; i < count; ++i) {
        copy[i] = natives[i];
        if (copy[i]) copy[i]->addRef();
    }
    return {reinterpret_cast<uint64_t>(copy), count, kWord};
}

ScriptValue ScriptValue::fromTypedData(uint32_t type, const void* data, uint64_t byteLength, bool adopt) {
    size_t size = elementSize(type);
    // Division rounds down to whole elements: 10 bytes of Float32Array give 2 elements, and the
    // last 2 bytes are not copied. An unknown type has size 0 and ends as Undefined.
    uint64_t elements = size ? byteLength / size : 0;
    if (!size || !data || elements == 0 || elements > kMaxLength) {
        if (adopt) std::free(const_cast<void*>(data));
        return {0, 0, (size ? type : uint32_t(T::Undefined)) | (size ? uint32_t(T::OwnedArray) : 0u)};
    }
    if (adopt) return {reinterpret_cast<uint64_t>(data), uint32_t(elements), type | T::OwnedArray};
    void* copy = std::malloc(size_t(elements * size));
    if (!copy) std::abort();
    std::memcpy(copy, data, size_t(elements * size));
    return {reinterpret_cast<uint64_t>(copy), uint32_t(elements), type | T::OwnedArray};
}

// ---------------------------------------------------------------------------------------------
// Inspection

size_t ScriptValue::elementSize(uint32_t type) {
    // The mask drops the ownership flags, so a full type word may be passed. A result of 0 also
    // means "not a typed array".
    switch (type & 0xff) {
    case T::Int8Array:
    case T::Uint8Array:
    case T::ArrayBuffer: return 1;
    case T::Int16Array:
    case T::Uint16Array: return 2;
    case T::Int32Array:
    case T::Uint32Array:
    case T::Float32Array: return 4;
    case T::Float64Array: return 8;
    default: return 0;
    }
}

double ScriptValue::asNumber() const { return type() == T::Number ? doubleOf(payload_) : 0; }

// Unlike asNumber, this parses strings: "12px" gives 12 and "abc" gives 0. Booleans and objects
// give 0.
double ScriptValue::toDouble() const {
    switch (type()) {
    case T::Number: return doubleOf(payload_);
    case T::String: return payload_ ? std::strtod(stringData(), nullptr) : 0;
    default: return 0;
    }
}

// These are not script's truth rules: a string is false whatever its text, and an empty typed or
// object array is false too.
bool ScriptValue::toBool() const {
    uint32_t t = type();
    if (t == T::Boolean) return payload_ != 0;
    if (t == T::Number) return doubleOf(payload_) != 0;
    if (t == T::String) return false;
    if (isTyped() || t == T::ObjectArray) return length_ != 0;
    return payload_ != 0;
}

std::string ScriptValue::toString() const {
    switch (type()) {
    case T::Undefined: return "undefined";
    case T::Number: {
        // The largest double prints as 309 digits, a point and 6 decimals, which fits with room to
        // spare. Whole numbers keep their decimals, so 1 becomes "1.000000".
        char text[512];
        std::snprintf(text, sizeof text, "%lf", doubleOf(payload_));
        return text;
    }
    case T::Boolean: return payload_ ? "true" : "false";
    case T::String: return payload_ ? std::string(stringData(), length_) : std::string();
    case T::Object: return payload_ ? "[Object]" : "null";
    default: return {};
    }
}

// Widened before multiplying, as 2^32 - 1 elements of 8 bytes exceed 32 bits.
uint64_t ScriptValue::byteLength() const { return isTyped() ? uint64_t(length_) * elementSize(type()) : 0; }

void ScriptValue::release() {
    uint32_t t = type();
    uint64_t payload = payload_;
    uint32_t length = length_;
    bool borrowed = isBorrowed();
    // The fields are cleared before any reference is dropped, so if dropRef leads back to this
    // value, it is already empty and nothing is released twice.
    payload_ = 0, length_ = 0, typeWord_ = T::Undefined;
    if (t == T::Undefined || payload == 0) return;
    if (t == T::Object) {
        reinterpret_cast<BoundObject*>(payload)->dropRef();
    } else if (t == T::String) {
        std::free(reinterpret_cast<void*>(payload));
    } else if (t == T::ObjectArray || (t >= T::Int8Array && t <= T::ArrayBuffer)) {
        if (length == 0) return;
        if (t == T::ObjectArray) {
            auto** natives = reinterpret_cast<BoundObject**>(payload);
            for (uint32_t i = 0; i < length; ++i)
                if (natives[i]) natives[i]->dropRef();
        }
        // The borrowed flag spares only the block; the references held by an object array's
        // entries have been dropped either way.
        if (!borrowed) std::free(reinterpret_cast<void*>(payload));
    }
}

// ---------------------------------------------------------------------------------------------
// Conversion

JSValueRef ScriptValue::toJsValue(JSContextRef ctx) const {
    // The result is not protected, so the caller must keep it reachable until script has it.
    uint32_t t = type();
    switch (t) {
    case T::Number: return JsUtil::makeNumber(ctx, doubleOf(payload_));
    case T::Boolean: return JsUtil::makeBool(ctx, payload_ != 0);
    case T::String:
        return payload_ ? JsUtil::makeStringValue(ctx, stringData(), length_) : JsUtil::makeStringValue(ctx, "", 0);
    case T::Object:
        return payload_ ? BoundObject::getJsObject(ctx, reinterpret_cast<BoundObject*>(payload_)) : JsUtil::makeNull(ctx);
    case T::InternedName: {
        JSStringRef name = InternedNames::get(int32_t(uint32_t(payload_)));
        return name ? JSValueMakeString(ctx, name) : JsUtil::makeUndefined(ctx);
    }
    case T::JsValue: return payload_ ? reinterpret_cast<JSValueRef>(payload_) : JsUtil::makeUndefined(ctx);
    case T::ObjectArray: {
        BoundObject* const* natives = objects();
        uint32_t n = payload_ ? length_ : 0;
        // Up to 8 wrappers wait in a stack array, where the collector's scan of the stack finds
        // them while later ones are still being made.
        if (n <= 8) {
            JSValueRef values[8];
            for (uint32_t i = 0; i < n; ++i) values[i] = BoundObject::getJsObject(ctx, natives[i]);
            JsHandle array = JsHandle::makeArray(ctx, n, values);
            return array.value ? array.value : JsUtil::makeNull(ctx);
        }
        // Filled in place, so that every element is reachable from a stack-held array.
        JsHandle array = JsHandle::makeArray(ctx, 0, nullptr);
        if (!array.value) return JsUtil::makeNull(ctx);
        for (uint32_t i = 0; i < n; ++i) array.setPropertyAtIndex(i, BoundObject::getJsObject(ctx, natives[i]));
        return array.value;
    }
    default:
        if (isTyped()) {
            JSValueRef made = JsUtil::makeTypedArray(ctx, engineTypeOf(t), data(), byteLength(), isBorrowed());
            return made ? made : JsUtil::makeNull(ctx);
        }
        return JsUtil::makeUndefined(ctx);
    }
}

namespace {

// A typed value over the bytes of a script typed array: borrowed in place, or an adopted copy.
ScriptValue typedValue(JSContextRef ctx, JSObjectRef object, int engineType, uint32_t svType) {
    // svType must be a typed-array code, because any other has element size 0 and would be the
    // divisor below.
    JsTypedBytes bytes = JsUtil::typedArrayBytes(ctx, object, engineType);
    uint64_t count = bytes.byteLength / ScriptValue::elementSize(svType);
    if (!bytes.data || count == 0 || count > kMaxLength) {
        if (bytes.owned) std::free(bytes.data);
        return ScriptValue::fromFields(0, 0, svType | T::Borrowed);
    }
    // Borrowed bytes belong to the script array, so the value is valid only while that array and
    // its storage last. Owned bytes are freed by release().
    uint32_t flag = bytes.owned ? uint32_t(T::OwnedArray) : uint32_t(T::Borrowed);
    return ScriptValue::fromFields(reinterpret_cast<uint64_t>(bytes.data), uint32_t(count), svType | flag);
}

}  // namespace

ScriptValue ScriptValue::fromJsValue(JSContextRef ctx, JSValueRef v) {
    if (!v) return {};
    switch (JsUtil::getType(ctx, v)) {
    case kJSTypeNull: return {0, 0, T::Object};
    case kJSTypeBoolean: return boolean(JsUtil::toBool(ctx, v));
    case kJSTypeNumber: {
        double d = JsUtil::toDouble(ctx, v);
        // Only NaN differs from itself, so native code receives 0 in its place.
        return number(d != d ? 0.0 : d);
    }
    case kJSTypeString: return fromString(JsUtil::toStdString(ctx, v));
    case kJSTypeObject: {
        // Typed arrays are objects as well, so they must be recognised before the bound-object
        // lookup.
        int engineType = JsUtil::typedArrayType(ctx, v);
        if (engineType != kJsTypedNone) return typedValue(ctx, toObjectRef(v), engineType, svTypeOf(engineType));
        return fromObject(BoundObject::fromJsValue(ctx, v), true);
    }
    default:
        // undefined, symbols, BigInt and whatever the engine adds later
        return {};
    }
}

// The caller's expected type decides the conversion here, not the script value's own. Where a
// array type does not fit, the result is an empty value of that type, so callers can rely on the
// type and read length 0.
ScriptValue ScriptValue::fromJsValueAs(int expected, JSContextRef ctx, JSValueRef v) {
    switch (expected) {
    case T::Any: return fromJsValue(ctx, v);
    case T::Number: {
        double d = v ? JsUtil::toDouble(ctx, v) : 0.0;
        return number(d != d ? 0.0 : d);
    }
    case T::Boolean: return boolean(JsUtil::toBool(ctx, v));
    case T::String: return fromString(JsUtil::toStdString(ctx, v));
    case T::Object: return fromObject(BoundObject::fromJsValue(ctx, v), true);
    case T::JsValue: return jsValue(v);
    case T::ObjectArray: {
        if (!JsUtil::isArray(ctx, v)) return fromObjectArray(nullptr, 0, false);
        JsHandle array(ctx, v);
        // Read once, and used for both the block size and the loop, so an array that changes while
        // its elements are fetched cannot overrun the block.
        uint64_t n = JsUtil::toUnsigned(ctx, array.getProperty(InternedNames::get(InternedNames::kLength)).value);
        // A script can give any array a length up to 2^32 - 1; a copy that large is refused.
        if (n == 0 || n > kMaxPlainArrayElements) return fromObjectArray(nullptr, 0, false);
        auto** natives = static_cast<BoundObject**>(std::malloc(sizeof(BoundObject*) * size_t(n)));
        // The size comes from script, so a failed allocation yields an empty array instead of
        // aborting as the factories do.
        if (!natives) return fromObjectArray(nullptr, 0, false);
        for (uint64_t i = 0; i < n; ++i)
            natives[i] = BoundObject::fromJsValue(ctx, array.getPropertyAtIndex(unsigned(i)).value);
        return fromObjectArray(natives, uint32_t(n), true);
    }
    default: break;
    }
    if (expected >= int(T::Int8Array) && expected <= int(T::ArrayBuffer)) {
        int want = engineTypeOf(uint32_t(expected));
        int engineType = JsUtil::typedArrayType(ctx, v);
        // The kinds must match exactly, except that a clamped array passes for Uint8Array, having
        // the same one-byte elements. An Int32Array offered as Float32Array is refused.
        bool match = engineType == want || (want == kJsUint8Array && engineType == kJsUint8ClampedArray);
        if (!match) return {0, 0, uint32_t(expected) | T::Borrowed};
        return typedValue(ctx, toObjectRef(v), engineType, uint32_t(expected));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// JsArguments

JsArguments::JsArguments(JSContextRef ctx, size_t count, const ScriptValue* args) : context_(ctx), count_(count) {
    // Short lists stay unprotected inside the object itself, which works only while the object
    // lives on the stack, where the collector looks.
    if (count <= kInline) {
        for (size_t i = 0; i < count; ++i) inline_[i] = args[i].toJsValue(ctx);
        return;
    }
    heap_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        JSValueRef v = args[i].toJsValue(ctx);
        // The vector's storage is not scanned by the collector, so each value is protected at
        // once, before converting the next one can trigger a collection.
        JSValueProtect(ctx, v);
        heap_.push_back(v);
    }
}

JsArguments::~JsArguments() {
    // Balances the constructor's protection one for one; short lists leave heap_ empty. The
    // context must still be alive here.
    for (JSValueRef v : heap_) JSValueUnprotect(context_, v);
}

}  // namespace velto
