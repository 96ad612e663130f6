#pragma once
// The runtime's one way to write JSON text: records for the host, the scripts and the caches
// are built here, never by pasting strings, so that every quote, backslash and control
// character in a value is escaped (control characters as \uXXXX, or their short forms \n, \t,
// ...). Called by ExternalInterface, the entry page loader, the network's records and the
// native table; calls RapidJSON's writer. Values are written as the bytes given (UTF-8 text).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <rapidjson/fwd.h>

namespace velto {

// A JSON string literal of the text, quotes included.
std::string jsonQuote(std::string_view text);

// Compact JSON text of the value (RapidJSON's writer with its default settings).
std::string jsonToString(const rapidjson::Value& value);

// One JSON object, written member by member in the order added.
class JsonObject {
public:
    JsonObject();
    ~JsonObject();
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    JsonObject& add(std::string_view key, std::string_view text);
    JsonObject& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    JsonObject& add(std::string_view key, int64_t number);
    JsonObject& add(std::string_view key, int32_t number) { return add(key, int64_t(number)); }
    JsonObject& addNull(std::string_view key);
    // A member whose value is a JSON value already.
    JsonObject& add(std::string_view key, const rapidjson::Value& value);

    // The text of the object; the object is closed and takes no more members.
    std::string text();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto
