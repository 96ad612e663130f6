#pragma once
// The game runner behind `velto run`: sets up the app's folders and device profile, the screen's
// GL context and drawable, and runs the main loop frame by frame from the display link,
// presenting each frame to a headless sink (and a window when asked). Called by main(); calls
// port/device, port/gl and port/dispatch.
#include <string>

#include "tools/velto/run_options.h"

namespace velto::tools {

struct RunResult {
    int exitCode = 0;    // 0 ran, 1 failed
    std::string error;   // why it failed
    int framesPresented = 0;
};

RunResult runGame(const RunOptions& options);

// The default home folder: the user's data folder + "/velto".
std::string defaultHome();

}  // namespace velto::tools
