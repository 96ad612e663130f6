/*
 * Owns one JavaScriptCore global context: init builds it and fills it with the console,
 * velto_native and the bound classes, and shutdown takes it down again. The global object's
 * private pointer leads back to the engine, which is how the static callbacks find it through
 * fromContext. Failed evaluations pass through reportException to the page adapter's onError, the
 * logs and the external interface, while console calls pass through consoleCall to up to three
 * outlets. Before init and after shutdown context_ is null, and the methods that need a context
 * return without doing anything.
 */
#include "runtime/core/script/script_engine.h"

#include <cstdio>

#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/page_areas.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/typed_arrays.h"

// Exported by the library but declared only in its private headers: the engine calls the given
// function with (promise, reason) for each rejection of its own promises that no handler took.
extern "C" void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef ctx, JSObjectRef function,
                                                             JSValueRef* exception);

namespace velto {

namespace {

constexpr const char* kConsoleNames[5] = {"debug", "info", "log", "warn", "error"};
// Script log levels of the console levels.
constexpr int kConsoleLogLevels[5] = {0, 1, 1, 2, 3};

// The class of the global object; its private pointer is the engine. Made once, never released.
JSClassRef globalClass() {
    // One class object serves every context that init makes, so the class test in fromContext
    // recognises the global object of whichever engine it is given.
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "global";
        return JSClassCreate(&def);
    }();
    return cls;
}

// The engine's callback signature has no room for user data, so the level is a template parameter.
// It indexes kConsoleNames and kConsoleLogLevels: consoleFunction<3> is "warn" and logs at level
// 2.
template <int Level>
JSValueRef consoleFunction(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                           const JSValueRef argv[], JSValueRef*) {
    if (ScriptEngine* engine = ScriptEngine::fromContext(ctx)) engine->consoleCall(Level, thisObject, argc, argv);
    return JsUtil::makeUndefined(ctx);
}

constexpr JSObjectCallAsFunctionCallback kConsoleFunctions[5] = {
    consoleFunction<0>, consoleFunction<1>, consoleFunction<2>, consoleFunction<3>, consoleFunction<4>,
};

// The engine's own unhandled-rejection hook: rejections of the engine's promises (async
// functions, the built-in Promise) that no handler took by the end of a script call.
JSValueRef unhandledRejection(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                              JSValueRef*) {
    const ScriptArgs args(ctx, argc, argv);
    // Going through args.raw turns a missing promise or reason into undefined instead of reading
    // past the argument array.
    if (ScriptEngine* engine = ScriptEngine::fromContext(ctx))
        engine->reportUnhandledRejection(args.raw(0), args.raw(1));
    return JsUtil::makeUndefined(ctx);
}

}  // namespace

// Keeps the console object and its original methods protected from the collector after
// installConsole has replaced those methods. The destructor calls into the context, so it has to
// run while the context is still alive. When no console was found, context stays null and there is
// nothing to unprotect.
struct JsConsoleState {
    JSGlobalContextRef context = nullptr;
    JSObjectRef consoleObject = nullptr;
    // Indexed by console level; an entry stays null where the console had no function of that
    // name.
    JSObjectRef saved[5] = {};
    // The three flags are independent outlets of consoleCall: logcat writes text to the script
    // log, inspector calls the original method, and hostConsole sends a JSON record to the host.
    bool logcat = true;
    bool inspector = false;
    bool hostConsole = false;

    ~JsConsoleState() {
        if (!context) return;
        for (JSObjectRef method : saved)
            if (method) JSValueUnprotect(context, method);
        if (consoleObject) JSValueUnprotect(context, consoleObject);
    }
};

// ---------------------------------------------------------------------------------------------
// Life cycle

ScriptEngine::ScriptEngine(ScriptHost* host, ScriptEngineSetup setup) : host_(host), setup_(std::move(setup)) {}

// The context and the console state are released by shutdown, which has to run before this.
ScriptEngine::~ScriptEngine() = default;

