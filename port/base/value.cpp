/*
 * Reads a Value leniently: the readers check which type the variant holds and give a fallback when
 * it does not suit. Those that return references fall back on shared constants, so a mismatch
 * needs no error path. The mutable accessors instead replace a value of another kind with an empty
 * container.
 */
#include "port/base/value.h"

namespace velto::port {

namespace {
// Handed out by reference on a mismatch, so these need static lifetime and must stay const.
const std::string kEmptyString;
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const Value kNull;
}  // namespace

bool Value::asBool(bool fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Int: return std::get<int64_t>(v_) != 0;
    case Type::Real: return std::get<double>(v_) != 0;
    default: return fallback;
    }
}

int64_t Value::asInt(int64_t fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Int: return std::get<int64_t>(v_);
    case Type::Real: {
        double d = std::get<double>(v_);
        // Out-of-range and NaN reals would be undefined behaviour in a cast.
        if (!(d >= -9.2e18 && d <= 9.2e18)) return fallback;
        return int64_t(d);
    }
    default: return fallback;
    }
}

double Value::asReal(double fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Int: return double(std::get<int64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    default: return fallback;
    }
}

const std::string& Value::asString() const {
    return isString() ? std::get<std::string>(v_) : kEmptyString;
}
const Data& Value::asData() const { return isData() ? std::get<Data>(v_) : kEmptyData; }
Date Value::asDate() const { return isDate() ? std::get<Date>(v_) : Date{}; }
const Array& Value::asArray() const { return isArray() ? std::get<Array>(v_) : kEmptyArray; }
const Dictionary& Value::asDictionary() const {
    return isDictionary() ? std::get<Dictionary>(v_) : kEmptyDictionary;
}

Array& Value::array() {
    if (!isArray()) v_ = Array{};
    return std::get<Array>(v_);
}

Dictionary& Value::dictionary() {
    if (!isDictionary()) v_ = Dictionary{};
    return std::get<Dictionary>(v_);
}

// nullptr means the key is absent; a key stored with a null value gives a pointer to that value.
const Value* Value::find(std::string_view key) const {
    if (!isDictionary()) return nullptr;
    const auto& d = std::get<Dictionary>(v_);
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// A miss yields kNull, itself no dictionary, so v["a"]["b"] is null when "a" is absent.
const Value& Value::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : kNull;
}

}  // namespace velto::port
