// The screen adapter: the examples of its design as a table (view = canvas x scale + offset,
// style sizes, transforms), the view metrics, and the view refit a rotation posts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "runtime/core/util/async_task.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto::test {
namespace {

using SA = ScreenAdapter;

// Checks how canvas size, page style and view metrics combine into scales, offsets and view
// rectangles. The adapter is static, so what a setter stores lasts until it is overwritten or
// reset, and the tables below depend on one or the other between rows. A row runs its setters
// first and reads the results afterwards, so it tests the combined outcome and not a single
// setter. A rotation takes a longer path: it is posted to the task pool and reaches the refit
// callback on a drain. Teardown destroys the pool even after tests that never created one.
class ScreenAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { SA::reset(nullptr); }
    void TearDown() override {
        SA::reset(nullptr);
        AsyncTaskPool::destroy();
    }
};

// Scales are view pixels per canvas pixel and offsets are view pixels, while the style sizes are
// in points.
struct Expected {
    float scaleX, scaleY, offsetX, offsetY, styleWidth, styleHeight;
};

struct Example {
    const char* name;
    // A function rather than stored values, because the order of the setter calls is part of what
    // a row tests.
    std::function<void()> steps;
    Expected expected;
};

TEST_F(ScreenAdapterTest, ExamplesMapCanvasPixelsToViewPixels) {
    // A 320 x 568 point view at content scale 2, the usual phone in these examples.
    auto phone = [] { SA::setViewMetrics(2, 320, 568); };
    auto canvas = [](int w, int h) {
        SA::setCanvasWidth(w);
        SA::setCanvasHeight(h);
    };
    // Per axis, the scale is (view pixels / canvas pixels) x (style points / view points). The
    // first row gives 640 / 640 x 320 / 320 = 1.
    const std::vector<Example> examples = {
        {"canvas styled to fill the view",
         [&] {
             phone();
             canvas(640, 1136);
             SA::setStyleWidth(320);
             SA::setStyleHeight(568);
         },
         {1, 1, 0, 0, 320, 568}},
        {"canvas styled to half size at (10, 20)",
         [&] {
             phone();
             canvas(640, 1136);
             // Half the view's 320 points, so the scale is 640 / 640 x 160 / 320 = 0.5. The
             // position of 10 and 20 points becomes 20 and 40 pixels at content scale 2.
             SA::setStyleWidth(160);
             SA::setStyleHeight(284);
             SA::setStyleLeft(10);
             SA::setStyleTop(20);
         },
         {0.5f, 0.5f, 20, 40, 160, 284}},
        {"no style yet: the canvas fills its own size in points",
         [&] {
             phone();
             // With no style set, the style takes the canvas's numbers as points: 300 pixels
             // become 300 points, or 600 view pixels, hence scale 2.
             canvas(300, 200);
         },
         {2, 2, 0, 0, 300, 200}},
        {"a set style width survives a canvas resize; only the scale changes",
         [&] {
             phone();
             canvas(640, 1136);
             SA::setStyleWidth(320);
             // The width was styled and stays 320, so its scale becomes 640 / 320 x 320 / 320 = 2.
             // The height was never styled and follows the canvas at 1136.
             SA::setCanvasWidth(320);
         },
         {2, 2, 0, 0, 320, 1136}},
        {"negative style sizes are stored positive",
         [&] {
             phone();
             canvas(640, 1136);
             SA::setStyleWidth(-300);
             SA::setStyleHeight(-568);
         },
         {300.0f / 320.0f, 1, 0, 0, 300, 568}},
        {"an axis-aligned transform sets the style size and is remembered",
         [&] {
             phone();
             canvas(100, 100);
             // The style becomes canvas size times the diagonal: 200 x 50 here.
             SA::setStyleTransform(2, 0, 0, 0.5f, 0, 0);
             // The factor of 2 is applied again to the new width, giving a style of 600, while the
             // height stays at 50. The scales come to 640 / 300 x 600 / 320 = 4 and 1136 / 100 x
             // 50 / 568 = 1.
             SA::setCanvasWidth(300);
         },
         {(640.0f / 300) * 600 / 320, (1136.0f / 100) * 50 / 568, 0, 0, 600, 50}},
        {"the transform's translation adds to the style position, in points",
         [&] {
             phone();
             canvas(320, 568);
             SA::setStyleLeft(10);
             SA::setStyleTop(4);
             // The translation is added before the conversion to pixels: (10 + 5) x 2 = 30 and (4
             // + 6) x 2 = 20.
             SA::setStyleTransform(1, 0, 0, 1, 5, 6);
         },
         {2, 2, 30, 20, 320, 568}},
        {"a canvas of zero width has scale 1",
         [&] {
             phone();
             // A zero width cannot be divided by. Both axes fall back to 1, even though the height
             // alone would give 2.
             canvas(0, 100);
         },
         {1, 1, 0, 0, 0, 100}},
        {"nothing set since the reset: nothing derived",
         [] { SA::update(); },
         {1, 1, 0, 0, 0, 0}},
        {"a canvas nobody sized is shown at its own size",
         [&] {
             phone();
             SA::adoptCanvasSize(300, 150);
         },
         {2, 2, 0, 0, 300, 150}},
        {"a size the page gives after the adopted one takes over, style too",
         [&] {
             phone();
             SA::adoptCanvasSize(300, 150);
             canvas(640, 1136);
             // The page has given a size by now, so this second adoption must change nothing.
             SA::adoptCanvasSize(300, 150);
         },
         {2, 2, 0, 0, 640, 1136}},
        {"a size the page gave first is kept",
         [&] {
             phone();
             canvas(640, 1136);
             SA::adoptCanvasSize(300, 150);
         },
         {2, 2, 0, 0, 640, 1136}},
        {"a style the page set is kept; the canvas size is adopted under it",
         [&] {
             phone();
             SA::setStyleWidth(320);
             // The width keeps its style of 320 over 160 canvas pixels, giving 4; the unstyled
             // height follows the adopted 568, giving 2.
             SA::adoptCanvasSize(160, 568);
         },
         {4, 2, 0, 0, 320, 568}},
        {"a canvas sized before the view: no infinities",
         [&] { canvas(100, 50); },
         {1, 1, 0, 0, 100, 50}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        // Without this, a style or transform from one row would carry over into the next.
        SA::reset(nullptr);
        e.steps();
        EXPECT_FLOAT_EQ(SA::getScaleX(), e.expected.scaleX);
        EXPECT_FLOAT_EQ(SA::getScaleY(), e.expected.scaleY);
        EXPECT_FLOAT_EQ(SA::getOffsetX(), e.expected.offsetX);
        EXPECT_FLOAT_EQ(SA::getOffsetY(), e.expected.offsetY);
        EXPECT_EQ(SA::getStyleWidth(), e.expected.styleWidth);
        EXPECT_EQ(SA::getStyleHeight(), e.expected.styleHeight);
    }
}

// Rectangles in canvas GL pixels (rows up from the canvas's bottom) to view GL pixels (rows up
// from the view's bottom): the style's top counts down from the view's top, so a canvas styled
// at top t with height h has its bottom edge (view height - t - h) points up.
TEST_F(ScreenAdapterTest, CanvasRectanglesLandWhereTheStylePutsTheCanvas) {
    struct Case {
        const char* name;
        std::function<void()> steps;
        // Left, bottom, width and height in canvas pixels; the conversion overwrites it with the
        // view rectangle.
        int32_t rect[4];
        int32_t expected[4];
    } cases[] = {
        {"canvas styled to fill the view",
         [] {
             SA::setViewMetrics(2, 320, 568);
             SA::setCanvasWidth(640), SA::setCanvasHeight(1136);
             SA::setStyleWidth(320), SA::setStyleHeight(568);
         },
         {0, 0, 640, 1136},
         {0, 0, 640, 1136}},
        {"half size at (10, 20): 264 points below it",
         [] {
             SA::setViewMetrics(2, 320, 568);
             SA::setCanvasWidth(640), SA::setCanvasHeight(1136);
             SA::setStyleWidth(160), SA::setStyleHeight(284);
             // The bottom edge is 568 - 20 - 284 = 264 points up, which is 528 pixels at content
             // scale 2.
             SA::setStyleLeft(10), SA::setStyleTop(20);
         },
         {0, 0, 640, 1136},
         {20, 528, 320, 568}},
        {"a box inside it is scaled from the canvas's bottom edge",
         [] {
             SA::setViewMetrics(2, 320, 568);
             SA::setCanvasWidth(640), SA::setCanvasHeight(1136);
             SA::setStyleWidth(160), SA::setStyleHeight(284);
             // The box's corner is scaled and then shifted: 100 x 0.5 + 20 = 70 and 200 x 0.5 +
             // 528 = 628. Its size is only scaled, to 20 x 30.
             SA::setStyleLeft(10), SA::setStyleTop(20);
         },
         {100, 200, 40, 60},
         {70, 628, 20, 30}},
        {"a transform's ty moves it down like the top does",
         [] {
             SA::setViewMetrics(2, 320, 568);
             SA::setCanvasWidth(640), SA::setCanvasHeight(1136);
             // The style comes to 320 x 568, as tall as the view, so moving it down by 10 points
             // puts its bottom at -10 points, or -20 pixels. Negative positions are kept, not
             // clamped.
             SA::setStyleTransform(0.5f, 0, 0, 0.5f, 0, 10);
         },
         {0, 0, 640, 1136},
         {0, -20, 640, 1136}},
        {"an unscaled canvas of no width sits at its top",
         [] {
             SA::setViewMetrics(1, 100, 100);
             SA::setCanvasWidth(0), SA::setCanvasHeight(40);
             // The scale is 1 because of the zero width, and the bottom edge is 100 - 10 - 40 = 50
             // up.
             SA::setStyleTop(10);
         },
         {0, 0, 0, 40},
         {0, 50, 0, 40}},
        {"a canvas sized before the view: unchanged",
         [] { SA::setCanvasWidth(100), SA::setCanvasHeight(50); },
         {1, 2, 3, 4},
         {1, 2, 3, 4}},
    };
    // Not const, because the conversion writes into the row's own rectangle.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SA::reset(nullptr);
        c.steps();
        SA::canvasRectToView(c.rect);
        EXPECT_EQ(std::vector<int32_t>(c.rect, c.rect + 4),
                  std::vector<int32_t>(c.expected, c.expected + 4));
    }
}

