/*
 * Collects a host's launch settings and passes them to one shared player. Views go to the player
 * at once, while text options wait in a map until the start call lays the configuration over them
 * and publishes the result as runtime options. The player starts only after that, so texts or
 * configuration changed later are not published from here. Pause, resume and calls into the game
 * pass only after the start; callbacks and views can be set before it. Destroying drops the
 * player, and calls that need it then do nothing or answer empty.
 */
#include "runtime/platform/facade.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/platform/player.h"
#include "runtime/platform/root_view.h"

namespace velto {

VeltoNativeIOS::VeltoNativeIOS()
    : player_(VeltoNativePlayer_ios::getInstance()), config_(std::make_unique<VeltoNativeConfig>()) {}

VeltoNativeIOS::VeltoNativeIOS(const RuntimeServices& services)
    : player_(VeltoNativePlayer_ios::getInstance(services)), config_(std::make_unique<VeltoNativeConfig>()) {}

VeltoNativeIOS::~VeltoNativeIOS() = default;

std::shared_ptr<VeltoRTRootView> VeltoNativeIOS::createEAGLView() {
    if (!player_) return nullptr;
    return player_->createNativeView(config_->useCutout());
}

// A null controller changes nothing and gives false. Otherwise the result is true even after
// destroy, when only the window part is done.
bool VeltoNativeIOS::initWithViewController(std::shared_ptr<port::ui::ViewController> controller) {
    if (!controller) return false;
    port::ui::Application& app = port::ui::Application::shared();
    // The controller's window, else the application's first one, else one of our own.
    port::ui::View* view = controller->viewIfLoaded();
    // viewIfLoaded does not force the view to load, so a controller whose view isn't loaded yet
    // falls through to the application's windows.
    port::ui::Window* window = view ? view->window() : nullptr;
    if (!window && !app.windows().empty()) window = app.windows()[0];
    if (!window) {
        // Only a window made here is kept in window_; one that was found stays its owner's, and
        // window_ keeps what setWindow gave it.
        window_ = std::make_shared<port::ui::Window>(port::ui::Screen::mainScreen().bounds());
        window_->setBackgroundColor(port::ui::Color::white(0, 0));
        window_->setRootViewController(controller);
        window_->makeKeyAndVisible();
    } else {
        // A root controller already in place is left alone, so the host's own screen hierarchy
        // survives.
        if (!window->rootViewController()) window->setRootViewController(controller);
        if (!window->isKeyWindow()) window->makeKeyAndVisible();
    }
    app.setStatusBarHidden(true);
    viewController_ = controller;
    if (player_) player_->initWithViewController(controller);
    return true;
}

std::string VeltoNativeIOS::getRuntimeVersion() const { return VeltoNativePlayer_ios::getRuntimeVersion(0); }

void VeltoNativeIOS::setOption(std::string_view value, std::string_view key) {
    // The view keys take views; a text under them means nothing to the player.
    if (key == option_keys::kFacadeJsConsoleView || key == option_keys::kFacadeChildView) return;
    // A later text under the same key replaces the earlier one.
    options_[std::string(key)] = std::string(value);
}

// Views bypass options_ and reach the player immediately; any other key is dropped.
void VeltoNativeIOS::setOption(std::shared_ptr<port::ui::View> view, std::string_view key) {
    if (!player_) return;
    if (key == option_keys::kFacadeJsConsoleView) {
        player_->setJSConsoleView(std::move(view));
    } else if (key == option_keys::kFacadeChildView) {
        player_->addChildView(std::move(view));
    }
}

void VeltoNativeIOS::startGame(std::string_view url) {
    if (gameStarted_ || !player_) return;
    const VeltoNativeConfig& c = *config_;
    // The options of the configuration.
    char fpsLogTime[16];
    std::snprintf(fpsLogTime, sizeof fpsLogTime, "%d", c.fpsLogTime());
    // Seconds to milliseconds; a time-out too large for that saturates instead of wrapping.
    const uint64_t maxSeconds = uint64_t(std::numeric_limits<int64_t>::max()) / 1000;
    // The comparison comes before the multiplication because the unsigned product could wrap: 30
    // gives 30000, while anything above 9223372036854775 gives the int64_t maximum.
    const int64_t timeoutMs = c.loadingTimeout() > maxSeconds ? std::numeric_limits<int64_t>::max()
                                                              : int64_t(c.loadingTimeout() * 1000);
    char loadingTimeout[24];
    std::snprintf(loadingTimeout, sizeof loadingTimeout, "%" PRId64, timeoutMs);
    // Over the host's options.
    std::map<std::string, std::string, std::less<>> options = options_;
    // Replaces an existing entry, so the configuration wins over a host text under the same key;
    // the copy leaves options_ as the host set it.
    auto put = [&options](const char* key, std::string_view value) {
        options.insert_or_assign(std::string(key), std::string(value));
    };
    put(option_keys::kEntry, url);
    put(option_keys::kFpsLogTime, fpsLogTime);
    // The configuration flag is negative and the option positive, hence the swap: the default
    // false becomes "YES".
    put(option_keys::kNativeRender, c.disableNativeRender() ? "NO" : "YES");
    put(option_keys::kNativeGLBatch, c.enableGLBatch() ? "YES" : "NO");
    put(option_keys::kLoadingTimeout, loadingTimeout);
    put(option_keys::kPreloadPath, c.preloadPath());
    put(option_keys::kTransparent, c.transparentGameView() ? "1" : "0");
    for (const auto& [key, value] : options) RuntimeOptions::set(key, value);
    if (c.clearCache()) VeltoNativePlayer_ios::cleanGameCache();
    player_->start();
    player_->setFPSBoardEnable(c.showFPS());
    player_->startMainLoop();
    // Never cleared here, not even by destroy, so one facade starts at most one game.
    gameStarted_ = true;
}

void VeltoNativeIOS::pause() {
    if (gameStarted_ && player_) player_->pause();
}

void VeltoNativeIOS::resume() {
    if (gameStarted_ && player_) player_->resume();
}

void VeltoNativeIOS::setExternalInterface(std::string_view name,
                                          std::function<void(const std::string&)> callback) {
    // Needs no started game, so the host can register its callbacks before the first script runs.
    if (player_) player_->setRuntimeInterface(name, std::move(callback));
}

void VeltoNativeIOS::callExternalInterface(std::string_view name, std::string_view value) {
    if (gameStarted_ && player_) player_->callVeltoInterface(name, value);
}

void VeltoNativeIOS::setFPSBoardEnable(bool enable) {
    if (player_) player_->setFPSBoardEnable(enable);
}

std::string VeltoNativeIOS::getNetworkState() const { return player_ ? player_->getNetworkStatus() : ""; }

void VeltoNativeIOS::setNetworkStatusChangeCallback(std::function<void(const std::string&)> block) {
    if (!player_ || !block) return;
    // The monitor outlives facades: the function holds the player weakly and asks it for the
    // state at the moment of the change.
    std::weak_ptr<VeltoNativePlayer_ios> weak = player_;
    player_->setNetworkStatusChangeCallback([weak, block](int32_t) {
        auto player = weak.lock();
        block(player ? player->getNetworkStatus() : std::string());
    });
}

// A second call finds player_ null and returns. The reset gives up this facade's share only; other
// holders keep the player object alive.
void VeltoNativeIOS::destroy() {
    if (!player_) return;
    player_->destroy();
    player_.reset();
}

}  // namespace velto
