/*
 * Drives the application object through launch, activation, background and termination, and
 * through windows, the status bar, rotation, URLs, device services and reset. Delegate calls and
 * UIApplication notifications land in one shared trace, so a single vector comparison proves both
 * what happened and in which order. The fixture's separate log also holds window and device
 * notifications and their userInfo, for checks the trace can't make. Tests empty the trace with
 * take() between steps, so an expectation covers just what came since the last take(). Work that
 * the application defers, such as answers to openURL, shows up after pump().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::ApplicationState;
using ui::InterfaceOrientation;
using ui::Rect;

// Writes the delegate's calls (with the state seen during the call) and the notifications
// into one trace, so that their relative order shows.
class RecordingDelegate : public ui::ApplicationDelegate {
public:
    // The trace is borrowed, not owned: it has to outlive the delegate. The tests pass the
    // fixture's member, whose address stays the same when take() empties it.
    explicit RecordingDelegate(std::vector<std::string>* trace) : trace_(trace) {}
    // The launch options are written into the entry, so a launch with key set to v reads
    // didFinishLaunching(v) and proves that the dictionary arrived.
    bool didFinishLaunching(ui::Application& a, const port::Value& options) override {
        note(a, "didFinishLaunching(" + options["key"].asString() + ")");
        return true;
    }
    void willResignActive(ui::Application& a) override { note(a, "willResignActive"); }
    void didEnterBackground(ui::Application& a) override { note(a, "didEnterBackground"); }
    void willEnterForeground(ui::Application& a) override { note(a, "willEnterForeground"); }
    void didBecomeActive(ui::Application& a) override { note(a, "didBecomeActive"); }
    void willTerminate(ui::Application& a) override { note(a, "willTerminate"); }
    void didReceiveMemoryWarning(ui::Application& a) override { note(a, "memoryWarning"); }
    bool openURL(ui::Application&, const std::string& url, const port::Value&) override {
        trace_->push_back("delegate openURL " + url);
        // rfind with start position 0 can match only at the front, so this is a prefix test:
        // velto:login?x=1 is accepted and other:x refused. The URL is traced before that, so
        // refused ones show up too.
        return url.rfind("velto:", 0) == 0;
    }
    ui::InterfaceOrientationMask supportedInterfaceOrientations(ui::Application&,
                                                                ui::Window*) override {
        return mask;
    }
    // Starts by allowing every orientation, so the delegate vetoes a rotation only where a test
    // narrows the mask.
    ui::InterfaceOrientationMask mask = ui::OrientationMask::All;

private:
    void note(ui::Application& a, const std::string& what) {
        // Reads the state while the call is running. That is how the tests tell calls made before
        // a state change, such as willResignActive [active], from calls made after it, such as
        // didEnterBackground [background].
        trace_->push_back("delegate " + what + " [" + ui::stateName(a.state()) + "]");
    }
    std::vector<std::string>* trace_;
};

// Adds the notification half of the trace to the base fixture. The observer and the recording
// delegates append to the same vector, and neither half could show their relative order alone.
class UiApplication : public UiTest {
protected:
    void SetUp() override {
        token = port::NotificationCenter::defaultCenter().addObserver(
            "", [this](const port::Notification& n) {
                // Keeps names that begin with UIApplication. Window and device notifications would
                // otherwise mix into the exact comparisons; tests that need those read log.
                if (n.name.rfind("UIApplication", 0) == 0) trace.push_back(n.name);
            });
    }
    // The default center outlives the test and the observer captures this, so without the removal
    // a later notification would write into a destroyed fixture.
    void TearDown() override { port::NotificationCenter::defaultCenter().removeObserver(token); }
    // Hands over the entries and leaves an empty vector in one step. Called without using the
    // result, it simply discards what the setup produced.
    std::vector<std::string> take() { return std::exchange(trace, {}); }

    std::vector<std::string> trace;
    port::NotificationCenter::Token token = 0;
};

// Runs one application through a whole life as a chain of steps, including calls that must do
// nothing in the state they meet.
TEST_F(UiApplication, LifecycleCallsTheDelegateThenPostsInThePlatformsOrder) {
    // Returns the application to its state before launch, so that the test can make the one launch
    // itself and see its calls.
    app->reset();
    EXPECT_EQ(app->state(), ApplicationState::Inactive);
    EXPECT_FALSE(app->isLaunched());
    app->becomeActive();  // nothing before launch
    EXPECT_TRUE(take().empty());

    auto delegate = std::make_shared<RecordingDelegate>(&trace);
    // Launching also activates: the trace checked below holds didFinishLaunching seen as inactive
    // and then didBecomeActive, with no separate becomeActive call.
    app->launch(delegate, port::Dictionary{{"key", "v"}});
    // One transition: the method to call, the state it must leave and the exact trace it must add.
    // The steps share one application, so each starts in the state the previous one left, and
    // moving or removing a row changes what later rows should expect. An empty list means the call
    // must have no visible effect, such as becomeActive while in the background.
    struct Step {
        void (ui::Application::*call)();
        ApplicationState after;
        std::vector<std::string> expected;
    } steps[] = {
        {&ui::Application::resignActive, ApplicationState::Inactive,
         {"delegate willResignActive [active]", "UIApplicationWillResignActiveNotification"}},
        {&ui::Application::resignActive, ApplicationState::Inactive, {}},
        {&ui::Application::becomeActive, ApplicationState::Active,
         {"delegate didBecomeActive [active]", "UIApplicationDidBecomeActiveNotification"}},
        {&ui::Application::enterForeground, ApplicationState::Active, {}},
        {&ui::Application::enterBackground, ApplicationState::Background,
         {"delegate willResignActive [active]", "UIApplicationWillResignActiveNotification",
          "delegate didEnterBackground [background]",
          "UIApplicationDidEnterBackgroundNotification"}},
        {&ui::Application::becomeActive, ApplicationState::Background, {}},
        {&ui::Application::enterBackground, ApplicationState::Background, {}},
        {&ui::Application::enterForeground, ApplicationState::Active,
         {"delegate willEnterForeground [background]",
          "UIApplicationWillEnterForegroundNotification", "delegate didBecomeActive [active]",
          "UIApplicationDidBecomeActiveNotification"}},
        {&ui::Application::resignActive, ApplicationState::Inactive,
         {"delegate willResignActive [active]", "UIApplicationWillResignActiveNotification"}},
        {&ui::Application::enterBackground, ApplicationState::Background,  // no second resign
         {"delegate didEnterBackground [background]",
          "UIApplicationDidEnterBackgroundNotification"}},
        {&ui::Application::enterForeground, ApplicationState::Active,
         {"delegate willEnterForeground [background]",
          "UIApplicationWillEnterForegroundNotification", "delegate didBecomeActive [active]",
          "UIApplicationDidBecomeActiveNotification"}},
        {&ui::Application::terminate, ApplicationState::Background,
         {"delegate willResignActive [active]", "UIApplicationWillResignActiveNotification",
          "delegate didEnterBackground [background]",
          "UIApplicationDidEnterBackgroundNotification", "delegate willTerminate [background]",
          "UIApplicationWillTerminateNotification"}},
        {&ui::Application::enterForeground, ApplicationState::Background, {}},  // terminated
    };
    // Checked after the table is built but before any step runs, so the launch entries are taken
    // out and step 0 starts with an empty trace in the active state.
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "delegate didFinishLaunching(v) [inactive]",
                          "UIApplicationDidFinishLaunchingNotification",
                          "delegate didBecomeActive [active]",
                          "UIApplicationDidBecomeActiveNotification"}));
    EXPECT_EQ(app->state(), ApplicationState::Active);
    int i = 0;
    for (const Step& step : steps) {
        ((*app).*step.call)();
        // The index only labels failures. It counts from 0, so step 9 is the enterBackground that
        // follows a resignActive and must not resign again.
        EXPECT_EQ(take(), step.expected) << "step " << i;
        EXPECT_EQ(app->state(), step.after) << "step " << i;
        ++i;
    }
    EXPECT_TRUE(app->isTerminated());
    // The application has been launched and terminated by now; a second launch neither calls the
    // delegate nor posts anything.
    app->launch(delegate);  // once only
    EXPECT_TRUE(take().empty());
}

// Builds a window with a root, a child of the root and a controller presented by the root, so the
// warning has to follow both kinds of link to reach them.
TEST_F(UiApplication, MemoryWarningReachesDelegateAndEveryControllerBeforeTheNotification) {
    // Appends its name to the shared trace when warned, which places the controllers between the
    // delegate's entry and the notification.
    struct Controller : ui::ViewController {
        Controller(std::string n, std::vector<std::string>* t) : name(std::move(n)), trace(t) {}
        void didReceiveMemoryWarning() override { trace->push_back(name); }
        std::string name;
        std::vector<std::string>* trace;
    };
    app->reset();
    app->launch(std::make_shared<RecordingDelegate>(&trace));
    auto root = std::make_shared<Controller>("root", &trace);
    auto child = std::make_shared<Controller>("child", &trace);
    auto modal = std::make_shared<Controller>("modal", &trace);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->addChildViewController(child);
    root->presentViewController(modal, false);
    // Drops the entries from the launch, leaving just the warning's own.
    take();
    app->receiveMemoryWarning();
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "delegate memoryWarning [active]", "root", "child", "modal",
                          "UIApplicationDidReceiveMemoryWarningNotification"}));
}

TEST_F(UiApplication, WindowsRegisterInOrderAndOneIsKey) {
    EXPECT_TRUE(app->windows().empty());
    auto first = std::make_shared<ui::Window>();
    auto second = std::make_shared<ui::Window>(Rect(0, 0, 100, 100));
    // Nothing has been shown yet: constructing a window is enough to register it, and the list
    // keeps creation order.
    ASSERT_EQ(app->windows().size(), 2u);
    EXPECT_EQ(app->windows()[0], first.get());
    EXPECT_TRUE(first->isHidden());  // windows start hidden
    EXPECT_EQ(app->keyWindow(), nullptr);

    // The trace filters out UIWindow names, so the key window's changes are read from log, cleared
    // here to leave out earlier entries.
    log.clear();
    first->makeKeyAndVisible();
    second->makeKeyAndVisible();
    EXPECT_EQ(app->keyWindow(), second.get());
    EXPECT_FALSE(first->isKeyWindow());
    // The first name comes from showing the first window. Showing the second then makes the old
    // key window resign before the new one becomes key.
    EXPECT_EQ(log.names(), (std::vector<std::string>{"UIWindowDidBecomeKeyNotification",
                                                     "UIWindowDidResignKeyNotification",
                                                     "UIWindowDidBecomeKeyNotification"}));

    // Topmost visible window under a screen point: level first, then the newest.
    EXPECT_EQ(app->windowAt({50, 50}), second.get());
    // The second window covers 100 by 100 points, so a point at 200, 200 misses it and falls to
    // the first window.
    EXPECT_EQ(app->windowAt({200, 200}), first.get());
    // Raising the level puts the older window ahead at a point where the newer one won just
    // before.
    first->setWindowLevel(1);
    EXPECT_EQ(app->windowAt({50, 50}), first.get());

    // Drops the last reference. The window is gone from the list, so registration doesn't keep a
    // window alive, and the key role is left vacant instead of passing to the first window.
    second.reset();
    EXPECT_EQ(app->windows().size(), 1u);
    EXPECT_EQ(app->keyWindow(), nullptr);
}

TEST_F(UiApplication, StatusBarFrameFollowsHidingControllersAndCutout) {
    // 375 by 20 is the portrait baseline that the hidden, restored and cutout checks depart from.
    EXPECT_EQ(app->statusBarFrame(), Rect(0, 0, 375, 20));
    take();
    app->setStatusBarHidden(true);
    EXPECT_TRUE(app->isStatusBarHidden());
    EXPECT_EQ(app->statusBarFrame(), Rect());
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "UIApplicationWillChangeStatusBarFrameNotification",
                          "UIApplicationDidChangeStatusBarFrameNotification"}));
    // Hiding a bar that is already hidden changes no frame, so it must post nothing.
    app->setStatusBarHidden(true);
    EXPECT_TRUE(take().empty());
    // The bar has to be visible again here; otherwise the controller's own wish to hide it below
    // would prove nothing.
    app->setStatusBarHidden(false);
    take();

    struct Hiding : ui::ViewController {
        bool prefersStatusBarHidden() const override { return true; }
    };
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(std::make_shared<Hiding>());
    window->makeKeyAndVisible();
    EXPECT_TRUE(app->isStatusBarHidden());
    // Swapping the root controller is enough for the bar to return: the answer follows the current
    // controller and isn't kept from the previous one.
    window->setRootViewController(std::make_shared<ui::ViewController>());
    EXPECT_FALSE(app->isStatusBarHidden());

    ui::Screen::mainScreen().simulateCutout();
    // The cutout raises the bar's height from 20 to 44 and leaves its width alone.
    EXPECT_EQ(app->statusBarFrame(), Rect(0, 0, 375, 44));
}

// A controller whose consent to rotation can be set, and which records the sizes it is told and
// what the window looked like at that moment.
class Turning : public ui::ViewController {
public:
    void viewWillTransitionToSize(ui::Size size) override {
        sizes.push_back(size);
        // Captures the window's bounds during the call, which shows whether the controller was
        // told before or after the resize. A view in no window gives an empty rectangle.
        windowAtTransition = view()->window() ? view()->window()->bounds() : Rect();
        // In UIKit the base implementation passes the size on to child controllers, so an override
        // has to call it. The rotation test expects the child to record the same sizes as the
        // root.
        ViewController::viewWillTransitionToSize(size);
    }
    ui::InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
    bool shouldAutorotate() const override { return autorotate; }
    std::vector<ui::Size> sizes;
    Rect windowAtTransition;
    ui::InterfaceOrientationMask mask = ui::OrientationMask::All;
    bool autorotate = true;
};

// First follows one successful turn from portrait in detail, then runs a table of turns that are
// granted or refused.
TEST_F(UiApplication, RotationTurnsScreenWindowsAndTellsControllersFirst) {
    auto root = std::make_shared<Turning>();
    auto child = std::make_shared<Turning>();
    root->addChildViewController(child);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // A window smaller than the screen, there to show that a rotation leaves its frame alone.
    auto small = std::make_shared<ui::Window>(Rect(0, 0, 50, 50));
    take();
    log.clear();

    ASSERT_TRUE(app->rotate(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "UIApplicationWillChangeStatusBarOrientationNotification",
                          "UIApplicationDidChangeStatusBarOrientationNotification",
                          "UIApplicationWillChangeStatusBarFrameNotification",
                          "UIApplicationDidChangeStatusBarFrameNotification"}));
    // The device's notification comes ahead of the application's four. It is missing from the
    // trace above because of the name filter.
    EXPECT_EQ(log.names().front(), "UIDeviceOrientationDidChangeNotification");
    EXPECT_EQ(root->sizes, (std::vector<ui::Size>{{667, 375}}));
    EXPECT_EQ(child->sizes, root->sizes);
    EXPECT_EQ(root->windowAtTransition, Rect(0, 0, 375, 667));  // told before the change
    EXPECT_EQ(ui::Screen::mainScreen().bounds(), Rect(0, 0, 667, 375));
    EXPECT_EQ(window->frame(), Rect(0, 0, 667, 375));
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 667, 375));
    EXPECT_EQ(small->frame(), Rect(0, 0, 50, 50));  // only full-screen windows follow
    EXPECT_EQ(app->statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
    // Interface and device landscape are named from opposite sides: content turned to landscape
    // left means a device turned to landscape right.
    EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::LandscapeRight);
    // The orientation change carries the old orientation; the frame change the new frame.
    ASSERT_EQ(log.entries.size(), 5u);
    // The five entries are the device's at 0, the orientation's will and did at 1 and 2, and the
    // frame's will and did at 3 and 4. The will entry carries the new orientation, the did entry
    // the one being left, here portrait.
    EXPECT_EQ(log.entries[1].userInfo[ui::kApplicationStatusBarOrientationUserInfoKey].asInt(),
              int(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(log.entries[2].userInfo[ui::kApplicationStatusBarOrientationUserInfoKey].asInt(),
              int(InterfaceOrientation::Portrait));
    EXPECT_EQ(ui::rectFromValue(
                  log.entries[4].userInfo[ui::kApplicationStatusBarFrameUserInfoKey]),
              Rect(0, 0, 667, 20));

    // Who may refuse: the app's list, the delegate, the top controller, autorotation.
    auto delegate = std::make_shared<RecordingDelegate>(&trace);
    app->setDelegate(delegate);
    // A turn needs the target orientation in all three masks, autorotation on, and a known target
    // that differs from the current one. The rows share the application's orientation: the first
    // goes from landscape left to portrait, the next four are refused and stay there, and the
    // sixth turns to landscape right, which is what makes the seventh a turn to the same place.
    // The sixth also shows that the mask is tested against the target, since it excludes the
    // portrait being left.
    struct Case {
        ui::InterfaceOrientationMask appMask, delegateMask, controllerMask;
        bool autorotate;
        InterfaceOrientation to;
        bool turns;
    } cases[] = {
        {ui::OrientationMask::All, ui::OrientationMask::All, ui::OrientationMask::All, true,
         InterfaceOrientation::Portrait, true},
        {ui::OrientationMask::Portrait, ui::OrientationMask::All, ui::OrientationMask::All, true,
         InterfaceOrientation::LandscapeRight, false},
        {ui::OrientationMask::All, ui::OrientationMask::Portrait, ui::OrientationMask::All, true,
         InterfaceOrientation::LandscapeRight, false},
        {ui::OrientationMask::All, ui::OrientationMask::All, ui::OrientationMask::AllButUpsideDown,
         true, InterfaceOrientation::PortraitUpsideDown, false},
        {ui::OrientationMask::All, ui::OrientationMask::All, ui::OrientationMask::All, false,
         InterfaceOrientation::LandscapeRight, false},
        {ui::OrientationMask::All, ui::OrientationMask::All, ui::OrientationMask::Landscape, true,
         InterfaceOrientation::LandscapeRight, true},
        {ui::OrientationMask::All, ui::OrientationMask::All, ui::OrientationMask::All, true,
         InterfaceOrientation::LandscapeRight, false},  // already there
        {ui::OrientationMask::All, ui::OrientationMask::All, ui::OrientationMask::All, true,
         InterfaceOrientation::Unknown, false},
    };
    for (const Case& c : cases) {
        app->setSupportedInterfaceOrientations(c.appMask);
        delegate->mask = c.delegateMask;
        root->mask = c.controllerMask;
        root->autorotate = c.autorotate;
        // Taken before the attempt, so a refused turn can be checked to have left the orientation
        // as it was.
        InterfaceOrientation before = app->statusBarOrientation();
        EXPECT_EQ(app->rotate(c.to), c.turns) << ui::orientationName(c.to);
        EXPECT_EQ(app->statusBarOrientation(), c.turns ? c.to : before);
    }
}

TEST_F(UiApplication, TheAppSetsItsOwnOrientationWhateverTheControllersSay) {
    auto root = std::make_shared<Turning>();
    // With this mask and autorotation off, rotate() would refuse landscape; setting the
    // orientation directly must work all the same.
    root->mask = ui::OrientationMask::Portrait;
    root->autorotate = false;
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    take();
    log.clear();

    app->setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(app->statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "UIApplicationWillChangeStatusBarOrientationNotification",
                          "UIApplicationDidChangeStatusBarOrientationNotification",
                          "UIApplicationWillChangeStatusBarFrameNotification",
                          "UIApplicationDidChangeStatusBarFrameNotification"}));
    // The controllers' consent isn't asked for, but they are still told the new size, and the
    // window follows as in a rotation.
    EXPECT_EQ(root->sizes, (std::vector<ui::Size>{{667, 375}}));
    EXPECT_EQ(window->frame(), Rect(0, 0, 667, 375));
    // The device did not turn; the same orientation, or none, changes nothing.
    EXPECT_EQ(log.names().front(), "UIApplicationWillChangeStatusBarOrientationNotification");
    app->setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    app->setStatusBarOrientation(InterfaceOrientation::Unknown);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(app->statusBarOrientation(), InterfaceOrientation::LandscapeRight);
}

TEST_F(UiApplication, UrlsIdleTimerBrightnessBatteryAndPasteboard) {
    auto delegate = std::make_shared<RecordingDelegate>(&trace);
    app->setDelegate(delegate);
    // Before any app is registered, only http and https can be opened, in either letter case. The
    // last rows are malformed: no colon, an empty scheme, and a scheme that starts with a digit.
    struct {
        const char* url;
        bool ok;
    } urls[] = {{"https://example.com/a", true}, {"HTTP://example.com", true}, {"itms-apps://x", false},
                {"velto:go", false},             {"no scheme", false},         {":x", false},
                {"1http://x", false}};
    for (auto& u : urls) EXPECT_EQ(app->canOpenURL(u.url), u.ok) << u.url;
    int answers = 0;
    bool lastAnswer = false;
    // The callbacks capture locals by reference and run from the main loop, so pump() has to come
    // before those locals go out of scope.
    app->openURL("https://example.com/a", {}, [&](bool ok) {
        ++answers;
        lastAnswer = ok;
    });
    app->openURL("not a url", {}, [&](bool ok) {
        ++answers;
        lastAnswer = ok;
    });
    EXPECT_EQ(answers, 0);  // later, from the main loop
    pump();
    EXPECT_EQ(answers, 2);
    // The refused URL was asked for second, so a final false shows that the answers came in the
    // order of the calls.
    EXPECT_FALSE(lastAnswer);
    // A refused URL gets its answer but isn't recorded as opened.
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{"https://example.com/a"}));
    EXPECT_TRUE(app->openURLFromOutside("velto:login?x=1"));
    // The delegate's own answer is returned directly. The trace below shows that it was asked
    // about this URL as well, so the refusal is the delegate's.
    EXPECT_FALSE(app->openURLFromOutside("other:x"));
    EXPECT_EQ(take(), (std::vector<std::string>{"delegate openURL velto:login?x=1",
                                                "delegate openURL other:x"}));

    app->setIdleTimerDisabled(true);
    EXPECT_TRUE(app->isIdleTimerDisabled());

    ui::Screen& screen = ui::Screen::mainScreen();
    // Brightness is clamped to the range 0 to 1: -1 becomes 0 and 7 becomes 1. The last pair
    // leaves 1.0, which the next check builds on.
    for (auto [in, out] : {std::pair{0.3, 0.3}, {-1.0, 0.0}, {7.0, 1.0}}) {
        screen.setBrightness(in);
        EXPECT_EQ(screen.brightness(), out);
    }
    // NaN passes through ordinary comparisons, so clamping alone can't be relied on to catch it.
    // The setter must keep the previous value, 1.0.
    screen.setBrightness(std::nan(""));
    EXPECT_EQ(screen.brightness(), 1.0);

    // Sets the battery underneath the device object. The device must still report -1 and Unknown
    // until monitoring is switched on, then exactly these values.
    port::DeviceProfile::setBattery(0.42f, port::BatteryState::Charging);
    ui::Device& device = ui::Device::current();
    EXPECT_EQ(device.batteryLevel(), -1.0f);  // only while monitoring
    EXPECT_EQ(device.batteryState(), port::BatteryState::Unknown);
    device.setBatteryMonitoringEnabled(true);
    EXPECT_FLOAT_EQ(device.batteryLevel(), 0.42f);
    EXPECT_EQ(device.batteryState(), port::BatteryState::Charging);
    EXPECT_EQ(device.systemName(), port::DeviceProfile::current().systemName);

    ui::Pasteboard& board = ui::Pasteboard::general();
    EXPECT_FALSE(board.hasStrings());
    EXPECT_EQ(board.string(), "");
    // The count is compared with its earlier value and not with a fixed number. Two writes follow,
    // the empty text included, so it must rise by 2.
    int64_t before = board.changeCount();
    board.setString("");
    EXPECT_TRUE(board.hasStrings());  // empty text is still text
    board.setString("copied");
    EXPECT_EQ(board.string(), "copied");
    EXPECT_EQ(board.changeCount(), before + 2);
}

// Changes the key window, status bar, orientation and keyboard first, so that each check after the
// reset has something to undo.
TEST_F(UiApplication, ResetForgetsStateButKeepsLiveWindowsRegistered) {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    app->setStatusBarHidden(true);
    app->rotate(InterfaceOrientation::LandscapeLeft);
    ui::Keyboard::shared().show(200, 0);
    app->reset();
    EXPECT_FALSE(app->isLaunched());
    EXPECT_EQ(app->keyWindow(), nullptr);
    EXPECT_FALSE(app->isStatusBarHidden());
    EXPECT_EQ(app->statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    // The test still holds the window, so it stays in the list although it is no longer key.
    EXPECT_EQ(app->windows().size(), 1u);
}

}  // namespace
}  // namespace velto::test

namespace velto::test {
namespace {

// Records what reaches the app from outside, with the sender's bundle identifier.
class OutsideDelegate : public ui::ApplicationDelegate {
public:
    // Accepts any URL and notes the sender that came with it in the options, so one string checks
    // both the URL and the source.
    bool openURL(ui::Application&, const std::string& url, const port::Value& options) override {
        received.push_back(url + " from " + options[ui::kApplicationOpenURLOptionsSourceApplicationKey].asString());
        return true;
    }
    std::vector<std::string> received;
};

TEST_F(UiApplication, StandInAppsTakeTheirSchemesAndAnswerWithTheirSource) {
    auto delegate = std::make_shared<OutsideDelegate>();
    app->setDelegate(delegate);
    EXPECT_FALSE(app->canOpenURL("qnbox://quickLogin&x"));
    // No callback is passed here; what matters is that a refused URL leaves no record.
    app->openURL("qnbox://before");
    EXPECT_TRUE(app->openedURLs().empty()) << "nothing takes an unknown scheme";

    // Registered in mixed case on purpose: the checks below find it as qnbox and as QNBOX, so
    // schemes are matched without regard to case.
    app->registerApp("QNBox", "com.example.box");
    app->registerApp("other", "com.example.other");
    EXPECT_TRUE(app->canOpenURL("qnbox://quickLogin&x"));
    EXPECT_TRUE(app->canOpenURL("QNBOX:y"));
    // The whole scheme has to match; beginning with a registered one isn't enough.
    EXPECT_FALSE(app->canOpenURL("qnbox2://x"));
    bool opened = false;
    app->openURL("qnbox://quickLogin&x", {}, [&](bool ok) { opened = ok; });
    app->openURL("https://example.com/b");
    // The callback runs from the main loop, so opened stays false until this point.
    pump();
    EXPECT_TRUE(opened);
    // A URL is delivered to the app registered for its scheme and to no other. The https one
    // appears among the opened URLs, in call order, but no registered app receives it.
    EXPECT_EQ(app->receivedURLs("qnbox"), std::vector<std::string>{"qnbox://quickLogin&x"});
    EXPECT_TRUE(app->receivedURLs("other").empty());
    EXPECT_TRUE(app->receivedURLs("https").empty());
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{"qnbox://quickLogin&x", "https://example.com/b"}));

    // The box answers through the delegate, naming itself; an app that is not installed cannot.
    EXPECT_TRUE(app->sendURLFromApp("com.example.box", "game://QIR_QUICK&u1"));
    // The sender must be registered. The delegate accepts anything, so this false comes from the
    // application, and the URL is missing from the delegate's list below.
    EXPECT_FALSE(app->sendURLFromApp("com.example.absent", "game://x"));
    EXPECT_EQ(delegate->received, std::vector<std::string>{"game://QIR_QUICK&u1 from com.example.box"});

    // Resetting drops the registrations together with the URLs the apps received, so one test's
    // apps don't carry over into the next.
    app->reset();
    EXPECT_FALSE(app->canOpenURL("qnbox://x"));
    EXPECT_TRUE(app->receivedURLs("qnbox").empty());
    EXPECT_FALSE(app->sendURLFromApp("com.example.box", "game://x"));
}

}  // namespace
}  // namespace velto::test
