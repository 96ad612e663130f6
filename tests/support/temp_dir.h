#pragma once
// The one temporary folder of the tests: a fresh folder under $VELTO_TEST_TMP (the build's
// test-tmp, set by ctest) or, run by hand, the system's temporary folder, named after the running
// test and removed with everything in it at the end.
#include <string>
#include <string_view>

namespace velto::test {

// $VELTO_TEST_TMP, or <system temp>/velto-test-tmp; made when missing.
std::string testTmpRoot();

// "Suite.Name" of the running test (slashes of parameterised names made safe), or fallback
// outside a test.
std::string currentTestName(std::string_view fallback = "velto");

class TempDir {
public:
    // A new empty folder "<prefix>-XXXXXX" under testTmpRoot(); the prefix is the running test's
    // name when empty. Its path is canonical, as the paths the code under test hands out.
    explicit TempDir(std::string_view prefix = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/name.
    std::string file(std::string_view name) const;
    std::string operator/(std::string_view name) const { return file(name); }
    // Writes bytes to path()/name (making its folders) and returns the full path.
    std::string write(std::string_view name, std::string_view bytes) const;

private:
    std::string path_;
};

}  // namespace velto::test
