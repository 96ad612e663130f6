// View animations on the virtual clock: the model changes at once, the presentation (what is
// drawn) moves from the shown value to it; every completion runs once, finished or not; the
// toast's delayed fade; touches refused while animating unless allowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "port/ui/core/animation.h"
#include "port/ui/core/drawing.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::Color;
using ui::Rect;
namespace Opt = ui::AnimationOption;

// Time passes only through driver.advance(), so the tests can check exact milliseconds and sample
// an animation at chosen moments.
class UiViewAnimation : public UiTest {};

TEST_F(UiViewAnimation, PresentationMovesWhileTheModelIsSetAtOnce) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 100, 50));
    v->setBackgroundColor(Color{1, 0, 0, 1});
    ui::animateWithDuration(2, 0, Opt::curveLinear, [&] {
        // The frame is set while the transform is still the identity, so the bounds take its 200 x
        // 150 unscaled and the centre is its middle: 100 + 200 / 2 = 200 and 200 + 150 / 2 = 275.
        v->setFrame(Rect(100, 200, 200, 150));
        v->setAlpha(0.2);
        v->setTransform(ui::AffineTransform::scale(3, 3));
        v->setBackgroundColor(Color{0, 0, 1, 1});
    });
    // The model at once, at every time.
    EXPECT_EQ(v->bounds(), Rect(0, 0, 200, 150));
    EXPECT_EQ(v->center(), (ui::Point{200, 275}));
    EXPECT_DOUBLE_EQ(v->alpha(), 0.2);
    struct Step {
        std::chrono::milliseconds advance;
        double fraction;
    };
    // Samples at 0, 1, 2 and 3 s of a 2 s animation; the last one checks that the end values stay
    // after the end.
    for (const Step& s : {Step{0ms, 0}, Step{1000ms, 0.5}, Step{1000ms, 1}, Step{1000ms, 1}}) {
        driver.advance(s.advance);
        SCOPED_TRACE(s.fraction);
        const ui::ViewPresentation p = ui::presentation(*v);
        const double f = s.fraction;
        // Each line is start + change * f, which holds because the curve is linear. At f = 0.5 the
        // centre's x is 125, the width 150, the alpha 0.6 and the scale 2.
        EXPECT_NEAR(p.center.x, 50 + 150 * f, 1e-9);
        EXPECT_NEAR(p.center.y, 25 + 250 * f, 1e-9);
        EXPECT_NEAR(p.bounds.width(), 100 + 100 * f, 1e-9);
        EXPECT_NEAR(p.alpha, 1 - 0.8 * f, 1e-9);
        EXPECT_NEAR(p.transform.a, 1 + 2 * f, 1e-9);
        ASSERT_TRUE(p.backgroundColor);
        EXPECT_NEAR(p.backgroundColor->red, 1 - f, 1e-9);
        EXPECT_NEAR(p.backgroundColor->blue, f, 1e-9);
        EXPECT_EQ(v->transform(), ui::AffineTransform::scale(3, 3));
    }
    EXPECT_FALSE(ui::isAnimating(*v));
}

TEST_F(UiViewAnimation, DrawingFollowsThePresentation) {
    auto root = std::make_shared<ui::View>(Rect(0, 0, 200, 20));
    auto box = std::make_shared<ui::View>(Rect(0, 0, 20, 20));
    box->setBackgroundColor(Color{0, 1, 0, 1});
    root->addSubview(box);
    ui::animateWithDuration(1, 0, Opt::curveLinear, [&] { box->setFrame(Rect(180, 0, 20, 20)); });
    EXPECT_EQ(ui::renderView(*root, 1).at(10, 10), 0x00FF00FFu);  // still where it was shown
    driver.advance(500ms);
    const ui::Picture mid = ui::renderView(*root, 1);
    // The root has no background, so a pixel the box does not cover reads 0, fully transparent. At
    // scale 1 pixel and point coordinates are the same.
    EXPECT_EQ(mid.at(10, 10), 0u);
    EXPECT_EQ(mid.at(100, 10), 0x00FF00FFu);  // half way: x 90..110
    EXPECT_EQ(mid.at(190, 10), 0u);
    driver.advance(500ms);
    EXPECT_EQ(ui::renderView(*root, 1).at(190, 10), 0x00FF00FFu);
}

