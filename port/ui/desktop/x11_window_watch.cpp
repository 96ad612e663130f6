#include "port/ui/desktop/x11_window_watch.h"

#include <SDL_syswm.h>

namespace velto::port::ui::x11 {

namespace {

// Main thread only: SDL's video and its X connection live there, and Xlib calls the handler on
// the thread that reads the error.
struct Watch {
    Display* display = nullptr;
    ::Window window = 0;
    bool gone = false;
    bool installed = false;
    XErrorHandler previous = nullptr;
};

Watch& watch() {
    static Watch w;
    return w;
}

int onError(Display* display, XErrorEvent* error) {
    Watch& w = watch();
    if (w.window != 0 && display == w.display && error->resourceid == w.window) {
        // Drawing into, or destroying, a window that is no more: it was closed from outside.
        w.gone = true;
        return 0;
    }
    return w.previous ? w.previous(display, error) : 0;
}

}  // namespace

void watchWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Watch& w = watch();
    w.display = info.info.x11.display;
    w.window = info.info.x11.window;
    w.gone = false;
    if (!w.installed) {
        w.previous = XSetErrorHandler(onError);
        w.installed = true;
    }
    // SDL itself ignores a DestroyNotify; as a window-manager event it reaches us.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool isDestroyNotify(const SDL_Event& event) {
    Watch& w = watch();
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (w.window == 0 || x.type != DestroyNotify || x.xdestroywindow.window != w.window) return false;
    w.gone = true;
    return true;
}

bool windowGone() { return watch().gone; }

void settle() {
    Watch& w = watch();
    if (w.installed && w.display) XSync(w.display, False);
}

void stopWatching() {
    Watch& w = watch();
    if (w.installed) {
        // The handler found at the start goes back, unless another was set after ours.
        const XErrorHandler current = XSetErrorHandler(w.previous);
        if (current != onError) XSetErrorHandler(current);
    }
    w = Watch{};
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

}  // namespace velto::port::ui::x11
