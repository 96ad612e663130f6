/*
 * Fades a view's alpha from its current value to a target with a repeating main-loop timer.
 * animateAlpha records the start value, start time and duration in a shared state object held by
 * the timer's callback. Each tick works out the alpha afresh from the clock, so late ticks make
 * the fade coarser without making it longer or adding up errors.
 */
#include "port/ui/animation.h"

#include <algorithm>
#include <chrono>

#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/view.h"

namespace velto::port::ui {

namespace {

struct AlphaAnimation {
    // Weak, so a running fade does not keep its view alive; step notices the loss, stops the timer
    // and reports false.
    std::weak_ptr<View> view;
    double from = 0, to = 0;
    Clock::TimePoint start;
    Clock::Duration duration{};
    std::function<void(bool)> completion;
    MainLoop::Id timer = 0;
};

void step(const std::shared_ptr<AlphaAnimation>& a) {
    std::shared_ptr<View> view = a->view.lock();
    if (!view) {
        MainLoop::main().cancel(a->timer);
        if (a->completion) a->completion(false);
        return;
    }
    const double elapsed = std::chrono::duration<double>(Clock::current().now() - a->start).count();
    const double total = std::chrono::duration<double>(a->duration).count();
    // The clamp stops a late tick from overshooting: fading 1 to 0 over 0.5 s, a tick at 0.25 s
    // gives alpha 0.5 and one at 0.52 s gives 0.
    const double t = std::clamp(elapsed / total, 0.0, 1.0);
    view->setAlpha(a->from + (a->to - a->from) * t);
    if (t >= 1) {
        MainLoop::main().cancel(a->timer);
        if (a->completion) a->completion(true);
    }
}

}  // namespace

void animateAlpha(const std::shared_ptr<View>& view, double toAlpha, double seconds,
                  std::function<void(bool)> completion) {
    if (!view) return;
    if (seconds <= 0) {
        view->setAlpha(toAlpha);
        // Posted, not called here, so the caller never sees its completion run before animateAlpha
        // has returned.
        MainLoop::main().post([completion = std::move(completion)] {
            if (completion) completion(true);
        });
        return;
    }
    auto a = std::make_shared<AlphaAnimation>();
    a->view = view;
    a->from = view->alpha();
    a->to = toAlpha;
    a->start = Clock::current().now();
    a->duration = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
    a->completion = std::move(completion);
    // The timer holds the animation; cancelling it (at the end) lets it go.
    a->timer = MainLoop::main().addTimer(std::chrono::microseconds(16667), true, [a] { step(a); });
}

}  // namespace velto::port::ui
