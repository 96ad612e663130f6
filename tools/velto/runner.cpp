#include "tools/velto/runner.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "port/device/app_paths.h"
#include "port/device/device_profile.h"
#include "port/dispatch/display_link.h"
#include "port/dispatch/run_loop.h"
#include "port/gl/display.h"
#include "port/gl/frame_sink.h"
#include "port/ui/application.h"
#include "port/ui/sdl_window.h"
#include "port/ui/view_controller.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/md5.h"
#include "runtime/platform/alerts.h"
#include "runtime/platform/facade.h"
#include "runtime/platform/game_view.h"
#include "runtime/platform/root_view.h"
#include "tools/velto/tee_sink.h"

namespace velto::tools {

namespace {

RunResult failed(std::string why) {
    RunResult r;
    r.exitCode = 1;
    r.error = std::move(why);
    return r;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// "scheme://" present at all: the user meant a URL, not a folder.
bool looksLikeUrl(const std::string& game) {
    auto colon = game.find("://");
    return colon != std::string::npos && colon > 0;
}

// An http(s) URL with a host.
bool isGameUrl(const std::string& game) {
    size_t start = startsWithNoCase(game, "http://") ? 7 : startsWithNoCase(game, "https://") ? 8 : 0;
    if (start == 0 || start >= game.size()) return false;
    return game[start] != '/' && game[start] != '?' && game[start] != '#';
}

std::string member(const rapidjson::Document& doc, const char* name) {
    if (!doc.IsObject()) return {};
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd() || !it->value.IsString()) return {};
    return it->value.GetString();
}

}  // namespace

std::string gameOrigin(const std::string& canonicalPath) {
    namespace fs = std::filesystem;
    fs::path path(canonicalPath);
    std::string name = (path.has_extension() && path.extension() == ".zip" ? path.stem() : path.filename()).string();
    std::string label;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const char lower = char(std::tolower(u));
        const bool plain = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
        if (plain) label += lower;
        else if (!label.empty() && label.back() != '-') label += '-';
        if (label.size() == 24) break;
    }
    while (!label.empty() && label.back() == '-') label.pop_back();
    if (label.empty()) label = "game";
    return label + "-" + md5Hex(canonicalPath).substr(0, 12);
}

std::string folderEntryUrl(const std::string& origin) { return "http://" + origin + ".localhost/index.html"; }

void applyHostOptions(VeltoNativeIOS& facade, const RunOptions& options) {
    VeltoNativeConfig& config = facade.config();
    for (const auto& [key, value] : options.hostOptions) {
        // Read as the runtime reads each key.
        if (key == option_keys::kNativeGLBatch) {
            config.setEnableGLBatch(RuntimeOptions::parseBool(value));
        } else if (key == option_keys::kNativeRender) {
            config.setDisableNativeRender(!RuntimeOptions::parseBool(value));
        } else if (key == option_keys::kTransparent) {
            config.setTransparentGameView(RuntimeOptions::parseInt(value) == 1);
        } else if (key == option_keys::kFpsLogTime) {
            config.setFpsLogTime(RuntimeOptions::parseInt(value));
        } else if (key == option_keys::kLoadingTimeout) {
            // The configuration holds seconds: milliseconds round up to the next whole second.
            const int32_t ms = RuntimeOptions::parseInt(value);
            config.setLoadingTimeout(ms > 0 ? (uint64_t(ms) + 999) / 1000 : 0);
        } else if (key == option_keys::kPreloadPath) {
            config.setPreloadPath(value);
        } else {
            facade.setOption(value, key);
        }
    }
}

std::string defaultHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/velto";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/velto";
    return "velto-home";
}

