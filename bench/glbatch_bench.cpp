// What the WebGL bench's 10,000-call frames (uniform1f, bindTexture, drawArrays in turn; and the
// state calls alone) cost when a script writes them as GLBatch words and hands the buffer over
// in one call, against the same GL calls made directly from C++ and against the direct binding
// (one script-to-native call per WebGL call). All sides run interleaved in one benchmark so that
// they see the same machine; the counters give nanoseconds per call and the ratios to direct GL.
// A fourth side decodes words prebuilt in C++, the decoder's share without the script's writing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "port/gl/drawable.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/render/batch/glbatch.h"
#include "runtime/render/batch/glbatch_commands.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_classes.h"
#include "runtime/render/webgl/webgl_context.h"
#include "bench/webgl_bench_scene.h"

namespace {

using namespace velto;

// A frame comes out slightly short of this figure, because the division below drops the remainder:
// 3,333 rounds make 9,999 calls with draws and 6,666 without. The per-call results divide by the
// rounds actually run, so they stay exact.
constexpr int kCallsPerFrame = 10000;
constexpr int kRounds = kCallsPerFrame / 3;

// The two typed arrays are views of one buffer, so a float stored through f32 lands as its raw
// bits in the word that u32 hands over. The longest frame takes 2 + 3,333 * 10 = 33,332 words,
// within the 80,000 allotted; more rounds or longer calls must stay under that.
constexpr const char* kBatchScript = R"JS(
var batch, glId, ids, u32, f32;
// The batch's own two textures, made and filled through the stream's objects.
function setUpBatch(gl) {
  batch = new velto_native.GLBatch();
  glId = batch.getContextBatchId(gl);
  var pool = batch.nativeCreateBatchObj(2);
  ids = [pool[1], pool[3]];
  var buffer32 = new ArrayBuffer(80000 * 4);
  u32 = new Uint32Array(buffer32);
  f32 = new Float32Array(buffer32);
  u32.set([4001, glId, 95, ids[0], 95, ids[1]]);
  batch.nativeFlushCmd(u32, 6);
}
// The same frame as the adapter's writer packs it: one selection, then the words of each call.
function batchFrame(rounds, draw) {
  var n = 0;
  u32[n++] = 4001; u32[n++] = glId;
  var loc = batchLocation;
  for (var i = 0; i < rounds; ++i) {
    u32[n++] = 59; u32[n++] = loc; f32[n++] = (i & 255) / 255;
    u32[n++] = 6; u32[n++] = C.TEXTURE_2D; u32[n++] = ids[i & 1];
    if (draw) { u32[n++] = 33; u32[n++] = C.POINTS; u32[n++] = 0; u32[n++] = 1; }
  }
  batch.nativeFlushCmd(u32, n);
}
)JS";

// One scene shared by the four timed sides. The constructor runs the scripts' setup first, then
// reads back the location, texture ids and texture names it produced, so that the C++ sides issue
// the same calls with the same values as the batch script.
class Bench {
public:
    Bench() {
        screen_ = std::make_unique<RenderContext>(nullptr, RenderContext::kScreenKind);
        drawable_ = port::LayerDrawable::create(16, 16);
        drawable_->attach(screen_->framebuffer());
        // The lambda captures this, so the object must stay at one address for as long as the host
        // may call it.
        webglHost_->screenContext = [this](NativeContext*) { return screen_.get(); };
        ScriptEngineSetup setup;
        setup.set(ScriptService::WebGLClasses, [](JSContextRef ctx, JSObjectRef target) {
            registerWebGLClasses(ctx, target);
            registerGLBatchClasses(ctx, target);
        });
        engine_ = std::make_unique<ScriptEngine>(&host_, std::move(setup));
        engine_->init();
        js_ = engine_->context();
        gl_ = new WebGLContext(webglHost_, nullptr, 7);
        engine_->evaluate(bench::kWebGLBenchScene, "webgl_bench.js", 0);
        engine_->evaluate(kBatchScript, "glbatch_bench.js", 0);
        // The engine's collector does not look inside this heap object, so a JS value kept in a
        // member needs JSValueProtect to stay alive between frames. The two frame functions below
        // are protected for the same reason.
        glObject_ = BoundObject::getJsObject(js_, gl_);
        JSValueProtect(js_, glObject_);
        JsHandle global(js_, JSContextGetGlobalObject(js_));
        JSValueRef args[1] = {glObject_};
        JSObjectCallAsFunction(js_, toObjectRef(global.getProperty("setUp").value), nullptr, 1, args, nullptr);
        JSObjectCallAsFunction(js_, toObjectRef(global.getProperty("setUpBatch").value), nullptr, 1, args, nullptr);
        frame_ = toObjectRef(global.getProperty("frame").value);
        batchFrame_ = toObjectRef(global.getProperty("batchFrame").value);
        JSValueProtect(js_, frame_);
        JSValueProtect(js_, batchFrame_);

        screen_->makeCurrent();
        // The location belongs to whichever program the setup scripts left current, so this query
        // has to follow both setup calls.
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        location_ = glGetUniformLocation(GLuint(program), "u_v");
        // The script's location object holds no id (the direct binding's form): give the batch
        // frame the GL location, as the writer would have it from GLBatch.getUniformLocation.
        global.setProperty("batchLocation", JsUtil::makeNumber(js_, location_));
        // The private pointer is a void*, so it goes through BoundObject before the downcast,
        // which lets the compiler apply any offset between base and derived class.
        batch_ = static_cast<GLBatch*>(static_cast<BoundObject*>(
            JSObjectGetPrivate(toObjectRef(global.getProperty("batch").value))));
        // The prebuilt words need the batch's own ids, while direct GL needs the texture names
        // behind them; both come from the script's ids array.
        uint32_t ids[2];
        for (int k = 0; k < 2; ++k) {
            ids[k] = uint32_t(JSValueToNumber(js_, evaluate(k == 0 ? "ids[0]" : "ids[1]"), nullptr));
            textures_[k] = batch_->object(ids[k])->object()->name();
        }
        // Index 0 holds the state-only frame (20,000 words), index 1 the drawing one (33,332).
        for (int draw = 0; draw < 2; ++draw) {
            auto& w = words_[draw];
            w = {glbatch::kSelectContext, batch_->entry(1) ? 1u : 0u};
            for (int i = 0; i < kRounds; ++i) {
                float v = float(i & 255) / 255;
                uint32_t bits;
                // Copies the float's bits unchanged, as the script's f32 view does: 1.0f becomes
                // 0x3F800000, where a numeric cast would give 1.
                std::memcpy(&bits, &v, 4);
                w.insert(w.end(), {glbatch::kUniform1f, uint32_t(location_), bits, glbatch::kBindTexture,
                                   GL_TEXTURE_2D, ids[i & 1]});
                if (draw) w.insert(w.end(), {glbatch::kDrawArrays, GL_POINTS, 0, 1});
            }
        }
    }

