#pragma once
// The application: the process's one instance with its state (active, inactive, background),
// its delegate, its windows and key window, the status bar and its orientation, the idle
// timer and URL opening. Lifecycle changes call the delegate and then post the platform's
// notifications on port/dispatch's NotificationCenter; the host (or a test) drives them
// through the transition calls below, and delivers touch events and layout passes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/base/value.h"
#include "port/device/memory_pressure.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/view.h"

namespace velto::port::ui {

// Notification names, as the platform spells them (observers compare the strings).
inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kApplicationWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* kApplicationWillChangeStatusBarFrameNotification =
    "UIApplicationWillChangeStatusBarFrameNotification";
inline constexpr const char* kApplicationDidChangeStatusBarFrameNotification =
    "UIApplicationDidChangeStatusBarFrameNotification";
inline constexpr const char* kDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";
inline constexpr const char* kWindowDidBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "UIWindowDidResignKeyNotification";
// User-info keys: the orientation as an integer, the status-bar frame as a rectangle
// (rectValue below).
inline constexpr const char* kApplicationStatusBarOrientationUserInfoKey =
    "UIApplicationStatusBarOrientationUserInfoKey";
inline constexpr const char* kApplicationStatusBarFrameUserInfoKey =
    "UIApplicationStatusBarFrameUserInfoKey";
// Options of a URL opened from outside: the bundle identifier of the app that sent it.
inline constexpr const char* kApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";

// A rectangle in a notification's user info: {"x", "y", "width", "height"} as reals.
port::Value rectValue(const Rect& r);
Rect rectFromValue(const port::Value& v);  // zero rectangle when v is not one

enum class ApplicationState : int { Active = 0, Inactive = 1, Background = 2 };
const char* stateName(ApplicationState state);

class Application;

// Where a finger that came down landed: its window (null when no shown window lies under it)
// and point there, the view that took it (null: none did), and the outermost view under the
// point that would have taken it but for a view animation running without
// allowUserInteraction (null when no animation turned it away).
struct TouchLanding {
    const Window* window = nullptr;
    Point point;
    const View* view = nullptr;
    const View* animating = nullptr;
};

// The host's delegate. Every method has a do-nothing default, as the platform's are optional;
// the delegate is called before the matching notification is posted.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application& /*app*/, const port::Value& /*options*/) {
        return true;
    }
    virtual void willResignActive(Application& /*app*/) {}
    virtual void didEnterBackground(Application& /*app*/) {}
    virtual void willEnterForeground(Application& /*app*/) {}
    virtual void didBecomeActive(Application& /*app*/) {}
    virtual void willTerminate(Application& /*app*/) {}
    virtual void didReceiveMemoryWarning(Application& /*app*/) {}
    // A URL handed to the app from outside (openURLFromOutside); true when it was handled.
    virtual bool openURL(Application& /*app*/, const std::string& /*url*/,
                         const port::Value& /*options*/) {
        return false;
    }
    // Narrows what the key window's root controller supports; the default narrows nothing.
    virtual InterfaceOrientationMask supportedInterfaceOrientations(Application& /*app*/,
                                                                    Window* /*window*/) {
        return OrientationMask::All;
    }

protected:
    ApplicationDelegate() = default;
};

// Main thread only (the transitions, layout and touch delivery); TouchInjector may post from
// any thread.
class Application final : public Responder {
public:
    static Application& shared();
    // The application unless the process is already tearing it down (destructors use this).
    static Application* ifExists();
    ~Application() override;

    // --- lifecycle --------------------------------------------------------------------------
    // Before launch() the state is Inactive and nothing has been posted.
    ApplicationState state() const { return state_; }
    bool isLaunched() const { return launched_; }
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    // didFinishLaunching (delegate, then "UIApplicationDidFinishLaunchingNotification"), then
    // becomeActive(). A second launch does nothing.
    void launch(std::shared_ptr<ApplicationDelegate> delegate = nullptr,
                const port::Value& options = {});
    // Transitions; each is ignored from a state it does not start from, so that a host may
    // call them freely:
    //   resignActive      Active -> Inactive        (a call, the control centre)
    //   becomeActive      Inactive -> Active        (back from an interruption, launch)
    //   enterBackground   Active|Inactive -> Background (resigns first when active)
    //   enterForeground   Background -> Active      (will-enter-foreground, then becomes active)
    //   terminate         any -> ends: goes to the background first, then will-terminate
    void resignActive();
    void becomeActive();
    void enterBackground();
    void enterForeground();
    void terminate();
    bool isTerminated() const { return terminated_; }
    // The delegate, every window's controllers (root, children, presented), then the
    // notification.
    void receiveMemoryWarning();
    // From now on the kernel's memory pressure (port/device's MemoryPressureWatch) brings a
    // memory warning, delivered on the main loop (reports that come while one waits there make
    // one). True with *source naming what is watched; false with *source saying why nothing is,
    // and then warnings come only from receiveMemoryWarning calls. A second call starts again.
    bool watchMemoryPressure(std::string* source, const MemoryPressureWatch::Sources& sources = {});
    void stopWatchingMemoryPressure();

