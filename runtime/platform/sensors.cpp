/*
 * Starts and stops the device sensors on a script's request and turns each reading into a JSON
 * global event for the page. A request goes from the script row through currentSensors to start or
 * stop, then to the motion manager, or to the heading receiver for the compass. Readings come back
 * through handlers that build the JSON and send the event. flags_ ties it together with two bits
 * per sensor: the in-use bit lets halt and stop act, and the requested bit tells resumeAll what to
 * restart. Pausing stops updates without touching either bit, so a pause and a resume restore what
 * the script last asked for.
 */
#include "runtime/platform/sensors.h"

#include <rapidjson/document.h>

#include "runtime/core/current_context.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/platform/platform_context.h"

namespace velto {

namespace {

constexpr double kPi = 3.141592653589793;

// What each motion kind is: its sensor, flag bits, event and the name its errors are logged by.
struct MotionKind {
    int kind;
    port::MotionSensor sensor;
    uint16_t inUse, requested;
    const char* event;
    const char* starter;
};

// The compass has no row, so motionKind gives null for it and callers must branch on kCompass
// first. The table has static storage, which lets the reading handlers keep references to its
// rows.
constexpr MotionKind kMotionKinds[] = {
    {Sensors::kAccelerometer, port::MotionSensor::Accelerometer, Sensors::kAccelerometerInUse,
     Sensors::kAccelerometerRequested, "AccelerometerChange", "startAccelerometer"},
    {Sensors::kDeviceMotion, port::MotionSensor::DeviceMotion, Sensors::kDeviceMotionInUse,
     Sensors::kDeviceMotionRequested, "DeviceMotionChange", "startDeviceMotion"},
    {Sensors::kGyroscope, port::MotionSensor::Gyroscope, Sensors::kGyroscopeInUse, Sensors::kGyroscopeRequested,
     "GyroscopeChange", "startGyroscope"},
};

const MotionKind* motionKind(int kind) {
    for (const MotionKind& k : kMotionKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// One JSON object of doubles in the order given, each in the shortest form that reads back.
std::string numbers(std::initializer_list<std::pair<const char*, double>> members) {
    // StringRef stores only the pointer to the key, so each key must outlive the document; the
    // callers pass string literals.
    rapidjson::Document doc;
    doc.SetObject();
    for (const auto& [key, value] : members)
        doc.AddMember(rapidjson::StringRef(key), rapidjson::Value(value), doc.GetAllocator());
    return jsonToString(doc);
}

// Null when there is no current context, when it is of another type, or when its sensors slot is
// empty or holds another service; the script rows then do nothing.
Sensors* currentSensors() {
    auto* context = dynamic_cast<iOSNativeContext*>(CurrentContext::context());
    return context ? dynamic_cast<Sensors*>(context->sensors.get()) : nullptr;
}

}  // namespace

// ---- the receiver ---------------------------------------------------------------------------

VeltoSensorReceiver::VeltoSensorReceiver(port::SensorProvider& provider)
    : manager_(provider), headingAvailable_(provider.headingAvailable()) {
    manager_.setDelegate(this);
}

// Updates stop and the delegate is cleared before the members go. manager_ is declared first and
// so destroyed last, after handler_, and must not call back into a half-destroyed receiver.
VeltoSensorReceiver::~VeltoSensorReceiver() {
    manager_.stopUpdatingHeading();
    manager_.setDelegate(nullptr);
}

bool VeltoSensorReceiver::startCompress(CompassHandler handler) {
    if (!headingAvailable_) return false;
    // The new handler replaces the old one even while updates run, so a repeated start changes
    // only who hears the headings.
    handler_ = std::move(handler);
    if (!active_) {
        manager_.setHeadingFilter(1.0);
        manager_.startUpdatingHeading();
        active_ = true;
    }
    return true;
}

// The handler is kept; only active_ drops, so that the next startCompress starts the updates
// again.
void VeltoSensorReceiver::stopCompress() {
    if (!headingAvailable_ || !active_) return;
    manager_.stopUpdatingHeading();
    active_ = false;
}

void VeltoSensorReceiver::didUpdateHeading(port::LocationManager&, const port::Heading& heading) {
    if (!handler_) return;
    // A true heading above 0 is preferred; otherwise the magnetic one is sent. With true -1 and
    // magnetic 90 the direction is 90.
    const double direction = heading.trueHeading > 0 ? heading.trueHeading : heading.magneticHeading;
    handler_(direction, heading.headingAccuracy);
}

// ---- the sensors ----------------------------------------------------------------------------

Sensors::Sensors(port::SensorProvider& provider)
    : motion_(std::make_unique<port::MotionManager>(provider)),
      receiver_(std::make_unique<VeltoSensorReceiver>(provider)) {}

// pauseAll needs both the receiver and the motion manager, so it runs before they are released. It
// also stops the motion handlers, which hold a bare pointer to this object.
Sensors::~Sensors() {
    pauseAll();
    flags_ &= uint16_t(~(kAccelerometerRequested | kCompassRequested | kDeviceMotionRequested | kGyroscopeRequested));
    receiver_.reset();
    motion_.reset();
}

double Sensors::intervalFor(int code) {
    if (code == 1) return 0.02;
    if (code == 2) return 0.06;
    return 0.2;
}

// Sets the interval before starting, and does nothing at all for an unknown kind or an unavailable
// sensor. For a sensor that already runs only the interval is set anew, since startMotion returns
// early on an active one.
void Sensors::start(int kind, int intervalCode) {
    const double interval = intervalFor(intervalCode);
    if (kind == kCompass) {
        if (!motion_->isAvailable(port::MotionSensor::Magnetometer)) return;
        motion_->setUpdateInterval(port::MotionSensor::Magnetometer, interval);
        startCompass();
        return;
    }
    const MotionKind* k = motionKind(kind);
    if (!k || !motion_->isAvailable(k->sensor)) return;
    motion_->setUpdateInterval(k->sensor, interval);
    if (kind == kAccelerometer) startAccelerometer();
    if (kind == kDeviceMotion) startDeviceMotion();
    if (kind == kGyroscope) startGyroscope();
}

void Sensors::startAccelerometer() { startMotion(kAccelerometer); }
void Sensors::startDeviceMotion() { startMotion(kDeviceMotion); }
void Sensors::startGyroscope() { startMotion(kGyroscope); }

void Sensors::startCompass() {
    // The bits are set before the receiver answers, so the request is remembered even if
    // startCompress returns false.
    flags_ |= kCompassInUse | kCompassRequested;
    receiver_->startCompress([](double direction, double accuracy) {
        ExternalInterface::sendGlobalEvent("CompassChange", numbers({{"direction", direction}, {"accuracy", accuracy}}));
    });
}

void Sensors::startMotion(int kind) {
    // Dereferenced without a check: kind must be one of the three in the table, never kCompass.
    const MotionKind& k = *motionKind(kind);
    flags_ |= k.inUse | k.requested;
    // An active sensor is left alone, so a repeated start or a resume does not install a second
    // handler.
    if (!motion_->isAvailable(k.sensor) || motion_->isActive(k.sensor)) return;
    motion_->startUpdates(k.sensor, [this, &k](const port::MotionReading* reading, const std::string* error) {
        if (reading && !error) {
            const port::Vector3& v = reading->vector;
            if (k.kind == kDeviceMotion) {
                const port::Attitude& a = reading->attitude;
                // The attitude angles are turned from radians into degrees: a yaw of kPi / 2
                // becomes an alpha of 90.
                ExternalInterface::sendGlobalEvent(k.event, numbers({{"alpha", a.yaw / kPi * 180},
                                                                     {"beta", a.pitch / kPi * 180},
                                                                     {"gamma", a.roll / kPi * 180}}));
            } else {
                ExternalInterface::sendGlobalEvent(k.event, numbers({{"x", v.x}, {"y", v.y}, {"z", v.z}}));
            }
            return;
        }
        // A failed reading ends the sensor until the script starts it again; a resume leaves it.
        motion_->stopUpdates(k.sensor);
        // Only the requested bit goes: accelerometer flags of 0x3 become 0x1. The cast is there
        // because ~ widens the value to int.
        flags_ &= uint16_t(~k.requested);
        nativeLog(LogError, "VeltoNative, %s %s", k.starter, error ? error->c_str() : "(null)");
    });
}

// Shared by stop and pauseAll. A kind that was never started, or whose updates have already ended,
// passes through without effect.
void Sensors::halt(int kind) {
    if (kind == kCompass) {
        if (flags_ & kCompassInUse) receiver_->stopCompress();
        return;
    }
    const MotionKind* k = motionKind(kind);
    if (!k || !(flags_ & k->inUse)) return;
    if (motion_->isAvailable(k->sensor) && motion_->isActive(k->sensor)) motion_->stopUpdates(k->sensor);
}

void Sensors::stop(int kind) {
    if (kind == kCompass) {
        if (!(flags_ & kCompassInUse)) return;
        halt(kind);
        // The in-use bit stays, so compass flags of 0x18 become 0x8, and resumeAll no longer
        // restarts the compass.
        flags_ &= uint16_t(~kCompassRequested);
        return;
    }
    const MotionKind* k = motionKind(kind);
    if (!k || !(flags_ & k->inUse)) return;
    halt(kind);
    flags_ &= uint16_t(~k->requested);
}

void Sensors::pauseAll() {
    for (int kind : {kAccelerometer, kCompass, kDeviceMotion, kGyroscope}) halt(kind);
}

// Goes past start, so intervals are not set again here; the motion manager was given them when the
// script started each sensor.
void Sensors::resumeAll() {
    if (flags_ & kAccelerometerRequested) startAccelerometer();
    if (flags_ & kCompassRequested) startCompass();
    if (flags_ & kDeviceMotionRequested) startDeviceMotion();
    if (flags_ & kGyroscopeRequested) startGyroscope();
}

JSValueRef Sensors::startSensorRow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                                   JSValueRef*) {
    const ScriptArgs args{ctx, argc, argv};
    const int32_t kind = args.int32(0), interval = args.int32(1);
    if (Sensors* sensors = currentSensors()) sensors->start(kind, interval);
    return JsUtil::makeUndefined(ctx);
}

JSValueRef Sensors::stopSensorRow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                                  JSValueRef*) {
    const ScriptArgs args{ctx, argc, argv};
    const int32_t kind = args.int32(0);
    if (Sensors* sensors = currentSensors()) sensors->stop(kind);
    return JsUtil::makeUndefined(ctx);
}

}  // namespace velto
