#pragma once
// The one argument reader of the script bindings: every native function that scripts call reads
// its arguments through a ScriptArgs over the engine's (argc, argv), by position. Called by the
// velto_native rows, the WebGL binding, the DOM and image bindings and the engine's own
// functions; calls JsUtil and the typed-array views.
//
// Rules every conversion keeps:
// - An argument past the count converts as undefined would (a string gives "undefined").
// - A conversion whose valueOf or toString throws gives the conversion of undefined (numbers 0,
//   strings "") and the exception goes nowhere: no binding throws into the script.
// - Numbers as the velto_native table and WebGL have always read them: int32 truncates toward
//   zero and keeps the low 32 bits (JS ToInt32 for every value within 64 bits; beyond, the
//   value saturates to 64 bits first, so Infinity gives -1; NaN, undefined and null give 0);
//   uint32 is the same bits unsigned; number gives NaN as 0; float32 narrows with
//   JsUtil::toFloat (NaN 0, beyond float's range the infinity of its sign).
//
// Order: convert numbers and strings first, take typed-array views last. A number argument's
// valueOf (or a string argument's toString) is script code, and it can detach an ArrayBuffer: a
// view taken before it ran would point at bytes the buffer no longer owns. A view taken after
// the conversions sees the detached buffer as empty. Debug builds check the order: a conversion
// that can run script after a view was taken from the same reader stops on an assertion.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/core/script/js_util.h"
#include "runtime/core/script/typed_arrays.h"

namespace velto {

class BoundObject;

class ScriptArgs {
public:
    ScriptArgs(JSContextRef ctx, size_t argc, const JSValueRef argv[]) : ctx_(ctx), argc_(argc), argv_(argv) {}

    JSContextRef context() const { return ctx_; }
    size_t count() const { return argc_; }
    bool has(size_t i) const { return i < argc_; }

    // The value as given, or undefined past the count.
    JSValueRef raw(size_t i) const;

    // ---- conversions that can run script (before any view) ----
    int32_t int32(size_t i) const;
    uint32_t uint32(size_t i) const;
    double number(size_t i) const;
    float float32(size_t i) const;
    // Byte offsets and sizes: truncated toward zero, saturated to 64 bits, NaN 0.
    int64_t int64(size_t i) const;
    // UTF-8 text of the value.
    std::string string(size_t i) const;
    // The text of a string argument; nullopt when the argument is missing or not a string.
    std::optional<std::string> stringIfString(size_t i) const;

    // ---- conversions that run no script ----
    bool boolean(size_t i) const;
    // The argument as an object, or null for a missing argument and any other value.
    JSObjectRef object(size_t i) const;
    // The native behind a bound script object of any class, or null (missing, null, undefined,
    // numbers, plain objects).
    BoundObject* boundNative(size_t i) const;

    // ---- typed-array views, after the conversions above (see the order rule) ----
    // View is TypedArrayView, Int32ArrayView, Float32ArrayView, WritableTypedArrayView or
    // Uint8ArrayView; a missing argument gives an empty view.
    template <typename View>
    View view(size_t i) const {
        viewTaken_ = true;
        return View(ctx_, raw(i));
    }

private:
    // Called by every conversion that can run script.
    void checkOrder() const;

    JSContextRef ctx_;
    size_t argc_;
    const JSValueRef* argv_;
    mutable bool viewTaken_ = false;
};

}  // namespace velto
