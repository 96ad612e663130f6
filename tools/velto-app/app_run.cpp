/*
 * Runs the app's shell as a command-line process, in a desktop window or headless. The arguments
 * become an AppOptions; AppRun::start uses it to prepare folders, GL, screen and channel SDK,
 * launches the app delegate and attaches a presenter and a refresh counter to its view. The caller
 * then runs the main loop, which ends through State::stop when the app exits, the window closes,
 * the time limit passes or enough game frames have run. AppRun::finish comes last and turns what
 * the callbacks recorded in State into the exit status. Those callbacks hold a plain pointer to
 * State, so the AppRun must outlive the loop.
 */
#include "tools/velto-app/app_run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/shell/app_delegate.h"
#include "app/shell/app_settings.h"
#include "app/shell/scene_presenter.h"
#include "app/shell/view_controller.h"
#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/qn_login_vc.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/qirn_sdk.h"
#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "channel_sdk/payment/qn_pay_plug.h"
#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/device/device_profile.h"
#include "port/dispatch/display_link.h"
#include "port/dispatch/run_loop.h"
#include "port/gl/display.h"
#include "port/sdk/channel_sdk.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/desktop/sdl_window.h"
#include "runtime/context/page_folders.h"
#include "runtime/core/option_keys.h"
#include "runtime/platform/alerts.h"
#include "runtime/platform/facade.h"
#include "runtime/platform/root_view.h"
#include "tools/velto/runner.h"
#include "tools/velto/tee_sink.h"

