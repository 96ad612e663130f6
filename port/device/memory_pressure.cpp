/*
 * Sets up one kernel source of memory-pressure reports and turns its wakeups into calls of a
 * callback. start() tries the PSI trigger first and the cgroup counters second, collecting the
 * reason for each failure, then hands a filled State to a new thread. That thread sits in run(),
 * polling the source beside an eventfd that serves only to end it. The fields need no lock because
 * they are set before the thread starts and the destructor joins it before closing anything.
 */
#include "port/device/memory_pressure.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace velto::port {

namespace {

// Stalled 150 ms within a 2 s window: a window of whole 2 s is what the kernel grants to
// unprivileged users.
constexpr char kTrigger[] = "some 150000 2000000";

// Reads errno, so call it before any other call, such as close(), can overwrite the value.
std::string pressureErrorText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The counts of memory.events that tell of pressure; keys missing from the text (a file caught
// while it is rewritten) are left out.
std::map<std::string, uint64_t> pressureCounts(const std::string& path) {
    // Reading stops at the first pair that does not parse, and a file that cannot be opened gives
    // an empty map.
    std::map<std::string, uint64_t> counts;
    std::ifstream in(path);
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        if (key == "high" || key == "max" || key == "oom" || key == "oom_kill") counts[key] = value;
    return counts;
}

// /sys/fs/cgroup/<group>/memory.events of this process, or "" without cgroup v2.
std::string ownCgroupEvents() {
    std::string group;
    {
        std::ifstream in("/proc/self/cgroup");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("0::", 0) == 0) group = line.substr(3);
    }
    if (group.empty()) return {};
    std::string mount;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // "... mount-point options - cgroup2 source super-options"
        const size_t dash = line.find(" - ");
        // The number of optional fields before " - " varies, so the filesystem type is looked up
        // from the dash.
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        // Only a mount of the hierarchy's root fits, as the group path is appended to the mount
        // point: "/sys/fs/cgroup" and "/a/b" give "/sys/fs/cgroup/a/b/memory.events".
        if (root == "/") {
            mount = point;
            break;
        }
    }
    if (mount.empty()) return {};
    return mount + (group == "/" ? std::string() : group) + "/memory.events";
}

}  // namespace

struct MemoryPressureWatch::State {
    int source = -1;   // the PSI trigger's fd, or the inotify fd
    int stop = -1;     // an eventfd
    bool psi = false;
    std::string eventsPath;
    std::map<std::string, uint64_t> counts;
    std::function<void()> onPressure;
    std::thread thread;

    // The thread still polls both descriptors, so it is woken and joined before they are closed.
    // Destroying the watch from inside onPressure would make the thread join itself.
    ~State() {
        if (thread.joinable()) {
            const uint64_t one = 1;
            (void)!write(stop, &one, sizeof one);
            thread.join();
        }
        if (source >= 0) close(source);
        if (stop >= 0) close(stop);
    }

    // True when a count went up since the last reading.
    bool countsRose() {
        bool rose = false;
        for (const auto& [key, value] : pressureCounts(eventsPath)) {
            // A key seen for the first time only sets a baseline. With high stored as 3, reading 5
            // is a rise, while reading 2 just stores 2.
            auto it = counts.find(key);
            if (it != counts.end() && value > it->second) rose = true;
            counts[key] = value;
        }
        return rose;
    }

    void run() {
        pollfd fds[2] = {{source, short(psi ? POLLPRI : POLLIN), 0}, {stop, POLLIN, 0}};
        alignas(inotify_event) char events[4096];
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the source, so a stop request wins over a report that arrives with
            // it.
            if (fds[1].revents) return;
            const short got = fds[0].revents;
            if (psi) {
                // POLLERR: the trigger's file went away.
                if (got & POLLERR) return;
                if (got & POLLPRI) onPressure();
                continue;
            }
            if (!(got & POLLIN)) continue;
            bool changed = false;
            // Drains the non-blocking descriptor until read() has nothing left, so a burst of
            // modifications leads to one comparison of the counts.
            for (;;) {
                const ssize_t n = read(source, events, sizeof events);
                if (n <= 0) break;
                changed = true;
            }
            if (changed && countsRose()) onPressure();
        }
    }
};

std::unique_ptr<MemoryPressureWatch> MemoryPressureWatch::start(std::function<void()> onPressure, std::string* why,
                                                                const Sources& sources) {
    auto state = std::make_unique<State>();
    state->onPressure = std::move(onPressure);
    std::string reasons;
    std::string described;

    const int psi = open(sources.pressure.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (psi < 0) {
        reasons = pressureErrorText(sources.pressure);
    } else if (write(psi, kTrigger, sizeof kTrigger) < 0) {
        reasons = pressureErrorText(sources.pressure + " (a trigger)");
        close(psi);
    } else {
        state->source = psi;
        state->psi = true;
        described = "PSI trigger on " + sources.pressure + " (some 150 ms in 2 s)";
    }

    if (state->source < 0) {
        const std::string events = sources.cgroupEvents.empty() ? ownCgroupEvents() : sources.cgroupEvents;
        int watch = -1;
        if (events.empty()) {
            reasons += "; no cgroup v2 memory.events";
        } else if (access(events.c_str(), R_OK) != 0) {
            reasons += "; " + pressureErrorText(events);
        } else if ((watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0 ||
                   inotify_add_watch(watch, events.c_str(), IN_MODIFY) < 0) {
            reasons += "; " + pressureErrorText(events + " (inotify)");
            if (watch >= 0) close(watch);
        } else {
            state->source = watch;
            state->eventsPath = events;
            // Taken after the inotify watch is in place, so a rise after this reading still raises
            // an event.
            state->counts = pressureCounts(events);
            described = "cgroup events " + events;
        }
    }
    if (state->source < 0) {
        if (why) *why = reasons;
        return nullptr;
    }
    state->stop = eventfd(0, EFD_CLOEXEC);
    if (state->stop < 0) {
        if (why) *why = pressureErrorText("eventfd");
        return nullptr;
    }
    // The State stays at the same heap address when its unique_ptr moves into the watch below, so
    // this pointer remains good until ~State has joined the thread.
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->run(); });
    std::unique_ptr<MemoryPressureWatch> watch(new MemoryPressureWatch());
    watch->state_ = std::move(state);
    watch->source_ = std::move(described);
    return watch;
}

// Defaulted here, where State is complete, as unique_ptr needs that to delete it.
MemoryPressureWatch::~MemoryPressureWatch() = default;

}  // namespace velto::port
