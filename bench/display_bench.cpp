// What a frame of 20,000 display property changes (setX and setY on 1,000 nodes in turn) costs
// through the display command buffer, against the same setters called from C++ on the same
// nodes. Both sides run interleaved in one benchmark so that they see the same machine; the
// counters give nanoseconds per command and the ratio of the decoder to the direct calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "runtime/render/display/model/display_commands.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/native_render.h"

namespace {

using namespace velto;

constexpr int kNodes = 1000;
constexpr int kCommands = 20000;

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

struct Bench {
    std::vector<NrDisplayObject*> nodes;
    std::vector<uint32_t> words;
    std::vector<float> values;

    Bench() {
        NativeRender::init();
        auto* root = static_cast<NrContainer*>(makeNodeForType(13, NativeRender::holder()));
        for (int k = 0; k < kNodes; ++k) {
            NrDisplayObject* n = makeNodeForType(1, NativeRender::holder());
            root->addChildAt(n, k);
            nodes.push_back(n);
        }
        words = {uint32_t(kCommands), 0};
        for (int k = 0; k < kCommands; ++k) {
            const float v = float(k % 977) * 0.5f;
            values.push_back(v);
            words.push_back(k & 1 ? display_cmd::kSetY : display_cmd::kSetX);
            words.push_back(nodes[size_t((k / 2) % kNodes)]->id);
            words.push_back(bits(v));
        }
        words[1] = uint32_t(words.size());
    }

    void decodeFrame() { NativeRender::update(words.data(), words.size()); }
    void directFrame() {
        for (int k = 0; k < kCommands; ++k) {
            NrDisplayObject* n = nodes[size_t((k / 2) % kNodes)];
            if (k & 1) n->setY(values[size_t(k)]);
            else n->setX(values[size_t(k)]);
        }
    }
    // Every node clean again, as after a rendered frame, so each frame marks as a real one does.
    void clean() {
        for (NrDisplayObject* n : nodes) n->dirty = 0;
        NativeRender::holder()->root->dirty = 0;
    }
};

Bench& bench() {
    static Bench* b = new Bench;
    return *b;
}

void BM_DisplayCommands(benchmark::State& state) {
    Bench& b = bench();
    using Clock = std::chrono::steady_clock;
    Clock::duration t[2]{};
    int order = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int side = (order + k) % 2;
            b.clean();
            const auto t0 = Clock::now();
            if (side == 0) b.decodeFrame();
            else b.directFrame();
            t[side] += Clock::now() - t0;
            benchmark::DoNotOptimize(b.nodes.back()->x);
        }
        ++order;
    }
    const double commands = double(state.iterations()) * kCommands;
    auto perCommand = [&](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / commands; };
    state.counters["decode_ns_per_cmd"] = perCommand(t[0]);
    state.counters["direct_ns_per_cmd"] = perCommand(t[1]);
    state.counters["decode_over_direct"] = perCommand(t[0]) / perCommand(t[1]);
}
BENCHMARK(BM_DisplayCommands)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
