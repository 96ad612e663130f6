#pragma once
// The app's sandbox folders: Documents, Library, Library/Caches, Library/Preferences, tmp and the
// read-only app bundle, all under one home folder that the host program names at start (its
// --home option; never an environment variable). The host calls init(); the runtime's paths
// module and the stores of port/device read the accessors.
#include <string>

namespace velto::port {

class AppPaths {
public:
    // Sets the home folder (made absolute and normalised) and the bundle folder (home + "/App.app"
    // when bundleDir is empty; a relative bundleDir is taken relative to the current folder),
    // and creates every folder that is missing. False with a message when home is empty or a
    // folder cannot be made; the previous setting then stays. Calling it again switches homes
    // (tests do); stores opened on the old home keep their own paths.
    static bool init(const std::string& home, const std::string& bundleDir = {},
                     std::string* error = nullptr);
    static bool initialized();

    // Absolute paths without a trailing slash; empty before init().
    static std::string home();
    static std::string documents();
    static std::string library();
    static std::string caches();       // Library/Caches
    static std::string preferences();  // Library/Preferences, where user defaults live
    static std::string tmp();
    static std::string bundle();

    // Takes the home for this process alone: an exclusive lock (flock) on Library/home.lock,
    // held until the process ends, however it ends (the kernel lets go with the descriptor, so a
    // killed process leaves no stale lock). Two processes on one home would each rewrite the
    // stores from their own memory and swap the game folder under each other. False when
    // another process holds it (inUse set) or the lock file cannot be made, with error.
    static bool lockHome(std::string* error, bool* inUse = nullptr);

    // Forgets the setting (tests).
    static void reset();
};

}  // namespace velto::port
