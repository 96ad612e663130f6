/*
 * Supplies the service table for player tests, in which real services are wrapped and others
 * replaced by fakes, and their calls turn into text steps in one Trace. recordingServices points
 * the file-wide gTrace at the test's trace and fills the table with factories; the services they
 * make write through rec for life-cycle steps and frameRec for per-frame ones. Scripts reach the
 * same trace through __trace, which the script engine installs in init. RecordingHooks is held by
 * reference, so a test can change behaviour while the services run. Both the trace and the hooks
 * must outlive the services, whose destructors still record.
 */
#include "tests/support/recording_services.h"

#include <algorithm>

#include "runtime/core/script/external_interface.h"
#include "runtime/core/script/js_util.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/web/http/network.h"
#include "runtime/web/http/request_info.h"

namespace velto::test {

namespace {

// One pointer serves all services and script functions here, because a JavaScriptCore callback has
// no parameter for the trace. It is borrowed, and a second call of recordingServices redirects
// services that already exist.
Trace* gTrace = nullptr;

// substr cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
// An empty prefix matches every text.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void rec(std::string step) {
    if (gTrace) gTrace->add(std::move(step));
}
// Recorded only while Trace::frames is on. The flag is looked at on each call, so a test can
// switch it between two ticks; the service's own work goes on either way.
void frameRec(std::string step) {
    if (gTrace && gTrace->frames) gTrace->add(std::move(step));
}

// The script's __trace(step). It takes the first argument as text, ignores further ones, and
// records nothing when called without any.
JSValueRef traceFunction(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                         JSValueRef*) {
    if (argc > 0) {
        std::string step = JsUtil::toStdString(ctx, argv[0]);
        // The per-frame tick is frame work like the others.
        if (step == "core.onTick") {
            frameRec(std::move(step));
        } else {
            rec(std::move(step));
        }
    }
    return JSValueMakeUndefined(ctx);
}

// The script's __sendToHost(message), the way back from page to host: the default adapter's "echo"
// answer travels through here to ExternalInterface.
JSValueRef sendToHostFunction(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                              JSValueRef*) {
    if (argc > 0) ExternalInterface::callFromScript(JsUtil::toStdString(ctx, argv[0]));
    return JSValueMakeUndefined(ctx);
}

// Does the real work and records around it. A step is written before the base method is called, so
// whatever the tasks record during update comes after "asyncTasks.update" in the trace.
class RecordingAsyncTasks final : public AsyncTaskSystem {
public:
    explicit RecordingAsyncTasks(NativeContext* c) : AsyncTaskSystem(c) { rec("asyncTasks.create"); }
    ~RecordingAsyncTasks() override { rec("asyncTasks.delete"); }
    bool init() override {
        rec("asyncTasks.init");
        return AsyncTaskSystem::init();
    }
    void update(double s) override {
        frameRec("asyncTasks.update");
        AsyncTaskSystem::update(s);
    }
};

// Unlike the task system's wrapper, init does not call the base class: it records the step and
// reports success, so ImageSystem::init does not run in these tests.
class RecordingImageSystem final : public ImageSystem {
public:
    explicit RecordingImageSystem(NativeContext* c) : ImageSystem(c) { rec("imageSystem.create"); }
    ~RecordingImageSystem() override { rec("imageSystem.delete"); }
    bool init() override {
        rec("imageSystem.init");
        return true;
    }
};

// The real network service with its steps recorded ahead of the forwarded calls, so requests are
// truly submitted and listeners are handed on.
class RecordingNetwork final : public NetworkService {
public:
    explicit RecordingNetwork(NativeContext* c) : NetworkService(c) { rec("network.create"); }
    ~RecordingNetwork() override { rec("network.delete"); }
    void start() override {
        rec("network.start");
        NetworkService::start();
    }
    void pauseAll() override {
        rec("network.pauseAll");
        NetworkService::pauseAll();
    }
    void resumeAll() override {
        rec("network.resumeAll");
        NetworkService::resumeAll();
    }
    void cancelAll() override {
        rec("network.cancelAll");
        NetworkService::cancelAll();
    }
    uint32_t submitAsync(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkListener> listener) override {
        // The URL must be read before the next line moves the request away; afterwards the pointer
        // is null.
        rec("network.submit:" + request->url);
        return NetworkService::submitAsync(std::move(request), std::move(listener));
    }
};

class RecordingScriptEngine final : public ScriptEngine {
public:
    explicit RecordingScriptEngine(NativeContext* c) : ScriptEngine(c, c->services().script) {
        rec("scriptEngine.create");
    }
    ~RecordingScriptEngine() override { rec("scriptEngine.delete"); }
    void init() override {
        rec("scriptEngine.init");
        // The base init has to come first, since the functions below are installed on the global
        // object of the context it sets up. They must be there before the built-in scripts run,
        // because those call __trace as soon as they are evaluated.
        ScriptEngine::init();
        JSContextRef ctx = context();
        JsHandle global(ctx, JSContextGetGlobalObject(ctx));
        global.setProperty("__trace", JsHandle::makeFunction(ctx, "__trace", traceFunction).value);
        global.setProperty("__sendToHost", JsHandle::makeFunction(ctx, "__sendToHost", sendToHostFunction).value);
    }
    void shutdown() override {
        rec("scriptEngine.shutdown");
        ScriptEngine::shutdown();
    }
    void tickPendingReject(int flag) override {
        frameRec("scriptEngine.tickPendingReject");
        ScriptEngine::tickPendingReject(flag);
    }
};

class FakeTimers final : public TimersService {
public:
    FakeTimers(NativeContext* c, RecordingHooks& h) : context_(c), hooks_(h) { rec("timers.create"); }
    ~FakeTimers() override { rec("timers.delete"); }
    bool init() override {
        rec("timers.init");
        return true;
    }
    void update(float) override {
        frameRec("timers.update");
        // The hook runs after the step is recorded, so what a test draws or posts in it follows
        // "timers.update". It is looked up on each call and may be set after the service was made.
        if (hooks_.onTimersUpdate) hooks_.onTimersUpdate(context_);
    }

private:
    NativeContext* context_;
    RecordingHooks& hooks_;
};

class FakeMedia final : public MediaService {
public:
    FakeMedia() { rec("media.create"); }
    ~FakeMedia() override { rec("media.delete"); }
    bool bindAudioEngine() override {
        rec("media.bindAudioEngine");
        return true;
    }
    void update() override { frameRec("media.update"); }
    void pause() override { rec("media.pause"); }
    void resume() override { rec("media.resume"); }
    void reset() override { rec("media.reset"); }
};

class FakeTouch final : public TouchService {
public:
    FakeTouch() { rec("touch.create"); }
    ~FakeTouch() override { rec("touch.delete"); }
    bool init() override {
        rec("touch.init");
        return true;
    }
    void flush() override { frameRec("touch.flush"); }
    void cancelAll() override { rec("touch.cancelAll"); }
    void touches(TouchPhase phase, const std::vector<port::ui::Touch*>& t, double scale) override {
        // The phase's integer value is the index, so this order must match TouchPhase. Two began
        // touches at scale 2 give "touch.began:2@2"; a fractional scale is cut to its whole part.
        static const char* const names[] = {"began", "moved", "ended", "cancelled"};
        rec("touch." + std::string(names[int(phase)]) + ":" + std::to_string(t.size()) + "@" +
            std::to_string(int(scale)));
    }
};

class FakeTextInput final : public TextInputService {
public:
    // Named "new" because the service has a create method of its own, which records
    // "textInput.create".
    FakeTextInput() { rec("textInput.new"); }
    ~FakeTextInput() override { rec("textInput.delete"); }
    bool create() override {
        rec("textInput.create");
        return true;
    }
    void exitEditing() override { rec("textInput.exitEditing"); }
    int editingKind() const override { return 0; }
};

class FakeDomParser final : public DomParserService {
public:
    FakeDomParser(NativeContext* c, RecordingHooks& h) : context_(c), hooks_(h) { rec("domParser.create"); }
    ~FakeDomParser() override { rec("domParser.delete"); }
    // Stands in for loading a page: no file is read. The hook comes first and can still clear
    // pageEndsOnParse, which keeps the page open so that the test decides when it ends.
    void parse(const std::string& url, const std::string& path) override {
        rec("domParser.parse:" + url);
        if (hooks_.onParse) hooks_.onParse(context_, url, path);
        if (hooks_.pageEndsOnParse) {
            // The end of the page, as the entry-page loader reports it.
            if (BoundObject* core = context_->coreObject())
                BoundObject::callMethod(core, ScriptValueType::Undefined, "onHtmlLoaded", 0, nullptr).release();
            context_->setState(NativeContext::kStateStarting);
        }
    }
    void resume() override { rec("domParser.resume"); }
    void clear() override { rec("domParser.clear"); }

private:
    NativeContext* context_;
    RecordingHooks& hooks_;
};

class FakeImageCache final : public ImageCacheService {
public:
    FakeImageCache() { rec("imageCache.create"); }
    ~FakeImageCache() override { rec("imageCache.delete"); }
    // Recorded as frame work, so it is missing from the trace while frames is off. A low-memory
    // call gives "imageCache.onMemoryWarning:1".
    void onMemoryWarning(bool low) override { frameRec(std::string("imageCache.onMemoryWarning:") + (low ? "1" : "0")); }
};

class FakeSplash final : public SplashService {
public:
    FakeSplash() { rec("splash.create"); }
    ~FakeSplash() override { rec("splash.delete"); }
    // Drawing happens per frame and follows the frames flag, while finish, pause and resume are
    // recorded regardless.
    void draw(RenderContext*, float) override { frameRec("splash.draw"); }
    void finish() override { rec("splash.finish"); }
    void onPause() override { rec("splash.onPause"); }
    void onResume() override { rec("splash.onResume"); }
};

class FakeSensors final : public SensorsService {
public:
    FakeSensors() { rec("sensors.create"); }
    ~FakeSensors() override { rec("sensors.delete"); }
    void pauseAll() override { rec("sensors.pauseAll"); }
    void resumeAll() override { rec("sensors.resumeAll"); }
};

class FakeMemoryStatus final : public MemoryStatusService {
public:
    explicit FakeMemoryStatus(RecordingHooks& h) : hooks_(h) { rec("memory.create"); }
    bool lowMemory() override {
        frameRec("memory.lowMemory");
        // Read from the hooks at each poll, so a test can change the answer between two frames.
        return hooks_.lowMemory;
    }

private:
    RecordingHooks& hooks_;
};

// Keeps the enabled flag so that enabled() answers with what setEnabled last received; the view
// passed along is ignored.
class FakeFpsBoard final : public FpsBoardService {
public:
    void update(NativeContext*) override { frameRec("fps.update"); }
    void setEnabled(bool enabled, port::ui::View*) override {
        enabled_ = enabled;
        rec(std::string("fps.setEnabled:") + (enabled ? "1" : "0"));
    }
    bool enabled() const override { return enabled_; }
    void log(std::string_view text, int type) override { rec("fps.log:" + std::string(text) + ":" + std::to_string(type)); }
    void destroy() override { rec("fps.destroy"); }

private:
    bool enabled_ = false;
};

class FakeBuiltinScripts final : public BuiltinScriptsService {
public:
    explicit FakeBuiltinScripts(RecordingHooks& h) : hooks_(h) {}
    bool load(BuiltinScriptTexts& out) override {
        rec("builtin.load");
        // These two texts replace the real scripts by a single call that records their evaluation,
        // so the trace shows when each one ran.
        out.xmlParser = "__trace('script:ZXMLParser');";
        out.miniGameAdapter = "__trace('script:WAGame');";
        // An adapter from the hooks replaces the default entirely. It must then define the
        // velto_native methods the test relies on, and its calls are traced only if it calls
        // __trace itself.
        out.pageAdapter = hooks_.pageAdapter.empty() ? kRecordingPageAdapter : hooks_.pageAdapter;
        return true;
    }
    void loadPlugin(NativeContext*) override { rec("builtin.loadPlugin"); }

private:
    RecordingHooks& hooks_;
};

}  // namespace

