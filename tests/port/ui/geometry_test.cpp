/*
 * Checks rectangle, transform and inset arithmetic on plain values, with no window or view.
 * Intersections run from a table; point tests pin which edges belong to a rectangle. Transforms
 * are applied and then undone, with a slack of 1e-9 because a quarter turn goes through
 * floating-point pi.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "port/ui/base/geometry.h"

namespace velto::port::ui {
namespace {

TEST(UiGeometry, IntersectionTable) {
    struct Case {
        Rect a, b;
        Rect expected;  // null when they do not meet
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {20, 0, 5, 5}, Rect::null()},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}},      // touching edges meet with a zero side
        {{10, 10, -10, -10}, {0, 0, 5, 5}, {0, 0, 5, 5}},    // negative sizes read standardised
        {{0, 0, 10, 10}, Rect::null(), Rect::null()},
        {{0, 44, 375, 589}, {0, 0, 375, 667}, {0, 44, 375, 589}},
    };
    for (const Case& c : cases) {
        Rect r = c.a.intersection(c.b);
        // Null and empty differ: rectangles that only touch give a zero width but a real position,
        // and are compared by value.
        if (c.expected.isNull()) {
            EXPECT_TRUE(r.isNull()) << toString(c.a) << " & " << toString(c.b) << " = " << toString(r);
        } else {
            EXPECT_EQ(r, c.expected) << toString(c.a) << " & " << toString(c.b);
        }
    }
}

TEST(UiGeometry, ContainsIsHalfOpenAndEmptyContainsNothing) {
    Rect r(0, 0, 10, 20);
    EXPECT_TRUE(r.contains({0, 0}));
    EXPECT_TRUE(r.contains({9.99, 19.99}));
    EXPECT_FALSE(r.contains({10, 5}));
    EXPECT_FALSE(r.contains({5, 20}));
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains({0, 0}));
}

TEST(UiGeometry, TransformsInvertAndBoundRectangles) {
    // The rotation applies first: (10, 0) turns to (0, 10) and then moves to (100, 60). In the
    // other order it would end at (-50, 110).
    AffineTransform t = AffineTransform::rotation(std::numbers::pi / 2)
                            .concat(AffineTransform::translation(100, 50));
    Point p = t.apply(Point{10, 0});
    EXPECT_NEAR(p.x, 100, 1e-9);
    EXPECT_NEAR(p.y, 60, 1e-9);
    Point back = t.inverted().apply(p);
    EXPECT_NEAR(back.x, 10, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    // A quarter turn swaps the box's sides.
    Rect box = AffineTransform::rotation(std::numbers::pi / 2).apply(Rect(-20, -10, 40, 20));
    EXPECT_NEAR(box.width(), 20, 1e-9);
    EXPECT_NEAR(box.height(), 40, 1e-9);
    // A flat transform cannot be undone: the identity stands in, never NaNs.
    EXPECT_FALSE(AffineTransform::scale(0, 1).isInvertible());
    EXPECT_TRUE(AffineTransform::scale(0, 1).inverted().isIdentity());
}

TEST(UiGeometry, InsetsNeverGoNegative) {
    EXPECT_EQ((EdgeInsets{44, 0, 34, 0}.inset(Rect(0, 0, 375, 812))), Rect(0, 44, 375, 734));
    // The insets take 100 from a height of 60; the height stops at 0 while the top still moves
    // down by the full 50.
    EXPECT_EQ((EdgeInsets{50, 0, 50, 0}.inset(Rect(0, 0, 10, 60))), Rect(0, 50, 10, 0));
    EXPECT_EQ(toString(Rect(0, 44.5, 375, 589.125)), "(0 44.5; 375 589.125)");
}

}  // namespace
}  // namespace velto::port::ui
