/*
 * Loads a bundle folder's Info.plist once, at construction, and answers lookups from the copy in
 * memory. Bundle::main keeps one Bundle per folder path, so a switch of homes adds an entry and
 * leaves earlier references good. Resource paths, by contrast, are checked against the disk at
 * each call.
 */
#include "port/device/bundle.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "port/device/app_paths.h"
#include "port/device/plist.h"

namespace velto::port {

const Bundle& Bundle::main() {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Bundle>> bundles;
    std::string path = AppPaths::bundle();
    // Held through construction, so two threads asking first for the same path share one Bundle
    // and one read.
    std::lock_guard lock(mutex);
    auto& slot = bundles[path];
    if (!slot) slot = std::make_unique<Bundle>(path);
    return *slot;
}

// info_ starts as an empty dictionary, so after an early return lookups still work and find
// nothing.
Bundle::Bundle(std::string path) : path_(std::move(path)), info_(Dictionary{}) {
    const std::string file = path_ + "/Info.plist";
    if (path_.empty()) {
        infoMissing_ = true;
        infoProblem_ = "there is no bundle";
        return;
    }
    PlistRead r = PropertyList::readFile(file);
    if (r.status == PlistStatus::NotFound) {
        infoMissing_ = true;
        infoProblem_ = "the bundle " + path_ + " has no Info.plist";
        return;
    }
    if (!r.ok()) {
        infoProblem_ = "the bundle's Info.plist cannot be read (" + r.error + ")";
        return;
    }
    if (!r.value.isDictionary()) {
        infoProblem_ = "the bundle's Info.plist " + file + " is not a dictionary";
        return;
    }
    info_ = std::move(r.value);
}

std::string Bundle::bundleIdentifier() const {
    const Value& id = info_["CFBundleIdentifier"];
    return id.isString() && !id.asString().empty() ? id.asString() : kDefaultIdentifier;
}

std::string Bundle::pathForResource(std::string_view name, std::string_view type) const {
    // A zero byte would cut the path short in system calls. An empty type passes and means no
    // extension.
    auto safe = [](std::string_view part) {
        return part.find('/') == std::string_view::npos &&
               part.find('\0') == std::string_view::npos && part != "." && part != "..";
    };
    if (path_.empty() || name.empty() || !safe(name) || !safe(type)) return {};
    std::string path = path_ + "/" + std::string(name);
    if (!type.empty()) path += "." + std::string(type);
    // A symlink in the bundle must not lead out of it.
    std::error_code ec;
    // canonical fails for a path that does not exist, so this is the existence check too.
    auto real = std::filesystem::canonical(path, ec);
    if (ec) return {};
    auto root = std::filesystem::canonical(path_, ec);
    if (ec) return {};
    // With root /a/App.app, a link to /a/x gives "../x" and is refused.
    auto rel = real.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return {};
    return path;
}

}  // namespace velto::port
