// velto: runs an HTML5 game package headless or in a window. See `velto --help`.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "port/audio/audio_output.h"
#include "port/ui/desktop/sdl_window.h"
#include "runtime/core/script/external_interface.h"
#include "tools/velto/run_options.h"
#include "tools/velto/runner.h"

int main(int argc, char** argv) {
    using velto::tools::ParseResult;
    std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = velto::tools::parseCommandLine(args);
    switch (parsed.action) {
    case ParseResult::Action::Help:
        std::fputs(velto::tools::usageText().c_str(), stdout);
        return 0;
    case ParseResult::Action::Error:
        std::fprintf(stderr, "velto: %s\n(see velto --help)\n", parsed.error.c_str());
        return 2;
    case ParseResult::Action::Run:
        break;
    }
    // A window nobody can see is no window: said before anything runs, with the display named.
    if (std::string why; parsed.options.window && !velto::port::ui::SdlWindow::displayAvailable(&why)) {
        std::fprintf(stderr, "velto: --window: %s\n", why.c_str());
        return 2;
    }
    // One process per home: the stores and the folders under it are this process's alone.
    if (std::string why; int status = velto::tools::takeHome(parsed.options.home, &why)) {
        std::fprintf(stderr, "velto: %s\n", why.c_str());
        return status;
    }
    // Headless runs have nobody to listen: the game's sound goes to the null output unless
    // VELTO_AUDIO_OUTPUT names one ("system", "wave:<file>"...). In a window it plays on the
    // system's device.
    if (!parsed.options.window && !std::getenv("VELTO_AUDIO_OUTPUT"))
        velto::port::setAudioOutput({velto::port::AudioOutputKind::Null, {}});
    // The runtime tells its host when the game has started (the FPS board sends it, shown or not);
    // this host has nothing to do then, but answers so that no "not found" warning is logged.
    velto::ExternalInterface::registerHandler("@veltoGameStarted", [](const std::string&) {});
    auto result = velto::tools::runGame(parsed.options);
    velto::port::AudioOutput::shared().close();
    if (result.exitCode != 0) std::fprintf(stderr, "velto: %s\n", result.error.c_str());
    return result.exitCode;
}
