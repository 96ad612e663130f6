/*
 * Counts holds per path in one process-wide registry and runs callbacks when a path's last hold
 * goes. A FileHold adds to its path's count when constructed and release() takes it off; the
 * release that reaches zero erases the path and takes out the watches that name it.
 * removeUnlessHeld looks at the same map and removes under the same mutex. That mutex is not
 * recursive, so watch callbacks run after it is let go, while a remove callback runs inside it.
 */
#include "runtime/core/files/file_holds.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace velto {

struct FileHoldWatch::State {
    std::set<std::string> paths;
    std::function<void()> then;
};

namespace {

struct Registry {
    std::mutex mutex;
    // Ordered, so that the paths under a folder are one range.
    std::map<std::string, size_t> held;
    size_t count = 0;
    // Watches not yet fired (few: one a cache whose last pass ended over its bound).
    std::vector<std::shared_ptr<FileHoldWatch::State>> watches;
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
    // A folder path sorts before all that lies under it, so the first key not less than it
    // decides. With /c/a/x held, /c/a/ finds that key and matches; with only /c/ab held it finds
    // /c/ab, whose first five characters differ.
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
    std::vector<std::function<void()>> fired;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.held.find(path_);
        if (it != r.held.end() && --it->second == 0) {
            // Absence from the map is what says "not held", so a zero count may not stay. With two
            // holds on one path, the first release leaves 1 and fires nothing; the second erases
            // the path and fires.
            r.held.erase(it);
            for (auto w = r.watches.begin(); w != r.watches.end();) {
                if ((*w)->paths.count(path_)) {
                    fired.push_back(std::move((*w)->then));
                    w = r.watches.erase(w);
                } else {
                    ++w;
                }
            }
        }
        --r.count;
    }
    for (auto& then : fired)
        if (then) then();
}

FileHoldWatch::FileHoldWatch(const std::vector<std::string>& paths, const std::vector<std::string>& ifHeld,
                             std::function<void()> then) {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        const bool oneFree = std::any_of(paths.begin(), paths.end(),
                                         [&](const std::string& p) { return r.held.count(p) == 0; });
        if (!oneFree) {
            auto state = std::make_shared<State>();
            state->paths.insert(paths.begin(), paths.end());
            for (const std::string& p : ifHeld)
                if (r.held.count(p)) state->paths.insert(p);
            // Reached when paths is empty and nothing of ifHeld is held: then is dropped uncalled,
            // as no release could fire it.
            if (state->paths.empty()) return;
            state->then = std::move(then);
            r.watches.push_back(state);
            state_ = std::move(state);
            return;
        }
    }
    if (then) then();
}

FileHoldWatch::~FileHoldWatch() { cancel(); }

FileHoldWatch::FileHoldWatch(FileHoldWatch&& other) noexcept : state_(std::move(other.state_)) {}

FileHoldWatch& FileHoldWatch::operator=(FileHoldWatch&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void FileHoldWatch::cancel() {
    if (!state_) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // A watch that has fired is already out of the list, so nothing is found here and only state_
    // is dropped.
    r.watches.erase(std::remove(r.watches.begin(), r.watches.end(), state_), r.watches.end());
    state_.reset();
}

bool FileHolds::removeUnlessHeld(const std::vector<std::string>& paths, const std::function<void()>& remove) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const std::string& path : paths)
        if (heldAtOrUnder(r, path)) return false;
    // remove must not take or let go a hold, nor call FileHolds: this thread already has the mutex
    // locked.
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
