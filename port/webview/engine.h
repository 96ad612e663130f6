#pragma once
// The process's side of the web engine, shared by every web view: a display (the environment's,
// or a private X server started once), GTK started on the main thread, the one web context
// (ephemeral, its web processes sandboxed), and the pump that runs GLib's default main context
// from port/dispatch's main loop while any web view exists.
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace velto::port::webview::detail {

// Starts what the engine needs on first use (main thread only); false with the reason when it
// cannot run. Later calls return the first answer.
bool startEngine(std::string* reason);
// The shared web context (startEngine must have succeeded).
WebKitWebContext* webContext();

// While held, GLib's default context is iterated from the main loop.
void retainPump();
void releasePump();

}  // namespace velto::port::webview::detail