TEST_F(UiViewAnimation, EveryCompletionRunsOnceFinishedOrNot) {
    struct Case {
        const char* name;
        double duration;
        // What happens 0.5 s into a 1 s alpha animation (may be nothing).
        std::function<void(std::shared_ptr<ui::View>&)> meanwhile;
        std::vector<bool> expected;
        std::chrono::milliseconds calledBy;  // after the start
    };
    // Interrupted, removed or orphaned animations report false at the moment that happens, 500 ms,
    // not at their planned end. A set outside an animation block changes only the model, so that
    // animation still runs its full second and reports true.
    const Case cases[] = {
        {"runs to its end", 1, {}, {true}, 1000ms},
        {"zero duration", 0, {}, {true}, 0ms},
        {"negative duration", -1, {}, {true}, 0ms},
        {"interrupted by a newer alpha animation", 1,
         [](auto& v) { ui::animateWithDuration(1, [&] { v->setAlpha(1); }); }, {false}, 500ms},
        {"interrupted by a zero-duration change", 1,
         [](auto& v) { ui::animateWithDuration(0, [&] { v->setAlpha(1); }); }, {false}, 500ms},
        {"removed", 1, [](auto& v) { ui::removeAnimations(*v); }, {false}, 500ms},
        {"the view goes away", 1, [](auto& v) { v.reset(); }, {false}, 500ms},
        {"a plain set does not interrupt", 1, [](auto& v) { v->setAlpha(0.7); }, {true}, 1000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = std::make_shared<ui::View>(Rect(0, 0, 10, 10));
        std::vector<bool> calls;
        const port::Clock::TimePoint start = driver.now();
        port::Clock::TimePoint calledAt{};
        ui::animateWithDuration(c.duration, [&] { v->setAlpha(0); }, [&](bool finished) {
            calls.push_back(finished);
            calledAt = driver.now();
        });
        EXPECT_TRUE(calls.empty());  // never from inside the call
        if (c.meanwhile) {
            driver.advance(500ms);
            // Passed by reference so that a case can drop the last owner of the view by resetting
            // v.
            c.meanwhile(v);
        }
        // Runs far past every case's end, so a second call would show up in calls. It also lets
        // the completion run while the locals it captured by reference still exist.
        driver.advance(5s);
        EXPECT_EQ(calls, c.expected);
        // An interruption made after the clock stopped at 500 ms is reported by the next advance,
        // before the clock moves on.
        EXPECT_EQ(calledAt - start, c.calledBy);
    }
}

TEST_F(UiViewAnimation, AGroupCutShortInOnePropertyFinishesUnfinishedAtItsEnd) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 10, 10));
    std::vector<bool> first, second;
    ui::animateWithDuration(1, [&] {
        v->setAlpha(0);
        v->setCenter({100, 100});
    }, [&](bool f) { first.push_back(f); });
    driver.advance(300ms);
    // Takes over the alpha only; the centre stays with the first group. At 300 ms the fade from 1
    // to 0 is less than half done, hence the check for more than 0.5.
    ui::animateWithDuration(1, [&] { v->setAlpha(1); }, [&](bool f) { second.push_back(f); });
    // The newer alpha animation starts from the alpha shown, not the old target.
    EXPECT_GT(ui::presentation(*v).alpha, 0.5);
    // Now at 900 ms. The group has one completion for both properties, so it waits for the centre
    // at 1000 ms and then reports false because the alpha was taken over. The second animation
    // ends at 300 + 1000 = 1300 ms.
    driver.advance(600ms);
    EXPECT_TRUE(first.empty());  // its centre still moves
    driver.advance(100ms);
    EXPECT_EQ(first, std::vector<bool>{false});
    driver.advance(300ms);
    EXPECT_EQ(second, std::vector<bool>{true});
    // Ended animations must leave no work behind in the main loop.
    EXPECT_EQ(driver.loop().pendingCount(), 0u);
}