TEST_F(ScreenAdapterTest, ViewMetricsDivideThePixelSizeBack) {
    struct Case {
        double scale, w, h;
        int32_t pixelW, pixelH, pointW, pointH;
    };
    // Both steps drop the fraction: 375.5 x 3 = 1126.5 is stored as 1126 pixels, and 1126 / 3 =
    // 375.33 reads back as 375 points.
    const Case cases[] = {
        {2, 320, 568, 640, 1136, 320, 568},
        {3, 375.5, 667.3, 1126, 2001, 375, 667},
        {1, 1024, 768, 1024, 768, 1024, 768},
    };
    for (const Case& c : cases) {
        SA::setViewMetrics(c.scale, c.w, c.h);
        EXPECT_EQ(SA::getViewPixelWidth(), c.pixelW);
        EXPECT_EQ(SA::getViewPixelHeight(), c.pixelH);
        EXPECT_EQ(SA::getWindowInnerWidth(), c.pointW);
        EXPECT_EQ(SA::getWindowInnerHeight(), c.pointH);
        EXPECT_FLOAT_EQ(SA::getContentScale(), float(c.scale));
    }
}

TEST_F(ScreenAdapterTest, RotationStoresNothingAndRefitsTheViewOnALaterDrain) {
    // The rotation posts its refit to this pool, so the pool has to exist before the transform is
    // set.
    ASSERT_TRUE(AsyncTaskPool::create());
    std::vector<std::pair<int32_t, int32_t>> refits;
    // The callback refers to this function's local vector, so the drain has to happen before the
    // body ends.
    SA::reset(nullptr, [&](int32_t w, int32_t h) { refits.emplace_back(w, h); });
    SA::setViewMetrics(2, 320, 568);
    SA::setCanvasWidth(100);
    SA::setCanvasHeight(100);
    // A quarter turn: the diagonal is zero, so using it as a scale would shrink the style to
    // nothing.
    SA::setStyleTransform(0, 1, -1, 0, 0, 0);
    EXPECT_TRUE(refits.empty());  // never inside the call that asked
    EXPECT_EQ(SA::getStyleWidth(), 100);
    EXPECT_FLOAT_EQ(SA::getScaleX(), 2);
    AsyncTaskPool::drainMainThread();
    // One refit, given the view's size in points and not its 640 x 1136 pixels.
    EXPECT_EQ(refits, (std::vector<std::pair<int32_t, int32_t>>{{320, 568}}));
    // Still not remembered: the canvas size alone sets the style again.
    SA::setCanvasWidth(50);
    EXPECT_EQ(SA::getStyleWidth(), 100);
}

