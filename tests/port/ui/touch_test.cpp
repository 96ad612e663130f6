#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::Point;
using ui::Rect;
using ui::TouchPhase;

// Records every touch callback as "name phase [finger@(x y) ...]" with locations in itself;
// with forward set it also lets the next responder see the touches (the default behaviour).
class TouchProbe : public ui::View {
public:
    TouchProbe(std::string name, Rect frame, std::vector<std::string>* trace, bool forward = false)
        : View(frame), name_(std::move(name)), trace_(trace), forward_(forward) {}
    std::string className() const override { return "TouchProbe"; }
    void touchesBegan(const ui::TouchSet& t, const ui::Event& e) override {
        record("began", t, e);
        if (forward_) View::touchesBegan(t, e);
    }
    void touchesMoved(const ui::TouchSet& t, const ui::Event& e) override {
        record("moved", t, e);
        if (forward_) View::touchesMoved(t, e);
    }
    void touchesEnded(const ui::TouchSet& t, const ui::Event& e) override {
        record("ended", t, e);
        if (forward_) View::touchesEnded(t, e);
    }
    void touchesCancelled(const ui::TouchSet& t, const ui::Event& e) override {
        record("cancelled", t, e);
        if (forward_) View::touchesCancelled(t, e);
    }
    std::vector<const ui::Touch*> seen;
    const ui::Event* lastEvent = nullptr;
    size_t lastAllTouches = 0;

private:
    void record(const char* what, const ui::TouchSet& touches, const ui::Event& e) {
        std::string line = name_ + " " + what;
        for (ui::Touch* t : touches) {
            line += " " + ui::toString(t->locationInView(this));
            seen.push_back(t);
        }
        trace_->push_back(line);
        lastAllTouches = e.allTouches().size();
    }
    std::string name_;
    std::vector<std::string>* trace_;
    bool forward_;
};

class UiTouch : public UiTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    std::shared_ptr<ui::Window> window;
    std::vector<std::string> trace;
};

TEST_F(UiTouch, DeliveredToTheHitViewInItsCoordinatesAndUpTheChain) {
    auto outer = std::make_shared<TouchProbe>("outer", Rect(20, 30, 300, 300), &trace);
    auto inner = std::make_shared<TouchProbe>("inner", Rect(10, 10, 100, 100), &trace, true);
    window->addSubview(outer);
    outer->addSubview(inner);

    ui::TouchInjector touch;
    touch.down(0, {35, 45});
    EXPECT_TRUE(trace.empty());  // delivered by the main loop, not inside the call
    pump();
    driver.advance(100ms);
    touch.move(0, {300, 400});  // far outside both: the touch stays with its view
    pump();
    touch.up(0);
    pump();
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "inner began (5 5)", "outer began (15 15)",
                         "inner moved (270 360)", "outer moved (280 370)",
                         "inner ended (270 360)", "outer ended (280 370)"}));

    // One Touch object per finger, from start to end; its times are the clock's.
    ASSERT_EQ(inner->seen.size(), 3u);
    EXPECT_EQ(inner->seen[0], inner->seen[2]);
    EXPECT_EQ(app->activeTouchCount(), 0u);
}

// A finger on the screen, as the desktop window's mouse is: it lands in the frontmost shown
// window under it (a higher level first, then the one shown last), in that window's points, and
// stays with that window until it lifts, wherever it moves.
TEST_F(UiTouch, AtScreenPointsAFingerGoesToTheFrontWindowUnderIt) {
    auto game = std::make_shared<TouchProbe>("game", Rect(0, 0, 375, 667), &trace);
    window->addSubview(game);
    // Over the game: a full-screen window with a card in the middle, and a bar at the bottom
    // on a higher level, shown before the card's window.
    auto bar = std::make_shared<ui::Window>(Rect(0, 600, 375, 67));
    bar->setWindowLevel(10);
    bar->addSubview(std::make_shared<TouchProbe>("bar", Rect(0, 0, 375, 67), &trace));
    bar->setHidden(false);
    auto over = std::make_shared<ui::Window>(Rect(0, 0, 375, 667));
    over->addSubview(std::make_shared<TouchProbe>("card", Rect(50, 200, 275, 200), &trace));
    over->setHidden(false);

    ui::TouchInjector screen{ui::TouchInjector::AtScreenPoints{}};
    struct Case {
        Point at;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{100, 250}, {"card began (50 50)", "card ended (50 50)"}},
        {{100, 620}, {"bar began (100 20)", "bar ended (100 20)"}},
        // The card's window fills the screen: around the card it is the window itself, and the
        // game under it hears nothing.
        {{10, 10}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ui::toString(c.at));
        trace.clear();
        screen.tap(c.at);
        pump();
        EXPECT_EQ(trace, c.expected);
    }

    // The card's window hidden: the game under it. A drag begun on the game ends there, also
    // over the bar.
    over->setHidden(true);
    trace.clear();
    screen.down(0, {10, 10});
    pump();
    screen.move(0, {100, 620});
    pump();
    screen.up(0);
    pump();
    EXPECT_EQ(trace, (std::vector<std::string>{"game began (10 10)", "game moved (100 620)", "game ended (100 620)"}));
    // A drag begun on the bar keeps the bar's points when it leaves it.
    trace.clear();
    screen.down(0, {100, 620});
    pump();
    screen.move(0, {100, 300});
    pump();
    screen.up(0);
    pump();
    EXPECT_EQ(trace, (std::vector<std::string>{"bar began (100 20)", "bar moved (100 -300)", "bar ended (100 -300)"}));
    EXPECT_EQ(app->activeTouchCount(), 0u);
}

