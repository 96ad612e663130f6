#pragma once
// The application delegate of the product: its launch creates and configures the runtime facade,
// puts its root view under the root controller, registers the host message "sendToNative",
// watches reachability, shows the update scene (background picture, progress bar, status text)
// and hands over to the package updater, which starts the game; it starts the game bridge and
// the aggregation SDK through the shell glue (retrying the SDK once after 0.5 s) and the
// statistics. It shows the shell's alerts and ends the process through them, and forwards pause
// and resume once the game runs. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/app_settings.h"
#include "app/shell/package_updater.h"
#include "app/shell/shell_glue.h"
#include "port/ui/core/application.h"

namespace velto {
class VeltoNativeIOS;
namespace port {
class Reachability;
namespace ui {
class AlertController;
class ImageView;
class ProgressView;
class TextView;
class Window;
}  // namespace ui
}  // namespace port
}  // namespace velto

namespace velto::app {

class ViewController;

// Exit statuses: the no-network alert's button ends the process with 1, the cellular prompt's
// "退出游戏" with 0.
inline constexpr int kExitNoNetwork = 1;
inline constexpr int kExitDeclined = 0;

class AppDelegate : public port::ui::ApplicationDelegate, public UpdaterHost {
public:
    struct Options {
        // The glue to the bridge, the aggregation SDK and the statistics; the product's when empty.
        std::unique_ptr<ShellGlue> glue;
        // Makes the facade (tests hand in one on recording services); a plain one when empty.
        std::function<std::unique_ptr<VeltoNativeIOS>()> makeFacade;
        // Settings instead of the main bundle's.
        std::optional<AppSettings> settings;
        // Ends the process; std::exit when empty.
        std::function<void(int status)> exit;
        // Each shell alert once it is on screen (a headless host taps a button).
        std::function<void(port::ui::AlertController& alert)> alertShown;
    };

    explicit AppDelegate(Options options = {});
    ~AppDelegate() override;  // dealloc: the facade's destroy

    // --- the launch --------------------------------------------------------------------------
    bool didFinishLaunching(port::ui::Application& app, const port::Value& options) override;
    void aggregatorInit(const port::Value& launchOptions, bool isRetry);
    void monitorNetworkStatus();
    void setExternalInterfaces();
    void buildScene(port::ui::View& view);

    // --- alerts and exit -----------------------------------------------------------------------
    void showNoNetExit() override;
    void showWifiPrompt() override;
    void alertViewClickedButtonAtIndex(const std::string& message, size_t index);
    void exitApplication(int status);

    // --- lifecycle -----------------------------------------------------------------------------
    void didEnterBackground(port::ui::Application& app) override;
    void willEnterForeground(port::ui::Application& app) override;

    // --- the updater's host --------------------------------------------------------------------
    void setStatusText(const std::string& text) override;
    void setProgress(float fraction) override;
    int64_t curNetStatus() const override { return curNetStatus_; }
    void startGame(const std::string& preloadPath, const std::string& entryUrl) override;
    void removeViewUI();

    // --- state ---------------------------------------------------------------------------------
    VeltoNativeIOS* native() const { return native_.get(); }
    PackageUpdater* updater() const { return updater_.get(); }
    const std::shared_ptr<port::ui::Window>& window() const { return window_; }
    const std::shared_ptr<ViewController>& viewController() const { return controller_; }
    bool gameStarted() const { return gameStarted_; }
    const std::shared_ptr<port::ui::ImageView>& iconView() const { return iconView_; }
    const std::shared_ptr<port::ui::TextView>& textView() const { return textView_; }
    const std::shared_ptr<port::ui::ProgressView>& progressView() const { return progress_; }
    const AppSettings& settings() const { return settings_; }

private:
    void showAlert(const std::string& message, bool withConfirm);

    Options options_;
    AppSettings settings_;
    int64_t curNetStatus_ = 0;
    std::unique_ptr<VeltoNativeIOS> native_;
    bool gameStarted_ = false;
    std::shared_ptr<port::ui::Window> window_;
    std::shared_ptr<ViewController> controller_;
    std::shared_ptr<port::ui::ImageView> iconView_;
    std::shared_ptr<port::ui::TextView> textView_;
    std::shared_ptr<port::ui::ProgressView> progress_;
    std::unique_ptr<PackageUpdater> updater_;
    std::unique_ptr<port::Reachability> reachability_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::string lastStatus_;
};

}  // namespace velto::app
