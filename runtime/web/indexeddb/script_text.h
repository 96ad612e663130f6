#pragma once
// Script texts as the databases keep them: every UTF-16 unit of a script string, NUL and
// unpaired surrogates included. A text is held as UTF-8 bytes; a surrogate that is not half of a
// pair takes the three-byte form of its value (so well-formed text is plain UTF-8 on disk), and
// reading goes the other way. JSON strings of such texts escape the lone surrogates (\uD800), so
// that the script's JSON.parse gives back the same units. Called by the IndexedDB engine and its
// script class; calls the JavaScriptCore C API.
#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

namespace velto {

// The units of a script string as bytes (see above).
std::string scriptTextBytes(JSStringRef text);
// The string conversion of a value as bytes; a missing value (null pointer) gives "undefined",
// and a conversion that throws gives "".
std::string scriptValueTextBytes(JSContextRef ctx, JSValueRef value);
// A script string of the bytes (the caller releases it); a byte that starts no character
// gives U+FFFD.
JSStringRef scriptStringFromBytes(std::string_view bytes);
// A JSON string literal of the bytes, quotes included: quote, backslash, control characters
// and surrogates escaped as \uXXXX (or their short forms), every other character as its UTF-8
// bytes; a byte that starts no character gives U+FFFD.
void appendJsonText(std::string& out, std::string_view bytes);

}  // namespace velto
