// The script file system's path resolver over arbitrary text, the page's areas that native calls
// taking a path keep to, and archive extraction over arbitrary archive bytes. Besides memory
// safety it checks the sandbox: every real path of the areas lies under its area's root and
// climbs nowhere (also once lexically normalised), refused paths keep their text, nothing
// resolves while the roots are empty, a path the page's areas allow is, links followed, inside
// one of their roots (the work folder holds a link that leads out), and an archive extracts only
// below its target folder.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/page_areas.h"
#include "runtime/core/logger.h"
#include "runtime/web/fs/file_system.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string gBase;

void initOnce() {
    if (!gBase.empty()) return;
    velto::setConsoleSink([](int, std::string_view, std::string_view) {});
    char name[] = "/tmp/velto-fs-fuzz-XXXXXX";
    check(::mkdtemp(name) != nullptr);
    gBase = name;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(gBase, ec);
    });
    velto::FileUtils::setWorkDirectory(gBase + "/storage/");
    velto::FileSystem::initRoots();
    std::filesystem::create_directories(gBase + "/outside");
    std::filesystem::create_symlink(gBase + "/outside", gBase + "/storage/user/out");
    std::filesystem::create_symlink("../cache", gBase + "/storage/user/in");
}

void checkPageAreas(std::string_view text) {
    if (!velto::PageAreas::allows(text, "fuzz") || text.empty() || text.front() != '/') return;
    const std::optional<std::string> real = velto::followLinks(std::string(text));
    check(real.has_value());
    bool inside = false;
    for (const std::string& root : velto::PageAreas::roots()) {
        const std::optional<std::string> base = velto::followLinks(root);
        inside = inside || (base && (*real == *base || real->compare(0, base->size() + 1, *base + "/") == 0));
    }
    check(inside);
    check(real->compare(0, gBase.size() + 8, gBase + "/outside") != 0);
}

void checkResolved(std::string_view text) {
    const velto::FsPath p = velto::FileSystem::resolvePath(text);
    if (p.kind == velto::FsPathKind::Invalid) {
        check(p.realPath == text);
        return;
    }
    const std::string root = velto::FileSystem::rootOf(p.kind);
    check(!root.empty() && p.realPath.compare(0, root.size(), root) == 0);
    check(p.realPath.find('\0') == std::string::npos);
    check(velto::FileSystem::isInsideRoot(p));
    const std::string normal = std::filesystem::path(p.realPath).lexically_normal().string();
    const std::string rootNormal = std::filesystem::path(root).lexically_normal().string();
    check(normal.compare(0, rootNormal.size(), rootNormal) == 0 || normal + "/" == rootNormal);
}

// Every file under the fuzz folder lies below target.
void checkTree(const std::string& dir, const std::string& target) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        if (it->is_directory()) continue;
        check(path.compare(0, target.size(), target) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    initOnce();
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        const std::string area = gBase + "/zip/";
        const std::string target = area + "t/";
        std::filesystem::remove_all(area);
        std::filesystem::create_directories(target);
        velto::FileSystem::extractArchive(text.data(), text.size(), target);
        checkTree(area, target);
        std::filesystem::remove_all(area);
        return 0;
    }
    if (data[0] & 2) {
        checkPageAreas(text);
        checkPageAreas(gBase + "/storage/" + std::string(text));
        return 0;
    }
    checkResolved(text);
    checkResolved(std::string("user://user/") + std::string(text));
    checkResolved(std::string("user://tmp/") + std::string(text));
    return 0;
}
