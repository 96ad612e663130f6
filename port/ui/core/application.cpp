/*
 * Holds the app-wide state of the UI port: the lifecycle, the window list, the key window, the
 * first responder, the status bar and the touches that are down. Lifecycle calls do nothing until
 * launch has run, and each step tells the delegate before it posts its notification. Touch input
 * enters at deliverChanges, which picks a window and view for a new finger, updates the tracked
 * touches and passes one event to sendEvent for the windows concerned. Windows, views and
 * responders are kept as plain pointers, so they have to report their end through
 * unregisterWindow, viewDestroyed and responderDestroyed. Jobs posted to the main loop look the
 * application up again with ifExists when they run.
 */
#include "port/ui/core/application.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include "port/device/heap_policy.h"
#include "port/dispatch/notification_center.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/base/device.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/photo_album.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"

namespace velto::port::ui {

namespace {

// Set by the constructor and cleared by the destructor, so ifExists can answer without creating
// the application, which shared() would do.
Application* instance = nullptr;

// Taps count up when the next one starts this soon after the last ended, this close to it.
constexpr double kMultiTapSeconds = 0.35;
// Straight-line distance in the points of the window touched, limit included: a finger 6 across
// and 8 down from the last tap is exactly 10 away and still counts.
constexpr double kMultiTapDistance = 10;

// Status bar height of a phone without a cut-out.
constexpr double kStatusBarHeight = 20;

// Unknown, and a value outside the enumerators, comes out as DeviceOrientation::Unknown.
DeviceOrientation deviceOrientationFor(InterfaceOrientation o) {
    switch (o) {
        case InterfaceOrientation::Portrait: return DeviceOrientation::Portrait;
        case InterfaceOrientation::PortraitUpsideDown: return DeviceOrientation::PortraitUpsideDown;
        // The interface turns against the device: device left is interface right.
        case InterfaceOrientation::LandscapeRight: return DeviceOrientation::LandscapeLeft;
        case InterfaceOrientation::LandscapeLeft: return DeviceOrientation::LandscapeRight;
        case InterfaceOrientation::Unknown: break;
    }
    return DeviceOrientation::Unknown;
}

// Depth first: the controller itself, then its children, then what it presents. The child list is
// a copy, so fn may add or remove children without upsetting the loop, and the presented
// controller is read only after fn has run, so one that fn presents is visited too.
void visitControllers(ViewController& c, const std::function<void(ViewController&)>& fn) {
    fn(c);
    auto children = c.childViewControllers();
    for (auto& child : children) visitControllers(*child, fn);
    if (ViewController* p = c.presentedViewController()) visitControllers(*p, fn);
}

}  // namespace

// The four keys here must match those rectFromValue reads; status bar notifications carry their
// frames in this form.
port::Value rectValue(const Rect& r) {
    port::Dictionary d;
    d["x"] = r.origin.x;
    d["y"] = r.origin.y;
    d["width"] = r.size.width;
    d["height"] = r.size.height;
    return port::Value(std::move(d));
}

// A value that is not a dictionary gives a default Rect rather than an error.
Rect rectFromValue(const port::Value& v) {
    if (!v.isDictionary()) return Rect();
    return Rect(v["x"].asReal(), v["y"].asReal(), v["width"].asReal(), v["height"].asReal());
}

const char* stateName(ApplicationState state) {
    switch (state) {
        case ApplicationState::Active: return "active";
        case ApplicationState::Inactive: return "inactive";
        case ApplicationState::Background: return "background";
    }
    return "unknown";
}

Application::Application() { instance = this; }

Application::~Application() { instance = nullptr; }

// The static is built on the first call and destroyed at exit; from then on ifExists answers null.
Application& Application::shared() {
    static Application app;
    return app;
}

Application* Application::ifExists() { return instance; }

void Application::post(const char* name, const port::Value& info) {
    port::NotificationCenter::defaultCenter().post(name, info);
}

// --- lifecycle ----------------------------------------------------------------------------------

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
}

