#pragma once
// The X11 side of the SDL window. Xlib ends the process on a protocol error that no handler
// takes, and SDL's own handler passes every error on to Xlib's: a window that someone else
// destroys outright (a window manager's kill, `xdotool windowclose`) made the next frame drawn
// into it such an error, and the run ended with status 1 where a close ends with 0. While a
// window is watched, its DestroyNotify and the errors that name it say that it is gone; every
// other error goes on as before. Kept out of the unity build: Xlib's headers define macros
// (None, Bool, Status, Window...) that other sources must not see.
#include <SDL.h>

namespace velto::port::ui::x11 {

// Starts watching window when it is an X11 one (one window at a time): its errors are taken
// from here on, and its destruction arrives among SDL's events.
void watchWindow(SDL_Window* window);
// Whether event says that the watched window was destroyed.
bool isDestroyNotify(const SDL_Event& event);
// Whether the watched window is gone: destroyed, or named by an error.
bool windowGone();
// Reads the display's errors now, while they are still taken here: SDL destroying a window that
// is gone fails, and SDL's shutdown would read that error with Xlib's handler back in place.
void settle();
// Stops watching once SDL has let go of the display, and puts back the error handler found.
void stopWatching();

}  // namespace velto::port::ui::x11
