#pragma once
// Touches and touch events, and the one way touches enter the process: injected changes at
// window points (tests, the SDL window's mouse) are posted to the main run loop, where the
// application hit-tests new fingers, keeps each touch with its view until it ends, and calls
// the views' touchesBegan/Moved/Ended/Cancelled. Times come from port/dispatch's Clock.
#include <cstdint>
#include <memory>
#include <vector>

#include "port/ui/base/geometry.h"
#include "port/ui/core/view.h"

namespace velto::port::ui {

enum class TouchPhase : int { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };
const char* phaseName(TouchPhase phase);

class Touch {
public:
    // In the view's points (nullptr: the window's). The previous location is where the touch
    // was before its latest move (its start point until it moves).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    TouchPhase phase() const { return phase_; }
    // Taps in quick succession at about the same place count up (1 for a single tap).
    int tapCount() const { return tapCount_; }
    // Seconds on the current Clock's monotonic scale, at the change.
    double timestamp() const { return timestamp_; }
    // The view that was hit when the touch began; null when it was not delivered (or the view
    // went away).
    View* view() const { return view_; }
    Window* window() const { return window_; }

private:
    friend class Application;
    friend class Window;
    TouchPhase phase_ = TouchPhase::Began;
    Point location_;  // window points
    Point previous_;
    double timestamp_ = 0;
    int tapCount_ = 1;
    View* view_ = nullptr;
    Window* window_ = nullptr;
    // The views observing it (View::observesTouches), innermost first; one once claimed.
    std::vector<View*> observers_;
    bool claimed_ = false;
};

class Event {
public:
    double timestamp() const { return timestamp_; }
    // Every touch of the window that is down (including those that did not change).
    const TouchSet& allTouches() const { return all_; }
    TouchSet touchesForView(const View* view) const;
    TouchSet touchesForWindow(const Window* window) const;

private:
    friend class Application;
    double timestamp_ = 0;
    TouchSet all_;
};

// One change of one finger, at a point in the target window's coordinates.
struct TouchChange {
    int finger = 0;
    TouchPhase phase = TouchPhase::Began;
    Point location;
};

// Injects touches as a display would. Fingers are this injector's own numbers; every call is
// one event, delivered on the main thread by the next pass of MainLoop::main() (run it, or step
// a frame driver). A change that makes no sense (a move of a finger that is not down, a second
// down of one that is) is dropped at delivery. Any thread may inject.
class TouchInjector {
public:
    // nullptr: the key window at delivery.
    explicit TouchInjector(Window* window = nullptr);
    // Points on the screen, as a finger on the display: a finger that comes down goes to the
    // frontmost shown window under it that takes it at delivery (Application::touchTarget) and
    // stays with that window until it lifts; its points are turned into that window's.
    struct AtScreenPoints {};
    explicit TouchInjector(AtScreenPoints);
    // Fingers still down stay down; the injector can no longer end them.
    ~TouchInjector();
    TouchInjector(const TouchInjector&) = delete;
    TouchInjector& operator=(const TouchInjector&) = delete;

    void down(int finger, Point p);
    void move(int finger, Point p);
    void up(int finger, Point p);
    void up(int finger);  // where the finger last was
    void cancel(int finger);
    // Several fingers changing in one event (multi-touch), in this order.
    void send(std::vector<TouchChange> changes);
    // down and up at p, as two events.
    void tap(Point p, int finger = 0);
    // Cancels every finger of this injector that is down, in one event.
    void cancelAll();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::port::ui
