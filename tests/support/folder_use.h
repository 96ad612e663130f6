// What a folder holds on disk, for tests that bound a folder's growth: its files and the bytes
// they take (folders included, as du counts them), and the files whose names hold a mark.
#pragma once

#include <sys/stat.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velto::test {

struct FolderUse {
    int64_t files = 0;
    int64_t bytes = 0;
};

inline FolderUse folderUse(const std::filesystem::path& root) {
    FolderUse use;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        use.bytes += int64_t(st.st_blocks) * 512;
        if (S_ISREG(st.st_mode)) ++use.files;
    }
    return use;
}

// The paths of the files under root whose names hold part.
inline std::vector<std::string> filesNamedWith(const std::filesystem::path& root, const std::string& part) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename().string().find(part) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

}  // namespace velto::test