    // --- windows ----------------------------------------------------------------------------
    // Every window alive, in creation order.
    const std::vector<Window*>& windows() const { return windows_; }
    Window* keyWindow() const { return keyWindow_; }
    // Topmost visible window containing the screen point (the last of windowsInStackingOrder
    // that contains it).
    Window* windowAt(Point screenPoint) const;
    // Where a finger coming down at the screen point goes: the frontmost shown window under it
    // whose hit test finds a view there, with that view; a window that takes no touch at the
    // point (a view of it animating, or none that takes touches) lets the finger through to the
    // windows behind it, as on the platform. When none takes it: the frontmost window under the
    // point and no view (nothing hears the finger). *point becomes the window's point.
    std::pair<Window*, View*> touchTarget(Point screenPoint, Point* point, const Event* event) const;
    // The shown windows, back to front: by windowLevel, then in the order they were shown
    // (the order the screen draws them in).
    std::vector<Window*> windowsInStackingOrder() const;
    // Runs a layout pass on every window now (also done by itself on the main loop whenever a
    // view asked for layout).
    void layoutIfNeeded();
    // The windows' trees, key window marked.
    std::string dumpWindows() const;

    // --- status bar and orientation --------------------------------------------------------
    InterfaceOrientation statusBarOrientation() const;
    bool isStatusBarHidden() const;
    void setStatusBarHidden(bool hidden);
    // Zero when hidden; across the top of the screen otherwise (the cut-out's height, or 20).
    Rect statusBarFrame() const;
    // What the app declares it supports (its Info.plist); All by default.
    InterfaceOrientationMask supportedInterfaceOrientations() const { return supported_; }
    void setSupportedInterfaceOrientations(InterfaceOrientationMask mask) { supported_ = mask; }
    // The device turns to o. The interface follows when the key window's root controller (and
    // the app, and its delegate) allow o and the controller should autorotate: controllers
    // hear viewWillTransitionToSize, the screen turns, every window takes the screen's bounds,
    // and the status-bar orientation and frame notifications are posted. Returns whether the
    // interface turned. "UIDeviceOrientationDidChangeNotification" is posted either way.
    bool rotate(InterfaceOrientation o);
    // The app sets its interface orientation itself (a game that plays in landscape): the
    // interface turns to o as above, whatever the device's orientation and the controllers'
    // wishes, and the status-bar notifications are posted. Unknown, or the current orientation,
    // changes nothing.
    void setStatusBarOrientation(InterfaceOrientation o);

    // --- misc ---------------------------------------------------------------------------------
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

    // Opening a URL in another app. The browser takes http and https; other schemes need an
    // installed app that declared them, which here is a stand-in registered with registerApp
    // (tests). Schemes compare without case.
    bool canOpenURL(const std::string& url) const;
    // A URL that can be opened is recorded (openedURLs) and, when its scheme is an app's, handed
    // to that app (receivedURLs); completion, if any, runs on the main loop's next pass with
    // whether it was opened.
    void openURL(const std::string& url, const port::Value& options = {},
                 std::function<void(bool)> completion = {});
    const std::vector<std::string>& openedURLs() const { return opened_; }
    // Another app opens this one with a URL: asks the delegate.
    bool openURLFromOutside(const std::string& url, const port::Value& options = {});

    // --- stand-in apps (tests) ---------------------------------------------------------------
    // An app installed under bundleIdentifier that opens URLs of scheme (a later registration of
    // the scheme replaces the earlier app). reset() uninstalls every app.
    void registerApp(std::string scheme, std::string bundleIdentifier);
    // What the app of scheme was handed by openURL, oldest first.
    std::vector<std::string> receivedURLs(std::string_view scheme) const;
    // The installed app of bundleIdentifier opens this one with url: openURLFromOutside with
    // {kApplicationOpenURLOptionsSourceApplicationKey: bundleIdentifier}. False without asking
    // the delegate when no such app is installed; otherwise what the delegate answered.
    bool sendURLFromApp(const std::string& bundleIdentifier, const std::string& url);

    // The responder that is first responder, if any.
    Responder* firstResponder() const { return firstResponder_; }

