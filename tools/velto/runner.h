#pragma once
// The game runner behind `velto run`: a host application on the embedding facade alone. It
// prepares the app's folders and the simulated screen, launches the application, creates the
// facade, puts its game view in a window, starts the game on the entry URL (a folder's
// index.html is served from the folder, on an origin of the game's own whose stored data lives
// under Library/origins/ORIGIN), runs the main loop for the frames asked for, prints the
// runtime's states, errors and alerts, and writes the last presented frame as PNG. Called by
// main(); calls the facade (runtime/platform), port/ui, port/device and port/dispatch.
#include <memory>
#include <string>

#include "port/gl/frame_sink.h"
#include "tools/velto/run_options.h"

namespace velto {
class VeltoNativeIOS;
namespace port::ui {
class SdlWindow;
}
}  // namespace velto

namespace velto::tools {

struct RunResult {
    int exitCode = 0;    // 0 ran, 1 failed
    std::string error;   // why it failed
    int framesRun = 0;
    int framesPresented = 0;
};

RunResult runGame(const RunOptions& options);

// One game started as the runner starts it, without running the loop: the folders, the
// simulated screen, the launched application, the facade with its views and host handlers, the
// frame sink (and the window, with options.window) and the game started on its entry (in modes 1
// and 2 the package file's absolute path, with the option "runtime.mode"). runGame
// runs it on real time; the frame benchmark steps it on a virtual clock. Main thread only.
class GameRun {
public:
    // nullptr with failure set when the game or the machine is not fit to run it.
    static std::unique_ptr<GameRun> start(const RunOptions& options, RunResult* failure);
    // Ends the run (end()) if it was not ended.
    ~GameRun();
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    // Presented frames: counted always, read back only while the sink wants pixels.
    port::HeadlessFrameSink& frames() { return *headless_; }
    port::ui::SdlWindow* window() const { return window_.get(); }
    // Set when the game's page failed to load (the run cannot go on) or, after end(), when the
    // run ended before the page loaded.
    const RunResult& result() const { return result_; }
    // The last state the page reported ("" before the page loaded).
    const std::string& lastState() const { return lastState_; }
    bool pageLoaded() const { return !lastState_.empty(); }
    // A mini-game sent "exitRuntime": the loop was stopped, and the run ended normally.
    bool exitRequested() const { return exitRequested_; }

    // The host's part of the run is over after framesRun refreshes: destroys the runtime and
    // runs the handlers its teardown posted. A page still loading then did not fail: the run
    // ended first, and that is what the result says.
    void end(int framesRun);

private:
    GameRun() = default;

    std::unique_ptr<VeltoNativeIOS> facade_;
    std::shared_ptr<port::HeadlessFrameSink> headless_;
    std::shared_ptr<port::ui::SdlWindow> window_;
    std::string entry_;
    // A folder's origin host, which the run answers from the folder while it lasts.
    std::string localHost_;
    std::string lastState_;
    RunResult result_;
    bool ended_ = false;
    bool exitRequested_ = false;
};

// Hands the host options to the facade before its game starts: the keys that startGame writes
// from the launch configuration (nativeGLBatch, nativeRender, transparent, loadingTimeout,
// fps.logTime, preloadPath) become that configuration, every other key a facade option.
void applyHostOptions(VeltoNativeIOS& facade, const RunOptions& options);

// The default home folder: the user's data folder + "/velto".
std::string defaultHome();

// Takes the home (home, or defaultHome() when empty) for this process alone, for its whole life
// (AppPaths::lockHome), before anything in it is read or written: 0 when taken; 2 when another
// process runs on it, 1 when it cannot be prepared, with why. A second start on a home in use
// ends at once rather than waiting: a user who starts the game twice means one game, and a
// second that waited would start the game again, unasked, when the first is closed.
// bundle is the app's bundle folder (AppPaths::init's; empty for the home's own "App.app").
// Once taken, the home's photo album is the user's: the album's permission, when a save asks
// for it, is answered yes, and what saves cut short by a kill left there is removed.
int takeHome(const std::string& home, std::string* why, const std::string& bundle = {});

// The origin a game started from a folder or package file runs as, so that two games under one
// home keep apart what the runtime stores by origin (localStorage, IndexedDB, the fs areas): the
// folder's or package's name in lower case (letters and digits, others as '-', at most 24) and
// the first 12 hex digits of the MD5 of its canonical path. The same folder is the same origin
// on every run; a copy or a move is another game.
std::string gameOrigin(const std::string& canonicalPath);

// The entry URL a folder's game starts on: its index.html, answered from the folder, on the
// game's own host origin + ".localhost".
std::string folderEntryUrl(const std::string& origin);

// The page a mini-game package with a page (mode 2) starts: the runtime's own entry.
inline constexpr char kPackagePageUrl[] = "http://localhost/index.html";

}  // namespace velto::tools
