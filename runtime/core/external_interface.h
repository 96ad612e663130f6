#pragma once
// ExternalInterface: the named-message channel between the game's scripts and the host
// application. The host registers handlers by name; scripts and the runtime ("@onJSError",
// "@onState", "@onError", "@enableConsole") call them, always later on the main queue, never
// inside the caller. Called by the host, the script engine and the velto_native table; calls the
// main loop (port/dispatch) and the notification centre for the "VeltoExCall2017N2" mirror.
// The host-to-script direction comes with the player.
#include <functional>
#include <string>
#include <string_view>

namespace velto {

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
    // text is a JSON object with "url" and "code" (written by the loaders).
    static void sendLoadError(std::string_view text);
    static void sendJsError(std::string_view text);
    // Empties the registry; calls already posted still run.
    static void reset();
    // Posts the mirror notification "VeltoExCall2017N2" {"op", "name", "value"}.
    static void notifyMirror(std::string_view op, std::string_view name, std::string_view value);

    // Debug mode of the runtime context: logs the traffic at INFO.
    static void setDebugLogging(bool on);
    static bool isRegistered(std::string_view name);
    static size_t handlerCount();
};

}  // namespace velto
