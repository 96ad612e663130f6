#include "runtime/context/script_requests.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "runtime/context/native_context.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/current_context.h"
#include "runtime/core/files/byte_buffer.h"
#include "runtime/core/files/file_holds.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/page_areas.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/core/util/async_task.h"
#include "runtime/web/http/http_task.h"
#include "runtime/web/http/request_info.h"
#include "runtime/web/http/resource_cache.h"

namespace velto {

namespace {

void callEvent(BoundObject* target, int interned, size_t count, const ScriptValue* args) {
    if (target) BoundObject::callEvent(target, kIgnoreResult, interned, count, args).release();
}

void callMethod(BoundObject* target, const char* name, size_t count, const ScriptValue* args) {
    if (target) BoundObject::callMethod(target, kIgnoreResult, name, count, args).release();
}

NetworkService* networkService() {
    NativeContext* c = CurrentContext::context();
    return c ? c->network() : nullptr;
}

// A string gives its UTF-8 bytes up to the first NUL, typed data all of its bytes, the rest none.
void fillBody(JSContextRef ctx, JSValueRef value, ByteBuffer& body) {
    if (!value) return;
    if (JSValueIsString(ctx, value)) {
        std::string s = JsUtil::toStdString(ctx, value);
        body.assign(s.data(), strnlen(s.data(), s.size()));
        return;
    }
    if (!JSValueIsObject(ctx, value)) return;
    TypedArrayView view(ctx, value);
    if (view.kind != TypedArrayView::kOther && view.data && view.byteLength > 0)
        body.assign(view.data, view.byteLength);
}

enum class Submit { Async, Sync };

// Steps 1 to 4 of a request from the long argument form (url, method, headers, body, binary,
// callbacks, timeout). Returns the request id, or -1 when nothing went out as an async request.
// readInPlace: the caller reads the body from the file it is given, where it lies.
double submitRequest(const ScriptArgs& args, bool plainGet, Submit how, bool readInPlace = false) {
    JSContextRef ctx = args.context();
    ObjectRef<BoundObject> callbacks = retainObjectValue(ctx, args.raw(5));
    if (!callbacks) return -1;
    auto request = std::make_unique<RequestInfo>();
    request->url = args.string(0);
    // The method converts as any string argument does: a missing or non-string method is its
    // string form ("undefined"), an unknown method like any other.
    const std::string method = args.string(1);
    request->type = ScriptRequests::requestType(method, plainGet);
    // Any other method (type 7) is sent as itself. Only a plain token can be a method: anything
    // else could rewrite the request line, so it goes out as a GET and is logged.
    if (request->type == RequestInfo::kOther) {
        const bool token = !method.empty() && method.size() <= 32 &&
                           method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                    "0123456789!#$%&'*+-.^_`|~") == std::string::npos;
        if (token) {
            for (char c : method) request->method += char(std::toupper(static_cast<unsigned char>(c)));
        } else {
            nativeLog(LogWarning, "httpRequest: \"%s\" is not a method; sent as GET", method.c_str());
        }
    }
    if (std::optional<std::string> headers = args.stringIfString(2)) parseHeaderText(*request, *headers);
    // The body's bytes are copied at once, so a later argument's valueOf cannot reach them.
    fillBody(ctx, args.raw(3), request->body);
    request->rawData = args.boolean(4);
    request->timeout = args.uint32(6);
    request->readInPlace = readInPlace;

    NetworkService* service = networkService();
    if (!service) return -1;
    auto listener = std::make_unique<HttpRequestListener>(request->url, callbacks.get());
    if (how == Submit::Sync) {
        service->network().submitSync(std::move(request), std::move(listener));
        return -1;
    }
    const uint32_t id = service->submitAsync(std::move(request), std::move(listener));
    return id == Network::kNoRequestId ? -1 : double(id);
}

constexpr int32_t kDamagedStatus = 500;

// One readResource call: the file is read into content (on a worker when asynchronous), then the
// completion calls the script on the main thread.
struct ReadResourceTask {
    bool found = false;
    // A package entry that is there but cannot be read: its cause is logged, and the page hears
    // an error status, as from a server that failed to read the file.
    bool damaged = false;
    ByteBuffer content;
    ObjectRef<BoundObject> callbacks;
    std::string path;
    int mode = 0;
    std::string charset;
    // Not one of the page's files: nothing is read, and the page hears of a missing file.
    bool refused = false;
    // From the call until the file is read, so that the cache folder's bound leaves it.
    FileHold hold;