// Runs once until reset. The flag goes up before the delegate is called, so a launch from inside
// didFinishLaunching returns at once. A null delegate keeps the one given to setDelegate.
// becomeActive comes last, so the delegate and observers have heard of the launch before they hear
// of activation.
void Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const port::Value& options) {
    if (launched_) return;
    launched_ = true;
    if (delegate) delegate_ = std::move(delegate);
    // Held for the call: a delegate may replace itself.
    if (auto d = delegate_) d->didFinishLaunching(*this, options);
    post(kApplicationDidFinishLaunchingNotification, options);
    becomeActive();
}

// The state is still Active while the delegate and observers are told, and changes after them;
// becomeActive does it the other way round.
void Application::resignActive() {
    if (!launched_ || terminated_ || state_ != ApplicationState::Active) return;
    if (auto d = delegate_) d->willResignActive(*this);
    post(kApplicationWillResignActiveNotification);
    state_ = ApplicationState::Inactive;
}

// Accepts only Inactive: an app in the background has to come through enterForeground, which sets
// that state first.
void Application::becomeActive() {
    if (!launched_ || terminated_ || state_ != ApplicationState::Inactive) return;
    state_ = ApplicationState::Active;
    if (auto d = delegate_) d->didBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
}

void Application::enterBackground() {
    if (!launched_ || terminated_ || state_ == ApplicationState::Background) return;
    // An active app passes through Inactive, so it hears willResignActive before
    // didEnterBackground; for an inactive one this call does nothing.
    resignActive();
    state_ = ApplicationState::Background;
    if (auto d = delegate_) d->didEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (!launched_ || terminated_ || state_ != ApplicationState::Background) return;
    if (auto d = delegate_) d->willEnterForeground(*this);
    post(kApplicationWillEnterForegroundNotification);
    // The will-enter callbacks above still see Background. The state must be Inactive before the
    // next call, or becomeActive would return without doing anything.
    state_ = ApplicationState::Inactive;
    becomeActive();
}

void Application::terminate() {
    if (!launched_ || terminated_) return;
    enterBackground();
    if (auto d = delegate_) d->willTerminate(*this);
    post(kApplicationWillTerminateNotification);
    // Set last because enterBackground does nothing once it is set, and the app would miss its
    // background callbacks. From here on the lifecycle calls are ignored until reset.
    terminated_ = true;
}

// Hidden windows count too; a window without a root controller is passed over.
void Application::forEachController(const std::function<void(ViewController&)>& fn) {
    std::vector<Window*> windows = windows_;
    for (Window* w : windows)
        if (auto root = w->rootViewController()) visitControllers(*root, fn);
}

void Application::receiveMemoryWarning() {
    if (auto d = delegate_) d->didReceiveMemoryWarning(*this);
    forEachController([](ViewController& c) { c.didReceiveMemoryWarning(); });
    post(kApplicationDidReceiveMemoryWarningNotification);
    // What the app and its controllers let go of, and the memory frames keep (heap_policy.h),
    // goes back to the system.
    releaseFreedMemory();
}

// Replaces a running watch, which is stopped first. On success source receives the name of the
// source in use, on failure the reason, and the result tells which of the two it is.
bool Application::watchMemoryPressure(std::string* source, const MemoryPressureWatch::Sources& sources) {
    memoryPressure_.reset();
    // The loop the reports are posted to belongs to this thread, not to the watch's.
    MainLoop::main();
    // The callback shares ownership of this flag instead of holding the application, so the flag
    // outlives whichever of the two goes first.
    std::shared_ptr<std::atomic<bool>> posted = memoryWarningPosted_;
    std::string why;
    memoryPressure_ = MemoryPressureWatch::start(
        [posted] {
            // Only the report that turns the flag from false to true posts a job: three reports
            // before the main loop gets round to it give one warning.
            if (posted->exchange(true)) return;
            MainLoop::main().post([posted] {
                // Cleared before the warning is handled, so a report that arrives during the
                // handling posts a new job instead of being lost.
                posted->store(false);
                if (Application* app = Application::ifExists()) app->receiveMemoryWarning();
            });
        },
        &why, sources);
    if (source) *source = memoryPressure_ ? memoryPressure_->source() : why;
    return memoryPressure_ != nullptr;
}

void Application::stopWatchingMemoryPressure() { memoryPressure_.reset(); }

