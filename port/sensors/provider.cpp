/*
 * Holds the process-wide choice of provider, the list of heading observers shared by the
 * providers, and the simulated one. A heading set on the simulation is stored and then published
 * to the observers within the same call. Motion readings are not pushed; they are returned when
 * asked for.
 */
#include "port/sensors/provider.h"

#include <algorithm>

namespace velto::port {

namespace {

SensorProvider*& installed() {
    static SensorProvider* provider = nullptr;
    return provider;
}

}  // namespace

SensorProvider& SensorProvider::current() {
    // Lives in the function, so a usable provider exists even when nothing was installed.
    static NoSensorProvider none;
    SensorProvider* p = installed();
    return p ? *p : none;
}

void SensorProvider::install(SensorProvider* provider) { installed() = provider; }

uint64_t SensorProvider::addHeadingObserver(std::function<void(const Heading&)> observer) {
    // Tokens count up from 1, so 0 is free to mean that nothing was registered.
    if (!observer) return 0;
    observers_.emplace_back(++nextToken_, std::move(observer));
    return nextToken_;
}

void SensorProvider::removeHeadingObserver(uint64_t token) {
    // A token that is unknown or already removed, 0 included, changes nothing.
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [token](const auto& entry) { return entry.first == token; }),
                     observers_.end());
}

void SensorProvider::publishHeading(const Heading& heading) {
    // A copy: an observer may remove itself or others.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers) {
        // Looks in the live list, so an observer removed earlier in this round is skipped; one
        // added during the round waits for the next heading.
        const bool stillThere = std::any_of(observers_.begin(), observers_.end(),
                                            [t = token](const auto& entry) { return entry.first == t; });
        if (stillThere) observer(heading);
    }
}

SimulatedSensorProvider::SimulatedSensorProvider() { std::fill(std::begin(available_), std::end(available_), true); }

bool SimulatedSensorProvider::isAvailable(MotionSensor sensor) { return available_[int(sensor)]; }

void SimulatedSensorProvider::setAvailable(MotionSensor sensor, bool available) {
    available_[int(sensor)] = available;
}

MotionReading SimulatedSensorProvider::read(MotionSensor sensor) {
    // Failed reads count too.
    ++reads_[int(sensor)];
    MotionReading reading = readings_[int(sensor)];
    // Overwrites the copy's error at each read, so clearing the failure brings the set values back
    // unchanged.
    reading.error = failures_[int(sensor)];
    return reading;
}

void SimulatedSensorProvider::setFailure(MotionSensor sensor, std::string description) {
    failures_[int(sensor)] = std::move(description);
}

void SimulatedSensorProvider::setHeading(const Heading& heading) {
    // Stored before publishing, so an observer that asks for the current heading gets the new one.
    heading_ = heading;
    publishHeading(heading);
}

}  // namespace velto::port