TEST_F(UiViewAnimation, ToastFadesAfterItsDelayAndIsGoneAt2300ms) {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto box = std::make_shared<ui::View>(Rect(100, 300, 100, 40));
    box->setBackgroundColor(Color{0, 0, 0, 1});
    window->addSubview(box);
    std::weak_ptr<ui::View> weak = box;
    // 2 s long after a delay of 0.3 s, so it ends at 2.3 s. The completion holds the box weakly:
    // once the local pointer is reset, the window's hold keeps the box alive, and removing it from
    // there must destroy it. A strong capture would keep it alive for as long as the completion
    // exists.
    ui::animateWithDuration(2.0, 0.3, Opt::allowUserInteraction, [&] { box->setAlpha(0); },
                            [weak](bool) {
                                if (auto b = weak.lock()) b->removeFromSuperview();
                            });
    box.reset();
    EXPECT_EQ(weak.lock()->alpha(), 0);                      // the model at once
    EXPECT_EQ(ui::presentation(*weak.lock()).alpha, 1);      // shown fully during the delay
    driver.advance(290ms);
    EXPECT_EQ(ui::presentation(*weak.lock()).alpha, 1);
    driver.advance(1010ms);  // 1.3 s: half way through the fade (eased in and out)
    // Easing in and out is symmetric, so half the time, 0.3 + 1.0 s, is also half the fade.
    EXPECT_NEAR(ui::presentation(*weak.lock()).alpha, 0.5, 1e-6);
    driver.advance(990ms);  // 2.29 s
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->superview(), window.get());
    driver.advance(10ms);  // 2.3 s
    EXPECT_TRUE(weak.expired());
}

TEST_F(UiViewAnimation, AnimatingViewsTakeTouchesOnlyWhenAllowed) {
    auto root = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
    auto plain = std::make_shared<ui::View>(Rect(0, 0, 50, 50));
    auto allowed = std::make_shared<ui::View>(Rect(50, 0, 50, 50));
    root->addSubview(plain);
    root->addSubview(allowed);
    // No options are given, so this view refuses touches until its second is over, while the next
    // one is allowed to take them.
    ui::animateWithDuration(1, [&] { plain->setAlpha(0.5); });
    ui::animateWithDuration(1, 0, Opt::allowUserInteraction, [&] { allowed->setAlpha(0.5); });
    // A refused touch falls through to the view behind, here the root, rather than being lost.
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), root.get());
    EXPECT_EQ(root->hitTest({60, 10}, nullptr), allowed.get());
    driver.advance(1s);
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), plain.get());
}

TEST_F(UiViewAnimation, BlocksThatChangeNothingCompleteOnTheNextPass) {
    std::vector<bool> calls;
    ui::animateWithDuration(1, [] {}, [&](bool f) { calls.push_back(f); });
    // An empty block is accepted, and its completion still runs.
    ui::animateWithDuration(1, {}, [&](bool f) { calls.push_back(f); });
    EXPECT_TRUE(calls.empty());
    // Runs what is due without moving the clock: with nothing to animate, the duration of 1 s is
    // not waited for.
    driver.runDue();
    EXPECT_EQ(calls, (std::vector<bool>{true, true}));
}

TEST_F(UiViewAnimation, DumpSaysAViewAnimates) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 10, 10));
    ui::animateWithDuration(1, [&] { v->setAlpha(0.5); });
    // The dump prints the model's alpha, 0.5 from the start, although the view is still shown at
    // 1.
    EXPECT_EQ(ui::dumpViewTree(*v), "View frame=(0 0; 10 10) alpha=0.5 animating\n");
    driver.advance(1s);
    EXPECT_EQ(ui::dumpViewTree(*v), "View frame=(0 0; 10 10) alpha=0.5\n");
}