// --- windows ------------------------------------------------------------------------------------

void Application::registerWindow(Window* w) {
    // A window is listed once however often it registers. The list does not own it.
    if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
}

void Application::unregisterWindow(Window* w) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    // The key window is just forgotten here: no resignKeyWindow, no notification, and no other
    // window takes its place.
    if (keyWindow_ == w) keyWindow_ = nullptr;
}

void Application::setKeyWindow(Window* w) {
    if (keyWindow_ == w) return;
    Window* old = keyWindow_;
    // Changed before either window is told, so both callbacks already see the new key window. The
    // old one resigns first; a null w leaves the app with none.
    keyWindow_ = w;
    if (old) {
        old->resignKeyWindow();
        post(kWindowDidResignKeyNotification);
    }
    if (w) {
        w->becomeKeyWindow();
        post(kWindowDidBecomeKeyNotification);
    }
}

Window* Application::windowBySerial(uint64_t serial) const {
    for (Window* w : windows_)
        if (w->serial() == serial) return w;
    return nullptr;
}

// Visible windows from back to front, by level and then by front order. Levels 0, 0, 1 with front
// orders 5, 3, 1 come out as front orders 3, 5, 1. Full ties keep the order of registration.
std::vector<Window*> Application::windowsInStackingOrder() const {
    std::vector<Window*> order;
    for (Window* w : windows_)
        if (!w->isHidden()) order.push_back(w);
    std::stable_sort(order.begin(), order.end(), [](const Window* a, const Window* b) {
        if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
        return a->frontOrder() < b->frontOrder();
    });
    return order;
}

// Walks from the front and asks only whether the point lies in the window, not whether a view
// there takes touches; touchTarget asks both.
Window* Application::windowAt(Point screenPoint) const {
    const std::vector<Window*> order = windowsInStackingOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if ((*it)->pointInside((*it)->fromParent(screenPoint), nullptr)) return *it;
    return nullptr;
}

// A window that contains the point but has no view for it lets the finger through to the next one
// behind. If none takes it, the answer is the frontmost window under the point with a null view,
// and with no window there at all both are null and point gets the screen point back. point must
// not be null.
std::pair<Window*, View*> Application::touchTarget(Point screenPoint, Point* point, const Event* event) const {
    const std::vector<Window*> order = windowsInStackingOrder();
    Window* front = nullptr;
    Point frontPoint;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Window* w = *it;
        const Point p = w->fromParent(screenPoint);
        if (!w->pointInside(p, event)) continue;
        if (!front) {
            front = w;
            frontPoint = p;
        }
        if (View* hit = w->hitTest(p, event)) {
            *point = p;
            return {w, hit};
        }
    }
    *point = front ? frontPoint : screenPoint;
    return {front, nullptr};
}

void Application::scheduleLayout() {
    port::MainLoop& loop = port::MainLoop::main();
    // Any number of requests before the pass runs share that one pass. Once it has run it is no
    // longer pending, and the next request posts another.
    if (layoutPass_ && loop.isPending(layoutPass_)) return;
    layoutPass_ = loop.postAfter(std::chrono::nanoseconds(0), [] {
        if (Application* app = Application::ifExists()) app->layoutIfNeeded();
    });
}

void Application::layoutIfNeeded() {
    // A copy, because layout may register or unregister windows while the loop runs.
    std::vector<Window*> windows = windows_;
    for (Window* w : windows)
        // A window destroyed by an earlier window's layout has left the list.
        if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) w->layoutIfNeeded();
}

std::string Application::dumpWindows() const {
    std::string out;
    for (Window* w : windows_) out += dumpViewTree(*w);
    return out;
}

// The touch itself stays tracked until its finger ends, only without the view. When the view is
// the touch's window both pointers go, and sendEvent then finds no window to deliver that touch
// to.
void Application::viewDestroyed(View* v) {
    for (auto& [key, t] : touches_) {
        if (t->view_ == v) t->view_ = nullptr;
        std::erase(t->observers_, v);
        if (t->window_ == v) {
            t->window_ = nullptr;
            t->view_ = nullptr;
        }
    }
}

