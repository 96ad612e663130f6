#include "tools/velto/runner.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "port/device/app_paths.h"
#include "port/device/device_profile.h"
#include "port/dispatch/display_link.h"
#include "port/dispatch/run_loop.h"
#include "port/gl/context.h"
#include "port/gl/drawable.h"
#include "port/gl/frame_sink.h"
#include "tools/velto/window_sink.h"

namespace velto::tools {

namespace {

bool isUrl(const std::string& game) {
    auto colon = game.find("://");
    return colon != std::string::npos && colon > 0;
}

RunResult failed(std::string why) {
    RunResult r;
    r.exitCode = 1;
    r.error = std::move(why);
    return r;
}

// Forwards each frame to the headless sink (for the screenshot) and to the window, if any.
class TeeSink final : public port::FrameSink {
public:
    TeeSink(std::shared_ptr<port::HeadlessFrameSink> headless, std::shared_ptr<WindowSink> window)
        : headless_(std::move(headless)), window_(std::move(window)) {}
    void present(port::Frame frame) override {
        if (window_) window_->show(frame);
        headless_->present(std::move(frame));
    }

private:
    std::shared_ptr<port::HeadlessFrameSink> headless_;
    std::shared_ptr<WindowSink> window_;
};

}  // namespace

std::string defaultHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/velto";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/velto";
    return "velto-home";
}

RunResult runGame(const RunOptions& options) {
    namespace fs = std::filesystem;
    if (!isUrl(options.game)) {
        std::error_code ec;
        if (!fs::is_directory(options.game, ec))
            return failed("no game folder at '" + options.game + "'");
    }

    std::string error;
    if (!port::AppPaths::init(options.home.empty() ? defaultHome() : options.home, {}, &error))
        return failed("cannot prepare the app's folders: " + error);

    port::DeviceProfile profile = port::DeviceProfile::current();
    if (options.width > 0 || options.scale > 0) {
        port::DeviceProfile::setScreen(options.width > 0 ? options.width : profile.screenWidth,
                                       options.height > 0 ? options.height : profile.screenHeight,
                                       options.scale > 0 ? options.scale : profile.screenScale);
        profile = port::DeviceProfile::current();
    }
    int pixelWidth = int(std::lround(profile.screenWidth * profile.screenScale));
    int pixelHeight = int(std::lround(profile.screenHeight * profile.screenScale));

    auto context = port::GlContext::create(nullptr, &error);
    if (!context || !port::GlContext::makeCurrent(context, &error))
        return failed("no GL context: " + error);
    auto drawable = port::LayerDrawable::create(pixelWidth, pixelHeight, &error);
    if (!drawable) return failed("no screen drawable: " + error);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    if (!drawable->attach(framebuffer, &error)) return failed("screen framebuffer: " + error);

    auto headless = std::make_shared<port::HeadlessFrameSink>();
    std::shared_ptr<WindowSink> window;
    if (options.window) {
        window = WindowSink::open("Velto", pixelWidth, pixelHeight, &error);
        if (!window) return failed("cannot open a window: " + error);
    }
    drawable->setFrameSink(std::make_shared<TeeSink>(headless, window));

    auto& loop = port::MainLoop::main();
    RunResult result;
    port::DisplayLink link([&](port::DisplayLink& self) {
        if (window && window->pollClosed()) {
            loop.stop();
            return;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, pixelWidth, pixelHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        std::string presentError;
        if (!port::gl::present(*drawable, &presentError)) {
            result = failed("present failed: " + presentError);
            loop.stop();
            return;
        }
        ++result.framesPresented;
        if (options.frames > 0 && result.framesPresented >= options.frames) {
            self.invalidate();
            loop.stop();
        }
    });
    link.addToRunLoop(loop);
    loop.run();
    link.invalidate();

    if (result.exitCode == 0 && !options.screenshot.empty() &&
        !headless->writePng(options.screenshot, &error))
        result = failed("cannot write the screenshot: " + error);

    glDeleteFramebuffers(1, &framebuffer);
    drawable.reset();
    port::GlContext::makeCurrent(nullptr);
    return result;
}

}  // namespace velto::tools
