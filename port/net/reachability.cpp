// Reachability: providers of the platform's reachability flags and the run-loop-scheduled
// target that reports their changes.
#include "port/net/reachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace velto::port {

// ---- provider base ----------------------------------------------------------------------------

uint64_t ReachabilityProvider::addObserver(std::function<void()> observer) {
    bool first;
    uint64_t token;
    {
        // The verdict on being first is taken under the lock together with the insertion, so two
        // threads adding at once cannot both see an empty list.
        std::lock_guard lock(observersMutex_);
        first = observers_.empty();
        // Incremented before use, so the first token is 1 and 0 never names an observer.
        token = ++nextToken_;
        observers_.emplace_back(token, std::move(observer));
    }
    if (first) watch(true);
    return token;
}

void ReachabilityProvider::removeObserver(uint64_t token) {
    bool last;
    {
        // Taken before observersMutex_, the same order as in notifyObservers; the reverse order
        // could deadlock against a notification under way.
        std::lock_guard notifying(notifyMutex_);
        std::lock_guard lock(observersMutex_);
        const auto before = observers_.size();
        std::erase_if(observers_, [&](const auto& o) { return o.first == token; });
        // An unknown or already removed token leaves the size unchanged, so it does not stop the
        // watching a second time.
        last = before != observers_.size() && observers_.empty();
    }
    // Called with both mutexes released: a provider may join its watching thread here, and that
    // thread may itself be waiting for them inside notifyObservers.
    if (last) watch(false);
}

void ReachabilityProvider::notifyObservers() {
    std::lock_guard notifying(notifyMutex_);
    std::vector<std::function<void()>> copy;
    {
        // Copying lets the observers run without observersMutex_, so one of them may add another;
        // the newcomer is first called at the next notification.
        std::lock_guard lock(observersMutex_);
        for (auto& [token, fn] : observers_) copy.push_back(fn);
    }
    for (auto& fn : copy) fn();
}

namespace {
std::atomic<ReachabilityProvider*> gInstalled{nullptr};
}  // namespace

ReachabilityProvider& ReachabilityProvider::current() {
    // Pairs with the release store in install, so a thread that sees the pointer also sees the
    // provider as it was built before being installed.
    if (auto* p = gInstalled.load(std::memory_order_acquire)) return *p;
    // Made once and kept for the process, as the platform's source is.
    static auto* source = new LinuxReachabilityProvider();
    return *source;
}

void ReachabilityProvider::install(ReachabilityProvider* provider) {
    gInstalled.store(provider, std::memory_order_release);
}

// ---- simulated --------------------------------------------------------------------------------

SimulatedReachabilityProvider::SimulatedReachabilityProvider(std::optional<uint32_t> flags)
    : flags_(flags) {}

std::optional<uint32_t> SimulatedReachabilityProvider::currentFlags() {
    std::lock_guard lock(mutex_);
    return flags_;
}

void SimulatedReachabilityProvider::setFlags(std::optional<uint32_t> flags) {
    {
        std::lock_guard lock(mutex_);
        flags_ = flags;
    }
    // Notified after mutex_ is released, because an observer such as Reachability's calls
    // currentFlags on this same thread, which locks it again.
    notifyObservers();
}

// ---- Linux ------------------------------------------------------------------------------------

namespace {

// Reads through to the end of the stream instead of asking for a size, since files under /proc
// report a size of 0. On failure out is left as it was; an empty file succeeds with empty text.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Interfaces that carry an IPv4 default route ("Destination" and "Mask" 0, flag RTF_UP).
void defaultRoutes4(const std::string& text, std::vector<std::string>& out) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
        // Both fields must be zero: a route for the lower half of the address space also has
        // destination 00000000, but its mask is not zero. A row with flags "0003" parses to 3,
        // whose lowest bit is set, so its interface is taken.
        if (dest == "00000000" && mask == "00000000" && (fl & 0x1)) out.push_back(iface);
    }
}

// Interfaces that carry an IPv6 default route (::/0, RTF_UP, not RTF_REJECT).
void defaultRoutes6(const std::string& text, std::vector<std::string>& out) {
    std::istringstream in(text);
    std::string line;
    // This table has no title row, so reading starts with the first line. An interface already
    // found through IPv4 may be added again, which does not alter the result in flagsFrom.
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string dest, plen, src, splen, hop, metric, refcnt, use, flags, iface;
        if (!(f >> dest >> plen >> src >> splen >> hop >> metric >> refcnt >> use >> flags >>
              iface)) {
            continue;
        }
        unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
        if (dest == std::string(32, '0') && plen == "00" && (fl & 0x1) && !(fl & 0x200)) {
            out.push_back(iface);
        }
    }
}

