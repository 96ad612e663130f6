#pragma once
// Small helpers for the port/device tests on top of the shared ones (a temporary folder per
// test, whole-file reads and writes, a forked child for crash tests): folder listings and modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {

inline std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return mode_t(-1);
    return st.st_mode & 07777;
}

}  // namespace velto::test
