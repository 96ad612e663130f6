#pragma once
// A button that counts seconds down on the Clock: started with n seconds, its title is what the
// changing handler makes of n, then of every second left as each passes, down to 1; at 0 the
// count ends and the finished handler's text becomes the title. It leaves its enabled state to
// its owner. Starting again restarts a running count; the count stops when the button goes.
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "port/dispatch/clock.h"
#include "port/ui/views/control.h"

namespace velto::port {
class Timer;
}

namespace velto::port::ui {

class CountDownButton : public Button {
public:
    using TitleHandler = std::function<std::string(CountDownButton&, int second)>;
    explicit CountDownButton(ButtonType type = ButtonType::Custom, const Rect& frame = Rect());
    ~CountDownButton() override;
    std::string className() const override { return "CountDownButton"; }

    // Called with the seconds left (the whole count at start); its text becomes the title.
    void countDownChanging(TitleHandler handler) { changing_ = std::move(handler); }
    // Called with the count's length when it ends; its text becomes the title.
    void countDownFinished(TitleHandler handler) { finished_ = std::move(handler); }

    // Starts a count of seconds (a running one is dropped first). Not above 0: ends at once.
    void startCountDownWithSecond(int seconds);
    // Ends a running count where it is, without the finished handler.
    void stopCountDown();
    bool isCounting() const { return timer_ != nullptr; }
    // The seconds left of a running count (0 when none runs).
    int secondsLeft() const { return isCounting() ? left_ : 0; }

    std::string dumpDetails() const override;

private:
    void tick();
    void finish();

    TitleHandler changing_;
    TitleHandler finished_;
    std::shared_ptr<Timer> timer_;
    Clock::TimePoint start_{};
    int total_ = 0;
    int left_ = 0;
};

}  // namespace velto::port::ui
