// The kernel's memory pressure as a source of warnings: the cgroup's memory.events (a file of the
// test's, changed as the kernel changes it) when PSI cannot be had, reports only when a pressure
// count rises, the reasons when nothing can be watched, and the real PSI file where this machine
// offers it. Nothing here needs the machine to be short of memory.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

#include "port/device/memory_pressure.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using port::MemoryPressureWatch;

// Counts the watch's reports; waits (bounded) for a number of them.
class PressureReports {
public:
    void report() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, velto::test::kRealTimeBound, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

std::string events(int high, int max, int oom) {
    return "low 0\nhigh " + std::to_string(high) + "\nmax " + std::to_string(max) + "\noom " + std::to_string(oom) +
           "\noom_kill 0\n";
}

void rewrite(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

TEST(MemoryPressureWatchTest, WithoutPsiARiseOfTheCgroupsPressureCountsIsReportedOnce) {
    TempDir dir("memory-pressure");
    const std::string path = dir.write("memory.events", events(0, 3, 0));
    PressureReports reports;
    std::string why;
    auto watch = MemoryPressureWatch::start([&] { reports.report(); }, &why,
                                            {dir.path() + "/no-pressure-file", path});
    ASSERT_TRUE(watch) << why;
    EXPECT_EQ(watch->source(), "cgroup events " + path);

    // Each step: the new text, and the reports counted by the time the next rise is seen.
    struct Step {
        const char* name;
        std::string text;
        int reports;
    };
    const Step steps[] = {
        {"max rose", events(0, 4, 0), 1},
        // Counts that stay (the file rewritten, or emptied while the kernel writes it) report
        // nothing: the rise after them is the second report, not the third.
        {"unchanged", events(0, 4, 0), 1},
        {"emptied", "", 1},
        {"high rose", events(1, 4, 0), 2},
        {"oom rose", events(1, 4, 2), 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        rewrite(path, s.text);
        if (s.reports > reports.count()) ASSERT_TRUE(reports.waitFor(s.reports));
    }
    EXPECT_EQ(reports.count(), 3);
    watch.reset();
    // Stopped: later changes reach nobody.
    rewrite(path, events(9, 9, 9));
    EXPECT_EQ(reports.count(), 3);
}

TEST(MemoryPressureWatchTest, WithNoSourceTheReasonsAreGiven) {
    TempDir dir("memory-pressure");
    std::string why;
    auto watch = MemoryPressureWatch::start([] {}, &why, {dir.path() + "/pressure", dir.path() + "/memory.events"});
    EXPECT_FALSE(watch);
    EXPECT_EQ(why, dir.path() + "/pressure: No such file or directory; " + dir.path() +
                       "/memory.events: No such file or directory");
}

TEST(MemoryPressureWatchTest, TheMachinesOwnSourceOpensOrSaysWhy) {
    std::string why;
    auto watch = MemoryPressureWatch::start([] {}, &why);
    if (!watch) {
        // No PSI (or no permission) and no cgroup v2 here: the reason names both.
        EXPECT_NE(why.find("/proc/pressure/memory"), std::string::npos) << why;
        GTEST_SKIP() << "no memory pressure source on this machine: " << why;
    }
    std::ifstream psi("/proc/pressure/memory");
    if (psi) {
        EXPECT_TRUE(watch->source() == "PSI trigger on /proc/pressure/memory (some 150 ms in 2 s)" ||
                    watch->source().rfind("cgroup events ", 0) == 0)
            << watch->source();
    }
}

}  // namespace
}  // namespace velto::test
