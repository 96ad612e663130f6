#pragma once
// Script text kept exactly: every UTF-16 unit of a script string, NUL and unpaired surrogates
// included, as bytes and back. The byte form is UTF-8 generalised to surrogates (a surrogate that
// is not half of a pair takes the three-byte form UTF-8 would give its value), so well-formed
// text keeps its UTF-8 bytes and nothing else is lost. Bytes that were not made here (a file
// written by someone else) decode leniently: a byte that starts no sequence, an overlong form or
// a cut sequence gives U+FFFD and moves on by one byte. Also a JSON string writer for such bytes
// that escapes the lone surrogates, so the script's JSON.parse gives back the same units.
// Called by web storage and IndexedDB; calls JavaScriptCore's string API.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

// UTF-16 units to the byte form, and back.
std::string unitsToExactText(const char16_t* units, size_t count);
inline std::string unitsToExactText(std::u16string_view units) { return unitsToExactText(units.data(), units.size()); }
std::u16string exactTextToUnits(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogate forms, nothing malformed).
bool isWellFormedUtf8(std::string_view bytes);

// The units of a script string as bytes; a null string gives "".
std::string scriptStringToExactText(JSStringRef text);
// A script string of the bytes' units (the caller releases it).
JSStringRef exactTextToScriptString(std::string_view bytes);

// The string form of a script value (ToString) as bytes; false, with out empty, when the
// conversion threw (the exception is stored when asked for).
bool scriptValueToExactText(JSContextRef ctx, JSValueRef value, std::string& out, JSValueRef* exception = nullptr);
// A script string value of the bytes' units.
JSValueRef exactTextToScriptValue(JSContextRef ctx, std::string_view bytes);

// A JSON string literal of the bytes, quotes included: quote, backslash, control characters
// and surrogates escaped as \uXXXX (or their short forms), every other character as its UTF-8
// bytes; a byte that starts no character gives U+FFFD.
void appendJsonText(std::string& out, std::string_view bytes);

}  // namespace velto
