#pragma once
// The player: the runtime's owner on the platform side, a process-wide singleton driven by the
// embedding facade. It owns the runtime context, the root and game views, the context scope,
// the display-link ticker and the network-status listener, and runs the fixed orders of
// creation, start, pause and resume, reload, stop and destroy, and the per-tick update that
// prepares the screen, runs the frame and presents it. Called by the facade, the ticker, the
// game view and application notifications; calls NativeContext, the views, port/ui and port/gl.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "port/dispatch/notification_center.h"
#include "port/ui/core/view.h"
#include "port/ui/core/view_controller.h"
#include "runtime/context/runtime_services.h"

namespace velto {

class EAGLContextScope;
class MemoryStatusService;
class NetworkStateListener;
class VeltoEAGLView;
class VeltoRTRootView;
class VeltoRenderTicker;
class iOSNativeContext;

class VeltoNativePlayer_ios : public std::enable_shared_from_this<VeltoNativePlayer_ios> {
public:
    static constexpr const char* kRuntimeVersion = "1.1.2";
    static constexpr const char* kRuntimeBuild = "24082931";

    // The singleton, made (with its context, views and listener) on the first call, on the
    // product's wiring table.
    static std::shared_ptr<VeltoNativePlayer_ios> getInstance();
    // The same, a singleton made by this call running on services instead (tests hand tables
    // with recording services); every context of the player is made with it.
    static std::shared_ptr<VeltoNativePlayer_ios> getInstance(const RuntimeServices& services);
    // The product's wiring table: the standard services of core, render and web, and the
    // platform's own (touches, text input, sensors, FPS board, memory status) as they exist.
    static RuntimeServices productServices();
    // The singleton if one exists, without making one.
    static std::shared_ptr<VeltoNativePlayer_ios> instanceIfExists();
    static void destroyInstance() {}

    ~VeltoNativePlayer_ios();
    VeltoNativePlayer_ios(const VeltoNativePlayer_ios&) = delete;
    VeltoNativePlayer_ios& operator=(const VeltoNativePlayer_ios&) = delete;

    void initWithViewController(const std::shared_ptr<port::ui::ViewController>& controller);
    void start();
    // Nested: only the outermost pause and the matching resume act.
    void pause();
    void resume();
    void stop(bool clearOptions);
    void reload();
    void destroy();
    // One display-link step.
    void update();

    iOSNativeContext* getContext() const { return context_; }
    float getContentScaleFactor() const;
    port::ui::ViewController* getViewController() const;
    std::shared_ptr<VeltoRTRootView> createNativeView(bool useCutout);
    void addChildView(std::shared_ptr<port::ui::View> view);
    void setJSConsoleView(std::shared_ptr<port::ui::View> view);
    void addJSConsoleLog(std::string_view text);
    void setFPSBoardEnable(bool enable);
    void setLogLevel(int level);
    void offsetForKeyBoard(float offset, bool keyboardVisible);

    // ExternalInterface: a host handler by name; a host-to-script call.
    void setRuntimeInterface(std::string_view name, std::function<void(const std::string&)> block);
    void callVeltoInterface(std::string_view name, std::string_view value);

    VeltoRenderTicker* getDirectorCaller();
    void startMainLoop();
    void stopMainLoop();
    void setAnimationInterval(double seconds);

    // "ReachableViaWiFi", "ReachableViaWWAN", "NotReachable", "Error"; "" without a listener.
    std::string getNetworkStatus() const;
    void setNetworkStatusChangeCallback(std::function<void(int32_t status)> fn);

    void onDidEnterBackground();
    // Removes, ignoring errors, the work folder of the page the options name (gameWorkFolder
    // under Library); in the mini-game modes Library + "/games".
    static void cleanGameCache();
    // 1: the build text; anything else: the version.
    static std::string getRuntimeVersion(int kind);

    void enterEAGLContext();
    void exitEAGLContext();

    std::shared_ptr<port::ui::ViewController> viewController() const { return viewController_.lock(); }
    const std::shared_ptr<port::ui::View>& rootView() const { return rootView_; }
    void setRootView(std::shared_ptr<port::ui::View> view) { rootView_ = std::move(view); }
    const std::shared_ptr<VeltoEAGLView>& eaglView() const { return eaglView_; }
    const std::shared_ptr<VeltoRTRootView>& rtRootView() const { return rtRootView_; }
    EAGLContextScope& contextScope() { return *eaglContextScope_; }
    bool clearScreenBuffer() const { return clearScreenBuffer_; }

private:
    explicit VeltoNativePlayer_ios(RuntimeServices services);
    void init();
    void makeContext();

    // The table every context of this player is made with.
    const RuntimeServices services_;
    iOSNativeContext* context_ = nullptr;
    std::shared_ptr<VeltoEAGLView> eaglView_;
    std::shared_ptr<VeltoRTRootView> rtRootView_;
    std::unique_ptr<EAGLContextScope> eaglContextScope_;
    std::shared_ptr<port::ui::View> jsConsoleView_;
    std::shared_ptr<NetworkStateListener> networkStateListener_;
    std::unique_ptr<MemoryStatusService> memoryUsageInfo_;
    std::unique_ptr<VeltoRenderTicker> renderTicker_;
    bool clearScreenBuffer_ = false;
    std::weak_ptr<port::ui::ViewController> viewController_;
    std::shared_ptr<port::ui::View> rootView_;
    port::NotificationCenter::Token backgroundObserver_ = 0;
};

// The game view's content scale of the singleton (the text input reads it).
float getContentScaleFactor();

}  // namespace velto
