// What measuring canvas text costs: measureText of 10,000 short strings through the font cache
// against HarfBuzz alone shaping the same strings with the same font file at the same size (the
// baseline). Both run in every iteration, so both see the same machine; the counter "ratio" is
// measureText over HarfBuzz (target: 3 or less).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/render/text/font_cache.h"
#include "tests/support/harfbuzz_reference.h"

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kStrings = 10000;
constexpr float kSize = 16;

// Short labels as games measure them: scores, names, a few words.
std::vector<std::string> strings() {
    const char* words[] = {"Score", "Level", "Gold", "Player", "Start", "Continue", "Best", "Time", "Lives", "Shop"};
    std::vector<std::string> out;
    out.reserve(kStrings);
    for (int i = 0; i < kStrings; ++i) out.push_back(std::string(words[i % 10]) + ": " + std::to_string(i * 37 % 100000));
    return out;
}

void BM_MeasureTextAgainstHarfBuzz(benchmark::State& state) {
    const std::vector<std::string> texts = strings();
    velto::FontFace face;
    face.setFamilyOrPath(kDejaVu, [](std::string_view v) { return std::string(v); });
    velto::test::HarfBuzzReference reference(kDejaVu, kSize);
    double sink = velto::measureText(face, "warm", false, false, kSize);
    using Clock = std::chrono::steady_clock;
    Clock::duration measured{}, shaped{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const std::string& t : texts) sink += velto::measureText(face, t, false, false, kSize);
        const auto t1 = Clock::now();
        for (const std::string& t : texts) sink += reference.width(t);
        const auto t2 = Clock::now();
        measured += t1 - t0;
        shaped += t2 - t1;
    }
    benchmark::DoNotOptimize(sink);
    const double strings = double(state.iterations()) * kStrings;
    const double measureNs = std::chrono::duration<double, std::nano>(measured).count() / strings;
    const double shapeNs = std::chrono::duration<double, std::nano>(shaped).count() / strings;
    state.counters["measure_ns"] = measureNs;
    state.counters["harfbuzz_ns"] = shapeNs;
    state.counters["ratio"] = measureNs / shapeNs;
    std::printf("measureText / HarfBuzz: %.2f (%.0f ns against %.0f ns a string)\n", measureNs / shapeNs, measureNs,
                shapeNs);
    velto::clearFontCaches();
}
BENCHMARK(BM_MeasureTextAgainstHarfBuzz)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
