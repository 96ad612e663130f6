#pragma once
// The runtime's one JavaScriptCore engine: it creates the global context, installs the console
// bridge, typed-array support, velto_native and every bound class that scripts see, evaluates
// scripts under their source names, and reports uncaught exceptions and unhandled rejections
// (log, FPS board, host console, the core object's "onError" and the host message "@onJSError").
// The runtime context owns it through ScriptHost; it calls the binding layer, the logger, the
// options and ExternalInterface. Main thread only.
#include <JavaScriptCore/JavaScript.h>

#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_value.h"

namespace velto::port {
class SerialQueue;
}

namespace velto {

// The services that later modules build register their classes through these slots, in this
// order, when the engine starts; an empty slot registers nothing.
enum class ScriptService : int {
    DomParserClass,  // skipped in runtime mode 1
    DomClasses,
    ImageClasses,
    TextInputClass,
    FsAndWebSocket,
    MediaClasses,
    IndexedDBClass,
    WebGLClasses,
    NativeRenderClasses,
    Count,
};
using ServiceRegistrar = void (*)(JSContextRef ctx, JSObjectRef target);

// What the engine puts on velto_native when it starts, handed over by whoever makes the engine
// (the runtime context, from its services table): the function table's rows and the class
// registrars of the services built above core.
struct ScriptEngineSetup {
    std::vector<JsFunctionEntry> coreRows;
    std::array<ServiceRegistrar, size_t(ScriptService::Count)> registrars{};

    void set(ScriptService service, ServiceRegistrar registrar) {
        const int i = int(service);
        if (i >= 0 && i < int(ScriptService::Count)) registrars[size_t(i)] = registrar;
    }
};

// What the engine needs from the runtime context that owns it. The player's context fills it;
// the defaults describe a context with no services yet.
class ScriptHost {
public:
    // The system version code that the platform layer reports (major 17): the native
    // typed-array interface is there.
    static constexpr uint32_t kDefaultSystemVersionCode = 17u << 24;

    virtual ~ScriptHost() = default;

    virtual bool debugMode() const { return false; }
    virtual int runtimeMode() const { return 0; }
    virtual uint32_t systemVersionCode() const { return kDefaultSystemVersionCode; }
    // Whether the application is signed for development (console calls also reach the engine's
    // own console).
    virtual bool isDevelopmentBuild() const { return false; }
    virtual void setNativeRenderEnabled(bool enabled) {}
    // The page adapter's core object (the velto_native object), held with a protecting
    // reference.
    virtual BoundObject* coreObject() const { return coreObject_.get(); }
    virtual void setCoreObject(BoundObject* core) { coreObject_.reset(core); }
    virtual BoundObject* textInput() const { return nullptr; }
    virtual BoundObject* domParser() const { return nullptr; }
    // The frames the context has run; work that finishes in the frame it began in (an image
    // load) waits for the next one.
    virtual uint32_t frameCount() const { return 0; }
    // The FPS board's log (the board appends the line break).
    virtual void sendFpsLog(std::string_view text, int type) {}
    // One JSON console record for the host's console view.
    virtual void addConsoleLine(std::string_view json) {}
    // Where the resource cache keeps the content of url; empty when there is no cache.
    virtual std::string cachePathForUrl(std::string_view url) { return {}; }
    // The serial queue on which the WebSocket client reports ("com.velto.jsthread"); null: no
    // socket connects.
    virtual std::shared_ptr<port::SerialQueue> webSocketQueue() const { return nullptr; }

protected:
    ObjectRef<BoundObject> coreObject_;
};

struct JsConsoleState;

class ScriptEngine {
public:
    explicit ScriptEngine(ScriptHost* host, ScriptEngineSetup setup = {});
    // Does nothing: shutdown must have run.
    virtual ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    virtual void init();
    virtual void shutdown();
    // Calls the core object's "onTouch"(type, ids, xs, ys).
    virtual void dispatchTouch(int32_t type, int32_t count, const int64_t* ids, const float* xs, const float* ys);
    // The completion value as an unprotected engine value (JsValue); Undefined after an
    // exception, which is reported.
    virtual ScriptValue evaluateWithResult(std::string_view source, std::string_view url);
    virtual void evaluate(std::string_view source, std::string_view url, int startingLine);
    virtual void reportUnhandledRejection(JSValueRef promise, JSValueRef reason);
    virtual void enableConsole(bool on);
    virtual void collectGarbage();
    virtual void printStack();
    virtual void tickPendingReject(int flag);
    // Evaluates the cached file of a script URL, read through FileUtils as UTF-8 text (so from
    // the disk, an opened package or the bundle).
    void require(std::string_view url);

    // Reports an uncaught exception once: host console, "onError", FPS board, log, "@onJSError".
    void reportException(JSValueRef exception);
    // The engine of a context (found through its global object), or null.
    static ScriptEngine* fromContext(JSContextRef ctx);
    static void reportExceptionInContext(JSContextRef ctx, JSValueRef exception);

    JSGlobalContextRef context() const { return context_; }
    ScriptHost* host() const { return host_; }
    bool hostConsoleEnabled() const;
    bool logcatEnabled() const;
    bool inspectorEnabled() const;

    // Console levels: debug 0, info 1, log 2, warn 3, error 4.
    void consoleCall(int level, JSObjectRef thisObject, size_t argc, const JSValueRef argv[]);

private:
    void installConsole();
    void sendConsoleError(const char* prefix, JSValueRef exception);
    void sendConsoleRecord(JSObjectRef record);
    bool evaluateScript(std::string_view source, std::string_view url, int startingLine, JSValueRef* result);

    ScriptHost* host_;
    const ScriptEngineSetup setup_;
    JSGlobalContextRef context_ = nullptr;
    JsConsoleState* console_ = nullptr;
    bool reporting_ = false;
};

}  // namespace velto