namespace velto::tools {

namespace {

// Flushes after each line, so that progress shows at once through a pipe and keeps its order
// relative to what goes to stderr.
void print(const std::string& line) {
    std::printf("velto-app: %s\n", line.c_str());
    std::fflush(stdout);
}

// Builds a fresh result, so options parsed before the error are dropped and the caller sees
// defaults beside the message.
AppParseResult usageError(std::string why) {
    AppParseResult r;
    r.action = AppParseResult::Action::Error;
    r.error = std::move(why);
    return r;
}

// What the bundle's Info.plist leaves to the built-in settings that matters first: where the
// game comes from. "" when it names a content server.
std::string contentServerProblem(const port::Bundle& bundle) {
    // A problem with the plist itself takes precedence; the key is looked up only when infoProblem
    // has nothing to report.
    std::string problem = bundle.infoProblem();
    if (problem.empty() && !bundle.objectForInfoDictionaryKey(app::kContentUrlKey).isString())
        problem = "the bundle's Info.plist " + bundle.bundlePath() + "/Info.plist names no " + app::kContentUrlKey;
    if (problem.empty()) return {};
    // A default-constructed AppSettings holds the built-in values, while fromBundle, used below,
    // reads the bundle's.
    return problem + "; the content server is the built-in placeholder " + app::AppSettings().contentUrl +
           ", from which no game comes";
}

// What the app's game stored before pages from a URL had roots of their own lies in the shared
// folder Library/games, which only the app's one game wrote: it goes with the game to its
// origin's root (an earlier build's root of another spelling of it first), unless the command line
// names the storage root or a mini-game mode itself.
void keepTheGamesSavedData(const RunOptions& run) {
    // Naming either key is enough to leave the stored data alone, whatever its value.
    for (const auto& [key, value] : run.hostOptions)
        if (key == option_keys::kCachePath || key == option_keys::kRuntimeMode) return;
    // The entry URL comes from the bundle and the folder from AppPaths, so this works only after
    // AppPaths::init.
    const std::string entry = app::AppSettings::fromBundle(port::Bundle::main()).entryUrl;
    PageFolders folders(port::AppPaths::library(), [](bool failure, const std::string& line) {
        if (failure)
            std::fprintf(stderr, "velto-app: %s\n", line.c_str());
        else
            print(line);
    });
    folders.start(entry, true);
}

}  // namespace

// The defaults, durations and exit codes in this text are written by hand: a change in the parser
// or in finish() has to be repeated here. The host options' part comes from hostOptionsUsage().
std::string appUsageText() {
    return "usage: velto-app [options]\n"
           "\n"
           "Starts the app: checks the game package on the content server (the bundle's Info.plist\n"
           "names it in VeltoGameContentURL; the server serves version.txt, game.zip and, if it\n"
           "publishes one, game.zip.sha256), downloads and installs the package when its version\n"
           "changed, then runs the game.\n"
           "\n"
           "options:\n"
           "  --home DIR          the app's home folder (Documents, Library, tmp)\n"
           "  --bundle DIR        the app's bundle (Info.plist, login_background.png); default HOME/App.app.\n"
           "                      With the channel SDK's settings there (QN.plist, and its pictures and\n"
           "                      screens in VEVAR.bundle) the game's login opens the SDK's login window\n"
           "  --frames N          frames to run once the game has started (default 60; 0 with --window:\n"
           "                      until the window closes)\n"
           "  --timeout S         give up when the game has not started after S seconds (default: wait\n"
           "                      for the update; offline its version check retries for about 77 s,\n"
           "                      then shows the no-network alert; whatever the server does, the\n"
           "                      check ends within 80 s)\n"
           "  --screenshot FILE   write the last presented frame (the update scene or the game) as PNG\n"
           "  --size WxH, --scale S, --window, --fps   as for velto run\n" +
           hostOptionsUsage() +
           "                      (the app's launch sets nativeRender, fps.logTime and preloadPath\n"
           "                      itself)\n"
           "  -h, --help          show this text\n"
           "\n"
           "Headless, nobody taps: each alert takes its first button (the no-network alert's\n"
           "\"退出游戏\" ends the app). In a window the alert waits for the mouse.\n"
           "\n"
           "exit status: 0 when the game ran or the cellular download was declined, 1 after the\n"
           "no-network alert, a failure or the time limit, 2 for a usage error or a home in use (one\n"
           "process per home: another velto-app or velto runs on it)\n";
}

// Turns the arguments into options in one pass, then checks the combinations that can be judged
// only once the whole line has been read.
AppParseResult parseAppCommandLine(const std::vector<std::string>& args) {
    AppParseResult r;
    AppOptions& o = r.options;
    // Help is looked for first and wins wherever it stands, even after a bad argument or in the
    // place of a value: "--bundle -h" shows the help.
    for (const auto& a : args)
        if (a == "-h" || a == "--help") {
            r.action = AppParseResult::Action::Help;
            return r;
        }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string error;
        // A true result means the argument was one of the shared screen or run options; a bad
        // value for it is then told through error. False passes it on to the options below.
        if (parseScreenOption(args, i, o.run, error)) {
            if (!error.empty()) return usageError(error);
        } else if (a == "--bundle" && i + 1 < args.size()) {
            // Stepping i consumes the value, so the loop does not read it as an option. With
            // nothing after "--bundle" the size test fails and it is reported as an unknown
            // argument.
            o.bundle = args[++i];
        } else if (a == "--timeout" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            char* end = nullptr;
            // The whole text must be a number: "12s" stops at the s and is refused, "1e3" gives
            // 1000. "inf" and "nan" do parse, hence the isfinite test. Since 0 is refused as well,
            // start() can read a timeout of 0 as no limit.
            o.timeout = std::strtod(v.c_str(), &end);
            if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(o.timeout) || !(o.timeout > 0))
                return usageError("--timeout needs seconds above 0");
        } else {
            return usageError("unknown argument '" + a + "'");
        }
    }
    // Checked after the loop because --window may follow --frames 0 on the line.
    if (o.run.frames == 0 && !o.run.window) return usageError("--frames 0 runs until a window closes: add --window");
    // Refused rather than passed on, since the launch sets these keys itself and the two values
    // would compete.
    for (const auto& [key, value] : o.run.hostOptions)
        if (key == option_keys::kNativeRender || key == option_keys::kFpsLogTime || key == option_keys::kPreloadPath)
            return usageError("--option " + key + ": the app's launch sets it");
    // Tests the size against a fixed pixel limit, which needs no GL; start() repeats the test with
    // the limit of the actual GL.
    if (std::string error; !checkDrawable(o.run, kMaxDrawablePixels, &error)) return usageError(error);
    r.action = AppParseResult::Action::Run;
    return r;
}

