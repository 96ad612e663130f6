#include "port/ui/desktop/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "port/dispatch/run_loop.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/window.h"
#include "port/ui/desktop/x11_window_watch.h"

namespace velto::port::ui {

struct SdlWindow::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    bool closed = false;
    bool pressed = false;
    std::unique_ptr<TouchInjector> injector = std::make_unique<TouchInjector>(TouchInjector::AtScreenPoints{});
    double pointsPerPixel = 1;
};

SdlWindow::SdlWindow() : impl_(std::make_unique<Impl>()) {}

namespace {

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The display as the user named it, for messages.
std::string displayName() {
    const char* x = environment("DISPLAY");
    const char* wayland = environment("WAYLAND_DISPLAY");
    if (x && wayland) return "DISPLAY '" + std::string(x) + "' or WAYLAND_DISPLAY '" + wayland + "'";
    if (x) return "DISPLAY '" + std::string(x) + "'";
    if (wayland) return "WAYLAND_DISPLAY '" + std::string(wayland) + "'";
    return {};
}

// Starts SDL's video on the desktop's display: X11 for DISPLAY, Wayland only when
// WAYLAND_DISPLAY names one. SDL alone tries every driver it has and ends on its off-screen one,
// where a window opens, shows nothing and never closes. A driver the user names in
// SDL_VIDEODRIVER is taken as given.
bool startVideo(std::string* why) {
    const bool chosen = environment("SDL_VIDEODRIVER") != nullptr;
    if (!chosen) {
        const bool x = environment("DISPLAY"), wayland = environment("WAYLAND_DISPLAY");
        if (!x && !wayland) {
            if (why) *why = "no display to show a window on: DISPLAY is not set";
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x && wayland ? "x11,wayland" : x ? "x11" : "wayland");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why)
            *why = chosen ? std::string("SDL_VIDEODRIVER: ") + SDL_GetError()
                          : "no display server answers on " + displayName() + " (" + SDL_GetError() + ")";
        return false;
    }
    return true;
}

}  // namespace

bool SdlWindow::displayAvailable(std::string* why) {
    if (!startVideo(why)) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

std::shared_ptr<SdlWindow> SdlWindow::open(const std::string& title, int width, int height,
                                           std::string* error) {
    if (width <= 0 || height <= 0) {
        if (error) *error = "window size must be positive";
        return nullptr;
    }
    // SDL would back a software window with a texture of its own GL renderer, made current on
    // this thread: a GLX context there takes the thread from the runtime's EGL contexts, and no
    // frame could be drawn. The window's pixels go to the X server as they are.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    if (!startVideo(error)) return nullptr;
    std::shared_ptr<SdlWindow> w(new SdlWindow);
    Impl& d = *w->impl_;
    d.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                width, height, SDL_WINDOW_SHOWN);
    if (d.window) d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
    if (!d.window || !d.renderer) {
        if (error) *error = SDL_GetError();
        return nullptr;  // the destructor closes what was opened
    }
    // Typed text arrives as text events (with the desktop's input method), not only as keys.
    SDL_StartTextInput();
    x11::watchWindow(d.window);
    return w;
}

SdlWindow::~SdlWindow() {
    Impl& d = *impl_;
    if (d.texture) SDL_DestroyTexture(d.texture);
    if (d.renderer) SDL_DestroyRenderer(d.renderer);
    if (d.window) SDL_DestroyWindow(d.window);
    x11::settle();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    x11::stopWatching();
}

void SdlWindow::show(const port::Frame& frame) {
    Impl& d = *impl_;
    // Nothing to draw into once the window was destroyed from outside.
    if (x11::windowGone()) {
        d.closed = true;
        return;
    }
    if (!d.renderer || frame.width <= 0 || frame.height <= 0 ||
        frame.rgba.size() < size_t(frame.width) * size_t(frame.height) * 4)
        return;
    if (!d.texture || d.width != frame.width || d.height != frame.height) {
        if (d.texture) SDL_DestroyTexture(d.texture);
        d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ABGR8888,
                                      SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        d.width = frame.width;
        d.height = frame.height;
        if (!d.texture) return;
    }
    SDL_UpdateTexture(d.texture, nullptr, frame.rgba.data(), frame.width * 4);
    SDL_RenderClear(d.renderer);
    SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
    SDL_RenderPresent(d.renderer);
}

void SdlWindow::setPointsPerPixel(double pointsPerPixel) {
    if (pointsPerPixel > 0) impl_->pointsPerPixel = pointsPerPixel;
}

void SdlWindow::setTouchTarget(Window* target, double pointsPerPixel) {
    impl_->injector = target ? std::make_unique<TouchInjector>(target)
                             : std::make_unique<TouchInjector>(TouchInjector::AtScreenPoints{});
    impl_->pressed = false;
    setPointsPerPixel(pointsPerPixel);
}

namespace {

// Keys join the main loop behind the touches of the same poll, so that a tap that focuses an
// editor is delivered before what is typed into it.
template <typename Fn>
void postKey(Fn&& fn) {
    port::MainLoop::main().post(std::forward<Fn>(fn));
}

}  // namespace

bool SdlWindow::pollClosed() {
    Impl& d = *impl_;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        auto at = [&d](int x, int y) { return Point{x * d.pointsPerPixel, y * d.pointsPerPixel}; };
        switch (e.type) {
            case SDL_QUIT: d.closed = true; break;
            // Destroyed outright, not asked to close: ends the run as a close does.
            case SDL_SYSWMEVENT:
                if (x11::isDestroyNotify(e)) d.closed = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT && !d.pressed) {
                    d.pressed = true;
                    d.injector->down(0, at(e.button.x, e.button.y));
                }
                break;
            case SDL_MOUSEMOTION:
                if (d.pressed) d.injector->move(0, at(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && d.pressed) {
                    d.pressed = false;
                    d.injector->up(0, at(e.button.x, e.button.y));
                }
                break;
            case SDL_TEXTINPUT: postKey([text = std::string(e.text.text)] { Keyboard::shared().typeText(text); }); break;
            case SDL_TEXTEDITING:
                // Composition from the desktop's input method: marked until it commits (a
                // text-input event then follows).
                postKey([text = std::string(e.edit.text), start = e.edit.start, length = e.edit.length] {
                    TextRange selected{size_t(std::max(0, int(start))), size_t(std::max(0, int(length)))};
                    Keyboard::shared().setMarkedText(text, selected);
                });
                break;
            case SDL_KEYDOWN:
                switch (e.key.keysym.sym) {
                    case SDLK_BACKSPACE: postKey([] { Keyboard::shared().pressDelete(); }); break;
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER: postKey([] { Keyboard::shared().pressReturn(); }); break;
                    case SDLK_LEFT: postKey([] { Keyboard::shared().pressArrow(CaretDirection::Left); }); break;
                    case SDLK_RIGHT: postKey([] { Keyboard::shared().pressArrow(CaretDirection::Right); }); break;
                    case SDLK_UP: postKey([] { Keyboard::shared().pressArrow(CaretDirection::Up); }); break;
                    case SDLK_DOWN: postKey([] { Keyboard::shared().pressArrow(CaretDirection::Down); }); break;
                    default: break;
                }
                break;
            case SDL_WINDOWEVENT:
                // The pointer leaving mid-drag would leave a finger down for good.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && d.pressed) {
                    d.pressed = false;
                    d.injector->cancel(0);
                }
                break;
            default: break;
        }
    }
    if (x11::windowGone()) d.closed = true;
    return d.closed;
}

bool SdlWindow::isClosed() const { return impl_->closed; }

}  // namespace velto::port::ui
