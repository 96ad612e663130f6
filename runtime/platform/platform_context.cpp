/*
 * Builds the platform's side of a runtime context and takes it down again. init works through the
 * service table, where an empty slot leaves its part out, and puts debug mode first so that the
 * later steps already run under its log level and work folder. Calls that concern the views or the
 * console go through player, and do nothing once it has been reset.
 */
#include "runtime/platform/platform_context.h"

#include <cmath>
#include <string>

#include "port/device/app_paths.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/window.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/platform/player.h"
#include "runtime/platform/screen_gl_context.h"

namespace velto {

namespace {

std::string describe(const port::ui::View* v) {
    if (!v) return "nothing";
    return v->className() + (v->name().empty() ? "" : " \"" + v->name() + "\"");
}

// A tap that seems lost is most often one on a view that still animates (those take no touches
// until their animation ends): the line says so.
void logTouchLanding(const port::ui::TouchLanding& landing) {
    std::string line = "touch down at (" + std::to_string(int(std::lround(landing.point.x))) + ", " +
                       std::to_string(int(std::lround(landing.point.y))) + ") in " + describe(landing.window) +
                       ": " + describe(landing.view);
    if (landing.animating) line += "; " + describe(landing.animating) + " animates and takes no touches";
    nativeLog(LogDebug, "%s", line.c_str());
}

}  // namespace

iOSNativeContext::iOSNativeContext(RuntimeServices services) : NativeContext(std::move(services)) {
    glContext_ = new GLContext();
}

iOSNativeContext::~iOSNativeContext() {
    // Only the context that installed the observer removes it. ifExists avoids creating an
    // application during teardown.
    if (observesTouches_)
        if (port::ui::Application* app = port::ui::Application::ifExists()) app->setTouchObserver(nullptr);
    sensors.reset();
    jsQueue.reset();
    player.reset();
}

GLContext* iOSNativeContext::screen() const { return static_cast<GLContext*>(glContext_); }

void iOSNativeContext::setupDebugMode(const std::string& documents) {
    const bool on = FileUtils::isDirectoryExist(documents + "/velto_internal");
    // The flags are written in both cases, so a missing folder also switches off what an earlier
    // context had switched on.
    setDebugMode(on);
    ExternalInterface::setDebugLogging(on);
    if (!on) return;
    setLogLevel(LogDebug);
    FileUtils::setWorkDirectory(documents + "/games");
    nativeLog(LogWarning, "debug mode : true");
    if (port::ui::Application* app = port::ui::Application::ifExists()) {
        app->setTouchObserver(logTouchLanding);
        observesTouches_ = true;
    }
}

void iOSNativeContext::init() {
    const RuntimeServices& s = services();
    const std::string documents = port::AppPaths::documents();
    setupDebugMode(documents);
    if (s.scriptEngine) scriptEngine_ = s.scriptEngine(this);
    jsQueue = std::make_shared<port::SerialQueue>("com.velto.jsthread");
    if (s.textInput) {
        if (TextInputService* input = s.textInput(this)) {
            // textInput_ has to take its own reference before the creation one is dropped, or the
            // object could go in between.
            textInput_.reset(input);
            input->dropRef();  // the creation reference
        } else {
            textInput_.reset(nullptr);
        }
    }
    initSubsystems();
    if (s.sensors) sensors = s.sensors(this);
}

void iOSNativeContext::adjustViewFrame(int32_t, int32_t) {
    port::ui::ViewController* controller = player ? player->getViewController() : nullptr;
    if (!controller || !controller->isViewLoaded()) return;
    const port::ui::Rect screen = port::ui::Screen::mainScreen().bounds();
    const float w = float(screen.width()), h = float(screen.height());
    // Both sides are divisors below, so an empty screen leaves the frame as it is.
    if (w <= 0 || h <= 0) return;
    if (w < h) {
        // A 400 by 800 screen gives 400 * 400 / 800 = 200, so the view is 400 by 200 at y = 300,
        // the 2:1 shape of the turned screen. At 800 by 400 the other branch gives 200 by 400 at x
        // = 300.
        const float height = w * w / h;
        controller->view()->setFrame({0, (h - height) / 2, w, height});
    } else {
        const float width = h * h / w;
        controller->view()->setFrame({(w - width) / 2, 0, width, h});
    }
}

void iOSNativeContext::addConsoleLine(std::string_view json) {
    if (player) player->addJSConsoleLog(json);
}

void iOSNativeContext::setAnimationInterval(double seconds) {
    if (player) player->setAnimationInterval(seconds);
}

}  // namespace velto
