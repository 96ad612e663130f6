#include "tools/velto/runner.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/device/device_profile.h"
#include "port/device/heap_policy.h"
#include "port/dispatch/display_link.h"
#include "port/dispatch/run_loop.h"
#include "port/gl/display.h"
#include "port/gl/frame_sink.h"
#include "port/net/web_origin.h"
#include "port/ui/core/application.h"
#include "port/ui/core/photo_album.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/desktop/sdl_window.h"
#include "runtime/core/files/zip_archive.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/json_reader.h"
#include "runtime/core/util/md5.h"
#include "runtime/platform/alerts.h"
#include "runtime/platform/facade.h"
#include "runtime/platform/game_view.h"
#include "runtime/platform/platform_context.h"
#include "runtime/platform/player.h"
#include "runtime/platform/root_view.h"
#include "tools/velto/folder_origin.h"
#include "tools/velto/tee_sink.h"

namespace velto::tools {

namespace {

RunResult failed(std::string why) {
    RunResult r;
    r.exitCode = 1;
    r.error = std::move(why);
    return r;
}

// "scheme://" present at all: the user meant a URL, not a folder.
bool looksLikeUrl(const std::string& game) {
    auto colon = game.find("://");
    return colon != std::string::npos && colon > 0;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// An http(s) URL with a host: written after "//" (the URL session would read "http:///a" as host
// "a"), and one the URL session reads an origin from, which the page's data go by (user
// information is allowed and no part of it).
bool isGameUrl(const std::string& game) {
    size_t start = startsWithNoCase(game, "http://") ? 7 : startsWithNoCase(game, "https://") ? 8 : 0;
    if (start == 0 || start >= game.size()) return false;
    if (game[start] == '/' || game[start] == '?' || game[start] == '#') return false;
    const port::WebOrigin origin = port::webOrigin(game);
    return origin.valid() && (origin.scheme == "http" || origin.scheme == "https");
}

std::string member(const rapidjson::Document& doc, const char* name) {
    if (!doc.IsObject()) return {};
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd() || !it->value.IsString()) return {};
    return it->value.GetString();
}

// game.json is a few hundred bytes of settings; a megabyte is far past any game's.
constexpr uint64_t kMaxGameConfigSize = uint64_t(1) << 20;

// What the runner learns from a mini-game package before it starts it.
struct PackageCheck {
    std::string error;                     // set when the package cannot run
    std::vector<std::string> subpackages;  // names from game.json's "subpackages"
};

// A sub-package name that is one plain file name: it names NAME.zip beside the package and in
// the app's sub-package folder, and nothing that climbs or names a folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The package opens as a zip archive, holds game.js in mode 1 and index.html in mode 2, and a
// game.json it holds is JSON; otherwise the one line that says which is not so.
PackageCheck checkPackage(const std::string& path, int mode) {
    PackageCheck out;
    ZipReader zip;
    if (!zip.open(path)) {
        out.error = "the game package '" + path + "' cannot be opened: it is not a zip archive";
        return out;
    }
    if (mode == 1 && !zip.contains("game.js")) {
        out.error = "the game package '" + path + "' has no game.js";
        return out;
    }
    // Mode 2's page is the package's own; nothing else may stand in for it.
    if (mode == 2 && !zip.contains("index.html")) {
        out.error = "the game package '" + path + "' has no index.html";
        return out;
    }
    if (!zip.contains("game.json")) return out;
    // The size its record states is checked before anything is inflated or allocated for it.
    uint64_t size = 0;
    std::string why;
    uint8_t* bytes = zip.readEntry("game.json", &size, kMaxGameConfigSize, &why);
    if (!bytes) {
        out.error = "the game package '" + path + "' has a game.json that cannot be read: it " + why;
        return out;
    }
    rapidjson::Document doc;
    const JsonRead read = readJson(std::string_view(reinterpret_cast<const char*>(bytes), size_t(size)), doc);
    std::free(bytes);
    if (!read.ok() || !doc.IsObject()) {
        out.error = "the game package '" + path + "' has a game.json that is not JSON (" +
                    (read.ok() ? std::string("not an object") : read.error) + ")";
        return out;
    }
    const rapidjson::Value& config = doc;  // const iterators compare unambiguously in C++20
    auto list = config.FindMember("subpackages");
    if (list == config.MemberEnd() || !list->value.IsArray()) return out;
    for (const auto& entry : list->value.GetArray()) {
        if (!entry.IsObject()) continue;
        auto name = entry.FindMember("name");
        if (name == entry.MemberEnd() || !name->value.IsString()) continue;
        std::string text(name->value.GetString(), name->value.GetStringLength());
        if (isPlainName(text)) out.subpackages.push_back(std::move(text));
    }
    return out;
}

// Puts each sub-package NAME.zip found beside the package into the app's sub-package folder,
// where wx.loadSubpackage takes it from (as if it had been downloaded), replacing an earlier
// copy; a name with no file beside the package loses an earlier copy, so that the game sees
// that it is missing. The folder is "subpacks/" under the storage root the runtime is given
// (in the mini-game modes its work folder). False with error when a copy fails.
bool placeSubpackages(const std::string& package, const std::vector<std::string>& names,
                      const std::string& storageRoot, std::string* error) {
    namespace fs = std::filesystem;
    if (names.empty()) return true;
    const fs::path beside = fs::path(package).parent_path();
    const fs::path folder = fs::path(storageRoot) / "subpacks";
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const std::string& name : names) {
        const fs::path from = beside / (name + ".zip");
        const fs::path to = folder / (name + ".zip");
        if (!fs::is_regular_file(from, ec)) {
            fs::remove(to, ec);
            std::printf("velto: sub-package %s: no %s beside the package\n", name.c_str(), from.c_str());
            continue;
        }
        if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
            *error = "cannot copy the sub-package " + from.string() + " to " + to.string() + ": " + ec.message();
            return false;
        }
        std::printf("velto: sub-package %s from %s\n", name.c_str(), from.c_str());
    }
    std::fflush(stdout);
    return true;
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

int takeHome(const std::string& home, std::string* why, const std::string& bundle) {
    std::string error;
    if (!port::AppPaths::init(home.empty() ? defaultHome() : home, bundle, &error)) {
        *why = "cannot prepare the app's folders: " + error;
        return 1;
    }
    bool inUse = false;
    if (!port::AppPaths::lockHome(&error, &inUse)) {
        *why = inUse ? error + "; one process per home (pass another --home to run a second)" : error;
        return inUse ? 2 : 1;
    }
    // The album under the home is the user's who runs us: when a save asks for its permission,
    // they answer yes, as the device's owner does. Saves a kill cut short go now, while no other
    // process can be saving there.
    port::ui::PhotoLibrary::setAuthorizationAnswer([] { return port::ui::PhotoAuthorizationStatus::Authorized; });
    port::ui::PhotoLibrary::removeUnfinishedSaves();
    return 0;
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
    PackageCheck package;
    // A folder's or package's own origin; none for a URL, whose origin is its host.
    std::string origin;
    if (options.mode == 1 || options.mode == 2) {
        std::error_code ec;
        if (!fs::is_regular_file(options.game, ec)) return fail("no game package at '" + options.game + "'");
        entry = fs::absolute(options.game, ec).lexically_normal().string();
        // A package the runtime could only fail to run ends the run here, with the reason.
        package = checkPackage(entry, options.mode);
        if (!package.error.empty()) return fail(package.error);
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
    // The runner's bundle is optional; one it has but cannot read is said, since its settings
    // (the app's name and identifier among them) are then not used.
    if (const port::Bundle& bundle = port::Bundle::main(); bundle.infoUnreadable())
        std::printf("velto: %s; the bundle's settings are not used\n", bundle.infoProblem().c_str());
    if (!port::gl::available(&error)) return fail("no GL: " + error);
    // The option check knows the usual limit; this GL's own may be lower.
    if (!checkDrawable(options, port::gl::maxRenderbufferSize(), &error)) return fail(error);
    // The runtime's storage root: the origin's own folder, unless the command line names one.
    std::string storageRoot = port::AppPaths::library();
    if (!origin.empty()) storageRoot += "/origins/" + origin;
    bool ownRoot = false;
    for (const auto& [key, value] : options.hostOptions) {
        if (key == option_keys::kCachePath) storageRoot = value;
        ownRoot = ownRoot || key == option_keys::kCachePath || key == option_keys::kRuntimeMode;
    }
    if (!placeSubpackages(entry, package.subpackages, storageRoot, &error)) return fail(error);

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
    // A frame's memory is kept for the next one (heap_policy.h).
    port::keepFreedMemory();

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
    // Sub-packages come from beside the package: placeSubpackages has put those there into the
    // sub-package folder, where the runtime finds them by the last part of this host's URLs; a
    // name with no file there is a file URL, which the runtime refuses to fetch, and says so.
    if (options.mode == 1 || options.mode == 2)
        facade.setOption("file://" + fs::path(entry).parent_path().string() + "/", option_keys::kWxPackHost);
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
    // The mouse is a finger on the screen: it lands in the front window under it (the game's,
    // or an alert, a keyboard bar or a login window over it).
    if (run->window_) run->window_->setPointsPerPixel(1.0 / profile.screenScale);

    run->headless_ = std::make_shared<port::HeadlessFrameSink>();
    EAGLLayer& layer = root->getGLView()->eaglLayer();
    layer.setFrameSink(std::make_shared<TeeSink>(run->headless_, run->window_));

    // What the runtime tells its host.
    GameRun* self = run.get();
    facade.setExternalInterface("@onState", [self, &layer](const std::string& value) {
        if (self->ended_) return;
        // A screen without its drawable shows nothing: the run could not start, whatever the
        // page says of itself.
        if (!layer.drawable()) {
            if (self->result_.exitCode != 0) return;
            self->result_ = failed("the screen's drawable of " + std::to_string(layer.pixelWidth()) + "x" +
                                   std::to_string(layer.pixelHeight()) + " pixels could not be made");
            port::MainLoop::main().stop();
            return;
        }
        rapidjson::Document doc;
        readJson(value, doc);
        self->lastState_ = member(doc, "state");
        std::printf("velto: state %s\n", self->lastState_.c_str());
        std::fflush(stdout);
    });
    facade.setExternalInterface("@onError", [self](const std::string& value) {
        rapidjson::Document doc;
        readJson(value, doc);
        const std::string url = member(doc, "url"), code = member(doc, "code");
        // On one line, whatever the server's words in it hold.
        std::string cause = member(doc, "cause");
        for (char& c : cause)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        // Once the run is over, the teardown cancels what is still loading: no server's fault.
        if (self->ended_) return;
        // A file the game folder lacks was said when it was answered.
        const bool missingFromFolder = !self->localHost_.empty() && code == "404" &&
                                       url.rfind("http://" + self->localHost_ + "/", 0) == 0;
        if (missingFromFolder && url != self->entry_) return;
        // The loader's cause when it has one (a body not what its coding says, cut short, past
        // its bound: the server may well have answered); else code 0 is no HTTP answer at all
        // (no connection, a name that does not resolve, a time-out).
        std::string why = code == "0" ? "no answer from the server" : "code " + code;
        if (!cause.empty()) why = code == "0" ? cause : "code " + code + ": " + cause;
        std::fprintf(stderr, "velto: cannot load %s (%s)\n", url.c_str(), why.c_str());
        // The entry's failure, at whichever URL of its redirects it failed, is the runtime's
        // load failure.
        const auto player = VeltoNativePlayer_ios::instanceIfExists();
        const bool pageFailed = url == self->entry_ || (player && player->getContext() &&
                                                        player->getContext()->state() == NativeContext::kStateLoadFailed);
        if (pageFailed && self->result_.exitCode == 0) {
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

    // The folder's origin is answered from the folder, never by the network: what the runtime's
    // preload folder does not find is answered as a web server answers it (a missing file 404,
    // said in one line), and nothing of the game reaches whatever listens on the loopback.
    if (!preloadPath.empty()) {
        run->localHost_ = origin + ".localhost";
        port::setLocalHostHandler(run->localHost_, [folder = preloadPath](const port::UrlRequest& request) {
            std::string missing;
            port::LocalAnswer answer = answerFromFolder(folder, request, &missing);
            if (answer.statusCode == 404) {
                // The path as the page asked for it, on one line whatever it holds.
                for (char& c : missing)
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
                std::printf("velto: the game folder has no %s (answered 404)\n", missing.c_str());
                std::fflush(stdout);
            }
            return answer;
        });
    }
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
    if (!localHost_.empty()) port::setLocalHostHandler(localHost_, {});
    setAlertShownListener(nullptr);
    port::MainLoop::main().runOnce();  // the handlers still posted by the teardown
}

RunResult runGame(const RunOptions& options) {
    RunResult failure;
    std::unique_ptr<GameRun> run = GameRun::start(options, &failure);
    if (!run) return failure;
    auto& loop = port::MainLoop::main();
    // Memory warnings come from the kernel's memory pressure, as a phone's system sends them.
    port::ui::Application& app = port::ui::Application::shared();
    std::string pressure;
    if (!app.watchMemoryPressure(&pressure)) {
        std::fprintf(stderr, "velto: memory pressure cannot be watched (%s); the game gets no memory warnings%s\n",
                     pressure.c_str(), options.memoryWarningAt > 0 ? " but the one of --memory-warning-at" : "");
    }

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
        if (framesRun == options.memoryWarningAt) app.receiveMemoryWarning();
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
    app.stopWatchingMemoryPressure();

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
