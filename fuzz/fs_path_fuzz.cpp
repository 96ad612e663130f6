// The script file system's path resolver over arbitrary text, the page's areas that native calls
// taking a path keep to, and archive extraction over arbitrary archive bytes. Besides memory
// safety it checks the sandbox: every real path of the areas lies under its area's root and
// climbs nowhere (also once lexically normalised), refused paths keep their text, nothing
// resolves while the roots are empty, a path the page's areas let through is one whose reading
// stays in them, and an archive extracts only below its target folder. The page's areas are
// judged by what the readers do, not by the check's own resolver: the file front's read of the
// name never brings a byte of the world outside (files outside every area, links in the work
// folder and the bundle that lead out, and a "~" folder and files in the process's current
// folder), and the file a reader opens by the path the check answers is, as the kernel resolved
// the open, inside one of the areas.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/device/app_paths.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/page_areas.h"
#include "runtime/core/logger.h"
#include "runtime/web/fs/file_system.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string gBase;
// What every file outside the page's areas holds, and nothing inside them does.
constexpr std::string_view kSecret = "SECRET-OUTSIDE";

void writeSecret(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << kSecret;
}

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
    check(velto::port::AppPaths::init(gBase + "/home", gBase + "/bundle"));
    velto::FileUtils::setWorkDirectory(gBase + "/storage/");
    velto::FileSystem::initRoots();
    writeSecret(gBase + "/outside/secret.png");
    std::filesystem::create_symlink(gBase + "/outside", gBase + "/storage/user/out");
    std::filesystem::create_symlink("../cache", gBase + "/storage/user/in");
    std::ofstream(gBase + "/bundle/in.txt") << "the bundle's";
    std::filesystem::create_symlink(gBase + "/outside", gBase + "/bundle/out");
    std::filesystem::create_symlink("..", gBase + "/bundle/up");
    // The process's current folder holds a "~" folder: a name, never the way to a file here.
    writeSecret(gBase + "/cwd/~/pic.png");
    writeSecret(gBase + "/cwd/outside.png");
    writeSecret(gBase + "/cwd/in.txt");
}

// The process works in folder while one of these lives (libFuzzer reads its corpus, and writes
// what it finds, by paths relative to the folder it was started in).
class InFolder {
public:
    explicit InFolder(const std::string& folder) : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        check(previous_ >= 0 && ::chdir(folder.c_str()) == 0);
    }
    ~InFolder() {
        check(::fchdir(previous_) == 0);
        ::close(previous_);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    int previous_;
};

// The real paths of the page's areas, as the kernel resolves them.
std::vector<std::string> realRoots() {
    std::vector<std::string> out;
    for (const std::string& root : velto::PageAreas::roots()) {
        char real[PATH_MAX];
        if (::realpath(root.c_str(), real)) out.emplace_back(real);
    }
    return out;
}

bool under(const std::string& path, const std::string& root) {
    return path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

void checkPageAreas(std::string_view text) {
    bool readSecret = false, opened = false, inside = false;
    {
        // The process's current folder holds a "~" folder while the check and the readers run.
        InFolder here(gBase + "/cwd");
        const std::optional<velto::FileLocation> file = velto::PageAreas::find(text, "fuzz");
        if (!file) return;
        // The file front reads the name where the check placed it.
        const velto::ByteBuffer bytes = velto::FileUtils::getFileData(text, true);
        readSecret = std::string_view(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size())).find(kSecret) !=
                     std::string_view::npos;
        // A reader that opens the answered path itself opens a file inside the areas.
        const int fd = file->where == velto::FileLocation::Where::Disk
                           ? ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)
                           : -1;
        if (fd >= 0) {
            opened = true;
            char real[PATH_MAX];
            const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), real, sizeof real - 1);
            ::close(fd);
            for (const std::string& root : realRoots())
                inside = inside || (n > 0 && under(std::string(real, size_t(n)), root));
        }
    }
    check(!readSecret);
    check(!opened || inside);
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
