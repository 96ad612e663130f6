#pragma once
// Script timers: the native side of velto_native.addTimer / removeTimer, on which the page
// adapter builds setTimeout and setInterval. The runtime context owns one and the frame advances
// it with the frame's elapsed time, in whole milliseconds, so timers stand still while no frames
// run. Calls the timers' script functions (JsFunctionRef). Main thread only.
#include <cstdint>
#include <vector>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/service_slots.h"

namespace velto {

class Timers final : public TimersService {
public:
    struct Timer {
        uint32_t id = 0;
        int32_t delay = 0;
        JsFunctionRef* callback = nullptr;  // one retained reference while the timer lives
        bool repeat = false;
        bool removed = false;
        int32_t remaining = 0;
    };

    Timers() = default;
    ~Timers() override;
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    bool init() override { return true; }
    // Without a callback nothing is made and the result is 0; otherwise the new id (from 1).
    uint32_t add(bool repeat, int32_t delay, JsFunctionRef* callback);
    // True when the id is still held (also when already marked removed).
    bool remove(uint32_t id);
    // Counts every live timer down by the frame's whole milliseconds and fires the due ones.
    void update(float elapsedSeconds) override;
    void clear();

    size_t activeCount() const { return active_.size(); }
    size_t pendingCount() const { return pending_.size(); }

private:
    static void drop(Timer* timer);

    uint32_t lastId_ = 0;
    std::vector<Timer*> active_;
    std::vector<Timer*> pending_;
};

}  // namespace velto
