/*
 * Supplies the native functions that scripts call: a constant table pairs names with
 * JavaScriptCore callbacks, and addTo copies it into the services a context is built from. Rows
 * read their arguments through ScriptArgs, reach the engine from the calling script context or the
 * NativeContext through CurrentContext, and pass the work on; they keep no state of their own.
 * Names without an operation here get a fixed empty answer, which setRow can replace in the copy.
 * So the order is addTo, then setRow, then the making of the context, which takes the services by
 * value. loadArchive can leave the script's thread: its check runs on a worker and its answer
 * returns to the main thread.
 */
#include "runtime/context/native_table.h"

#include <memory>
#include <string>

#include "runtime/context/native_context.h"
#include "runtime/context/runtime_services.h"
#include "runtime/context/script_requests.h"
#include "runtime/core/current_context.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/page_areas.h"
#include "runtime/core/logger.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/script/timers.h"
#include "runtime/core/util/async_task.h"
#include "runtime/core/util/base64.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/core/util/text_encoding.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/text/font_cache.h"
#include "runtime/web/http/resource_cache.h"
#include "runtime/scripts/builtin_scripts.h"
#include "runtime/web/dom/dom_node.h"
#include "runtime/web/fs/file_system.h"
#include "runtime/web/image/image_class.h"

namespace velto {

namespace {

// Every row has the engine's callback signature; `this` is never used.
#define VELTO_ROW(name)                                                                            \
    JSValueRef name(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], \
                    JSValueRef*)

// Arguments are read through ScriptArgs (missing ones as undefined, throwing conversions as
// undefined's).
#define ARGS const ScriptArgs args{ctx, argc, argv}

JSValueRef undefined(JSContextRef ctx) { return JsUtil::makeUndefined(ctx); }
JSValueRef number(JSContextRef ctx, double d) { return JsUtil::makeNumber(ctx, d); }
JSValueRef string(JSContextRef ctx, std::string_view s) { return makeJsStringFromStd(ctx, s); }

// Null when no context is current. Rows look it up at every call instead of keeping it, and test
// it, so a script call without a context gets an empty answer.
NativeContext* context() { return CurrentContext::context(); }

// The context holds the timers as the interface TimersService, while add and remove are called on
// Timers. When the services table made another implementation the cast gives null: addTimer then
// answers 0 and removeTimer does nothing.
Timers* timers() {
    NativeContext* c = context();
    return c ? dynamic_cast<Timers*>(c->timers()) : nullptr;
}

// ---- rows with their own operation ----

VELTO_ROW(getVersion) { return string(ctx, NativeTable::kVersion); }
VELTO_ROW(loglevel) { return undefined(ctx); }
VELTO_ROW(reload) {
    ARGS;
    // The request only raises a flag that the next tick reads, so the calling script runs on to
    // its end before the page is reloaded.
    if (NativeContext* c = context()) c->requestReload(args.string(0));
    return undefined(ctx);
}
VELTO_ROW(enableConsole) {
    ARGS;
    // The engine is found from the calling script context, not from the current NativeContext, so
    // the call acts on the engine whose script made it.
    if (ScriptEngine* engine = ScriptEngine::fromContext(ctx)) engine->enableConsole(args.boolean(0));
    return undefined(ctx);
}
// Archives reach this row from downloads (a page's archives, sub-packages): one opens only when
// every entry reads whole, and a downloaded sub-package that does not open leaves the
// sub-package root, so that the next call downloads it again. That check inflates every entry,
// seconds for a large archive: given a callbacks object (with "onSuccess" or "onError") as the
// second argument, it runs on a worker of the task pool and the answer comes in a later frame,
// "onSuccess" with no argument once the archive has joined the packages, or "onError" with why
// it was refused; the frame loop goes on meanwhile. Any other object as the second argument is
// the older, blocking form: the answer is returned, and the object receives why an archive was
// refused as its "reason".
struct LoadArchiveTask {
    // A copy of the path, because the worker reads it after the row has returned.
    std::string path;
    // The reference keeps the script's object alive while the worker runs. Its functions are
    // called in complete, on the main thread.
    ObjectRef<BoundObject> callbacks;
    // Written with why by run on the worker and read by complete afterwards; the two steps follow
    // each other, so neither field has a lock.
    bool opened = false;
    std::string why;

