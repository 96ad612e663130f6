#pragma once
// ExternalInterface: the named-message channel between the game's scripts and the host
// application. The host registers handlers by name; scripts and the runtime ("@onJSError",
// "@onState", "@onError", "@enableConsole") call them, always later on the main queue, never
// inside the caller. Called by the host, the script engine and the velto_native table; calls the
// main loop (port/dispatch) and the notification centre for the "VeltoExCall2017N2" mirror.
// The host-to-script direction goes through the main-thread callback list to the page adapter's
// "invokeCallback", inside the frame; global events reach the script the same way, at once.
#include <functional>
#include <string>
#include <string_view>

namespace velto {

class ScriptHost;

class ExternalInterface {
public:
    using Handler = std::function<void(const std::string& value)>;

    // Registers (or replaces) the handler for name; a name with "|" is refused.
    static void registerHandler(std::string_view name, Handler handler);
    // Calls the host handler for name with value, posted to the main queue.
    static void callNative(std::string_view name, std::string_view value);
    // A script's message: JSON {"functionName": ..., "value": ...}.
    static void callFromScript(std::string_view text);
    static void sendState(std::string_view stateName);
    // text is a JSON object with "url" and "code" (written by the loaders), and "error", the
    // failure's cause, when the loader has one: the host hears it as "cause".
    static void sendLoadError(std::string_view text);
    static void sendJsError(std::string_view text);
    // Host to script: the message waits in the main-thread callback list and the frame's drain
    // delivers it (so a paused player holds it, and a stopped one drops it).
    static void callJs(std::string_view name, std::string_view value, ScriptHost* context);
    // Writes {"functionName":name,"value":value} and hands it to the core object's
    // "invokeCallback"; without a registered core object the message is lost with a warning.
    static void deliverToScript(std::string_view name, std::string_view value, ScriptHost* context);
    // "RTGlobalEvent" to the current context's script, at once: {"cmd": cmd} or, with data (raw
    // JSON put in unchanged), {"cmd": cmd,"data":data}.
    static void sendGlobalEvent(std::string_view cmd);
    static void sendGlobalEvent(std::string_view cmd, std::string_view data);
    // The texts themselves, for callers and tests.
    static std::string scriptMessage(std::string_view name, std::string_view value);
    static std::string globalEventText(std::string_view cmd, const std::string_view* data);

    // Empties the registry; calls already posted still run.
    static void reset();
    // Posts the mirror notification "VeltoExCall2017N2" {"op", "name", "value"}.
    static void notifyMirror(std::string_view op, std::string_view name, std::string_view value);

    // Debug mode of the runtime context: logs the traffic at INFO, as the message name and the
    // value's length only (values carry login sessions and other secrets).
    static void setDebugLogging(bool on);
    static bool isRegistered(std::string_view name);
    static size_t handlerCount();
};

}  // namespace velto
