// Motion and heading sensors as a page receives them: the product's sensors and rows on the
// running player, readings from the simulated provider, time from the virtual clock. The page
// keeps every "RTGlobalEvent" message with the time it arrived (performance.now()).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "port/sensors/provider.h"
#include "runtime/platform/sensors.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using std::chrono::milliseconds;
using Kind = port::MotionSensor;

// A message is parsed twice because its value member is itself JSON text. take() removes what it
// returns: with a kind it leaves the other kinds queued in order, and without one it returns
// everything and empties the list. Each check therefore sees only what arrived since the last take
// of that kind.
constexpr const char* kSensorsPage = R"JS(
var events = [];
velto_native.receivedPluginInfo = function (text) {
  var m = JSON.parse(text);
  if (m.functionName !== 'RTGlobalEvent') return;
  var e = JSON.parse(m.value);
  events.push({ cmd: e.cmd, data: e.data, t: performance.now() });
};
function take(cmd) {
  var got = events.filter(function (e) { return !cmd || e.cmd === cmd; });
  events = events.filter(function (e) { return cmd && e.cmd !== cmd; });
  return got;
}
// Arrival times of the events of one kind since the last take, in ms after t0 (set by the test),
// rounded to the microsecond.
var t0 = 0;
function times(cmd) { return take(cmd).map(function (e) { return Math.round((e.t - t0) * 1000) / 1000; }).join(' '); }
)JS";

// Each test drives the page's velto_native calls on a started player, changes the simulated
// readings and advances the virtual clock, then reads back what the page collected along with the
// native flags.
class SensorsTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // The provider and the services table must both be in place before startPlayer, so that
        // the player's sensors are built on them.
        port::SensorProvider::install(&provider);
        RuntimeServices table = productPageServices();
        // Only the sensors entry comes from the product table; the others stay as
        // productPageServices gives them.
        table.sensors = VeltoNativePlayer_ios::productServices().sensors;
        services = table;
        startPlayer(std::string("<html><body><script>") + kSensorsPage + "</script></body></html>");
        tick(4);
        // Proves that the page's script has run. Without it, a page that failed to load would
        // surface later as confusing event counts.
        ASSERT_EQ(js("typeof take"), "function");
        // Events and log lines from the start-up are dropped, so that tests can compare exact
        // counts and the whole error log.
        js("take()");
        log.clear();
    }
    void TearDown() override {
        PlatformTest::TearDown();
        // Uninstalled only after the base teardown, which may still reach the sensors, and before
        // the provider member is destroyed, so no pointer to it is left behind.
        port::SensorProvider::install(nullptr);
    }
    Sensors& sensors() { return *dynamic_cast<Sensors*>(context()->sensors.get()); }
    // Statements in the page (js() takes one expression).
    std::string run(const std::string& statements) { return js("(function () { " + statements + " })()"); }
    // The page's time origin for times().
    void markTime() { js("t0 = performance.now()"); }
    // Counting consumes: a second count of the same kind gives 0 until new events arrive, while
    // the other kinds stay queued.
    std::string count(const char* cmd) { return js("take('" + std::string(cmd) + "').length"); }

    port::SimulatedSensorProvider provider;
};

TEST_F(SensorsTest, TheAccelerometerReportsEvery20MillisecondsUntilStoppedWithItsNumbersExact) {
    // One third has no finite decimal form, so the strict comparison below fails if the reading is
    // rounded on its way through JSON.
    provider.setAcceleration({0.1, -0.98, 1.0 / 3});
    js("velto_native.startSensor(1, 1)");
    markTime();
    driver.advance(milliseconds(100));
    EXPECT_EQ(js("times('AccelerometerChange')"), "20 40 60 80 100");

    // One more interval gives exactly one event, because times() has already taken the first five.
    driver.advance(milliseconds(20));
    EXPECT_EQ(run("var e = take('AccelerometerChange'); return e.length + ':' + [e[0].data.x === 0.1, e[0].data.y === -0.98, "
                 "e[0].data.z === 1 / 3, Object.keys(e[0].data).join()].join()"),
              "1:true,true,true,x,y,z");

    js("velto_native.stopSensor(1)");
    driver.advance(milliseconds(200));
    EXPECT_EQ(count("AccelerometerChange"), "0");
    // Stopped before a pause: the resume does not start it again.
    player->pause();
    player->resume();
    driver.advance(milliseconds(200));
    EXPECT_EQ(count("AccelerometerChange"), "0");
    // Stopping clears the requested flag but keeps the in-use one, so in-use alone does not mean
    // that readings arrive.
    EXPECT_EQ(sensors().flags(), Sensors::kAccelerometerInUse);
}

