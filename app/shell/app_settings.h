#pragma once
// The shell's build settings: Info.plist keys of the app's bundle, each with the value the
// product ships with when the key is absent. Every URL, host, key and name the launch and the
// package updater use comes from here.
#include <cstdint>
#include <string>

namespace velto::port {
class Bundle;
}

namespace velto::app {

// Info.plist keys.
inline constexpr const char* kEntryUrlKey = "VeltoGameEntryURL";           // string
inline constexpr const char* kContentUrlKey = "VeltoGameContentURL";       // string, ends in "/"
inline constexpr const char* kVersionFileKey = "VeltoGameVersionFile";     // string
inline constexpr const char* kPackageFileKey = "VeltoGamePackageFile";     // string
inline constexpr const char* kDigestFileKey = "VeltoGameDigestFile";       // string
inline constexpr const char* kTrustAnchorsKey = "VeltoTrustAnchors";       // string: PEM file
inline constexpr const char* kAllowPlainHttpKey = "VeltoAllowPlainHttp";   // boolean
inline constexpr const char* kProductKeyKey = "VeltoProductKey";           // string
inline constexpr const char* kProductCodeKey = "VeltoProductCode";         // string
inline constexpr const char* kDefaultChannelKey = "VeltoDefaultChannelCode";  // string
inline constexpr const char* kVersionRetriesKey = "VeltoVersionRetries";   // integer

struct AppSettings {
    // The game's entry page; it also names the game folder. Never requested by the shell.
    std::string entryUrl = "http://game.velto.invalid/game/index.html";
    // Where the version file, the package and its digest are fetched.
    std::string contentUrl = "https://content.velto.invalid/game/";
    std::string versionFile = "version.txt";
    std::string packageFile = "game.zip";
    // The package's SHA-256 as sha256sum writes it, when the server publishes one.
    std::string digestFile = "game.zip.sha256";
    // PEM trust anchors instead of the system's (a path in the bundle, or absolute); "" for the
    // system's.
    std::string trustAnchors;
    // Plain http URLs are refused unless this is on (test servers on the loopback).
    bool allowPlainHttp = false;
    std::string productKey = "82936627";
    std::string productCode = "31842290468815720394467180925518";
    // The channel code when the aggregation SDK's configuration has none.
    std::string defaultChannelCode = "1200";
    // Version-check retries over the process's life.
    int64_t versionRetries = 150;

    // The bundle's values over the defaults; a key of the wrong type keeps the default.
    static AppSettings fromBundle(const port::Bundle& bundle);
};

}  // namespace velto::app
