/*
 * Builds a runtime context for each test, drives its frames and takes it down again. SetUp clears
 * the process-wide options and host handlers, hooks up the trace and makes the context, but a test
 * must call startContext() before it evaluates scripts. Frames do not move the virtual clock by
 * themselves; a test does that through the driver.
 */
#include "tests/support/context_fixture.h"

#include <filesystem>
#include <thread>

#include "port/device/app_paths.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/util/async_task.h"
#include "runtime/render/gl/render_context.h"

namespace velto::test {

// The expression is wrapped in String(...), so 1+1 gives "2" and undefined gives "undefined". It
// must be a single expression, since statements do not parse inside the call.
std::string scriptValue(NativeContext* context, const std::string& expression) {
    ScriptEngine* engine = context ? context->scriptEngine() : nullptr;
    if (!engine) return "<no engine>";
    JSGlobalContextRef js = engine->context();
    JSStringRef source = JsUtil::createString(("String(" + expression + ")").c_str());
    JSValueRef thrown = nullptr;
    JSValueRef value = JSEvaluateScript(js, source, nullptr, nullptr, 0, &thrown);
    JSStringRelease(source);
    if (thrown) return "<exception: " + JsUtil::exceptionText(js, thrown) + ">";
    return JsUtil::toStdString(js, value);
}

void ContextTest::SetUp() {
    home = homeDir.path();
    ASSERT_TRUE(port::AppPaths::init(home));
    RuntimeOptions::clear();
    ExternalInterface::reset();
    mirror = port::NotificationCenter::defaultCenter().addObserver(
        "VeltoExCall2017N2", [this](const port::Notification& n) {
            trace.add("ei." + n.userInfo["op"].asString() + ":" + n.userInfo["name"].asString() +
                      (n.userInfo["value"].asString().empty() ? "" : ":" + n.userInfo["value"].asString()));
        });
    for (const char* name : {"@onState", "@onError"}) {
        ExternalInterface::registerHandler(name, [this, name](const std::string& v) {
            trace.add(std::string("host.") + name + ":" + v);
        });
    }
    // Each test's trace starts with the making of its context, without anything recorded during
    // the set-up above.
    trace.clear();
    makeContext(recordingServices(trace, hooks));
}

HeadlessContext::HeadlessContext(RuntimeServices table) : NativeContext(std::move(table)) {
    glContext_ = new RenderContext(nullptr, RenderContext::kScreenKind);
}

// The subsystems start last, because webSocketQueue() returns null until the queue is made and
// they may need the engine.
void HeadlessContext::init() {
    scriptEngine_ = services().scriptEngine(this);
    jsQueue = std::make_shared<port::SerialQueue>("com.velto.jsthread");
    initSubsystems();
}

// The old drawable goes before the old context, whose framebuffer it was attached to, and both go
// before the new pair is made.
void ContextTest::makeContext(RuntimeServices table) {
    drawable.reset();
    ctx.reset();
    ctx = std::make_unique<HeadlessContext>(std::move(table));
    drawable = port::LayerDrawable::create(8, 8);
    ASSERT_TRUE(drawable);
    ASSERT_TRUE(drawable->attach(ctx->glContext()->framebuffer()));
}

void ContextTest::TearDown() {
    if (ctx) {
        ctx->stop(true);
        ctx.reset();
    }
    drawable.reset();
    // The observer captures this fixture, so it must be gone before the fixture is.
    port::NotificationCenter::defaultCenter().removeObserver(mirror);
    ExternalInterface::reset();
    RuntimeOptions::clear();
    // Runs what the teardown left due on the main loop while the fixture's members still exist.
    driver.runDue();
}

void ContextTest::startContext() {
    ctx->applyStartOptions(port::AppPaths::library());
    ctx->init();
    ctx->loadBuiltinScripts();
}

bool ContextTest::frame(float dt) {
    ctx->glContext()->makeCurrent();
    ctx->beginFrame();
    return ctx->frame(dt);
}

bool ContextTest::framesUntil(const std::function<bool()>& pred) {
    // Once the context has stopped, no more frames run but pred is still checked, so a test can
    // wait for the stop itself.
    return driver.pumpUntil([&] {
        if (ctx->running()) frame();
        return pred();
    });
}

// Each pass runs one frame with the default dt, whatever real time has gone by. The sleep spaces
// passes at least 5 ms apart, so a span of 50 ms gives at most 10 frames.
void ContextTest::framesFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        frame();
        driver.pumpUntil([] { return true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ContextTest::evaluate(const std::string& script) { ctx->scriptEngine()->evaluate(script, "test.js", 0); }

}  // namespace velto::test
