#include "runtime/core/files/page_areas.h"

#include <sys/stat.h>
#include <unistd.h>

#include "port/device/app_paths.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"

namespace velto {

namespace {

// The longest chain of symbolic links followed for one path, as the kernel's own limit.
constexpr int kMaxLinksFollowed = 40;

// The name of a URL's scheme at the start of text ("file:", "http:"): letters, then digits, "+",
// "-" or "." before the colon, the colon before any "/".
bool startsWithScheme(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const size_t slash = text.find('/');
    if (slash != std::string_view::npos && slash < colon) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> followLinks(const std::string& path) {
    std::vector<std::string> pending;  // components still to walk, the next one last
    auto push = [&pending](std::string_view text) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string_view::npos) end = text.size();
            if (end > start) parts.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    push(path);
    std::string done;  // "" stands for "/"
    bool exists = true;
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            // The kernel walks ".." from the folder the name before it names: after a missing
            // name there is none, and the path names nothing (taking it lexically would step
            // back onto names that exist and past links it never looked at).
            if (!exists) return std::nullopt;
            const size_t slash = done.rfind('/');
            done.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        const std::string next = done + "/" + part;
        struct stat st;
        if (!exists || ::lstat(next.c_str(), &st) != 0) {
            // Nothing below a missing name is on disk, so no link can be there.
            exists = false;
            done = next;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        if (++links > kMaxLinksFollowed) return std::nullopt;
        char target[4096];
        const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target) return std::nullopt;
        const std::string_view to(target, size_t(n));
        if (to.front() == '/') done.clear();
        push(to);
    }
    return done.empty() ? std::string("/") : done;
}

namespace {

// Whether walked (a path with every link followed) is base or lies under it, on a path-component
// boundary.
bool isWithin(const std::string& walked, const std::string& base) {
    if (walked == base) return true;
    const std::string prefix = base == "/" ? base : base + "/";
    return walked.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool followsInto(const std::string& path, const std::string& root) {
    if (root.empty() || path.empty()) return false;
    const std::optional<std::string> walked = followLinks(path);
    const std::optional<std::string> base = followLinks(root);
    return walked && base && isWithin(*walked, *base);
}

std::vector<std::string> PageAreas::roots() {
    std::vector<std::string> out;
    for (std::string root : {FileUtils::getWorkDirectory(), RuntimeOptions::get(option_keys::kPreloadPath, ""),
                             port::AppPaths::bundle()}) {
        if (!root.empty() && root.front() == '/') out.push_back(std::move(root));
    }
    return out;
}

std::optional<FileLocation> PageAreas::find(std::string_view path, std::string_view entry) {
    std::optional<FileLocation> found;
    if (!startsWithScheme(path)) {
        FileLocation at = FileUtils::locate(path);
        if (at.where == FileLocation::Where::Package) {
            found = std::move(at);
        } else if (at.where == FileLocation::Where::Disk && !at.path.empty() && at.path.front() == '/') {
            if (const std::optional<std::string> walked = followLinks(at.path)) {
                for (const std::string& root : roots()) {
                    const std::optional<std::string> base = followLinks(root);
                    if (base && isWithin(*walked, *base)) {
                        at.path = *walked;
                        found = std::move(at);
                        break;
                    }
                }
            }
        }
    }
    if (!found) {
        // One line whatever the path holds or how long it is.
        constexpr size_t kShown = 300;
        std::string shown = FileUtils::printableName(path.substr(0, kShown));
        if (path.size() > kShown) shown += "...";
        nativeLog(LogError, "%.*s: %s is not one of the game's files; refused", int(entry.size()), entry.data(),
                  shown.c_str());
    }
    return found;
}

}  // namespace velto
