/*
 * Turns the command line into a RunOptions, or into a help request or a one-line error, without
 * printing or exiting. parseCommandLine walks the arguments and offers each one to
 * parseScreenOption first, then tries its own options, and takes what is left as the game. Both
 * functions move the same index forward when an option has a value. Rules that join several
 * options, such as the drawable's size, wait until the whole line is read, so options may come in
 * any order. The usage texts are plain literals, to be kept in step with these checks by hand.
 */
#include "tools/velto/run_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "port/device/device_profile.h"

namespace velto::tools {

namespace {

// Succeeds only when the whole string is one decimal int: from_chars skips no spaces and takes no
// plus sign, and an empty or overflowing string gives an error code. It does take a minus sign, so
// callers check the range themselves. On "12ab" it returns false but has already written 12 to
// out.
bool parseInt(const std::string& s, int& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

// "WxH" with two whole numbers; their range is checked apart, so that the message can name it.
bool parseSize(const std::string& s, int& w, int& h) {
    // Splits at the first 'x', so "375x667x2" fails because "667x2" is not a whole number. "-5x10"
    // passes here and is refused by the caller's range check.
    auto x = s.find('x');
    if (x == std::string::npos) return false;
    return parseInt(s.substr(0, x), w) && parseInt(s.substr(x + 1), h);
}

// A number as a person writes it: 8, 1.5.
std::string numberText(double value) {
    // %g keeps six significant digits and drops trailing zeros: 2.0 prints as 2. The largest side
    // the options can ask for, 16384 points at scale 8, is 131072 and still prints in full.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// strtod also reads forms such as "1e-1", "inf" and "nan", and stops quietly at the first
// character it cannot use. Comparing end with the string's end refuses "2x", and isfinite refuses
// the infinities and NaN.
bool parseScale(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out) && out > 0 && out <= 8;
}

// Builds a fresh result, so options read before the error are dropped and the caller sees defaults
// beside the message.
ParseResult fail(std::string message) {
    ParseResult r;
    r.action = ParseResult::Action::Error;
    r.error = std::move(message);
    return r;
}

}  // namespace

// The defaults and limits are written out here, not taken from RunOptions or the kMax constants; a
// change there needs the same change in this text.
std::string usageText() {
    return "usage: velto run URL|FOLDER [options]\n"
           "       velto run PACKAGE.zip --mode 1|2 [options]\n"
           "\n"
           "Runs an HTML5 game package headless (or in a window) and can save its last frame.\n"
           "\n"
           "options:\n"
           "  --frames N          run N frames, then exit (default 60, a mini-game too; 0 with\n"
           "                      --window runs until the window closes)\n"
           "  --screenshot FILE   write the last presented frame to FILE as PNG\n"
           "  --size WxH          screen size in points, 1 to 16384 a side (default: the device\n"
           "                      profile's, 375x667)\n"
           "  --scale S           pixels per point, above 0 and at most 8 (default: the device\n"
           "                      profile's, 2); size x scale is 1 to 16384 pixels a side\n"
           "  --home DIR          the app's home folder (Documents, Library, tmp, bundle)\n"
           "                      (default: $XDG_DATA_HOME/velto or ~/.local/share/velto)\n"
           "  --window            show the screen in a window on the desktop's display (DISPLAY);\n"
           "                      mouse input becomes touches\n"
           "  --fps               show the FPS board (frame rates, draw calls, recent errors)\n"
           "  --mode M            runtime mode: 0 a page (default), 1 a mini-game package,\n"
           "                      2 a mini-game package with a page (its index.html); in modes\n"
           "                      1 and 2 the run also ends when the game asks to exit, and\n"
           "                      sub-packages come from NAME.zip beside the package\n"
           "  --memory-warning-at FRAME\n"
           "                      the app receives a memory warning at that frame (1 is the\n"
           "                      first), as when the kernel reports memory pressure: the\n"
           "                      runtime's image cache lets go of what it can\n" +
           hostOptionsUsage() +
           "  -h, --help          show this text\n"
           "\n"
           "sound: headless runs play into the null output, windowed ones on the system's device;\n"
           "VELTO_AUDIO_OUTPUT=system|null|wave:FILE chooses another\n"
           "\n"
           "memory: the kernel's memory pressure (PSI, or the cgroup's memory events) brings the\n"
           "runtime memory warnings (its image cache; the game's scripts hear nothing); the run\n"
           "says once when neither can be watched\n"
           "\n"
           "exit status: 0 when the run ended normally, 1 when it failed, 2 for a usage error or a\n"
           "home in use (one process per home: another velto or velto-app runs on it)\n";
}

// The keys listed are help only: parseScreenOption accepts a key it does not know and passes it
// on, refusing just the few that the host may not set.
std::string hostOptionsUsage() {
    return "  --option KEY=VALUE  set a runtime option as a host app sets it (may be repeated; the\n"
           "                      last of a key wins), for example:\n"
           "                        nativeGLBatch=YES  GLBatch: the page's WebGL and 2D calls go\n"
           "                                           through the GLBatch command stream\n"
           "                        velto.logo=1       the start-up splash (our logo while the game\n"
           "                                           starts)\n"
           "                      other keys: nativeRender (YES/NO), transparent (1/0),\n"
           "                      loadingTimeout (ms, rounded up to seconds), fps.logTime, preloadPath,\n"
           "                      encKey, cachePath, jsConsole, jsConsole.noLogcat, logToFile,\n"
           "                      defaultTimeout, cacheLimitMB (the HTTP cache folder's bound, MiB,\n"
           "                      default 256), bodyInMemoryLimitMB (bodies held whole in memory,\n"
           "                      MiB, default 48), assetsRoot, localStorageDb, wx.identification,\n"
           "                      systemLanguage, defaultOrientation, wx.gameId, wx.packHost,\n"
           "                      wx.packAllowHttp, wx.pluginPath, velto.frameworkVersion; scripts\n"
           "                      read any key with velto_native.getOption\n";
}

// Width, height and scale each fall back to the device profile on their own, so a --size alone is
// still checked against the profile's scale. With 375x667 at scale 2 the drawable is 750x1334.
bool checkDrawable(const RunOptions& o, int maxPixels, std::string* error) {
    const port::DeviceProfile profile = port::DeviceProfile::current();
    const double width = o.width > 0 ? o.width : profile.screenWidth;
    const double height = o.height > 0 ? o.height : profile.screenHeight;
    const double scale = o.scale > 0 ? o.scale : profile.screenScale;
    // As the runner sizes the drawable: the product of points and scale, cut to whole pixels.
    const double pixelWidth = std::floor(width * scale), pixelHeight = std::floor(height * scale);
    // A side cut to no pixel at all leaves nothing to draw into or show.
    const bool tooSmall = pixelWidth < 1 || pixelHeight < 1;
    // The limit itself is allowed: with 16384 as the limit, 8192 points at scale 2 just fit.
    // Because the product is cut first, 10923 points at 1.5 (16384.5) fit too, while 1 point at
    // 0.5 is cut to 0 and refused.
    if (!tooSmall && pixelWidth <= maxPixels && pixelHeight <= maxPixels) return true;
    if (error) {
        // The message says whether each number came from the option or from the profile, since a
        // user who gave only --scale never typed the size being refused.
        const std::string size = numberText(width) + "x" + numberText(height);
        *error = (o.width > 0 ? "--size " + size : "the device profile's " + size + " points") + " at " +
                 (o.scale > 0 ? "--scale " : "the device profile's scale ") + numberText(scale) +
                 (tooSmall ? " makes a drawable of " : " needs a drawable of ") + numberText(pixelWidth) + "x" +
                 numberText(pixelHeight) + " pixels; " +
                 (tooSmall ? std::string("each side needs at least 1 pixel")
                           : "the limit is " + std::to_string(maxPixels) + " pixels a side");
    }
    return false;
}

// True means the argument was recognised, even when its value is bad, so callers must look at
// error as well. The function never clears error; pass it in empty.
bool parseScreenOption(const std::vector<std::string>& args, size_t& i, RunOptions& o, std::string& error) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, so "--screenshot --fps" names a file
    // "--fps". At the end of the line it returns false and leaves i alone.
    auto value = [&](std::string& out) {
        if (i + 1 >= args.size()) return false;
        out = args[++i];
        return true;
    };
    std::string v;
    if (a == "--frames") {
        if (!value(v) || !parseInt(v, o.frames) || o.frames < 0)
            error = "--frames needs a whole number of frames, 0 or more";
    } else if (a == "--screenshot") {
        if (!value(o.screenshot) || o.screenshot.empty()) error = "--screenshot needs a file name";
    } else if (a == "--size") {
        // The range is tested only once both numbers have parsed, so a malformed size and one out
        // of range get different messages.
        if (!value(v) || !parseSize(v, o.width, o.height))
            error = "--size needs WxH in points, for example 375x667";
        else if (o.width < 1 || o.height < 1 || o.width > kMaxScreenPoints || o.height > kMaxScreenPoints)
            error = "--size " + v + ": each side is 1 to " + std::to_string(kMaxScreenPoints) + " points";
    } else if (a == "--scale") {
        if (!value(v) || !parseScale(v, o.scale)) error = "--scale needs a number above 0 and at most 8";
    } else if (a == "--home") {
        if (!value(o.home) || o.home.empty()) error = "--home needs a folder";
    } else if (a == "--window") {
        o.window = true;
    } else if (a == "--fps") {
        o.fps = true;
    } else if (a == "--option") {
        // A missing value is treated like one without '=', and a '=' in first place means an empty
        // key; both get the same error.
        const size_t eq = value(v) ? v.find('=') : std::string::npos;
        if (eq == std::string::npos || eq == 0) {
            error = "--option needs KEY=VALUE, for example nativeGLBatch=YES";
        } else {
            // Only the first '=' separates: "K=a=b" gives key K with value "a=b", and "K=" gives
            // an empty value. Repeated keys are all appended, which keeps the order that lets the
            // last one win.
            std::string key = v.substr(0, eq);
            // What the host cannot choose: the entry is the game given, the mode is --mode's, and
            // the player writes the app.* keys from the bundle at every start.
            if (key == "Entry")
                error = "--option Entry: the entry is the game given on the command line";
            else if (key == "runtime.mode")
                error = "--option runtime.mode: give --mode instead";
            else if (key.rfind("app.", 0) == 0)
                error = "--option " + key + ": the app.* options come from the bundle's Info.plist";
            else
                o.hostOptions.emplace_back(std::move(key), v.substr(eq + 1));
        }
    } else {
        // Here i and the options are untouched, so the caller can go on to test the same argument
        // against its own options.
        return false;
    }
    return true;
}

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    ParseResult r;
    // Help is looked for before anything else, so it wins over errors elsewhere on the line, and
    // even a "-h" standing as another option's value shows it.
    for (const auto& a : args)
        if (a == "-h" || a == "--help") {
            r.action = ParseResult::Action::Help;
            return r;
        }
    if (args.empty()) return fail("missing command (expected 'run')");
    if (args[0] != "run") return fail("unknown command '" + args[0] + "' (expected 'run')");

