#pragma once
// The game's localStorage and sessionStorage. The session maps live for the process, one per
// storage identity; the local store is one Storage at a time (the identity's user-defaults suite,
// or one SQLite file when the option "localStorageDb" names it). Keys and values are in the
// exact-text form (runtime/core/script/exact_text.h). Called by the velto_native storage rows and the runtime
// context (init at each game URL, shutdown at stop), on the script thread only.
#include <string>
#include <string_view>
#include <unordered_map>

namespace velto {

class Storage;

using SessionStorageMap = std::unordered_map<std::string, std::string>;

class WebStorage {
public:
    // Selects the identity (the option "wx.identification" in runtime modes other than 0, else
    // the game URL's origin as port/net spells it, host and any port not the scheme's own), its
    // session map and a new local store.
    static void init(std::string_view gameUrl);
    // Forgets the current session map (it stays registered) and destroys the local store.
    static void shutdown();

    // The identity init selected ("" when none).
    static std::string identity();
    // The current local store, or null before init and after shutdown.
    static Storage* store();

    static std::string getItemKeyList();
    // False when nothing was stored (no store, or the store refused or failed the write).
    static bool setItem(std::string_view key, std::string_view value);
    static std::string getItem(std::string_view key, bool& missing);
    // False when a store could not write the removal (the items stay).
    static bool removeItem(std::string_view key);
    static bool clear();

    static void sessionSetItem(std::string_view key, std::string_view value);
    static std::string sessionGetItem(std::string_view key, bool& missing);
    static void sessionRemoveItem(std::string_view key);
    static void sessionClear();

    // The identity's database path of a "localStorageDb" value: absolute as given, else under
    // the work directory.
    static std::string databasePath(std::string_view option);
};

}  // namespace velto
