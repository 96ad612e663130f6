// What a WebGL call from script costs: a frame of 10,000 calls (uniform1f, bindTexture,
// drawArrays in turn; and a variant of state calls only) made by a script through WebGLRenderingContext, against the same GL calls
// made directly from C++, and against the native WebGLContext operations called from C++ (the
// binding's share is the difference). All three run interleaved in one benchmark so that they
// see the same machine; the counters give nanoseconds per call and the ratio script / direct GL.
// The draws are single points into a 1 x 1 viewport, so that rasterising costs next to nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "port/gl/drawable.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_classes.h"
#include "runtime/render/webgl/webgl_context.h"
#include "bench/webgl_bench_scene.h"

namespace {

using namespace velto;

constexpr int kCallsPerFrame = 10000;
constexpr int kRounds = kCallsPerFrame / 3;

class Bench {
public:
    Bench() {
        screen_ = std::make_unique<RenderContext>(nullptr, RenderContext::kScreenKind);
        drawable_ = port::LayerDrawable::create(16, 16);
        drawable_->attach(screen_->framebuffer());
        webglHost_->screenContext = [this](NativeContext*) { return screen_.get(); };
        ScriptEngineSetup setup;
        setup.set(ScriptService::WebGLClasses, registerWebGLClasses);
        engine_ = std::make_unique<ScriptEngine>(&host_, std::move(setup));
        engine_->init();
        js_ = engine_->context();
        gl_ = new WebGLContext(webglHost_, nullptr, 7);
        engine_->evaluate(bench::kWebGLBenchScene, "webgl_bench.js", 0);
        JSValueRef glObject = BoundObject::getJsObject(js_, gl_);
        JSValueProtect(js_, glObject);
        glObject_ = glObject;
        call("setUp", 1);
        frame_ = toObjectRef(JsHandle(js_, JSContextGetGlobalObject(js_)).getProperty("frame").value);
        JSValueProtect(js_, frame_);

        // The same program, location and textures for the C++ sides.
        screen_->makeCurrent();
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        location_ = glGetUniformLocation(GLuint(program), "u_v");
        textures_[0] = nativeTextureName("textures[0]");
        textures_[1] = nativeTextureName("textures[1]");
    }

    // One frame of calls from the script.
    void scriptFrame(bool draw) {
        JSValueRef args[3] = {glObject_, JsUtil::makeNumber(js_, kRounds), JSValueMakeBoolean(js_, draw)};
        JSObjectCallAsFunction(js_, frame_, nullptr, 3, args, nullptr);
    }
    // The same calls straight to GL (the context is current after the script's frame).
    void glFrame(bool draw) {
        gl_->bindAsTarget();
        for (int i = 0; i < kRounds; ++i) {
            glUniform1f(location_, float(i & 255) / 255);
            glBindTexture(GL_TEXTURE_2D, textures_[i & 1]);
            if (draw) glDrawArrays(GL_POINTS, 0, 1);
        }
        // The shadow must not be left believing another texture is bound.
        GLStateRecord::setBoundTextureName(GL_TEXTURE_2D, textures_[(kRounds - 1) & 1]);
    }
    // The same through the native operations (what the binding adds is the rest).
    void nativeFrame(bool draw) {
        for (int i = 0; i < kRounds; ++i) {
            gl_->uniform1f(location_, float(i & 255) / 255);
            gl_->bindTexture(GL_TEXTURE_2D, textureObjects_[i & 1]);
            if (draw) gl_->drawArrays(GL_POINTS, 0, 1);
        }
    }
    void finish() { glFinish(); }

private:
    void call(const char* name, size_t argc) {
        JSValueRef fn = JsHandle(js_, JSContextGetGlobalObject(js_)).getProperty(name).value;
        JSValueRef args[1] = {glObject_};
        JSObjectCallAsFunction(js_, toObjectRef(fn), nullptr, argc, args, nullptr);
    }
    GLuint nativeTextureName(const char* expression) {
        JSStringRef source = JSStringCreateWithUTF8CString(expression);
        JSValueRef value = JSEvaluateScript(js_, source, nullptr, nullptr, 0, nullptr);
        JSStringRelease(source);
        auto* texture = static_cast<WebGLTexture*>(static_cast<BoundObject*>(JSObjectGetPrivate(toObjectRef(value))));
        textureObjects_[textureCount_++] = texture;
        return texture->name();
    }

    ScriptHost host_;
    std::shared_ptr<WebGLHost> webglHost_ = std::make_shared<WebGLHost>();
    std::unique_ptr<RenderContext> screen_;
    std::unique_ptr<port::LayerDrawable> drawable_;
    std::unique_ptr<ScriptEngine> engine_;
    JSGlobalContextRef js_ = nullptr;
    WebGLContext* gl_ = nullptr;
    JSValueRef glObject_ = nullptr;
    JSObjectRef frame_ = nullptr;
    GLint location_ = -1;
    GLuint textures_[2] = {};
    WebGLTexture* textureObjects_[2] = {};
    int textureCount_ = 0;
};

// The engine, the context and the GL objects live for the whole run.
Bench& bench() {
    static Bench* b = new Bench;
    return *b;
}

// Argument 1: the frame draws (uniform, bindTexture, drawArrays); 0: state calls only
// (uniform, bindTexture), where the rasteriser's share does not hide the binding's.
void BM_WebGLFrame(benchmark::State& state) {
    Bench& b = bench();
    const bool draw = state.range(0) != 0;
    const int callsPerRound = draw ? 3 : 2;
    using Clock = std::chrono::steady_clock;
    Clock::duration script{}, direct{}, native{};
    int order = 0;
    for (auto _ : state) {
        // The order rotates so that no side always runs on a warmer cache or a drained queue.
        for (int k = 0; k < 3; ++k) {
            const int side = (order + k) % 3;
            const auto t0 = Clock::now();
            if (side == 0) b.scriptFrame(draw);
            if (side == 1) b.glFrame(draw);
            if (side == 2) b.nativeFrame(draw);
            b.finish();
            (side == 0 ? script : side == 1 ? direct : native) += Clock::now() - t0;
        }
        ++order;
    }
    const double frames = double(state.iterations());
    const double calls = frames * kRounds * callsPerRound;
    auto perCall = [&](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / calls; };
    state.counters["script_ns_per_call"] = perCall(script);
    state.counters["gl_ns_per_call"] = perCall(direct);
    state.counters["native_ns_per_call"] = perCall(native);
    state.counters["script_over_gl"] = perCall(script) / perCall(direct);
    state.counters["native_over_gl"] = perCall(native) / perCall(direct);
    // What the script binding adds to each call beyond the native operation.
    state.counters["binding_ns_per_call"] = perCall(script) - perCall(native);
}
BENCHMARK(BM_WebGLFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