// A window that takes no touch where a finger lands lets it through to the windows behind it,
// as on the platform: one whose view there still animates (without allowUserInteraction), one
// that takes no touches. Labels and image views take none unless told to: a finger on one goes
// to what lies under it. The touch observer hears where each finger landed and which animating
// view turned it away.
TEST_F(UiTouch, AtScreenPointsAWindowThatTakesNoTouchThereLetsTheFingerThrough) {
    auto game = std::make_shared<TouchProbe>("game", Rect(0, 0, 375, 667), &trace);
    window->addSubview(game);
    auto over = std::make_shared<ui::Window>(Rect(0, 0, 375, 667));
    over->setName("over");
    auto card = std::make_shared<TouchProbe>("card", Rect(50, 200, 275, 200), &trace);
    card->setName("card");
    over->addSubview(card);
    auto caption = std::make_shared<ui::Label>(Rect(0, 0, 275, 40));
    caption->setText("caption");
    card->addSubview(caption);
    auto icon = std::make_shared<ui::ImageView>(Rect(0, 160, 40, 40));
    card->addSubview(icon);
    over->setHidden(false);

    std::vector<std::string> landings;
    app->setTouchObserver([&](const ui::TouchLanding& l) {
        auto name = [](const ui::View* v) { return v ? v->className() + (v->name().empty() ? "" : ":" + v->name()) : "-"; };
        landings.push_back(name(l.window) + " " + ui::toString(l.point) + " " + name(l.view) + " " + name(l.animating));
    });
    ui::TouchInjector screen{ui::TouchInjector::AtScreenPoints{}};
    auto tap = [&](Point at) {
        trace.clear();
        landings.clear();
        screen.tap(at);
        pump();
    };

    // The label and the image view on the card: the card hears the finger.
    tap({100, 210});
    EXPECT_EQ(trace, (std::vector<std::string>{"card began (50 10)", "card ended (50 10)"}));
    EXPECT_EQ(landings, std::vector<std::string>{"Window:over (100 210) TouchProbe:card -"});
    tap({60, 390});
    EXPECT_EQ(trace, (std::vector<std::string>{"card began (10 190)", "card ended (10 190)"}));

    // The window fades its dimming in: the game under it hears the finger, and the observer is
    // told that the fading window turned it away.
    ui::animateWithDuration(0.5, [&] { over->setBackgroundColor(ui::Color{0, 0, 0, 0.5}); });
    tap({10, 10});
    EXPECT_EQ(trace, (std::vector<std::string>{"game began (10 10)", "game ended (10 10)"}));
    EXPECT_EQ(landings, std::vector<std::string>{"Window (10 10) TouchProbe Window:over"});
    // Once the fade has ended the card drops in on a spring: while it falls the window itself
    // takes the finger, and the card hears nothing until it has come to rest.
    driver.advance(500ms);
    card->setTransform(ui::AffineTransform::translation(0, -600));
    ui::animateWithSpring(0.5, 0, 0.6, 0.8, 0, [&] { card->setTransform(ui::AffineTransform{}); });
    driver.advance(450ms);
    tap({100, 250});
    EXPECT_EQ(trace, std::vector<std::string>{});  // the window itself takes it
    EXPECT_EQ(landings, std::vector<std::string>{"Window:over (100 250) Window:over TouchProbe:card"});
    driver.advance(100ms);
    tap({100, 250});
    EXPECT_EQ(trace, (std::vector<std::string>{"card began (50 50)", "card ended (50 50)"}));
    EXPECT_EQ(landings, std::vector<std::string>{"Window:over (100 250) TouchProbe:card -"});

    // A window that takes no touches: the finger goes through. Over no window at all it goes
    // nowhere, and the observer hears that too.
    over->setUserInteractionEnabled(false);
    tap({100, 250});
    EXPECT_EQ(trace, (std::vector<std::string>{"game began (100 250)", "game ended (100 250)"}));
    window->setHidden(true);
    over->setHidden(true);
    tap({100, 250});
    EXPECT_EQ(trace, std::vector<std::string>{});
    EXPECT_EQ(landings, std::vector<std::string>{"- (100 250) - -"});
    EXPECT_EQ(app->activeTouchCount(), 0u);
}