std::unique_ptr<GameRun> GameRun::start(const RunOptions& options, RunResult* failure) {
    namespace fs = std::filesystem;
    auto fail = [&](std::string why) -> std::unique_ptr<GameRun> {
        if (failure) *failure = failed(std::move(why));
        return nullptr;
    };
    // The game: an http(s) URL, or a folder with an index.html; in the mini-game modes a package
    // file, whose absolute path is the entry.
    std::string entry;
    std::string preloadPath;
    // A folder's or package's own origin; none for a URL, whose origin is its host.
    std::string origin;
    if (options.mode == 1 || options.mode == 2) {
        std::error_code ec;
        if (!fs::is_regular_file(options.game, ec)) return fail("no game package at '" + options.game + "'");
        entry = fs::absolute(options.game, ec).lexically_normal().string();
        origin = gameOrigin(fs::weakly_canonical(entry, ec).string());
    } else if (looksLikeUrl(options.game)) {
        if (!isGameUrl(options.game))
            return fail("'" + options.game + "' is not an http or https URL with a host");
        entry = options.game;
    } else {
        std::error_code ec;
        if (!fs::is_directory(options.game, ec)) return fail("no game folder at '" + options.game + "'");
        if (!fs::is_regular_file(fs::path(options.game) / "index.html", ec))
            return fail("the game folder '" + options.game + "' has no index.html");
        preloadPath = fs::absolute(options.game, ec).lexically_normal().string();
        origin = gameOrigin(fs::weakly_canonical(preloadPath, ec).string());
        entry = folderEntryUrl(origin);
    }

    std::string error;
    if (!port::AppPaths::init(options.home.empty() ? defaultHome() : options.home, {}, &error))
        return fail("cannot prepare the app's folders: " + error);
    if (!port::gl::available(&error)) return fail("no GL: " + error);

    port::DeviceProfile profile = port::DeviceProfile::current();
    if (options.width > 0 || options.scale > 0) {
        port::DeviceProfile::setScreen(options.width > 0 ? options.width : profile.screenWidth,
                                       options.height > 0 ? options.height : profile.screenHeight,
                                       options.scale > 0 ? options.scale : profile.screenScale);
        profile = port::DeviceProfile::current();
    }
    const int pixelWidth = int(profile.screenWidth * profile.screenScale);
    const int pixelHeight = int(profile.screenHeight * profile.screenScale);

    // The host application, as the platform starts it.
    port::ui::Application& app = port::ui::Application::shared();
    app.launch();

    std::unique_ptr<GameRun> run(new GameRun());
    // The page whose failure ends the run: mode 2 loads the package's own index page, mode 1 none.
    run->entry_ = options.mode == 2 ? std::string(kPackagePageUrl) : options.mode == 1 ? std::string() : entry;
    if (options.window) {
        run->window_ = port::ui::SdlWindow::open("Velto", pixelWidth, pixelHeight, &error);
        if (!run->window_) return fail("cannot open a window: " + error);
    }

    run->facade_ = std::make_unique<VeltoNativeIOS>();
    VeltoNativeIOS& facade = *run->facade_;
    if (!preloadPath.empty()) facade.config().setPreloadPath(preloadPath);
    if (options.mode != 0) facade.setOption(std::to_string(options.mode), option_keys::kRuntimeMode);
    if (!origin.empty()) {
        // What the runtime keeps for the game (its work folder: IndexedDB, the fs areas, the
        // resource cache) under a root of the origin's own; localStorage goes by the page's host
        // in a page and by the identification in the mini-game modes.
        facade.setOption(port::AppPaths::library() + "/origins/" + origin, option_keys::kCachePath);
        if (options.mode != 0) facade.setOption(origin, option_keys::kWxIdentification);
    }
    // The command line's own options come last: a cachePath or identification given there wins.
    applyHostOptions(facade, options);
    // The board covers part of the game: only when asked for.
    facade.config().setShowFPS(options.fps);
    std::shared_ptr<VeltoRTRootView> root = facade.createEAGLView();
    auto controller = std::make_shared<port::ui::ViewController>();
    controller->setView(root);
    facade.initWithViewController(controller);
    if (run->window_ && facade.window())
        run->window_->setTouchTarget(facade.window().get(), 1.0 / profile.screenScale);

    run->headless_ = std::make_shared<port::HeadlessFrameSink>();
    root->getGLView()->eaglLayer().setFrameSink(std::make_shared<TeeSink>(run->headless_, run->window_));

    // What the runtime tells its host.
    GameRun* self = run.get();
    facade.setExternalInterface("@onState", [self](const std::string& value) {
        rapidjson::Document doc;
        doc.Parse(value.c_str(), value.size());
        self->lastState_ = member(doc, "state");
        std::printf("velto: state %s\n", self->lastState_.c_str());
        std::fflush(stdout);
    });
    facade.setExternalInterface("@onError", [self](const std::string& value) {
        rapidjson::Document doc;
        doc.Parse(value.c_str(), value.size());
        const std::string url = member(doc, "url"), code = member(doc, "code");
        // Once the run is over, the teardown cancels what is still loading: no server's fault.
        if (self->ended_) return;
        // Code 0: no HTTP answer at all (no connection, a name that does not resolve, a time-out).
        const std::string why = code == "0" ? "no answer from the server" : "code " + code;
        std::fprintf(stderr, "velto: cannot load %s (%s)\n", url.c_str(), why.c_str());
        if (url == self->entry_ && self->result_.exitCode == 0) {
            // Without its page the game cannot run: the run ends here.
            self->result_ = failed("the game's page " + url + " did not load (" + why + ")");
            port::MainLoop::main().stop();
        }
    });
    // A mini-game ends itself: the run is over, and it ended normally.
    facade.setExternalInterface("exitRuntime", [self](const std::string&) {
        if (self->ended_ || self->exitRequested_) return;
        self->exitRequested_ = true;
        std::printf("velto: the game asked to exit\n");
        std::fflush(stdout);
        port::MainLoop::main().stop();
    });
    facade.setExternalInterface("@onJSError", [](const std::string& value) {
        std::fprintf(stderr, "velto: script error: %s\n", value.c_str());
    });
    // Nobody taps an alert's button here: the first one stays up, and the run says what it shows.
    setAlertShownListener([](const std::string& message) {
        std::printf("velto: alert: %s\n", message.c_str());
        std::fflush(stdout);
    });

    std::printf("velto: starting %s%s%s\n", options.game.c_str(), preloadPath.empty() ? "" : " as ",
                preloadPath.empty() ? "" : entry.c_str());
    std::fflush(stdout);
    facade.startGame(entry);
    return run;
}

