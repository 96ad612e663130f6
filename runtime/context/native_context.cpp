#include "runtime/context/native_context.h"

#include <rapidjson/document.h>
#include <sys/utsname.h>

#include <cinttypes>

#include "port/device/app_paths.h"
#include "runtime/context/game_folders.h"
#include "runtime/core/current_context.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/image_system.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/core/user_gesture.h"
#include "runtime/core/util/async_task.h"
#include "runtime/core/util/json_reader.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/gl/rendering_context.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/web/http/network.h"

namespace velto {

namespace {

constexpr char kRuntimeVersion[] = "1.1.2";
constexpr char kRuntimeBuild[] = "24082931";
// Mode 2 loads the page of the opened package: any URL whose path is "/index.html" resolves to
// the package's "index.html" in the resource cache.
constexpr char kLocalPackageIndex[] = "http://localhost/index.html";

// Calls a method of the core object with the arguments given, when the core object exists.
ScriptValue callCore(ScriptHost& host, const char* name, size_t count = 0,
                     const ScriptValue* args = nullptr, int expected = ScriptValueType::Undefined) {
    BoundObject* core = host.coreObject();
    if (!core) return ScriptValue();
    return BoundObject::callMethod(core, expected, name, count, args);
}

std::string machineName() {
    struct utsname u {};
    if (uname(&u) != 0) return "unknown";
    return u.machine;
}

// The entry page's listener: its outcome decides whether the page goes to the DOM parser or
// the host hears of a load failure.
class EntryPageListener final : public NetworkListener {
public:
    explicit EntryPageListener(NativeContext* context) : context_(context) {}

    void onHeader(const std::string&, int32_t status) override { status_ = status; }

    void onSuccess(const std::string& url, const std::string& path) override {
        if (status_ == 200) {
            context_->onEntryPageArrived(url, path);
            return;
        }
        onError(JsonObject().add("url", url).add("path", path).add("code", int64_t(status_)).text());
    }

    void onSuccessData(const std::string&, const uint8_t*, uint64_t, bool) override {}

    void onError(const std::string& record) override {
        std::string url, cause;
        int64_t code = 0;
        rapidjson::Document doc;
        if (readJsonObject(record, doc).ok()) {
            const rapidjson::Value& fields = doc;  // const iterators compare unambiguously in C++20
            auto u = fields.FindMember("url");
            if (u != fields.MemberEnd() && u->value.IsString()) url = u->value.GetString();
            auto c = fields.FindMember("code");
            if (c != fields.MemberEnd() && c->value.IsInt64()) code = c->value.GetInt64();
            auto e = fields.FindMember("error");
            if (e != fields.MemberEnd() && e->value.IsString()) cause = e->value.GetString();
        }
        if (cause.empty())
            nativeLog(LogError, "Downloading %s FAILED. errorCode: %d", url.c_str(), int(code));
        else
            nativeLog(LogError, "Downloading %s FAILED. errorCode: %d (%s)", url.c_str(), int(code), cause.c_str());
        context_->reportLoadError(record);
    }

    void onTimeout(const std::string& record) override { context_->reportLoadError(record); }

