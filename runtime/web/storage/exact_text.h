#pragma once
// Script text kept exactly: every UTF-16 unit of a script string, NUL and unpaired surrogates
// included, as bytes and back. The byte form is UTF-8 generalised to surrogates (a surrogate that
// is not half of a pair takes the three-byte form UTF-8 would give its value), so well-formed
// text keeps its UTF-8 bytes and nothing else is lost. Also the SQLite side of the same bytes:
// bound and read back as TEXT with their length, never cut at a NUL. Called by web storage and
// by anything else that stores script text in SQLite; calls JavaScriptCore's string API.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace velto {

// UTF-16 units to the byte form, and back. Bytes that were not made by unitsToExactText (a file
// written by someone else) decode leniently: a byte that starts no sequence gives U+FFFD.
std::string unitsToExactText(const char16_t* units, size_t count);
inline std::string unitsToExactText(std::u16string_view units) { return unitsToExactText(units.data(), units.size()); }
std::u16string exactTextToUnits(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogate forms, nothing malformed).
bool isWellFormedUtf8(std::string_view bytes);

// The string form of a script value (ToString) as bytes; false, with out empty, when the
// conversion threw (the exception is stored when asked for).
bool scriptValueToExactText(JSContextRef ctx, JSValueRef value, std::string& out, JSValueRef* exception = nullptr);
// A script string of the bytes' units.
JSValueRef exactTextToScriptValue(JSContextRef ctx, std::string_view bytes);

// Binds the bytes as TEXT, without copying (they must outlive the statement's next step or
// reset); an empty text binds as the empty text, never as NULL. SQLite's result code.
int bindExactText(sqlite3_stmt* statement, int index, std::string_view bytes);
// The column's bytes as stored, NULs included.
std::string columnExactText(sqlite3_stmt* statement, int column);

}  // namespace velto