// The class test comes before the private pointer is read, because a context with another kind of
// global object may keep something else there. During shutdown the pointer is cleared, so late
// callbacks get null and do nothing.
ScriptEngine* ScriptEngine::fromContext(JSContextRef ctx) {
    if (!ctx) return nullptr;
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    if (!global || !JSValueIsObjectOfClass(ctx, global, globalClass())) return nullptr;
    return static_cast<ScriptEngine*>(JSObjectGetPrivate(global));
}

void ScriptEngine::reportExceptionInContext(JSContextRef ctx, JSValueRef exception) {
    if (ScriptEngine* engine = fromContext(ctx)) {
        engine->reportException(exception);
    } else {
        // With no engine behind the context, the exception is only printed to standard output.
        JsUtil::reportException(ctx, exception);
    }
}

void ScriptEngine::init() {
    if (context_) return;
    // 1. The global context, in a group of its own; the global object's private pointer is us.
    JSContextGroupRef group = JSContextGroupCreate();
    context_ = JSGlobalContextCreateInGroup(group, globalClass());
    // The context keeps its own reference to the group, so the local one can go at once.
    JSContextGroupRelease(group);
    JSObjectRef global = JSContextGetGlobalObject(context_);
    // Set before the console and the rejection hook are installed, since their callbacks look up
    // the engine through this pointer.
    JSObjectSetPrivate(global, this);
    JSContextRef ctx = context_;

    // 2. The console.
    console_ = new JsConsoleState;
    console_->logcat = true;
    console_->hostConsole = RuntimeOptions::getBool(option_keys::kJsConsole, false);
    console_->inspector = host_ && host_->isDevelopmentBuild();
    // The methods are replaced whatever the flags say, so enableConsole can switch the host outlet
    // later without installing again.
    installConsole();
    if (RuntimeOptions::getBool(option_keys::kJsConsoleNoLogcat, false)) console_->logcat = false;

    // 3-5. Names, value encoding and typed arrays, the binding layer's frame state.
    InternedNames::init();
    // Has to run before nativeRender and nativeGLBatch are worked out below: it settles
    // JsUtil::hasTypedArrayApi, and without that interface both are false whatever the options
    // say.
    TypedArrayShim::install(ctx, host_ ? host_->systemVersionCode() : ScriptHost::kDefaultSystemVersionCode);
    BoundObject::releaseAllPending();
    BoundObject::setWrapFrameCounter(0);

    JSValueRef thrown = nullptr;
    JsHandle hook = JsHandle::makeFunction(ctx, "unhandledRejection", unhandledRejection);
    JSGlobalContextSetUnhandledRejectionCallback(context_, hook.object(), &thrown);
    // A failure to set the hook is printed and start-up goes on; unhandled rejections then go
    // unreported.
    if (thrown) JsUtil::reportException(ctx, thrown);

    // 6. nativeRender.
    JsHandle globalHandle(ctx, global);
    bool nativeRender = JsUtil::hasTypedArrayApi && RuntimeOptions::getBool(option_keys::kNativeRender, false);
    if (host_) host_->setNativeRenderEnabled(nativeRender);
    globalHandle.setProperty("nativeRender", JsUtil::makeBool(ctx, nativeRender));

    // 7. velto_native with its function table; an ordinary property, so scripts may replace it.
    JsHandle core = JsHandle::makeObject(ctx);
    if (!setup_.coreRows.empty()) core.addFunctions(setup_.coreRows.data(), setup_.coreRows.size());
    setObjectPropertyByName(globalHandle, "velto_native", core);

    // 8. Its value properties.
    core.setProperty("global", global);
    core.setProperty("nativeConsole", JsUtil::makeBool(ctx, true));
    core.setProperty("jsengine", JsUtil::makeStringValue(ctx, "jsc"));
    core.setProperty("jsinspector", JsUtil::makeBool(ctx, console_->inspector));
    core.setProperty("internal", JsUtil::makeBool(ctx, host_ && host_->debugMode()));

    // 9. The core object, held by the runtime context.
    if (BoundObject* native = BoundObject::fromJsValue(ctx, core.value)) {
        if (host_) host_->setCoreObject(native);
        // Dropped only after setCoreObject, so this reference still holds the native while the
        // host takes it over.
        native->dropRef();
    }

    // 10.
    bool glBatch = JsUtil::hasTypedArrayApi && RuntimeOptions::getBool(option_keys::kNativeGLBatch, false);
    core.setProperty("nativeGLBatch", JsUtil::makeBool(ctx, glBatch));
    int mode = host_ ? host_->runtimeMode() : 0;
    core.setProperty("mode", JsUtil::makeNumber(ctx, mode));

    // 11. The bound classes, as properties of velto_native.
    JSObjectRef target = core.object();
    // Registrars are found by their ScriptService number, and empty slots are skipped. Mode 1
    // leaves out the DOM parser class here, just as it leaves out the DomParser object in step 12.
    for (int i = 0; i < int(ScriptService::Count); ++i) {
        if (i == int(ScriptService::DomParserClass) && mode == 1) continue;
        if (setup_.registrars[size_t(i)]) setup_.registrars[size_t(i)](ctx, target);
    }

    // 12. The context's own objects.
    if (host_ && host_->textInput()) core.setProperty("textInput", BoundObject::getJsObject(ctx, host_->textInput()));
    if (host_ && mode != 1 && host_->domParser())
        core.setProperty("DomParser", BoundObject::getJsObject(ctx, host_->domParser()));
}