bool interfaceUp(const LinuxReachabilityProvider::Paths& paths, const std::string& iface) {
    std::string state;
    // An interface whose state cannot be read counts as up, so a missing operstate file does not
    // hide a default route.
    if (!readFile(paths.sysClassNet + "/" + iface + "/operstate", state)) return true;
    while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
    // Some drivers never report an operational state and stay at "unknown" while carrying traffic,
    // so that value counts as up.
    return state == "up" || state == "unknown";
}

bool interfaceCellular(const LinuxReachabilityProvider::Paths& paths, const std::string& iface) {
    std::string uevent;
    if (readFile(paths.sysClassNet + "/" + iface + "/uevent", uevent) &&
        uevent.find("DEVTYPE=wwan") != std::string::npos) {
        return true;
    }
    return startsWith(iface, "wwan") || startsWith(iface, "rmnet") || startsWith(iface, "ppp");
}

}  // namespace

std::optional<uint32_t> LinuxReachabilityProvider::flagsFrom(const Paths& paths) {
    std::string v4, v6;
    const bool have4 = readFile(paths.procNet + "/route", v4);
    const bool have6 = readFile(paths.procNet + "/ipv6_route", v6);
    // One readable table is enough; the other then stays empty and adds no routes. No value means
    // "cannot tell", unlike the 0 below, which means no usable route.
    if (!have4 && !have6) return std::nullopt;
    std::vector<std::string> ifaces;
    defaultRoutes4(v4, ifaces);
    defaultRoutes6(v6, ifaces);
    bool any = false, allCellular = true;
    for (const auto& iface : ifaces) {
        if (iface == "lo" || !interfaceUp(paths, iface)) continue;
        any = true;
        // One non-cellular interface settles this for good. With wwan0 alone the result is 2 +
        // 262144 = 262146; with wlan0 up beside it, just 2.
        allCellular = allCellular && interfaceCellular(paths, iface);
    }
    if (!any) return 0u;
    uint32_t flags = kReachabilityReachable;
    if (allCellular) flags |= kReachabilityIsWWAN;
    return flags;
}

struct LinuxReachabilityProvider::Impl {
    // paths and pollMs are settled in the constructor, before a thread can start, so the thread
    // reads them without the mutex.
    Paths paths;
    int pollMs = 0;
    int netlink = -1;
    int wake = -1;
    std::mutex mutex;  // guards thread start/stop
    std::thread thread;
    std::atomic<bool> stop{false};
};

LinuxReachabilityProvider::LinuxReachabilityProvider() : LinuxReachabilityProvider(Paths{}, 30000) {}

