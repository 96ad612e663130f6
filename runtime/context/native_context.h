#pragma once
// The runtime context: the one NativeContext of the process, owner of every engine service (task
// system, timers, images, media, touches, text input, DOM parser, network, image cache, splash,
// script engine) and of the runtime state the host is told about; it runs the fixed orders of
// init, pause, resume and stop and the frame. The player (runtime/platform) creates, drives and
// deletes it; services reach it through CurrentContext. It is the one place below the platform
// that wires render/ and web/ services together: it calls them through the wiring table
// (runtime_services.h), the screen's render context, the script engine and ExternalInterface.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/core/frame_timing.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/web/dom/canvas_host.h"
#include "runtime/render/gl/render_context.h"

namespace velto {

class AsyncTaskSystem;
class ImageSystem;
class RenderContext;
class ResourceCache;
class Shared2dContext;

class NativeContext : public ScriptHost {
public:
    enum State : int32_t {
        kStateNew = 0,
        kStateLoadFailed = 1,
        kStateStarting = 2,
        kStateRunning = 3,
        kStateStopped = 4,
    };
    static const char* stateName(int32_t state);

    // Every member empty, state new; becomes the current context. The context makes and calls
    // its services through services for its whole life.
    explicit NativeContext(RuntimeServices services);
    // Deletes what stop left, in the fixed order; no longer the current context.
    ~NativeContext() override;
    NativeContext(const NativeContext&) = delete;
    NativeContext& operator=(const NativeContext&) = delete;

    // The platform's init runs its own steps around initSubsystems.
    virtual void init() { initSubsystems(); }
    // The screen adapter asks for a refit of the game view; nothing here.
    virtual void adjustViewFrame(int32_t width, int32_t height) {}
    // The time between frames the game asks for (velto_native.setFrameRate); the platform's
    // context hands it to the player's display link. Nothing here.
    virtual void setAnimationInterval(double seconds) {}

    // ---- life cycle (fixed orders) ----
    void initSubsystems();
    // rootFolder: the user's Library folder, replaced by the option "cachePath".
    void applyStartOptions(const std::string& rootFolder);
    void loadBuiltinScripts();
    void pause();
    void resume();
    void stop(bool clearOptions);

    // ---- state and requests of services ----
    // 1 sends the load error built from info, 2 and 3 "@onState"; others nothing.
    void setState(int32_t state, std::string_view info = {});
    void reportLoadError(std::string_view text) { setState(kStateLoadFailed, text); }
    // Only sets the flag (and "Entry" when url is not empty): the next tick reloads.
    void requestReload(std::string_view url);
    void dispatchTouch(int32_t type, int32_t count, const int64_t* ids, const float* xs,
                       const float* ys);
    void enableConsole(bool on);
    // The FPS board exists and is shown, so lines sent to its log are seen.
    bool fpsBoardShown() const;
    ResourceCache* getResourceCache();
    // Made on first use: a child render context (kind 9) of the screen's.
    Shared2dContext* getShared2dContext();
    // The page's main canvas, when none is set yet; the context keeps one reference.
    bool setMainCanvas(MainCanvasElement* canvas);
    // canvas is the main canvas from now on, whatever was main before.
    void replaceMainCanvas(MainCanvasElement* canvas);
    MainCanvasElement* mainCanvas() const { return mainCanvas_; }
    // What the context's canvases reach it through (null when its table makes none).
    CanvasHost* canvasHost() const { return canvasHost_.get(); }
    // What the context's WebGL contexts and their textures reach it through: the table's WebGL
    // functions and, while it exists, the image cache's texture side.
    std::shared_ptr<const WebGLHost> webglHost() const { return webglHost_; }
    // The entry page "Entry" through the network; on status 200 the page adapter hears "launch"
    // and the DOM parser parses it, otherwise the load error is reported.
    void requestEntryPage();
    // The entry page is here (status 200): "launch" to the page adapter, then the DOM parser.
    void onEntryPageArrived(const std::string& url, const std::string& path);
    // The page's URL is known: base of relative URLs and the storage identity.
    void setGameUrl(const std::string& url);

    // ---- the frame ----
    bool callOnTick();
    void beginFrame();
    // One frame; returns whether it should be presented.
    bool frame(float dt);
    void presentMainCanvas();

    // ---- ScriptHost ----
    bool debugMode() const override { return debugMode_; }
    int runtimeMode() const override { return runtimeMode_; }
    void setNativeRenderEnabled(bool enabled) override { nativeRenderEnabled = enabled; }
    BoundObject* textInput() const override { return textInput_.get(); }
    BoundObject* domParser() const override { return domParser_.get(); }
    uint32_t frameCount() const override { return frameCount_; }
    void sendFpsLog(std::string_view text, int type) override;
    std::string cachePathForUrl(std::string_view url) override;

    TextInputService* textInputService() const { return textInput_.get(); }
    DomParserService* domParserService() const { return domParser_.get(); }
    void setDebugMode(bool on) { debugMode_ = on; }

    // ---- members, in the fixed order ----
    std::unique_ptr<AsyncTaskSystem> asyncTaskSystem;
    std::unique_ptr<TimersService> timers;
    std::unique_ptr<ImageSystem> imageSystem;
    std::unique_ptr<MediaService> mediaSystem;
    std::unique_ptr<TouchService> touchSystem;

protected:
    ObjectRef<TextInputService> textInput_;
    ObjectRef<DomParserService> domParser_;

public:
    std::unique_ptr<NetworkService> network;
    // (the core object is the script host's)
    std::unique_ptr<ImageCacheService> imageCache;
    // The screen's render context; the platform makes it (it owns the drawable).
    RenderContext* glContext = nullptr;
    std::unique_ptr<SplashService> splash;
    std::unique_ptr<ScriptEngine> scriptEngine;

protected:
    int32_t runtimeMode_ = 0;

    MainCanvasElement* mainCanvas_ = nullptr;
    ObjectRef<BoundObject> mainCanvasRef_;

public:
    ObjectRef<Shared2dContext> shared2dContext;
    int32_t pauseCount = 0;
    bool running = false;
    bool reloadRequested = false;
    double frameDelta = 0;
    FpsCounter updateCounter;
    FpsCounter presentCounter;
    Performance performance;
    bool nativeRenderEnabled = false;
    bool nativeRenderReady = false;

protected:
    bool debugMode_ = false;
    uint32_t frameCount_ = 0;

public:
    int32_t state = kStateNew;

    // The services table this context was made with (read at every step).
    const RuntimeServices& services() const { return services_; }

protected:
    const RuntimeServices services_;
    std::unique_ptr<CanvasHost> canvasHost_;
    const std::shared_ptr<WebGLHost> webglHost_;

    // Deletes the members stop leaves, in the destructor's order (without glContext, which the
    // platform's destructor has a say in).
    void releaseServices();
    void deleteImageSystem();
    // Takes the image cache out of the WebGL host, then deletes it.
    void deleteImageCache();
};

}  // namespace velto