    // Delivers a touch event to the windows of its touches (TouchInjector's deliveries call
    // it; hosts with their own input may too).
    void sendEvent(const Event& event);
    // Fingers down right now, over all injectors.
    size_t activeTouchCount() const;
    // Told where each finger lands as it comes down, before the event is sent (a debugging
    // aid: a touch on a view that animates goes to what lies under it, or nowhere). Empty:
    // nobody is told, and nothing is computed for it.
    void setTouchObserver(std::function<void(const TouchLanding&)> observer) { touchObserver_ = std::move(observer); }

    // Tests: back to the state before launch (Inactive, no delegate, status bar shown,
    // portrait, no touches, no first responder, nothing opened, no stand-in apps), with the
    // main screen, the simulated keyboard, the pasteboard, the device and the photo album's
    // permission (not determined) reset too. Windows that still live
    // stay registered but none is key.
    void reset();

    // --- internal ---------------------------------------------------------------------------
    // Used by views, windows, responders and the injector.
    void registerWindow(Window* w);
    void unregisterWindow(Window* w);
    void setKeyWindow(Window* w);
    void viewDestroyed(View* v);
    void responderDestroyed(Responder* r);
    void setFirstResponder(Responder* r) { firstResponder_ = r; }
    // While becomeFirstResponder makes the current first responder resign: the one taking
    // over (so that the keyboard stays up between two editors).
    Responder* incomingFirstResponder() const { return incoming_; }
    void setIncomingFirstResponder(Responder* r) { incoming_ = r; }
    void scheduleLayout();
    // Turns the screen, the windows that fill it and the status bar to o (o differs from the
    // current orientation).
    void turnInterface(InterfaceOrientation o);
    using TouchKey = std::pair<uint64_t, int>;  // injector, finger
    // atScreenPoints: the changes are at screen points and each new finger goes to the window
    // under it (windowSerial is not used).
    void deliverChanges(uint64_t windowSerial, uint64_t injector,
                        const std::vector<TouchChange>& changes, double timestamp,
                        bool atScreenPoints = false);
    Window* windowBySerial(uint64_t serial) const;
    // Forces the first responder away (its view left the window).
    void dropFirstResponder();

private:
    Application();
    void post(const char* name, const port::Value& info = {});
    void forEachController(const std::function<void(ViewController&)>& fn);
    void postStatusBarFrameChanged();
    // Tells the touch observer where a finger given at `given` landed.
    void reportLanding(Window* window, Point point, View* hit, Point given, bool atScreenPoints,
                       const Event& event) const;

    ApplicationState state_ = ApplicationState::Inactive;
    bool launched_ = false;
    bool terminated_ = false;
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::vector<Window*> windows_;
    Window* keyWindow_ = nullptr;
    bool statusBarHidden_ = false;
    InterfaceOrientationMask supported_ = OrientationMask::All;
    bool idleTimerDisabled_ = false;
    std::vector<std::string> opened_;
    struct StandInApp {
        std::string bundleIdentifier;
        std::vector<std::string> received;
    };
    std::map<std::string, StandInApp, std::less<>> apps_;  // by lower-case scheme
    Responder* firstResponder_ = nullptr;
    Responder* incoming_ = nullptr;
    std::unique_ptr<MemoryPressureWatch> memoryPressure_;
    // A warning from the watch is on its way to the main loop.
    std::shared_ptr<std::atomic<bool>> memoryWarningPosted_ = std::make_shared<std::atomic<bool>>(false);
    uint64_t layoutPass_ = 0;  // MainLoop id of the pending layout pass
    struct TapState {
        double time = -1e9;
        Point point;
        int count = 0;
    };
    std::map<TouchKey, std::shared_ptr<Touch>> touches_;
    std::vector<TouchKey> touchOrder_;  // fingers in the order they went down
    TapState lastTap_;
    std::function<void(const TouchLanding&)> touchObserver_;
};

// Tests: resets the application (and screen, keyboard, pasteboard, device) and launches it,
// with a delegate if given; resets again at the end of the scope.
class ScopedApplication {
public:
    explicit ScopedApplication(std::shared_ptr<ApplicationDelegate> delegate = nullptr,
                               bool launch = true) {
        Application::shared().reset();
        if (launch) Application::shared().launch(std::move(delegate));
    }
    ~ScopedApplication() { Application::shared().reset(); }
    ScopedApplication(const ScopedApplication&) = delete;
    ScopedApplication& operator=(const ScopedApplication&) = delete;
    Application& operator*() const { return Application::shared(); }
    Application* operator->() const { return &Application::shared(); }
};

}  // namespace velto::port::ui
