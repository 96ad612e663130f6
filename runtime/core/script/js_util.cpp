/*
 * Tests, makes and converts JavaScriptCore values, working straight on the engine's 64-bit value
 * bits when their layout is known and through the C API otherwise. probeEncoding learns that
 * layout and sets fastPaths, numberTagWord and doubleEncodeOffset, which the type tests, makers
 * and number conversions then share. JsHandle pairs a value with its context and builds property
 * access and calls on those helpers, giving a handle with a null value when a lookup or call
 * fails. Methods with an exception slot generally fill it, and the report functions print
 * exceptions to stdout as formatted text.
 */
#include "runtime/core/script/js_util.h"

#include <cfloat>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/util/text_encoding.h"

namespace velto {

namespace {

// A quiet NaN with the sign bit clear and no payload bits besides the quiet one.
constexpr uint64_t kPureNaNBits = 0x7ff8000000000000ull;

// Truncates toward zero into 64 bits, saturating; NaN gives 0.
int64_t truncateSaturating(double d) {
    // NaN must go first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (d != d) return 0;
    // The literal rounds to 2^63 as a double, so this catches the first value int64_t cannot hold.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

double toDoubleSlow(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    if (!v) return 0;
    switch (JSValueGetType(ctx, v)) {
    case kJSTypeUndefined:
    case kJSTypeNull:
        return 0;
    case kJSTypeBoolean:
        return JSValueToBoolean(ctx, v) ? 1 : 0;
    default:
        return JSValueToNumber(ctx, v, exception);
    }
}

// Made by isArray on first use and kept for later calls.
JSStringRef gArrayName = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoding

void JsUtil::probeEncoding(JSContextRef ctx) {
    fastPaths = false;
    uint64_t zero = bits(JSValueMakeNumber(ctx, 0.0));
    // The number 0 is boxed as an integer, so its upper word is the bare integer tag and its lower
    // word is zero.
    numberTagWord = uint32_t(zero >> 32);
    // With a tag that is a run of ones from the top bit down, the XOR leaves its lowest one:
    // 0xFFFE000000000000 shifted is 0xFFFC000000000000, and the result is 0x0002000000000000. The
    // power-of-two test below confirms that a single bit was left.
    doubleEncodeOffset = zero ^ (zero << 1);
    // The probe is only trusted when it describes what the engine itself makes.
    bool fits = numberTagWord != 0 && (zero & 0xffffffffu) == 0 && doubleEncodeOffset != 0 &&
                (doubleEncodeOffset & (doubleEncodeOffset - 1)) == 0 &&
                bits(JSValueMakeNull(ctx)) == kNull && bits(JSValueMakeUndefined(ctx)) == kUndefined &&
                bits(JSValueMakeBoolean(ctx, true)) == kTrue &&
                bits(JSValueMakeBoolean(ctx, false)) == kFalse;
    if (fits) {
        // Must be on before the samples are compared, because makeNumber would otherwise call the
        // API and the engine would be checked against itself.
        fastPaths = true;
        // These cover both int32 limits, a fraction, negative zero (which has to stay a double), a
        // value past 32 bits, very large and very small magnitudes, and infinity.
        const double samples[] = {1.0, -1.0, 0.5, -0.0, 2147483647.0, -2147483648.0,
                                  4294967296.0, 1e300, -1e-300, std::numeric_limits<double>::infinity()};
        for (double d : samples) {
            JSValueRef ours = makeNumber(ctx, d);
            JSValueRef theirs = JSValueMakeNumber(ctx, d);
            if (bits(ours) != bits(theirs) || !isBoxedNumber(bits(theirs)) ||
                (JSValueToNumber(ctx, ours, nullptr) != d && d == d)) {
                fits = false;
                break;
            }
        }
        // NaN needs its own check, as it never compares equal to itself: the engine's NaN has to
        // be boxed as a double and match ours bit for bit.
        uint64_t nan = bits(JSValueMakeNumber(ctx, std::numeric_limits<double>::quiet_NaN()));
        if (!isBoxedNumber(nan) || isBoxedInt(nan) || bits(makeNumber(ctx, std::nan(""))) != nan) fits = false;
    }
    fastPaths = fits;
}

JSType JsUtil::getType(JSContextRef ctx, JSValueRef v) {
    uint64_t b = bits(v);
    // A null pointer counts as script null, so callers need no check of their own before asking
    // for a type.
    if (b == kNoValue) return kJSTypeNull;
    if (fastPaths) {
        if (isBoxedNumber(b)) return kJSTypeNumber;
        // Below 16 lie the constants. Null and the booleans are picked out and what remains is
        // taken as undefined; strings and objects go on to the API.
        if (b < 16) {
            if (b == kNull) return kJSTypeNull;
            if (b == kTrue || b == kFalse) return kJSTypeBoolean;
            return kJSTypeUndefined;
        }
    }
    return JSValueGetType(ctx, v);
}

// A null pointer is not undefined here, although isNullish accepts it, because getType reports it
// as null.
bool JsUtil::isUndefined(JSContextRef ctx, JSValueRef v) { return v && getType(ctx, v) == kJSTypeUndefined; }

bool JsUtil::isNullish(JSContextRef ctx, JSValueRef v) {
    JSType t = getType(ctx, v);
    return t == kJSTypeNull || t == kJSTypeUndefined;
}

bool JsUtil::isNumber(JSContextRef ctx, JSValueRef v) {
    if (!v) return false;
    if (fastPaths) return isBoxedNumber(bits(v));
    return JSValueIsNumber(ctx, v);
}

bool JsUtil::isObject(JSContextRef ctx, JSValueRef v) {
    uint64_t b = bits(v);
    if (b == kNoValue) return false;
    // Numbers and constants are turned away without an engine call; only the remaining values need
    // the API to tell objects from strings and the like.
    if (fastPaths && (b < 16 || isBoxedNumber(b))) return false;
    return JSValueIsObject(ctx, v);
}

// The handle keeps the context even when v is not an object, so later calls on it can still
// report.
JsHandle JsUtil::asObject(JSContextRef ctx, JSValueRef v) { return {ctx, isObject(ctx, v) ? v : nullptr}; }

bool JsUtil::isArray(JSContextRef ctx, JSValueRef v) {
    if (!isObject(ctx, v)) return false;
    if (hasArrayApi) return JSValueIsArray(ctx, v);
    if (!gArrayName) gArrayName = JSStringCreateWithUTF8CString("Array");
    // Without the array API this is an instanceof test against the current global's Array, so an
    // array created under another global object is not recognised.
    JSValueRef ctor = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), gArrayName, nullptr);
    if (!isObject(ctx, ctor)) return false;
    return JSValueIsInstanceOfConstructor(ctx, v, toObjectRef(ctor), nullptr);
}

bool JsUtil::isFunction(JSContextRef ctx, JSValueRef v) {
    // The object test comes first because toObjectRef only makes sense for a value that is an
    // object.
    return isObject(ctx, v) && JSObjectIsFunction(ctx, toObjectRef(v));
}

JSValueRef JsUtil::makeNumber(JSContextRef ctx, double d) {
    if (!fastPaths) return JSValueMakeNumber(ctx, d);
    // The range test guards the cast, which is undefined outside int32; NaN fails it as well and
    // goes on to the double route.
    if (d >= -2147483648.0 && d <= 2147483647.0) {
        int32_t i = int32_t(d);
        // Negative zero equals 0, so only the sign bit keeps it out of the integer form. The
        // uint32_t conversion stops a negative integer's sign from spreading over the tag: -1
        // fills just the low word with FFFFFFFF.
        if (double(i) == d && !(i == 0 && std::signbit(d)))
            return fromBits((uint64_t(numberTagWord) << 32) | uint32_t(i));
    }
    uint64_t raw;
    if (d != d) {
        // Every NaN is boxed as the one pure NaN: another bit pattern could, once offset, leave
        // the number range and read as a cell pointer.
        raw = kPureNaNBits;
    } else {
        std::memcpy(&raw, &d, sizeof raw);
    }
    // The offset shifts the double's bits into the number range: with 0x0002000000000000, 0.5 goes
    // from 0x3FE0000000000000 to 0x3FE2000000000000.
    return fromBits(raw + doubleEncodeOffset);
}

JSValueRef JsUtil::makeBool(JSContextRef ctx, bool b) {
    if (fastPaths) return fromBits(b ? kTrue : kFalse);
    return JSValueMakeBoolean(ctx, b);
}

JSValueRef JsUtil::makeUndefined(JSContextRef ctx) {
    if (fastPaths) return fromBits(kUndefined);
    return JSValueMakeUndefined(ctx);
}

JSValueRef JsUtil::makeNull(JSContextRef ctx) {
    if (fastPaths) return fromBits(kNull);
    return JSValueMakeNull(ctx);
}

bool JsUtil::toBool(JSContextRef ctx, JSValueRef v) {
    uint64_t b = bits(v);
    if (b == kNoValue) return false;
    if (fastPaths) {
        // Boxed integers also pass isBoxedNumber, so they have to be taken out first; unboxDouble
        // would misread them.
        if (isBoxedInt(b)) return uint32_t(b) != 0;
        if (isBoxedNumber(b)) {
            double d = unboxDouble(b);
            // Both zeros and NaN are false, as in script.
            return d != 0 && d == d;
        }
        if (b < 16) return b == kTrue;
    }
    return JSValueToBoolean(ctx, v);
}

double JsUtil::toDouble(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    uint64_t b = bits(v);
    if (fastPaths) {
        if (isBoxedInt(b)) return double(int32_t(uint32_t(b)));
        if (isBoxedNumber(b)) return unboxDouble(b);
        if (b < 16) return b == kTrue ? 1.0 : 0.0;
        return JSValueToNumber(ctx, v, exception);
    }
    return toDoubleSlow(ctx, v, exception);
}

float JsUtil::toFloat(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    const double d = toDouble(ctx, v, exception);
    // NaN becomes 0, so callers do not get a NaN. Larger magnitudes are turned into infinities by
    // hand because an out-of-range double to float cast is undefined.
    if (d != d) return 0.0f;
    if (d > double(FLT_MAX)) return INFINITY;
    if (d < -double(FLT_MAX)) return -INFINITY;
    return float(d);
}

int32_t JsUtil::toInteger(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    uint64_t b = bits(v);
    if (fastPaths) {
        if (isBoxedInt(b)) return int32_t(uint32_t(b));
        if (b < 16) return b == kTrue ? 1 : 0;
        double d = isBoxedNumber(b) ? unboxDouble(b) : JSValueToNumber(ctx, v, exception);
        // Truncates to 64 bits and keeps the low 32: 4294967297 gives 1 and 3000000000 gives
        // -1294967296. Saturated values lose their size too, so 1e300 gives -1, unlike script's
        // own ToInt32, which gives 0.
        return int32_t(uint32_t(uint64_t(truncateSaturating(d))));
    }
    return int32_t(uint32_t(uint64_t(truncateSaturating(toDoubleSlow(ctx, v, exception)))));
}

uint32_t JsUtil::toUnsigned(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    // Same bits, read unsigned: -1 gives 4294967295, and 3000000000 comes back unchanged.
    return uint32_t(toInteger(ctx, v, exception));
}

// ---------------------------------------------------------------------------------------------
// Strings

JSStringRef JsUtil::createString(const char* utf8, size_t length) {
    if (!utf8) return JSStringCreateWithCharacters(nullptr, 0);
    // npos means the text ends at its NUL; with an explicit length, NULs inside the text are kept.
    if (length == std::string::npos) length = std::strlen(utf8);
    bool ascii = true;
    for (size_t i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
    // Short ASCII text is widened in a stack buffer, since each byte is already its UTF-16 unit.
    // The limit keeps the length within units; anything else goes through the decoder.
    if (ascii && length < 256) {
        JSChar units[256];
        for (size_t i = 0; i < length; ++i) units[i] = JSChar(utf8[i]);
        return JSStringCreateWithCharacters(units, length);
    }
    std::u16string units = utf8ToUtf16(utf8, length);
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

JSValueRef JsUtil::makeStringValue(JSContextRef ctx, const char* utf8, size_t length) {
    JSStringRef s = createString(utf8, length);
    JSValueRef v = JSValueMakeString(ctx, s);
    JSStringRelease(s);
    return v;
}

JSStringRef JsUtil::toStringCopy(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    // A null pointer therefore reads as the text "undefined".
    if (!v) v = makeUndefined(ctx);
    JSValueRef thrown = nullptr;
    JSStringRef s = JSValueToStringCopy(ctx, v, &thrown);
    if (s && !thrown) return s;
    if (s) JSStringRelease(s);
    if (exception) {
        *exception = thrown;
    } else {
        JsUtil::reportFailure(ctx, "Failed toString", thrown);
    }
    // Retaining the shared empty string gives the caller a reference to release on failure just as
    // on success, so callers release the result without a null check.
    return JSStringRetain(InternedNames::get(InternedNames::kEmpty));
}

std::string JsUtil::toUtf8(JSStringRef s) {
    if (!s) return {};
    return utf16ToUtf8(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(s)), JSStringGetLength(s));
}

std::string JsUtil::toStdString(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    JSStringRef s = toStringCopy(ctx, v, exception);
    std::string out = toUtf8(s);
    JSStringRelease(s);
    return out;
}

std::string JsUtil::toJsonString(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    if (!v) v = makeUndefined(ctx);
    JSValueRef thrown = nullptr;
    JSStringRef s = JSValueCreateJSONString(ctx, v, 0, &thrown);
    if (thrown) {
        if (s) JSStringRelease(s);
        if (exception) *exception = thrown;
        return {};
    }
    // A value with no JSON form, such as undefined or a function, yields a null string without
    // throwing, and toUtf8 turns that into "".
    std::string out = toUtf8(s);
    if (s) JSStringRelease(s);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Exceptions

namespace {

// Non-zero while this thread is inside formatException, whose string conversions can fail and lead
// back to it through toStringCopy and reportFailure.
thread_local int gFormatNesting = 0;

// Reads object[name] without letting an exception escape; null when it throws.
JSValueRef readProperty(JSContextRef ctx, JSValueRef object, const char* name) {
    if (!JsUtil::isObject(ctx, object)) return nullptr;
    JSObjectRef o = toObjectRef(object);
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    JSValueRef thrown = nullptr;
    JSValueRef v = JSObjectGetProperty(ctx, o, key, &thrown);
    JSStringRelease(key);
    return thrown ? nullptr : v;
}

void appendStackLines(PrintfBuffer& out, std::string_view stack, int skip) {
    size_t pos = 0;
    while (pos < stack.size()) {
        size_t end = stack.find('\n', pos);
        if (end == std::string_view::npos) end = stack.size();
        std::string_view line = stack.substr(pos, end - pos);
        pos = end + 1;
        // An empty line ends the whole listing rather than being passed over.
        if (line.empty()) break;
        if (skip > 0) {
            --skip;
            continue;
        }
        size_t at = line.find('@');
        std::string l(line);
        if (at != std::string_view::npos) {
            // Overwriting the '@' with NUL splits the copy into two C strings, the function name
            // and the location after it.
            l[at] = 0;
            out.appendf("    at %s (%s)\n", l.c_str(), l.c_str() + at + 1);
        } else {
            out.appendf("    at %s\n", l.c_str());
        }
    }
}

}  // namespace

void JsUtil::formatException(JSContextRef ctx, JSValueRef exception, PrintfBuffer& out) {
    // The nested call writes only a marker and leaves the counter raised, which stops endless
    // recursion when an exception's own conversion throws.
    if (gFormatNesting++ != 0) {
        out.append("[!!recursive exception!!]\n");
        return;
    }
    out.clear();
    std::string text = toStdString(ctx, exception);
    out.appendf("%s\n", text.c_str());
    if (isObject(ctx, exception)) {
        JSValueRef name = readProperty(ctx, exception, "name");
        if (name && toStdString(ctx, name) == "SyntaxError") {
            JSValueRef url = readProperty(ctx, exception, "sourceURL");
            std::string urlText = url && !isUndefined(ctx, url) ? toStdString(ctx, url) : std::string();
            // A property that is missing or throws ends up as 0 here, since toUnsigned accepts a
            // null pointer.
            uint32_t line = toUnsigned(ctx, readProperty(ctx, exception, "line"));
            uint32_t column = toUnsigned(ctx, readProperty(ctx, exception, "column"));
            // Prints a line such as "a.js:3:7", and nothing when none of the three parts is known.
            if (!urlText.empty() || line != 0 || column != 0)
                out.appendf("%s:%d:%d\n", urlText.c_str(), int(line), int(column));
        }
        // An object without a stack (a thrown plain object) has no stack lines rather than the
        // line "at undefined".
        JSValueRef stack = readProperty(ctx, exception, "stack");
        if (stack && !isNullish(ctx, stack)) appendStackLines(out, toStdString(ctx, stack), 0);
    }
    // Set to zero, not decremented, because nested calls raised the count without lowering it
    // again.
    gFormatNesting = 0;
}

std::string JsUtil::exceptionText(JSContextRef ctx, JSValueRef exception) {
    PrintfBuffer buffer;
    formatException(ctx, exception, buffer);
    return std::string(buffer.view());
}

void JsUtil::captureStack(JSContextRef ctx, PrintfBuffer& out, int skip) {
    JSValueRef message = JSValueMakeString(ctx, InternedNames::get(InternedNames::kEmpty));
    // The error is never thrown; it is made just to read the stack the engine records on it. Lines
    // are appended to out, which is not cleared first as formatException does.
    JSObjectRef error = JSObjectMakeError(ctx, 1, &message, nullptr);
    if (!error) return;
    JSValueRef stack = readProperty(ctx, error, "stack");
    if (!stack || isNullish(ctx, stack)) return;
    appendStackLines(out, toStdString(ctx, stack), skip);
}

void JsUtil::reportException(JSContextRef ctx, JSValueRef exception) {
    // Lets reportFailure pass null when there was no exception, so that only its own line is
    // printed.
    if (!exception) return;
    PrintfBuffer buffer;
    formatException(ctx, exception, buffer);
    std::fwrite(buffer.c_str(), 1, buffer.length(), stdout);
    std::fflush(stdout);
}

void JsUtil::reportFailure(JSContextRef ctx, const char* line, JSValueRef exception) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    reportException(ctx, exception);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// Arrays and property lists

JSValueRef JsUtil::makeStringArray(JSContextRef ctx, const std::vector<std::string>& items) {
    JSValueRef thrown = nullptr;
    // The array is made first and filled in place, so that every string is reachable from a
    // stack-held object while the next one is made.
    JSObjectRef array = JSObjectMakeArray(ctx, 0, nullptr, &thrown);
    if (!array || thrown) {
        JsUtil::reportFailure(ctx, "Failed to make array.", thrown);
        return nullptr;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        JSObjectSetPropertyAtIndex(ctx, array, unsigned(i), makeStringValue(ctx, items[i]), &thrown);
        if (thrown) {
            JsUtil::reportFailure(ctx, "Failed to make array.", thrown);
            return nullptr;
        }
    }
    return array;
}

JSValueRef JsUtil::makeObjectIdArray(JSContextRef ctx, uint32_t n, BoundObject* const* natives,
                                     const int32_t* ids) {
    JSValueRef thrown = nullptr;
    JSObjectRef array = JSObjectMakeArray(ctx, 0, nullptr, &thrown);
    if (!array || thrown) JsUtil::reportFailure(ctx, "Failed to make array.", thrown);
    // The loop runs to the end even after a failure, because the function takes over one reference
    // from each non-null native and has to drop them all. A failed array or store only stops
    // further filling.
    for (uint32_t i = 0; i < n; ++i) {
        if (array && !thrown) {
            JSValueRef object = BoundObject::getJsObject(ctx, natives[i]);
            // Objects and ids alternate: two natives give [object0, id0, object1, id1]. A native
            // without a script object leaves null in its place, so the pairs stay aligned.
            JSObjectSetPropertyAtIndex(ctx, array, 2 * i, object ? object : makeNull(ctx), &thrown);
            if (!thrown) JSObjectSetPropertyAtIndex(ctx, array, 2 * i + 1, makeNumber(ctx, ids[i]), &thrown);
            if (thrown) JsUtil::reportFailure(ctx, "Failed to make array.", thrown);
        }
        // Dropped only after the script object has been fetched and stored, since this may be the
        // last reference.
        if (natives[i]) natives[i]->dropRef();
    }
    return thrown ? nullptr : array;
}

void JsUtil::getPropertyList(JSContextRef ctx, JSValueRef v,
                             std::vector<std::pair<std::string, ScriptValue>>& out) {
    // A value that is not an object leaves out as it was; for an object the old contents are
    // replaced.
    if (!isObject(ctx, v)) return;
    out.clear();
    JSObjectRef object = toObjectRef(v);
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
    size_t count = JSPropertyNameArrayGetCount(names);
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The name belongs to the names array and is not released here; releasing the array at the
        // end is enough.
        JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
        JSValueRef thrown = nullptr;
        JSValueRef value = JSObjectGetProperty(ctx, object, name, &thrown);
        if (thrown) {
            JsUtil::reportFailure(ctx, "Failed to get property", thrown);
            // A getter that throws is reported, but its name still gets an entry, so the list
            // covers all the enumerated names.
            value = nullptr;
        }
        out.emplace_back(toUtf8(name), ScriptValue::fromJsValue(ctx, value));
    }
    JSPropertyNameArrayRelease(names);
}

// ---------------------------------------------------------------------------------------------
// JsHandle

JSObjectRef JsHandle::object() const {
    // Checked on each call, as a handle may hold any value or none.
    return JsUtil::isObject(context, value) ? toObjectRef(value) : nullptr;
}

JsHandle JsHandle::makeObject(JSContextRef ctx) { return {ctx, JSObjectMake(ctx, nullptr, nullptr)}; }

JsHandle JsHandle::makeFunction(JSContextRef ctx, const char* name, JSObjectCallAsFunctionCallback callback) {
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    JSObjectRef f = JSObjectMakeFunctionWithCallback(ctx, s, callback);
    JSStringRelease(s);
    return {ctx, f};
}

JsHandle JsHandle::makeArray(JSContextRef ctx, size_t count, const JSValueRef* values) {
    JSValueRef thrown = nullptr;
    JSObjectRef array = JSObjectMakeArray(ctx, count, values, &thrown);
    if (thrown || !array) {
        JsUtil::reportException(ctx, thrown);
        return {ctx, nullptr};
    }
    return {ctx, array};
}

namespace {

void addFunctionRows(JSContextRef ctx, JSObjectRef target, const JsFunctionEntry* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        JSStringRef name = JSStringCreateWithUTF8CString(rows[i].name);
        JSObjectRef f = JSObjectMakeFunctionWithCallback(ctx, name, rows[i].callback);
        JSValueRef thrown = nullptr;
        // One string serves as both the function's own name and the property name. A row that
        // fails is reported and the following rows are still added.
        JSObjectSetProperty(ctx, target, name, f, kJSPropertyAttributeNone, &thrown);
        if (thrown) JsUtil::reportFailure(ctx, "Failed to set property", thrown);
        JSStringRelease(name);
    }
}

}  // namespace

void JsHandle::addFunctions(const JsFunctionEntry* rows, size_t count) const {
    JSObjectRef target = object();
    if (!target) {
        JsUtil::reportFailure(context, "Failed to set property", nullptr);
        return;
    }
    addFunctionRows(context, target, rows, count);
}

void JsConstructor::addFunctions(const JsFunctionEntry* rows, size_t count) const {
    // A null constructor is passed over silently, whereas the JsHandle version reports a target
    // that is not an object.
    if (constructor) addFunctionRows(context, constructor, rows, count);
}

JsHandle JsHandle::getProperty(JSStringRef name) const {
    JSObjectRef o = object();
    if (!o) {
        JsUtil::reportFailure(context, "Failed to get property", nullptr);
        return {context, nullptr};
    }
    JSValueRef thrown = nullptr;
    JSValueRef v = JSObjectGetProperty(context, o, name, &thrown);
    // A property that does not exist is no failure: the engine returns undefined, and the handle
    // holds that value. A null value in the handle means the read itself failed.
    if (!v || thrown) {
        JsUtil::reportFailure(context, "Failed to get property", thrown);
        return {context, nullptr};
    }
    return {context, v};
}

JsHandle JsHandle::getProperty(const char* name) const {
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    JsHandle h = getProperty(s);
    JSStringRelease(s);
    return h;
}

JsHandle JsHandle::getPropertyAtIndex(unsigned index) const {
    JSObjectRef o = object();
    if (!o) {
        JsUtil::reportFailure(context, "Failed to get property", nullptr);
        return {context, nullptr};
    }
    JSValueRef thrown = nullptr;
    JSValueRef v = JSObjectGetPropertyAtIndex(context, o, index, &thrown);
    if (!v || thrown) {
        JsUtil::reportFailure(context, "Failed to get property", thrown);
        return {context, nullptr};
    }
    return {context, v};
}

namespace {

void setWithAttributes(JsHandle target, JSStringRef name, JSValueRef v, JSPropertyAttributes attributes) {
    JSObjectRef o = target.object();
    if (!o) {
        JsUtil::reportFailure(target.context, "Failed to set property", nullptr);
        return;
    }
    JSValueRef thrown = nullptr;
    // A null value is stored as undefined, so the result of a failed lookup can be passed on as it
    // is.
    JSObjectSetProperty(target.context, o, name, v ? v : JsUtil::makeUndefined(target.context), attributes, &thrown);
    if (thrown) JsUtil::reportFailure(target.context, "Failed to set property", thrown);
}

}  // namespace

void JsHandle::setProperty(JSStringRef name, JSValueRef v) const {
    setWithAttributes(*this, name, v, kJSPropertyAttributeNone);
}

void JsHandle::setProperty(const char* name, JSValueRef v) const {
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    setWithAttributes(*this, s, v, kJSPropertyAttributeNone);
    JSStringRelease(s);
}

void JsHandle::setPropertyDontEnum(JSStringRef name, JSValueRef v) const {
    // DontEnum keeps the property out of for-in loops and out of what getPropertyList collects.
    setWithAttributes(*this, name, v, kJSPropertyAttributeDontEnum);
}

void JsHandle::setPropertyDontEnum(const char* name, JSValueRef v) const {
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    setWithAttributes(*this, s, v, kJSPropertyAttributeDontEnum);
    JSStringRelease(s);
}

void JsHandle::setPropertyAtIndex(unsigned index, JSValueRef v) const {
    JSObjectRef o = object();
    if (!o) {
        JsUtil::reportFailure(context, "Failed to set property", nullptr);
        return;
    }
    JSValueRef thrown = nullptr;
    JSObjectSetPropertyAtIndex(context, o, index, v ? v : JsUtil::makeUndefined(context), &thrown);
    if (thrown) JsUtil::reportFailure(context, "Failed to set property", thrown);
}

JsHandle JsHandle::callAsFunction(JSObjectRef thisObject, size_t count, const JSValueRef* values,
                                  JSValueRef* exception) const {
    // A value that cannot be called gives a null handle without touching the exception slot, so a
    // caller that needs to tell this from a throw must clear its slot beforehand.
    if (!JsUtil::isFunction(context, value)) return {context, nullptr};
    JSValueRef thrown = nullptr;
    JSValueRef result = JSObjectCallAsFunction(context, object(), thisObject, count, values, &thrown);
    if (thrown) {
        if (exception) {
            *exception = thrown;
        } else {
            JsUtil::reportException(context, thrown);
        }
        return {context, nullptr};
    }
    return {context, result};
}

JsHandle JsHandle::callMethod(JSStringRef name, size_t count, const JSValueRef* values,
                              JSValueRef* exception) const {
    JSObjectRef o = object();
    if (!o) return {context, nullptr};
    JSValueRef thrown = nullptr;
    JSValueRef method = JSObjectGetProperty(context, o, name, &thrown);
    if (thrown) {
        if (exception) {
            *exception = thrown;
        } else {
            JsUtil::reportFailure(context, "Failed to get property", thrown);
        }
        return {context, nullptr};
    }
    // An absent or non-callable method is skipped quietly, which suits optional callbacks; only a
    // throwing lookup is reported or handed back.
    if (!JsUtil::isFunction(context, method)) return {context, nullptr};
    // The object found above is passed as this, and callAsFunction deals with anything the method
    // throws.
    return JsHandle(context, method).callAsFunction(o, count, values, exception);
}

JsHandle JsHandle::callMethodByName(const char* name, size_t count, const JSValueRef* values,
                                    JSValueRef* exception) const {
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    JsHandle h = callMethod(s, count, values, exception);
    JSStringRelease(s);
    return h;
}

JsHandle JsHandle::callAsConstructor(size_t count, const JSValueRef* values, JSValueRef* exception) const {
    JSObjectRef o = object();
    // Checked up front, so a value that cannot be constructed gives a null handle and no
    // exception.
    if (!o || !JSObjectIsConstructor(context, o)) return {context, nullptr};
    JSValueRef thrown = nullptr;
    JSObjectRef result = JSObjectCallAsConstructor(context, o, count, values, &thrown);
    if (thrown) {
        if (exception) {
            *exception = thrown;
        } else {
            JsUtil::reportException(context, thrown);
        }
        return {context, nullptr};
    }
    return {context, result};
}

std::string JsHandle::toJson(JSValueRef* exception) const {
    JSValueRef thrown = nullptr;
    // A local slot is passed because toJsonString returns "" silently when given none; here the
    // exception is reported if the caller has no slot.
    std::string text = JsUtil::toJsonString(context, value, &thrown);
    if (thrown) {
        if (exception) {
            *exception = thrown;
        } else {
            JsUtil::reportException(context, thrown);
        }
        return {};
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Small helpers

JsHandle makeJsString(JSContextRef ctx, const char* utf8) { return {ctx, JsUtil::makeStringValue(ctx, utf8)}; }

JSValueRef makeJsStringFromStd(JSContextRef ctx, std::string_view text) {
    // Passing the size means the view needs no terminating NUL; a view with a null pointer becomes
    // the empty string.
    return JsUtil::makeStringValue(ctx, text.data(), text.size());
}

std::string jsValueToStdString(JSContextRef ctx, JSValueRef v) {
    if (!v) return "undefined";
    return JsUtil::toStdString(ctx, v);
}

JsHandle getObjectPropertyByName(JsHandle object, const char* name) { return object.getProperty(name); }

void setObjectPropertyByName(JsHandle object, const char* name, JsHandle value) {
    object.setProperty(name, value.value);
}

std::string argumentToString(JSContextRef ctx, size_t index, size_t count, const JSValueRef values[]) {
    // A missing argument reads as "undefined", as it would in script, and values is not indexed
    // past count.
    if (index >= count) return "undefined";
    return jsValueToStdString(ctx, values[index]);
}

}  // namespace velto
