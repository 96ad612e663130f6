#include "runtime/context/runtime_services.h"

#include "runtime/context/entry_page_loader.h"
#include "runtime/context/native_context.h"
#include "runtime/context/native_table.h"
#include "runtime/core/current_context.h"
#include "runtime/core/image_system.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/util/async_task.h"
#include "runtime/render/text/font_cache.h"
#include "runtime/render/batch/glbatch.h"
#include "runtime/render/display/model/display_classes.h"
#include "runtime/render/display/model/native_render.h"
#include "runtime/render/display/renderer/display_renderer_hooks.h"
#include "runtime/render/splash/velto_splash.h"
#include "runtime/render/webgl/webgl_classes.h"
#include "runtime/render/webgl/webgl_context.h"
#include "runtime/render/webgl/webgl_sources.h"
#include "runtime/web/audio/media_system.h"
#include "runtime/web/dom/dom_node.h"
#include "runtime/web/fs/file_system.h"
#include "runtime/web/fs/fs_transfer.h"
#include "runtime/web/http/network.h"
#include "runtime/web/audio/native_audio.h"
#include "runtime/web/http/resource_cache.h"
#include "runtime/web/image/image.h"
#include "runtime/web/image/image_cache.h"
#include "runtime/web/image/image_class.h"
#include "runtime/web/image/image_codec.h"
#include "runtime/web/indexeddb/indexeddb.h"
#include "runtime/web/indexeddb/indexeddb_class.h"
#include "runtime/web/storage/web_storage.h"
#include "runtime/web/storage/web_storage_rows.h"
#include "runtime/web/video/native_video.h"
#include "runtime/web/websocket/websocket.h"

namespace velto {

namespace {

// The canvases' side of the runtime context: WebGL contexts on the context's screen, and the
// main-canvas offer.
class ContextCanvasHost final : public CanvasHost {
public:
    explicit ContextCanvasHost(NativeContext* context) : context_(context) {}

    RenderingContext* makeRenderingContext(uint32_t kind, RenderingContextOwner* canvas,
                                           uint32_t contextFlags) override {
        if (kind == RenderingContext::kCanvas2D)
            return new Canvas2DContext(context_ ? context_->canvas2dHost() : nullptr, canvas);
        if (kind != RenderingContext::kWebGL) return nullptr;
        return new WebGLContext(context_ ? context_->webglHost() : nullptr, canvas, contextFlags);
    }

    MainCanvasOffer offerMainCanvas(HTMLCanvasElement* canvas, bool replace) override {
        MainCanvasOffer offer;
        NativeContext* c = context_;
        if (!c) return offer;
        offer.hadNone = c->mainCanvas() == nullptr;
        if (replace) {
            // velto_native.createCanvas(true) replaces any main canvas.
            c->replaceMainCanvas(canvas);
            offer.becameMain = true;
        } else if (offer.hadNone && !c->nativeRenderReady()) {
            offer.becameMain = c->setMainCanvas(canvas);
        }
        return offer;
    }

