#pragma once
// The app `velto-app` as its main() runs it, kept apart so that tests also run it in their own
// process on the virtual clock: the command line; the start (the app's folders, the bundle's
// Info.plist checked and any problem said in one line, the channel SDK when the bundle carries
// its settings, the application launched with the shell's AppDelegate, the update scene and then
// the game in the frame sink, headless or in a window); the run, which prints the status texts,
// percents and alerts, taps each alert's first button when nobody can, and ends when the game
// ran its frames, the window closed, an alert ended the app or the time limit passed. Calls
// app/shell, channel_sdk, port/ui and the runner's options.
#include <memory>
#include <string>
#include <vector>

#include "tools/velto/run_options.h"

namespace velto::tools {

struct AppOptions {
    RunOptions run;
    std::string bundle;  // empty: HOME/App.app
    // Seconds to wait for the game to start; 0 (the default) waits as long as the update takes:
    // each of its requests has a time-out, and the version check's retries end in the
    // no-network alert.
    double timeout = 0;
};

struct AppParseResult {
    enum class Action { Run, Help, Error } action = Action::Error;
    AppOptions options;
    std::string error;  // set for Action::Error
};

AppParseResult parseAppCommandLine(const std::vector<std::string>& args);
std::string appUsageText();

class AppRun {
public:
    // nullptr, with the exit status in *status and the reason printed, when the app cannot start.
    // Main thread; the main loop's clock is the app's (real in the program, virtual in tests).
    static std::unique_ptr<AppRun> start(const AppOptions& options, int* status);
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    // The run is over (the main loop was asked to stop as well).
    bool finished() const;
    // Writes the screenshot and the last line; the exit status: 0 when the game ran (or the
    // cellular download was declined), 1 after the no-network alert, a failure or the time limit.
    int finish();

private:
    AppRun();
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace velto::tools