    // Worker side: it touches path, opened and why and leaves callbacks alone, because calls into
    // the script belong to the main thread.
    void run() { opened = FileUtils::openCheckedPackage(path, &why); }
    // On the main thread, where the sub-package downloads put their files.
    void complete() {
        if (opened) {
            BoundObject::callEvent(callbacks.get(), kIgnoreResult, InternedNames::kOnSuccess, 0, nullptr).release();
            return;
        }
        // The file goes before onError is called, so a callback that asks for the same sub-package
        // again at once no longer finds the refused file.
        FileSystem::removeFromSubpackRoot(path);
        ScriptValue reason = ScriptValue::fromString(std::string_view(why));
        BoundObject::callEvent(callbacks.get(), kIgnoreResult, InternedNames::kOnError, 1, &reason).release();
    }
};

// Decides which form of loadArchive a script meant. Undefined and other non-objects answer false
// before any property is read, and a member that is no function does not count: {onSuccess: 1}
// selects the blocking form and is then the object that receives "reason".
bool hasFunction(JSContextRef ctx, JSValueRef value, const char* name) {
    if (!JsUtil::isObject(ctx, value)) return false;
    JsHandle member = JsHandle(ctx, value).getProperty(name);
    return JsUtil::isFunction(ctx, member.value);
}

// Two questions choose the path: whether the file is the page's own, and whether the second
// argument carries a callback. With a callback the row returns undefined at once and the result
// comes through the object; without one it returns true or false. A file that is not the page's
// own gets its refusal in the same form as a failed archive, so a script needs no separate
// handling for it.
VELTO_ROW(loadArchive) {
    ARGS;
    const std::string path = args.string(0);
    // Only the page's own files open as archives (its downloads, the sub-package root, its
    // package's folder): any other file is refused as an archive that did not open is, without
    // being read or removed.
    const bool mine = PageAreas::allows(path, "loadArchive");
    // Empty when the path is allowed. The path is cut to 300 bytes before it is made printable, so
    // a very long argument cannot swell the message.
    const std::string refusal = mine ? std::string() : "archive " + FileUtils::printableName(path.substr(0, 300)) +
                                                          " refused: it is not one of the game's files";
    // One of the two functions is enough: an object with just onError still gets the form that
    // does not block.
    if (argc > 1 && (hasFunction(ctx, argv[1], "onSuccess") || hasFunction(ctx, argv[1], "onError"))) {
        if (!mine) {
            // The arguments are valid for the length of this call, and the posted function runs
            // after it, so the object is retained here and the message is copied into the
            // function.
            ObjectRef<BoundObject> callbacks = retainObjectValue(ctx, argv[1]);
            // In a later frame, as every answer of this form.
            AsyncTaskPool::postToMainThread([callbacks, refusal] {
                ScriptValue reason = ScriptValue::fromString(std::string_view(refusal));
                BoundObject::callEvent(callbacks.get(), kIgnoreResult, InternedNames::kOnError, 1, &reason).release();
            });
            return undefined(ctx);
        }
        // A plain pointer, because the pool passes tasks on as void*. Ownership goes to the pool's
        // functions: the first takes the task into a unique_ptr, which frees it once complete
        // returns, and the last deletes a task directly. Both must not run for the same task, or
        // it would be deleted twice.
        auto* task = new LoadArchiveTask{path, retainObjectValue(ctx, argv[1]), false, {}};
        AsyncTaskPool::post(
            [](void* t) {
                std::unique_ptr<LoadArchiveTask> done(static_cast<LoadArchiveTask*>(t));
                done->complete();
            },
            task, [task] { task->run(); }, [](void* t) { delete static_cast<LoadArchiveTask*>(t); });
        return undefined(ctx);
    }
    // Starts as the refusal, which is final for a foreign path. For the page's own file it starts
    // empty and openCheckedPackage is given it to fill in.
    std::string why = refusal;
    // The order of the test matters: a foreign path stops at mine, so the file is never opened.
    if (mine && FileUtils::openCheckedPackage(path, &why)) return JsUtil::makeBool(ctx, true);
    if (mine) FileSystem::removeFromSubpackRoot(path);
    // Reached after a failure only; on success the row has returned and the script's object is
    // left without a "reason" from this call.
    if (argc > 1 && JsUtil::isObject(ctx, argv[1]))
        JsHandle(ctx, argv[1]).setProperty("reason", makeJsStringFromStd(ctx, why));
    return JsUtil::makeBool(ctx, false);
}
VELTO_ROW(onNetworkStatusChange) {
    nativeLog(LogError, "VeltoNative::onNetworkStatusChange");
    return undefined(ctx);
}
VELTO_ROW(getNetworkType) {
    nativeLog(LogError, "VeltoNative::getNetworkType");
    return string(ctx, "");
}
VELTO_ROW(vibrate) {
    ARGS;
    (void)args.int32(0);
    nativeLog(LogError, "VeltoNative::vibrate");
    return undefined(ctx);
}
// The second argument picks the direction: true encodes text to base64, false decodes it.
VELTO_ROW(btoa_atob) {
    ARGS;
    return string(ctx, NativeTable::base64Latin1(args.string(0), args.boolean(1)));
}
VELTO_ROW(require) {
    ARGS;
    if (ScriptEngine* engine = ScriptEngine::fromContext(ctx)) engine->require(args.string(0));
    return undefined(ctx);
}
VELTO_ROW(requireSource) {
    ARGS;
    ScriptEngine* engine = ScriptEngine::fromContext(ctx);
    if (!engine) return undefined(ctx);
    ScriptValue result = engine->evaluateWithResult(args.string(0), args.string(1));
    // The script value is made before result is released, since release gives up what result
    // holds. A null value is answered as undefined below.
    JSValueRef value = result.toJsValue(ctx);
    result.release();
    return value ? value : undefined(ctx);
}
VELTO_ROW(gc) {
    if (ScriptEngine* engine = ScriptEngine::fromContext(ctx)) engine->collectGarbage();
    return undefined(ctx);
}
VELTO_ROW(uncaughtPromise) {
    ARGS;
    // Both arguments go over unconverted, because a promise can be rejected with any script value,
    // not just with text.
    if (ScriptEngine* engine = ScriptEngine::fromContext(ctx)) engine->reportUnhandledRejection(args.raw(0), args.raw(1));
    return undefined(ctx);
}

VELTO_ROW(getWindowInnerWidth) { return number(ctx, ScreenAdapter::getWindowInnerWidth()); }
VELTO_ROW(getWindowInnerHeight) { return number(ctx, ScreenAdapter::getWindowInnerHeight()); }
// The canvas style rows keep no copy of what they set: setters and getters meet in ScreenAdapter's
// static functions, so these rows work without a current context.
VELTO_ROW(setCanvasStyleLeft) {
    ARGS;
    ScreenAdapter::setStyleLeft(args.int32(0));
    return undefined(ctx);
}
VELTO_ROW(setCanvasStyleTop) {
    ARGS;
    ScreenAdapter::setStyleTop(args.int32(0));
    return undefined(ctx);
}
VELTO_ROW(setCanvasStyleWidth) {
    ARGS;
    ScreenAdapter::setStyleWidth(args.int32(0));
    return undefined(ctx);
}
VELTO_ROW(setCanvasStyleHeight) {
    ARGS;
    ScreenAdapter::setStyleHeight(args.int32(0));
    return undefined(ctx);
}
VELTO_ROW(getCanvasStyleTop) { return number(ctx, ScreenAdapter::getStyleTop()); }
VELTO_ROW(getCanvasStyleLeft) { return number(ctx, ScreenAdapter::getStyleLeft()); }
VELTO_ROW(getCanvasStyleWidth) { return number(ctx, ScreenAdapter::getStyleWidth()); }
VELTO_ROW(getCanvasStyleHeight) { return number(ctx, ScreenAdapter::getStyleHeight()); }
VELTO_ROW(setCanvasStyleTransform) {
    ARGS;
    ScreenAdapter::setStyleTransform(args.float32(0), args.float32(1), args.float32(2), args.float32(3), args.float32(4), args.float32(5));
    return undefined(ctx);
}
VELTO_ROW(getDevicePixelRatio) { return number(ctx, ScreenAdapter::getContentScale()); }
VELTO_ROW(nrSetCanvasScaleFactor) {
    ARGS;
    ScreenAdapter::setCanvasScale(args.float32(0), args.float32(1), args.float32(2));
    return undefined(ctx);
}
VELTO_ROW(getOption) {
    ARGS;
    const std::string key = args.string(0);
    // Asking contains first keeps two cases apart: an option that was never set answers null,
    // while one set to empty text answers "".
    if (!RuntimeOptions::contains(key)) return JsUtil::makeNull(ctx);
    return string(ctx, RuntimeOptions::get(key, ""));
}

VELTO_ROW(addTimer) {
    ARGS;
    // Can be null, which is why the reference is dropped under a test below. It must be dropped on
    // every path, also when there is no timer service to take the callback.
    JsFunctionRef* callback = JsFunctionRef::fromJsValue(ctx, args.raw(0));
    const uint32_t delay = args.uint32(1);
    const bool repeat = args.boolean(2);
    // Stays 0 when there is no timer service, so the script still gets a number.
    uint32_t id = 0;
    // The delay is read unsigned and handed on signed: values up to 2147483647 pass unchanged,
    // larger ones turn negative, as 4294967295 becomes -1.
    if (Timers* t = timers()) id = t->add(repeat, int32_t(delay), callback);
    if (callback) callback->dropRef();  // the call's reference; the timer holds its own
    return number(ctx, id);
}
VELTO_ROW(removeTimer) {
    ARGS;
    if (Timers* t = timers()) t->remove(args.uint32(0));
    return undefined(ctx);
}
VELTO_ROW(setFrameRate) {
    ARGS;
    // A whole number of frames a second; rates below one are ignored.
    const int32_t fps = args.int32(0);
    // The test also keeps the division from meeting zero. A rate of 60 becomes an interval of
    // about 0.0167 seconds; the longest interval that can be asked for is 1 second, at a rate of
    // 1.
    if (fps >= 1) {
        if (NativeContext* c = context()) c->setAnimationInterval(1.0 / fps);
    }
    return undefined(ctx);
}
VELTO_ROW(performanceNow) {
    NativeContext* c = context();
    // The clock is the context's own Performance object, so times from different contexts must not
    // be compared. Without a context the answer is 0.
    return number(ctx, c ? c->performance().now() : 0.0);
}
VELTO_ROW(log) {
    ARGS;
    const uint32_t level = args.uint32(0);
    // Levels 0 to 3 are logged and larger ones are dropped silently. Because the level is
    // unsigned, this one comparison covers the whole range.
    if (level <= 3) logJs(int(level), args.string(1));
    return undefined(ctx);
}
VELTO_ROW(sendInfoToPlugin) {
    ARGS;
    ExternalInterface::callFromScript(args.string(0));
    return undefined(ctx);
}
VELTO_ROW(capability) {
    ARGS;
    // The comparison is exact and case counts: "Promise" answers true, "promise" and any other
    // name answer false.
    return JsUtil::makeBool(ctx, args.string(0) == "Promise");
}
VELTO_ROW(sendFpsLog) {
    ARGS;
    if (NativeContext* c = context()) c->sendFpsLog(args.string(0), int(args.uint32(1)));
    return undefined(ctx);
}

// A font value's local copy, as the context's resource cache names it ("" without a network).
std::string fontLocalPath(std::string_view value) {
    // Passed to FontFace as a function, so the font code can resolve a value without knowing the
    // context or the network. A value the cache cannot resolve gives "" as well.
    NativeContext* c = context();
    if (!c || !c->network()) return "";
    CacheLookupResult found;
    return c->network()->cache().getCachePath(value, &found) ? found.path : std::string();
}

// (font, text, size, bold, italic): the line height of the font; the text takes no part.
VELTO_ROW(getTextHeight) {
    ARGS;
    FontFace face;
    face.setFamilyOrPath(args.string(0), fontLocalPath);
    // The script's order differs from textHeight's: the size is argument 2 and comes last here,
    // bold and italic are arguments 3 and 4 and come first. Argument 1, the text, is never read.
    return number(ctx, face.textHeight(args.boolean(3), args.boolean(4), args.float32(2)));
}

// ---- rows whose service arrives with a later module: the empty answer of that service ----

VELTO_ROW(answerUndefined) { return undefined(ctx); }
VELTO_ROW(answerEmptyText) { return string(ctx, ""); }
VELTO_ROW(answerNull) { return JsUtil::makeNull(ctx); }
VELTO_ROW(answerFalse) { return JsUtil::makeBool(ctx, false); }
VELTO_ROW(answerZero) { return number(ctx, 0); }
VELTO_ROW(answerEmptyJsonObject) { return string(ctx, "{}"); }
VELTO_ROW(answerEmptyJsonList) { return string(ctx, "[]"); }
VELTO_ROW(answerBrightness) { return number(ctx, 1.0); }
// One string with two numbers and a comma, not an array or an object; a callback that takes over
// such a row has to keep this form for scripts that split it.
VELTO_ROW(answerOrigin) { return string(ctx, "0,0"); }
// JSON as text, with both members present but empty, so a script that parses it can read name and
// path without testing for them.
VELTO_ROW(answerNoFont) { return string(ctx, "{\"name\":\"\",\"path\":\"\"}"); }
// The canvas belongs to the current context.
VELTO_ROW(createCanvas) {
    NativeContext* c = context();
    // The host is null without a context, and also when the context's services make none;
    // createCanvasRow is called either way and gives the answer.
    return createCanvasRow(ctx, argc, argv, c ? c->canvasHost() : nullptr);
}

#undef VELTO_ROW
#undef ARGS

// The whole table: the rows of the DOM and of images are theirs, which this layer sees.
constexpr JsFunctionEntry kRows[] = {
    {"getUserAgent", answerEmptyText},            // 0  (device services)
    {"getPlatform", answerEmptyText},             // 1
    {"getSystemInfo", answerEmptyJsonObject},     // 2
    {"getVersion", getVersion},                   // 3
    {"loglevel", loglevel},                       // 4
    {"reload", reload},                           // 5
    {"alert", answerUndefined},                   // 6  (alerts)
    {"enableConsole", enableConsole},             // 7
    {"loadArchive", loadArchive},                 // 8
    {"setKeepScreenOn", answerUndefined},         // 9  (device services)
    {"getBatteryInfo", answerUndefined},          // 10
    {"setClipboardData", answerFalse},            // 11
    {"getClipboardData", answerEmptyText},        // 12
    {"onNetworkStatusChange", onNetworkStatusChange},  // 13
    {"getNetworkType", getNetworkType},           // 14
    {"setScreenBrightness", answerUndefined},     // 15 (device services)
    {"getScreenBrightness", answerBrightness},    // 16
    {"startSensor", answerUndefined},             // 17 (sensors)
    {"stopSensor", answerUndefined},              // 18
    {"vibrate", vibrate},                         // 19
    {"btoa_atob", btoa_atob},                     // 20
    {"require", require},                         // 21
    {"requireSource", requireSource},             // 22
    {"gc", gc},                                   // 23
    {"uncaughtPromise", uncaughtPromise},         // 24
    {"getWindowInnerWidth", getWindowInnerWidth},    // 25
    {"getWindowInnerHeight", getWindowInnerHeight},  // 26
    {"setCanvasStyleLeft", setCanvasStyleLeft},      // 27
    {"setCanvasStyleTop", setCanvasStyleTop},        // 28
    {"setCanvasStyleWidth", setCanvasStyleWidth},    // 29
    {"setCanvasStyleHeight", setCanvasStyleHeight},  // 30
    {"getCanvasStyleTop", getCanvasStyleTop},        // 31
    {"getCanvasStyleLeft", getCanvasStyleLeft},      // 32
    {"getCanvasStyleWidth", getCanvasStyleWidth},    // 33
    {"getCanvasStyleHeight", getCanvasStyleHeight},  // 34
    {"setCanvasStyleTransform", setCanvasStyleTransform},  // 35
    {"getDevicePixelRatio", getDevicePixelRatio},    // 36
    {"createCanvas", createCanvas},                  // 37 (DOM)
    {"getContext", getContextRow},                   // 38
    {"nrSetCanvasScaleFactor", nrSetCanvasScaleFactor},  // 39
    {"getOption", getOption},                        // 40
    {"setFrameRate", setFrameRate},                  // 41
    {"loadResource", ScriptRequests::loadResource},          // 42 (requests)
    {"loadResourceSync", ScriptRequests::loadResourceSync},  // 43
    {"httpRequest", ScriptRequests::httpRequest},            // 44
    {"abortNetworkTask", ScriptRequests::abortNetworkTask},  // 45
    {"readResource", ScriptRequests::readResource},          // 46
    {"addTimer", addTimer},                          // 47
    {"removeTimer", removeTimer},                    // 48
    {"performanceNow", performanceNow},              // 49
    {"log", log},                                    // 50
    {"sendInfoToPlugin", sendInfoToPlugin},          // 51
    {"localStorageGetItemKeyList", answerEmptyJsonList},  // 52 (web storage)
    {"localStorageSetItem", answerUndefined},        // 53
    {"localStorageGetItem", answerNull},             // 54
    {"localStorageRemoveItem", answerUndefined},     // 55
    {"localStorageClear", answerUndefined},          // 56
    {"sessionStorageSetItem", answerUndefined},      // 57
    {"sessionStorageGetItem", answerNull},           // 58
    {"sessionStorageRemoveItem", answerUndefined},   // 59
    {"sessionStorageClear", answerUndefined},        // 60
    {"capability", capability},                      // 61
    {"sendFpsLog", sendFpsLog},                      // 62
    {"nrInit", answerUndefined},                     // 63 (native display list)
    {"nrSetRenderMode", answerUndefined},            // 64
    {"nrResize", answerUndefined},                   // 65
    {"nrUpdate", answerUndefined},                   // 66
    {"nrUpdateCallbackList", answerUndefined},       // 67
    {"nrRender", answerUndefined},                   // 68
    {"nrRenderDisplayObject", answerUndefined},      // 69
    {"nrRenderDisplayObject2", answerUndefined},     // 70
    {"nrSendTextFieldData", answerUndefined},        // 71
    {"nrLocalToGlobal", answerOrigin},               // 72
    {"nrGlobalToLocal", answerOrigin},               // 73
    {"nrGetPixels", answerUndefined},                // 74
    {"nrActiveBuffer", answerUndefined},             // 75
    {"nrSetCustomFont", answerUndefined},            // 76
    {"nrGetTextFieldWidth", answerZero},             // 77
    {"nrGetTextFieldHeight", answerZero},            // 78
    {"nrGetTextWidth", answerZero},                  // 79
    {"nrGetTextHeight", answerZero},                 // 80
    {"toDataUrl", ImageRows::toDataUrl},             // 81 (images)
    {"saveToFile", ImageRows::saveToFile},           // 82
    {"gameLoadFont", answerNoFont},                  // 83 (fonts)
    {"getTextHeight", getTextHeight},                // 84
};
// Adding or removing a row without changing kRowCount stops the build. The numbers beside the rows
// are their positions from 0, so the last one, 84, means 85 rows.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == NativeTable::kRowCount);

}  // namespace