LinuxReachabilityProvider::LinuxReachabilityProvider(Paths paths, int pollMs)
    : impl_(std::make_unique<Impl>()) {
    impl_->paths = std::move(paths);
    impl_->pollMs = pollMs;
    impl_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl_->netlink = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (impl_->netlink >= 0) {
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE |
                         RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        // A socket that cannot subscribe is closed and treated as absent, so usesNetlink reports
        // false and the polling fallback below applies: a pollMs of 0 becomes 2000.
        if (bind(impl_->netlink, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(impl_->netlink);
            impl_->netlink = -1;
        }
    }
    // Without netlink, polling is all there is: never leave it off then.
    if (impl_->netlink < 0 && impl_->pollMs <= 0) impl_->pollMs = 2000;
}

LinuxReachabilityProvider::~LinuxReachabilityProvider() {
    // The thread has to end before the descriptors it polls are closed.
    watch(false);
    if (impl_->netlink >= 0) close(impl_->netlink);
    if (impl_->wake >= 0) close(impl_->wake);
}

bool LinuxReachabilityProvider::usesNetlink() const { return impl_->netlink >= 0; }

std::optional<uint32_t> LinuxReachabilityProvider::currentFlags() { return flagsFrom(impl_->paths); }

void LinuxReachabilityProvider::watch(bool on) {
    std::lock_guard lock(impl_->mutex);
    if (on) {
        if (impl_->thread.joinable()) return;
        // Cleared before the thread exists; left over from an earlier stop, it would end the new
        // thread at its first wake-up.
        impl_->stop = false;
        // The baseline is taken now, so that a change right after this call is not missed.
        impl_->thread = std::thread([this, last = flagsFrom(impl_->paths)]() mutable {
            for (;;) {
                pollfd fds[2] = {{impl_->wake, POLLIN, 0}, {impl_->netlink, POLLIN, 0}};
                // Without netlink the second entry is not passed to poll and its revents keeps the
                // initial 0, so the test below is false.
                const int nfds = impl_->netlink >= 0 ? 2 : 1;
                const int r = poll(fds, nfds, impl_->pollMs > 0 ? impl_->pollMs : -1);
                if (impl_->stop) break;
                if (r > 0 && (fds[1].revents & POLLIN)) {
                    // Only that something changed matters; the tables are read afresh below.
                    char buf[8192];
                    // Emptied completely, since poll would return at once for messages left
                    // behind. A burst of events thus costs one reading of the tables.
                    while (recv(impl_->netlink, buf, sizeof buf, MSG_DONTWAIT) > 0) {
                    }
                }
                // Reached after a timeout as well, which is how polling finds changes that no
                // event announced.
                auto now = flagsFrom(impl_->paths);
                if (now != last) {
                    last = now;
                    notifyObservers();
                }
            }
        });
    } else {
        if (!impl_->thread.joinable()) return;
        // Set before the eventfd is written, so that the thread finds it true when the write wakes
        // it.
        impl_->stop = true;
        const uint64_t one = 1;
        if (write(impl_->wake, &one, sizeof one) < 0) {
            // The eventfd cannot fill up with one write; nothing else to do.
        }
        if (impl_->thread.get_id() == std::this_thread::get_id()) {
            impl_->thread.detach();
        } else {
            impl_->thread.join();
        }
        uint64_t drain;
        // Takes out the count left by the write, which would otherwise wake the next thread's poll
        // at once. The descriptor is non-blocking, so the read fails and ends the loop when
        // nothing is left.
        while (read(impl_->wake, &drain, sizeof drain) > 0) {
        }
    }
}

// ---- Reachability -------------------------------------------------------------------------------

struct Reachability::State {
    std::mutex mutex;
    Callback callback;
    // Null while unscheduled; the observer and the posted blocks test it to drop late deliveries.
    MainLoop* loop = nullptr;
    uint64_t token = 0;
    uint32_t last = 0;
};

std::unique_ptr<Reachability> Reachability::createForInternet() {
    return std::make_unique<Reachability>(ReachabilityProvider::current());
}

Reachability::Reachability(ReachabilityProvider& provider)
    : provider_(provider), state_(std::make_shared<State>()) {}

// Uses provider_, so the provider must outlive this object.
Reachability::~Reachability() { unscheduleFromRunLoop(); }

bool Reachability::getFlags(uint32_t& flags) {
    auto f = provider_.currentFlags();
    if (!f) return false;
    flags = *f;
    return true;
}

bool Reachability::setCallback(Callback callback) {
    std::lock_guard lock(state_->mutex);
    state_->callback = std::move(callback);
    return true;
}

bool Reachability::scheduleWithRunLoop(MainLoop& loop) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->loop) return false;
        state_->loop = &loop;
        // Unreadable flags count as 0 here and in the observer, so going from unreadable to
        // unreachable calls nothing.
        state_->last = provider_.currentFlags().value_or(0);
    }
    // The observer and its posted blocks hold the state weakly, so a block still queued when the
    // Reachability is destroyed finds nothing to lock and returns.
    std::weak_ptr<State> weak = state_;
    ReachabilityProvider* provider = &provider_;
    const uint64_t token = provider_.addObserver([weak, provider] {
        auto state = weak.lock();
        if (!state) return;
        const uint32_t flags = provider->currentFlags().value_or(0);
        MainLoop* loop;
        {
            std::lock_guard lock(state->mutex);
            loop = state->loop;
        }
        if (!loop) return;
        loop->post([weak, flags] {
            auto s = weak.lock();
            if (!s) return;
            Callback cb;
            {
                std::lock_guard lock(s->mutex);
                // Checked again on the loop, since unscheduling may have come after the post.
                // Comparing here also drops repeats: from 2, queued blocks carrying 0, 0 and 2
                // call back with 0 and then 2.
                if (!s->loop || flags == s->last) return;
                s->last = flags;
                cb = s->callback;
            }
            // Runs with the mutex released, so the callback may itself replace the callback or
            // unschedule.
            if (cb) cb(flags);
        });
    });
    std::lock_guard lock(state_->mutex);
    state_->token = token;
    return true;
}

void Reachability::unscheduleFromRunLoop() {
    uint64_t token;
    {
        std::lock_guard lock(state_->mutex);
        // Makes a second call harmless, such as the destructor's after an explicit unschedule.
        if (!state_->loop) return;
        state_->loop = nullptr;
        token = state_->token;
        state_->token = 0;
    }
    // The state's mutex must be free here: removal waits for a running observer, and that observer
    // locks the same mutex to read the loop.
    provider_.removeObserver(token);
}

}  // namespace velto::port
