/*
 * Carries the app from launch to a running game: didFinishLaunching sets up the facade, the
 * controller, the network monitor and the scene in a fixed order, and the scene's last step sets
 * the updater going. From there the updater works back through the UpdaterHost overrides, which
 * change the text and the bar, raise alerts and start the game. gameStarted_ keeps the start to
 * one and gates pause and resume. Closures left with the main loop hold a weak alive_, so one that
 * outlives the delegate does nothing.
 */
#include "app/shell/app_delegate.h"

#include <cstdlib>

#include "app/shell/view_controller.h"
#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/dispatch/run_loop.h"
#include "port/net/reachability.h"
#include "port/ui/base/font.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/window.h"
#include "port/ui/views/progress_view.h"
#include "port/ui/views/text_view.h"
#include "runtime/core/logger.h"
#include "runtime/platform/facade.h"
#include "runtime/platform/root_view.h"

namespace velto::app {

namespace {

constexpr auto kAggregatorRetryPause = std::chrono::milliseconds(500);

// The text goes in as an argument, not as the format, so a "%" in a URL or a host message is
// printed as it stands.
void say(const std::string& text) { nativeLog(LogAlways, "%s", text.c_str()); }

}  // namespace

AppDelegate::AppDelegate(Options options) : options_(std::move(options)) {
    // Reads options_, since the parameter has already been moved from.
    settings_ = options_.settings ? *options_.settings : AppSettings::fromBundle(port::Bundle::main());
}

// The flag drops first, so late closures turn back; the monitor and the updater, which refer to
// this object, go before the facade is destroyed. native_ is null when no launch took place.
AppDelegate::~AppDelegate() {
    *alive_ = false;
    reachability_.reset();
    updater_.reset();
    if (native_) native_->destroy();
}

bool AppDelegate::didFinishLaunching(port::ui::Application& /*app*/, const port::Value& launchOptions) {
    gameStarted_ = false;
    native_ = options_.makeFacade ? options_.makeFacade() : std::make_unique<VeltoNativeIOS>();
    VeltoNativeConfig& config = native_->config();
    config.setShowFPS(false);
    config.setFpsLogTime(30);
    config.setDisableNativeRender(false);
    config.setClearCache(false);
    std::shared_ptr<VeltoRTRootView> root = native_->createEAGLView();
    controller_ = ViewController::initWithEAGLView(root);
    // A refusal ends the launch here, with updater_ and reachability_ still null.
    if (!native_->initWithViewController(controller_)) return false;
    window_ = native_->window();
    setExternalInterfaces();
    monitorNetworkStatus();
    // Must exist, with its base folder set, before buildScene, whose last line calls it unchecked.
    updater_ = std::make_unique<PackageUpdater>(*this, settings_);
    updater_->setBaseFolder(port::AppPaths::documents() + "/sdcard/veltoGame/");
    buildScene(*controller_->view());
    if (!options_.glue) options_.glue = makeProductShellGlue();
    options_.glue->initBridge(*native_);
    aggregatorInit(launchOptions, false);
    return true;
}

// Code 0 is success. A first failure books one more call with isRetry true; a second raises the
// alert whose button exits with 1, so a launch makes two attempts at most.
void AppDelegate::aggregatorInit(const port::Value& launchOptions, bool isRetry) {
    const int code = options_.glue->initAggregator(settings_.productKey, settings_.productCode, launchOptions);
    if (code == 0) {
        const std::string channel =
            options_.glue->aggregatorConfigValue("com.fenmora.channel").value_or(settings_.defaultChannelCode);
        options_.glue->statisticsInit(settings_.productCode, channel);
        options_.glue->showAppSplash("splash.png");
        return;
    }
    nativeLog(LogError, "不能启动初始:%d", code);
    if (isRetry) {
        showNoNetExit();
        return;
    }
    // The second attempt after the pause, on the main loop's clock (the loop keeps running).
    std::weak_ptr<bool> alive = alive_;
    // launchOptions is captured by copy, because the caller's reference may be gone when the pause
    // ends.
    port::MainLoop::main().postAfter(kAggregatorRetryPause, [this, alive, launchOptions] {
        if (auto a = alive.lock(); a && *a) aggregatorInit(launchOptions, true);
    });
}

void AppDelegate::monitorNetworkStatus() {
    reachability_ = port::Reachability::createForInternet();
    std::weak_ptr<bool> alive = alive_;
    auto report = [this, alive](uint32_t flags) {
        if (auto a = alive.lock(); !a || !*a) return;
        int64_t status = 0;
        // Reachable with the WWAN flag gives 1, reachable without it 2, and WWAN alone 0; the
        // result doubles as the index into kWords.
        if (flags & port::kReachabilityReachable) status = (flags & port::kReachabilityIsWWAN) ? 1 : 2;
        curNetStatus_ = status;
        static const char* kWords[] = {"没有网络", "蜂窝网络", "WIFI"};
        say(kWords[status]);
    };
    reachability_->setCallback(report);
    reachability_->scheduleWithRunLoop(port::MainLoop::main());
    // The monitor's first report: the status at the start.
    uint32_t flags = 0;
    const bool known = reachability_->getFlags(flags);
    // The flags are read now but reported on a later turn of the loop, so curNetStatus_ keeps its
    // initial 0 until then. Unknown is -1, which is no index into kWords and therefore bypasses
    // report.
    port::MainLoop::main().post([this, alive, known, flags, report] {
        if (auto a = alive.lock(); !a || !*a) return;
        if (known) {
            report(flags);
        } else {
            curNetStatus_ = -1;
            say("未知");
        }
    });
}

void AppDelegate::setExternalInterfaces() {
    VeltoNativeIOS* native = native_.get();
    // Echoes the host message: "hi" comes back through "sendToJS" as "Native get message: hi".
    native_->setExternalInterface("sendToNative", [native](const std::string& text) {
        const std::string message = "Native get message: " + text;
        say(message);
        native->callExternalInterface("sendToJS", message);
    });
}

// Places everything by fractions of the view, the picture first so that the bar and the text lie
// over it. In a 400 by 800 view the bar's frame starts at x (400 - 384) * 0.5 = 8, y 616, and the
// text's at y 564.
void AppDelegate::buildScene(port::ui::View& v) {
    using port::ui::Rect;
    auto width = [&] { return v.frame().width(); };
    auto height = [&] { return v.frame().height(); };

    iconView_ = std::make_shared<port::ui::ImageView>(Rect(0, 0, width(), height()));
    iconView_->setCenter(v.center());
    iconView_->setImage(port::ui::Image::named("login_background.png"));
    iconView_->setBackgroundColor(port::ui::Color{0, 0, 1, 1});
    v.addSubview(iconView_);

    progress_ = std::make_shared<port::ui::ProgressView>(
        Rect((width() - 0.96 * width()) * 0.5, 0.77 * height(), 0.96 * width(), 10));
    progress_->setTransform(port::ui::AffineTransform::scale(1, 5));
    progress_->setStyle(port::ui::ProgressView::Style::Default);
    progress_->setProgressTintColor(port::ui::Color{1, 1, 0, 1});
    progress_->setTrackTintColor(port::ui::Color{0.5, 0.5, 0.5, 1});
    v.addSubview(progress_);

    textView_ = std::make_shared<port::ui::TextView>(Rect(0, 0.705 * height(), width(), 50));
    textView_->setEditable(false);
    textView_->setTextAlignment(port::ui::TextAlignment::Center);
    textView_->setTextColor(port::ui::Color{1, 1, 1, 1});
    textView_->setFont(port::ui::Font::systemFont(18));
    textView_->setBackgroundColor(port::ui::Color::clear());
    v.addSubview(textView_);
    setStatusText(kCheckingText);

    updater_->checkLocalVersion();
}

void AppDelegate::setStatusText(const std::string& text) {
    if (textView_) textView_->setText(text);
    // The console follows the scene: each new text once.
    if (text != lastStatus_) say(text);
    // Only the previous text is remembered: A, A logs one line, but A, B, A logs three.
    lastStatus_ = text;
}

void AppDelegate::setProgress(float fraction) {
    if (progress_) progress_->setProgress(fraction);
}

// Takes the views off screen but keeps the pointers, so a later setStatusText or setProgress still
// has a view to write to.
void AppDelegate::removeViewUI() {
    if (textView_) textView_->removeFromSuperview();
    if (progress_) progress_->removeFromSuperview();
    if (iconView_) iconView_->removeFromSuperview();
}

void AppDelegate::startGame(const std::string& preloadPath, const std::string& entryUrl) {
    if (gameStarted_) return;
    removeViewUI();
    // Set before the facade starts, so that the start finds the path in the configuration.
    native_->config().setPreloadPath(preloadPath);
    say("starting " + entryUrl);
    native_->startGame(entryUrl);
    gameStarted_ = true;
}

// Returns before the alert is up, as the work is posted. The exit button reports index 0, the
// confirm button 1.
void AppDelegate::showAlert(const std::string& message, bool withConfirm) {
    std::weak_ptr<bool> alive = alive_;
    port::MainLoop::main().post([this, alive, message, withConfirm] {
        if (auto a = alive.lock(); !a || !*a) return;
        auto alert = port::ui::AlertController::make(kAlertTitle, message);
        // Each button gets a handler with its own copies of the message and index, since the
        // locals here are gone by the time of a tap.
        auto tapped = [this, alive, message](size_t index) {
            return [this, alive, message, index](const port::ui::AlertAction&) {
                if (auto a = alive.lock(); a && *a) alertViewClickedButtonAtIndex(message, index);
            };
        };
        alert->addAction(port::ui::AlertAction(kExitButton, port::ui::AlertActionStyle::Cancel, tapped(0)));
        if (withConfirm)
            alert->addAction(port::ui::AlertAction(kConfirmButton, port::ui::AlertActionStyle::Default, tapped(1)));
        say(std::string("alert: ") + kAlertTitle + " / " + message);
        if (controller_) controller_->presentViewController(alert, false);
        if (options_.alertShown) options_.alertShown(*alert);
    });
}

void AppDelegate::showNoNetExit() { showAlert(kNoNetMessage, false); }

void AppDelegate::showWifiPrompt() { showAlert(kWifiPromptMessage, true); }

// Tells the alerts apart by their exact text, so a new alert needs its own branch here or its
// buttons do nothing.
void AppDelegate::alertViewClickedButtonAtIndex(const std::string& message, size_t index) {
    if (message == kNoNetMessage) {
        if (index == 0) exitApplication(kExitNoNetwork);
    } else if (message == kWifiPromptMessage) {
        if (index == 0)
            exitApplication(kExitDeclined);
        else if (updater_)
            updater_->startDownLoad();
    }
}

// May return when options_.exit is set; std::exit does not.
void AppDelegate::exitApplication(int status) {
    say("exit " + std::to_string(status));
    if (options_.exit)
        options_.exit(status);
    else
        std::exit(status);
}

// Before the game starts nothing is forwarded; afterwards native_ is certainly set, since
// startGame has used it.
void AppDelegate::didEnterBackground(port::ui::Application&) {
    if (gameStarted_) native_->pause();
}

void AppDelegate::willEnterForeground(port::ui::Application&) {
    if (gameStarted_) native_->resume();
}

}  // namespace velto::app
