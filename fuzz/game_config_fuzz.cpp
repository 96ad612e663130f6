// A game's "game.json" text in, the launch configuration applied: the configuration must answer
// every look-up or none without a crash or a leak, the status bar may only take one of the four
// orientations the names map to (and only from a text member), and the host template must come
// out with its placeholders replaced by exactly the texts given.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "port/ui/core/application.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/platform/launch_configuration.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto;
    using port::ui::Application;
    using port::ui::InterfaceOrientation;
    static bool quiet = [] {
        setConsoleSink([](int, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Application::shared().setStatusBarOrientation(InterfaceOrientation::PortraitUpsideDown);
    RuntimeOptions::clear();
    RuntimeOptions::set(option_keys::kWxPackHost, "h/{{JSON_SUBPACK_URL}}/{{GAME_ID}}/{{GAME_ID}}");
    RuntimeOptions::set(option_keys::kWxGameId, "g");

    GameConfig config = GameConfig::fromText(text);
    applyGameConfig(config);

    const std::optional<std::string> name = config.getString("deviceOrientation");
    const std::optional<InterfaceOrientation> wanted = name ? gameOrientation(*name) : std::nullopt;
    const InterfaceOrientation now = Application::shared().statusBarOrientation();
    check(now == (wanted ? *wanted : InterfaceOrientation::PortraitUpsideDown));
    const std::optional<std::string> url = config.getString("subpackagesurl");
    // (A sub-package URL that holds the game-id placeholder has it filled in too.)
    if (!url || url->find("{{GAME_ID}}") == std::string::npos) {
        const std::string expected = "h/" + (url ? *url : std::string("{{JSON_SUBPACK_URL}}")) + "/g/g";
        check(RuntimeOptions::get(option_keys::kWxPackHost, "") == expected);
    }
    // A failed configuration answers nothing.
    if (config.failed()) check(!name && !url);
    return 0;
}
