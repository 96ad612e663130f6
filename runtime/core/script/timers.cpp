#include "runtime/core/script/timers.h"

#include <algorithm>
#include <cstdint>

#include "runtime/core/script/script_value.h"

namespace velto {

Timers::~Timers() { clear(); }

void Timers::drop(Timer* timer) {
    if (timer->callback) {
        BoundObject::release(timer->callback);
        timer->callback = nullptr;
    }
}

uint32_t Timers::add(bool repeat, int32_t delay, JsFunctionRef* callback) {
    if (!callback) return 0;
    auto* timer = new Timer;
    timer->id = ++lastId_;
    timer->delay = delay;
    timer->remaining = delay;
    timer->repeat = repeat;
    timer->callback = callback;
    BoundObject::retain(callback);
    pending_.push_back(timer);
    return timer->id;
}

bool Timers::remove(uint32_t id) {
    // Ids only grow: pending holds every id above the last active one.
    std::vector<Timer*>& list = (active_.empty() || active_.back()->id < id) ? pending_ : active_;
    for (Timer* timer : list) {
        if (timer->id != id) continue;
        timer->removed = true;
        drop(timer);
        return true;
    }
    return false;
}

void Timers::update(float elapsedSeconds) {
    if (!pending_.empty()) {
        active_.insert(active_.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }
    if (active_.empty()) return;
    // Whole milliseconds, truncated; a frame time out of any sane range (a clock jump) is held
    // to what 32 bits can count rather than converted past it.
    const float ms = elapsedSeconds * 1000.0f;
    const int32_t step = ms != ms ? 0 : ms >= 2147483520.0f ? INT32_MAX : ms <= -2147483520.0f ? -INT32_MAX : int32_t(ms);
    // Callbacks may add (to pending) and remove (marks only), so the walk's vector never moves.
    const size_t count = active_.size();
    size_t removedCount = 0;
    for (size_t i = 0; i < count; ++i) {
        Timer* timer = active_[i];
        if (timer->removed) {
            ++removedCount;
            continue;
        }
        // Delays come from scripts as any 32-bit value: count in 64 bits and keep the result.
        const int64_t remaining = int64_t(timer->remaining) - step;
        timer->remaining = int32_t(std::clamp<int64_t>(remaining, INT32_MIN, INT32_MAX));
        if (timer->remaining > 0) continue;
        if (JsFunctionRef* callback = timer->callback) {
            BoundObject::retain(callback);
            ScriptValue result = callback->call(ScriptValueType::Undefined, nullptr, 0, nullptr);
            result.release();
            BoundObject::release(callback);
        }
        if (timer->repeat) {
            timer->remaining = timer->delay;
        } else {
            timer->removed = true;
            drop(timer);
            ++removedCount;
        }
    }
    if (removedCount == 0) return;
    size_t kept = 0;
    for (Timer* timer : active_) {
        if (timer->removed) {
            drop(timer);
            delete timer;
        } else {
            active_[kept++] = timer;
        }
    }
    active_.resize(kept);
}

void Timers::clear() {
    for (auto* list : {&active_, &pending_}) {
        for (Timer* timer : *list) {
            drop(timer);
            delete timer;
        }
        list->clear();
    }
}

}  // namespace velto
