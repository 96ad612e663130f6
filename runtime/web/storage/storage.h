#pragma once
// The localStorage back-end: keys and values are byte strings in the exact-text form
// (runtime/core/script/exact_text.h). Called by WebStorage only; LocalStorage and SqliteStorage implement it.
#include <string>
#include <string_view>

namespace velto {

class Storage {
public:
    virtual ~Storage() = default;
    // The key-list JSON text, or "" when the back-end keeps none.
    virtual std::string getItemKeyList() = 0;
    // True once the item is stored; false when nothing was stored (the old value, if any, stays).
    virtual bool setItem(std::string_view key, std::string_view value) = 0;
    // The value; missing set (and "" returned) when there is none.
    virtual std::string getItem(std::string_view key, bool& missing) = 0;
    // True once the removal is stored; false when it could not be written (the items stay, in
    // memory as on disk).
    virtual bool removeItem(std::string_view key) = 0;
    virtual bool clear() = 0;
};

}  // namespace velto
