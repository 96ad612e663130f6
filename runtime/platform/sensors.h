#pragma once
// The scripts' motion and heading sensors: velto_native.startSensor and stopSensor start and
// stop the accelerometer (1), the compass heading (2), the device attitude (3) and the
// gyroscope (4); readings reach the page as global events ("AccelerometerChange",
// "CompassChange", "DeviceMotionChange", "GyroscopeChange"). Motion comes from port/sensors'
// motion manager, headings from its location manager through the receiver. The platform's
// runtime context owns one (its sensors slot); the player stops the sensors in use while paused
// and restarts the requested ones on resume. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "port/sensors/location_manager.h"
#include "port/sensors/motion_manager.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/service_slots.h"

namespace velto {

// The location manager's delegate: headings to the compass handler while it is active.
class VeltoSensorReceiver final : public port::LocationManagerDelegate {
public:
    using CompassHandler = std::function<void(double heading, double accuracy)>;
    explicit VeltoSensorReceiver(port::SensorProvider& provider);
    ~VeltoSensorReceiver() override;

    // False (and nothing changed) when headings are not available; else keeps the handler and
    // starts heading updates unless they run.
    bool startCompress(CompassHandler handler);
    void stopCompress();
    bool compressActive() const { return active_; }

    void didUpdateHeading(port::LocationManager& manager, const port::Heading& heading) override;

private:
    port::LocationManager manager_;
    CompassHandler handler_;
    bool headingAvailable_ = false;
    bool active_ = false;
};

class Sensors final : public SensorsService {
public:
    enum Kind { kAccelerometer = 1, kCompass = 2, kDeviceMotion = 3, kGyroscope = 4 };
    // Flag bits: in use (set at the first start, never cleared) and requested (set by a start,
    // cleared by a stop or a reading error).
    static constexpr uint16_t kAccelerometerInUse = 0x1, kAccelerometerRequested = 0x2;
    static constexpr uint16_t kCompassInUse = 0x8, kCompassRequested = 0x10;
    static constexpr uint16_t kDeviceMotionInUse = 0x40, kDeviceMotionRequested = 0x80;
    static constexpr uint16_t kGyroscopeInUse = 0x200, kGyroscopeRequested = 0x400;

    explicit Sensors(port::SensorProvider& provider = port::SensorProvider::current());
    ~Sensors() override;

    // Interval codes: 1 is 0.02 s, 2 is 0.06 s, any other 0.2 s.
    static double intervalFor(int code);

    void start(int kind, int intervalCode);
    void stop(int kind);
    void pauseAll() override;
    void resumeAll() override;
    uint16_t flags() const { return flags_; }

    // The rows startSensor and stopSensor, on the current context's sensors.
    static JSValueRef startSensorRow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                                     JSValueRef*);
    static JSValueRef stopSensorRow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                                    JSValueRef*);

private:
    void startAccelerometer();
    void startDeviceMotion();
    void startGyroscope();
    void startCompass();
    void startMotion(int kind);
    // Stops the kind's updates as stop does, flags untouched.
    void halt(int kind);

    std::unique_ptr<port::MotionManager> motion_;
    std::unique_ptr<VeltoSensorReceiver> receiver_;
    uint16_t flags_ = 0;
};

}  // namespace velto
