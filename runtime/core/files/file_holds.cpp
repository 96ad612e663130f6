#include "runtime/core/files/file_holds.h"

#include <map>
#include <mutex>
#include <utility>

namespace velto {

namespace {

struct Registry {
    std::mutex mutex;
    // Ordered, so that the paths under a folder are one range.
    std::map<std::string, size_t> held;
    size_t count = 0;
};

// Never destroyed: a hold may be let go while the process exits.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Under the lock.
bool heldAtOrUnder(const Registry& r, const std::string& path) {
    if (path.empty()) return false;
    if (path.back() != '/') return r.held.count(path) != 0;
    auto it = r.held.lower_bound(path);
    return it != r.held.end() && it->first.compare(0, path.size(), path) == 0;
}

}  // namespace

FileHold::FileHold(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ++r.held[path_];
    ++r.count;
    held_ = true;
}

FileHold::~FileHold() { release(); }

FileHold::FileHold(FileHold&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, false)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

void FileHold::release() {
    if (!std::exchange(held_, false)) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.held.find(path_);
    if (it != r.held.end() && --it->second == 0) r.held.erase(it);
    --r.count;
}

bool FileHolds::removeUnlessHeld(const std::vector<std::string>& paths, const std::function<void()>& remove) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const std::string& path : paths)
        if (heldAtOrUnder(r, path)) return false;
    remove();
    return true;
}

bool FileHolds::isHeld(const std::string& path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return heldAtOrUnder(r, path);
}

size_t FileHolds::count() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.count;
}

}  // namespace velto
