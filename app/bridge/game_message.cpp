/*
 * Converts JSON text from the game into port values and reads single fields back out of them.
 * parseGameMessage parses the text and convert copies the tree recursively; one element that
 * cannot be converted voids the whole message. messageText and messageInteger then pick fields
 * leniently, accepting numbers and texts alike, while describeForLog walks a value the other way,
 * back to JSON text with secrets masked. Nothing is kept between calls.
 */
#include "app/bridge/game_message.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/util/json_reader.h"
#include "runtime/core/util/json_writer.h"

namespace velto::app {

namespace {

// Shared by convert and describe. The outermost value is depth 0, so depth 64 still passes and 65
// does not.
constexpr int kMaxDepth = 64;

std::optional<port::Value> convert(const rapidjson::Value& v, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    switch (v.GetType()) {
        case rapidjson::kNullType: return port::Value();
        case rapidjson::kFalseType: return port::Value(false);
        case rapidjson::kTrueType: return port::Value(true);
        case rapidjson::kStringType: return port::Value(std::string(v.GetString(), v.GetStringLength()));
        case rapidjson::kNumberType:
            // Integers that fit 64 signed bits stay exact. 3.0 and integers past that range, such
            // as 9223372036854775808, become reals.
            if (v.IsInt64()) return port::Value(int64_t(v.GetInt64()));
            return port::Value(v.GetDouble());
        case rapidjson::kArrayType: {
            port::Array a;
            for (const auto& e : v.GetArray()) {
                std::optional<port::Value> c = convert(e, depth + 1);
                if (!c) return std::nullopt;
                a.push_back(std::move(*c));
            }
            return port::Value(std::move(a));
        }
        case rapidjson::kObjectType: {
            port::Dictionary d;
            for (const auto& m : v.GetObject()) {
                std::optional<port::Value> c = convert(m.value, depth + 1);
                if (!c) return std::nullopt;
                // When a name occurs twice in the object, the later value replaces the earlier
                // one.
                d[std::string(m.name.GetString(), m.name.GetStringLength())] = std::move(*c);
            }
            return port::Value(std::move(d));
        }
    }
    return std::nullopt;
}

std::string numberText(double d) {
    // The 1e15 limit keeps the cast well inside int64_t, and whole values lose their fraction: 6.0
    // gives "6". Others get 17 significant digits, enough to read back the same double, so 6.5
    // gives "6.5" but 0.1 gives "0.10000000000000001".
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(int64_t(d));
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

bool secretKey(std::string_view key) {
    // Names match exactly, including case. A new secret field has to be added here to be masked in
    // the log.
    return key == "sessionId" || key == "session_id" || key == "token" || key == "sign" || key == "product_code";
}

void describe(const port::Value& v, std::string& out, int depth) {
    if (depth > kMaxDepth) {
        out += "null";
        return;
    }
    switch (v.type()) {
        case port::Value::Type::Null: out += "null"; break;
        case port::Value::Type::Bool: out += v.asBool() ? "true" : "false"; break;
        case port::Value::Type::Int: out += std::to_string(v.asInt()); break;
        case port::Value::Type::Real: out += numberText(v.asReal()); break;
        case port::Value::Type::String: out += jsonQuote(v.asString()); break;
        // Logs just the length of binary data: five bytes print as "<5 bytes>".
        case port::Value::Type::Data: out += "\"<" + std::to_string(v.asData().size()) + " bytes>\""; break;
        case port::Value::Type::Date: out += numberText(v.asDate().seconds); break;
        case port::Value::Type::Array: {
            out += '[';
            bool first = true;
            for (const port::Value& e : v.asArray()) {
                if (!first) out += ',';
                first = false;
                describe(e, out, depth + 1);
            }
            out += ']';
            break;
        }
        case port::Value::Type::Dictionary: {
            out += '{';
            bool first = true;
            for (const auto& [k, e] : v.asDictionary()) {
                if (!first) out += ',';
                first = false;
                out += jsonQuote(k) + ':';
                // Tested before descending, so a dictionary or array under a secret name is masked
                // whole.
                if (secretKey(k)) out += "\"***\"";
                else describe(e, out, depth + 1);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

port::Value parseGameMessage(std::string_view text) {
    rapidjson::Document doc;
    // The runtime's reader: nesting neither exhausts the stack nor builds past its bound.
    if (!readJsonObject(text, doc).ok()) return {};
    std::optional<port::Value> v = convert(doc, 0);
    return v ? std::move(*v) : port::Value();
}

std::optional<std::string> messageText(const port::Value& message, std::string_view key) {
    const port::Value* v = message.find(key);
    if (!v) return std::nullopt;
    if (v->isString()) return v->asString();
    if (v->isInt()) return std::to_string(v->asInt());
    if (v->isReal()) return numberText(v->asReal());
    // Booleans, nulls and containers have no text form here and count as missing.
    return std::nullopt;
}

int64_t messageInteger(const port::Value& message, std::string_view key) {
    const port::Value* v = message.find(key);
    if (!v) return 0;
    double d = 0;
    if (v->isNumber()) {
        d = v->asReal();
    } else if (v->isString()) {
        // The text's leading integer, as the platform's integerValue reads it ("6.9" is 6).
        return std::strtoll(v->asString().c_str(), nullptr, 10);
    } else {
        return 0;
    }
    if (!std::isfinite(d)) return 0;
    d = std::trunc(d);
    // The bound lies just under the int64_t limit of about 9.22e18, since casting a double beyond
    // that limit is undefined.
    if (d >= 9.2e18 || d <= -9.2e18) return 0;
    return int64_t(d);
}

std::string describeForLog(const port::Value& value) {
    std::string out;
    describe(value, out, 0);
    return out;
}

}  // namespace velto::app