void Application::responderDestroyed(Responder* r) {
    // No callback here, unlike dropFirstResponder: the responder is already going away.
    if (firstResponder_ == r) firstResponder_ = nullptr;
}

void Application::dropFirstResponder() {
    Responder* r = firstResponder_;
    if (!r) return;
    // Cleared before the callback, so didResignFirstResponder sees no first responder, and one
    // that it sets is not wiped out afterwards.
    firstResponder_ = nullptr;
    r->didResignFirstResponder();
}

// --- status bar and orientation -------------------------------------------------------------------

InterfaceOrientation Application::statusBarOrientation() const {
    return Screen::mainScreen().orientation();
}

// The app's own flag wins. Otherwise the controller at the end of the key window's chain of
// presentations decides, and without a key window or root controller the bar shows.
bool Application::isStatusBarHidden() const {
    if (statusBarHidden_) return true;
    if (keyWindow_)
        if (auto root = keyWindow_->rootViewController()) {
            ViewController* top = root.get();
            while (top->presentedViewController()) top = top->presentedViewController();
            return top->prefersStatusBarHidden();
        }
    return false;
}

Rect Application::statusBarFrame() const {
    if (isStatusBarHidden()) return Rect();
    Screen& screen = Screen::mainScreen();
    InterfaceOrientation o = screen.orientation();
    // Phones with a cut-out show no status bar in landscape.
    if (isLandscape(o) && screen.hasCutout()) return Rect();
    // The top safe area inset is the height where there is one: an inset of 44 gives 44, an inset
    // of 0 falls back to 20.
    double h = screen.safeAreaInsets(o).top;
    return Rect(0, 0, screen.bounds().width(), h > 0 ? h : kStatusBarHeight);
}

void Application::postStatusBarFrameChanged() {
    post(kApplicationDidChangeStatusBarFrameNotification,
         port::Dictionary{{kApplicationStatusBarFrameUserInfoKey, rectValue(statusBarFrame())}});
    // The status bar is part of every window's safe area.
    scheduleLayout();
}

void Application::setStatusBarHidden(bool hidden) {
    if (hidden == statusBarHidden_) return;
    Rect old = statusBarFrame();
    statusBarHidden_ = hidden;
    Rect now = statusBarFrame();
    // Frames are compared, not flags: if the top controller hides the bar anyway, both are empty
    // and nobody is notified.
    if (old == now) return;
    post(kApplicationWillChangeStatusBarFrameNotification,
         port::Dictionary{{kApplicationStatusBarFrameUserInfoKey, rectValue(now)}});
    postStatusBarFrameChanged();
}

// Turns the device, and the interface only if it may follow. The result speaks of the interface:
// false also when it already faces that way, although the device orientation has been set and its
// notification posted by then.
bool Application::rotate(InterfaceOrientation o) {
    if (o == InterfaceOrientation::Unknown) return false;
    Device::current().orientation_ = deviceOrientationFor(o);
    post(kDeviceOrientationDidChangeNotification);

    Screen& screen = Screen::mainScreen();
    InterfaceOrientation old = screen.orientation();
    if (o == old) return false;
    InterfaceOrientationMask allowed = supported_;
    // Each party can only narrow the mask: the app's setting, the delegate, then the topmost
    // presented controller. If one of them leaves out LandscapeLeft, the test below fails for it
    // whatever the others allow.
    if (auto d = delegate_) allowed &= d->supportedInterfaceOrientations(*this, keyWindow_);
    if (keyWindow_)
        if (auto root = keyWindow_->rootViewController()) {
            ViewController* top = root.get();
            while (top->presentedViewController()) top = top->presentedViewController();
            if (!top->shouldAutorotate()) return false;
            allowed &= top->supportedInterfaceOrientations();
        }
    if (!(allowed & maskOf(o))) return false;

    turnInterface(o);
    return true;
}

// Turns the interface without asking the masks or shouldAutorotate, and leaves the device
// orientation alone.
void Application::setStatusBarOrientation(InterfaceOrientation o) {
    if (o == InterfaceOrientation::Unknown || o == Screen::mainScreen().orientation()) return;
    turnInterface(o);
}