// Points at the constant table itself, with kRowCount entries and no end marker. Replacements made
// through setRow do not show here.
const JsFunctionEntry* NativeTable::rows() { return kRows; }

// A fresh copy at each call, so changing the rows of one services table affects neither kRows nor
// another table.
std::vector<JsFunctionEntry> NativeTable::rowList() { return {std::begin(kRows), std::end(kRows)}; }

// Overwrites the timers, builtinScripts and coreRows entries and leaves the others as they are.
// Rows replaced earlier through setRow are lost, because the whole list is assigned anew.
void NativeTable::addTo(RuntimeServices& services) {
    services.timers = [](NativeContext*) { return std::make_unique<Timers>(); };
    services.builtinScripts = [](NativeContext* c) {
        // Both functions keep the plain context pointer, so the BuiltinScripts object must not be
        // used after its context is gone. A null context is tolerated: errors are then dropped and
        // nothing is evaluated.
        return std::make_unique<BuiltinScripts>(
            [c](std::string_view error) {
                if (!c) return;
                // The host hears a load error as it hears one of the entry page: a JSON record.
                c->reportLoadError(
                    JsonObject().add("url", "velto://native/scripts").add("code", -1).add("msg", error).text());
            },
            [c](std::string_view source, std::string_view url) {
                // The engine is looked up when a script is to run, not when this function is made,
                // because the context may not have its engine yet or may have let it go on stop.
                // Without one the source is skipped.
                if (ScriptEngine* engine = c ? c->scriptEngine() : nullptr) engine->evaluate(source, url, 0);
            });
    };
    services.script.coreRows = rowList();
}