// A table of springs moving a centre from 0 to 100 over 1 s after a delay of 0.2 s, sampled
// every 10 ms: a fast enough start overshoots even a critically damped spring.
TEST_F(UiViewAnimation, SpringsOvershootBelowDampingOneAndRestExactlyAtTheirEnd) {
    struct Case {
        double damping, velocity;
        bool overshoots;
    };
    for (const Case c : {Case{0.5, 0, true}, Case{0.2, 3, true}, Case{0.05, 0, true}, Case{1, 0, false},
                         Case{1, 20, true}, Case{3, 0, false}, Case{0.5, -2, true}}) {
        SCOPED_TRACE(testing::Message() << "damping " << c.damping << " velocity " << c.velocity);
        // The centre starts at x = -50 + 100 / 2 = 0 and goes to 100, so x reads as the percentage
        // covered.
        auto v = std::make_shared<ui::View>(Rect(-50, 0, 100, 50));
        std::vector<bool> completions;
        ui::animateWithSpring(
            1, 0.2, c.damping, c.velocity, 0, [&] { v->setCenter({100, 25}); },
            [&](bool finished) { completions.push_back(finished); });
        EXPECT_EQ(v->center().x, 100) << "the model at once";
        driver.advance(200ms);  // the delay
        EXPECT_NEAR(ui::presentation(*v).center.x, 0, 1e-9);
        double highest = 0, lowest = 0;
        // 99 samples, from 10 to 990 ms after the delay; the end itself, at 1000 ms, is checked on
        // its own below.
        for (int i = 1; i < 100; ++i) {
            driver.advance(10ms);
            const double x = ui::presentation(*v).center.x;
            highest = std::max(highest, x);
            lowest = std::min(lowest, x);
            EXPECT_TRUE(ui::isAnimating(*v));
        }
        // Only more than half a point past the target counts as overshoot.
        EXPECT_EQ(highest > 100.5, c.overshoots) << highest;
        // Without a start away from the target the spring may swing past 100 but not back below 0;
        // the tolerance covers rounding.
        if (c.velocity >= 0) EXPECT_GE(lowest, -1e-9);
        if (c.velocity < 0) EXPECT_LT(lowest, 0) << "starts away from the target";
        // The last sample before the end is already close: no jump at the end.
        EXPECT_NEAR(ui::presentation(*v).center.x, 100, 1.5);
        EXPECT_TRUE(completions.empty());
        driver.advance(10ms);
        // Compared exactly, not nearly: at the end the model's value is shown, not the last value
        // of the spring's curve.
        EXPECT_EQ(ui::presentation(*v).center.x, 100);
        EXPECT_FALSE(ui::isAnimating(*v));
        EXPECT_EQ(completions, std::vector<bool>{true});
        driver.advance(2s);
        EXPECT_EQ(completions.size(), 1u);
    }
}

TEST_F(UiViewAnimation, SpringOvershootKeepsOpacityInRangeAndIsInterruptedLikeAnyAnimation) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 10, 10));
    v->setAlpha(0);
    // With damping 0.1 the spring swings well past its target, which for an alpha of 1 would be
    // out of range; the value shown has to stay within 0 to 1 at every sample.
    ui::animateWithSpring(1, 0, 0.1, 0, 0, [&] { v->setAlpha(1); });
    for (int i = 0; i < 100; ++i) {
        driver.advance(10ms);
        const double a = ui::presentation(*v).alpha;
        ASSERT_GE(a, 0);
        ASSERT_LE(a, 1);
    }
    std::vector<bool> completions;
    ui::animateWithSpring(1, 0, 0.5, 0, 0, [&] { v->setCenter({200, 5}); }, [&](bool f) { completions.push_back(f); });
    driver.advance(300ms);
    // An ordinary animation of the same property takes the centre over from the spring at 300 ms.
    ui::animateWithDuration(0.5, [&] { v->setCenter({0, 5}); });
    // The spring's completion is due at once, so it runs without moving the clock.
    pump();
    EXPECT_EQ(completions, std::vector<bool>{false});
}

}  // namespace
}  // namespace velto::test
