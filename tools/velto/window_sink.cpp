/*
 * Shows frames in an SDL window through a software renderer and one streaming texture. open()
 * builds the window and renderer, show() uploads and draws a frame, and pollClosed() drains the
 * event queue. They share the Impl state, which the destructor releases.
 */
#include "tools/velto/window_sink.h"

#include <SDL.h>

namespace velto::tools {

struct WindowSink::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    bool closed = false;
};

std::shared_ptr<WindowSink> WindowSink::open(const std::string& title, int width, int height,
                                             std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    std::shared_ptr<WindowSink> sink(new WindowSink);
    sink->impl_ = std::make_unique<Impl>();
    Impl& d = *sink->impl_;
    d.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                width, height, SDL_WINDOW_SHOWN);
    if (d.window) d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
    if (!d.window || !d.renderer) {
        if (error) *error = SDL_GetError();
        // The error text is copied first, since returning drops the sink and its destructor makes
        // more SDL calls.
        return nullptr;
    }
    return sink;
}

WindowSink::~WindowSink() {
    if (!impl_) return;
    // Children go before their owners: texture, renderer, then window.
    if (impl_->texture) SDL_DestroyTexture(impl_->texture);
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowSink::show(const port::Frame& frame) {
    Impl& d = *impl_;
    if (frame.width <= 0 || frame.height <= 0) return;
    // The texture is reused while the frame size holds; a failed creation leaves it null, so the
    // next frame retries.
    if (!d.texture || d.width != frame.width || d.height != frame.height) {
        if (d.texture) SDL_DestroyTexture(d.texture);
        d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ABGR8888,
                                      SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        d.width = frame.width;
        d.height = frame.height;
        if (!d.texture) return;
    }
    // Rows are packed at four bytes per pixel: a 640-pixel-wide frame has a pitch of 2560 bytes.
    SDL_UpdateTexture(d.texture, nullptr, frame.rgba.data(), frame.width * 4);
    SDL_RenderClear(d.renderer);
    SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
    SDL_RenderPresent(d.renderer);
}

bool WindowSink::pollClosed() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT) impl_->closed = true;
    return impl_->closed;
}

}  // namespace velto::tools