// Replaces the callback of an existing row and keeps its name and position. An unknown name adds
// nothing and answers false, so the caller can notice a misspelt one. It works on the copy in
// services and therefore needs addTo to have run first.
bool NativeTable::setRow(RuntimeServices& services, std::string_view name, JSObjectCallAsFunctionCallback callback) {
    for (JsFunctionEntry& row : services.script.coreRows) {
        // The null test comes first because comparing a string_view with a null char pointer is
        // undefined.
        if (row.name && name == row.name) {
            row.callback = callback;
            return true;
        }
    }
    return false;
}

// Converts between UTF-8 text and base64 of Latin-1 bytes, where one character up to U+00FF stands
// for one byte. Encoding "é", the UTF-8 bytes C3 A9, gives the code point E9, the single byte E9
// and the text "6Q=="; decoding "6Q==" goes the same way back.
std::string NativeTable::base64Latin1(std::string_view text, bool encode) {
    if (!encode) {
        const std::string bytes = base64DecodeToString(text);
        std::string out;
        // A byte becomes at most two bytes of UTF-8, so the output never has to grow beyond this.
        out.reserve(bytes.size() * 2);
        // Read as unsigned char: with a signed char, bytes from 0x80 up would be negative and pass
        // the ASCII test below.
        for (unsigned char b : bytes) {
            if (b < 0x80) {
                out += char(b);
            } else {
                // The two-byte form of UTF-8: the upper two bits go into the first byte, the lower
                // six into the second. For E9 that is C0 | 3 = C3 and 80 | 29 = A9.
                out += char(0xC0 | (b >> 6));
                out += char(0x80 | (b & 0x3F));
            }
        }
        return out;
    }
    std::string bytes;
    bytes.reserve(text.size());
    // The loop has no step of its own: decodeUtf8 moves i past the sequence it has read.
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = decodeUtf8(text, i);
        // One character beyond Latin-1 empties the whole answer rather than being skipped: "a€"
        // gives "", since € is U+20AC. A caller cannot tell this from the encoding of empty text.
        if (cp > 0xFF) return "";  // U+FFFD of an invalid sequence included
        bytes += char(cp);
    }
    return base64EncodeToString(bytes);
}

}  // namespace velto
