#pragma once
// Exact script text (runtime/core/script/exact_text.h) on the SQLite side: the bytes bound and
// read back as TEXT with their length, never cut at a NUL. Called by the SQLite localStorage
// back-end and by anything else that stores script text in SQLite.
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace velto {

// Binds the bytes as TEXT, without copying (they must outlive the statement's next step or
// reset); an empty text binds as the empty text, never as NULL. SQLite's result code.
int bindExactText(sqlite3_stmt* statement, int index, std::string_view bytes);
// The column's bytes as stored, NULs included.
std::string columnExactText(sqlite3_stmt* statement, int column);

}  // namespace velto