TEST_F(UiTouch, TouchCarriesPreviousLocationPhaseTapCountAndClockTime) {
    struct Last : ui::View {
        using View::View;
        void touchesMoved(const ui::TouchSet& t, const ui::Event& e) override {
            touch = t.at(0);
            phase = touch->phase();
            prev = touch->previousLocationInView(this);
            now = touch->locationInView(nullptr);
            time = touch->timestamp();
            eventTime = e.timestamp();
        }
        void touchesEnded(const ui::TouchSet& t, const ui::Event&) override {
            taps.push_back(t.at(0)->tapCount());
        }
        const ui::Touch* touch = nullptr;
        TouchPhase phase = TouchPhase::Began;
        Point prev, now;
        double time = 0, eventTime = 0;
        std::vector<int> taps;
    };
    auto v = std::make_shared<Last>(Rect(100, 100, 100, 100));
    window->addSubview(v);
    ui::TouchInjector touch;
    double start = std::chrono::duration<double>(driver.now().time_since_epoch()).count();
    touch.down(0, {110, 110});
    driver.advance(250ms);
    touch.move(0, {120, 130});
    pump();
    EXPECT_EQ(v->phase, TouchPhase::Moved);
    EXPECT_EQ(v->prev, (Point{10, 10}));
    EXPECT_EQ(v->now, (Point{120, 130}));
    EXPECT_NEAR(v->time - start, 0.25, 1e-9);
    EXPECT_EQ(v->eventTime, v->time);
    touch.up(0);
    pump();

    // Quick taps at one place count up; a pause or a jump starts again.
    driver.advance(1s);
    touch.tap({150, 150});
    pump();
    driver.advance(100ms);
    touch.tap({152, 149});
    pump();
    driver.advance(100ms);
    touch.tap({152, 149});
    pump();
    driver.advance(100ms);
    touch.tap({190, 190});
    pump();
    driver.advance(1s);
    touch.tap({190, 190});
    pump();
    EXPECT_EQ(v->taps, (std::vector<int>{1, 1, 2, 3, 1, 1}));
}

TEST_F(UiTouch, OneEventGroupsFingersPerViewAndKeepsStationaryOnes) {
    auto a = std::make_shared<TouchProbe>("a", Rect(0, 0, 100, 100), &trace);
    auto b = std::make_shared<TouchProbe>("b", Rect(200, 0, 100, 100), &trace);
    a->setMultipleTouchEnabled(true);
    window->addSubview(a);
    window->addSubview(b);
    ui::TouchInjector touch;
    touch.send({{0, TouchPhase::Began, {10, 10}},
                {1, TouchPhase::Began, {210, 20}},
                {2, TouchPhase::Began, {30, 40}}});
    pump();
    EXPECT_EQ(trace, (std::vector<std::string>{"a began (10 10) (30 40)", "b began (10 20)"}));
    EXPECT_EQ(a->lastAllTouches, 3u);

    trace.clear();
    touch.move(1, {220, 30});
    pump();
    EXPECT_EQ(trace, (std::vector<std::string>{"b moved (20 30)"}));
    EXPECT_EQ(b->lastAllTouches, 3u);  // the fingers that rest are in the event too

    trace.clear();
    touch.send({{2, TouchPhase::Ended, {31, 41}},
                {1, TouchPhase::Moved, {225, 35}},
                {0, TouchPhase::Cancelled, {10, 10}}});
    pump();
    // Phases in the platform's order: moves, then ends, then cancels.
    EXPECT_EQ(trace, (std::vector<std::string>{"b moved (25 35)", "a ended (31 41)",
                                               "a cancelled (10 10)"}));
    EXPECT_EQ(app->activeTouchCount(), 1u);
    touch.cancelAll();
    pump();
    EXPECT_EQ(trace.back(), "b cancelled (25 35)");
    EXPECT_EQ(app->activeTouchCount(), 0u);
}

