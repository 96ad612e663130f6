#pragma once
// Where motion and heading readings come from. The motion manager (motion_manager.h) reads its
// sensors from the current SensorProvider at each update; the location manager
// (location_manager.h) hears headings from it. A desktop has no motion hardware: the default
// provider offers nothing. Tests install a SimulatedSensorProvider and set its readings,
// availability and failures. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto::port {

struct Vector3 {
    double x = 0, y = 0, z = 0;
};

// Radians.
struct Attitude {
    double roll = 0, pitch = 0, yaw = 0;
};

// Degrees; a negative accuracy (or true heading) marks an invalid value, as the platform does.
struct Heading {
    double magneticHeading = 0;
    double trueHeading = -1;
    double headingAccuracy = -1;
};

enum class MotionSensor { Accelerometer = 0, Gyroscope, Magnetometer, DeviceMotion };
inline constexpr int kMotionSensorCount = 4;

// One reading of a motion sensor: acceleration in g, rotation rate in radians per second, the
// magnetic field in microtesla, or (device motion) the attitude. A non-empty error is the
// localised description of a failure that took the reading's place.
struct MotionReading {
    Vector3 vector;
    Attitude attitude;
    std::string error;
};

class SensorProvider {
public:
    virtual ~SensorProvider() = default;
    virtual bool isAvailable(MotionSensor sensor) = 0;
    virtual bool headingAvailable() = 0;
    virtual MotionReading read(MotionSensor sensor) = 0;
    // The last heading known, if any.
    virtual std::optional<Heading> currentHeading() = 0;

    // observer hears every new heading, on the main thread. Returns a token for removal.
    uint64_t addHeadingObserver(std::function<void(const Heading&)> observer);
    void removeHeadingObserver(uint64_t token);

    // The installed provider, else one without sensors.
    static SensorProvider& current();
    // nullptr puts the default back. The caller keeps ownership; managers made before keep theirs.
    static void install(SensorProvider* provider);

protected:
    void publishHeading(const Heading& heading);

private:
    uint64_t nextToken_ = 0;
    std::vector<std::pair<uint64_t, std::function<void(const Heading&)>>> observers_;
};

// A machine without motion sensors or a compass.
class NoSensorProvider final : public SensorProvider {
public:
    bool isAvailable(MotionSensor) override { return false; }
    bool headingAvailable() override { return false; }
    MotionReading read(MotionSensor) override { return {}; }
    std::optional<Heading> currentHeading() override { return std::nullopt; }
};

// Readings that tests set. Every sensor is available unless switched off.
class SimulatedSensorProvider final : public SensorProvider {
public:
    SimulatedSensorProvider();
    bool isAvailable(MotionSensor sensor) override;
    bool headingAvailable() override { return headingAvailable_; }
    MotionReading read(MotionSensor sensor) override;
    std::optional<Heading> currentHeading() override { return heading_; }

    void setAvailable(MotionSensor sensor, bool available);
    void setHeadingAvailable(bool available) { headingAvailable_ = available; }
    void setAcceleration(Vector3 g) { readings_[int(MotionSensor::Accelerometer)].vector = g; }
    void setRotationRate(Vector3 radiansPerSecond) { readings_[int(MotionSensor::Gyroscope)].vector = radiansPerSecond; }
    void setMagneticField(Vector3 microtesla) { readings_[int(MotionSensor::Magnetometer)].vector = microtesla; }
    void setAttitude(Attitude a) { readings_[int(MotionSensor::DeviceMotion)].attitude = a; }
    // Every reading of the sensor from now on fails with description ("" ends the failure).
    void setFailure(MotionSensor sensor, std::string description);
    // The device turned: observers hear the heading at once.
    void setHeading(const Heading& heading);
    // How often the sensor was read.
    int reads(MotionSensor sensor) const { return reads_[int(sensor)]; }

private:
    bool available_[kMotionSensorCount];
    MotionReading readings_[kMotionSensorCount];
    std::string failures_[kMotionSensorCount];
    int reads_[kMotionSensorCount] = {};
    bool headingAvailable_ = true;
    std::optional<Heading> heading_;
};

}  // namespace velto::port