    void run() {
        if (!refused) {
            found = FileUtils::isFileExist(path);
            if (found) content = FileUtils::getFileData(path, mode == 1, charset, &damaged);
        }
        hold.release();
    }

    void complete() {
        if (damaged) {
            ScriptValue status = ScriptValue::number(kDamagedStatus);
            callEvent(callbacks.get(), InternedNames::kOnError, 1, &status);
            return;
        }
        if (!found) {
            // The page hears the cause too: a load whose body is not there must not read as an
            // error of the server's answer.
            const std::string cause = refused ? "not a file of the page" : "no file at " + path;
            if (!refused) nativeLog(LogWarning, "readResource: %s", cause.c_str());
            ScriptValue args[2] = {ScriptValue::fromString(""), ScriptValue::fromString(std::string_view(cause))};
            callEvent(callbacks.get(), InternedNames::kOnError, 2, args);
            return;
        }
        // The file's bytes are let go before the script's copy is made: a large resource is held
        // once less at the peak.
        ScriptValue result;
        if (mode == 1) {
            const uint64_t size = content.size();
            result = ScriptValue::fromTypedData(ScriptValueType::ArrayBuffer, content.release(), size, true);
        } else if (content.isEmpty()) {
            result = ScriptValue::fromString(static_cast<const char*>(nullptr));
        } else {
            // Every byte, NULs included: a text file is not a C string.
            result = ScriptValue::fromBytes(reinterpret_cast<const char*>(content.data()), size_t(content.size()));
            content.free();
        }
        callEvent(callbacks.get(), InternedNames::kOnSuccess, 1, &result);
    }
};

}  // namespace

// ---- the listener ----------------------------------------------------------------------------

HttpRequestListener::HttpRequestListener(std::string url, BoundObject* callbacks)
    : url_(std::move(url)), callbacks_(callbacks) {}

HttpRequestListener::~HttpRequestListener() = default;

void HttpRequestListener::onSuccess(const std::string& url, const std::string& path) {
    // The URL that delivered the body (the last of its redirects), under which the cache keeps it.
    ScriptValue args[2] = {ScriptValue::fromString(std::string_view(url.empty() ? url_ : url)),
                           ScriptValue::fromString(std::string_view(path))};
    callEvent(callbacks_.get(), InternedNames::kOnSuccess, 2, args);
}

void HttpRequestListener::onSuccessData(const std::string&, const uint8_t* data, uint64_t length,
                                        bool rawData) {
    ScriptValue args[2];
    args[0] = ScriptValue::fromString(std::string_view(url_));
    if (rawData) {
        args[1] = ScriptValue::fromTypedData(ScriptValueType::ArrayBuffer, data, length);
    } else {
        // An empty body is the empty string, not null.
        args[1] = length ? ScriptValue::fromBytes(reinterpret_cast<const char*>(data), size_t(length))
                         : ScriptValue::fromString("");
    }
    callEvent(callbacks_.get(), InternedNames::kOnSuccess, 2, args);
}

void HttpRequestListener::onError(const std::string& record) {
    ScriptValue a = ScriptValue::fromString(std::string_view(record));
    callEvent(callbacks_.get(), InternedNames::kOnError, 1, &a);
}

void HttpRequestListener::onTimeout(const std::string& record) {
    ScriptValue a = ScriptValue::fromString(std::string_view(record));
    callMethod(callbacks_.get(), "onTimeout", 1, &a);
}

void HttpRequestListener::onHeader(const std::string& headersJson, int32_t status) {
    ScriptValue args[2] = {ScriptValue::fromString(std::string_view(headersJson)),
                           ScriptValue::number(status)};
    callMethod(callbacks_.get(), "onHeader", 2, args);
}