GameRun::~GameRun() {
    if (!ended_) end(0);
}

void GameRun::end(int framesRun) {
    if (ended_) return;
    ended_ = true;
    result_.framesRun = framesRun;
    result_.framesPresented = int(headless_->presentCount());
    facade_->destroy();
    facade_.reset();
    setAlertShownListener(nullptr);
    port::MainLoop::main().runOnce();  // the handlers still posted by the teardown
}

RunResult runGame(const RunOptions& options) {
    RunResult failure;
    std::unique_ptr<GameRun> run = GameRun::start(options, &failure);
    if (!run) return failure;
    auto& loop = port::MainLoop::main();

    // Frames are read back only when someone looks at them: every frame for a window, the
    // last refresh's for a screenshot, none for a run that only counts.
    port::HeadlessFrameSink& frames = run->frames();
    const bool screenshot = !options.screenshot.empty();
    // A mini-game may end the run itself, in any frame: then every frame is read back.
    frames.setWantsPixels(screenshot && (options.frames == 1 || options.mode != 0));

    // The host's own view of the display: it counts the refreshes after the runtime's tick.
    int framesRun = 0;
    port::DisplayLink counter([&](port::DisplayLink& self) {
        ++framesRun;
        if (run->window() && run->window()->pollClosed()) {
            self.invalidate();
            loop.stop();
            return;
        }
        if (options.frames > 0 && framesRun >= options.frames) {
            self.invalidate();
            loop.stop();
        } else if (screenshot && options.frames > 0 && framesRun + 1 == options.frames) {
            frames.setWantsPixels(true);  // the next refresh is the run's last
        }
    });
    counter.addToRunLoop(loop);
    loop.run();
    counter.invalidate();

    const bool loadedBefore = run->pageLoaded();
    // The picture is the run's last frame: taken before the teardown, which takes the page's
    // views (an open text editor) away and may present once more.
    std::string screenshotError;
    const bool shot = screenshot && frames.writePng(options.screenshot, &screenshotError);
    run->end(framesRun);
    RunResult result = run->result();
    if (result.exitCode != 0) return result;
    std::string how;
    if (run->exitRequested())
        how = "the game ended the run";
    else if (!run->lastState().empty())
        how = "last state " + run->lastState();
    else if (!loadedBefore)
        how = "the run ended before the game's page " + options.game + " loaded";
    else
        how = "the page reported no state";
    std::printf("velto: ran %d frames, %d presented; %s\n", result.framesRun, result.framesPresented,
                how.c_str());
    std::fflush(stdout);
    if (screenshot && !shot) return failed("cannot write the screenshot: " + screenshotError);
    return result;
}

}  // namespace velto::tools
