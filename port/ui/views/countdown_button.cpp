/*
 * Turns a start time and a repeating one-second timer into button titles. Each tick works out the
 * seconds left from the Clock, and a count that runs out passes through finish, which drops the
 * timer before it calls the finished handler.
 */
#include "port/ui/views/countdown_button.h"

#include <cmath>

#include "port/dispatch/timer.h"

namespace velto::port::ui {

CountDownButton::CountDownButton(ButtonType type, const Rect& frame) : Button(type, frame) {}

CountDownButton::~CountDownButton() {
    // The timer's callback holds a bare this, so it must not fire once the button is gone.
    if (timer_) timer_->invalidate();
}

void CountDownButton::startCountDownWithSecond(int seconds) {
    stopCountDown();
    total_ = seconds;
    left_ = seconds;
    if (seconds <= 0) {
        finish();
        return;
    }
    start_ = Clock::current().now();
    timer_ = Timer::scheduledTimer(1.0, true, [this](Timer&) { tick(); });
    if (changing_) setTitle(changing_(*this, left_));
}

void CountDownButton::stopCountDown() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void CountDownButton::tick() {
    // Read from the Clock rather than counted, so that a loop that was busy past a second does
    // not stretch the count.
    const double elapsed = std::chrono::duration<double>(Clock::current().now() - start_).count();
    // The small addend keeps a tick read at 2.9999999 s from counting as 2: with a total of 5 it
    // gives 2 left, not 3.
    const int left = total_ - int(std::floor(elapsed + 1e-6));
    if (left <= 0) {
        finish();
        return;
    }
    if (left == left_) return;
    left_ = left;
    if (changing_) setTitle(changing_(*this, left_));
}

void CountDownButton::finish() {
    stopCountDown();
    left_ = 0;
    if (finished_) setTitle(finished_(*this, total_));
}

std::string CountDownButton::dumpDetails() const {
    std::string out = Button::dumpDetails();
    if (isCounting()) out += " counting=" + std::to_string(left_);
    return out;
}

}  // namespace velto::port::ui