    RunOptions& o = r.options;
    bool haveGame = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string error;
        if (parseScreenOption(args, i, o, error)) {
            if (!error.empty()) return fail(error);
        } else if (a == "--mode") {
            // The value is read only if there is one, and ++i steps over it so the loop does not
            // take it for the game.
            if (i + 1 >= args.size() || !parseInt(args[++i], o.mode) || o.mode < 0 || o.mode > 2)
                return fail("--mode needs 0, 1 or 2");
        } else if (a == "--memory-warning-at") {
            if (i + 1 >= args.size() || !parseInt(args[++i], o.memoryWarningAt) || o.memoryWarningAt < 1)
                return fail("--memory-warning-at needs a frame number, 1 or more");
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not treated as an option and falls through to be the game.
            return fail("unknown option '" + a + "'");
        } else if (!haveGame) {
            o.game = a;
            haveGame = true;
        } else {
            return fail("more than one game given ('" + o.game + "' and '" + a + "')");
        }
    }
    // Checked after the loop because the wording depends on the mode, and --mode may follow the
    // place where the game was expected.
    if (!haveGame) return fail(o.mode == 0 ? "missing the game's URL or folder" : "missing the game's package file");
    if (o.frames == 0 && !o.window) return fail("--frames 0 runs until a window closes: add --window");
    // Runs last, when --size and --scale are both final; checking either as it is read would judge
    // it against a value that may still change.
    if (std::string error; !checkDrawable(o, kMaxDrawablePixels, &error)) return fail(error);
    // The action stays Error until this point, so a result counts as runnable only after every
    // check has passed.
    r.action = ParseResult::Action::Run;
    return r;
}

}  // namespace velto::tools