void ScriptEngine::shutdown() {
    if (!context_) return;
    JSGlobalContextRef ctx = context_;
    // Natives are unbound and pending references released while the context is still alive; the
    // context itself goes last.
    BoundObject::processFinalized();
    BoundObject::unbindAll();
    TrackedBoundObject::detachAll();
    BoundObject::releaseAllPending();
    // The destructor unprotects values in the context, so this must come before the release below.
    delete console_;
    console_ = nullptr;
    TypedArrayShim::uninstall(ctx);
    // From here fromContext gives null, so callbacks that run during the release cannot reach the
    // engine.
    JSObjectSetPrivate(JSContextGetGlobalObject(ctx), nullptr);
    // Cleared before the release, so an engine method entered from it sees no context and returns.
    context_ = nullptr;
    JSGlobalContextRelease(ctx);
    // Releasing the context can finalize script objects that were alive until then, so the
    // finalized ones are processed a second time.
    BoundObject::processFinalized();
}

// ---------------------------------------------------------------------------------------------
// Console

void ScriptEngine::installConsole() {
    JSContextRef ctx = context_;
    JsHandle global(ctx, JSContextGetGlobalObject(ctx));
    JSValueRef thrown = nullptr;
    JSStringRef consoleName = JSStringCreateWithUTF8CString("console");
    JSValueRef consoleValue = JSObjectGetProperty(ctx, global.object(), consoleName, &thrown);
    JSStringRelease(consoleName);
    // Without a console object nothing is replaced and the state keeps its null context.
    if (thrown || !JsUtil::isObject(ctx, consoleValue)) return;
    console_->context = context_;
    console_->consoleObject = toObjectRef(consoleValue);
    // Scripts can overwrite the global "console" property, so the object needs protection of its
    // own to stay valid.
    JSValueProtect(ctx, consoleValue);
    JsHandle console(ctx, consoleValue);
    for (int level = 0; level < 5; ++level) {
        JSStringRef name = JSStringCreateWithUTF8CString(kConsoleNames[level]);
        JSValueRef method = JSObjectGetProperty(ctx, console_->consoleObject, name, nullptr);
        if (JsUtil::isFunction(ctx, method)) {
            // Protected before setProperty overwrites it, because the property may hold the last
            // reference to the original method.
            JSValueProtect(ctx, method);
            console_->saved[level] = toObjectRef(method);
            JSObjectRef replacement = JSObjectMakeFunctionWithCallback(ctx, name, kConsoleFunctions[level]);
            console.setProperty(name, replacement);
        }
        JSStringRelease(name);
    }
}

