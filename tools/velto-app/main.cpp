// velto-app: the product's app on this machine. It launches the application with the shell's
// AppDelegate (update check, package download and install, then the game), shows the update
// scene and then the game in the frame sink (headless, or in a window), prints the status texts,
// percents and alerts, and taps each alert's first button when nobody can. See --help.
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app_delegate.h"
#include "app/shell/scene_presenter.h"
#include "app/shell/view_controller.h"
#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/qn_login_vc.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/qirn_sdk.h"
#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "channel_sdk/payment/qn_pay_plug.h"
#include "port/audio/audio_output.h"
#include "port/device/app_paths.h"
#include "port/device/device_profile.h"
#include "port/device/heap_policy.h"
#include "port/dispatch/display_link.h"
#include "port/dispatch/run_loop.h"
#include "port/gl/display.h"
#include "port/sdk/channel_sdk.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/desktop/sdl_window.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/platform/alerts.h"
#include "runtime/platform/facade.h"
#include "runtime/platform/root_view.h"
#include "tools/velto/run_options.h"
#include "tools/velto/runner.h"
#include "tools/velto/tee_sink.h"

namespace {

using velto::tools::RunOptions;

constexpr char kUsage[] =
    "usage: velto-app [options]\n"
    "\n"
    "Starts the app: checks the game package on the content server (the bundle's Info.plist\n"
    "names it), downloads and installs it when it changed, then runs the game.\n"
    "\n"
    "options:\n"
    "  --home DIR          the app's home folder (Documents, Library, tmp)\n"
    "  --bundle DIR        the app's bundle (Info.plist, login_background.png); default HOME/App.app.\n"
    "                      With the channel SDK's settings there (QN.plist, and its pictures and\n"
    "                      screens in VEVAR.bundle) the game's login opens the SDK's login window\n"
    "  --frames N          frames to run once the game has started (default 60; 0 with --window:\n"
    "                      until the window closes)\n"
    "  --timeout S         give up when the game has not started after S seconds (default 60)\n"
    "  --screenshot FILE   write the last presented frame (the update scene or the game) as PNG\n"
    "  --size WxH, --scale S, --window, --fps   as for velto run\n"
    "%s"
    "                      (the app's launch sets nativeRender, fps.logTime and preloadPath\n"
    "                      itself)\n"
    "  -h, --help          show this text\n"
    "\n"
    "exit status: 0 when the game ran or the cellular download was declined, 1 after the\n"
    "no-network alert or a failure, 2 for a usage error\n";

struct AppOptions {
    RunOptions run;
    std::string bundle;
    double timeout = 60;
};

int usageError(const std::string& why) {
    std::fprintf(stderr, "velto-app: %s\n(see velto-app --help)\n", why.c_str());
    return 2;
}

void print(const std::string& line) {
    std::printf("velto-app: %s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velto;
    std::vector<std::string> args(argv + 1, argv + argc);
    AppOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string error;
        if (a == "-h" || a == "--help") {
            std::printf(kUsage, tools::hostOptionsUsage().c_str());
            return 0;
        }
        if (tools::parseScreenOption(args, i, o.run, error)) {
            if (!error.empty()) return usageError(error);
        } else if (a == "--bundle" && i + 1 < args.size()) {
            o.bundle = args[++i];
        } else if (a == "--timeout" && i + 1 < args.size()) {
            o.timeout = std::atof(args[++i].c_str());
            if (!(o.timeout > 0)) return usageError("--timeout needs seconds above 0");
        } else {
            return usageError("unknown argument '" + a + "'");
        }
    }
    if (o.run.frames == 0 && !o.run.window) return usageError("--frames 0 runs until a window closes: add --window");
    for (const auto& [key, value] : o.run.hostOptions)
        if (key == option_keys::kNativeRender || key == option_keys::kFpsLogTime || key == option_keys::kPreloadPath)
            return usageError("--option " + key + ": the app's launch sets it");

    std::string error;
    if (!port::AppPaths::init(o.run.home.empty() ? tools::defaultHome() : o.run.home, o.bundle, &error)) {
        std::fprintf(stderr, "velto-app: cannot prepare the app's folders: %s\n", error.c_str());
        return 1;
    }
    if (!port::gl::available(&error)) {
        std::fprintf(stderr, "velto-app: no GL: %s\n", error.c_str());
        return 1;
    }
    if (!o.run.window && !std::getenv("VELTO_AUDIO_OUTPUT"))
        port::setAudioOutput({port::AudioOutputKind::Null});
    ExternalInterface::registerHandler("@veltoGameStarted", [](const std::string&) {});
    // The channel SDK is the app's when the bundle carries its settings; otherwise the stand-in
    // answers the game's login and payments.
    if (std::filesystem::exists(port::AppPaths::bundle() + "/QN.plist")) {
        channel_sdk::ApiServices& api = channel_sdk::ApiServices::shared();
        channel_sdk::QirnSdkParts parts;
        parts.loginWindow = std::make_shared<channel_sdk::QNLoginWindow>(api);
        parts.helperButton = std::make_shared<channel_sdk::BRVHelperButtonPart>();
        parts.payCentre = std::make_shared<channel_sdk::QNPayCentre>(api);
        parts.paymentResults = std::make_shared<channel_sdk::QNPayPlugResults>();
        port::sdk::ChannelSdk::install(std::make_shared<channel_sdk::QirnSDK>(std::move(parts), api));
        print("channel SDK: the bundle's QN.plist");
    }

    port::DeviceProfile profile = port::DeviceProfile::current();
    if (o.run.width > 0 || o.run.scale > 0) {
        port::DeviceProfile::setScreen(o.run.width > 0 ? o.run.width : profile.screenWidth,
                                       o.run.height > 0 ? o.run.height : profile.screenHeight,
                                       o.run.scale > 0 ? o.run.scale : profile.screenScale);
        profile = port::DeviceProfile::current();
    }
    std::shared_ptr<port::ui::SdlWindow> window;
    if (o.run.window) {
        window = port::ui::SdlWindow::open("Velto", int(profile.screenWidth * profile.screenScale),
                                           int(profile.screenHeight * profile.screenScale), &error);
        if (!window) {
            std::fprintf(stderr, "velto-app: cannot open a window: %s\n", error.c_str());
            return 1;
        }
    }

    // A frame's memory is kept for the next one (heap_policy.h).
    port::keepFreedMemory();
    auto& loop = port::MainLoop::main();
    int exitCode = -1;
    app::AppDelegate::Options options;
    options.glue = app::makeProductShellGlue();
    // The host options go to the facade the launch makes, before the updater starts the game.
    options.makeFacade = [&o] {
        auto facade = std::make_unique<VeltoNativeIOS>();
        tools::applyHostOptions(*facade, o.run);
        return facade;
    };
    options.exit = [&](int status) {
        exitCode = status;
        loop.stop();
    };
    // Nobody taps here: an alert takes its first button on the loop's next pass.
    const bool headless = !o.run.window;
    options.alertShown = [headless](port::ui::AlertController& alert) {
        if (!headless) return;
        std::weak_ptr<port::ui::AlertController> weak = alert.shared_from_this();
        port::MainLoop::main().post([weak] {
            if (auto a = weak.lock(); a && !a->actions().empty()) {
                print("alert button: " + a->actions()[0].title());
                a->performAction(0);
            }
        });
    };
    auto delegate = std::make_shared<app::AppDelegate>(std::move(options));
    setAlertShownListener([](const std::string& message) { print("alert: " + message); });

    port::ui::Application& application = port::ui::Application::shared();
    application.launch(delegate);
    if (!delegate->native() || !delegate->window()) {
        std::fprintf(stderr, "velto-app: the launch failed\n");
        return 1;
    }
    // The mouse is a finger on the screen: it lands in the front window under it (the game's,
    // or the channel SDK's login window, an alert or the keyboard bar over it).
    if (window) window->setPointsPerPixel(1.0 / profile.screenScale);
    // Memory warnings come from the kernel's memory pressure, as a phone's system sends them.
    std::string pressure;
    if (!application.watchMemoryPressure(&pressure))
        std::fprintf(stderr, "velto-app: memory pressure cannot be watched (%s); the game gets no memory warnings\n",
                     pressure.c_str());
    VeltoNativeIOS& native = *delegate->native();
    std::string lastState;
    native.setExternalInterface("@onState", [&lastState](const std::string& value) {
        lastState = value;
        print("state " + value);
    });
    native.setExternalInterface("@onError", [](const std::string& value) { print("cannot load " + value); });
    native.setExternalInterface("@onJSError", [](const std::string& value) { print("script error: " + value); });

    auto headlessSink = std::make_shared<port::HeadlessFrameSink>();
    const bool screenshot = !o.run.screenshot.empty();
    headlessSink->setWantsPixels(screenshot);
    auto root = std::static_pointer_cast<VeltoRTRootView>(delegate->viewController()->view());
    app::ScenePresenter presenter(*root, std::make_shared<tools::TeeSink>(headlessSink, window));

    // The host's count of refreshes: the game's frames, and the time limit before it starts.
    int gameFrames = 0, refreshes = 0;
    const int refreshLimit = int(o.timeout * 60);
    bool timedOut = false, closed = false;
    port::DisplayLink counter([&](port::DisplayLink& self) {
        ++refreshes;
        if (window && window->pollClosed()) {
            closed = true;
            self.invalidate();
            loop.stop();
            return;
        }
        if (!delegate->gameStarted()) {
            if (refreshes > refreshLimit) {
                timedOut = true;
                self.invalidate();
                loop.stop();
            }
            return;
        }
        ++gameFrames;
        if (o.run.frames > 0 && gameFrames >= o.run.frames) {
            self.invalidate();
            loop.stop();
        }
    });
    counter.addToRunLoop(loop);
    loop.run();
    counter.invalidate();

    std::string shotError;
    if (screenshot && !headlessSink->writePng(o.run.screenshot, &shotError))
        std::fprintf(stderr, "velto-app: cannot write the screenshot: %s\n", shotError.c_str());
    if (timedOut) {
        std::fprintf(stderr, "velto-app: the game did not start within %g s\n", o.timeout);
        exitCode = 1;
    } else if (exitCode < 0 || closed) {
        print("ran " + std::to_string(gameFrames) + " game frames, " + std::to_string(headlessSink->presentCount()) +
              " presented");
        exitCode = 0;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // The runtime's teardown is not waited for: the app ends as the platform ends apps.
    std::_Exit(exitCode);
}
