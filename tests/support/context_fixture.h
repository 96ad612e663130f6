#pragma once
// A runtime context on recording services, without the platform: the screen is a root render
// context with a small drawable attached, time is the frame driver's virtual clock, and every
// step of the services, the mirror notifications and the host's "@onState"/"@onError" land in
// one trace.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/dispatch/notification_center.h"
#include "port/dispatch/serial_queue.h"
#include "port/gl/drawable.h"
#include "runtime/context/native_context.h"
#include "runtime/core/script/external_interface.h"
#include "tests/support/frame_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_services.h"
#include "tests/support/temp_dir.h"

namespace velto::test {

// The runtime context as the platform's context makes it, without the platform: a root render
// context as the screen, and the script engine made at init, before the common steps.
class HeadlessContext : public NativeContext {
public:
    explicit HeadlessContext(RuntimeServices table);
    void init() override;
    // The host console's records (JSON text), as the player would show them.
    void addConsoleLine(std::string_view json) override { consoleLines.emplace_back(json); }
    // As the platform's context: the WebSocket client's queue, made at init.
    std::shared_ptr<port::SerialQueue> webSocketQueue() const override { return jsQueue; }
    std::vector<std::string> consoleLines;
    std::shared_ptr<port::SerialQueue> jsQueue;
};

// The string form of a script expression's value in context's engine: "<exception: ...>" when
// it throws, "<no engine>" when there is no context or engine (yet).
std::string scriptValue(NativeContext* context, const std::string& expression);

class ContextTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The platform's init steps that matter here, then the common ones and the built-in scripts.
    void startContext();
    // A new context (the old one goes first) on table, with the screen as SetUp makes it.
    void makeContext(RuntimeServices table);
    // One frame as the player runs it (without the present).
    bool frame(float dt = 1.0f / 60);
    // Frames until pred holds (real completions arrive from other threads).
    bool framesUntil(const std::function<bool()>& pred);
    // Frames for a stretch of real time, for what must not happen.
    void framesFor(std::chrono::milliseconds span);
    void evaluate(const std::string& script);

    FrameDriver driver;
    LogCapture log;
    Trace trace;
    RecordingHooks hooks;
    TempDir homeDir;  // the test's own home folder
    std::string home;
    std::unique_ptr<NativeContext> ctx;
    std::unique_ptr<port::LayerDrawable> drawable;
    port::NotificationCenter::Token mirror = 0;
};

}  // namespace velto::test
