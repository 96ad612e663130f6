/*
 * Reads the JSON that scripts send for text entry into plain option structs, and holds the small
 * text rules the editors share. Page editor fields use strict readers, where a value of the wrong
 * type counts as missing, while the keyboard bar's bool and int readers also accept texts and
 * other types. Numbers are checked for finiteness and clamped before any conversion to an integer,
 * and text meant for editing is made valid UTF-8. Input that cannot be parsed is logged and leaves
 * the struct at its defaults.
 */
#include "runtime/platform/text_input_options.h"

#include <rapidjson/document.h>

#include <cmath>
#include <strings.h>

#include "runtime/core/logger.h"
#include "runtime/core/util/json_reader.h"
#include "runtime/core/util/text_encoding.h"

namespace velto {

namespace {

// Coordinates beyond this are no screen's; clamping keeps float geometry finite downstream.
constexpr double kMaxCoordinate = 1e7;

// `what` names the text in the log line when it is not taken.
bool parseObject(std::string_view json, rapidjson::Document& doc, const char* what) {
    const JsonRead read = readJsonObject(json, doc);
    if (read.ok()) return true;
    nativeLog(LogWarning, "text input: %s ignored: %s (%zu bytes)", what, read.error.c_str(), json.size());
    return false;
}

// The pointer leads into the document, so it holds only while the document lives and is not
// changed.
const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A finite number, else nothing: strings, booleans, objects and non-finite values are missing.
std::optional<double> numberOf(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value* v = member(object, key);
    if (!v || !v->IsNumber()) return std::nullopt;
    const double d = v->GetDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::string stringOf(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value* v = member(object, key);
    if (!v || !v->IsString()) return {};
    // The length is passed along so that a zero character inside the text does not cut it short.
    return std::string(v->GetString(), v->GetStringLength());
}

double clampCoordinate(double d) { return std::fmax(-kMaxCoordinate, std::fmin(kMaxCoordinate, d)); }

// The range is tested before the cast, because converting an out-of-range double to an integer is
// undefined in C++. 3.9 gives 3, -3.9 gives -3 and 1e12 gives INT32_MAX.
int32_t clampToInt32(double d) {
    const double t = std::trunc(d);
    if (t <= double(INT32_MIN)) return INT32_MIN;
    if (t >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(t);
}

// The leading decimal number of a text as atoi reads it (blanks, a sign, digits), saturated
// instead of overflowing.
int32_t leadingInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Stops at 2147483648, one above INT32_MAX, so that the negated value is exactly INT32_MIN
        // and further digits cannot overflow the 64-bit sum. "-9999999999" gives -2147483648 and
        // "9999999999" gives 2147483647. A text without digits gives 0.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return int32_t(value);
}

bool equalsNoCase(std::string_view a, const char* b) {
    const size_t n = std::char_traits<char>::length(b);
    // The sizes are compared first, since a view need not end in a zero and strncasecmp must not
    // read past it.
    return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

// The keyboard bar's readers: a bool is also an object, an array, a non-zero number or the text
// "YES"/"TRUE"; an int also the leading number of a text.
bool keyboardBool(const rapidjson::Value& object, const char* key, bool fallback) {
    const rapidjson::Value* v = member(object, key);
    // The fallback serves only a missing key or a non-finite number. The text "yes" is true, the
    // text "1" is false, and null is false even when the fallback is true.
    if (!v) return fallback;
    if (v->IsBool()) return v->GetBool();
    if (v->IsObject() || v->IsArray()) return true;
    if (v->IsNumber()) return std::isfinite(v->GetDouble()) ? v->GetDouble() != 0 : fallback;
    if (v->IsString()) {
        const std::string_view s(v->GetString(), v->GetStringLength());
        return equalsNoCase(s, "YES") || equalsNoCase(s, "TRUE");
    }
    return false;  // null
}

int32_t keyboardInt(const rapidjson::Value& object, const char* key, int32_t fallback) {
    const rapidjson::Value* v = member(object, key);
    if (!v) return fallback;
    if (v->IsNumber()) return std::isfinite(v->GetDouble()) ? clampToInt32(v->GetDouble()) : fallback;
    // A text never takes the fallback: "12px" gives 12 and "abc" gives 0. Booleans, null, objects
    // and arrays do take it.
    if (v->IsString()) return leadingInt(std::string_view(v->GetString(), v->GetStringLength()));
    return fallback;
}

}  // namespace

// Case matters here, unlike in confirmTypeFromString: "Center" falls through to Left, as does a
// missing value.
TextAlign textAlignFromString(std::string_view text) {
    if (text == "center") return TextAlign::Center;
    if (text == "right") return TextAlign::Right;
    return TextAlign::Left;
}

EditorDescription parseEditorDescription(std::string_view json) {
    EditorDescription d;
    rapidjson::Document doc;
    if (!parseObject(json, doc, "editor description")) return d;
    d.inputType = stringOf(doc, "inputType");
    d.x = clampCoordinate(numberOf(doc, "x").value_or(0));
    d.y = clampCoordinate(numberOf(doc, "y").value_or(0));
    // A negative size becomes 0, while x and y may stay negative.
    d.w = std::fmax(0, clampCoordinate(numberOf(doc, "w").value_or(0)));
    d.h = std::fmax(0, clampCoordinate(numberOf(doc, "h").value_or(0)));
    d.text = toValidUtf8(stringOf(doc, "text"));
    // The bound lies just below the int64 limit of about 9.22e18, which keeps the cast defined.
    // 4278190335, or 0xFF0000FF, gives 0x0000FF, and -1 gives 0xFFFFFF. A missing or larger value
    // leaves the struct's own colour.
    if (auto c = numberOf(doc, "font_color"); c && std::fabs(*c) < 9.2e18) {
        d.fontColor = uint32_t(int64_t(*c)) & 0xFFFFFFu;
    }
    d.fontSize = std::fmax(EditorDescription::kMinFontSize,
                           std::fmin(EditorDescription::kMaxFontSize, numberOf(doc, "font_size").value_or(0)));
    // A missing maxLength comes out as 0 here, whereas the keyboard bar's reader gives -1.
    d.maxLength = clampToInt32(numberOf(doc, "maxLength").value_or(0));
    d.returnType = stringOf(doc, "returnType");
    d.textAlign = textAlignFromString(stringOf(doc, "textAlign"));
    return d;
}

EditorBound parseEditorBound(std::string_view json) {
    EditorBound b;
    rapidjson::Document doc;
    if (!parseObject(json, doc, "bounds")) return b;
    b.y = clampCoordinate(numberOf(doc, "y").value_or(0));
    b.height = std::fmax(0, clampCoordinate(numberOf(doc, "height").value_or(0)));
    return b;
}

// These numbers are the cases of confirmTitle, so the two functions must change together. Unknown
// or empty text gives 0, which confirmTitle shows as "Done".
int32_t confirmTypeFromString(std::string_view text) {
    if (equalsNoCase(text, "next")) return 1;
    if (equalsNoCase(text, "search")) return 2;
    if (equalsNoCase(text, "go")) return 3;
    if (equalsNoCase(text, "send")) return 4;
    return 0;
}

const char* confirmTitle(int32_t confirmType) {
    switch (confirmType) {
    case 1: return "Next";
    case 2: return "Search";
    case 3: return "Go";
    case 4: return "Send";
    default: return "Done";
    }
}

std::optional<KeyboardOptions> parseKeyboardOptions(std::string_view json) {
    // Empty text gives no options at all, which InputBoxImp takes as a request to remove the bar;
    // unreadable text gives default options instead.
    if (json.empty()) return std::nullopt;
    KeyboardOptions o;
    rapidjson::Document doc;
    if (!parseObject(json, doc, "keyboard options")) return o;
    o.defaultValue = toValidUtf8(stringOf(doc, "defaultValue"));
    o.confirmType = confirmTypeFromString(stringOf(doc, "confirmType"));
    // -1 stands for no limit, as applyMaxLength treats any negative value.
    o.maxLength = keyboardInt(doc, "maxLength", -1);
    o.confirmHold = keyboardBool(doc, "confirmHold", false);
    o.multiple = keyboardBool(doc, "multiple", false);
    return o;
}

// Counts UTF-16 units, as a script's string length does, so an emoji outside the basic plane
// counts as 2.
size_t utf16Length(std::string_view utf8) { return utf8ToUtf16(utf8).size(); }

LimitedText applyMaxLength(std::string_view utf8, int32_t limit) {
    // Must come before the casts below, where a negative limit would turn into a huge size.
    if (limit < 0) return {std::string(utf8), false};
    const std::u16string units = utf8ToUtf16(utf8);
    if (units.size() <= size_t(limit)) return {std::string(utf8), false};
    // A plain cut at the limit could split a character: "ab" and one emoji make four units, and a
    // limit of 3 falls inside the emoji. The flag is true only on this path, where the text was
    // too long.
    return {utf16ToUtf8String(cutAtComposedCharacter(units, size_t(limit))), true};
}

}  // namespace velto
