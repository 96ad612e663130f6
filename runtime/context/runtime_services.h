#pragma once
// The wiring table of the runtime: how the runtime context makes each of its services (one
// factory per slot, in the context's member order) and the process-wide services and hooks it
// calls at start and stop. An empty factory or hook leaves its slot empty, and the context skips
// it at every step. Each runtime context is made with its table: the player hands it the product
// table, tests hand theirs with recording services. The table is read by NativeContext and the
// player; it calls the constructors of the services of core, render and web that exist.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/core/script/script_engine.h"
#include "runtime/core/service_slots.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/display/model/display_renderer_seam.h"
#include "runtime/render/webgl/webgl_sources.h"

namespace velto {

class AsyncTaskSystem;
class CanvasHost;
class ImageSystem;
class Network;
class NetworkListener;
class ResourceCache;
class ScriptEngine;
struct RequestInfo;

// The context's network: the real manager behind a seam that tests can record through.
class NetworkService {
public:
    explicit NetworkService(NativeContext* context);
    virtual ~NetworkService();
    NetworkService(const NetworkService&) = delete;
    NetworkService& operator=(const NetworkService&) = delete;

    virtual void start();
    virtual void pauseAll();
    virtual void resumeAll();
    virtual void cancelAll();
    virtual uint32_t submitAsync(std::unique_ptr<RequestInfo> request,
                                 std::unique_ptr<NetworkListener> listener);

    Network& network() { return *network_; }
    ResourceCache& cache();

private:
    std::unique_ptr<Network> network_;
};

// The image cache as its factory makes it: the player's side (memory warnings) and, when it also
// manages WebGL's texture memory, that side of the same object, which the context hands to its
// WebGL host.
struct ImageCacheParts {
    std::unique_ptr<ImageCacheService> service;
    WebGLTextureCache* textureCache = nullptr;
};

struct RuntimeServices {
    template <typename T>
    using Factory = std::function<std::unique_ptr<T>(NativeContext*)>;
    // Bound objects come with one reference, which the context's reference adopts.
    template <typename T>
    using ObjectFactory = std::function<T*(NativeContext*)>;

    // The context's side of its canvases (rendering contexts, the main-canvas offer), made with
    // the context; empty: canvases make no contexts and never become main.
    Factory<CanvasHost> canvasHost;
    // The functions of the context's WebGL host (its texture cache is the context's image
    // cache, which the context sets itself); unset ones fail softly.
    WebGLHost webgl;
    // The functions of the context's Canvas 2D host (its WebGL hooks are the context's WebGL
    // host, which the context sets itself); unset ones fail softly.
    Canvas2DHost canvas2d;

    // The context's members, in creation order.
    Factory<AsyncTaskSystem> asyncTaskSystem;
    Factory<TimersService> timers;
    Factory<ImageSystem> imageSystem;
    Factory<MediaService> mediaSystem;
    Factory<TouchService> touchSystem;
    ObjectFactory<TextInputService> textInput;
    ObjectFactory<DomParserService> domParser;
    Factory<NetworkService> network;
    std::function<ImageCacheParts(NativeContext*)> imageCache;
    Factory<SplashService> splash;
    Factory<ScriptEngine> scriptEngine;
    // What the engine installs on velto_native: the function table's rows and the registrars of
    // the bound classes of render and web. The engine factories hand it to the engine.
    ScriptEngineSetup script;
    Factory<SensorsService> sensors;
    Factory<BuiltinScriptsService> builtinScripts;
    // The display list's renderer, made at each nrInit; empty: the display list draws nothing.
    Factory<DisplayRendererHooks> displayRenderer;
    // The player's memory status, made at each start.
    std::function<std::unique_ptr<MemoryStatusService>()> memoryStatus;

    // Process-wide: the FPS board.
    std::shared_ptr<FpsBoardService> fpsBoard;

    // Steps of start and stop that belong to services without an object in the context.
    std::function<void()> initFileSystemRoots;              // modes 1 and 2, at init
    std::function<void(NativeContext*)> launchConfiguration;  // modes 1 and 2, at start
    std::function<void(std::string_view gameUrl)> webStorageInit;
    std::function<void()> webStorageShutdown;
    std::function<void()> indexedDbCloseAll;
    std::function<void()> nativeRenderShutdown;
    std::function<void()> clearFontCaches;
    std::function<void()> clearAlerts;

    // The table of what exists: the async task system, the image system, the network and the
    // script engine; every other slot empty.
    static RuntimeServices standard();
};

}  // namespace velto
