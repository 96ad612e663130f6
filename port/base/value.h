#pragma once
// The platform layer's one dynamic value: what a property list, a user-defaults entry or a
// notification's user info holds (null, boolean, integer, real, text, bytes, date, array,
// dictionary). Owned by port/; every port module and the layers above pass it by value.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velto::port {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;
using Data = std::vector<uint8_t>;

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the epoch of property-list dates.
struct Date {
    double seconds = 0;
    bool operator==(const Date&) const = default;
};

class Value {
public:
    enum class Type { Null, Bool, Int, Real, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(int64_t(i)) {}
    Value(int64_t i) : v_(i) {}
    Value(uint64_t i) : v_(int64_t(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(port::Data d) : v_(std::move(d)) {}
    Value(port::Date d) : v_(d) {}
    Value(port::Array a) : v_(std::move(a)) {}
    Value(port::Dictionary d) : v_(std::move(d)) {}

    Type type() const { return Type(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isInt() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Lenient readers: a value of another type gives the fallback (numbers convert between
    // integer, real and boolean, as the platform's own accessors do).
    bool asBool(bool fallback = false) const;
    int64_t asInt(int64_t fallback = 0) const;
    double asReal(double fallback = 0) const;
    const std::string& asString() const;  // empty text when not a string
    const port::Data& asData() const;
    port::Date asDate() const;
    const port::Array& asArray() const;
    const port::Dictionary& asDictionary() const;

    // Mutable access; converts the value to the wanted kind (dropping what it held) first.
    port::Array& array();
    port::Dictionary& dictionary();

    // Dictionary lookup; a null value when absent or when this is not a dictionary.
    const Value& operator[](std::string_view key) const;
    const Value* find(std::string_view key) const;

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, port::Data, port::Date,
                 port::Array, port::Dictionary>
        v_;
};

}  // namespace velto::port
