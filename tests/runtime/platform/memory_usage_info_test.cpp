// The player's low-memory flag: a warning sets it at the next poll, and it clears only once the
// resident size is below 40 % of physical memory; figures injected through the profile and the
// resident reader, warnings posted as the platform posts them. In the running player the flag
// reaches the image cache on every update, and the process's real figures read above zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "port/device/device_profile.h"
#include "port/ui/core/application.h"
#include "runtime/platform/memory_usage_info.h"
#include "tests/support/log_capture.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

port::DeviceProfile withMemory(uint64_t bytes) {
    port::DeviceProfile profile = port::DeviceProfile::current();
    profile.physicalMemory = bytes;
    return profile;
}

// One poll: the warnings posted before it, the resident size then, and the flag the poll answers.
struct Poll {
    int warnings;
    uint64_t residentMiB;
    bool low;
};

struct HysteresisCase {
    const char* name;
    std::vector<Poll> polls;
    std::vector<std::string> lines;  // the platform log lines, in order
};

TEST(MemoryUsageInfoTest, OneWarningHoldsTheFlagUntilResidentMemoryFallsBelowFortyPercent) {
    // Physical memory 1000 MiB: the flag clears below 400 MiB.
    const std::vector<HysteresisCase> cases = {
        {"no warning never sets it, whatever the size", {{0, 990, false}, {0, 10, false}}, {}},
        {"set at the first poll after the warning, clear at the second when small",
         {{0, 100, false}, {1, 100, true}, {0, 100, false}, {0, 100, false}},
         {"_lowMemory = true;", "_lowMemory = false;"}},
        {"stays set while the size stays at or above 40 %",
         {{1, 800, true}, {0, 800, true}, {0, 400, true}, {0, 399, false}},
         {"_lowMemory = true;", "_lowMemory = false;"}},
        {"a warning while set is consumed and the check goes on",
         {{1, 800, true}, {1, 800, true}, {1, 100, false}, {0, 100, false}},
         {"_lowMemory = true;", "_lowMemory = false;"}},
        {"a warning consumed while set does not set it again later",
         {{1, 500, true}, {1, 300, false}, {0, 900, false}},
         {"_lowMemory = true;", "_lowMemory = false;"}},
        {"a failed reading (0) clears a set flag",
         {{1, 0, true}, {0, 0, false}}, {"_lowMemory = true;", "_lowMemory = false;"}},
        {"two warnings before a poll count once",
         {{2, 100, true}, {0, 100, false}, {0, 100, false}},
         {"_lowMemory = true;", "_lowMemory = false;"}},
        {"set again by a later warning",
         {{1, 100, true}, {0, 100, false}, {1, 900, true}, {0, 100, false}},
         {"_lowMemory = true;", "_lowMemory = false;", "_lowMemory = true;", "_lowMemory = false;"}},
    };
    port::ScopedDeviceProfile profile(withMemory(1000 * kMiB));
    port::ui::ScopedApplication app;
    for (const HysteresisCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        uint64_t resident = 0;
        MemoryUsageInfo info([&resident] { return resident; });
        EXPECT_DOUBLE_EQ(info.totalMemory(), 1000.0);
        int i = 0;
        for (const Poll& p : c.polls) {
            SCOPED_TRACE("poll " + std::to_string(i++));
            for (int w = 0; w < p.warnings; ++w) app->receiveMemoryWarning();
            resident = p.residentMiB * kMiB;
            EXPECT_EQ(info.lowMemory(), p.low);
        }
        EXPECT_EQ(log.texts("INFO"), c.lines);
    }
}

TEST(MemoryUsageInfoTest, WarningsReachOnlyLiveObjects) {
    port::ScopedDeviceProfile profile(withMemory(1000 * kMiB));
    port::ui::ScopedApplication app;
    const size_t before = port::NotificationCenter::defaultCenter().observerCount();
    {
        MemoryUsageInfo first([] { return uint64_t(0); });
        EXPECT_EQ(port::NotificationCenter::defaultCenter().observerCount(), before + 1);
    }
    EXPECT_EQ(port::NotificationCenter::defaultCenter().observerCount(), before);
    // A warning after the object is gone reaches nobody, and a new object starts clear.
    app->receiveMemoryWarning();
    MemoryUsageInfo second([] { return uint64_t(0); });
    EXPECT_FALSE(second.lowMemory());
}

TEST(MemoryUsageInfoTest, TheRealFiguresReadAboveZero) {
    port::ScopedDeviceProfile profile(withMemory(0));  // this machine's memory
    MemoryUsageInfo info;
    EXPECT_GT(info.totalMemory(), 0.0);
    EXPECT_EQ(info.totalMemory(), MemoryUsageInfo::getTotalMemorySize());
    const double used = info.usedMemory();
    EXPECT_GT(used, 0.0);
    EXPECT_LT(used, info.totalMemory());
}

class MemoryStatusPlayerTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        RuntimeServices table = recordingServices(trace, hooks);
        table.memoryStatus = VeltoNativePlayer_ios::productServices().memoryStatus;
        services = table;
    }
    // The image cache's reports of the ticks since the last call.
    std::vector<std::string> reports() {
        std::vector<std::string> out = trace.only({"imageCache.onMemoryWarning"});
        trace.clear();
        return out;
    }
};

TEST_F(MemoryStatusPlayerTest, TheFlagReachesTheImageCacheOnEveryUpdate) {
    ASSERT_TRUE(services.memoryStatus);
    // So small that the process never falls below 40 % of it: one warning holds the flag.
    profile.emplace(withMemory(1));
    startPlayer();
    tick(2);
    reports();
    log.clear();
    tick(2);
    EXPECT_EQ(reports(), (std::vector<std::string>{"imageCache.onMemoryWarning:0", "imageCache.onMemoryWarning:0"}));

    app.value()->receiveMemoryWarning();
    tick(3);
    EXPECT_EQ(reports(), std::vector<std::string>(3, "imageCache.onMemoryWarning:1"));
    EXPECT_EQ(log.texts("INFO"), (std::vector<std::string>{"_lowMemory = true;"}));
    EXPECT_EQ(log.texts("WARNING"), std::vector<std::string>(3, "getMemoryWarning"));

    // The next start makes a new status, clear until the next warning; on a large device the
    // flag set by that warning clears at the following poll.
    player->stop(false);
    profile.emplace(withMemory(uint64_t(1) << 50));
    player->start();
    tick(2);
    log.clear();
    reports();
    app.value()->receiveMemoryWarning();
    tick(3);
    EXPECT_EQ(reports(), (std::vector<std::string>{"imageCache.onMemoryWarning:1", "imageCache.onMemoryWarning:0",
                                                   "imageCache.onMemoryWarning:0"}));
    EXPECT_EQ(log.texts("WARNING"), std::vector<std::string>(1, "getMemoryWarning"));
}

}  // namespace
}  // namespace velto::test
