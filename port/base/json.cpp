/*
 * Turns JSON text into a Value tree and a Value tree into compact text, both walks without
 * recursion, so nesting costs heap rather than call stack. For reading, parseJson drives
 * RapidJSON's event reader into a Builder, which keeps the open containers on a vector and hands
 * each finished value to its parent; the outermost one becomes the result. For writing, write
 * walks the tree with a vector of frames that point into the caller's value. Both directions stop
 * at kMaxJsonDepth open containers, and the public functions turn a failure into nullopt.
 */
#include "port/base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include <rapidjson/encodings.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace velto::port {
namespace {

// The power of ten of a JSON number's first non-zero digit (the number is not zero), the
// exponent part saturated: it tells a number too large for a double from one too small.
int64_t leadingExponent(std::string_view number) {
    // Worked through: "1234e5" has four whole digits, so 5 + 4 - 1 = 8 (1.234e8); "0.00012e-3" has
    // three zeros after the dot, so -3 - 3 - 1 = -7 (1.2e-7).
    if (!number.empty() && number[0] == '-') number.remove_prefix(1);
    const size_t e = number.find_first_of("eE");
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        const bool minus = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        // The cap is applied after each digit, so exponent * 10 + 9 stays far inside int64_t
        // however many digits the text has.
        for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t(1) << 40);
        if (minus) exponent = -exponent;
        number = number.substr(0, e);
    }
    const size_t dot = number.find('.');
    const std::string_view whole = number.substr(0, dot);
    const size_t lead = whole.find_first_not_of('0');
    if (lead != std::string_view::npos) return exponent + int64_t(whole.size() - lead) - 1;
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    return exponent - int64_t(fraction.find_first_not_of('0')) - 1;
}

// Builds the value on an explicit stack of open containers, so deep input costs heap, not stack.
class Builder {
public:
    bool Null() { return put(Value()); }
    bool Bool(bool b) { return put(Value(b)); }
    bool Int(int i) { return put(Value(int64_t(i))); }
    bool Uint(unsigned u) { return put(Value(int64_t(u))); }
    bool Int64(int64_t i) { return put(Value(i)); }
    bool Uint64(uint64_t u) {
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return put(Value(double(u)));
        return put(Value(int64_t(u)));
    }
    bool Double(double d) { return put(Value(d)); }
    // Numbers arrive as their text, checked against JSON's grammar by the reader. Integers are
    // converted here; any other number by the standard library's correctly rounded conversion.
    // RapidJSON 1.1's own full-precision conversion is not used: a zero with a large exponent
    // ("0e77") reached an undefined clz(0) in it, and a number hundreds of digits below 1
    // ("0.000...0948") overflows an int in its power table. A number too small for a double is
    // zero; one too large is refused, as the reader refuses it.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view text(s, n);
        const bool negative = !text.empty() && text[0] == '-';
        if (text.find_first_of(".eE") == std::string_view::npos) {
            int64_t i;
            // Fails when the integer does not fit: 9223372036854775808 then goes through Uint64
            // and becomes a real, and anything longer, or a negative too low, falls through to the
            // double conversion.
            if (std::from_chars(s, s + n, i).ec == std::errc()) return Int64(i);
            uint64_t u;
            if (!negative && std::from_chars(s, s + n, u).ec == std::errc()) return Uint64(u);
        }
        if (text.substr(0, text.find_first_of("eE")).find_first_of("123456789") == std::string_view::npos)
            return put(Value(negative ? -0.0 : 0.0));
        double d = 0;
        const auto [end, ec] = std::from_chars(s, s + n, d);
        if (ec == std::errc() && end == s + n) return put(Value(d));
        // from_chars reports out_of_range in both directions, so the leading exponent decides:
        // "1e400" gives 400 and is refused, "1e-400" gives -400 and becomes zero.
        if (ec != std::errc::result_out_of_range || leadingExponent(text) > 0) return false;
        return put(Value(negative ? -0.0 : 0.0));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) { return put(Value(std::string(s, n))); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        open_.back().key.assign(s, n);
        return true;
    }
    bool StartObject() { return start(Value(Dictionary{})); }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool StartArray() { return start(Value(Array{})); }
    bool EndArray(rapidjson::SizeType) { return end(); }

    // Set by start so that parseJson can name the depth limit; the reader would just report that
    // the handler stopped it.
    bool tooDeep = false;
    std::optional<Value> result;

private:
    // A container still being filled, with the key its next member will take. Each level has its
    // own key, so a nested object does not disturb the one its parent is waiting to use.
    struct Open {
        Value container;
        std::string key;
    };

    bool start(Value container) {
        if (int(open_.size()) >= kMaxJsonDepth) {
            tooDeep = true;
            return false;
        }
        open_.push_back({std::move(container), {}});
        return true;
    }
    bool end() {
        // Moved out before pop_back destroys the slot; put then finds the parent on top, or an
        // empty stack when this was the top-level value.
        Value done = std::move(open_.back().container);
        open_.pop_back();
        return put(std::move(done));
    }
    bool put(Value v) {
        if (open_.empty()) {
            result = std::move(v);
            return true;
        }
        Open& top = open_.back();
        if (top.container.isArray())
            top.container.array().push_back(std::move(v));
        else
            top.container.dictionary().insert_or_assign(std::move(top.key), std::move(v));
        return true;
    }

    std::vector<Open> open_;
};

