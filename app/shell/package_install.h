#pragma once
// Installing a downloaded game package: the archive is checked whole first (a zip whose every
// entry is a plain file with a relative name inside the game folder, by the core archive check's
// rules (ZipReader::checkNames: no "/" or "\\" start, no ".." segment between either, no NUL,
// no path both a file and a folder), and no link), then the new tree is built in a staging
// folder beside the game folder (the old files linked in, the entries streamed over them as new
// files through a 64 KiB buffer, so memory stays bounded whatever an entry's size, never written
// through a link, and the version file), synced to the disk, and swapped in with one atomic
// exchange, itself synced before the old tree goes. A process killed, or the power cut, at any
// point leaves the old game or the new one whole; what it leaves beside them goes at the next
// start (removeInstallLeftovers). Runs on the calling thread; touches only the game
// folder, its staging folder and the package file.
#include <cstdint>
#include <functional>
#include <string>

namespace velto::app {

// The largest package installed, in bytes of the archive file. Games are packages of tens to a
// few hundred megabytes; 1 GiB is room for the largest while bounding what a download without a
// stated length may put on the device's disk (the updater stops such a download here).
inline constexpr int64_t kMaxPackageBytes = int64_t(1) << 30;

struct InstallResult {
    bool ok = false;
    // Why the package was refused (for the log line).
    std::string reason;
};

// The staging folder of a game folder (with or without its final "/"): beside it, its name +
// ".staging".
std::string stagingFolderFor(const std::string& gameFolder);

// Removes a staging folder left by an install that was cut short (the old or the new game is in
// the game folder either way). False when one was there and could not be removed.
bool removeInstallLeftovers(const std::string& gameFolder);

// Installs the package at zipPath into gameFolder (which exists) with versionText as its
// version file (versionFileName); a package file larger than kMaxPackageBytes is refused. Files
// of the game folder named in skipTopLevel (the package file while it lives there) are not
// carried over. On refusal nothing of the game folder has
// changed and the staging folder is gone. The package file is left to the caller.
struct InstallOptions {
    std::string versionFileName = "version.txt";
    std::string skipTopLevel = "temp.zip";
    // Called before each entry is written, before the new tree is synced and checked
    // ("exchange") and before the old tree goes ("cleanup") (tests and the crash test's pacing);
    // may be empty.
    std::function<void(const char* step)> onStep;
    // The new tree is synced before the exchange and the exchange before the old tree goes and
    // the call returns. Off only where what the syncs cost is measured; a game the player keeps
    // is never installed without them.
    bool durable = true;
};
InstallResult installPackage(const std::string& zipPath, const std::string& gameFolder,
                             const std::string& versionText, const InstallOptions& options = {});

// Checks an archive's entries without writing anything: "" when every entry may be installed,
// else the reason.
std::string checkPackageEntries(const std::string& zipPath);

}  // namespace velto::app
