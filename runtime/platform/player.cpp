#include "runtime/platform/player.h"

#include <GLES2/gl2.h>

#include <filesystem>

#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/ui/core/application.h"
#include "port/ui/core/window.h"
#include "runtime/context/game_folders.h"
#include "runtime/context/native_table.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/platform/alerts.h"
#include "runtime/platform/device_services.h"
#include "runtime/platform/fps_board.h"
#include "runtime/platform/game_view.h"
#include "runtime/platform/gl_context_scope.h"
#include "runtime/platform/launch_configuration.h"
#include "runtime/platform/memory_usage_info.h"
#include "runtime/platform/platform_context.h"
#include "runtime/platform/render_ticker.h"
#include "runtime/platform/root_view.h"
#include "runtime/platform/screen_gl_context.h"
#include "runtime/platform/sensors.h"
#include "runtime/platform/touch_system.h"
#include "runtime/platform/text_input.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/web/http/reachability.h"
#include "runtime/web/video/native_video.h"

namespace velto {

namespace {

std::shared_ptr<VeltoNativePlayer_ios>& singleton() {
    static std::shared_ptr<VeltoNativePlayer_ios> instance;
    return instance;
}

// The bundle's info entry as text; a missing or non-text entry gives the empty text.
std::string infoText(const port::Bundle& bundle, const char* key) {
    const port::Value& v = bundle.objectForInfoDictionaryKey(key);
    return v.isString() ? v.asString() : std::string();
}

// Videos wait in the singleton's root view and are presented by the host's controller (the
// window's root controller when the host gave none).
VideoPresentation playerVideoPresentation() {
    VideoPresentation presentation;
    const std::shared_ptr<VeltoNativePlayer_ios>& player = singleton();
    if (!player) return presentation;
    presentation.rootView = player->rootView();
    std::shared_ptr<port::ui::ViewController> host = player->viewController();
    presentation.presenter = host ? host.get() : player->getViewController();
    return presentation;
}

}  // namespace

RuntimeServices VeltoNativePlayer_ios::productServices() {
    RuntimeServices services = RuntimeServices::standard();
    services.touchSystem = [](NativeContext* context) { return std::make_unique<TouchSystem>(context); };
    services.textInput = [](NativeContext* context) -> TextInputService* { return new InputBoxImp(context); };
    services.script.set(ScriptService::TextInputClass, registerTextInputClass);
    // Device, system and screen services, fonts and alerts; a stop takes the alerts away.
    for (const JsFunctionEntry& row : deviceServiceRows()) NativeTable::setRow(services, row.name, row.callback);
    services.clearAlerts = clearAlerts;
    // Motion and heading sensors from the current sensor provider; rows 17 and 18.
    services.sensors = [](NativeContext*) { return std::make_unique<Sensors>(); };
    NativeTable::setRow(services, "startSensor", Sensors::startSensorRow);
    NativeTable::setRow(services, "stopSensor", Sensors::stopSensorRow);
    // The process's FPS board.
    services.fpsBoard = FpsBoard::shared();
    // The low-memory flag on the platform's memory warnings and the process's resident size.
    services.memoryStatus = [] { return std::make_unique<MemoryUsageInfo>(); };
    // Modes 1 and 2: the game package, its orientation and the sub-package host.
    services.launchConfiguration = launchConfiguration;
    return services;
}

std::shared_ptr<VeltoNativePlayer_ios> VeltoNativePlayer_ios::getInstance() {
    if (auto& instance = singleton()) return instance;
    return getInstance(productServices());
}

std::shared_ptr<VeltoNativePlayer_ios> VeltoNativePlayer_ios::getInstance(const RuntimeServices& services) {
    auto& instance = singleton();
    if (!instance) {
        instance.reset(new VeltoNativePlayer_ios(services));
        instance->init();
    }
    return instance;
}

std::shared_ptr<VeltoNativePlayer_ios> VeltoNativePlayer_ios::instanceIfExists() { return singleton(); }

VeltoNativePlayer_ios::VeltoNativePlayer_ios(RuntimeServices services) : services_(std::move(services)) {}

VeltoNativePlayer_ios::~VeltoNativePlayer_ios() {
    if (backgroundObserver_) port::NotificationCenter::defaultCenter().removeObserver(backgroundObserver_);
    // A player dropped without destroy still takes its context with it.
    if (context_) {
        context_->player.reset();
        delete context_;
        context_ = nullptr;
    }
}

void VeltoNativePlayer_ios::makeContext() {
    context_ = new iOSNativeContext(services_);
    context_->player = shared_from_this();
}

// Creation: the context inside the scope, then the views and the network-status listener.
void VeltoNativePlayer_ios::init() {
    eaglContextScope_ = std::make_unique<EAGLContextScope>();
    enterEAGLContext();
    makeContext();
    // The scope keeps the screen's GL context, made inside it, as the runtime's own.
    exitEAGLContext();
    rtRootView_ = std::make_shared<VeltoRTRootView>(services_.fpsBoard);
    rootView_ = rtRootView_->containerView();
    eaglView_ = rtRootView_->getGLView();
    eaglView_->setCtx(context_);
    networkStateListener_ = std::make_shared<NetworkStateListener>();
    networkStateListener_->start();
    setVideoPresentationFinder(playerVideoPresentation);
}

void VeltoNativePlayer_ios::initWithViewController(const std::shared_ptr<port::ui::ViewController>& controller) {
    viewController_ = controller;
}

void VeltoNativePlayer_ios::start() {
    // One observer, however often start runs (a reload starts again).
    auto& center = port::NotificationCenter::defaultCenter();
    if (backgroundObserver_) center.removeObserver(backgroundObserver_);
    std::weak_ptr<VeltoNativePlayer_ios> weak = weak_from_this();
    backgroundObserver_ = center.addObserver(port::ui::kApplicationDidEnterBackgroundNotification,
                                             [weak](const port::Notification&) {
                                                 if (auto self = weak.lock()) self->onDidEnterBackground();
                                             });
    memoryUsageInfo_ = services_.memoryStatus ? services_.memoryStatus() : nullptr;
    clearScreenBuffer_ = true;
    const port::Bundle& bundle = port::Bundle::main();
    RuntimeOptions::set(option_keys::kAppName, infoText(bundle, "CFBundleName"));
    RuntimeOptions::set(option_keys::kAppId, infoText(bundle, "CFBundleIdentifier"));
    RuntimeOptions::set(option_keys::kAppVerName, infoText(bundle, "CFBundleShortVersionString"));
    RuntimeOptions::set(option_keys::kAppVerCode, infoText(bundle, "CFBundleVersion"));
    enterEAGLContext();
    if (!context_) {
        exitEAGLContext();
        return;
    }
    context_->applyStartOptions(port::AppPaths::library());
    eaglView_->setCtx(context_);
    context_->init();
    // The view's metrics.
    const double scale = eaglView_->contentScaleFactor();
    const port::ui::Rect frame = eaglView_->frame();
    ScreenAdapter::setViewMetrics(float(scale), frame.width(), frame.height());
    ScreenAdapter::setCanvasScale(0, float(scale), float(scale));
    ScreenAdapter::update();
    context_->loadBuiltinScripts();
    if (RuntimeOptions::getBool(option_keys::kJsConsole, false) && jsConsoleView_)
        rtRootView_->jsConsoleCreateButton(jsConsoleView_);
    if (RuntimeOptions::getInt(option_keys::kTransparent, 0) == 1)
        eaglView_->setBackgroundColor(port::ui::Color::clear());
    exitEAGLContext();
}

void VeltoNativePlayer_ios::pause() {
    if (!context_ || !context_->holdPause()) return;
    enterEAGLContext();
    context_->pause();
    if (context_->sensors) context_->sensors->pauseAll();
    exitEAGLContext();
}

void VeltoNativePlayer_ios::resume() {
    if (!context_ || !context_->releasePause()) return;
    enterEAGLContext();
    context_->resume();
    if (context_->sensors) context_->sensors->resumeAll();
    exitEAGLContext();
}

void VeltoNativePlayer_ios::stop(bool clearOptions) {
    enterEAGLContext();
    eaglView_->setCtx(nullptr);
    if (context_) context_->stop(clearOptions);
    exitEAGLContext();
}

// The context is replaced: the old one stops with the options kept, a new one starts.
void VeltoNativePlayer_ios::reload() {
    auto keep = shared_from_this();  // the old context holds a reference that goes with it
    enterEAGLContext();
    stop(false);
    stopMainLoop();
    if (context_) {
        context_->screen()->present();
        context_->player.reset();
        delete context_;
        context_ = nullptr;
    }
    makeContext();
    eaglView_->setNeedsLayout();
    start();
    startMainLoop();
    exitEAGLContext();
}

// Everything goes, the host's handlers too; the next getInstance makes a new player.
void VeltoNativePlayer_ios::destroy() {
    auto keep = shared_from_this();
    enterEAGLContext();
    ExternalInterface::reset();
    if (backgroundObserver_) {
        port::NotificationCenter::defaultCenter().removeObserver(backgroundObserver_);
        backgroundObserver_ = 0;
    }
    if (context_) {
        stop(true);
        stopMainLoop();
        context_->screen()->present();
        rtRootView_->destroy();
        context_->player.reset();
        delete context_;
        context_ = nullptr;
    }
    networkStateListener_.reset();
    if (const auto& board = services_.fpsBoard) board->destroy();
    if (renderTicker_) {
        renderTicker_->stopMainLoop();
        renderTicker_.reset();
    }
    if (singleton().get() == this) singleton().reset();
    exitEAGLContext();
}

// One display-link step: prepare the screen, run the frame, present what it drew.
void VeltoNativePlayer_ios::update() {
    iOSNativeContext* context = context_;
    if (!context) return;
    enterEAGLContext();
    if (!context->running()) {
        exitEAGLContext();
        return;
    }
    GLContext* screen = context->screen();
    screen->makeCurrent();
    if (clearScreenBuffer_) {
        // Cleared when this frame first draws to the screen: a frame that draws nothing leaves
        // the last picture on it.
        screen->setClearPending(true);
        clearScreenBuffer_ = false;
    }
    context->beginFrame();
    const bool present = context->frame(float(context->markUpdate()));
    // The frame may have run a closure that stopped or replaced the context.
    if (context_ == context) {
        if (present) {
            clearScreenBuffer_ = true;
            context->markPresent();
            screen->present();
            BoundObject::advanceFrame();
        }
        const bool low = memoryUsageInfo_ && memoryUsageInfo_->lowMemory();
        if (low) nativeLog(LogWarning, "getMemoryWarning");
        if (context->imageCache()) context->imageCache()->onMemoryWarning(low);
    }
    exitEAGLContext();
}

float VeltoNativePlayer_ios::getContentScaleFactor() const {
    return eaglView_ ? float(eaglView_->contentScaleFactor()) : 1.0f;
}

port::ui::ViewController* VeltoNativePlayer_ios::getViewController() const {
    port::ui::Window* window = eaglView_ ? eaglView_->window() : nullptr;
    return window ? window->rootViewController().get() : nullptr;
}

std::shared_ptr<VeltoRTRootView> VeltoNativePlayer_ios::createNativeView(bool useCutout) {
    rtRootView_->setNotch(useCutout);
    return rtRootView_;
}

void VeltoNativePlayer_ios::addChildView(std::shared_ptr<port::ui::View> view) {
    rtRootView_->addChildView(std::move(view));
}

void VeltoNativePlayer_ios::setJSConsoleView(std::shared_ptr<port::ui::View> view) {
    jsConsoleView_ = std::move(view);
}

void VeltoNativePlayer_ios::addJSConsoleLog(std::string_view text) {
    if (!jsConsoleView_) return;
    port::Dictionary info;
    info["op"] = port::Value("addLog");
    info["value"] = port::Value(text);
    port::NotificationCenter::defaultCenter().post("VeltoJSConsoleEvent", port::Value(std::move(info)));
}

void VeltoNativePlayer_ios::setFPSBoardEnable(bool enable) { rtRootView_->setFPSBoardEnable(enable); }

void VeltoNativePlayer_ios::setLogLevel(int level) { velto::setLogLevel(level); }

void VeltoNativePlayer_ios::offsetForKeyBoard(float offset, bool keyboardVisible) {
    rtRootView_->offsetForKeyBoard(offset, keyboardVisible);
}

void VeltoNativePlayer_ios::setRuntimeInterface(std::string_view name,
                                                std::function<void(const std::string&)> block) {
    ExternalInterface::registerHandler(name, std::move(block));
}

void VeltoNativePlayer_ios::callVeltoInterface(std::string_view name, std::string_view value) {
    ExternalInterface::callJs(name, value, context_);
}

VeltoRenderTicker* VeltoNativePlayer_ios::getDirectorCaller() {
    if (!renderTicker_) renderTicker_ = std::make_unique<VeltoRenderTicker>();
    return renderTicker_.get();
}

void VeltoNativePlayer_ios::startMainLoop() { getDirectorCaller()->startMainLoop(shared_from_this()); }

void VeltoNativePlayer_ios::stopMainLoop() { getDirectorCaller()->stopMainLoop(); }

void VeltoNativePlayer_ios::setAnimationInterval(double seconds) {
    getDirectorCaller()->setAnimationInterval(seconds);
}

std::string VeltoNativePlayer_ios::getNetworkStatus() const {
    if (!networkStateListener_) return "";
    switch (NetworkReachability::getStatus()) {
    case NetworkReachability::kReachableViaWiFi: return "ReachableViaWiFi";
    case NetworkReachability::kReachableViaWWAN: return "ReachableViaWWAN";
    case NetworkReachability::kNotReachable: return "NotReachable";
    default: return "Error";
    }
}

void VeltoNativePlayer_ios::setNetworkStatusChangeCallback(std::function<void(int32_t)> fn) {
    if (networkStateListener_) NetworkReachability::setStatusCallback(std::move(fn));
}

void VeltoNativePlayer_ios::onDidEnterBackground() {
    if (!context_ || !context_->touchSystem()) return;
    enterEAGLContext();
    context_->touchSystem()->cancelAll();
    exitEAGLContext();
}

void VeltoNativePlayer_ios::cleanGameCache() {
    // A page's cache is the work folder its start will take (its origin's, or the one the
    // options name). The mini-game modes work in their storage root itself, which holds more
    // than a cache: for them the folder stays the shared one it always was.
    const std::string library = port::AppPaths::library();
    if (library.empty()) return;  // no home: nothing of the game's anywhere
    const bool page = RuntimeOptions::getInt(option_keys::kRuntimeMode, 0) == 0;
    std::error_code ignored;
    std::filesystem::remove_all(page ? gameWorkFolder(library) : library + "/games", ignored);
}

std::string VeltoNativePlayer_ios::getRuntimeVersion(int kind) {
    if (kind == 1) return std::string(kRuntimeBuild) + "";
    return kRuntimeVersion;
}

void VeltoNativePlayer_ios::enterEAGLContext() {
    if (eaglContextScope_) eaglContextScope_->enterNativeContext();
}

void VeltoNativePlayer_ios::exitEAGLContext() {
    if (eaglContextScope_) eaglContextScope_->exitNativeContext();
}

float getContentScaleFactor() {
    auto player = VeltoNativePlayer_ios::instanceIfExists();
    return player ? player->getContentScaleFactor() : 1.0f;
}

}  // namespace velto
