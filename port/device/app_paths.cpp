/*
 * Keeps one process-wide pair of home and bundle folders and derives the sandbox paths from it.
 * init works out and creates the folders first, then publishes the pair under a mutex; the
 * accessors take the same mutex and return copies, so they may run while another thread switches
 * homes. An empty home marks the unset state, and the derived paths are then empty too. lockHome
 * needs init to have run, as its lock file lies in the Library folder.
 */
#include "port/device/app_paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "port/device/files.h"

namespace velto::port {

namespace {

struct Paths {
    std::string home, bundle;
};

// Function-local statics are built on first use, so the accessors work even from another file's
// static initialisers.
std::mutex& pathsMutex() {
    static std::mutex m;
    return m;
}
Paths& paths() {
    static Paths p;
    return p;
}

// Normalises the text without resolving symlinks: "a/./b/" under /srv becomes "/srv/a/b", and a
// lone "/" is kept. Empty on failure.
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
    // Without this check an unset home would give "/Documents", a path at the root.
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
    // Both "/" and "/x/.." arrive here as "/".
    if (next.home == "/") {
        if (error) *error = "the home folder cannot be the root folder";
        return false;
    }
    for (const char* sub : {"", "/Documents", "/Library", "/Library/Caches", "/Library/Preferences",
                            "/tmp"}) {
        if (!makeFolders(next.home + sub, 0755, error)) return false;
    }
    if (!makeFolders(next.bundle, 0755, error)) return false;
    // Taken after the disk work, so readers do not wait for it.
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

// Call it once per home: a second call opens a new descriptor, which flock treats as a rival even
// within one process.
bool AppPaths::lockHome(std::string* error, bool* inUse) {
    if (inUse) *inUse = false;
    const std::string library = AppPaths::library();
    if (library.empty()) {
        if (error) *error = "the home folder is not set";
        return false;
    }
    const std::string path = library + "/home.lock";
    // O_CLOEXEC keeps the descriptor from programs this process executes, which could otherwise go
    // on holding the lock after it ends.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A home the process may only read: an earlier run's lock file still serves (flock needs no
    // write access); without one there is nothing either process could write there anyway.
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) return true;
    }
    if (fd < 0) {
        if (error) *error = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    int rc;
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK; an interrupting signal is
    // the one case tried again.
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            if (inUse) *inUse = true;
            if (error) *error = "the home " + AppPaths::home() + " is in use by another process";
        } else if (error) {
            *error = "cannot lock " + path + ": " + std::strerror(err);
        }
        return false;
    }
    // The descriptor stays open, and the lock held, for the rest of the process.
    return true;
}

// A lock taken by lockHome stays held.
void AppPaths::reset() {
    std::lock_guard lock(pathsMutex());
    paths() = Paths{};
}

}  // namespace velto::port