// The order matters to listeners: the first notification and viewWillTransitionToSize come while
// the screen still has its old bounds, then the screen turns and the windows are resized, and only
// then do the remaining notifications go out.
void Application::turnInterface(InterfaceOrientation o) {
    Screen& screen = Screen::mainScreen();
    InterfaceOrientation old = screen.orientation();
    Rect oldScreen = screen.bounds();
    post(kApplicationWillChangeStatusBarOrientationNotification,
         port::Dictionary{{kApplicationStatusBarOrientationUserInfoKey, int(o)}});
    // Width and height swap only between portrait and landscape: 400 x 800 becomes 800 x 400,
    // while turning upside down keeps 400 x 800.
    Size size = isLandscape(o) == isLandscape(old)
                    ? oldScreen.size
                    : Size{oldScreen.size.height, oldScreen.size.width};
    std::vector<Window*> windows = windows_;
    for (Window* w : windows)
        if (auto root = w->rootViewController()) root->viewWillTransitionToSize(size);

    screen.setOrientation(o);
    Rect newScreen = screen.bounds();
    for (Window* w : windows_)
        // Windows that filled the screen keep filling it.
        if (w->frame() == oldScreen) w->setFrame(newScreen);

    // Carries the orientation just left; the notification before the turn carried the one to come.
    post(kApplicationDidChangeStatusBarOrientationNotification,
         port::Dictionary{{kApplicationStatusBarOrientationUserInfoKey, int(old)}});
    post(kApplicationWillChangeStatusBarFrameNotification,
         port::Dictionary{{kApplicationStatusBarFrameUserInfoKey, rectValue(statusBarFrame())}});
    postStatusBarFrameChanged();
}

// --- URLs -----------------------------------------------------------------------------------------

