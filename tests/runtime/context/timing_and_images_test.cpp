// The frame clocks (time values, the fps counters, the performance clock) and the image
// system's registry.
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/context/native_context.h"
#include "runtime/core/current_context.h"
#include "runtime/core/frame_timing.h"
#include "runtime/core/image_system.h"
#include "tests/support/frame_driver.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

TimeValue at(int64_t micros) { return TimeValue::fromMicros(micros); }

TEST(FrameTiming, TimeValuesKeepTheirMicrosecondsInRange) {
    struct Case {
        int64_t a, b;
        int64_t seconds;
        int32_t micros;
    } cases[] = {
        {2'500'000, 1'000'000, 1, 500'000},
        {1'000'000, 2'500'000, -2, 500'000},  // -1.5 s: the sign rides on the seconds
        {1'999'999, 999'999, 1, 0},
        {0, 1, -1, 999'999},
    };
    for (const auto& c : cases) {
        TimeValue d = at(c.a) - at(c.b);
        EXPECT_EQ(d.seconds, c.seconds) << c.a << " - " << c.b;
        EXPECT_EQ(d.micros, c.micros) << c.a << " - " << c.b;
        EXPECT_EQ((d + at(c.b)).totalMicros(), c.a);
    }
    EXPECT_DOUBLE_EQ(at(-1'500'000).toSeconds(), -1.5);
}

TEST(FrameTiming, FpsChangesOnlyWhenAFullSecondHasAccumulated) {
    FpsCounter counter;
    EXPECT_FALSE(counter.tick(at(0)));  // the first tick only starts the count
    EXPECT_EQ(counter.delta().totalMicros(), 0);
    bool changed = false;
    int64_t t = 0;
    for (int i = 0; i < 59; ++i) {
        t += 16'667;
        changed = counter.tick(at(t));
        ASSERT_FALSE(changed) << "tick " << i;
    }
    t += 16'667;
    EXPECT_TRUE(counter.tick(at(t)));  // 60 frames in 1.00002 s
    EXPECT_EQ(counter.getRoundedFps(), 60);
    EXPECT_EQ(counter.delta().totalMicros(), 16'667);
    // The same rate again: no change to report.
    for (int i = 0; i < 60; ++i) changed = counter.tick(at(t += 16'667)) || changed;
    EXPECT_FALSE(changed);

    // A reset forgets the last tick but keeps its delta, which the next update passes on.
    counter.reset();
    EXPECT_EQ(counter.getRoundedFps(), 0);
    EXPECT_FALSE(counter.tick(at(t + 5'000'000)));
    EXPECT_EQ(counter.delta().totalMicros(), 16'667);
}

TEST(FrameTiming, PerformanceCountsMillisecondsFromItsStart) {
    FrameDriver driver;
    Performance performance;
    EXPECT_EQ(performance.now(), 0.0);
    performance.start();
    driver.clock().advance(1500us);
    EXPECT_DOUBLE_EQ(performance.now(), 1.5);
}

// Images live above the core; the registry only needs distinct addresses.
BoundObject* image(int n) { return reinterpret_cast<BoundObject*>(static_cast<uintptr_t>(0x1000 + 16 * n)); }

TEST(ImageSystem, MapsIdentifiersToLiveImages) {
    LogCapture log;
    ImageSystem::registerImage(image(0), 7);  // no context yet: not registered
    NativeContext context{RuntimeServices{}};
    ImageSystem images(&context);
    CurrentContext::setImageSystem(&images);

    ImageSystem::registerImage(image(1), 1);
    ImageSystem::registerImage(image(2), 1);  // same identifier: the first stays
    ImageSystem::registerImage(nullptr, 2);
    EXPECT_EQ(images.getImage(1), image(1));
    EXPECT_EQ(images.getImage(2), nullptr);
    EXPECT_EQ(images.getImage(7), nullptr);
    EXPECT_EQ(images.size(), 1u);

    // Lookup is by identifier only: the second image takes the first one's entry away.
    ImageSystem::unregisterImage(image(2), 1);
    EXPECT_EQ(images.getImage(1), nullptr);
    EXPECT_TRUE(log.texts("ERROR").empty());
    ImageSystem::unregisterImage(image(1), 1);
    ImageSystem::unregisterImage(image(0), 7);
    ASSERT_EQ(log.texts("ERROR").size(), 2u);
    EXPECT_EQ(log.texts("ERROR")[0].rfind("Deleting image FAILED! Image object img is not in the cache. img:", 0), 0u);
    CurrentContext::setImageSystem(nullptr);
}

}  // namespace
}  // namespace velto::test
