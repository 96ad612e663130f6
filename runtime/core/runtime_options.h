#pragma once
// The process-wide map of string options that configures the runtime: the facade and the player
// write it, every part of the runtime reads it through the typed getters with a default, and
// scripts read it through velto_native.getOption. It calls nothing; keys are in option_keys.h.
#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

class RuntimeOptions {
public:
    // Stores value under key, replacing an existing value. Keys and values are byte strings.
    static void set(std::string_view key, std::string_view value);
    // The stored value, or fallback when the key is absent (a stored empty text is returned).
    static std::string get(std::string_view key, std::string_view fallback);
    // Absent: fallback. Present: true for "YES" or "TRUE" in any case, or exactly "1"; anything
    // else, the empty text included, is false.
    static bool getBool(std::string_view key, bool fallback);
    // Absent: fallback. Present: converted as atoi does (leading white space, optional sign,
    // decimal digits up to the first other character; 0 without digits), except that a value out
    // of the 32-bit range saturates to INT32_MIN or INT32_MAX, as strtol saturates, instead of
    // atoi's undefined result.
    static int32_t getInt(std::string_view key, int32_t fallback);
    static bool contains(std::string_view key);
    // Empties the map (the player's stop with clearOptions).
    static void clear();

    // The conversions of the getters, for texts that did not come from the map.
    static bool parseBool(std::string_view value);
    static int32_t parseInt(std::string_view value);
};

}  // namespace velto
