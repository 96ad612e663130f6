#pragma once
// The runner's command line: `velto run URL|FOLDER [options]`. Parsing is kept apart from main()
// so that it is tested without starting a process.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto::tools {

struct RunOptions {
    std::string game;          // URL or folder of the game; a package file in modes 1 and 2
    int frames = 60;           // frames to run before exiting (0: until the window closes)
    std::string screenshot;    // PNG of the last presented frame, when set
    int width = 0;             // screen size in points; 0 takes the device profile's
    int height = 0;
    double scale = 0;          // points to pixels; 0 takes the device profile's
    std::string home;          // the app's home folder; empty takes the default
    bool window = false;       // show the screen in a window
    bool fps = false;          // show the FPS board over the game
    int mode = 0;              // runtime mode: 0 a page, 1 a mini-game, 2 a mini-game with a page
    int memoryWarningAt = 0;   // the refresh at which the app receives a memory warning (0: none)
    // Runtime options the host sets (--option KEY=VALUE), in the order given; a later one of the
    // same key wins.
    std::vector<std::pair<std::string, std::string>> hostOptions;
};

struct ParseResult {
    enum class Action { Run, Help, Error } action = Action::Error;
    RunOptions options;
    std::string error;  // set for Action::Error
};

ParseResult parseCommandLine(const std::vector<std::string>& args);

// The largest screen side the options take, in points, and the largest drawable side, in
// pixels: the screen is drawn into a GL renderbuffer of points x scale pixels a side, and the
// GL draws none larger than its limit (Mesa's software renderer: 16384).
inline constexpr int kMaxScreenPoints = 16384;
inline constexpr int kMaxDrawablePixels = 16384;
// The drawable the options make (the device profile's size or scale where they give none) is at
// most maxPixels a side; otherwise false, with the usage line that names the sizes and the
// limit in error. Both host programs run it on their whole command line.
bool checkDrawable(const RunOptions& options, int maxPixels, std::string* error);

// The options every host program shares (--frames, --screenshot, --size, --scale, --home,
// --window, --fps, --option): when args[i] is one, takes it (and its value, advancing i) into options and
// returns true; error is set when its value is bad. False for any other argument.
bool parseScreenOption(const std::vector<std::string>& args, size_t& i, RunOptions& options,
                       std::string& error);
std::string usageText();
// The lines of the usage text that describe --option and the keys it takes.
std::string hostOptionsUsage();

}  // namespace velto::tools