    // The page adapter's command batch is handed over first (velto_native.flushGLBatch, defined
    // while the batch is on), so its drawing lands at the old size.
    void beforeCanvasResize(HTMLCanvasElement*) override {
        BoundObject* core = context_ ? context_->coreObject() : nullptr;
        if (!core) return;
        ScriptValue ignored = BoundObject::callMethod(core, ScriptValueType::Any, "flushGLBatch", 0, nullptr);
    }

private:
    NativeContext* context_;
};

// nrInit: the display list, with the renderer the table makes; the context's main canvas is no
// longer offered to canvases once native rendering is on.
JSValueRef nrInit(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    NativeContext* c = CurrentContext::context();
    std::unique_ptr<DisplayRendererHooks> hooks;
    if (c && c->services().displayRenderer) hooks = c->services().displayRenderer(c);
    NativeRender::init(std::move(hooks));
    if (c) {
        c->setNativeRenderReady(true);
        c->notifyNativeRenderInitialized();
    }
    return JsUtil::makeUndefined(ctx);
}

// The fs transfers go through the current context's network service.
FsSubmit currentContextNetwork() {
    NativeContext* c = CurrentContext::context();
    NetworkService* network = c ? c->network() : nullptr;
    if (!network) return {};
    return [network](std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkListener> listener) {
        return network->submitAsync(std::move(request), std::move(listener));
    };
}

// "fs" and the WebSocket class on velto_native.
void registerFsAndWebSocket(JSContextRef ctx, JSObjectRef target) {
    installFsObject(ctx, target);
    setFsNetworkFinder(currentContextNetwork);
    registerWebSocketClass(ctx, target);
}

// The media elements' classes on velto_native: NativeAudio, then NativeVideo. Audio elements
// find package entries through the current context's resource cache.
void registerMediaClasses(JSContextRef ctx, JSObjectRef target) {
    setNativeAudioCacheFinder([]() -> ResourceCache* {
        NativeContext* c = CurrentContext::context();
        return c ? c->getResourceCache() : nullptr;
    });
    registerNativeAudioClass(ctx, target);
    registerNativeVideoClass(ctx, target);
}

}  // namespace

NetworkService::NetworkService(NativeContext* context) : network_(std::make_unique<Network>(context)) {
    if (context) {
        // The network's error lines go to the FPS board's log, as every other board line.
        network_->setFpsLogSink([context](std::string_view text, int type) {
            // Without a shown board the line would vanish: the network logs it instead.
            if (!context->fpsBoardShown()) return false;
            context->sendFpsLog(text, type);
            return true;
        });
    }
}

NetworkService::~NetworkService() = default;

void NetworkService::start() { network_->start(); }
void NetworkService::pauseAll() { network_->pauseAll(); }
void NetworkService::resumeAll() { network_->resumeAll(); }
void NetworkService::cancelAll() { network_->cancelAll(); }

uint32_t NetworkService::submitAsync(std::unique_ptr<RequestInfo> request,
                                     std::unique_ptr<NetworkListener> listener) {
    return network_->submitAsync(std::move(request), std::move(listener));
}

ResourceCache& NetworkService::cache() { return network_->cache(); }

RuntimeServices RuntimeServices::standard() {
    RuntimeServices s;
    s.asyncTaskSystem = [](NativeContext* c) { return std::make_unique<AsyncTaskSystem>(c); };
    s.imageSystem = [](NativeContext* c) { return std::make_unique<ImageSystem>(c); };
    // The audio engine, made at init with the context's runtime mode; its interruption events go
    // to the current context's script.
    s.mediaSystem = [](NativeContext* c) -> std::unique_ptr<MediaService> {
        return std::make_unique<MediaSystem>([c] {
            AudioEngineHost host;
            host.runtimeMode = c ? c->runtimeMode() : 0;
            host.sendGlobalEvent = [](std::string_view name) { ExternalInterface::sendGlobalEvent(name); };
            return host;
        });
    };
    s.network = [](NativeContext* c) { return std::make_unique<NetworkService>(c); };
    s.scriptEngine = [](NativeContext* c) { return std::make_unique<ScriptEngine>(c, c->services().script); };
    // The entry page's document, with the entry page loader as its host.
    s.domParser = EntryPageLoader::makeDomParser;
    // Timers, the built-in scripts and the velto_native rows.
    NativeTable::addTo(s);
    s.canvasHost = [](NativeContext* c) { return std::make_unique<ContextCanvasHost>(c); };
    // The DOM's classes; WebGL's object, extension and context classes; the Image class; all on
    // velto_native.
    s.script.set(ScriptService::DomParserClass, registerDomParserClass);
    s.script.set(ScriptService::DomClasses, registerDomClasses);
    s.script.set(ScriptService::WebGLClasses, [](JSContextRef ctx, JSObjectRef target) {
        registerWebGLClasses(ctx, target);
        registerGLBatchClasses(ctx, target);
    });
    s.script.set(ScriptService::ImageClasses, registerImageClasses);
    // "fs" and the WebSocket class.
    s.script.set(ScriptService::FsAndWebSocket, registerFsAndWebSocket);
    // NativeAudio and NativeVideo.
    s.script.set(ScriptService::MediaClasses, registerMediaClasses);
    // The native display list: its classes and its rows of velto_native; it ends with the player.
    s.script.set(ScriptService::NativeRenderClasses, registerNativeRenderClasses);
    // nrInit's renderer: GL drawing through the context's WebGL and Canvas 2D hosts.
    s.displayRenderer = [](NativeContext* c) -> std::unique_ptr<DisplayRendererHooks> {
        return std::make_unique<OpenGLRendererHooks>(c ? c->webglHost() : nullptr,
                                                     c ? c->canvas2dHost() : nullptr);
    };
    for (const JsFunctionEntry& row : nativeRenderRows()) NativeTable::setRow(s, row.name, row.callback);
    NativeTable::setRow(s, "nrInit", nrInit);
    s.nativeRenderShutdown = NativeRender::shutdown;
    // The texture memory of images; images and their codecs for WebGL's texture uploads and
    // read-backs.
    s.imageCache = [](NativeContext* c) {
        auto cache = std::make_unique<ImageCache>([c] { return c->glContext(); });
        WebGLTextureCache* textures = cache.get();
        return ImageCacheParts{std::move(cache), textures};
    };
    WebGLHost& webgl = s.webgl;
    // WebGL contexts draw to the screen's render context of their runtime context.
    webgl.screenContext = [](NativeContext* c) -> RenderContext* {
        if (!c) c = CurrentContext::context();
        return c ? c->glContext() : nullptr;
    };
    webgl.imageSource = imageSourceOf;
    // Canvas elements as texture sources, told apart from other natives by their script class.
    webgl.canvasSource = [](BoundObject* native, WebGLCanvasSource& out) {
        HTMLCanvasElement* canvas =
            native && native->isBound() ? canvasOf(native->context(), native->jsObject()) : nullptr;
        if (!canvas) return false;
        out.context = canvas->renderingContext();
        out.width = canvas->width();
        out.height = canvas->height();
        return true;
    };
    webgl.encodePngDataUrl = encodePngDataUrl;
    Canvas2DHost& canvas2d = s.canvas2d;
    // 2D contexts draw into their runtime context's shared 2D target.
    canvas2d.shared2dContext = [](NativeContext* c) -> Shared2dContext* {
        if (!c) c = CurrentContext::context();
        return c ? c->getShared2dContext() : nullptr;
    };
    // Font URLs and file names are looked up in the current context's resource cache, as the
    // velto_native rows do.
    canvas2d.fontLocalPath = [](std::string_view value) -> std::string {
        NativeContext* c = CurrentContext::context();
        ResourceCache* cache = c ? c->getResourceCache() : nullptr;
        CacheLookupResult found;
        return cache && cache->getCachePath(value, &found) ? found.path : std::string();
    };
    // Images drawn into 2D canvases: the same Image natives WebGL uploads.
    canvas2d.imageSource = [](BoundObject* native, Canvas2DImage& out) {
        WebGLImageSource* source = imageSourceOf(native);
        if (!source) return false;
        auto* image = static_cast<Image*>(source);
        out.source = image;
        out.width = image->width();
        out.height = image->height();
        return true;
    };
    webgl.savePixelsToFile = [](const std::string& path, const uint8_t* pixels, int width, int height, bool flip,
                                int targetWidth, int targetHeight, int components, bool jpeg, float quality) {
        return savePixelsToFile(path, pixels, width, height, flip, targetWidth, targetHeight, components, jpeg,
                                quality);
    };
    // The start-up splash, which draws only when "velto.logo" asks for it.
    s.splash = [](NativeContext*) { return std::make_unique<VeltoSplash>(); };
    // Player stop: cached fonts, the text texture and the registered font files.
    s.clearFontCaches = velto::clearFontCaches;
    // IndexedDB: velto_native.indexedDB; its connections close when the player stops.
    s.script.set(ScriptService::IndexedDBClass, registerIndexedDBClass);
    s.indexedDbCloseAll = IndexedDBBackend::closeAll;
    // localStorage and sessionStorage: their rows, the store chosen at each game URL, closed at stop.
    for (const JsFunctionEntry& row : webStorageRows()) NativeTable::setRow(s, row.name, row.callback);
    s.webStorageInit = [](std::string_view gameUrl) { WebStorage::init(gameUrl); };
    s.webStorageShutdown = WebStorage::shutdown;
    // The fs areas (modes 1 and 2) and temporary files for canvas exports (the fs object is set
    // with the WebSocket class above).
    s.initFileSystemRoots = FileSystem::initRoots;
    webgl.makeTempFilePath = [](const std::string& extension, std::string& realPath, std::string& scriptPath) {
        return FileSystem::makeTempFilePath(&realPath, &scriptPath, extension);
    };
    return s;
}

}  // namespace velto