    void onAbort() override {}

private:
    NativeContext* context_;
    int32_t status_ = 0;
};

}  // namespace

const char* NativeContext::stateName(int32_t state) {
    switch (state) {
    case kStateNew: return "new";
    case kStateLoadFailed: return "load failed";
    case kStateStarting: return "starting";
    case kStateRunning: return "running";
    case kStateStopped: return "stopped";
    default: return "unknown";
    }
}

NativeContext::NativeContext(RuntimeServices services)
    : services_(std::move(services)), webglHost_(std::make_shared<WebGLHost>(services_.webgl)) {
    CurrentContext::set(this, this);
    canvas2dHost_ = std::make_shared<Canvas2DHost>(services_.canvas2d);
    canvas2dHost_->webgl = webglHost_;
    if (services_.canvasHost) canvasHost_ = services_.canvasHost(this);
}

NativeContext::~NativeContext() {
    // An engine that stop did not shut down still holds its bound objects; it goes first.
    if (scriptEngine_) {
        scriptEngine_->shutdown();
        scriptEngine_.reset();
    }
    // The shared 2D target and the main canvas's contexts are children of the screen's render
    // context: they go before it.
    shared2dContext_.reset(nullptr);
    mainCanvasRef_.reset(nullptr);
    mainCanvas_ = nullptr;
    delete glContext_;
    glContext_ = nullptr;
    CurrentContext::set(nullptr, nullptr);
    coreObject_.reset(nullptr);
    releaseServices();
    // Textures that outlive the context keep its host, which must not lead them to the image
    // cache, deleted with the members.
    webglHost_->textureCache = nullptr;
}

void NativeContext::releaseServices() {
    network_.reset();
    domParser_.reset(nullptr);
    textInput_.reset(nullptr);
    touchSystem_.reset();
    if (mediaSystem_) {
        mediaSystem_->reset();
        mediaSystem_.reset();
    }
    deleteImageSystem();
    asyncTaskSystem_.reset();
}

void NativeContext::deleteImageCache() {
    webglHost_->textureCache = nullptr;
    imageCache_.reset();
}

void NativeContext::deleteImageSystem() {
    if (CurrentContext::imageSystem() == imageSystem_.get()) CurrentContext::setImageSystem(nullptr);
    imageSystem_.reset();
}

// ---- start -------------------------------------------------------------------------------------

void NativeContext::applyStartOptions(const std::string& rootFolder) {
    // A run starts with no touch of the player behind it.
    UserGesture::reset();
    FileUtils::closePackages();
    FileUtils::reset();
    FileUtils::setPackageKey(RuntimeOptions::get(option_keys::kEncKey, ""));
    const int32_t mode = RuntimeOptions::getInt(option_keys::kRuntimeMode, 0);
    // The game's own folder: a page from a URL keeps its data under a root of its origin.
    folders_.reset();
    std::string root;
    if (mode == 0 && !RuntimeOptions::contains(option_keys::kCachePath) && !rootFolder.empty()) {
        // What moves, or stays where it is, is said as the work directory is.
        folders_ = std::make_unique<PageFolders>(rootFolder, [](bool failure, const std::string& line) {
            nativeLog(failure ? LogError : LogWarning, "%s", line.c_str());
        });
        root = folders_->start(RuntimeOptions::get(option_keys::kEntry, ""));
        // A page whose entry names no origin works in the shared folder: this build's from now on,
        // which no page of an origin takes.
        if (root.empty()) {
            root = gameWorkFolder(rootFolder);
            if (!isMarkedWorkFolder(root)) {
                FileUtils::createDirectory(root);
                markWorkFolder(root, "");
            }
        }
    }
    if (root.empty()) root = gameWorkFolder(rootFolder);
    FileUtils::createDirectory(root);
    FileUtils::setWorkDirectory(root);
    if (mode != 1 && mode != 2) return;
    if (services().launchConfiguration) services().launchConfiguration(this);
    if (mode == 2) RuntimeOptions::set(option_keys::kEntry, kLocalPackageIndex);
}

void NativeContext::initSubsystems() {
    const RuntimeServices& s = services();
    // The screen adapter starts over for this context.
    ScreenAdapter::reset(this, [this](int32_t w, int32_t h) { adjustViewFrame(w, h); });

    // Mini-game modes start "starting" at once.
    const int32_t mode = RuntimeOptions::getInt(option_keys::kRuntimeMode, 0);
    if (mode == 1 || mode == 2) {
        runtimeMode_ = mode;
        setState(kStateStarting);
        if (s.initFileSystemRoots) s.initFileSystemRoots();
    }

    // Creation, each replacing a previous instance.
    if (s.asyncTaskSystem) asyncTaskSystem_ = s.asyncTaskSystem(this);
    if (s.timers) timers_ = s.timers(this);
    if (s.imageSystem) {
        deleteImageSystem();
        imageSystem_ = s.imageSystem(this);
        CurrentContext::setImageSystem(imageSystem_.get());
    }
    if (s.mediaSystem) {
        if (mediaSystem_) mediaSystem_->reset();
        mediaSystem_ = s.mediaSystem(this);
    }
    if (s.touchSystem) touchSystem_ = s.touchSystem(this);
    if (s.domParser) {
        if (DomParserService* parser = s.domParser(this)) {
            domParser_.reset(parser);
            parser->dropRef();  // the creation reference; ours holds it now
        }
    }
    if (s.network) network_ = s.network(this);

    // Initialisation, in the same order.
    if (asyncTaskSystem_) asyncTaskSystem_->init();
    if (timers_) timers_->init();
    if (imageSystem_) imageSystem_->init();
    if (mediaSystem_) mediaSystem_->bindAudioEngine();
    if (touchSystem_) touchSystem_->init();
    if (textInput_) textInput_->create();
    if (network_) network_->start();

    if (s.imageCache) {
        // A previous cache goes once the host holds the new one.
        ImageCacheParts parts = s.imageCache(this);
        webglHost_->textureCache = parts.textureCache;
        imageCache_ = std::move(parts.service);
    }

    // Frames may run from here on.
    running_ = true;
    GLState::resetDrawCalls();

    if (scriptEngine_) scriptEngine_->init();
    performance_.start();
    if (s.splash) splash_ = s.splash(this);
}

void NativeContext::loadBuiltinScripts() {
    const RuntimeServices& s = services();
    const int32_t mode = runtimeMode_;
    LogFileSink::open(debugMode_, port::AppPaths::documents(), FileUtils::getWorkDirectory());
    if (mode == 1) {
        if (s.webStorageInit) s.webStorageInit("");
    } else {
        requestEntryPage();
    }
    nativeLog(LogAlways, "VeltoRuntimeVersion:%s(%s%s) %s", kRuntimeVersion, kRuntimeBuild, "",
              machineName().c_str());

    BuiltinScriptTexts texts;
    std::unique_ptr<BuiltinScriptsService> builtin = s.builtinScripts ? s.builtinScripts(this) : nullptr;
    if (builtin && !builtin->load(texts)) nativeLog(LogError, "built-in scripts cannot be read");
    auto evaluate = [this](const std::string& source, const char* url) {
        if (scriptEngine_ && !source.empty()) scriptEngine_->evaluate(source, url, 0);
    };
    if (mode != 1) {
        evaluate(texts.xmlParser, "velto://native/ZXMLParser.js");
        evaluate(texts.pageAdapter, "velto://native/WebGame.js");
    }
    if (mode == 1 || mode == 2) {
        evaluate(texts.miniGameAdapter, "velto://native/WAGame.js");
        if (builtin) builtin->loadPlugin(this);
        if (mode == 1) callCore(*this, "launch").release();
    }
    if ((mode == 0 || mode == 2) && domParser_) domParser_->resume();
    updateCounter_.reset();
    presentCounter_.reset();
}

void NativeContext::requestEntryPage() {
    auto request = std::make_unique<RequestInfo>();
    request->url = RuntimeOptions::get(option_keys::kEntry, "");
    request->type = RequestInfo::kGetCached;
    const int32_t timeout = RuntimeOptions::getInt(option_keys::kLoadingTimeout, 0);
    request->timeout = timeout > 0 ? uint64_t(timeout) : 0;
    if (!network_) {
        nativeLog(LogError, "no network to load the entry page %s", request->url.c_str());
        return;
    }
    network_->submitAsync(std::move(request), std::make_unique<EntryPageListener>(this));
}

void NativeContext::onEntryPageArrived(const std::string& url, const std::string& delivered) {
    const std::string path = workInPageFolder(url, delivered);
    ScriptValue arg = ScriptValue::fromString(url);
    callCore(*this, "launch", 1, &arg).release();
    if (debugMode_) nativeLog(LogInfo, "game url: %s", url.c_str());
    setGameUrl(url);
    if (domParser_) {
        domParser_->parse(url, path);
    } else {
        nativeLog(LogWarning, "%s arrived, but there is no DOM parser in this build to run it",
                  url.c_str());
    }
}

std::string NativeContext::workInPageFolder(const std::string& url, const std::string& path) {
    if (!folders_) return path;
    // A page whose URL names no one origin stays where the entry put it (never the shared folder
    // that a root without an origin would be).
    const PageFolders::Arrival arrival = folders_->arrive(url);
    const std::string from = FileUtils::getWorkDirectory();
    const std::string& to = arrival.work;
    if (to.empty() || to == from) return path;
    FileUtils::createDirectory(to);
    FileUtils::setWorkDirectory(to);
    // The log the option keeps in the work folder follows it there (the debug log is elsewhere).
    if (!debugMode_ && LogFileSink::isEnabled()) {
        LogFileSink::close();
        LogFileSink::open(debugMode_, port::AppPaths::documents(), to);
    }
    nativeLog(LogInfo, "%s works in the folder of its own origin, %s", url.c_str(), to.c_str());
    if (!network_) {
        const bool inFrom = path.size() > from.size() && path.compare(0, from.size(), from) == 0;
        return arrival.entryMoved && inFrom ? to + path.substr(from.size()) : path;
    }
    // The copy the entry's folder took of the page goes with it: the copy of a page of this
    // origin is this origin's.
    const std::string moved = arrival.entryMoved ? network_->cache().workFolderRenamed(path, from)
                                                 : network_->cache().moveCopy(path, from);
    network_->network().workFolderChanged(moved);
    return moved;
}

void NativeContext::setGameUrl(const std::string& url) {
    if (network_) network_->cache().setBaseUrl(url);
    if (services().webStorageInit) services().webStorageInit(url);
}

// ---- pause, resume, stop --------------------------------------------------------------------

void NativeContext::pause() {
    running_ = false;
    if (network_) network_->pauseAll();
    if (mediaSystem_) mediaSystem_->pause();
    callCore(*this, "onPause").release();
    if (splash_) splash_->onPause();
}

void NativeContext::resume() {
    running_ = true;
    if (network_) network_->resumeAll();
    if (mediaSystem_) mediaSystem_->resume();
    callCore(*this, "onResume").release();
    if (splash_) splash_->onResume();
    updateCounter_.reset();
    presentCounter_.reset();
}

void NativeContext::stop(bool clearOptions) {
    const RuntimeServices& s = services();
    // No frame runs from here on; the state is final.
    state_ = kStateStopped;
    running_ = false;
    // The script side first: nothing may call into it while the rest goes.
    splash_.reset();
    if (scriptEngine_) {
        scriptEngine_->shutdown();
        scriptEngine_.reset();
    }
    timers_.reset();
    // Requests cancelled before their listeners could reach the script.
    if (network_) {
        network_->cancelAll();
        network_.reset();
    }
    if (domParser_) {
        domParser_->clear();
        domParser_.reset(nullptr);
    }
    touchSystem_.reset();
    if (mediaSystem_) {
        mediaSystem_->reset();
        mediaSystem_.reset();
    }
    timers_.reset();
    textInput_.reset(nullptr);
    // Workers joined; closures still waiting for a frame are dropped unrun.
    asyncTaskSystem_.reset();
    if (nativeRenderEnabled_ && s.nativeRenderShutdown) s.nativeRenderShutdown();
    deleteImageCache();
    if (s.clearFontCaches) s.clearFontCaches();
    shared2dContext_.reset(nullptr);
    LogFileSink::close();
    if (s.clearAlerts) s.clearAlerts();
    if (s.indexedDbCloseAll) s.indexedDbCloseAll();
    if (s.webStorageShutdown) s.webStorageShutdown();
    // Last, so that images destroyed during the teardown could still unregister.
    deleteImageSystem();
    if (clearOptions) RuntimeOptions::clear();
}

// ---- state and services ---------------------------------------------------------------------

void NativeContext::setState(int32_t newState, std::string_view info) {
    state_ = newState;
    switch (newState) {
    case kStateRunning: ExternalInterface::sendState("running"); break;
    case kStateStarting: ExternalInterface::sendState("starting"); break;
    case kStateLoadFailed: ExternalInterface::sendLoadError(info); break;
    default: break;
    }
}

void NativeContext::requestReload(std::string_view url) {
    reloadRequested_ = true;
    if (!url.empty()) RuntimeOptions::set(option_keys::kEntry, url);
}

void NativeContext::dispatchTouch(int32_t type, int32_t count, const int64_t* ids, const float* xs,
                                  const float* ys) {
    if (scriptEngine_) scriptEngine_->dispatchTouch(type, count, ids, xs, ys);
}

void NativeContext::enableConsole(bool on) {
    if (scriptEngine_) scriptEngine_->enableConsole(on);
}

ResourceCache* NativeContext::getResourceCache() { return network_ ? &network_->cache() : nullptr; }

Shared2dContext* NativeContext::getShared2dContext() {
    if (!shared2dContext_ && glContext_) {
        auto* target = new Shared2dContext(
            std::make_unique<RenderContext>(glContext_, RenderContext::kShared2dKind));
        shared2dContext_.reset(target);
        target->dropRef();  // the creation reference
    }
    return shared2dContext_.get();
}

bool NativeContext::setMainCanvas(MainCanvasElement* canvas) {
    if (!canvas || mainCanvas_) return false;
    mainCanvas_ = canvas;
    mainCanvasRef_.reset(canvas->canvasObject());
    return true;
}

bool NativeContext::fpsBoardShown() const {
    const auto& board = services().fpsBoard;
    return board && board->enabled();
}

void NativeContext::notifyNativeRenderInitialized() {
    if (const auto& board = services().fpsBoard) board->onNativeRenderInitialized();
}

void NativeContext::replaceMainCanvas(MainCanvasElement* canvas) {
    mainCanvas_ = canvas;
    mainCanvasRef_.reset(canvas ? canvas->canvasObject() : nullptr);
}

void NativeContext::sendFpsLog(std::string_view text, int type) {
    if (const auto& board = services().fpsBoard) board->log(text, type);
}

std::string NativeContext::cachePathForUrl(std::string_view url) {
    ResourceCache* cache = getResourceCache();
    if (!cache) return {};
    CacheLookupResult found;
    if (!cache->getCachePath(url, &found)) return {};
    return found.path;
}

// ---- the frame --------------------------------------------------------------------------------

bool NativeContext::callOnTick() {
    if (!coreObject()) return true;
    ScriptValue ms = ScriptValue::number(performance_.now());
    ScriptValue result = callCore(*this, "onTick", 1, &ms, ScriptValueType::Boolean);
    const bool ran = result.toBool();
    result.release();
    return ran;
}

void NativeContext::beginFrame() {
    if (!running_ || !glContext_) return;
    { ViewportScope restore(glContext_); }
    glContext_->setPresentPending(false);
}

bool NativeContext::frame(float dt) {
    // Count the frame; held-back touch moves, the board and unhandled rejections.
    ++frameCount_;
    if (touchSystem_) touchSystem_->flush();
    if (const auto& board = services().fpsBoard) board->update(this);
    if (scriptEngine_) scriptEngine_->tickPendingReject(1);
    // A pending reload happens on the next tick; this frame stops here.
    if (running_ && reloadRequested_) return true;
    // Completions posted back to the main thread; one of them may have paused or stopped us.
    if (asyncTaskSystem_) asyncTaskSystem_->update(dt);
    if (!running_) return true;
    // Elements out of the document whose script objects were collected in earlier frames (a
    // canvas made and dropped, with its context and pixels) go before the page runs again.
    if (domParser_) domParser_->collectUnreachedNodes();
    // The page's tick, media, timers, then the main canvas to the screen.
    const bool onTick = callOnTick();
    if (mediaSystem_) mediaSystem_->update();
    if (timers_) timers_->update(dt);
    presentMainCanvas();
    if (splash_) splash_->draw(glContext_, dt);
    // The first frame that draws after the page ended: the game runs.
    const bool drawn = glContext_ && glContext_->presentPending();
    if (state_ == kStateStarting && drawn) {
        setState(kStateRunning);
        if (splash_) splash_->finish();
    }
    // Until the game runs every frame is presented; after, a frame whose animation callbacks
    // ran without drawing to the screen is skipped.
    if (glContext_ && glContext_->source() && state_ == kStateRunning) return drawn || !onTick;
    return true;
}

double NativeContext::markUpdate() {
    updateCounter_.tick(TimeValue::wallNow());
    frameDelta_ = updateCounter_.delta().toSeconds();
    return frameDelta_;
}

void NativeContext::markPresent() { presentCounter_.tick(TimeValue::wallNow()); }

bool NativeContext::holdPause() { return pauseCount_++ == 0; }

bool NativeContext::releasePause() {
    if (pauseCount_ < 1) return false;
    return --pauseCount_ == 0;
}

void NativeContext::presentMainCanvas() {
    // Off-screen canvases too: drawing that is recorded and never read must not pile up.
    Canvas2DContext::flushRecording(shared2dContext_.get());
    if (mainCanvas_) {
        if (!mainCanvas_->isAddedToDocument()) mainCanvas_->addToDocument();
        RenderingContext* rendering = mainCanvas_->renderingContext();
        if (!rendering) return;  // no blit this frame
        if (rendering->kind() == RenderingContext::kCanvas2D && glContext_) {
            const GLuint texture = mainCanvas_->flush2dForScreen();
            glContext_->setSource(rendering);
            glContext_->setPresentTexture(texture, true);
        }
    }
    if (glContext_) glContext_->present();
}

}  // namespace velto
