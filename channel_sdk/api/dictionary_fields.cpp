/*
 * Fills string-keyed dictionaries and renders them as text with secrets masked. The field setters
 * differ only in what they pass on for an absent value, and all but one go through a shared store
 * step. The log side is a recursion: a dictionary or list writer appends to one output string and
 * hands each value to a dispatcher, which calls the writers again for nested containers. The extra
 * secret keys travel unchanged through every level.
 */
#include "channel_sdk/api/dictionary_fields.h"

#include <cstdio>

namespace velto::channel_sdk {

namespace http_fields {

namespace {

void store(port::Dictionary& dict, const std::optional<port::Value>& value, std::string_view key,
           const port::Value& absent) {
    // An entry already under the key is overwritten even when the value is absent, so the
    // placeholder replaces it.
    dict.insert_or_assign(std::string(key), value ? *value : absent);
}

}  // namespace

void setObjectForField(port::Dictionary& dict, const std::optional<port::Value>& value, std::string_view key) {
    store(dict, value, key, port::Value(""));
}

void setObjectForFKField(port::Dictionary& dict, const std::optional<port::Value>& value, std::string_view key) {
    store(dict, value, key, port::Value());
}

void setObjectForTMField(port::Dictionary& dict, const std::optional<port::Value>& value, std::string_view key) {
    store(dict, value, key, port::Value(0));
}

void setObjectForOPField(port::Dictionary& dict, const std::optional<port::Value>& value, std::string_view key) {
    if (value) dict.insert_or_assign(std::string(key), *value);
}

}  // namespace http_fields

void putText(port::Dictionary& request, const char* key, const std::optional<std::string>& value) {
    if (value) request[key] = *value;
}

namespace log_description {

namespace {

// Folds ASCII letters only and independently of locale; the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Declared ahead because the container writers and this function call each other.
void write(std::string& out, const port::Value& value, std::span<const std::string_view> extra);

// Each level drops the last "," of its own text, which is always the one after its last entry
// (that entry's ",\n" is written after everything nested in it).
void dropLastComma(std::string& out, size_t from) {
    // The from bound keeps the search inside the current level. With a = 1 followed by an empty
    // dictionary b, the text of b holds no comma, and an unbounded search would remove the one
    // after a's entry.
    size_t comma = out.rfind(',');
    if (comma != std::string::npos && comma >= from) out.erase(comma, 1);
}

void writeDictionary(std::string& out, const port::Dictionary& dict, std::span<const std::string_view> extra) {
    const size_t from = out.size();
    out += "{\n";
    for (const auto& [key, value] : dict) {
        out += '\t';
        out += key;
        out += " : ";
        // Tested before the value is visited, so a dictionary or list under a secret key is
        // replaced whole and nothing inside it is written.
        if (isSecretKey(key, extra))
            out += "***";
        else
            write(out, value, extra);
        out += ",\n";
    }
    out += '}';
    dropLastComma(out, from);
}

// Elements carry no key of their own, so masking applies again only in dictionaries nested in the
// list.
void writeList(std::string& out, const port::Array& list, std::span<const std::string_view> extra) {
    const size_t from = out.size();
    out += "[\n";
    for (const port::Value& v : list) {
        out += '\t';
        write(out, v, extra);
        out += ",\n";
    }
    out += ']';
    dropLastComma(out, from);
}

void write(std::string& out, const port::Value& value, std::span<const std::string_view> extra) {
    char number[64];
    switch (value.type()) {
    case port::Value::Type::Null: out += "<null>"; break;
    case port::Value::Type::Bool: out += value.asBool() ? "1" : "0"; break;
    case port::Value::Type::Int: out += std::to_string(value.asInt()); break;
    case port::Value::Type::Real:
        // Seventeen significant digits identify a double exactly, at the price of long forms: 0.1
        // prints as 0.10000000000000001.
        std::snprintf(number, sizeof number, "%.17g", value.asReal());
        out += number;
        break;
    case port::Value::Type::String: out += value.asString(); break;
    // Bytes and dates are not shown: only their kind and size.
    case port::Value::Type::Data: out += "{length = " + std::to_string(value.asData().size()) + "}"; break;
    case port::Value::Type::Date:
        std::snprintf(number, sizeof number, "%.0f", value.asDate().seconds);
        out += "<date " + std::string(number) + ">";
        break;
    case port::Value::Type::Array: writeList(out, value.asArray(), extra); break;
    case port::Value::Type::Dictionary: writeDictionary(out, value.asDictionary(), extra); break;
    }
}

}  // namespace

bool isSecretKey(std::string_view key, std::span<const std::string_view> extraSecretKeys) {
    // Extra keys must match exactly, case included; only the built-in names below are compared in
    // lower case.
    for (std::string_view k : extraSecretKeys)
        if (k == key) return true;
    const std::string l = lower(key);
    for (const char* part : {"pwd", "pass", "token", "sign", "secret", "key"})
        if (l.find(part) != std::string::npos) return true;
    // These short names must match the whole key; searched for as parts, "sid" would also mask a
    // key such as "inside".
    return l == "sid" || l == "tk" || l == "idcard";
}

std::string logDescription(const port::Dictionary& dict, std::span<const std::string_view> extraSecretKeys) {
    std::string out;
    writeDictionary(out, dict, extraSecretKeys);
    return out;
}

std::string logDescription(const port::Array& list, std::span<const std::string_view> extraSecretKeys) {
    std::string out;
    writeList(out, list, extraSecretKeys);
    return out;
}

}  // namespace log_description
}  // namespace velto::channel_sdk