bool ScriptEngine::hostConsoleEnabled() const { return console_ && console_->hostConsole; }
bool ScriptEngine::logcatEnabled() const { return console_ && console_->logcat; }
bool ScriptEngine::inspectorEnabled() const { return console_ && console_->inspector; }

void ScriptEngine::consoleCall(int level, JSObjectRef thisObject, size_t argc, const JSValueRef argv[]) {
    // A call without arguments, such as console.log(), produces no output at any outlet. The range
    // check guards the five-entry tables indexed by level.
    if (!console_ || argc == 0 || level < 0 || level > 4) return;
    JSContextRef ctx = context_;
    PrintfBuffer stack;
    if (level == 4) JsUtil::captureStack(ctx, stack, 1);
    if (console_->logcat) {
        std::string text;
        for (size_t i = 0; i < argc; ++i) {
            if (i) text += ' ';
            // Arguments are joined with single spaces, so ("a", 1) gives "a 1". No exception slot
            // is passed: a throwing toString is printed and adds empty text, and the remaining
            // arguments still follow.
            text += JsUtil::toStdString(ctx, argv[i]);
        }
        logJs(kConsoleLogLevels[level], text);
    }
    if (console_->inspector && console_->saved[level]) {
        JSValueRef thrown = nullptr;
        // The original method gets the script's own this and arguments, as if it had been called
        // directly.
        JSObjectCallAsFunction(ctx, console_->saved[level], thisObject, argc, argv, &thrown);
        if (thrown) JsUtil::reportException(ctx, thrown);
    }
    if (console_->hostConsole) {
        JsHandle record = JsHandle::makeObject(ctx);
        record.setProperty("type", JsUtil::makeStringValue(ctx, kConsoleNames[level]));
        BoundObject* core = host_ ? host_->coreObject() : nullptr;
        if (core && core->jsObject()) {
            // The page adapter encodes the arguments for the record. If it is absent, throws or
            // returns something that is not an object, the record goes out without "args".
            JsHandle args = JsHandle(ctx, core->jsObject()).callMethodByName("encodeArgs", argc, argv);
            if (args.isObject()) record.setProperty("args", args.value);
        }
        if (level == 4) record.setProperty("stack", JsUtil::makeStringValue(ctx, stack.view()));
        sendConsoleRecord(record.object());
    }
}

void ScriptEngine::sendConsoleRecord(JSObjectRef record) {
    JSContextRef ctx = context_;
    JSValueRef thrown = nullptr;
    std::string json = JsUtil::toJsonString(ctx, record, &thrown);
    // Serializing can throw, for instance on a cyclic value. The error goes straight to the native
    // log, because reportException would build another console record and come back here.
    if (thrown) {
        std::string text = JsUtil::exceptionText(ctx, thrown);
        nativeLog(LogError, "JS Error: %s", text.c_str());
        return;
    }
    if (host_) host_->addConsoleLine(json);
}

void ScriptEngine::sendConsoleError(const char* prefix, JSValueRef exception) {
    if (!console_ || !console_->hostConsole) return;
    JSContextRef ctx = context_;
    PrintfBuffer stack;
    JsUtil::captureStack(ctx, stack, 1);
    // With the prefix "Uncaught", an exception that reads "TypeError: x" becomes "Uncaught
    // TypeError: x".
    std::string text = prefix ? std::string(prefix) + " " : std::string();
    text += JsUtil::toStdString(ctx, exception);
    JsHandle record = JsHandle::makeObject(ctx);
    record.setProperty("type", JsUtil::makeStringValue(ctx, "error"));
    JSValueRef message = JsUtil::makeStringValue(ctx, text);
    // The message is wrapped in a one-element array, so "args" is a list here too.
    record.setProperty("args", JsHandle::makeArray(ctx, 1, &message).value);
    record.setProperty("stack", JsUtil::makeStringValue(ctx, stack.view()));
    sendConsoleRecord(record.object());
}

void ScriptEngine::enableConsole(bool on) {
    if (!context_ || !console_) return;
    console_->hostConsole = on;
    ExternalInterface::callNative("@enableConsole", on ? "true" : "false");
}

