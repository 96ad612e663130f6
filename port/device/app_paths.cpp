#include "port/device/app_paths.h"

#include <filesystem>
#include <mutex>

#include "port/device/files.h"

namespace velto::port {

namespace {

struct Paths {
    std::string home, bundle;
};

std::mutex& pathsMutex() {
    static std::mutex m;
    return m;
}
Paths& paths() {
    static Paths p;
    return p;
}

std::string absoluteFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return {};
    std::string s = abs.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string under(const std::string& relative) {
    std::lock_guard lock(pathsMutex());
    const std::string& home = paths().home;
    if (home.empty()) return {};
    return home + "/" + relative;
}

}  // namespace

bool AppPaths::init(const std::string& home, const std::string& bundleDir, std::string* error) {
    if (home.empty()) {
        if (error) *error = "the home folder is not set";
        return false;
    }
    Paths next;
    next.home = absoluteFolder(home);
    next.bundle = bundleDir.empty() ? absoluteFolder(home + "/App.app") : absoluteFolder(bundleDir);
    if (next.home.empty() || next.bundle.empty()) {
        if (error) *error = "cannot make an absolute path of " + home;
        return false;
    }
    if (next.home == "/") {
        if (error) *error = "the home folder cannot be the root folder";
        return false;
    }
    for (const char* sub : {"", "/Documents", "/Library", "/Library/Caches", "/Library/Preferences",
                            "/tmp"}) {
        if (!makeFolders(next.home + sub, 0755, error)) return false;
    }
    if (!makeFolders(next.bundle, 0755, error)) return false;
    std::lock_guard lock(pathsMutex());
    paths() = std::move(next);
    return true;
}

bool AppPaths::initialized() {
    std::lock_guard lock(pathsMutex());
    return !paths().home.empty();
}

std::string AppPaths::home() {
    std::lock_guard lock(pathsMutex());
    return paths().home;
}

std::string AppPaths::documents() { return under("Documents"); }
std::string AppPaths::library() { return under("Library"); }
std::string AppPaths::caches() { return under("Library/Caches"); }
std::string AppPaths::preferences() { return under("Library/Preferences"); }
std::string AppPaths::tmp() { return under("tmp"); }

std::string AppPaths::bundle() {
    std::lock_guard lock(pathsMutex());
    return paths().bundle;
}

void AppPaths::reset() {
    std::lock_guard lock(pathsMutex());
    paths() = Paths{};
}

}  // namespace velto::port
