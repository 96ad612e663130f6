/*
 * Turns the arguments of a script call into C++ values by position, with JsUtil doing the
 * conversions. The number and string readers first pass checkOrder, then convert with a local
 * exception slot; handing JsUtil that slot also keeps it from printing the exception. The readers
 * that run no script skip the order check.
 */
#include "runtime/core/script/script_args.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/class_registry.h"

namespace velto {

JSValueRef ScriptArgs::raw(size_t i) const { return i < argc_ ? argv_[i] : JsUtil::makeUndefined(ctx_); }

BoundObject* ScriptArgs::boundNative(size_t i) const {
    if (!has(i)) return nullptr;
    JSValueRef value = argv_[i];
    if (!value) return nullptr;
    // The class test answers false for anything that is no object; only numbers and the
    // immediates are told apart before it, without an engine call (as BoundClass::nativeOf).
    if (JsUtil::fastPaths) {
        // The immediates lie below 16: null is 2, false 6, true 7 and undefined 10.
        const uint64_t b = JsUtil::bits(value);
        if (b < 16 || JsUtil::isBoxedNumber(b)) return nullptr;
    }
    if (!JSValueIsObjectOfClass(ctx_, value, BoundClass::root())) return nullptr;
    // The cast relies on the class test above, since an object of another class may keep something
    // else in its private pointer.
    return static_cast<BoundObject*>(JSObjectGetPrivate(toObjectRef(value)));
}

void ScriptArgs::checkOrder() const {
    assert(!viewTaken_ && "a script-running conversion after a typed-array view");
}

int32_t ScriptArgs::int32(size_t i) const {
    checkOrder();
    JSValueRef thrown = nullptr;
    return JsUtil::toInteger(ctx_, raw(i), &thrown);
}

uint32_t ScriptArgs::uint32(size_t i) const {
    checkOrder();
    JSValueRef thrown = nullptr;
    return JsUtil::toUnsigned(ctx_, raw(i), &thrown);
}

double ScriptArgs::number(size_t i) const {
    checkOrder();
    JSValueRef thrown = nullptr;
    const double d = JsUtil::toDouble(ctx_, raw(i), &thrown);
    // NaN is the one value that differs from itself, so it becomes 0 here.
    return d == d ? d : 0.0;
}

float ScriptArgs::float32(size_t i) const {
    checkOrder();
    JSValueRef thrown = nullptr;
    return JsUtil::toFloat(ctx_, raw(i), &thrown);
}

int64_t ScriptArgs::int64(size_t i) const {
    const double v = std::trunc(number(i));
    // As a double this literal rounds to 2^63, one past the largest int64, so >= catches the first
    // value whose cast would be undefined.
    if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

std::string ScriptArgs::string(size_t i) const {
    checkOrder();
    if (i >= argc_) return "undefined";
    JSValueRef thrown = nullptr;
    return JsUtil::toStdString(ctx_, argv_[i], &thrown);
}

std::optional<std::string> ScriptArgs::stringIfString(size_t i) const {
    if (i >= argc_ || !argv_[i] || !JSValueIsString(ctx_, argv_[i])) return std::nullopt;
    // The value is already a string, so no script runs, but string() still checks the order and
    // must precede views.
    return string(i);
}

bool ScriptArgs::boolean(size_t i) const { return JsUtil::toBool(ctx_, raw(i)); }

JSObjectRef ScriptArgs::object(size_t i) const {
    if (i >= argc_ || !JsUtil::isObject(ctx_, argv_[i])) return nullptr;
    return toObjectRef(argv_[i]);
}

}  // namespace velto
