#pragma once
// ScriptValue: the 16-byte tagged value in which native code hands arguments to script functions
// and receives their results without holding engine objects: numbers, booleans, strings (malloc
// UTF-8), natives (one plain reference), engine values, arrays of natives and typed data. It is
// converted to an engine value only as it crosses into a call, and back as soon as a result
// returns. Used by bound objects, services and bindings; calls JsUtil, BoundObject and the
// JavaScriptCore C API.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

class BoundObject;

// Type codes (bits 0-7 of the type word) and the two flags.
struct ScriptValueType {
    enum : uint32_t {
        Any = 0,  // as an expected type only
        Undefined = 1,
        Number = 2,
        Boolean = 3,
        String = 4,
        Object = 5,
        InternedName = 6,
        JsValue = 9,
        ObjectArray = 112,
        Int8Array = 128,
        Uint8Array = 129,
        Int16Array = 130,
        Uint16Array = 131,
        Int32Array = 132,
        Uint32Array = 133,
        Float32Array = 134,
        Float64Array = 135,
        ArrayBuffer = 136,
        // Set on every value made by fromTypedData and fromObjectArray; no operation tests it.
        OwnedArray = 0x100,
        // The payload points into storage someone else owns (a script array's bytes); release
        // does not free it, and the value must not outlive the call that made it.
        Borrowed = 0x200,
    };
};

// The expected type of a native-to-script call whose result is dropped.
inline constexpr int kIgnoreResult = ScriptValueType::Undefined;

class ScriptValue {
public:
    ScriptValue() = default;  // Undefined
    ScriptValue(ScriptValue&& other) noexcept : payload_(other.payload_), length_(other.length_), typeWord_(other.typeWord_) {
        other.payload_ = 0, other.length_ = 0, other.typeWord_ = ScriptValueType::Undefined;
    }
    ScriptValue& operator=(ScriptValue&& other) noexcept;
    ScriptValue(const ScriptValue&) = delete;
    ScriptValue& operator=(const ScriptValue&) = delete;
    ~ScriptValue() { release(); }

    // ---- Construction ----
    static ScriptValue number(double d);
    static ScriptValue boolean(bool b);
    static ScriptValue jsValue(JSValueRef v);
    static ScriptValue internedName(int index);
    // Null text gives the null object. With adopt the malloc'ed text is taken over.
    static ScriptValue fromString(const char* text, bool adopt = false);
    static ScriptValue fromString(std::string_view text) { return fromBytes(text.data(), text.size(), false); }
    static ScriptValue fromBytes(const char* bytes, size_t length, bool adopt = false);
    // Raises the native's refCount unless adopt; null gives the null object.
    static ScriptValue fromObject(BoundObject* native, bool adopt = false);
    static ScriptValue fromObjectArray(BoundObject* const* natives, uint32_t count, bool adopt = false);
    // Typed data of byteLength bytes; the length field is the element count (whole elements
    // only). With adopt the malloc'ed bytes are taken over.
    static ScriptValue fromTypedData(uint32_t type, const void* data, uint64_t byteLength, bool adopt = false);
    // A value built by hand from its three fields (the caller makes it consistent).
    static ScriptValue fromFields(uint64_t payload, uint32_t length, uint32_t typeWord);

    // ---- Inspection ----
    uint32_t type() const { return typeWord_ & 0xff; }
    uint32_t typeWord() const { return typeWord_; }
    uint32_t length() const { return length_; }
    uint64_t payload() const { return payload_; }
    bool isBorrowed() const { return (typeWord_ & ScriptValueType::Borrowed) != 0; }
    bool isTyped() const { return type() >= ScriptValueType::Int8Array && type() <= ScriptValueType::ArrayBuffer; }
    bool isUndefined() const { return type() == ScriptValueType::Undefined; }
    bool isNullObject() const { return type() == ScriptValueType::Object && payload_ == 0; }

    double asNumber() const;
    const char* stringData() const { return reinterpret_cast<const char*>(payload_); }
    BoundObject* object() const { return type() == ScriptValueType::Object ? reinterpret_cast<BoundObject*>(payload_) : nullptr; }
    BoundObject* const* objects() const { return reinterpret_cast<BoundObject* const*>(payload_); }
    void* data() const { return reinterpret_cast<void*>(payload_); }
    JSValueRef engineValue() const { return type() == ScriptValueType::JsValue ? reinterpret_cast<JSValueRef>(payload_) : nullptr; }

    double toDouble() const;
    bool toBool() const;
    std::string toString() const;
    uint64_t byteLength() const;
    static size_t elementSize(uint32_t type);

    // Frees what the value owns and leaves it Undefined; running it twice does nothing more.
    void release();

    // ---- Conversion ----
    JSValueRef toJsValue(JSContextRef ctx) const;
    static ScriptValue fromJsValue(JSContextRef ctx, JSValueRef v);
    static ScriptValue fromJsValueAs(int expected, JSContextRef ctx, JSValueRef v);

private:
    ScriptValue(uint64_t payload, uint32_t length, uint32_t typeWord)
        : payload_(payload), length_(length), typeWord_(typeWord) {}

    uint64_t payload_ = 0;
    uint32_t length_ = 0;
    uint32_t typeWord_ = ScriptValueType::Undefined;
};
static_assert(sizeof(ScriptValue) == 16, "ScriptValue is 16 bytes");

// Script values converted for one call: eight on the stack; above eight on the heap, where
// each one is protected until the call is over (the collector does not look there).
class JsArguments {
public:
    JsArguments(JSContextRef ctx, size_t count, const ScriptValue* args);
    ~JsArguments();
    JsArguments(const JsArguments&) = delete;
    JsArguments& operator=(const JsArguments&) = delete;

    const JSValueRef* data() const { return count_ <= kInline ? inline_ : heap_.data(); }
    size_t size() const { return count_; }

private:
    static constexpr size_t kInline = 8;
    JSContextRef context_;
    size_t count_;
    JSValueRef inline_[kInline];
    std::vector<JSValueRef> heap_;
};

}  // namespace velto