TEST_F(ScreenAdapterTest, CanvasScaleScreenRecordAndTheResetBoundary) {
    SA::setCanvasScale(9, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(SA::getCanvasScaleX(), 0.5f);
    EXPECT_FLOAT_EQ(SA::getCanvasScaleY(), 0.25f);
    SA::setPhysicalScreenSize(375, 812);
    SA::setCutout(true, 44);
    SA::setViewMetrics(3, 375, 812);
    EXPECT_FLOAT_EQ(SA::getContentScale(), 3);  // what getDevicePixelRatio returns
    SA::reset(nullptr);
    // The reset clears the canvas geometry but not what the root view recorded.
    EXPECT_FLOAT_EQ(SA::getCanvasScaleX(), 1);
    EXPECT_FLOAT_EQ(SA::getContentScale(), 1);
    EXPECT_EQ(SA::getCanvasWidth(), 1);
    EXPECT_FLOAT_EQ(SA::getPhysicalScreenHeight(), 812);
    EXPECT_TRUE(SA::hasCutout());
    EXPECT_FLOAT_EQ(SA::getCutoutHeight(), 44);
    EXPECT_FLOAT_EQ(SA::getCutoutWidth(), 0);
    // The reset keeps these records, so they are cleared by hand or later tests would see them.
    SA::setCutout(false, 0);
    SA::setPhysicalScreenSize(0, 0);
}

TEST_F(ScreenAdapterTest, SizesFromHugeOrBrokenNumbersStayInRange) {
    struct Case {
        double in;
        int32_t out;
    };
    // Converting an out-of-range double to an integer is undefined in C++, so the adapter has to
    // clamp first. Fractions are cut towards zero, so -2.7 gives -2 and not -3.
    const Case cases[] = {
        {std::nan(""), 0},
        {-2.7, -2},
        {2.7, 2},
        {1e20, std::numeric_limits<int32_t>::max()},
        {-1e20, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(SA::truncToInt(c.in), c.out) << c.in;
    SA::setViewMetrics(1, 100, 100);
    // The smallest int32 has no positive counterpart: 2147483648 is one more than the largest
    // value, so making it positive has to end at the maximum.
    SA::setStyleWidth(std::numeric_limits<int32_t>::min());
    // Both sides are compared as floats, since float cannot hold 2147483647 exactly and rounds it
    // up to 2147483648.
    EXPECT_EQ(SA::getStyleWidth(), float(std::numeric_limits<int32_t>::max()));
    SA::setCanvasWidth(10);
    // 10 x 1e30 is far beyond an int32, so the style size is held at the maximum.
    SA::setStyleTransform(1e30f, 0, 0, 1, 0, 0);
    EXPECT_EQ(SA::getStyleWidth(), float(std::numeric_limits<int32_t>::max()));
}

}  // namespace
}  // namespace velto::test
