// Cost of the binding layer: one call from script to a bound native function, against a raw
// JavaScriptCore callback doing the same work (take `this`'s native, read two numbers, return
// one), measured in the same run and interleaved; and the cost of handing a 4 KiB Float32Array
// to native code, against reading it with the raw C API. The binding adds its class check on
// `this` and pays for it with its conversions over the engine's value encoding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/script/typed_arrays.h"

namespace {

using namespace velto;

// ---- The bound side ----

BoundClass& adderClass();

struct Adder : BoundObject {
    double bias = 0;
    void createJsObject(JSContextRef ctx) override { wrapNew(ctx, adderClass().get(), this); }
};

JSValueRef boundAdd(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                    JSValueRef*) {
    auto* self = adderClass().thisNative<Adder>(ctx, thisObject);
    if (!self) return JsUtil::makeUndefined(ctx);
    double a = JsUtil::toDouble(ctx, argumentAt(ctx, 0, argc, argv));
    double b = JsUtil::toDouble(ctx, argumentAt(ctx, 1, argc, argv));
    return JsUtil::makeNumber(ctx, self->bias + a + b);
}

JSValueRef boundTake(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                     JSValueRef*) {
    auto* self = adderClass().thisNative<Adder>(ctx, thisObject);
    if (!self) return JsUtil::makeUndefined(ctx);
    Float32ArrayView view(ctx, argumentAt(ctx, 0, argc, argv));
    return JsUtil::makeNumber(ctx, view.count() ? view.values()[view.count() - 1] + double(view.count()) : 0.0);
}

JSObjectRef constructAdder(JSContextRef ctx, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    auto* native = new Adder;
    native->bias = JsUtil::toDouble(ctx, argumentAt(ctx, 0, argc, argv));
    return adderClass().wrapConstructed(ctx, native);
}

const JSStaticFunction kAdderFunctions[] = {
    {"add", boundAdd, kJSPropertyAttributeNone},
    {"take", boundTake, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

BoundClass& adderClass() {
    static BoundClass cls({"Adder", nullptr, nullptr, kAdderFunctions, constructAdder});
    return cls;
}

void registerAdder(JSContextRef ctx, JSObjectRef target) { adderClass().declare(ctx, target); }

// ---- The raw side: the plain C API, private pointer taken on trust ----

struct RawAdder {
    double bias = 0;
};

JSValueRef rawAdd(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                  JSValueRef*) {
    auto* self = static_cast<RawAdder*>(JSObjectGetPrivate(thisObject));
    if (!self) return JSValueMakeUndefined(ctx);
    double a = argc > 0 ? JSValueToNumber(ctx, argv[0], nullptr) : 0;
    double b = argc > 1 ? JSValueToNumber(ctx, argv[1], nullptr) : 0;
    return JSValueMakeNumber(ctx, self->bias + a + b);
}

JSValueRef rawTake(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                   JSValueRef*) {
    auto* self = static_cast<RawAdder*>(JSObjectGetPrivate(thisObject));
    if (!self || argc < 1) return JSValueMakeUndefined(ctx);
    if (JSValueGetTypedArrayType(ctx, argv[0], nullptr) != kJSTypedArrayTypeFloat32Array) return JSValueMakeNumber(ctx, 0);
    JSObjectRef array = JSValueToObject(ctx, argv[0], nullptr);
    auto* bytes = static_cast<uint8_t*>(JSObjectGetTypedArrayBytesPtr(ctx, array, nullptr));
    size_t length = JSObjectGetTypedArrayByteLength(ctx, array, nullptr);
    bytes += JSObjectGetTypedArrayByteOffset(ctx, array, nullptr);
    size_t count = length / 4;
    return JSValueMakeNumber(ctx, count ? reinterpret_cast<float*>(bytes)[count - 1] + double(count) : 0.0);
}

const JSStaticFunction kRawFunctions[] = {
    {"add", rawAdd, kJSPropertyAttributeNone},
    {"take", rawTake, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

void finalizeRaw(JSObjectRef object) { delete static_cast<RawAdder*>(JSObjectGetPrivate(object)); }

JSValueRef makeRaw(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "RawAdder";
        def.staticFunctions = kRawFunctions;
        def.finalize = finalizeRaw;
        return JSClassCreate(&def);
    }();
    auto* native = new RawAdder;
    native->bias = 1;
    return JSObjectMake(ctx, cls, native);
}

// ---- One engine for the whole run ----

constexpr int kCallsPerLoop = 10000;

class Bench {
public:
    Bench() {
        ScriptEngineSetup setup;
        setup.set(ScriptService::ImageClasses, registerAdder);
        engine_ = std::make_unique<ScriptEngine>(&host_, std::move(setup));
        engine_->init();
        ctx_ = engine_->context();
        JsHandle global(ctx_, JSContextGetGlobalObject(ctx_));
        global.setProperty("makeRaw", JsHandle::makeFunction(ctx_, "makeRaw", makeRaw).value);
        engine_->evaluate(
            "var bound = new velto_native.Adder(1); var raw = makeRaw();"
            "function loop(o, n) { var s = 0; for (var i = 0; i < n; ++i) s = o.add(i, s & 1023); return s; }"
            "var floats = new Float32Array(1024); floats[1023] = 0.5;"
            "function takeLoop(o, n) { var s = 0; for (var i = 0; i < n; ++i) s += o.take(floats); return s; }",
            "bench.js", 0);
        loop_ = property("loop");
        takeLoop_ = property("takeLoop");
        bound_ = property("bound");
        raw_ = property("raw");
    }

    // Runs one script loop of n calls on the bound or the raw object.
    double run(JSObjectRef fn, bool bound, int n) {
        JSValueRef args[2] = {bound ? bound_ : raw_, JsUtil::makeNumber(ctx_, n)};
        JSValueRef r = JSObjectCallAsFunction(ctx_, fn, nullptr, 2, args, nullptr);
        return JsUtil::toDouble(ctx_, r);
    }
    JSObjectRef loop() const { return loop_; }
    JSObjectRef takeLoop() const { return takeLoop_; }

private:
    JSObjectRef property(const char* name) {
        JSValueRef v = JsHandle(ctx_, JSContextGetGlobalObject(ctx_)).getProperty(name).value;
        JSValueProtect(ctx_, v);
        return toObjectRef(v);
    }

    ScriptHost host_;
    std::unique_ptr<ScriptEngine> engine_;
    JSContextRef ctx_ = nullptr;
    JSObjectRef loop_ = nullptr, takeLoop_ = nullptr, bound_ = nullptr, raw_ = nullptr;
};

Bench& bench() {
    static Bench* b = new Bench;
    return *b;
}

void BM_RawCall(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) benchmark::DoNotOptimize(b.run(b.loop(), false, kCallsPerLoop));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_RawCall);

void BM_BoundCall(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) benchmark::DoNotOptimize(b.run(b.loop(), true, kCallsPerLoop));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_BoundCall);

// Both loops in every iteration, so that both see the same machine; the counters give the
// cost per call and what the binding adds to the raw call, in per cent (target: 30 or less).
template <bool Take>
void interleaved(benchmark::State& state) {
    Bench& b = bench();
    JSObjectRef fn = Take ? b.takeLoop() : b.loop();
    using Clock = std::chrono::steady_clock;
    Clock::duration raw{}, bound{};
    bool boundFirst = false;
    for (auto _ : state) {
        // Alternating the order keeps either side from always running on a warmer cache.
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(b.run(fn, boundFirst, kCallsPerLoop));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(b.run(fn, !boundFirst, kCallsPerLoop));
        auto t2 = Clock::now();
        (boundFirst ? bound : raw) += t1 - t0;
        (boundFirst ? raw : bound) += t2 - t1;
        boundFirst = !boundFirst;
    }
    double calls = double(state.iterations()) * kCallsPerLoop;
    double rawNs = std::chrono::duration<double, std::nano>(raw).count() / calls;
    double boundNs = std::chrono::duration<double, std::nano>(bound).count() / calls;
    state.counters["raw_ns"] = rawNs;
    state.counters["bound_ns"] = boundNs;
    state.counters["added_pct"] = (boundNs / rawNs - 1) * 100;
}

void BM_CallOverhead(benchmark::State& state) { interleaved<false>(state); }
BENCHMARK(BM_CallOverhead)->MinTime(1.0);

// A 4 KiB Float32Array (1024 elements) handed to native code per call.
void BM_Float32ArrayHandoff(benchmark::State& state) { interleaved<true>(state); }
BENCHMARK(BM_Float32ArrayHandoff)->MinTime(1.0);

}  // namespace
