// Layer helpers and timer controls: corners rounded one by one read from pixels (a rounded
// corner is see-through, a square one painted), the cards' shadow outside the bounds, and the
// timer's pause, resume and resume-after on the virtual clock, none of which touch a timer
// that is no longer valid.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "channel_sdk/ui/view_layers.h"
#include "port/ui/core/drawing.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using ui::BezierPath;
using ui::Rect;
using namespace std::chrono_literals;

class ViewLayersTest : public UiTest {};

uint32_t alphaAt(const ui::Picture& p, int x, int y) { return p.at(x, y) & 0xFF; }

TEST_F(ViewLayersTest, OnlyTheGivenCornersAreRounded) {
    using C = BezierPath::Corner;
    struct Case {
        unsigned corners;
        bool tl, tr, bl, br;  // rounded (see-through at the very corner)
    };
    const Case cases[] = {
        {unsigned(C::topLeft) | unsigned(C::bottomRight), true, false, false, true},
        {unsigned(C::topRight), false, true, false, false},
        {unsigned(C::all), true, true, true, true},
        {0, false, false, false, false},
    };
    for (const Case& c : cases) {
        auto parent = std::make_shared<ui::View>(Rect(0, 0, 60, 60));
        auto v = std::make_shared<ui::View>(Rect(10, 10, 40, 40));
        v->setBackgroundColor(ui::Color{1, 0, 0, 1});
        parent->addSubview(v);
        sdk::setCornerRadius(*v, 12, c.corners);
        ASSERT_NE(v->layer().mask, nullptr);
        EXPECT_EQ(v->layer().mask->frame(), Rect(0, 0, 40, 40));
        const ui::Picture p = ui::renderView(*parent, 1);
        auto check = [&](int x, int y, bool rounded, const char* corner) {
            EXPECT_EQ(alphaAt(p, x, y) == 0, rounded) << corner << " corners=" << c.corners;
        };
        check(10, 10, c.tl, "top-left");
        check(49, 10, c.tr, "top-right");
        check(10, 49, c.bl, "bottom-left");
        check(49, 49, c.br, "bottom-right");
        EXPECT_EQ(p.at(30, 30), 0xFF0000FFu);  // the middle is untouched
    }
}

TEST_F(ViewLayersTest, CardShadowValuesAndPixelsOutsideTheBounds) {
    struct Case {
        const char* what;
        std::function<void(ui::View&)> apply;
        double corner, radius;
        ui::Size offset;
    };
    const Case cases[] = {
        {"setShadow", [](ui::View& v) { sdk::setShadow(v); }, 5, 3, {0, 0}},
        {"setShadowWithRadius", [](ui::View& v) { sdk::setShadowWithRadius(v, 8); }, 8, 3, {0, 0}},
        {"setShadowWithCornerRadius",
         [](ui::View& v) { sdk::setShadowWithCornerRadius(v, 2, 4, {1, 2}); }, 2, 4, {1, 2}},
    };
    for (const Case& c : cases) {
        auto parent = std::make_shared<ui::View>(Rect(0, 0, 80, 80));
        auto v = std::make_shared<ui::View>(Rect(20, 20, 40, 40));
        v->setBackgroundColor(ui::Color{1, 1, 1, 1});
        v->setClipsToBounds(true);
        parent->addSubview(v);
        c.apply(*v);
        const ui::Layer& l = v->layer();
        EXPECT_EQ(l.shadowColor, (ui::Color{230 / 255.0, 230 / 255.0, 230 / 255.0, 1})) << c.what;
        EXPECT_FALSE(l.masksToBounds) << c.what;
        EXPECT_EQ(l.cornerRadius, c.corner) << c.what;
        EXPECT_EQ(l.shadowRadius, c.radius) << c.what;
        EXPECT_EQ(l.shadowOffset, c.offset) << c.what;
        EXPECT_EQ(l.shadowOpacity, 0.9) << c.what;
        // Grey just outside the edges, nothing far away.
        const ui::Picture p = ui::renderView(*parent, 1);
        EXPECT_GT(alphaAt(p, 40, 61), 0u) << c.what;
        EXPECT_GT(alphaAt(p, 18, 40), 0u) << c.what;
        EXPECT_EQ(alphaAt(p, 2, 2), 0u) << c.what;
        const uint32_t px = p.at(40, 61);
        EXPECT_EQ((px >> 24) & 0xFF, (px >> 8) & 0xFF) << c.what;  // grey: red = blue
    }
}

TEST_F(ViewLayersTest, TimerPauseResumeAndResumeAfter) {
    std::vector<double> fires;
    auto seconds = [&] { return std::chrono::duration<double>(driver.now().time_since_epoch()).count(); };
    const double start = seconds();
    auto timer = sdk::scheduledBlockTimerWithTimeInterval(1.0, true,
                                                          [&](port::Timer&) { fires.push_back(seconds() - start); });
    driver.advance(1500ms);  // fires at 1
    sdk::pause(*timer);
    driver.advance(2000ms);  // 3.5: nothing while paused
    EXPECT_TRUE(timer->isValid());
    sdk::resume(*timer);  // fires on the next pass, then every second
    driver.advance(1200ms);  // 4.7
    sdk::resumeWithTimeInterval(*timer, 2.0);
    driver.advance(2500ms);  // 7.2: fires at 6.7
    const std::vector<double> want = {1.0, 3.5, 4.5, 6.7};
    ASSERT_EQ(fires.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(fires[i], want[i], 1e-6) << i;

    timer->invalidate();
    const auto date = timer->fireDate();
    sdk::pause(*timer);
    sdk::resume(*timer);
    sdk::resumeWithTimeInterval(*timer, 1);
    EXPECT_EQ(timer->fireDate(), date);
    driver.advance(3000ms);
    EXPECT_EQ(fires.size(), want.size());

    // A one-shot timer that holds no reference to its caller.
    int once = 0;
    auto single = sdk::scheduledBlockTimerWithTimeInterval(0.5, false, [&](port::Timer&) { ++once; });
    driver.advance(2000ms);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single->isValid());
}

}  // namespace
}  // namespace velto::test
