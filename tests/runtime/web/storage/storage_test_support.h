#pragma once
// Shared by the web storage tests: exact text from UTF-16 units, and a home, work directory and
// options that WebStorage runs in, with either back-end.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace velto::test {

enum class Backend { Local, Sqlite };
std::string backendName(const testing::TestParamInfo<Backend>& info);

// The exact-text bytes of UTF-16 units.
std::string units(std::u16string_view text);
inline std::string units(std::initializer_list<char16_t> list) { return units(std::u16string_view(list.begin(), list.size())); }

// A home (AppPaths) and work directory in a fresh folder, options cleared; WebStorage shut down
// and everything reset at the end.
// Makes the current local store take no writes, as a full disk or a home it may only read does,
// and (refuse false) takes it back: the user-defaults suite's folder moved away (its file cannot
// be replaced, its journal not appended to), or the SQLite connection made read-only.
void refuseWrites(bool refuse);

class StorageHome {
public:
    StorageHome();
    ~StorageHome();
    // Selects the back-end (the SQLite file is dbOption, relative to the work directory unless
    // absolute) and starts WebStorage on url in runtime mode 0.
    void start(Backend backend, std::string_view url = "http://game.example/index.html",
               std::string_view dbOption = "store.db");
    // WebStorage shut down and started again on the same options and URL: a new store object
    // that reads what the last one wrote.
    void reopen();
    std::string work() const { return dir.path() + "/work/"; }

    TempDir dir;
    std::string url;
};

}  // namespace velto::test