void HttpRequestListener::onAbort() { callMethod(callbacks_.get(), "onAbort", 0, nullptr); }

// ---- the rows --------------------------------------------------------------------------------

int32_t ScriptRequests::requestType(std::string_view method, bool plainGet) {
    auto is = [&](std::string_view name) {
        if (method.size() != name.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(method[i])) != name[i]) return false;
        return true;
    };
    if (is("get")) return plainGet ? RequestInfo::kGet : RequestInfo::kGetCached;
    if (is("head")) return RequestInfo::kHead;
    if (is("post")) return RequestInfo::kPost;
    if (is("put")) return RequestInfo::kPut;
    return RequestInfo::kOther;
}

JSValueRef ScriptRequests::loadResource(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                        const JSValueRef argv[], JSValueRef*) {
    const ScriptArgs args(ctx, argc, argv);
    if (args.count() == 2) {
        // The short form (url, callbacks): a cached GET that answers nothing but the file, which
        // its callers (sound, video, archives) read where it lies: the download bound, not the
        // bound of bodies held in memory.
        const JSValueRef longForm[7] = {args.raw(0), JsUtil::makeStringValue(ctx, "get"),
                                        JsUtil::makeStringValue(ctx, ""), JsUtil::makeStringValue(ctx, ""),
                                        JsUtil::makeBool(ctx, false), args.raw(1), JsUtil::makeNumber(ctx, 0)};
        submitRequest(ScriptArgs(ctx, 7, longForm), false, Submit::Async, true);
        return JsUtil::makeUndefined(ctx);
    }
    // Only the two forms exist: a call with any other count is no request.
    if (args.count() != 7) return JsUtil::makeUndefined(ctx);
    return JsUtil::makeNumber(ctx, submitRequest(args, false, Submit::Async));
}

JSValueRef ScriptRequests::loadResourceSync(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                            const JSValueRef argv[], JSValueRef*) {
    submitRequest(ScriptArgs(ctx, argc, argv), false, Submit::Sync);
    return JsUtil::makeUndefined(ctx);
}

JSValueRef ScriptRequests::httpRequest(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                       const JSValueRef argv[], JSValueRef*) {
    return JsUtil::makeNumber(ctx, submitRequest(ScriptArgs(ctx, argc, argv), true, Submit::Async));
}

JSValueRef ScriptRequests::abortNetworkTask(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                            const JSValueRef argv[], JSValueRef*) {
    const double id = ScriptArgs(ctx, argc, argv).number(0);
    if (id >= 0 && id < 4294967296.0) {
        if (NetworkService* service = networkService()) service->network().abortRequest(uint32_t(id));
    }
    return JsUtil::makeUndefined(ctx);
}

JSValueRef ScriptRequests::readResource(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                        const JSValueRef argv[], JSValueRef*) {
    const ScriptArgs args(ctx, argc, argv);
    ObjectRef<BoundObject> callbacks = retainObjectValue(ctx, args.raw(1));
    if (!callbacks) return JsUtil::makeUndefined(ctx);
    auto* task = new ReadResourceTask;
    task->callbacks = callbacks;
    task->path = args.string(0);
    task->mode = args.int32(2) == 1 ? 1 : 0;
    if (NetworkService* service = networkService()) {
        CacheLookupResult found;
        if (service->cache().getCachePath(task->path, &found)) {
            task->charset = service->cache().getCachedCharset(task->path);
            task->path = found.path;
        }
    }
    task->refused = !PageAreas::allows(task->path, "readResource");
    if (!task->refused) task->hold = FileHold(task->path);
    if (!args.boolean(3)) {
        task->run();
        task->complete();
        delete task;
        return JsUtil::makeUndefined(ctx);
    }
    AsyncTaskPool::post(
        [](void* t) {
            auto* read = static_cast<ReadResourceTask*>(t);
            read->complete();
            delete read;
        },
        task, [task] { task->run(); },
        [](void* t) { delete static_cast<ReadResourceTask*>(t); });
    return JsUtil::makeUndefined(ctx);
}

}  // namespace velto
