// The motion and location managers on the virtual clock: updates at their interval from the
// provider, interval changes, stops from inside a handler and at destruction, errors, and
// headings thinned by the heading filter (the short way round the circle).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "port/sensors/location_manager.h"
#include "port/sensors/motion_manager.h"
#include "tests/support/frame_driver.h"

namespace velto::test {
namespace {

using port::MotionSensor;
using std::chrono::milliseconds;

class SensorManagers : public testing::Test {
protected:
    FrameDriver driver;
    port::SimulatedSensorProvider provider;
};

TEST_F(SensorManagers, MotionUpdatesComeAtTheirIntervalUntilStopped) {
    auto motion = std::make_unique<port::MotionManager>(provider);
    std::vector<double> xs;
    std::vector<std::string> errors;
    motion->setUpdateInterval(MotionSensor::Accelerometer, 0.05);
    motion->startUpdates(MotionSensor::Accelerometer, [&](const port::MotionReading* r, const std::string* e) {
        if (r) xs.push_back(r->vector.x);
        if (e) errors.push_back(*e);
    });
    provider.setAcceleration({0.5, 0, 0});
    driver.advance(milliseconds(149));
    EXPECT_EQ(xs, (std::vector<double>{0.5, 0.5}));
    // A new interval applies from now.
    motion->setUpdateInterval(MotionSensor::Accelerometer, 0.2);
    driver.advance(milliseconds(199));
    EXPECT_EQ(xs.size(), 2u);
    driver.advance(milliseconds(1));
    EXPECT_EQ(xs.size(), 3u);
    provider.setFailure(MotionSensor::Accelerometer, "broken");
    driver.advance(milliseconds(200));
    EXPECT_EQ(errors, (std::vector<std::string>{"broken"}));
    // Gone with its manager: nothing fires later.
    motion.reset();
    driver.advance(milliseconds(1000));
    EXPECT_EQ(provider.reads(MotionSensor::Accelerometer), 4);
}

TEST_F(SensorManagers, AHandlerMayStopItsOwnSensorAndUnavailableOnesNeverStart) {
    port::MotionManager motion(provider);
    int calls = 0;
    motion.setUpdateInterval(MotionSensor::Gyroscope, 0.01);
    motion.startUpdates(MotionSensor::Gyroscope, [&](const port::MotionReading*, const std::string*) {
        ++calls;
        motion.stopUpdates(MotionSensor::Gyroscope);
    });
    driver.advance(milliseconds(100));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(motion.isActive(MotionSensor::Gyroscope));

    provider.setAvailable(MotionSensor::DeviceMotion, false);
    motion.startUpdates(MotionSensor::DeviceMotion, [&](const port::MotionReading*, const std::string*) { ++calls; });
    EXPECT_FALSE(motion.isActive(MotionSensor::DeviceMotion));
    driver.advance(milliseconds(100));
    EXPECT_EQ(calls, 1);
}

struct HeadingLog final : port::LocationManagerDelegate {
    void didUpdateHeading(port::LocationManager&, const port::Heading& h) override { heard.push_back(h.magneticHeading); }
    std::vector<double> heard;
};

TEST_F(SensorManagers, HeadingsComeOnTheLoopThinnedByTheFilter) {
    HeadingLog delegate;
    auto manager = std::make_unique<port::LocationManager>(provider);
    manager->setDelegate(&delegate);
    manager->setHeadingFilter(1.0);
    provider.setHeading({359.5, -1, 5});
    manager->startUpdatingHeading();
    EXPECT_TRUE(delegate.heard.empty());  // never inside the call
    driver.runDue();
    // 359.5 to 0.2 is a turn of 0.7 degrees; to 0.6, of 1.1.
    for (double h : {0.2, 0.6, 1.0, 180.0}) provider.setHeading({h, -1, 5});
    driver.runDue();
    EXPECT_EQ(delegate.heard, (std::vector<double>{359.5, 0.6, 180.0}));
    manager->stopUpdatingHeading();
    provider.setHeading({90, -1, 5});
    // A heading posted before the manager went is dropped with it.
    manager->startUpdatingHeading();
    manager.reset();
    driver.runDue();
    EXPECT_EQ(delegate.heard.size(), 3u);
}

}  // namespace
}  // namespace velto::test