// Evaluated as a page script, it hangs its methods on the existing velto_native object, which must
// therefore be there first. The last statement records "script:WebGame" once all methods are in
// place. For a message with functionName "echo" and value "hi", the host gets functionName "hi"
// and value "echo:hi".
const char* const kRecordingPageAdapter = R"JS(
(function () {
  var n = velto_native;
  n.rafRan = false;
  n.onTick = function (t) { __trace('core.onTick'); return n.rafRan; };
  n.onPause = function () { __trace('core.onPause'); };
  n.onResume = function () { __trace('core.onResume'); };
  n.launch = function (url) { __trace('core.launch' + (url === undefined ? '' : ':' + url)); };
  n.onHtmlLoaded = function () { __trace('core.onHtmlLoaded'); };
  n.onResize = function (w, h) { __trace('core.onResize:' + w + 'x' + h); };
  n.tickPendingReject = function () {};
  n.invokeCallback = function (message) {
    __trace('core.invokeCallback:' + message);
    var m = JSON.parse(message);
    if (m.functionName === 'echo')
      __sendToHost(JSON.stringify({functionName: m.value, value: 'echo:' + m.value}));
  };
  __trace('script:WebGame');
})();
)JS";

// Keeps repeated steps and their order. An empty prefix list selects nothing here, while without()
// then returns the whole trace; for the same prefixes the two results split the steps between
// them.
std::vector<std::string> Trace::only(std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> out;
    for (const auto& s : steps_)
        if (std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return startsWith(s, p); }))
            out.push_back(s);
    return out;
}

