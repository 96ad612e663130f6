/*
 * Makes a uniquely named folder and removes it when its TempDir goes. The constructor joins the
 * root with a prefix or the test's name and lets mkdtemp choose the suffix. The resulting
 * canonical path is what file() and write() build on.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/support/file_io.h"

namespace velto::test {

namespace fs = std::filesystem;

std::string testTmpRoot() {
    const char* base = std::getenv("VELTO_TEST_TMP");
    // A variable that is set but empty counts as unset.
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path() / "velto-test-tmp";
    std::error_code ec;
    // A failure is not reported here; it surfaces when mkdtemp cannot make its folder and the
    // constructor aborts.
    fs::create_directories(root, ec);
    return root.string();
}

std::string currentTestName(std::string_view fallback) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name()
                            : std::string(fallback);
    for (char& c : name) {
        // A slash would name a subfolder that does not exist: "A/Suite.Name/0" becomes
        // "A_Suite.Name_0".
        if (c == '/') c = '_';
    }
    return name;
}

TempDir::TempDir(std::string_view prefix) {
    const std::string name = prefix.empty() ? currentTestName() : std::string(prefix);
    std::string pattern = (fs::path(testTmpRoot()) / (name + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        // Without its folder a test would write wherever an empty path leads: stop here.
        std::fprintf(stderr, "TempDir: cannot make %s\n", pattern.c_str());
        std::abort();
    }
    path_ = fs::canonical(buffer.data()).string();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
    std::string full = file(name);
    writeFile(full, bytes);
    return full;
}

}  // namespace velto::test
