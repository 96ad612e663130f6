#pragma once
// The app bundle: its folder, its Info.plist as a dictionary and paths of resources in it. The
// runtime and the app shell read it through Bundle::main(), which follows AppPaths::bundle();
// Info.plist is read once with PropertyList.
#include <string>
#include <string_view>

#include "port/base/value.h"

namespace velto::port {

class Bundle {
public:
    // Used when Info.plist is missing or names no CFBundleIdentifier.
    static constexpr const char* kDefaultIdentifier = "org.velto.app";

    // The bundle at AppPaths::bundle(). The reference stays valid for the life of the process,
    // also after AppPaths::init() switches to another home (a new bundle is then returned).
    static const Bundle& main();

    // Reads path/Info.plist now. A missing or unreadable Info.plist gives an empty dictionary,
    // and infoProblem() says why; the host program decides whether and how to say so.
    explicit Bundle(std::string path);

    // "" when Info.plist was read as a dictionary; otherwise what is wrong with it, naming the
    // file ("the bundle … has no Info.plist", "the bundle's Info.plist cannot be read (…)", "… is
    // not a dictionary").
    const std::string& infoProblem() const { return infoProblem_; }
    // Info.plist was there but could not be used (unreadable, or no dictionary).
    bool infoUnreadable() const { return !infoProblem_.empty() && !infoMissing_; }

    const std::string& bundlePath() const { return path_; }
    const Dictionary& infoDictionary() const { return info_.asDictionary(); }
    // Null when absent.
    const Value& objectForInfoDictionaryKey(std::string_view key) const { return info_[key]; }
    // CFBundleIdentifier when it is a non-empty string, else kDefaultIdentifier.
    std::string bundleIdentifier() const;

    // bundlePath/name.type (type may be empty) when that file exists; empty otherwise, and for a
    // name or type that would step out of the bundle.
    std::string pathForResource(std::string_view name, std::string_view type = {}) const;

private:
    std::string path_;
    Value info_;
    std::string infoProblem_;
    bool infoMissing_ = false;
};

}  // namespace velto::port
