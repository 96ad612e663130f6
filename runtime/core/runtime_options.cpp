#include "runtime/core/runtime_options.h"

#include <limits>
#include <mutex>
#include <unordered_map>

namespace velto {

namespace {

// The map is meant for the main thread; the lock only keeps a stray read from a worker from
// being a data race, and costs nothing next to the string copies.
struct OptionMap {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> values;
};

OptionMap& optionMap() {
    static OptionMap map;
    return map;
}

bool equalsIgnoringCase(std::string_view a, std::string_view upper) {
    if (a.size() != upper.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// isspace in the C locale.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void RuntimeOptions::set(std::string_view key, std::string_view value) {
    OptionMap& map = optionMap();
    std::lock_guard lock(map.mutex);
    map.values.insert_or_assign(std::string(key), std::string(value));
}

std::string RuntimeOptions::get(std::string_view key, std::string_view fallback) {
    OptionMap& map = optionMap();
    std::lock_guard lock(map.mutex);
    auto it = map.values.find(std::string(key));
    return it == map.values.end() ? std::string(fallback) : it->second;
}

bool RuntimeOptions::getBool(std::string_view key, bool fallback) {
    OptionMap& map = optionMap();
    std::lock_guard lock(map.mutex);
    auto it = map.values.find(std::string(key));
    return it == map.values.end() ? fallback : parseBool(it->second);
}

int32_t RuntimeOptions::getInt(std::string_view key, int32_t fallback) {
    OptionMap& map = optionMap();
    std::lock_guard lock(map.mutex);
    auto it = map.values.find(std::string(key));
    return it == map.values.end() ? fallback : parseInt(it->second);
}

bool RuntimeOptions::contains(std::string_view key) {
    OptionMap& map = optionMap();
    std::lock_guard lock(map.mutex);
    return map.values.count(std::string(key)) != 0;
}

void RuntimeOptions::clear() {
    OptionMap& map = optionMap();
    std::lock_guard lock(map.mutex);
    map.values.clear();
}

bool RuntimeOptions::parseBool(std::string_view value) {
    return value == "1" || equalsIgnoringCase(value, "YES") || equalsIgnoringCase(value, "TRUE");
}

int32_t RuntimeOptions::parseInt(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && isSpace(value[i])) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    // Accumulated as a magnitude in 64 bits and held just past the 32-bit range, so that any
    // number of digits neither overflows nor changes the saturated result.
    constexpr int64_t kCap = int64_t(std::numeric_limits<int32_t>::max()) + 2;
    int64_t magnitude = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (value[i] - '0');
        if (magnitude > kCap) magnitude = kCap;
    }
    int64_t result = negative ? -magnitude : magnitude;
    if (result > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (result < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(result);
}

}  // namespace velto
