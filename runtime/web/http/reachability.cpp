/*
 * Keeps one process-wide monitor that turns the platform's reachability flags into a status of
 * none, cellular or Wi-Fi. The flags are read once at construction; later notifications on the
 * main run loop pass through the same mapping, and only a changed status reaches the callback.
 * create() has to run before setStatusCallback, which otherwise drops its function.
 */
#include "runtime/web/http/reachability.h"

#include <cstdio>

#include "runtime/core/logger.h"

namespace velto {

namespace {

// Made once by the player and kept for the process; replaced only by a new listener.
std::unique_ptr<NetworkReachability>& monitor() {
    static std::unique_ptr<NetworkReachability> m;
    return m;
}

}  // namespace

NetworkReachability::NetworkReachability()
    : reachability_(port::Reachability::createForInternet()) {
    if (reachability_) {
        // The callback captures this, so the destructor unschedules it. If it cannot be set,
        // nothing is scheduled and the status stays as first read.
        bool ok = reachability_->setCallback([this](uint32_t flags) { onFlagsChanged(flags); });
        if (ok) reachability_->scheduleWithRunLoop(port::MainLoop::main());
    }
    // The first status is stored directly, without a callback; whoever installs one reads
    // getStatus for the starting value.
    uint32_t flags = 0;
    status_ = (reachability_ && reachability_->getFlags(flags)) ? statusFromFlags(flags)
                                                                : kNotReachable;
}

NetworkReachability::~NetworkReachability() {
    if (reachability_) reachability_->unscheduleFromRunLoop();
}

int32_t NetworkReachability::getStatus() {
    return monitor() ? monitor()->status_ : kNotReachable;
}

void NetworkReachability::setStatusCallback(StatusCallback fn) {
    if (monitor()) monitor()->callback_ = std::move(fn);
}

NetworkReachability* NetworkReachability::instance() { return monitor().get(); }

// The new monitor starts with an empty callback, so the host's must be set again after a
// replacement.
void NetworkReachability::create() {
    monitor().reset();  // the old one stops watching before the new one starts
    monitor() = std::make_unique<NetworkReachability>();
}

void NetworkReachability::destroy() { monitor().reset(); }

int32_t NetworkReachability::statusFromFlags(uint32_t flags) {
    auto c = [flags](uint32_t bit, char letter) { return (flags & bit) ? letter : '-'; };
    char line[64];
    std::snprintf(line, sizeof line, "Reachability Flag Status: %c%c %c%c%c%c%c%c%c",
                  c(port::kReachabilityIsWWAN, 'W'), c(port::kReachabilityReachable, 'R'),
                  c(port::kReachabilityTransientConnection, 't'),
                  c(port::kReachabilityConnectionRequired, 'c'),
                  c(port::kReachabilityConnectionOnTraffic, 'C'),
                  c(port::kReachabilityInterventionRequired, 'i'),
                  c(port::kReachabilityConnectionOnDemand, 'D'),
                  c(port::kReachabilityIsLocalAddress, 'l'), c(port::kReachabilityIsDirect, 'd'));
    logToConsole(getThreadId(), logTag(LogInfo), line);

    if (!(flags & port::kReachabilityReachable)) return kNotReachable;
    // Later tests override earlier ones. Reachable with ConnectionRequired gives 0; adding
    // ConnectionOnDemand makes it 2, unless InterventionRequired is set too; IsWWAN then turns
    // either result into 1.
    int32_t status = (flags & port::kReachabilityConnectionRequired) ? kNotReachable
                                                                     : kReachableViaWiFi;
    if ((flags & (port::kReachabilityConnectionOnTraffic | port::kReachabilityConnectionOnDemand)) &&
        !(flags & port::kReachabilityInterventionRequired)) {
        status = kReachableViaWiFi;
    }
    if (flags & port::kReachabilityIsWWAN) status = kReachableViaWWAN;
    return status;
}

void NetworkReachability::onFlagsChanged(uint32_t flags) {
    int32_t next = statusFromFlags(flags);
    // Different flags can map to the same status: Reachable gaining IsDirect stays 2 and calls
    // nothing.
    if (next == status_) return;
    status_ = next;
    if (callback_) callback_(next);
}

NetworkStateListener::NetworkStateListener() { NetworkReachability::create(); }

}  // namespace velto
