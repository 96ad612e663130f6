// Cost of the main queue: posting N blocks and running them, against a plain deque of
// std::function as the floor for what any queue of closures costs.
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>

#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"

namespace {

using velto::port::MainLoop;

void BM_DequeBaseline(benchmark::State& state) {
    const int n = int(state.range(0));
    int64_t sum = 0;
    for (auto _ : state) {
        std::deque<std::function<void()>> queue;
        for (int i = 0; i < n; ++i) queue.push_back([&sum, i] { sum += i; });
        while (!queue.empty()) {
            auto fn = std::move(queue.front());
            queue.pop_front();
            fn();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DequeBaseline)->Arg(16)->Arg(1024)->Arg(65536);

void BM_MainLoopPostRun(benchmark::State& state) {
    const int n = int(state.range(0));
    MainLoop loop;
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) loop.post([&sum, i] { sum += i; });
        loop.runOnce();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MainLoopPostRun)->Arg(16)->Arg(1024)->Arg(65536);

// Tests run on the virtual clock, whose time is read under a lock.
void BM_MainLoopPostRunVirtualClock(benchmark::State& state) {
    const int n = int(state.range(0));
    velto::port::VirtualClock clock;
    velto::port::ScopedClock scoped(clock);
    MainLoop loop;
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) loop.post([&sum, i] { sum += i; });
        loop.runOnce();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MainLoopPostRunVirtualClock)->Arg(1024);

}  // namespace
