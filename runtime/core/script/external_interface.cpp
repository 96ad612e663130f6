#include "runtime/core/script/external_interface.h"

#include <rapidjson/document.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>

#include "port/base/value.h"
#include "port/dispatch/notification_center.h"
#include "port/dispatch/run_loop.h"
#include "runtime/core/current_context.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/util/async_task.h"
#include "runtime/core/util/json_reader.h"
#include "runtime/core/util/json_writer.h"

namespace velto {

namespace {

using HandlerRef = std::shared_ptr<const ExternalInterface::Handler>;

// Main thread only, as the host's registrations and the script's calls are.
std::map<std::string, HandlerRef, std::less<>>& registry() {
    static auto* r = new std::map<std::string, HandlerRef, std::less<>>;
    return *r;
}

std::atomic<bool> gDebugLogging{false};

}  // namespace

void ExternalInterface::setDebugLogging(bool on) { gDebugLogging = on; }

void ExternalInterface::notifyMirror(std::string_view op, std::string_view name, std::string_view value) {
    port::Dictionary info;
    info["op"] = port::Value(op);
    info["name"] = port::Value(name);
    info["value"] = port::Value(value);
    port::NotificationCenter::defaultCenter().post("VeltoExCall2017N2", port::Value(std::move(info)));
}

void ExternalInterface::registerHandler(std::string_view name, Handler handler) {
    std::string key(name);
    if (key.find('|') != std::string::npos) {
        nativeLog(LogWarning, "Warning: function name (%s) have illegal character", key.c_str());
        return;
    }
    notifyMirror("add", key, "");
    auto& r = registry();
    if (r.count(key)) nativeLog(LogWarning, "Warning: %s already exists.", key.c_str());
    r[key] = std::make_shared<const Handler>(std::move(handler));
}

void ExternalInterface::callNative(std::string_view name, std::string_view value) {
    auto& r = registry();
    auto it = r.find(name);
    if (it == r.end()) {
        std::string n(name);
        nativeLog(LogWarning, "%s is not found.", n.c_str());
        return;
    }
    notifyMirror("callnative", name, value);
    // The handler never runs inside its caller: it runs on the main queue, after the current
    // run-loop pass (so after the current frame), holding its own reference to the handler.
    port::MainLoop::main().post([handler = it->second, v = std::string(value)] {
        if (*handler) (*handler)(v);
    });
}

void ExternalInterface::callFromScript(std::string_view text) {
    rapidjson::Document doc;
    const JsonRead read = readJsonObject(text, doc);
    std::string name;
    std::string value;
    if (!read.ok()) {
        // The text is the script's and may carry secrets: only its length is logged.
        if (read.tooDeep())
            nativeLog(LogError, "ExternalInterface: message refused: %s (%zu bytes)", read.error.c_str(), text.size());
        else
            nativeLog(LogError, "ExternalInterface: message is not a JSON object (%zu bytes)", text.size());
        return;
    }
    // Read through a const view: its iterators compare unambiguously in C++20.
    const rapidjson::Value& message = doc;
    auto fn = message.FindMember("functionName");
    if (fn != message.MemberEnd() && fn->value.IsString())
        name.assign(fn->value.GetString(), fn->value.GetStringLength());
    auto v = message.FindMember("value");
    if (v != message.MemberEnd()) {
        if (v->value.IsString()) {
            value.assign(v->value.GetString(), v->value.GetStringLength());
        } else {
            // The page adapter always sends a string; anything else is passed on as its JSON.
            value = jsonToString(v->value);
        }
    }
    if (gDebugLogging) nativeLog(LogInfo, "External: ToNative -> %s(%zu bytes)", name.c_str(), value.size());
    if (name.empty()) {
        nativeLog(LogError, "ExternalInterface: length of functionName is 0.");
        return;
    }
    callNative(name, value);
}

void ExternalInterface::sendState(std::string_view stateName) {
    callNative("@onState", JsonObject().add("state", stateName).text());
}

void ExternalInterface::sendLoadError(std::string_view text) {
    if (text.empty()) return;
    rapidjson::Document doc;
    if (!readJsonObject(text, doc).ok()) {
        nativeLog(LogError, "ExternalInterface: load error is not a JSON object (%zu bytes)", text.size());
        return;
    }
    // The code is read as an integer; a value outside 32 bits is clamped rather than wrapped.
    double code = 0;
    const rapidjson::Value& error = doc;
    auto c = error.FindMember("code");
    if (c != error.MemberEnd()) {
        if (c->value.IsNumber()) {
            code = c->value.GetDouble();
        } else if (c->value.IsString()) {
            code = std::strtod(c->value.GetString(), nullptr);
        }
    }
    if (!(code == code)) code = 0;
    if (code > 2147483647.0) code = 2147483647.0;
    if (code < -2147483648.0) code = -2147483648.0;
    JsonObject record;
    record.add("error", "load");
    auto u = error.FindMember("url");
    if (u != error.MemberEnd()) {
        record.add("url", u->value);
    } else {
        record.addNull("url");
    }
    record.add("code", std::to_string(int(code)));  // "%d"
    // Why the load failed, when the loader knew more than the status (a body cut short or not
    // what its coding says still has the server's status, or none).
    auto cause = error.FindMember("error");
    if (cause != error.MemberEnd() && cause->value.IsString() && cause->value.GetStringLength() > 0)
        record.add("cause", std::string_view(cause->value.GetString(), cause->value.GetStringLength()));
    callNative("@onError", record.text());
}

std::string ExternalInterface::scriptMessage(std::string_view name, std::string_view value) {
    return JsonObject().add("functionName", name).add("value", value).text();
}

std::string ExternalInterface::globalEventText(std::string_view cmd, const std::string_view* data) {
    // The data is raw JSON: the senders are the runtime's own services, with JSON they wrote
    // themselves. The fixed layout (a space after the first colon) is what scripts receive.
    std::string text = "{\"cmd\": " + jsonQuote(cmd);
    if (data) {
        text += ",\"data\":";
        text.append(*data);
    }
    text += '}';
    return text;
}

void ExternalInterface::callJs(std::string_view name, std::string_view value, ScriptHost* context) {
    notifyMirror("calljs", name, value);
    AsyncTaskPool::postToMainThread([n = std::string(name), v = std::string(value), context] {
        deliverToScript(n, v, context);
    });
}

void ExternalInterface::deliverToScript(std::string_view name, std::string_view value, ScriptHost* context) {
    if (context && context->debugMode()) {
        std::string n(name);
        nativeLog(LogInfo, "External: ToJS -> %s(%zu bytes)", n.c_str(), value.size());
    }
    std::string message = scriptMessage(name, value);
    BoundObject* core = context ? context->coreObject() : nullptr;
    if (!core) {
        nativeLog(LogWarning, "ExternalInterface is unregistered");
        return;
    }
    ScriptValue arg = ScriptValue::fromString(message);
    ScriptValue result = BoundObject::callMethod(core, ScriptValueType::Undefined, "invokeCallback", 1, &arg);
    result.release();
}

void ExternalInterface::sendGlobalEvent(std::string_view cmd) {
    deliverToScript("RTGlobalEvent", globalEventText(cmd, nullptr), CurrentContext::host());
}

void ExternalInterface::sendGlobalEvent(std::string_view cmd, std::string_view data) {
    deliverToScript("RTGlobalEvent", globalEventText(cmd, &data), CurrentContext::host());
}

void ExternalInterface::sendJsError(std::string_view text) { callNative("@onJSError", text); }

void ExternalInterface::reset() {
    notifyMirror("reset", "", "");
    registry().clear();
}

bool ExternalInterface::isRegistered(std::string_view name) { return registry().count(name) != 0; }
size_t ExternalInterface::handlerCount() { return registry().size(); }

}  // namespace velto
