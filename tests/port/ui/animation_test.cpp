// Alpha animations on the virtual clock: the model takes the target at once, the presentation
// moves linearly from the shown alpha to it, completion once on arrival; a view that goes away ends its animation unfinished; no duration sets the
// alpha at once and completes on the next pass.
#include "port/ui/core/animation.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/ui/core/view.h"
#include "tests/support/frame_driver.h"

namespace velto::port::ui {
namespace {

using namespace std::chrono_literals;

TEST(Animation, AlphaMovesLinearlyAndCompletesOnce) {
    test::FrameDriver driver;
    auto view = std::make_shared<View>();
    view->setAlpha(0);
    std::vector<bool> done;
    animateAlpha(view, 1, 2.0, [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(view->alpha(), 1);  // the model changes at once; the presentation moves
    driver.advance(500ms);
    EXPECT_NEAR(presentation(*view).alpha, 0.25, 0.01);
    driver.advance(1000ms);
    EXPECT_NEAR(presentation(*view).alpha, 0.75, 0.01);
    EXPECT_TRUE(done.empty());
    driver.advance(600ms);
    EXPECT_EQ(presentation(*view).alpha, 1);
    driver.advance(1s);
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(driver.loop().pendingCount(), 0u);  // the timer is gone
}

TEST(Animation, AViewThatGoesAwayEndsItUnfinished) {
    test::FrameDriver driver;
    auto view = std::make_shared<View>();
    std::vector<bool> done;
    animateAlpha(view, 0, 1.0, [&](bool finished) { done.push_back(finished); });
    driver.advance(300ms);
    view.reset();
    driver.advance(100ms);
    EXPECT_EQ(done, std::vector<bool>{false});
    EXPECT_EQ(driver.loop().pendingCount(), 0u);
}

TEST(Animation, NoDurationSetsAtOnceAndCompletesOnTheNextPass) {
    test::FrameDriver driver;
    auto view = std::make_shared<View>();
    std::vector<bool> done;
    animateAlpha(view, 0.3, 0, [&](bool finished) { done.push_back(finished); });
    EXPECT_DOUBLE_EQ(view->alpha(), 0.3);
    EXPECT_TRUE(done.empty());
    driver.runDue();
    EXPECT_EQ(done, std::vector<bool>{true});
}

}  // namespace
}  // namespace velto::port::ui