    void scriptFrame(bool draw) {
        JSValueRef args[3] = {glObject_, JsUtil::makeNumber(js_, kRounds), JSValueMakeBoolean(js_, draw)};
        JSObjectCallAsFunction(js_, frame_, nullptr, 3, args, nullptr);
    }
    void batchFrame(bool draw) {
        JSValueRef args[2] = {JsUtil::makeNumber(js_, kRounds), JSValueMakeBoolean(js_, draw)};
        JSObjectCallAsFunction(js_, batchFrame_, nullptr, 2, args, nullptr);
    }
    void decodeFrame(bool draw) {
        const auto& w = words_[draw ? 1 : 0];
        batch_->execute(w.data(), w.size());
    }
    void glFrame(bool draw) {
        gl_->bindAsTarget();
        for (int i = 0; i < kRounds; ++i) {
            glUniform1f(location_, float(i & 255) / 255);
            glBindTexture(GL_TEXTURE_2D, textures_[i & 1]);
            if (draw) glDrawArrays(GL_POINTS, 0, 1);
        }
        // The raw binds above bypass the runtime's record of the bound texture, so it is told the
        // last one: i = 3,332 is even, hence textures_[0]. Otherwise the record would disagree
        // with GL when the next side runs.
        GLStateRecord::setBoundTextureName(GL_TEXTURE_2D, textures_[(kRounds - 1) & 1]);
    }
    // Called inside the timed span, so that GPU work still queued is charged to the side that
    // issued it and not to the next.
    void finish() { glFinish(); }

private:
    JSValueRef evaluate(const char* expression) {
        JSStringRef source = JSStringCreateWithUTF8CString(expression);
        JSValueRef value = JSEvaluateScript(js_, source, nullptr, nullptr, 0, nullptr);
        JSStringRelease(source);
        return value;
    }

    ScriptHost host_;
    std::shared_ptr<WebGLHost> webglHost_ = std::make_shared<WebGLHost>();
    std::unique_ptr<RenderContext> screen_;
    std::unique_ptr<port::LayerDrawable> drawable_;
    std::unique_ptr<ScriptEngine> engine_;
    JSGlobalContextRef js_ = nullptr;
    WebGLContext* gl_ = nullptr;
    GLBatch* batch_ = nullptr;
    JSValueRef glObject_ = nullptr;
    JSObjectRef frame_ = nullptr;
    JSObjectRef batchFrame_ = nullptr;
    GLint location_ = -1;
    GLuint textures_[2] = {};
    std::vector<uint32_t> words_[2];
};

Bench& bench() {
    // Built on first use and never deleted, so both arguments share one scene and no destructor
    // runs at exit.
    static Bench* b = new Bench;
    return *b;
}

// Argument 1: the frame draws; 0: state calls only.
void BM_GLBatchFrame(benchmark::State& state) {
    Bench& b = bench();
    const bool draw = state.range(0) != 0;
    const int callsPerRound = draw ? 3 : 2;
    using Clock = std::chrono::steady_clock;
    // Indexed by side: 0 batch script, 1 direct GL, 2 direct binding, 3 decoding alone.
    Clock::duration t[4]{};
    int order = 0;
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            // Rotates the starting side: the first iteration runs 0, 1, 2, 3, the next 1, 2, 3, 0.
            // Over four iterations each side takes each position once.
            const int side = (order + k) % 4;
            const auto t0 = Clock::now();
            if (side == 0) b.batchFrame(draw);
            if (side == 1) b.glFrame(draw);
            if (side == 2) b.scriptFrame(draw);
            if (side == 3) b.decodeFrame(draw);
            b.finish();
            t[side] += Clock::now() - t0;
        }
        ++order;
    }
    // Calls made by one side over the whole run: 10 drawing iterations give 10 * 3,333 * 3 =
    // 99,990.
    const double calls = double(state.iterations()) * kRounds * callsPerRound;
    auto perCall = [&](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / calls; };
    state.counters["batch_ns_per_call"] = perCall(t[0]);
    state.counters["gl_ns_per_call"] = perCall(t[1]);
    state.counters["binding_ns_per_call"] = perCall(t[2]);
    state.counters["decode_ns_per_call"] = perCall(t[3]);
    state.counters["batch_over_gl"] = perCall(t[0]) / perCall(t[1]);
    state.counters["decode_over_gl"] = perCall(t[3]) / perCall(t[1]);
    state.counters["binding_over_gl"] = perCall(t[2]) / perCall(t[1]);
}
// The library's own time covers all four sides together; only the counters separate them.
BENCHMARK(BM_GLBatchFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