TEST_F(SensorsTest, IntervalCodesPickTheirIntervalsAndTheAttitudeArrivesInDegrees) {
    // Code 7 (as any code but 1 and 2) is 0.2 s; code 2 is 0.06 s.
    provider.setAttitude({0.25, -0.5, 3.141592653589793 / 2});
    js("velto_native.startSensor(3, 7)");
    js("velto_native.startSensor(4, 2)");
    markTime();
    driver.advance(milliseconds(600));
    EXPECT_EQ(js("times('DeviceMotionChange')"), "200 400 600");
    // 600 ms at 60 ms each makes 10 readings.
    EXPECT_EQ(count("GyroscopeChange"), "10");

    // A quarter turn about the vertical axis: alpha moves by 90 degrees, not radians.
    provider.setAttitude({0.25, -0.5, 0});
    driver.advance(milliseconds(200));
    provider.setAttitude({0.25, -0.5, 3.141592653589793 / 2});
    driver.advance(milliseconds(200));
    // The third attitude value becomes alpha, the second beta and the first gamma: -0.5 radians is
    // about -28.65 degrees. The expected values divide by pi before multiplying by 180, since
    // another order could round differently and fail the strict comparison.
    EXPECT_EQ(run("var e = take('DeviceMotionChange'); return [e.length, e[0].data.alpha, e[1].data.alpha, "
                 "e[1].data.beta === -0.5 / 3.141592653589793 * 180, e[1].data.gamma === 0.25 / 3.141592653589793 * 180, "
                 "Object.keys(e[1].data).join()].join()"),
              "2,0,90,true,true,alpha,beta,gamma");
}

TEST_F(SensorsTest, TheCompassKeepsOneSubscriptionAndNeedsTheMagnetometer) {
    provider.setHeading({120, 45, 10});
    js("velto_native.startSensor(2, 1)");
    js("velto_native.startSensor(2, 2)");
    driver.advance(milliseconds(50));
    // The heading known at the start arrives once: the true heading when above 0.
    EXPECT_EQ(run("var e = take('CompassChange'); return e.length + ':' + JSON.stringify(e[0].data)"),
              "1:{\"direction\":45,\"accuracy\":10}");
    // One subscription: a turn is heard once; a turn below the 1 degree filter not at all; a
    // true heading of 0 gives the magnetic one; an invalid accuracy passes through.
    provider.setHeading({121.5, 0, -1});
    // Half a degree from the 121.5 just delivered, so it stays under the filter.
    provider.setHeading({122, 0, -1});
    driver.advance(milliseconds(50));
    EXPECT_EQ(js("JSON.stringify(take('CompassChange').map(function (e) { return e.data; }))"),
              "[{\"direction\":121.5,\"accuracy\":-1}]");
    EXPECT_EQ(sensors().flags(), Sensors::kCompassInUse | Sensors::kCompassRequested);

    js("velto_native.stopSensor(2)");
    // A turn of 78 degrees is far above the filter, so the silence that follows can only come from
    // the stop.
    provider.setHeading({200, 0, 5});
    driver.advance(milliseconds(50));
    EXPECT_EQ(count("CompassChange"), "0");
    EXPECT_EQ(sensors().flags(), Sensors::kCompassInUse);
}

TEST_F(SensorsTest, WithoutAMagnetometerTheCompassIsRefusedEvenWithHeadings) {
    provider.setAvailable(Kind::Magnetometer, false);
    // One heading is set before the start and another after it, so both the initial delivery and a
    // later turn are shown to be refused.
    provider.setHeading({90, 90, 5});
    js("velto_native.startSensor(2, 1)");
    provider.setHeading({180, 180, 5});
    driver.advance(milliseconds(100));
    EXPECT_EQ(count("CompassChange"), "0");
    // A refused start sets neither flag, unlike a stopped sensor, which keeps its in-use flag.
    EXPECT_EQ(sensors().flags(), 0);
}