std::vector<std::string> Trace::without(std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> out;
    for (const auto& s : steps_)
        if (std::none_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return startsWith(s, p); }))
            out.push_back(s);
    return out;
}

bool Trace::has(std::string_view step) const { return count(step) > 0; }

// Compares whole steps, not prefixes: "core.onResize" does not count "core.onResize:16x12". Use
// only() when the argument part may vary.
size_t Trace::count(std::string_view step) const {
    return size_t(std::count(steps_.begin(), steps_.end(), step));
}

RuntimeServices recordingServices(Trace& trace, RecordingHooks& hooks) {
    // Set before any factory can run, because the services record from their constructors on.
    gTrace = &trace;
    RuntimeServices s;
    s.asyncTaskSystem = [](NativeContext* c) { return std::make_unique<RecordingAsyncTasks>(c); };
    // The lambda holds a reference to the hooks, not a copy, so the hooks object must stay alive
    // as long as the table and the services made from it.
    s.timers = [&hooks](NativeContext* c) { return std::make_unique<FakeTimers>(c, hooks); };
    s.imageSystem = [](NativeContext* c) { return std::make_unique<RecordingImageSystem>(c); };
    s.mediaSystem = [](NativeContext*) { return std::make_unique<FakeMedia>(); };
    s.touchSystem = [](NativeContext*) { return std::make_unique<FakeTouch>(); };
    // This slot and domParser hand out plain pointers. The table keeps none of them, so the delete
    // step appears only when the receiver deletes the object.
    s.textInput = [](NativeContext*) -> TextInputService* { return new FakeTextInput(); };
    s.domParser = [&hooks](NativeContext* c) -> DomParserService* { return new FakeDomParser(c, hooks); };
    s.network = [](NativeContext* c) { return std::make_unique<RecordingNetwork>(c); };
    s.imageCache = [](NativeContext*) { return ImageCacheParts{std::make_unique<FakeImageCache>()}; };
    s.splash = [](NativeContext*) { return std::make_unique<FakeSplash>(); };
    s.scriptEngine = [](NativeContext* c) { return std::make_unique<RecordingScriptEngine>(c); };
    s.sensors = [](NativeContext*) { return std::make_unique<FakeSensors>(); };
    s.builtinScripts = [&hooks](NativeContext*) { return std::make_unique<FakeBuiltinScripts>(hooks); };
    s.memoryStatus = [&hooks] { return std::make_unique<FakeMemoryStatus>(hooks); };
    // Made once, together with the table, where the other service slots hold factories. Its
    // enabled flag therefore lasts as long as the board, not as long as one context.
    s.fpsBoard = std::make_shared<FakeFpsBoard>();
    s.initFileSystemRoots = [] { rec("fsRoots.init"); };
    s.launchConfiguration = [](NativeContext*) { rec("launchConfiguration"); };
    s.webStorageInit = [](std::string_view id) { rec("webStorage.init:" + std::string(id)); };
    s.webStorageShutdown = [] { rec("webStorage.shutdown"); };
    s.indexedDbCloseAll = [] { rec("indexedDb.closeAll"); };
    s.nativeRenderShutdown = [] { rec("nativeRender.shutdown"); };
    s.clearFontCaches = [] { rec("fonts.clear"); };
    s.clearAlerts = [] { rec("alerts.clear"); };
    return s;
}

// The canvas holds one reference to the context it makes here and gives it back in dropContext.
// The texture is only borrowed: nothing in this class deletes it.
StubMainCanvas::StubMainCanvas(Trace& trace, NativeContext* context, GLuint texture)
    : trace_(trace), context_(new StubRenderingContext(RenderingContext::kCanvas2D, context)), texture_(texture) {}

StubMainCanvas::~StubMainCanvas() { dropContext(); }

void StubMainCanvas::addToDocument() {
    trace_.add("canvas.addToDocument");
    added_ = true;
}

RenderingContext* StubMainCanvas::renderingContext() { return context_; }

GLuint StubMainCanvas::flush2dForScreen() {
    // Writes to the canvas's own trace but follows the same frames flag as frameRec. The texture
    // is returned whether or not the step is recorded.
    if (trace_.frames) trace_.add("canvas.flush2d");
    return texture_;
}

// Clearing the pointer makes a second call harmless, which matters because the destructor calls
// this again after a test has. From then on renderingContext() returns null.
void StubMainCanvas::dropContext() {
    if (context_) context_->dropRef();
    context_ = nullptr;
}

}  // namespace velto::test
