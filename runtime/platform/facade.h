#pragma once
// The embedding facade: the one class a host application embeds the runtime through. It hands
// out the game view, attaches the runtime to a view controller and a window, turns its launch
// configuration (VeltoNativeConfig) into the runtime's options, starts the game on an entry URL,
// forwards pause and resume, carries ExternalInterface both ways, reports the network status and
// destroys the runtime. Called by the host on the main thread; calls the player singleton.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "port/ui/core/view.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"

namespace velto {

class VeltoNativePlayer_ios;
struct RuntimeServices;
class VeltoRTRootView;

// The launch configuration; plain properties, read by startGame.
class VeltoNativeConfig {
public:
    bool showFPS() const { return showFPS_; }
    void setShowFPS(bool v) { showFPS_ = v; }
    bool disableNativeRender() const { return disableNativeRender_; }
    void setDisableNativeRender(bool v) { disableNativeRender_ = v; }
    bool enableGLBatch() const { return enableGLBatch_; }
    void setEnableGLBatch(bool v) { enableGLBatch_ = v; }
    bool clearCache() const { return clearCache_; }
    void setClearCache(bool v) { clearCache_ = v; }
    bool transparentGameView() const { return transparentGameView_; }
    void setTransparentGameView(bool v) { transparentGameView_ = v; }
    bool useCutout() const { return useCutout_; }
    void setUseCutout(bool v) { useCutout_ = v; }
    int32_t fpsLogTime() const { return fpsLogTime_; }
    void setFpsLogTime(int32_t v) { fpsLogTime_ = v; }
    // Seconds.
    uint64_t loadingTimeout() const { return loadingTimeout_; }
    void setLoadingTimeout(uint64_t v) { loadingTimeout_ = v; }
    const std::string& preloadPath() const { return preloadPath_; }
    void setPreloadPath(std::string v) { preloadPath_ = std::move(v); }

private:
    bool showFPS_ = true;
    bool disableNativeRender_ = false;
    bool enableGLBatch_ = false;
    bool clearCache_ = false;
    bool transparentGameView_ = false;
    bool useCutout_ = false;
    int32_t fpsLogTime_ = 30;
    uint64_t loadingTimeout_ = 0;
    std::string preloadPath_;
};

class VeltoNativeIOS {
public:
    // The configuration with its defaults; takes the player.
    VeltoNativeIOS();
    // The same, a player made here running on services instead of the product's table.
    explicit VeltoNativeIOS(const RuntimeServices& services);
    ~VeltoNativeIOS();
    VeltoNativeIOS(const VeltoNativeIOS&) = delete;
    VeltoNativeIOS& operator=(const VeltoNativeIOS&) = delete;

    VeltoNativeConfig& config() { return *config_; }
    const std::shared_ptr<port::ui::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<port::ui::Window> window) { window_ = std::move(window); }

    // The root view that holds the game view, for the host's controller.
    std::shared_ptr<VeltoRTRootView> createEAGLView();
    // Attaches the runtime to the controller and a window (the controller's, the application's
    // first, or a new one). Returns true.
    bool initWithViewController(std::shared_ptr<port::ui::ViewController> controller);
    std::shared_ptr<port::ui::ViewController> getRootViewController() const { return viewController_; }
    std::string getRuntimeVersion() const;

    // "jsConsole.view" and "view.childView" take views; every other key a string that becomes
    // a runtime option at startGame.
    void setOption(std::string_view value, std::string_view key);
    void setOption(std::shared_ptr<port::ui::View> view, std::string_view key);
    const std::map<std::string, std::string, std::less<>>& options() const { return options_; }

    // Only the first call acts.
    void startGame(std::string_view url);
    bool gameStarted() const { return gameStarted_; }
    void pause();
    void resume();

    void setExternalInterface(std::string_view name, std::function<void(const std::string&)> callback);
    void callExternalInterface(std::string_view name, std::string_view value);
    void setFPSBoardEnable(bool enable);
    std::string getNetworkState() const;
    void setNetworkStatusChangeCallback(std::function<void(const std::string& state)> block);
    void destroy();

    // The player, until destroy.
    const std::shared_ptr<VeltoNativePlayer_ios>& player() const { return player_; }

private:
    std::shared_ptr<port::ui::ViewController> viewController_;
    bool gameStarted_ = false;
    std::map<std::string, std::string, std::less<>> options_;
    std::shared_ptr<VeltoNativePlayer_ios> player_;
    std::shared_ptr<port::ui::Window> window_;
    std::unique_ptr<VeltoNativeConfig> config_;
};

}  // namespace velto