// ---------------------------------------------------------------------------------------------
// Errors

void ScriptEngine::reportException(JSValueRef exception) {
    // onError and the string conversions below run script that can fail and lead back here. The
    // flag drops such nested reports instead of recursing.
    if (reporting_ || !context_) return;
    reporting_ = true;
    JSContextRef ctx = context_;
    sendConsoleError("Uncaught", exception);
    // The page adapter hears of the error before the native logs do; without a host or core object
    // this step is skipped.
    if (BoundObject* core = host_ ? host_->coreObject() : nullptr) {
        ScriptValue arg = ScriptValue::jsValue(exception);
        BoundObject::callMethod(core, ScriptValueType::Undefined, "onError", 1, &arg);
    }
    std::string text = JsUtil::toStdString(ctx, exception);
    if (host_) host_->sendFpsLog(text, 2);
    // The earlier text is just the exception's string conversion; this one is the formatted form,
    // used for the native log and the external interface.
    std::string full = JsUtil::exceptionText(ctx, exception);
    nativeLog(LogError, "JS Error: %s", full.c_str());
    ExternalInterface::sendJsError(full);
    // Every path after the flag is set has to reach this line, or later exceptions would be
    // dropped silently.
    reporting_ = false;
}

void ScriptEngine::reportUnhandledRejection(JSValueRef promise, JSValueRef reason) {
    if (!context_) return;
    JSContextRef ctx = context_;
    // A null reason is reported as undefined, giving "Uncaught (in promise): undefined". Unlike
    // reportException, this method calls neither onError nor sendJsError.
    if (!reason) reason = JsUtil::makeUndefined(ctx);
    sendConsoleError("Uncaught (in promise)", reason);
    std::string text = "Uncaught (in promise): " + JsUtil::toStdString(ctx, reason);
    if (host_) host_->sendFpsLog(text, 2);
    std::string full = JsUtil::exceptionText(ctx, reason);
    nativeLog(LogError, "Uncaught (in promise): %s", full.c_str());
}

