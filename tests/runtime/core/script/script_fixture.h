#pragma once
// A live engine for the script tests: a host that records what the engine tells the runtime
// context, two test classes (Counted, constructible; Locked, not), a console capture and a
// forced, synchronous garbage collection.
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "port/dispatch/notification_center.h"
#include "port/dispatch/run_loop.h"
#include "runtime/core/logger.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/script/script_value.h"
#include "tests/support/log_capture.h"

extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace velto::test {

class TestHost : public ScriptHost {
public:
    uint32_t version = kDefaultSystemVersionCode;
    int mode = 0;
    bool debug = false;
    bool development = false;
    bool nativeRender = false;
    std::vector<std::pair<std::string, int>> fpsLogs;
    std::vector<std::string> consoleLines;
    std::map<std::string, std::string> cachePaths;

    bool debugMode() const override { return debug; }
    int runtimeMode() const override { return mode; }
    uint32_t systemVersionCode() const override { return version; }
    bool isDevelopmentBuild() const override { return development; }
    void setNativeRenderEnabled(bool enabled) override { nativeRender = enabled; }
    void sendFpsLog(std::string_view text, int type) override { fpsLogs.emplace_back(std::string(text), type); }
    void addConsoleLine(std::string_view json) override { consoleLines.emplace_back(json); }
    std::string cachePathForUrl(std::string_view url) override {
        auto it = cachePaths.find(std::string(url));
        return it == cachePaths.end() ? std::string() : it->second;
    }
    void dropCoreObject() { coreObject_.reset(nullptr); }
};

// ---- Test classes ----

BoundClass& countedClass();
BoundClass& lockedClass();

// A constructible bound class: new velto_native.Counted(bias); add(a, b) = bias + a + b.
struct Counted : BoundObject {
    static inline int live = 0;
    double bias = 0;
    explicit Counted(double b = 0) : bias(b) { ++live; }
    ~Counted() override { --live; }
    void createJsObject(JSContextRef ctx) override { wrapNew(ctx, countedClass().get(), this); }
};

// Not constructible from script; handed out by native code only.
struct Locked : BoundObject {
    static inline int live = 0;
    Locked() { ++live; }
    ~Locked() override { --live; }
    void createJsObject(JSContextRef ctx) override { wrapNew(ctx, lockedClass().get(), this); }
};

// Declares both classes on velto_native (the image-classes slot stands in for a real service).
void registerTestClasses(JSContextRef ctx, JSObjectRef target);

// Collects synchronously, after wiping the stack below us so that stale copies of values do not
// keep objects alive.
void collectGarbage(JSContextRef ctx);

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the engine (tests that change the host or options first call it themselves).
    void start();
    void stop();

    JSValueRef eval(const std::string& source, const std::string& url = "test.js");
    // The script value of an expression, converted as the bindings convert arguments.
    ScriptValue evalValue(const std::string& source) {
        return ScriptValue::fromJsValue(ctx(), eval(source));
    }
    bool evalBool(const std::string& source) { return JsUtil::toBool(ctx(), eval(source)); }
    double evalNumber(const std::string& source) { return JsUtil::toDouble(ctx(), eval(source)); }
    std::string evalString(const std::string& source) { return JsUtil::toStdString(ctx(), eval(source)); }
    JSContextRef ctx() const { return engine_ ? engine_->context() : nullptr; }
    // Runs what the main queue holds (host handlers of ExternalInterface).
    void pumpMainQueue() { port::MainLoop::main().runOnce(); }

    TestHost host_;
    // What start hands the engine (the test classes as the image slot's registrar).
    ScriptEngineSetup setup_;
    std::unique_ptr<ScriptEngine> engine_;
    bool started_ = false;
};

}  // namespace velto::test
