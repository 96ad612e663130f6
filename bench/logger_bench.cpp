// The logger's cost per call, against formatting the same line with snprintf (the baseline, run
// in the same binary): a dropped line must cost far less than formatting, and a written line
// (to a console sink that discards it) little more than formatting it.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "runtime/core/logger.h"

namespace {

void BM_SnprintfBaseline(benchmark::State& state) {
    char buf[512];
    int i = 0;
    for (auto _ : state) {
        int n = std::snprintf(buf, sizeof buf, "texture %d of %s failed: %s", ++i, "atlas.png",
                              "out of memory");
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_SnprintfBaseline);

void BM_NativeLogDropped(benchmark::State& state) {
    velto::setLogLevel(velto::LogWarning);
    int i = 0;
    for (auto _ : state)
        velto::nativeLog(velto::LogInfo, "texture %d of %s failed: %s", ++i, "atlas.png",
                         "out of memory");
}
BENCHMARK(BM_NativeLogDropped);

void BM_NativeLogWritten(benchmark::State& state) {
    velto::setLogLevel(velto::LogWarning);
    size_t bytes = 0;
    velto::setConsoleSink([&](int, std::string_view tag, std::string_view text) {
        bytes += tag.size() + text.size();
    });
    int i = 0;
    for (auto _ : state)
        velto::nativeLog(velto::LogError, "texture %d of %s failed: %s", ++i, "atlas.png",
                         "out of memory");
    velto::setConsoleSink({});
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_NativeLogWritten);

}  // namespace