TEST_F(SensorsTest, UnknownKindsAndUnavailableSensorsDoNothing) {
    provider.setAvailable(Kind::Gyroscope, false);
    // Kinds outside 1 to 4, NaN and a missing argument are all ignored; kind 4 is valid but its
    // gyroscope is unavailable here.
    run("velto_native.startSensor(5, 1); velto_native.startSensor(0, 1); velto_native.startSensor(-1, 1);"
       "velto_native.startSensor(4, 1); velto_native.startSensor(NaN, 1); velto_native.startSensor()");
    // Stopping an unknown kind, or an accelerometer that was never started, must not set a flag
    // either.
    run("velto_native.stopSensor(0); velto_native.stopSensor(5); velto_native.stopSensor(1)");
    driver.advance(milliseconds(100));
    EXPECT_EQ(count(""), "0");
    EXPECT_EQ(sensors().flags(), 0);
    // No reads at all shows that nothing was sampled and then discarded.
    for (Kind k : {Kind::Accelerometer, Kind::Gyroscope, Kind::Magnetometer, Kind::DeviceMotion})
        EXPECT_EQ(provider.reads(k), 0);
}

TEST_F(SensorsTest, APauseStopsTheSensorsInUseAndTheResumeRestartsExactlyTheRequestedOnes) {
    provider.setHeading({10, 10, 1});
    run("velto_native.startSensor(1, 1); velto_native.startSensor(4, 2); velto_native.startSensor(3, 1);"
       "velto_native.startSensor(2, 1)");
    driver.advance(milliseconds(60));
    // Leaves device motion in use but no longer requested, the state that the resume must not
    // restart.
    js("velto_native.stopSensor(3)");
    js("take()");

    player->pause();
    // Turned during the pause: the page hears nothing now and gets 50 once after the resume.
    provider.setHeading({50, 50, 1});
    driver.advance(milliseconds(300));
    EXPECT_EQ(count(""), "0");

    player->resume();
    markTime();
    driver.advance(milliseconds(120));
    EXPECT_EQ(count("DeviceMotionChange"), "0");
    EXPECT_EQ(js("times('GyroscopeChange')"), "60 120");  // with the interval it had
    // 120 ms at the 20 ms interval of code 1.
    EXPECT_EQ(count("AccelerometerChange"), "6");
    EXPECT_EQ(js("JSON.stringify(take('CompassChange').map(function (e) { return e.data.direction; }))"), "[50]");
    EXPECT_EQ(sensors().flags(), Sensors::kAccelerometerInUse | Sensors::kAccelerometerRequested |
                                     Sensors::kCompassInUse | Sensors::kCompassRequested |
                                     Sensors::kDeviceMotionInUse | Sensors::kGyroscopeInUse |
                                     Sensors::kGyroscopeRequested);
}

TEST_F(SensorsTest, AGyroscopeErrorLogsItsLineAndLeavesTheOthersRunning) {
    run("velto_native.startSensor(1, 1); velto_native.startSensor(4, 1)");
    driver.advance(milliseconds(40));
    EXPECT_EQ(count("GyroscopeChange"), "2");
    provider.setFailure(Kind::Gyroscope, "The operation couldn't be completed. (gyro error 102.)");
    // Five intervals pass with the failure set, yet the log below holds one line: the first error
    // stops the gyroscope.
    driver.advance(milliseconds(100));
    provider.setFailure(Kind::Gyroscope, "");
    driver.advance(milliseconds(100));
    EXPECT_EQ(count("GyroscopeChange"), "0");
    // 240 ms in all at 20 ms each. The accelerometer events were left queued by the gyroscope
    // counts, so this covers the time before, during and after the failure.
    EXPECT_EQ(count("AccelerometerChange"), "12");
    EXPECT_EQ(log.texts("ERROR"),
              (std::vector<std::string>{"VeltoNative, startGyroscope The operation couldn't be completed. (gyro error 102.)"}));
    // Not requested any more: a resume leaves it off; a new start brings it back.
    player->pause();
    player->resume();
    driver.advance(milliseconds(40));
    EXPECT_EQ(count("GyroscopeChange"), "0");
    js("velto_native.startSensor(4, 1)");
    driver.advance(milliseconds(40));
    EXPECT_EQ(count("GyroscopeChange"), "2");
}

}  // namespace
}  // namespace velto::test
