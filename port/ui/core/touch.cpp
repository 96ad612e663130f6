/*
 * Turns touch input into events on the main run loop and answers queries about the touches of an
 * event. An injector call becomes a list of changes; send() notes in a map where each finger now
 * is, stamps the list with the clock and posts it. The application gets the list later, so the map
 * runs ahead of what the views have seen. The calls that take no point read it to learn where a
 * finger was last put.
 */
#include "port/ui/core/touch.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/application.h"
#include "port/ui/core/window.h"

namespace velto::port::ui {

const char* phaseName(TouchPhase phase) {
    switch (phase) {
        case TouchPhase::Began: return "began";
        case TouchPhase::Moved: return "moved";
        case TouchPhase::Stationary: return "stationary";
        case TouchPhase::Ended: return "ended";
        case TouchPhase::Cancelled: return "cancelled";
    }
    return "unknown";
}

// location_ is in window points, which is what a null source means to convertPointFrom.
Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFrom(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFrom(previous_, nullptr) : previous_;
}

TouchSet Event::touchesForView(const View* view) const {
    TouchSet out;
    for (Touch* t : all_)
        if (t->view() == view) out.push_back(t);
    return out;
}

TouchSet Event::touchesForWindow(const Window* window) const {
    TouchSet out;
    for (Touch* t : all_)
        if (t->window() == window) out.push_back(t);
    return out;
}

namespace {
std::atomic<uint64_t> nextInjector{0};
}  // namespace

// What the injector believes is down, as of its own calls (delivery happens later), so that
// up() and cancelAll() know where each finger is.
struct TouchInjector::State {
    uint64_t id = 0;
    uint64_t window = 0;  // serial; 0 for the key window at delivery
    bool screen = false;  // screen points, each finger to the window under it
    std::mutex mutex;
    std::map<int, Point> down;
};

TouchInjector::TouchInjector(Window* window) : state_(std::make_shared<State>()) {
    state_->id = ++nextInjector;
    state_->window = window ? window->serial() : 0;
}

TouchInjector::TouchInjector(AtScreenPoints) : state_(std::make_shared<State>()) {
    state_->id = ++nextInjector;
    state_->screen = true;
}

TouchInjector::~TouchInjector() = default;

void TouchInjector::send(std::vector<TouchChange> changes) {
    if (changes.empty()) return;
    {
        // The lock covers the map alone and is released before the post, so the run loop is not
        // entered with it held.
        std::lock_guard lock(state_->mutex);
        for (const TouchChange& c : changes) {
            if (c.phase == TouchPhase::Began || c.phase == TouchPhase::Moved ||
                c.phase == TouchPhase::Stationary)
                state_->down[c.finger] = c.location;
            else
                state_->down.erase(c.finger);
        }
    }
    using namespace std::chrono;
    // Taken at injection, so time spent waiting in the queue does not shift the timestamp.
    double stamp = duration<double>(port::Clock::current().now().time_since_epoch()).count();
    // The task carries copies and not the state, so the injector may be destroyed before delivery.
    port::MainLoop::main().post(
        [id = state_->id, window = state_->window, screen = state_->screen, changes = std::move(changes), stamp] {
            if (Application* app = Application::ifExists())
                app->deliverChanges(window, id, changes, stamp, screen);
        });
}

void TouchInjector::down(int finger, Point p) { send({{finger, TouchPhase::Began, p}}); }
void TouchInjector::move(int finger, Point p) { send({{finger, TouchPhase::Moved, p}}); }
void TouchInjector::up(int finger, Point p) { send({{finger, TouchPhase::Ended, p}}); }

void TouchInjector::up(int finger) {
    Point p;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->down.find(finger);
        // A finger that is not down has no last point, so nothing is sent.
        if (it == state_->down.end()) return;
        p = it->second;
    }
    // Called after the lock is released: send() takes the same non-recursive mutex, and holding it
    // here would deadlock.
    up(finger, p);
}

void TouchInjector::cancel(int finger) {
    Point p;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->down.find(finger);
        if (it == state_->down.end()) return;
        p = it->second;
    }
    send({{finger, TouchPhase::Cancelled, p}});
}

void TouchInjector::tap(Point p, int finger) {
    down(finger, p);
    up(finger, p);
}

void TouchInjector::cancelAll() {
    std::vector<TouchChange> changes;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [finger, p] : state_->down) changes.push_back({finger, TouchPhase::Cancelled, p});
    }
    // send() erases these fingers from the map; with none down the list is empty and it returns at
    // once.
    send(std::move(changes));
}

}  // namespace velto::port::ui
