#pragma once
// The game runner behind `velto run`: a host application on the embedding facade alone. It
// prepares the app's folders and the simulated screen, launches the application, creates the
// facade, puts its game view in a window, starts the game on the entry URL (a folder's
// index.html is served from the folder), runs the main loop for the frames asked for, prints the
// runtime's states and errors, and writes the last presented frame as PNG. Called by main();
// calls the facade (runtime/platform), port/ui, port/device and port/dispatch.
#include <string>

#include "tools/velto/run_options.h"

namespace velto::tools {

struct RunResult {
    int exitCode = 0;    // 0 ran, 1 failed
    std::string error;   // why it failed
    int framesRun = 0;
    int framesPresented = 0;
};

RunResult runGame(const RunOptions& options);

// The default home folder: the user's data folder + "/velto".
std::string defaultHome();

// The entry URL a folder's game starts on: its index.html is answered from the folder.
inline constexpr char kFolderEntryUrl[] = "http://localhost/index.html";

}  // namespace velto::tools