// Lives on the heap, so its address stays the same while the owning pointer moves from start() to
// the caller. Members are destroyed in reverse order: the counter and the presenter go before the
// delegate whose root view the presenter was given.
struct AppRun::State {
    AppOptions options;
    // Null in a headless run; the code below tests it before use.
    std::shared_ptr<port::ui::SdlWindow> window;
    std::shared_ptr<app::AppDelegate> delegate;
    // Present in window runs too: it counts the presented frames and supplies the screenshot.
    std::shared_ptr<port::HeadlessFrameSink> headless;
    std::unique_ptr<app::ScenePresenter> presenter;
    std::unique_ptr<port::DisplayLink> counter;
    // Stays -1 until the app asks to exit; finish() takes a negative value as "the app did not
    // exit by itself".
    int exitCode = -1;
    int gameFrames = 0;
    // Counts from the first refresh, the update phase included, while gameFrames starts once the
    // game has.
    int refreshes = 0;
    bool timedOut = false;
    bool closed = false;
    bool finished = false;

    // Sets the flag before stopping the loop, so finished() is already true when the loop returns.
    void stop() {
        finished = true;
        port::MainLoop::main().stop();
    }
};

AppRun::AppRun() : s_(std::make_unique<State>()) {}

// The counter is null when start() failed before making it. Invalidating it keeps its callback
// from reaching a destroyed State, and the alert listener is process-wide, so it is cleared too.
// One run may call invalidate() several times: in the callback, in finish() and here.
AppRun::~AppRun() {
    if (s_->counter) s_->counter->invalidate();
    setAlertShownListener(nullptr);
}

bool AppRun::finished() const { return s_->finished; }

