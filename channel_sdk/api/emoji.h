#pragma once
// The escape form in which the SDK's comments carry emoji: every UTF-16 unit outside ASCII as
// "\u" and four hexadecimal digits (lower case when written, either case when read), and the
// backslash itself as "\\", so that any text survives the round trip. Called by the comment
// screens and the emoji keyboard; texts read back come from the server (outside input).
#include <optional>
#include <string>
#include <string_view>

namespace velto::channel_sdk::emoji {

// The text in the escape form: ASCII but the backslash unchanged. Invalid UTF-8 is read as
// U+FFFD first.
std::string emojiText(std::string_view text);

// The reverse: the escapes become characters again. Nothing when the text is not in the form:
// a byte outside ASCII, a backslash followed by anything but "\" or "u" and four hexadecimal
// digits, or escapes that leave half of a surrogate pair alone.
std::optional<std::string> emojiImage(std::string_view escaped);

}  // namespace velto::channel_sdk::emoji