void ScriptEngine::printStack() {
    if (!context_) return;
    JSStringRef source = JSStringCreateWithUTF8CString("throw new Error()");
    JSValueRef thrown = nullptr;
    // Throwing an Error makes the engine record the current script stack in it. The exception is
    // only formatted for the log and does not go through reportException.
    JSEvaluateScript(context_, source, nullptr, nullptr, 0, &thrown);
    JSStringRelease(source);
    if (thrown) {
        std::string text = JsUtil::exceptionText(context_, thrown);
        nativeLog(LogError, "JS: PrintStack: %s", text.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// Evaluation

bool ScriptEngine::evaluateScript(std::string_view source, std::string_view url, int startingLine,
                                  JSValueRef* result) {
    if (!context_) return false;
    // The length is passed because a string_view need not end in a NUL.
    JSStringRef script = JsUtil::createString(source.data(), source.size());
    // An empty url becomes a null name, so the engine treats the script as having no source url.
    JSStringRef name = url.empty() ? nullptr : JsUtil::createString(url.data(), url.size());
    JSValueRef thrown = nullptr;
    JSValueRef value = JSEvaluateScript(context_, script, nullptr, name, startingLine, &thrown);
    JSStringRelease(script);
    if (name) JSStringRelease(name);
    if (thrown) {
        std::string u(url);
        nativeLog(LogError, "load %s error", u.c_str());
        if (host_) host_->sendFpsLog("load " + u + " error", 2);
        // The load failure is logged with the url first, then the exception takes the usual error
        // path. The result parameter is left untouched, so callers must check the return value.
        reportExceptionInContext(context_, thrown);
        return false;
    }
    if (result) *result = value;
    return true;
}

ScriptValue ScriptEngine::evaluateWithResult(std::string_view source, std::string_view url) {
    JSValueRef value = nullptr;
    // A failed evaluation has already been reported, and the caller gets a default ScriptValue.
    if (!evaluateScript(source, url, 0, &value)) return ScriptValue();
    return ScriptValue::jsValue(value);
}

void ScriptEngine::evaluate(std::string_view source, std::string_view url, int startingLine) {
    evaluateScript(source, url, startingLine, nullptr);
}

void ScriptEngine::require(std::string_view url) {
    // The cache's path is absolute for a downloaded copy and relative ("game/...") for a file of
    // an opened package or of the bundle; the file front resolves both.
    const std::string path = host_ ? host_->cachePathForUrl(url) : std::string();
    // Scripts run only from the page's own files.
    if (!path.empty() && !PageAreas::allows(path, "require")) return;
    if (!FileUtils::isFileExist(path)) {
        nativeLog(LogError, "%s does not exist.", path.c_str());
        return;
    }
    const ByteBuffer text = FileUtils::getFileData(path, false, "utf-8");
    if (text.isEmpty()) {
        nativeLog(LogError, "%s is empty.", path.c_str());
        return;
    }
    // The view points into text, which outlives the call. The script is named by its url rather
    // than the local path, so that is what stack traces show.
    evaluate(std::string_view(reinterpret_cast<const char*>(text.data()), size_t(text.size())), url, 0);
}

// ---------------------------------------------------------------------------------------------
// Calls into the page adapter

void ScriptEngine::dispatchTouch(int32_t type, int32_t count, const int64_t* ids, const float* xs, const float* ys) {
    BoundObject* core = host_ ? host_->coreObject() : nullptr;
    // A count of 0 is let through and calls onTouch with three empty arrays.
    if (!context_ || !core || count < 0) return;
    JSContextRef ctx = context_;
    // Numbers are immediates: the arrays of values need no protection from the collector.
    constexpr int32_t kInline = 16;
    JSValueRef idsInline[kInline], xsInline[kInline], ysInline[kInline];
    std::vector<JSValueRef> idsHeap, xsHeap, ysHeap;
    JSValueRef* idValues = idsInline;
    JSValueRef* xValues = xsInline;
    JSValueRef* yValues = ysInline;
    // Up to 16 touches use the stack arrays; 17 or more switch all three pointers to vectors, so
    // the loop below is the same for both.
    if (count > kInline) {
        idsHeap.resize(size_t(count)), xsHeap.resize(size_t(count)), ysHeap.resize(size_t(count));
        idValues = idsHeap.data(), xValues = xsHeap.data(), yValues = ysHeap.data();
    }
    for (int32_t i = 0; i < count; ++i) {
        idValues[i] = JsUtil::makeNumber(ctx, double(ids[i]));
        xValues[i] = JsUtil::makeNumber(ctx, xs[i]);
        yValues[i] = JsUtil::makeNumber(ctx, ys[i]);
    }
    JSValueRef idArray = JsHandle::makeArray(ctx, size_t(count), idValues).value;
    JSValueRef xArray = JsHandle::makeArray(ctx, size_t(count), xValues).value;
    JSValueRef yArray = JsHandle::makeArray(ctx, size_t(count), yValues).value;
    ScriptValue args[4] = {ScriptValue::number(type), ScriptValue::jsValue(idArray), ScriptValue::jsValue(xArray),
                           ScriptValue::jsValue(yArray)};
    // Entry i of the three arrays describes the same touch, so onTouch receives (type, ids, xs,
    // ys) with matching indexes.
    ScriptValue result = BoundObject::callMethod(core, ScriptValueType::Undefined, "onTouch", 4, args);
    result.release();
}

void ScriptEngine::tickPendingReject(int flag) {
    BoundObject* core = host_ ? host_->coreObject() : nullptr;
    // A zero flag means no call into script at all, which keeps an idle tick cheap.
    if (!flag || !core || !context_) return;
    ScriptValue result = BoundObject::callMethod(core, ScriptValueType::Undefined, "tickPendingReject", 0, nullptr);
    result.release();
}

void ScriptEngine::collectGarbage() {
    if (context_) JSGarbageCollect(context_);
}

}  // namespace velto
