#pragma once
// JSON text to and from port::Value, as the platform's JSON serialiser reads and writes it: UTF-8
// only, one top-level value and nothing after it, integers kept as integers (one beyond 64 bits
// becomes a real), objects as dictionaries (member order is not kept; a repeated key keeps its
// last value). Writing is compact and escapes "/" as "\/", as that serialiser does by default.
// Input is never trusted: nesting deeper than kMaxJsonDepth and invalid UTF-8 are errors, and
// reading never recurses on the input's shape. Called by the channel SDK's codec, transports and
// reply readers.
#include <optional>
#include <string>
#include <string_view>

#include "port/base/value.h"

namespace velto::port {

inline constexpr int kMaxJsonDepth = 512;

// The value of a JSON text, or nothing (with a one-line reason in *error when given).
std::optional<Value> parseJson(std::string_view text, std::string* error = nullptr);

// Compact JSON text of the value, or nothing when it holds what JSON cannot say: data, a date,
// a real that is not finite, text that is not UTF-8, or nesting deeper than kMaxJsonDepth.
std::optional<std::string> writeJson(const Value& value, std::string* error = nullptr);

}  // namespace velto::port