// Returns null and sets *status to 1 on failure; on success *status is left untouched. The steps
// depend on their order: paths, then GL, then the screen, then the launch.
std::unique_ptr<AppRun> AppRun::start(const AppOptions& o, int* status) {
    auto fail = [status](const std::string& why) -> std::unique_ptr<AppRun> {
        std::fprintf(stderr, "velto-app: %s\n", why.c_str());
        *status = 1;
        return nullptr;
    };
    std::string error;
    // Comes first because the bundle, the Library folder and the settings read below are found
    // through these paths.
    if (!port::AppPaths::init(o.run.home.empty() ? defaultHome() : o.run.home, o.bundle, &error))
        return fail("cannot prepare the app's folders: " + error);
    // Where the game comes from, said at once: otherwise the app asks a placeholder host for the
    // whole of its retries and only then shows the no-network alert.
    if (const std::string problem = contentServerProblem(port::Bundle::main()); !problem.empty())
        std::fprintf(stderr, "velto-app: %s\n", problem.c_str());
    // GL must be up before its largest renderbuffer size can be asked for in the next check.
    if (!port::gl::available(&error)) return fail("no GL: " + error);
    if (!checkDrawable(o.run, port::gl::maxRenderbufferSize(), &error)) return fail(error);
    // Runs before the launch, so the game finds its data in the new place, and after the checks
    // above, so a start refused by them moves nothing.
    keepTheGamesSavedData(o.run);

    // From here a failing return destroys run, and its destructor does the clean-up.
    std::unique_ptr<AppRun> run(new AppRun());
    State& s = *run->s_;
    s.options = o;
    // The channel SDK is the app's when the bundle carries its settings; otherwise the stand-in
    // answers the game's login and payments.
    if (std::filesystem::exists(port::AppPaths::bundle() + "/QN.plist")) {
        channel_sdk::ApiServices& api = channel_sdk::ApiServices::shared();
        channel_sdk::QirnSdkParts parts;
        parts.loginWindow = std::make_shared<channel_sdk::QNLoginWindow>(api);
        parts.helperButton = std::make_shared<channel_sdk::BRVHelperButtonPart>();
        parts.payCentre = std::make_shared<channel_sdk::QNPayCentre>(api);
        parts.paymentResults = std::make_shared<channel_sdk::QNPayPlugResults>();
        // Installed before the launch, so that the SDK is in place when the game first asks for a
        // login.
        port::sdk::ChannelSdk::install(std::make_shared<channel_sdk::QirnSDK>(std::move(parts), api));
        print("channel SDK: the bundle's QN.plist");
    }

    port::DeviceProfile profile = port::DeviceProfile::current();
    // Whatever was not given keeps the profile's value: --scale 3 alone changes the scale and
    // leaves the size in points. This precedes the window and the launch, which rely on the new
    // screen.
    if (o.run.width > 0 || o.run.scale > 0) {
        port::DeviceProfile::setScreen(o.run.width > 0 ? o.run.width : profile.screenWidth,
                                       o.run.height > 0 ? o.run.height : profile.screenHeight,
                                       o.run.scale > 0 ? o.run.scale : profile.screenScale);
        profile = port::DeviceProfile::current();
    }
    if (o.run.window) {
        // The window is sized in pixels and the profile in points: 400x300 at scale 2 opens
        // 800x600. The mouse goes the other way further down, where pixel 300 becomes point 150.
        s.window = port::ui::SdlWindow::open("Velto", int(profile.screenWidth * profile.screenScale),
                                             int(profile.screenHeight * profile.screenScale), &error);
        if (!s.window) return fail("cannot open a window: " + error);
    }

    State* state = &s;
    app::AppDelegate::Options options;
    options.glue = app::makeProductShellGlue();
    // The host options go to the facade the launch makes, before the updater starts the game.
    options.makeFacade = [state] {
        auto facade = std::make_unique<VeltoNativeIOS>();
        applyHostOptions(*facade, state->options.run);
        return facade;
    };
    // Does not end the process: it records the code and stops the loop, and finish() returns the
    // code later.
    options.exit = [state](int code) {
        state->exitCode = code;
        state->stop();
    };
    // Nobody taps here: an alert takes its first button on the loop's next pass.
    const bool headless = !o.run.window;
    options.alertShown = [headless](port::ui::AlertController& alert) {
        if (!headless) return;
        // The posted task holds the alert weakly, so one that is gone by the next pass is skipped
        // instead of being kept alive and answered.
        std::weak_ptr<port::ui::AlertController> weak = alert.shared_from_this();
        port::MainLoop::main().post([weak] {
            if (auto a = weak.lock(); a && !a->actions().empty()) {
                print("alert button: " + a->actions()[0].title());
                a->performAction(0);
            }
        });
    };
    s.delegate = std::make_shared<app::AppDelegate>(std::move(options));
    // Set before the launch, so that alerts shown during it are printed as well.
    setAlertShownListener([](const std::string& message) { print("alert: " + message); });

    port::ui::Application& application = port::ui::Application::shared();
    application.launch(s.delegate);
    // The code below dereferences the facade and the view without further tests, so this check has
    // to stay ahead of it.
    if (!s.delegate->native() || !s.delegate->window()) return fail("the launch failed");
    // The mouse is a finger on the screen: it lands in the front window under it (the game's,
    // or the channel SDK's login window, an alert or the keyboard bar over it).
    if (s.window) s.window->setPointsPerPixel(1.0 / profile.screenScale);
    // Memory warnings come from the kernel's memory pressure, as a phone's system sends them.
    std::string pressure;
    if (!application.watchMemoryPressure(&pressure))
        std::fprintf(stderr, "velto-app: memory pressure cannot be watched (%s); the game gets no memory warnings\n",
                     pressure.c_str());
    VeltoNativeIOS& native = *s.delegate->native();
    // The facade is created during the launch, so these handlers cannot be set any earlier.
    native.setExternalInterface("@onState", [](const std::string& value) { print("state " + value); });
    native.setExternalInterface("@onError", [](const std::string& value) { print("cannot load " + value); });
    native.setExternalInterface("@onJSError", [](const std::string& value) { print("script error: " + value); });

    s.headless = std::make_shared<port::HeadlessFrameSink>();
    // Pixels are requested only for a screenshot; the count of presented frames is used either
    // way.
    s.headless->setWantsPixels(!o.run.screenshot.empty());
    // The cast is unchecked: the view controller's view must really be a VeltoRTRootView.
    auto root = std::static_pointer_cast<VeltoRTRootView>(s.delegate->viewController()->view());
    s.presenter = std::make_unique<app::ScenePresenter>(*root, std::make_shared<TeeSink>(s.headless, s.window));

    // The host's count of refreshes: the game's frames, and the time limit before it starts.
    const int refreshLimit = o.timeout > 0 ? int(std::min(o.timeout * port::DisplayLink::kRefreshRate, 2e9)) : 0;
    // Called on each display refresh. The limit is the timeout in refreshes, capped at 2e9 to fit
    // an int; at 60 a second, 5 s would give 300 and the 301st refresh would end the wait.
    s.counter = std::make_unique<port::DisplayLink>([state, refreshLimit](port::DisplayLink& self) {
        State& s = *state;
        ++s.refreshes;
        // Tested first, so closing the window ends the run during the update as well as in the
        // game.
        if (s.window && s.window->pollClosed()) {
            s.closed = true;
            self.invalidate();
            s.stop();
            return;
        }
        // Refreshes before the game starts count towards the time limit but not towards --frames.
        if (!s.delegate->gameStarted()) {
            if (refreshLimit > 0 && s.refreshes > refreshLimit) {
                s.timedOut = true;
                self.invalidate();
                s.stop();
            }
            return;
        }
        ++s.gameFrames;
        // With 60 frames asked for, the 60th refresh after the start stops the loop. With 0, the
        // run lasts until the window closes or the app exits.
        if (s.options.run.frames > 0 && s.gameFrames >= s.options.run.frames) {
            self.invalidate();
            s.stop();
        }
    });
    // Counting begins once the caller runs the main loop; start() does not run it.
    s.counter->addToRunLoop(port::MainLoop::main());
    return run;
}

// Call it after the loop has ended, on a run that start() returned, because it uses the counter
// and the headless sink untested.
int AppRun::finish() {
    State& s = *s_;
    // An exit asked for by the app stops the loop without invalidating the counter, so that is
    // done here.
    s.counter->invalidate();
    std::string shotError;
    // Written after a timeout too, when it shows the update scene. A failed write is reported but
    // leaves the exit status as it is.
    if (!s.options.run.screenshot.empty() && !s.headless->writePng(s.options.run.screenshot, &shotError))
        std::fprintf(stderr, "velto-app: cannot write the screenshot: %s\n", shotError.c_str());
    int exitCode = s.exitCode;
    // The time limit outranks the rest and gives 1. A closed window gives 0 even if the app had
    // set a code, as does a run that reached its frame count. Otherwise the app's own code is
    // returned, for example 1.
    if (s.timedOut) {
        std::fprintf(stderr, "velto-app: the game did not start within %g s\n", s.options.timeout);
        exitCode = 1;
    } else if (exitCode < 0 || s.closed) {
        print("ran " + std::to_string(s.gameFrames) + " game frames, " + std::to_string(s.headless->presentCount()) +
              " presented");
        exitCode = 0;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return exitCode;
}

}  // namespace velto::tools
