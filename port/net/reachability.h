#pragma once
// Network reachability: whether a route to the internet exists and over which kind of link,
// expressed as the platform's reachability flags. The runtime's reachability monitor creates a
// Reachability for the zero address and schedules it on the main run loop; it reads the flags
// from the current ReachabilityProvider: the Linux source (netlink route/link events, with
// interface and route tables read from the kernel) or a simulated provider that tests drive.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/dispatch/run_loop.h"

namespace velto::port {

// The platform's flag values.
enum ReachabilityFlags : uint32_t {
    kReachabilityTransientConnection = 1u << 0,
    kReachabilityReachable = 1u << 1,
    kReachabilityConnectionRequired = 1u << 2,
    kReachabilityConnectionOnTraffic = 1u << 3,
    kReachabilityInterventionRequired = 1u << 4,
    kReachabilityConnectionOnDemand = 1u << 5,
    kReachabilityIsLocalAddress = 1u << 16,
    kReachabilityIsDirect = 1u << 17,
    kReachabilityIsWWAN = 1u << 18,
};

// Where flags come from. Providers may notice changes on any thread; they then notify their
// observers there, and each Reachability hops to its own run loop.
class ReachabilityProvider {
public:
    virtual ~ReachabilityProvider() = default;
    // The flags for reaching the internet now; nullopt when they cannot be read.
    virtual std::optional<uint32_t> currentFlags() = 0;

    // observer is called (on any thread) when the flags may have changed. Returns a token for
    // removeObserver; after removeObserver returns, the observer is not running and never runs.
    uint64_t addObserver(std::function<void()> observer);
    void removeObserver(uint64_t token);

    // The process's provider: the installed one, else the Linux source (made on first use).
    static ReachabilityProvider& current();
    // Installs provider (nullptr puts the Linux source back). The caller keeps ownership and
    // must uninstall it before destroying it. Reachability objects made before keep theirs.
    static void install(ReachabilityProvider* provider);

protected:
    void notifyObservers();
    // The first observer came or the last one went (sources that watch only when asked).
    virtual void watch(bool /*on*/) {}

private:
    std::mutex observersMutex_;
    std::mutex notifyMutex_;  // held while observers run, so that removal can wait them out
    uint64_t nextToken_ = 0;
    std::vector<std::pair<uint64_t, std::function<void()>>> observers_;
};

// The Linux source. A netlink socket subscribed to link and route changes wakes its thread,
// which then reads the default routes (/proc/net/route, /proc/net/ipv6_route) and the kind of
// each interface (/sys/class/net); a slow poll backs it up where netlink is not allowed.
class LinuxReachabilityProvider final : public ReachabilityProvider {
public:
    struct Paths {
        std::string procNet = "/proc/net";
        std::string sysClassNet = "/sys/class/net";
    };
    LinuxReachabilityProvider();
    // Reads from other roots (tests give it folders of their own); pollMs 0 turns polling off.
    LinuxReachabilityProvider(Paths paths, int pollMs);
    ~LinuxReachabilityProvider() override;

    std::optional<uint32_t> currentFlags() override;
    // True while the netlink socket is open (false where the sandbox refuses it: polling only).
    bool usesNetlink() const;

    // The flags from route tables and interface kinds: reachable when some interface that is up
    // and not loopback carries a default route (IPv4 or IPv6); "IsWWAN" when every such
    // interface is a cellular one (DEVTYPE wwan, or a name starting with "wwan", "rmnet" or
    // "ppp"); "IsDirect" never (the zero address is no single host). nullopt when neither
    // route table can be read.
    static std::optional<uint32_t> flagsFrom(const Paths& paths);

protected:
    void watch(bool on) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A provider whose flags tests set; every setFlags notifies the observers on the calling thread.
class SimulatedReachabilityProvider final : public ReachabilityProvider {
public:
    explicit SimulatedReachabilityProvider(std::optional<uint32_t> flags = kReachabilityReachable);
    std::optional<uint32_t> currentFlags() override;
    // nullopt: the flags cannot be read.
    void setFlags(std::optional<uint32_t> flags);

private:
    std::mutex mutex_;
    std::optional<uint32_t> flags_;
};

// One reachability target, as the platform's reachability reference: read the flags, or have
// a callback run on a run loop whenever they change (changes only; a notification that leaves
// the flags as they were calls nothing).
class Reachability {
public:
    using Callback = std::function<void(uint32_t flags)>;

    // The zero address: "is there a route to the internet"; uses the current provider.
    static std::unique_ptr<Reachability> createForInternet();
    explicit Reachability(ReachabilityProvider& provider);
    // Unschedules; no callback runs after this returns (on the run loop's thread).
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // The flags now; false when they cannot be read.
    bool getFlags(uint32_t& flags);
    // Replaces the callback; an empty one clears it. True on success.
    bool setCallback(Callback callback);
    // Starts watching: changes are delivered as blocks posted to loop. The flags at this call
    // are the baseline. False when already scheduled.
    bool scheduleWithRunLoop(MainLoop& loop = MainLoop::main());
    void unscheduleFromRunLoop();

private:
    struct State;
    ReachabilityProvider& provider_;
    std::shared_ptr<State> state_;
};

}  // namespace velto::port
