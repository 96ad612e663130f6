#pragma once
// The game's host messages as the bridge reads them: JSON object text from the game's script
// (outside input) to a dictionary, and the field readers the requests use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "port/base/value.h"

namespace velto::app {

// The object of a JSON text; a null value when the text is not JSON or not an object (nesting
// deeper than 64 levels counts as not JSON).
port::Value parseGameMessage(std::string_view text);

// A field as text: a string as it is, a number in decimal (integers without a fraction);
// nullopt when missing or of another type.
std::optional<std::string> messageText(const port::Value& message, std::string_view key);

// The integer value of an amount: a number cut to its integer part, or a text's leading
// decimal integer ("6.9" is 6, "7e2" is 7); 0 when missing or unreadable.
int64_t messageInteger(const port::Value& message, std::string_view key);

// A JSON text of the value for log lines, with the values of "sessionId", "session_id",
// "token", "sign" and "product_code" (at any depth) replaced by "***".
std::string describeForLog(const port::Value& value);

}  // namespace velto::app
