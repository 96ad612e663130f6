/*
 * Keeps the state of one simulated keyboard (up or down, docked or floating, its frame, an
 * optional input view in its own window) and posts notifications about its changes. Showing,
 * floating and hiding end in change(), which updates the state, posts the will notifications and
 * then, at once or later through the main loop, the did ones. Keys go to the first responder when
 * it takes key input and the keyboard is up. Editors beginning call present(), which picks between
 * their input view and the keys.
 */
#include "port/ui/core/keyboard.h"

#include <chrono>

#include "port/dispatch/notification_center.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/window.h"

namespace velto::port::ui {

namespace {

// The curve the platform's keyboard animates with.
constexpr int kKeyboardCurve = 7;

Rect offscreen(double height) {
    Rect s = Screen::mainScreen().bounds();
    return Rect(0, s.height(), s.width(), height);
}

}  // namespace

Keyboard& Keyboard::shared() {
    static Keyboard keyboard;
    return keyboard;
}

double Keyboard::defaultHeight() {
    return isLandscape(Screen::mainScreen().orientation()) ? 209 : 291;
}

// A hidden keyboard still answers with its last height; before the first showing and after reset()
// that height is 0 and the default one stands in.
Rect Keyboard::frame() const {
    if (visible_) return frame_;
    return offscreen(frame_.height() > 0 ? frame_.height() : defaultHeight());
}

void Keyboard::show(double height, double duration) {
    // Written as a negation so that a NaN height hides the keyboard too.
    if (!(height >= 1)) {
        hide(duration);
        return;
    }
    Rect s = Screen::mainScreen().bounds();
    change(Rect(0, s.height() - height, s.width(), height), true, false, duration);
}

void Keyboard::showFloating(const Rect& frame, double duration) {
    if (frame.isEmpty()) return;
    change(frame.standardized(), true, true, duration);
}

void Keyboard::hide(double duration) {
    if (!visible_) return;
    change(offscreen(frame_.height()), false, floating_, duration);
}

void Keyboard::change(const Rect& to, bool visible, bool floating, double duration) {
    // A keyboard coming up starts just below the screen at its own size.
    Rect from = visible_ ? frame_ : offscreen(to.height());
    // Read before the members are overwritten. Going from docked to floating posts the hide pair,
    // going from floating to hidden just the frame change.
    bool wasDocked = visible_ && !floating_;
    bool docked = visible && !floating;
    // A docked keyboard appearing (or resizing) shows; one leaving, or turning floating, hides.
    const char* willMid = docked ? kKeyboardWillShowNotification
                                 : (wasDocked ? kKeyboardWillHideNotification : nullptr);
    const char* didMid = docked ? kKeyboardDidShowNotification
                                : (wasDocked ? kKeyboardDidHideNotification : nullptr);
    // The state changes before anything is posted, so an observer asking isVisible() or frame()
    // gets the new answer even during the will notifications.
    visible_ = visible;
    floating_ = visible && floating;
    frame_ = to;
    // The input view goes with the keyboard; while it stays, its window follows the frame.
    if (!visible) {
        hostInputView(nullptr, to);
    } else if (host_ && inputView_) {
        host_->setFrame(to);
    }
    // Negative and NaN durations become 0, which posts the did notifications before this call
    // returns.
    if (!(duration > 0)) duration = 0;
    port::Dictionary d;
    d[kKeyboardFrameBeginUserInfoKey] = rectValue(from);
    d[kKeyboardFrameEndUserInfoKey] = rectValue(to);
    d[kKeyboardAnimationDurationUserInfoKey] = duration;
    d[kKeyboardAnimationCurveUserInfoKey] = kKeyboardCurve;
    d[kKeyboardIsLocalUserInfoKey] = true;
    port::Value info(std::move(d));

    auto& center = port::NotificationCenter::defaultCenter();
    center.post(kKeyboardWillChangeFrameNotification, info);
    if (willMid) center.post(willMid, info);
    // The epoch is copied now and compared when the closure runs. Everything is captured by value
    // because the closure can outlive this call.
    auto did = [info, didMid, epoch = epoch_] {
        // A reset in between drops what was still to come.
        if (Keyboard::shared().epoch_ != epoch) return;
        auto& c = port::NotificationCenter::defaultCenter();
        c.post(kKeyboardDidChangeFrameNotification, info);
        if (didMid) c.post(didMid, info);
    };
    if (duration == 0) {
        did();
        return;
    }
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(duration));
    port::MainLoop::main().postAfter(delay, std::move(did));
}

KeyInput* Keyboard::keyTarget() {
    Application* app = Application::ifExists();
    return app ? dynamic_cast<KeyInput*>(app->firstResponder()) : nullptr;
}