TEST_F(UiTouch, SingleTouchViewIgnoresTheSecondFinger) {
    auto v = std::make_shared<TouchProbe>("v", Rect(0, 0, 200, 200), &trace);
    window->addSubview(v);
    ui::TouchInjector touch;
    touch.down(0, {10, 10});
    touch.down(1, {50, 50});
    touch.move(1, {60, 60});
    touch.up(1);
    touch.move(0, {20, 20});
    touch.up(0);
    pump();
    EXPECT_EQ(trace, (std::vector<std::string>{"v began (10 10)", "v moved (20 20)",
                                               "v ended (20 20)"}));
    // Once the first finger is gone a new one is taken again.
    touch.tap({5, 5}, 1);
    pump();
    EXPECT_EQ(trace.back(), "v ended (5 5)");
}

TEST_F(UiTouch, NonsenseChangesAndVanishedViewsAreDropped) {
    auto v = std::make_shared<TouchProbe>("v", Rect(0, 0, 200, 200), &trace);
    window->addSubview(v);
    ui::TouchInjector touch;
    touch.move(3, {1, 1});              // never went down
    touch.up(4, {1, 1});
    touch.send({{5, TouchPhase::Cancelled, {1, 1}}});
    touch.up(6);                        // unknown to the injector: nothing sent at all
    touch.down(0, {10, 10});
    touch.down(0, {20, 20});            // already down
    pump();
    EXPECT_EQ(trace, (std::vector<std::string>{"v began (10 10)"}));

    // The view goes away with a finger on it: the rest of that finger goes nowhere.
    v->removeFromSuperview();
    std::weak_ptr<ui::View> weak = v;
    v.reset();
    EXPECT_TRUE(weak.expired());
    touch.move(0, {30, 30});
    touch.up(0);
    pump();
    EXPECT_EQ(trace.size(), 1u);
    EXPECT_EQ(app->activeTouchCount(), 0u);

    // A target window that is gone before delivery, and a hidden one, take nothing.
    auto other = std::make_shared<ui::Window>();
    other->makeKeyAndVisible();
    ui::TouchInjector toOther(other.get());
    toOther.down(0, {10, 10});
    other.reset();
    pump();
    EXPECT_EQ(app->activeTouchCount(), 0u);
    window->setHidden(true);
    window->makeKeyWindow();
    auto again = std::make_shared<TouchProbe>("again", Rect(0, 0, 200, 200), &trace);
    window->addSubview(again);
    touch.tap({10, 10}, 7);
    pump();
    EXPECT_EQ(trace.size(), 1u);
}

TEST_F(UiTouch, UnhandledTouchesReachTheViewController) {
    struct Controller : ui::ViewController {
        void touchesBegan(const ui::TouchSet& t, const ui::Event&) override {
            at = t.at(0)->locationInView(view().get());
        }
        Point at{-1, -1};
    };
    auto c = std::make_shared<Controller>();
    window->setRootViewController(c);
    auto plain = std::make_shared<ui::View>(Rect(50, 50, 10, 10));
    c->view()->addSubview(plain);
    ui::TouchInjector touch;
    touch.down(0, {55, 56});
    pump();
    EXPECT_EQ(c->at, (Point{55, 56}));  // plain view -> controller's view -> controller
}

TEST_F(UiTouch, InjectionFromAnotherThreadIsDeliveredOnTheMainThread) {
    struct OnMain : ui::View {
        using View::View;
        void touchesBegan(const ui::TouchSet&, const ui::Event&) override {
            mainThread = port::MainLoop::isMainThread();
            ++count;
        }
        bool mainThread = false;
        int count = 0;
    };
    auto v = std::make_shared<OnMain>(Rect(0, 0, 100, 100));
    window->addSubview(v);
    ui::TouchInjector touch(window.get());
    std::thread worker([&] { touch.down(0, {10, 10}); });
    worker.join();
    EXPECT_TRUE(driver.pumpUntil([&] { return v->count == 1; }, test::kRealTimeBound));
    EXPECT_TRUE(v->mainThread);
}

}  // namespace
}  // namespace velto::test
