#include "port/ui/core/window.h"

#include <algorithm>

#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/view_controller.h"

namespace velto::port::ui {

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    View::setHidden(true);
    Application::shared().registerWindow(this);
}

Window::~Window() {
    if (Application* app = Application::ifExists()) app->unregisterWindow(this);
}

void Window::makeKeyAndVisible() {
    const bool wasHidden = isHidden();
    setHidden(false);
    // Already shown, it still comes to the front of its level.
    if (!wasHidden) orderFront();
    makeKeyWindow();
}

void Window::orderFront() {
    static uint64_t counter = 0;
    frontOrder_ = ++counter;
}

void Window::makeKeyWindow() { Application::shared().setKeyWindow(this); }

bool Window::isKeyWindow() const {
    Application* app = Application::ifExists();
    return app && app->keyWindow() == this;
}

void Window::setHidden(bool hidden) {
    const bool shows = !hidden && isHidden();
    View::setHidden(hidden);
    if (shows) orderFront();
    if (!hidden) installRootView();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == root_) return;
    std::shared_ptr<ViewController> old = std::move(root_);
    root_ = std::move(controller);
    if (old && old->viewIfLoaded() && old->viewIfLoaded()->superview() == this)
        old->viewIfLoaded()->removeFromSuperview();
    if (!isHidden()) installRootView();
}

void Window::installRootView() {
    if (!root_) return;
    const std::shared_ptr<View>& v = root_->view();
    if (!v || v->superview() == this) return;
    // Covered by a full-screen presentation: it comes back when that is dismissed.
    if (ViewController* p = root_->presentedViewController();
        p && p->modalPresentationStyle() == ModalPresentationStyle::FullScreen)
        return;
    v->setFrame(bounds());
    insertSubview(v, 0);
}

void Window::fitControllerViews() {
    for (ViewController* c = root_.get(); c; c = c->presentedViewController()) {
        View* v = c->viewIfLoaded();
        if (v && v->superview() == this) v->setFrame(bounds());
    }
}

void Window::setFrame(const Rect& frame) {
    View::setFrame(frame);
    fitControllerViews();
}

void Window::setBounds(const Rect& bounds) {
    View::setBounds(bounds);
    fitControllerViews();
}

void Window::sendEvent(const Event& event) {
    // Observers first: one may claim a touch, which cancels it for its view.
    for (Touch* t : event.allTouches()) {
        if (t->window() != this || t->phase() == TouchPhase::Stationary) continue;
        const std::vector<View*> observers = t->observers_;
        for (View* o : observers) {
            // An earlier observer's call may have destroyed this one (it left the list).
            if (std::find(t->observers_.begin(), t->observers_.end(), o) == t->observers_.end()) continue;
            if (!o->observeTouch(*t, event) || t->claimed_) continue;
            t->claimed_ = true;
            // Everyone else hears the touch end as cancelled: the view, then the other observers
            // (any of them may go away meanwhile: they leave t->observers_ then).
            const TouchPhase phase = t->phase_;
            t->phase_ = TouchPhase::Cancelled;
            if (View* v = t->view_) {
                t->view_ = nullptr;
                v->touchesCancelled({t}, event);
            }
            const std::vector<View*> others = t->observers_;
            auto alive = [t](View* v) { return std::find(t->observers_.begin(), t->observers_.end(), v) != t->observers_.end(); };
            for (View* other : others)
                if (other != o && alive(other)) other->observeTouch(*t, event);
            const bool claimerAlive = alive(o);
            t->observers_.clear();
            if (claimerAlive) t->observers_.push_back(o);
            t->phase_ = phase;
            break;
        }
    }
    // Per phase, each view hears all of its touches of that phase at once, views in the order
    // their first touch appears in the event.
    const TouchPhase phases[] = {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended,
                                 TouchPhase::Cancelled};
    for (TouchPhase phase : phases) {
        std::vector<Touch*> pending;
        for (Touch* t : event.allTouches())
            if (t->window() == this && t->phase() == phase) pending.push_back(t);
        while (!pending.empty()) {
            // A view may go away during an earlier callback; its touches lose their view.
            View* view = pending.front()->view();
            TouchSet set;
            std::vector<Touch*> rest;
            for (Touch* t : pending) (t->view() == view ? set : rest).push_back(t);
            pending = std::move(rest);
            if (!view) continue;
            switch (phase) {
                case TouchPhase::Began: view->touchesBegan(set, event); break;
                case TouchPhase::Moved: view->touchesMoved(set, event); break;
                case TouchPhase::Ended: view->touchesEnded(set, event); break;
                case TouchPhase::Cancelled: view->touchesCancelled(set, event); break;
                case TouchPhase::Stationary: break;
            }
        }
    }
}

EdgeInsets Window::windowSafeAreaInsets() const {
    Screen& screen = Screen::mainScreen();
    EdgeInsets e = screen.safeAreaInsets();
    if (Application* app = Application::ifExists()) e.top = std::max(e.top, app->statusBarFrame().height());
    Rect s = screen.bounds();
    Rect f = frame();
    auto clampTo = [](double v, double hi) { return std::clamp(v, 0.0, std::max(hi, 0.0)); };
    return {clampTo(s.minY() + e.top - f.minY(), f.height()),
            clampTo(s.minX() + e.left - f.minX(), f.width()),
            clampTo(f.maxY() - (s.maxY() - e.bottom), f.height()),
            clampTo(f.maxX() - (s.maxX() - e.right), f.width())};
}

}  // namespace velto::port::ui
