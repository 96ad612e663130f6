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

#include "runtime/context/page_folders.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/frame_timing.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/web/dom/canvas_host.h"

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
    // rootFolder: the user's Library folder; the work folder is the game's own in it
    // (gameWorkFolder: the option "cachePath", or for a page from a URL a root of its origin).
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
    // The native display-list renderer started: the FPS board says so.
    void notifyNativeRenderInitialized();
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
    // The host of its 2D contexts (its WebGL hooks are webglHost()).
    std::shared_ptr<const Canvas2DHost> canvas2dHost() const { return canvas2dHost_; }
    // The entry page "Entry" through the network; on status 200 the page adapter hears "launch"
    // and the DOM parser parses it, otherwise the load error is reported.
    void requestEntryPage();
    // The entry page is here (status 200): "launch" to the page adapter, then the DOM parser.
    // The page is the one at url, the URL that delivered it: when a redirect brought it from
    // another origin than the entry's, the context works in that origin's folder from here on
    // (its copy of the page goes there too), so that the page's data all belong to its own
    // origin however it was entered.
    void onEntryPageArrived(const std::string& url, const std::string& path);
    // The page's URL is known: base of relative URLs and the storage identity.
    void setGameUrl(const std::string& url);
    // Works in the folder of the page at url (onEntryPageArrived); answers where the page's body
    // at path now is.
    std::string workInPageFolder(const std::string& url, const std::string& path);

    // ---- the frame ----
    bool callOnTick();
    void beginFrame();
    // One frame; returns whether it should be presented.
    bool frame(float dt);
    void presentMainCanvas();
    // The player's update began: the update counter ticks at the wall clock's now, and the time
    // since the previous update becomes the frame delta (seconds), which it answers.
    double markUpdate();
    // The player presented the frame: the present counter ticks.
    void markPresent();

    // ---- the player's nested pause ----
    // One more pause; true for the outermost, the one that pauses the context.
    bool holdPause();
    // One pause less; true when the last one went, the one that resumes the context; false (and
    // nothing counted) when none was held.
    bool releasePause();
    int32_t pauseCount() const { return pauseCount_; }

    // ---- state ----
    int32_t state() const { return state_; }
    // Frames run (between init and pause or stop).
    bool running() const { return running_; }
    // A reload was asked for; the next tick reloads.
    bool reloadRequested() const { return reloadRequested_; }
    double frameDelta() const { return frameDelta_; }
    const FpsCounter& updateCounter() const { return updateCounter_; }
    const FpsCounter& presentCounter() const { return presentCounter_; }
    const Performance& performance() const { return performance_; }
    bool nativeRenderEnabled() const { return nativeRenderEnabled_; }
    bool nativeRenderReady() const { return nativeRenderReady_; }
    // nrInit ran: the display list draws the screen.
    void setNativeRenderReady(bool ready) { nativeRenderReady_ = ready; }

    // ---- services (null when the table makes none, or once stop let them go) ----
    AsyncTaskSystem* asyncTaskSystem() const { return asyncTaskSystem_.get(); }
    TimersService* timers() const { return timers_.get(); }
    ImageSystem* imageSystem() const { return imageSystem_.get(); }
    MediaService* mediaSystem() const { return mediaSystem_.get(); }
    TouchService* touchSystem() const { return touchSystem_.get(); }
    NetworkService* network() const { return network_.get(); }
    ImageCacheService* imageCache() const { return imageCache_.get(); }
    // The screen's render context; the platform's context makes it (it owns the drawable).
    RenderContext* glContext() const { return glContext_; }
    SplashService* splash() const { return splash_.get(); }
    ScriptEngine* scriptEngine() const { return scriptEngine_.get(); }
    // The shared 2D target while one exists (getShared2dContext makes it).
    Shared2dContext* shared2dContext() const { return shared2dContext_.get(); }

    // ---- ScriptHost ----
    bool debugMode() const override { return debugMode_; }
    int runtimeMode() const override { return runtimeMode_; }
    void setNativeRenderEnabled(bool enabled) override { nativeRenderEnabled_ = enabled; }
    BoundObject* textInput() const override { return textInput_.get(); }
    BoundObject* domParser() const override { return domParser_.get(); }
    uint32_t frameCount() const override { return frameCount_; }
    void sendFpsLog(std::string_view text, int type) override;
    std::string cachePathForUrl(std::string_view url) override;

    TextInputService* textInputService() const { return textInput_.get(); }
    DomParserService* domParserService() const { return domParser_.get(); }
    void setDebugMode(bool on) { debugMode_ = on; }

    // The services table this context was made with (read at every step).
    const RuntimeServices& services() const { return services_; }

protected:
    // ---- members, in the fixed order ----
    std::unique_ptr<AsyncTaskSystem> asyncTaskSystem_;
    std::unique_ptr<TimersService> timers_;
    std::unique_ptr<ImageSystem> imageSystem_;
    std::unique_ptr<MediaService> mediaSystem_;
    std::unique_ptr<TouchService> touchSystem_;
    ObjectRef<TextInputService> textInput_;
    ObjectRef<DomParserService> domParser_;
    std::unique_ptr<NetworkService> network_;
    // (the core object is the script host's)
    std::unique_ptr<ImageCacheService> imageCache_;
    // Owned; the platform's context makes it in its constructor.
    RenderContext* glContext_ = nullptr;
    std::unique_ptr<SplashService> splash_;
    std::unique_ptr<ScriptEngine> scriptEngine_;

    int32_t runtimeMode_ = 0;
    // The folder applyStartOptions was given, under which the work folder was chosen.
    // The folders of a page from a URL: its entry's at start, its own once it has arrived.
    std::unique_ptr<PageFolders> folders_;

    MainCanvasElement* mainCanvas_ = nullptr;
    ObjectRef<BoundObject> mainCanvasRef_;

    ObjectRef<Shared2dContext> shared2dContext_;
    int32_t pauseCount_ = 0;
    bool running_ = false;
    bool reloadRequested_ = false;
    double frameDelta_ = 0;
    FpsCounter updateCounter_;
    FpsCounter presentCounter_;
    Performance performance_;
    bool nativeRenderEnabled_ = false;
    bool nativeRenderReady_ = false;

    bool debugMode_ = false;
    uint32_t frameCount_ = 0;

    int32_t state_ = kStateNew;

    const RuntimeServices services_;
    std::unique_ptr<CanvasHost> canvasHost_;
    const std::shared_ptr<WebGLHost> webglHost_;
    std::shared_ptr<Canvas2DHost> canvas2dHost_;

    // Deletes the members stop leaves, in the destructor's order (without glContext, which the
    // platform's destructor has a say in).
    void releaseServices();
    void deleteImageSystem();
    // Takes the image cache out of the WebGL host, then deletes it.
    void deleteImageCache();
};

}  // namespace velto
