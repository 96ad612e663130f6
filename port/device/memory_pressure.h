#pragma once
// The kernel's word that memory is short, watched on a thread of its own. The first source that
// opens is used:
//   1. a PSI trigger on /proc/pressure/memory: tasks stalled on memory for 150 ms of a 2 s window
//      ("some"), which the kernel lets any user ask for;
//   2. the process's cgroup (v2) memory.events: its "high", "max", "oom" or "oom_kill" count went
//      up (the group is being throttled or reclaimed at its limit), seen through inotify.
// Each report calls the callback on the watch's thread. Where neither opens (no PSI in the
// kernel, no permission, cgroup v1) start() says why and the caller runs without warnings.
#include <functional>
#include <memory>
#include <string>

namespace velto::port {

// Where the watch looks (tests point it at files of their own).
struct MemoryPressureSources {
    std::string pressure = "/proc/pressure/memory";
    // Empty: the memory.events of the cgroup this process is in, found through
    // /proc/self/cgroup and the cgroup2 mount.
    std::string cgroupEvents;
};

class MemoryPressureWatch {
public:
    using Sources = MemoryPressureSources;

    // Null with *why (each source's reason) when no source opens.
    static std::unique_ptr<MemoryPressureWatch> start(std::function<void()> onPressure, std::string* why,
                                                      const Sources& sources = {});
    // Stops the thread; no callback runs after it returns.
    ~MemoryPressureWatch();
    MemoryPressureWatch(const MemoryPressureWatch&) = delete;
    MemoryPressureWatch& operator=(const MemoryPressureWatch&) = delete;

    // What is watched: "PSI trigger on /proc/pressure/memory (some 150 ms in 2 s)" or
    // "cgroup events /sys/fs/cgroup/.../memory.events".
    const std::string& source() const { return source_; }

private:
    MemoryPressureWatch() = default;
    struct State;
    std::unique_ptr<State> state_;
    std::string source_;
};

}  // namespace velto::port