// Loops on the position rather than on a zero character, so an embedded zero byte counts as valid
// text. A sequence cut off at the end fails, because the stream then yields zero, which is no
// continuation byte.
bool validUtf8(std::string_view s) {
    rapidjson::MemoryStream in(s.data(), s.size());
    while (in.Tell() < s.size()) {
        unsigned cp = 0;
        if (!rapidjson::UTF8<>::Decode(in, &cp)) return false;
    }
    return true;
}

void appendString(std::string& out, std::string_view s) {
    out += '"';
    // unsigned char matters: as signed char, bytes from 0x80 up would compare below 0x20 and be
    // escaped instead of passing through as UTF-8.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// Writes iteratively too: a value built in memory can be as deep as the caller made it.
bool write(const Value& root, std::string& out, std::string* error) {
    // One open container: index counts the array elements already started, it is the next
    // dictionary member to write.
    struct Frame {
        const Value* v;
        size_t index = 0;
        Dictionary::const_iterator it{};
    };
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    std::vector<Frame> stack;
    auto scalar = [&](const Value& v) -> int {  // 1 written, 0 container, -1 failure
        switch (v.type()) {
        case Value::Type::Null: out += "null"; return 1;
        case Value::Type::Bool: out += v.asBool() ? "true" : "false"; return 1;
        case Value::Type::Int: out += std::to_string(v.asInt()); return 1;
        case Value::Type::Real: {
            double d = v.asReal();
            // The comma operator drops fail's false and returns -1; returning fail's result itself
            // would give 0, which means container.
            if (!std::isfinite(d)) return fail("a number that is not finite"), -1;
            char buf[32];
            // to_chars picks the shortest digits that read back to the same double, which fit the
            // buffer. A whole real loses its kind: 1.0 is written as "1" and parses as an integer.
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, r.ptr);
            return 1;
        }
        case Value::Type::String:
            if (!validUtf8(v.asString())) return fail("text that is not UTF-8"), -1;
            appendString(out, v.asString());
            return 1;
        case Value::Type::Data: return fail("data has no JSON form"), -1;
        case Value::Type::Date: return fail("a date has no JSON form"), -1;
        case Value::Type::Array:
        case Value::Type::Dictionary: return 0;
        }
        return -1;
    };
    auto open = [&](const Value& v) -> bool {
        // The same limit as in reading, so text written here does not fail parseJson for its
        // depth.
        if (int(stack.size()) >= kMaxJsonDepth) return fail("nested too deeply");
        out += v.isArray() ? '[' : '{';
        Frame f{&v};
        if (v.isDictionary()) f.it = v.asDictionary().begin();
        stack.push_back(f);
        return true;
    };
    int r = scalar(root);
    if (r < 0) return false;
    if (r == 1) return true;
    if (!open(root)) return false;
    // Each pass closes the top container or writes one member. f is advanced before open is
    // called, because push_back may move the frames and leave f dangling; next points into the
    // tree and stays valid.
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Value* next = nullptr;
        if (f.v->isArray()) {
            const Array& a = f.v->asArray();
            if (f.index == a.size()) {
                out += ']';
                stack.pop_back();
                continue;
            }
            // For [1,2]: index 0 takes a[0] without a comma, index 1 writes a comma and takes
            // a[1], index 2 has closed the array above.
            if (f.index++) out += ',';
            next = &a[f.index - 1];
        } else {
            const Dictionary& d = f.v->asDictionary();
            if (f.it == d.end()) {
                out += '}';
                stack.pop_back();
                continue;
            }
            if (f.it != d.begin()) out += ',';
            if (!validUtf8(f.it->first)) return fail("a key that is not UTF-8");
            appendString(out, f.it->first);
            out += ':';
            next = &f.it->second;
            ++f.it;
        }
        r = scalar(*next);
        if (r < 0) return false;
        if (r == 0 && !open(*next)) return false;
    }
    return true;
}

}  // namespace

std::optional<Value> parseJson(std::string_view text, std::string* error) {
    Builder builder;
    rapidjson::Reader reader;
    rapidjson::MemoryStream in(text.data(), text.size());
    // The iterative flag keeps the reader's own state off the call stack; numbers as strings makes
    // them arrive at RawNumber as text.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::ParseResult ok = reader.Parse<flags>(in, builder);
    // Both tests are needed: for "1 2" the builder already has a result when the reader fails on
    // the second value.
    if (!ok || !builder.result) {
        if (error) {
            if (builder.tooDeep)
                *error = "nested deeper than " + std::to_string(kMaxJsonDepth);
            else
                *error = std::string(rapidjson::GetParseError_En(ok.Code())) + " at offset " +
                         std::to_string(ok.Offset());
        }
        return std::nullopt;
    }
    // A member is not moved implicitly on return; without std::move the whole tree would be
    // copied.
    return std::move(builder.result);
}

std::optional<std::string> writeJson(const Value& value, std::string* error) {
    std::string out;
    if (!write(value, out, error)) return std::nullopt;
    return out;
}

}  // namespace velto::port
