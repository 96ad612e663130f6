#pragma once
// The cost of a piece of work for tests that guard against a cost growing faster than the work:
// the same work at two sizes, measured in the same run and compared as a ratio, never against a
// number of seconds. Measured as the CPU time of the whole process (every thread of it), so that
// other programs on the same cores (a busy machine, two test programs a core) do not count.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>

namespace velto::test {

inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The process's CPU seconds that work() takes.
template <typename Work>
double cpuSecondsOf(Work&& work) {
    const double start = processCpuSeconds();
    work();
    return processCpuSeconds() - start;
}

// What ten times the work may cost against the work once: linear work reads about 10, and 30
// leaves room for caches, the allocator and the machine; work that grows with the square of its
// size reads about 100.
inline constexpr double kTenfoldCostBound = 30.0;
// A baseline below this is taken as this: below it the clock's grain and what the process does
// around the work (a frame, a page fault) weigh as much as the work.
inline constexpr double kBaselineFloorSeconds = 0.02;

// Whether seconds stays within bound times baselineSeconds (the work at a tenth of the size, or
// whatever the caller names), with both figures in the message.
inline testing::AssertionResult costWithin(double seconds, double baselineSeconds,
                                           double bound = kTenfoldCostBound) {
    const double base = std::max(baselineSeconds, kBaselineFloorSeconds);
    if (seconds <= bound * base) {
        return testing::AssertionSuccess() << seconds << " s against a baseline of " << baselineSeconds << " s";
    }
    return testing::AssertionFailure() << seconds << " s of CPU against a baseline of " << baselineSeconds
                                       << " s: " << seconds / base << " times it, more than " << bound;
}

}  // namespace velto::test
