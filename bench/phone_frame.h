#pragma once
// A phone screen for the compositor benchmarks: 375 x 667 points at 2 pixels a point, a key
// window with a root view holding the game view, whose layer has its 750 x 1334 drawable
// attached to a framebuffer on a current GL context. present() clears and presents one frame
// through the game view's compositor. Header-only: each benchmark binary compiles its own.
#include <GLES2/gl2.h>

#include <memory>
#include <string>

#include "port/device/device_profile.h"
#include "port/gl/context.h"
#include "port/gl/drawable.h"
#include "port/ui/core/application.h"
#include "port/ui/core/window.h"
#include "runtime/platform/game_view.h"

namespace velto::bench {

inline port::DeviceProfile phoneProfile() {
    port::DeviceProfile profile;
    profile.screenWidth = 375;
    profile.screenHeight = 667;
    profile.screenScale = 2;
    return profile;
}

class PhoneFrame {
    // First: the views and the GL context go before the screen and the application do.
    port::ScopedDeviceProfile profile_{phoneProfile()};
    port::ui::ScopedApplication app_;

public:
    PhoneFrame() {
        context_ = port::EglContext::create(nullptr, &error);
        if (!context_ || !port::EglContext::makeCurrent(context_, &error)) {
            error = "no GL: " + error;
            return;
        }
        window = std::make_shared<port::ui::Window>();
        window->makeKeyAndVisible();
        root = std::make_shared<port::ui::View>(port::ui::Rect(0, 0, 375, 667));
        window->addSubview(root);
        game = std::make_shared<VeltoEAGLView>(port::ui::Rect(0, 0, 375, 667));
        root->addSubview(game);
        EAGLLayer& layer = game->eaglLayer();
        layer.setPixelSize(750, 1334);
        if (!layer.renderbufferStorage(&error)) return;
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        layer.drawable()->attach(framebuffer_);
        glViewport(0, 0, 750, 1334);
        ready_ = true;
    }
    ~PhoneFrame() {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        port::EglContext::makeCurrent(nullptr);
    }
    PhoneFrame(const PhoneFrame&) = delete;
    PhoneFrame& operator=(const PhoneFrame&) = delete;

    // False with error set when GL or the drawable could not be had.
    bool ready() const { return ready_; }
    EAGLLayer& layer() { return game->eaglLayer(); }
    void present() {
        glClearColor(0.1f, 0.5f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        port::gl::present(*layer().drawable());
    }

    std::string error;
    std::shared_ptr<port::ui::Window> window;
    std::shared_ptr<port::ui::View> root;
    std::shared_ptr<VeltoEAGLView> game;

private:
    std::shared_ptr<port::EglContext> context_;
    GLuint framebuffer_ = 0;
    bool ready_ = false;
};

}  // namespace velto::bench
