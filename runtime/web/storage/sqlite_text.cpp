/*
 * Hands SQLite the byte count along with the pointer, so a NUL inside the text ends nothing.
 */
#include "runtime/web/storage/sqlite_text.h"

#include <sqlite3.h>

namespace velto {

int bindExactText(sqlite3_stmt* statement, int index, std::string_view bytes) {
    // A default string_view has a null pointer, which SQLite would bind as NULL.
    const char* data = bytes.data() ? bytes.data() : "";
    return sqlite3_bind_text64(statement, index, data, bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string columnExactText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    return text && size > 0 ? std::string(text, size_t(size)) : std::string();
}

}  // namespace velto
