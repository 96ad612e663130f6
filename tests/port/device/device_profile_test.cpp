/*
 * Checks the process-wide device profile: its defaults, the setters a host uses, and a scoped
 * override for tests. Values are brought into range on the way in, so readers of current() get
 * usable numbers whatever was set. The fixture resets the profile after each test, since setter
 * changes would otherwise carry over.
 */
#include "port/device/device_profile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velto::port {
namespace {

class DeviceProfileTest : public ::testing::Test {
protected:
    void TearDown() override { DeviceProfile::reset(); }
};

TEST_F(DeviceProfileTest, DefaultsLookLikeACurrentPhone) {
    DeviceProfile p = DeviceProfile::current();
    EXPECT_EQ(p.model, "Phone");
    EXPECT_GE(p.systemMajorVersion(), 10);
    EXPECT_EQ(p.screenWidth, 375);
    EXPECT_EQ(p.screenHeight, 667);
    EXPECT_EQ(p.screenScale, 2);
    EXPECT_GT(p.physicalMemory, 0u);  // this machine's
    EXPECT_FLOAT_EQ(p.batteryLevel, 1.0f);
    EXPECT_GT(residentMemory(), 0u);
    EXPECT_GT(availableMemory(), 0u);
}

TEST_F(DeviceProfileTest, HostSettingsAreKeptInRange) {
    // Each row holds four inputs followed by the four values expected back.
    struct Case {
        double w, h, scale;
        float level;
        double wantW, wantH, wantScale;
        float wantLevel;
    };
    // Row one is valid and passes unchanged. A size or scale that is below 1, infinite or NaN
    // becomes 1, so infinity is not capped to some large number. A battery level above 1 is cut to
    // 1, while a negative or NaN level becomes -1.
    const std::vector<Case> cases = {
        {414, 896, 3, 0.25f, 414, 896, 3, 0.25f},
        {0, -5, NAN, 1.5f, 1, 1, 1, 1.0f},
        {INFINITY, 100, 0.5, -0.1f, 1, 100, 1, -1.0f},
        {320, 480, 1, NAN, 320, 480, 1, -1.0f},
    };
    for (const Case& c : cases) {
        DeviceProfile::setScreen(c.w, c.h, c.scale);
        DeviceProfile::setBattery(c.level, BatteryState::Charging);
        DeviceProfile p = DeviceProfile::current();
        EXPECT_EQ(p.screenWidth, c.wantW);
        EXPECT_EQ(p.screenHeight, c.wantH);
        EXPECT_EQ(p.screenScale, c.wantScale);
        EXPECT_FLOAT_EQ(p.batteryLevel, c.wantLevel);
        EXPECT_EQ(p.batteryState, BatteryState::Charging);
    }
}

TEST_F(DeviceProfileTest, TestsCanOverrideEverythingForAScope) {
    DeviceProfile custom;
    custom.model = "Tablet";
    custom.machine = "Tablet8,1";
    custom.systemVersion = "16.4.1";
    custom.physicalMemory = 3ull << 30;
    custom.screenWidth = -1;  // still brought into range
    {
        // The override goes through the same range check as the setters, so the width of -1 reads
        // as 1 inside the scope.
        ScopedDeviceProfile scope(custom);
        DeviceProfile p = DeviceProfile::current();
        EXPECT_EQ(p.model, "Tablet");
        EXPECT_EQ(p.machine, "Tablet8,1");
        EXPECT_EQ(p.systemMajorVersion(), 16);
        EXPECT_EQ(p.physicalMemory, 3ull << 30);
        EXPECT_EQ(p.screenWidth, 1);
    }
    // Leaving the block ends the override and brings the earlier profile back.
    EXPECT_EQ(DeviceProfile::current().model, "Phone");
}

TEST_F(DeviceProfileTest, MajorVersionIsTheLeadingNumber) {
    // Reading stops at the first character that is not a digit, so 9.3.5 gives 9; text with no
    // leading digits gives 0 rather than an error.
    const std::vector<std::pair<const char*, int>> cases = {
        {"14.0", 14}, {"10", 10}, {"9.3.5", 9}, {"beta", 0}, {"", 0}};
    for (const auto& [version, major] : cases) {
        // A local profile is enough, as the number comes from its own systemVersion and not from
        // the current profile.
        DeviceProfile p;
        p.systemVersion = version;
        EXPECT_EQ(p.systemMajorVersion(), major) << version;
    }
}

}  // namespace
}  // namespace velto::port