namespace {

// The URL's scheme in lower case, or "" when it has none (RFC 3986: a letter, then letters,
// digits, "+", "-" or ".", then ":").
std::string schemeOf(std::string_view url) {
    // The first colon ends the scheme, so a missing or leading one means there is none. "Ab+1:x"
    // gives "ab+1"; "1a:x" gives "" because a digit may not come first, and "/a:x" gives ""
    // because of the slash.
    const size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return {};
        scheme += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return scheme;
}

// Folds ASCII letters just as schemeOf does, so the keys registerApp stores match the schemes
// looked up from URLs.
std::string lowerScheme(std::string_view scheme) {
    std::string out(scheme);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

bool Application::canOpenURL(const std::string& url) const {
    const std::string scheme = schemeOf(url);
    if (scheme.empty()) return false;
    // Web addresses count as openable with nothing registered; other schemes need a registerApp
    // entry.
    return scheme == "http" || scheme == "https" || apps_.count(scheme) != 0;
}

void Application::openURL(const std::string& url, const port::Value& options,
                          std::function<void(bool)> completion) {
    (void)options;
    const bool ok = canOpenURL(url);
    if (ok) {
        opened_.push_back(url);
        // An http or https URL may have no entry here and is then recorded only in opened_.
        if (auto it = apps_.find(schemeOf(url)); it != apps_.end()) it->second.received.push_back(url);
    }
    // The answer is settled now but delivered on a later main-loop job, so the completion does not
    // run inside this call. It is called for refused URLs too.
    if (completion) port::MainLoop::main().post([completion = std::move(completion), ok] { completion(ok); });
}

void Application::registerApp(std::string scheme, std::string bundleIdentifier) {
    // Registering a scheme again replaces its entry, and the URLs it had received go with it.
    apps_[lowerScheme(scheme)] = StandInApp{std::move(bundleIdentifier), {}};
}

std::vector<std::string> Application::receivedURLs(std::string_view scheme) const {
    auto it = apps_.find(lowerScheme(scheme));
    return it == apps_.end() ? std::vector<std::string>{} : it->second.received;
}

bool Application::sendURLFromApp(const std::string& bundleIdentifier, const std::string& url) {
    bool installed = false;
    // Apps are keyed by scheme, so finding one by bundle identifier means going through them all;
    // one app may stand under several schemes.
    for (const auto& [scheme, app] : apps_) installed = installed || app.bundleIdentifier == bundleIdentifier;
    if (!installed) return false;
    port::Dictionary options;
    options[kApplicationOpenURLOptionsSourceApplicationKey] = port::Value(bundleIdentifier);
    return openURLFromOutside(url, port::Value(std::move(options)));
}

bool Application::openURLFromOutside(const std::string& url, const port::Value& options) {
    if (auto d = delegate_) return d->openURL(*this, url, options);
    return false;
}

// --- touches --------------------------------------------------------------------------------------

size_t Application::activeTouchCount() const { return touches_.size(); }

// Works in three steps: apply each change to its touch, send one event for the whole batch, then
// drop the touches that ended. Ended touches stay in the map through delivery so that handlers can
// still read them.
void Application::deliverChanges(uint64_t windowSerial, uint64_t injector,
                                 const std::vector<TouchChange>& changes, double timestamp,
                                 bool atScreenPoints) {
    // Serial 0 stands for the key window. A serial that matches no window gives null, and a finger
    // that begins there is not tracked.
    Window* fixedTarget = atScreenPoints ? nullptr : windowSerial ? windowBySerial(windowSerial) : keyWindow_;
    Event event;
    event.timestamp_ = timestamp;
    std::vector<const Touch*> changed;
    for (TouchChange c : changes) {
        // The injector is part of the key, so two injectors can use the same finger number at
        // once.
        TouchKey key{injector, c.finger};
        auto it = touches_.find(key);
        if (c.phase == TouchPhase::Began) {
            // A finger that is already down cannot begin again; the repeat is ignored.
            if (it != touches_.end()) continue;
            // On the screen a new finger lands in the front window under it that takes it, in
            // its points.
            Window* target = fixedTarget;
            View* hit = nullptr;
            const Point at = c.location;
            if (atScreenPoints)
                std::tie(target, hit) = touchTarget(at, &c.location, &event);
            else if (target && !target->isHidden())
                hit = target->hitTest(c.location, &event);
            if (!target) {
                if (touchObserver_) reportLanding(nullptr, at, nullptr, at, atScreenPoints, event);
                continue;
            }
            auto t = std::make_shared<Touch>();
            t->window_ = target;
            t->location_ = t->previous_ = c.location;
            t->timestamp_ = timestamp;
            t->phase_ = TouchPhase::Began;
            // With a last tap of count 1 that ended at time 10.0 at (100, 100), a finger at 10.3
            // at (106, 108) is 0.3 s and 10 points away and gets count 2; at 10.4 it would start
            // again at 1.
            double dx = c.location.x - lastTap_.point.x, dy = c.location.y - lastTap_.point.y;
            bool again = timestamp - lastTap_.time <= kMultiTapSeconds &&
                         std::sqrt(dx * dx + dy * dy) <= kMultiTapDistance;
            t->tapCount_ = again ? lastTap_.count + 1 : 1;
            // A view that takes one finger at a time does not hear the others.
            if (hit && !hit->isMultipleTouchEnabled())
                for (auto& [k, other] : touches_)
                    if (other->view_ == hit && other->phase_ != TouchPhase::Ended &&
                        other->phase_ != TouchPhase::Cancelled)
                        hit = nullptr;
            if (touchObserver_) reportLanding(target, c.location, hit, at, atScreenPoints, event);
            t->view_ = hit;
            // Observers are gathered once, from the view hit up through its superviews, and stay
            // with the touch wherever the finger moves. A finger without a view has none.
            for (View* v = hit; v; v = v->superview())
                if (v->observesTouches()) t->observers_.push_back(v);
            touches_[key] = t;
            touchOrder_.push_back(key);
            changed.push_back(t.get());
            continue;
        }
        if (it == touches_.end()) continue;
        Touch& t = *it->second;
        // An ended touch is still in the map until the event is sent, so further changes to it in
        // the same batch are ignored here.
        if (t.phase_ == TouchPhase::Ended || t.phase_ == TouchPhase::Cancelled) continue;
        // Screen points are converted to the window the finger landed in, even when it has since
        // moved over another one.
        if (atScreenPoints && t.window_) c.location = t.window_->fromParent(c.location);
        t.previous_ = t.location_;
        t.location_ = c.location;
        t.timestamp_ = timestamp;
        t.phase_ = c.phase;
        // Only a real end counts towards a multiple tap; a cancelled touch leaves the last tap as
        // it was.
        if (c.phase == TouchPhase::Ended) lastTap_ = {timestamp, c.location, t.tapCount_};
        changed.push_back(&t);
    }
    if (changed.empty()) return;

    // The event carries every touch that is down, changed or not; touches that did not change
    // in this event are stationary.
    std::vector<std::shared_ptr<Touch>> keep;
    // Touches go into the event in the order the fingers landed. keep shares ownership of them,
    // because the event holds plain pointers and a handler may empty touches_, as reset does.
    for (const TouchKey& key : touchOrder_) {
        auto& t = touches_[key];
        keep.push_back(t);
        event.all_.push_back(t.get());
    }
    for (auto& t : keep)
        if (std::find(changed.begin(), changed.end(), t.get()) == changed.end())
            t->phase_ = TouchPhase::Stationary;
    sendEvent(event);

    for (auto it = touchOrder_.begin(); it != touchOrder_.end();) {
        auto found = touches_.find(*it);
        // Looked up afresh, since delivery may have removed the touch; its key then has to leave
        // the order list as well.
        if (found == touches_.end()) {
            it = touchOrder_.erase(it);
            continue;
        }
        TouchPhase p = found->second->phase_;
        if (p == TouchPhase::Ended || p == TouchPhase::Cancelled) {
            touches_.erase(found);
            it = touchOrder_.erase(it);
        } else {
            ++it;
        }
    }
}

void Application::reportLanding(Window* window, Point point, View* hit, Point given, bool atScreenPoints,
                                const Event& event) const {
    TouchLanding landing{window, point, hit, nullptr};
    // What the finger would have reached if nothing animated; the outermost animating view on
    // its way turned it away.
    View* would = nullptr;
    {
        // Lives only to the end of this block. It has to be gone before the loop below, which asks
        // views whether they refuse touches, and none does while it lives.
        TouchesPastAnimations past;
        Point p = given;
        if (atScreenPoints)
            would = touchTarget(given, &p, &event).second;
        else if (window && !window->isHidden())
            would = window->hitTest(point, &event);
    }
    // A view can also miss the finger because it takes one at a time and already has one. would
    // then differs from hit too, but with no animating view on the way landing.animating stays
    // null.
    if (would && would != hit)
        for (View* v = would; v; v = v->superview())
            if (refusesTouchesWhileAnimating(*v)) landing.animating = v;
    touchObserver_(landing);
}

void Application::sendEvent(const Event& event) {
    // A window with several fingers gets the event once, and each window gets the whole event,
    // with the touches of other windows in it. Touches whose window is gone add no target.
    std::vector<Window*> targets;
    for (Touch* t : event.allTouches())
        if (t->window() && std::find(targets.begin(), targets.end(), t->window()) == targets.end())
            targets.push_back(t->window());
    for (Window* w : targets)
        // A window destroyed by an earlier window's delivery has left the list.
        if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) w->sendEvent(event);
}

// --- tests ----------------------------------------------------------------------------------------

void Application::reset() {
    // Back to the state before launch, so launch can run again. Nothing is announced: the
    // delegate, key window and first responder are dropped without callbacks or notifications.
    // windows_ is left alone, as windows leave it through unregisterWindow.
    state_ = ApplicationState::Inactive;
    launched_ = false;
    terminated_ = false;
    delegate_.reset();
    keyWindow_ = nullptr;
    statusBarHidden_ = false;
    supported_ = OrientationMask::All;
    idleTimerDisabled_ = false;
    opened_.clear();
    apps_.clear();
    firstResponder_ = nullptr;
    incoming_ = nullptr;
    memoryPressure_.reset();
    touches_.clear();
    touchOrder_.clear();
    lastTap_ = {};
    touchObserver_ = nullptr;
    Screen::mainScreen().reset();
    Keyboard::shared().reset();
    Pasteboard::general().clear();
    Device::current().reset();
    PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus::NotDetermined);
    PhotoLibrary::setAuthorizationAnswer(nullptr);
}

}  // namespace velto::port::ui