namespace {

// Keys reach the editor only while the keyboard is up, as a person can only type then.
template <typename Fn>
bool withTarget(const Keyboard& keyboard, Fn&& fn) {
    KeyInput* target = Keyboard::keyTarget();
    if (!target || !keyboard.isVisible()) return false;
    fn(*target);
    return true;
}

}  // namespace

bool Keyboard::typeText(std::string_view utf8) {
    return withTarget(*this, [&](KeyInput& k) {
        // Typed line breaks are return-key presses.
        size_t start = 0;
        // The loop runs one step past the end so that the last piece is flushed like the others.
        // "ab\ncd" inserts ab, presses return and inserts cd; an empty piece between two line
        // breaks inserts nothing.
        for (size_t i = 0; i <= utf8.size(); ++i) {
            if (i < utf8.size() && utf8[i] != '\n') continue;
            if (i > start) k.insertText(utf8.substr(start, i - start));
            if (i < utf8.size()) k.pressReturn();
            start = i + 1;
        }
    });
}

bool Keyboard::pressDelete() {
    return withTarget(*this, [](KeyInput& k) { k.deleteBackward(); });
}

bool Keyboard::pressReturn() {
    return withTarget(*this, [](KeyInput& k) { k.pressReturn(); });
}

bool Keyboard::pressArrow(CaretDirection direction) {
    return withTarget(*this, [direction](KeyInput& k) { k.moveCaret(direction); });
}

bool Keyboard::setMarkedText(std::string_view utf8, TextRange selected) {
    return withTarget(*this, [&](KeyInput& k) { k.setMarkedText(utf8, selected); });
}

bool Keyboard::commitMarkedText() {
    return withTarget(*this, [](KeyInput& k) { k.unmarkText(); });
}

void Keyboard::editorDidBegin() {
    KeyInput* k = keyTarget();
    const bool wantsView = k && k->inputView();
    // With the plain keys already up and an editor that wants them, nothing is done, so moving
    // between two such editors posts no notifications.
    if (!visible_ || wantsView || inputView_) present();
}

void Keyboard::reloadInputViews() {
    if (visible_ && keyTarget()) present();
}

void Keyboard::present() {
    KeyInput* k = keyTarget();
    std::shared_ptr<View> view = k ? k->inputView() : nullptr;
    const Rect s = Screen::mainScreen().bounds();
    double height = defaultHeight();
    // The view's own height counts when it is at least 1; otherwise it is asked what it needs
    // within the screen's size.
    if (view) height = view->frame().height() >= 1 ? view->frame().height() : view->sizeThatFits(s.size).height;
    if (!(height >= 1)) height = defaultHeight();
    // Hosted before show(), so that change() finds the new view and its window in place and moves
    // them with the frame.
    hostInputView(view, Rect(0, s.height() - height, s.width(), height));
    show(height, kDefaultDuration);
}

void Keyboard::hostInputView(std::shared_ptr<View> view, const Rect& frame) {
    if (view == inputView_ && (!view || host_)) {
        if (view) {
            host_->setFrame(frame);
            view->setFrame(Rect(0, 0, frame.width(), frame.height()));
        }
        return;
    }
    // The superview test leaves alone a view that has meanwhile been moved elsewhere.
    if (inputView_ && host_ && inputView_->superview() == host_.get()) inputView_->removeFromSuperview();
    inputView_ = std::move(view);
    if (!inputView_) {
        if (host_) host_->setHidden(true);
        return;
    }
    if (!host_) {
        host_ = std::make_shared<Window>(frame);
        host_->setName("InputViewWindow");
        host_->setWindowLevel(kInputViewWindowLevel);
    }
    host_->setFrame(frame);
    inputView_->setFrame(Rect(0, 0, frame.width(), frame.height()));
    host_->addSubview(inputView_);
    host_->setHidden(false);
}

void Keyboard::editorDidEnd() {
    Application* app = Application::ifExists();
    // Focus passing to another key-input responder keeps the keyboard up instead of hiding it and
    // showing it again.
    if (app && dynamic_cast<KeyInput*>(app->incomingFirstResponder())) return;
    hide(kDefaultDuration);
}

void Keyboard::reset() {
    if (inputView_ && host_ && inputView_->superview() == host_.get()) inputView_->removeFromSuperview();
    inputView_.reset();
    // The window belonged to the application being reset: a new one comes with the next view.
    host_.reset();
    visible_ = false;
    floating_ = false;
    frame_ = Rect();
    // Did closures still queued carry the old epoch and return without posting.
    ++epoch_;
}

}  // namespace velto::port::ui
