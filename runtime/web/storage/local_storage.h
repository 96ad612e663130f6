#pragma once
// localStorage in a user-defaults suite of its own per storage identity: a property-list file
// beside the app's preferences, named from the identity (never the app's own file), with its
// journal beside it ("<file>.journal"), so that a write costs the same however many keys the
// suite holds. Every write is on disk when it returns. Text the property-list format cannot hold (a NUL, an unpaired
// surrogate) is still kept exactly: such a value is stored as data, such a key in an escaped form
// that starts with U+FDD0 and carries the key's bytes in hex. Called by WebStorage on the script
// thread; calls port/device's UserDefaults.
#include <memory>
#include <string>
#include <string_view>

#include "runtime/web/storage/storage.h"

namespace velto {

namespace port {
class UserDefaults;
}

class LocalStorage final : public Storage {
public:
    // Opens the identity's suite in the app's preferences folder; without one (the app's home
    // not set) the store has no suite and every operation does nothing.
    explicit LocalStorage(std::string_view identity);
    ~LocalStorage() override;
    LocalStorage(const LocalStorage&) = delete;
    LocalStorage& operator=(const LocalStorage&) = delete;

    // The suite's file name for an identity: as bundle ids are made file names, with the empty
    // identity as "localStorage", and a name that would be the app's own preferences file moved
    // to "<identity>.localStorage".
    static std::string suiteFileName(std::string_view identity);
    // Before every spelling of an origin was one identity, a page's suite was named by its URL's
    // host as written (an explicit default port or user information kept): while identity has no
    // suite, the suite of earlier (its journal first) takes its name, and the folder is synced.
    // Does nothing when they are one name or earlier has no suite.
    static void adoptEarlierSuite(std::string_view earlier, std::string_view identity);
    // The key as stored in the suite, and back.
    static std::string storedKey(std::string_view key);
    static std::string keyOfStored(std::string_view stored);

    std::string getItemKeyList() override;
    bool setItem(std::string_view key, std::string_view value) override;
    std::string getItem(std::string_view key, bool& missing) override;
    bool removeItem(std::string_view key) override;
    bool clear() override;

    // The suite, or null.
    port::UserDefaults* suite() const { return defaults_.get(); }

private:
    std::unique_ptr<port::UserDefaults> defaults_;
};

}  // namespace velto
