// velto-app: the product's app on this machine. It launches the application with the shell's
// AppDelegate (update check, package download and install, then the game), shows the update
// scene and then the game in the frame sink (headless, or in a window), prints the status texts,
// percents and alerts, and taps each alert's first button when nobody can. See --help and
// app_run.h.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "port/audio/audio_output.h"
#include "port/device/heap_policy.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/desktop/sdl_window.h"
#include "runtime/core/script/external_interface.h"
#include "tools/velto-app/app_run.h"
#include "tools/velto/runner.h"

int main(int argc, char** argv) {
    using namespace velto;
    using tools::AppParseResult;
    const AppParseResult parsed = tools::parseAppCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.action) {
    case AppParseResult::Action::Help:
        std::fputs(tools::appUsageText().c_str(), stdout);
        return 0;
    case AppParseResult::Action::Error:
        std::fprintf(stderr, "velto-app: %s\n(see velto-app --help)\n", parsed.error.c_str());
        return 2;
    case AppParseResult::Action::Run:
        break;
    }
    // A window nobody can see is no window: said before anything runs, with the display named.
    if (std::string why; parsed.options.run.window && !port::ui::SdlWindow::displayAvailable(&why)) {
        std::fprintf(stderr, "velto-app: --window: %s\n", why.c_str());
        return 2;
    }
    // One process per home: the stores and the game folder under it are this process's alone (two
    // installs at once would swap the game folder under each other).
    if (std::string why; int status = tools::takeHome(parsed.options.run.home, &why, parsed.options.bundle)) {
        std::fprintf(stderr, "velto-app: %s\n", why.c_str());
        return status;
    }
    if (!parsed.options.run.window && !std::getenv("VELTO_AUDIO_OUTPUT"))
        port::setAudioOutput({port::AudioOutputKind::Null, {}});
    ExternalInterface::registerHandler("@veltoGameStarted", [](const std::string&) {});
    // A frame's memory is kept for the next one (heap_policy.h).
    port::keepFreedMemory();
    int status = 1;
    auto run = tools::AppRun::start(parsed.options, &status);
    if (!run) return status;
    port::MainLoop::main().run();
    status = run->finish();
    // The runtime's teardown is not waited for: the app ends as the platform ends apps.
    std::_Exit(status);
}
