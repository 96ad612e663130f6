// The loading indicator: nothing shows before show; the ring's nine dots on a circle of
// radius 40 in a 100 x 100 view, each shrinking 0.7 / 9 s after the one before (pixels read at
// known times on the virtual clock); the caption's dots cycle three, two, one every 0.2 s after
// three for 0.4 s; dismiss stops everything and lets the ring go.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "channel_sdk/ui/qn_progress_dp.h"
#include "port/ui/core/drawing.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using ui::Rect;
using namespace std::chrono_literals;

class ProgressTest : public UiTest {};

// Whether the pixel at the point (in points, picture at scale 1) is painted.
bool painted(const ui::Picture& p, double x, double y) { return (p.at(int(x), int(y)) & 0xFF) > 0x40; }

TEST_F(ProgressTest, RingDotsShrinkInTurnAroundTheCircle) {
    auto dp = std::make_shared<sdk::QNProgressDP>(Rect(0, 0, 100, 100));
    ASSERT_NE(dp->replayer(), nullptr);
    ASSERT_NE(dp->dotLayer(), nullptr);
    EXPECT_EQ(dp->replayer()->instanceCount, 9);
    EXPECT_EQ(dp->replayer()->frame(), Rect(0, 0, 100, 100));
    EXPECT_EQ(dp->dotLayer()->bounds(), Rect(0, 0, 13, 13));
    // Built, nothing shows.
    ui::Picture before = ui::renderView(*dp, 1);
    for (int k = 0; k < 9; ++k) {
        const double a = k * 40 * M_PI / 180;
        EXPECT_FALSE(painted(before, 50 + 40 * std::sin(a), 50 - 40 * std::cos(a))) << k;
    }
    dp->show();
    const double d = double(0.7f) / 9, period = double(0.7f);
    driver.advance(std::chrono::milliseconds(735));
    const double t = 0.735;
    ui::Picture p = ui::renderView(*dp, 1);
    for (int k = 0; k < 9; ++k) {
        // Each copy k started k·d late; it shrinks from 1 to 0 over each period (ease in-out).
        const double since = t - k * d;
        const double progress = std::fmod(since, period) / period;
        const double scale = 1 - ui::applyTiming(ui::TimingFunction::easeInEaseOut, progress);
        const double a = k * 40 * M_PI / 180;
        const double x = 50 + 40 * std::sin(a), y = 50 - 40 * std::cos(a);
        if (scale > 0.4) EXPECT_TRUE(painted(p, x, y)) << "dot " << k << " scale " << scale;
        if (scale < 0.05) EXPECT_FALSE(painted(p, x, y)) << "dot " << k << " scale " << scale;
    }
    EXPECT_FALSE(painted(p, 50, 50));  // nothing at the centre
    // Grey dots.
    const uint32_t px = p.at(50, 10);
    for (int shift : {24, 16, 8}) EXPECT_NEAR(double((px >> shift) & 0xFF), 127.5, 1.5) << std::hex << px;
}

TEST_F(ProgressTest, AViewTwentyHighPutsTheDotsOnTheCentre) {
    auto dp = std::make_shared<sdk::QNProgressDP>(Rect(0, 0, 100, 20));
    dp->show();
    driver.advance(10ms);
    ui::Picture p = ui::renderView(*dp, 1);
    EXPECT_TRUE(painted(p, 50, 10));
    EXPECT_FALSE(painted(p, 50, 0.5 + 10 + 8));
}

TEST_F(ProgressTest, CaptionCyclesAndDismissStopsEverything) {
    auto dp = std::make_shared<sdk::QNProgressDP>(Rect(0, 0, 100, 100));
    dp->showWithTitle("加载中");
    auto label = dp->label();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(dp->title(), "加载中");
    EXPECT_EQ(label->frame().origin.y, 108);
    EXPECT_DOUBLE_EQ(label->center().x, 50);
    EXPECT_EQ(label->font()->pointSize(), 15);
    const ui::Size size = label->frame().size;
    struct Step {
        int ms;
        const char* text;
    };
    const Step steps[] = {{0, "加载中..."},   {200, "加载中..."}, {400, "加载中.."}, {600, "加载中."},
                          {800, "加载中..."}, {1000, "加载中.."}, {1190, "加载中.."}};
    int now = 0;
    for (const Step& s : steps) {
        driver.advance(std::chrono::milliseconds(s.ms - now));
        now = s.ms;
        EXPECT_EQ(label->text(), s.text) << s.ms << " ms";
        EXPECT_EQ(label->frame().size, size) << "not measured again";
    }
    auto timer = dp->timer();
    ASSERT_NE(timer, nullptr);
    dp->dismiss();
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(dp->timer(), nullptr);
    EXPECT_EQ(label->superview(), nullptr);
    EXPECT_EQ(dp->replayer(), nullptr);  // the layer tree held the ring alone
    EXPECT_EQ(dp->dotLayer(), nullptr);
    const std::string last = label->text();
    driver.advance(1000ms);
    EXPECT_EQ(label->text(), last);
    dp->show();  // nothing left to animate
    ui::Picture p = ui::renderView(*dp, 1);
    EXPECT_FALSE(painted(p, 50, 10));
}

TEST_F(ProgressTest, AnIndicatorReleasedWhileItsCaptionRunsStopsItsTimer) {
    std::shared_ptr<port::Timer> timer;
    {
        auto dp = std::make_shared<sdk::QNProgressDP>(Rect(0, 0, 100, 100));
        dp->showWithTitle("x");
        timer = dp->timer();
    }
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isValid());
    driver.advance(500ms);  // no tick reaches the released view
}

}  // namespace
}  // namespace velto::test
