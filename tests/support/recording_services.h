#pragma once
// Recording services for the player's tests: a trace every service of the runtime context
// writes its steps to (create, init, pause, frame work, delete, ...), recording subclasses of
// the real services (task system, image system, network, script engine) and recording fakes
// for the slots whose services do not exist yet, with hooks through which a test acts inside a
// step (draw in timers.update, post in a drain, end the page in parse). recordingServices()
// builds the wiring table from them.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context/native_context.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/image_system.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/util/async_task.h"
#include "runtime/render/gl/rendering_context.h"
#include "tests/support/stub_rendering_context.h"

namespace velto::test {

// Steps in order; main thread only.
class Trace {
public:
    void add(std::string step) { steps_.push_back(std::move(step)); }
    const std::vector<std::string>& steps() const { return steps_; }
    void clear() { steps_.clear(); }
    // The steps that start with one of the prefixes, in order.
    std::vector<std::string> only(std::initializer_list<std::string_view> prefixes) const;
    // The steps without those that start with one of the prefixes.
    std::vector<std::string> without(std::initializer_list<std::string_view> prefixes) const;
    bool has(std::string_view step) const;
    size_t count(std::string_view step) const;

    // Per-frame steps (frame work, the present, the memory poll) are recorded only while on,
    // so that life-cycle traces stay short.
    bool frames = true;

private:
    std::vector<std::string> steps_;
};

// What the fakes do beyond recording.
struct RecordingHooks {
    // Inside Timers::update (F10): a test draws, posts, asks for a reload ...
    std::function<void(NativeContext*)> onTimersUpdate;
    // The DOM parser's parse: by default the page "ends" at once (state starting).
    std::function<void(NativeContext*, const std::string& url, const std::string& path)> onParse;
    bool pageEndsOnParse = true;
    // The memory status's answer.
    bool lowMemory = false;
    // The page adapter script (velto_native's methods); the default records its calls.
    std::string pageAdapter;
};

// The built-in page adapter of the tests: every core method records "core.<name>[:arg]";
// "onTick" returns velto_native.rafRan; "invokeCallback" answers messages named "echo" by
// sending {"functionName": <value>, "value": "echo:" + value} back to the host.
extern const char* const kRecordingPageAdapter;

// The table: every slot filled with a recording service writing to trace.
RuntimeServices recordingServices(Trace& trace, RecordingHooks& hooks);

// A main canvas with a 2D context whose "flush" hands out texture.
class StubMainCanvas final : public BoundObject, public MainCanvasElement {
public:
    StubMainCanvas(Trace& trace, NativeContext* context, GLuint texture);
    ~StubMainCanvas() override;
    BoundObject* canvasObject() override { return this; }
    bool isAddedToDocument() const override { return added_; }
    void addToDocument() override;
    RenderingContext* renderingContext() override;
    GLuint flush2dForScreen() override;
    // Without a context the frame skips its blit.
    void dropContext();

private:
    Trace& trace_;
    bool added_ = false;
    StubRenderingContext* context_;
    GLuint texture_;
};

}  // namespace velto::test
