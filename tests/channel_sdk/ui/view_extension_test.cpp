// The kit's view helpers on a 375 x 667 @2x phone: frame accessors that keep the other
// components, the screen-size table, the inset styles, the touch insets of EKButton, the
// separators of EKSlideLineButton at every position, the largest scroll offset, the inset
// rectangle, and the measures (sizes from port/text: line heights of the system font).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/ek_button.h"
#include "channel_sdk/ui/text_measure.h"
#include "channel_sdk/ui/view_extension.h"
#include "port/ui/views/label.h"
#include "port/ui/views/scroll_view.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using ui::EdgeInsets;
using ui::Point;
using ui::Rect;
using ui::Size;

// Checks frame, inset, touch, separator, scroll and text helpers against figures worked out by
// hand, and takes text expectations from the font itself so that they hold whatever its metrics
// are. The fixture adds nothing to UiTest, whose 375 x 667 @2x screen supplies the half-point
// pixel and the size kind expected below. Where a test keeps one button through a table of cases,
// each case also checks that the state of the case before it was replaced.
class ViewExtensionTest : public UiTest {};

TEST_F(ViewExtensionTest, FrameSettersKeepTheOtherComponents) {
    struct Case {
        const char* what;
        std::function<void(ui::View&)> change;
        Rect want;
    };
    // The edge and centre setters move the view and leave its size alone. From 10, 20, 30, 40, a
    // right edge of 100 puts x at 100 - 30 = 70, a bottom of 100 puts y at 100 - 40 = 60, and a
    // centre of 50 gives x = 50 - 15 = 35 and y = 50 - 20 = 30.
    const std::vector<Case> cases = {
        {"setX", [](ui::View& v) { sdk::setX(v, 1); }, {1, 20, 30, 40}},
        {"setLeft", [](ui::View& v) { sdk::setLeft(v, 2); }, {2, 20, 30, 40}},
        {"setY", [](ui::View& v) { sdk::setY(v, 3); }, {10, 3, 30, 40}},
        {"setTop", [](ui::View& v) { sdk::setTop(v, 4); }, {10, 4, 30, 40}},
        {"setWidth", [](ui::View& v) { sdk::setWidth(v, 5); }, {10, 20, 5, 40}},
        {"setHeight", [](ui::View& v) { sdk::setHeight(v, 6); }, {10, 20, 30, 6}},
        {"setSize", [](ui::View& v) { sdk::setSize(v, {7, 8}); }, {10, 20, 7, 8}},
        {"setOrigin", [](ui::View& v) { sdk::setOrigin(v, {9, 11}); }, {9, 11, 30, 40}},
        {"setRight", [](ui::View& v) { sdk::setRight(v, 100); }, {70, 20, 30, 40}},
        {"setBottom", [](ui::View& v) { sdk::setBottom(v, 100); }, {10, 60, 30, 40}},
        {"setCenterX", [](ui::View& v) { sdk::setCenterX(v, 50); }, {35, 20, 30, 40}},
        {"setCenterY", [](ui::View& v) { sdk::setCenterY(v, 50); }, {10, 30, 30, 40}},
    };
    for (const Case& c : cases) {
        // A fresh view per case, so that one setter's change cannot leak into the next
        // expectation.
        ui::View v(Rect{10, 20, 30, 40});
        c.change(v);
        EXPECT_EQ(v.frame(), c.want) << c.what;
    }
    ui::View v(Rect{10, 20, 30, 40});
    EXPECT_EQ(sdk::right(v), 40);
    EXPECT_EQ(sdk::bottom(v), 60);
    EXPECT_EQ(sdk::centerX(v), 25);
    EXPECT_EQ(sdk::centerY(v), 40);
    EXPECT_EQ(sdk::size(v), (Size{30, 40}));
    EXPECT_EQ(sdk::origin(v), (Point{10, 20}));
    EXPECT_EQ(sdk::left(v), 10);
    EXPECT_EQ(sdk::top(v), 20);
}

// The border leaves clipping off while the corner radius turns it on, so the clipping flag has to
// be read between the two calls.
TEST_F(ViewExtensionTest, LayerBorderAndCornerRadius) {
    ui::View v(Rect{0, 0, 40, 40});
    sdk::setLayerBorderWidth(v, 2, {1, 0, 0, 1});
    EXPECT_EQ(v.layer().borderWidth, 2);
    EXPECT_EQ(v.layer().borderColor, (ui::Color{1, 0, 0, 1}));
    EXPECT_FALSE(v.clipsToBounds());
    sdk::setLayerCornerRadius(v, 8);
    EXPECT_EQ(v.layer().cornerRadius, 8);
    EXPECT_TRUE(v.clipsToBounds());
}

TEST_F(ViewExtensionTest, PhysicalSizeKindInEitherOrientation) {
    struct Case {
        double w, h;
        int64_t kind;
    };
    // Sides match in either order but exactly: 812.5 is half a point off the 812 entry and gives
    // -1, as does any size outside the table, zero included.
    const Case cases[] = {{320, 480, 0}, {480, 320, 0}, {320, 568, 1}, {375, 667, 2}, {667, 375, 2},
                          {414, 736, 3}, {375, 812, 4}, {812, 375, 4}, {414, 896, -1}, {375, 812.5, -1},
                          {0, 0, -1},    {768, 1024, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(sdk::physicalSizeKind(Rect{0, 0, c.w, c.h}), c.kind) << c.w << " x " << c.h;
    // The fixture's phone is 375 x 667 @2x; both values stay what the first use saw.
    EXPECT_EQ(sdk::physicalSizeKind(), 2);
    EXPECT_FALSE(sdk::ek_isIPhoneX());
    // One pixel on the @2x screen is 1 / 2 = 0.5 points; the separator frames further down rest on
    // the same value.
    EXPECT_EQ(sdk::EKOnePixelWidth(), 0.5);
}

TEST_F(ViewExtensionTest, ImageTitleInsetStyles) {
    const Size image{20, 10}, title{40, 16};
    struct Case {
        int64_t style;
        EdgeInsets title, image;
    };
    // Insets read top, left, bottom, right. The gap of 6 is shared, 3 to each side: in style 0 the
    // title's bottom is -(10 + 3) = -13 and the image's top is -(16 + 3) = -19, each cancelling
    // the other part's height. Style 3 swaps the two sideways, the title by 20 + 3 = 23 and the
    // image by 40 + 3 = 43. Styles outside 0 to 3 leave both insets at zero.
    const Case cases[] = {
        {0, {0, -20, -13, 0}, {-19, 0, 0, -40}},
        {1, {0, 3, 0, -3}, {0, -3, 0, 3}},
        {2, {-13, -20, 0, 0}, {0, 0, -19, -40}},
        {3, {0, -23, 0, 23}, {0, 43, 0, -43}},
        {7, {}, {}},
        {-1, {}, {}},
    };
    for (const Case& c : cases) {
        const sdk::ImageTitleInsets got = sdk::imageTitleInsets(c.style, image, title, 6);
        EXPECT_EQ(got.title, c.title) << "style " << c.style;
        EXPECT_EQ(got.image, c.image) << "style " << c.style;
    }
    // Interface-file buttons: image above the title with a 5-point gap.
    const sdk::ImageTitleInsets above = sdk::imageAboveTitleInsets(image, title);
    // Here the whole 5-point gap goes into both insets instead of being halved: 10 + 5 = 15 for
    // the title and 16 + 5 = 21 for the image.
    EXPECT_EQ(above.title, (EdgeInsets{0, -20, -15, 0}));
    EXPECT_EQ(above.image, (EdgeInsets{-21, 0, 0, -40}));
}

TEST_F(ViewExtensionTest, EKButtonTouchInsetsWidenAndTheBoundsStillCount) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 375, 667));
    window->makeKeyAndVisible();
    auto button = std::make_shared<sdk::EKButton>(ui::ButtonType::Custom, Rect{100, 100, 40, 40});
    window->addSubview(button);
    struct Case {
        EdgeInsets insets;
        Point p;  // in the button's points
        bool inside;
    };
    // Negative insets grow the touch area: -10 on a 40-point side accepts from -10 up to, but not
    // including, 50. Positive insets do not shrink it, since a point within the bounds still
    // counts. Each edge stands alone, so widening the top does nothing for a point off the left.
    const Case cases[] = {
        {{-10, -10, -10, -10}, {-8, 20}, true},
        {{-10, -10, -10, -10}, {-12, 20}, false},
        {{-10, -10, -10, -10}, {48, 20}, true},
        {{-10, -10, -10, -10}, {20, 49}, true},
        {{-10, -10, -10, -10}, {20, 50}, false},  // the far edge is outside, as for bounds
        {{-10, 0, 0, 0}, {20, -5}, true},
        {{-10, 0, 0, 0}, {-5, 20}, false},
        {{5, 5, 5, 5}, {2, 2}, true},  // inside the bounds: the inherited answer
        {{}, {41, 20}, false},
    };
    for (const Case& c : cases) {
        button->setTouchInsets(c.insets);
        EXPECT_EQ(button->pointInside(c.p, nullptr), c.inside)
            << ui::toString(c.insets) << " " << ui::toString(c.p);
    }
    // Hit-testing from the window goes through it.
    button->setTouchInsets({-10, -10, -10, -10});
    // In the button's points, window x 92 is 92 - 100 = -8, inside the widened area, and 88 is
    // -12, outside it.
    EXPECT_EQ(window->hitTest({92, 120}, nullptr), button.get());
    EXPECT_NE(window->hitTest({88, 120}, nullptr), button.get());
    EXPECT_NE(ui::dumpViewTree(*window).find("EKButton"), std::string::npos);
}

// Positions 1, 2 and 3 give a left line, a right line and both; 0 and the unknown 9 give none. The
// right line starts one pixel in from the edge, 80 - 0.5 = 79.5, and the top is (40 - 22) / 2 = 9.
TEST_F(ViewExtensionTest, SlideLineButtonSeparatorsAtEveryPosition) {
    struct Case {
        uint64_t position;
        std::vector<Rect> lines;
    };
    // 0.5 is one pixel at @2x; lines are 22 high, centred in 40.
    const Case cases[] = {
        {0, {}},
        {1, {{0, 9, 0.5, 22}}},
        {2, {{79.5, 9, 0.5, 22}}},
        {3, {{0, 9, 0.5, 22}, {79.5, 9, 0.5, 22}}},
        {9, {}},
    };
    // One button serves all the cases, so going from position 3 to 9 also proves that two existing
    // lines are taken away.
    auto button = std::make_shared<sdk::EKSlideLineButton>(ui::ButtonType::Custom, Rect{0, 0, 80, 40});
    button->setLineColor({0, 1, 0, 1});
    for (const Case& c : cases) {
        button->setLinePosition(c.position);
        button->layoutIfNeeded();
        ASSERT_EQ(button->lineViews().size(), c.lines.size()) << c.position;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(button->lineViews()[i]->frame(), c.lines[i]) << c.position;
            EXPECT_EQ(button->lineViews()[i]->backgroundColor(), (ui::Color{0, 1, 0, 1}));
            EXPECT_EQ(button->lineViews()[i]->superview(), button.get());
        }
        // Only the current lines are subviews: the previous layout's are gone.
        size_t plainViews = 0;
        // Matching the exact class name keeps subviews of other classes out of the count.
        for (const auto& v : button->subviews())
            if (v->className() == "View") ++plainViews;
        EXPECT_EQ(plainViews, c.lines.size()) << c.position;
    }
    // A layout with nothing changed keeps the lines and leaves the button at rest (adding them
    // marked it once more); a changed colour or size makes new ones.
    button->setLinePosition(3);
    button->layoutIfNeeded();
    // Plain auto makes a copy of the list, so a later layout cannot change what the comparisons
    // below are made against.
    const auto before = button->lineViews();
    // Setting values equal to the current ones must not cause a rebuild; the comparison of the
    // line views is by identity, not by frame.
    button->setLinePosition(3);
    button->setLineColor({0, 1, 0, 1});
    button->layoutIfNeeded();
    EXPECT_FALSE(button->needsLayout());
    EXPECT_EQ(button->lineViews(), before);
    button->setLineColor({0, 0, 1, 1});
    EXPECT_TRUE(button->needsLayout());
    button->layoutIfNeeded();
    EXPECT_NE(button->lineViews()[0], before[0]);
    EXPECT_EQ(button->lineViews()[1]->backgroundColor(), (ui::Color{0, 0, 1, 1}));
    button->setFrame({0, 0, 100, 30});
    button->layoutIfNeeded();
    // The lines follow the new size: 100 - 0.5 = 99.5 across and (30 - 22) / 2 = 4 down.
    EXPECT_EQ(button->lineViews()[1]->frame(), (Rect{99.5, 4, 0.5, 22}));
}

TEST_F(ViewExtensionTest, MaximumContentOffsetAndInsetRectangle) {
    ui::ScrollView scroll(Rect{0, 0, 375, 667});
    scroll.setContentSize({375, 2000});
    scroll.setContentInset({64, 0, 49, 0});
    // Content height plus bottom inset less the view's height: 2000 + 49 - 667 = 1382. Across, 375
    // - 375 leaves 0.
    EXPECT_EQ(sdk::ek_maximumContentOffset(scroll), (Point{0, 1382}));
    scroll.setContentSize({100, 100});
    scroll.setContentInset({64, 10, 0, 20});
    // Content smaller than the view would give negative results such as 100 + 20 - 375, so the
    // offset stops at minus the left and top insets, its resting position.
    EXPECT_EQ(sdk::ek_maximumContentOffset(scroll), (Point{-10, -64}));

    // Left and top move the origin, and both insets of an axis come off its length: 100 - 6 - 8 =
    // 86 and 50 - 5 - 7 = 38. In the next case 10 - 12 would be negative and is held at 0, with
    // the origin still moved.
    EXPECT_EQ(sdk::EKRectInsetEdges({10, 20, 100, 50}, {5, 6, 7, 8}), (Rect{16, 25, 86, 38}));
    EXPECT_EQ(sdk::EKRectInsetEdges({10, 20, 10, 10}, {6, 6, 6, 6}), (Rect{16, 26, 0, 0}));
    EXPECT_EQ(sdk::EKRectInsetEdges({0, 0, 10, 10}, {-2, -2, -2, -2}), (Rect{-2, -2, 14, 14}));
}

TEST_F(ViewExtensionTest, HeightOfTextFollowsPortTextLines) {
    const ui::FontRef f13 = ui::Font::systemFont(13), f17 = ui::Font::systemFont(17);
    // Rounded-up multiples of the font's line height, one per line.
    auto lines = [](double h, const ui::FontRef& f) { return h / f->lineHeight(); };
    // The third argument is a font size rather than a font, and the result is rounded up once for
    // the total, not line by line.
    EXPECT_EQ(sdk::getHeightWithText("one line", 300, 13), std::ceil(f13->lineHeight()));
    EXPECT_EQ(sdk::getHeightWithText("a\nb\nc", 300, 17), std::ceil(3 * f17->lineHeight()));
    const std::string para = "the quick brown fox jumps over the lazy dog again and again";
    const size_t wrapped = f13->breakLines(para, 80).size();
    // Guards the test itself: if the paragraph fitted on one or two lines, the wrapping checks
    // below would prove little.
    ASSERT_GT(wrapped, 2u);
    EXPECT_EQ(sdk::getHeightWithText(para, 80, 13), std::ceil(double(wrapped) * f13->lineHeight()));
    EXPECT_GT(lines(sdk::getHeightWithText(para, 80, 13), f13), 2);

    struct Case {
        const char* what;
        double got, want;
    };
    // Most rows compare an odd argument with the ordinary one it is replaced by, both through the
    // same function. In the last row the long paragraph stays on one line at width 0 and the
    // newline adds the second, hence two line heights.
    const Case cases[] = {
        {"font size 0 is 13", sdk::getHeightWithText(para, 80, 0), sdk::getHeightWithText(para, 80, 13)},
        {"negative size is 13", sdk::getHeightWithText(para, 80, -4), sdk::getHeightWithText(para, 80, 13)},
        {"empty text is 无", sdk::getHeightWithText("", 80, 13), sdk::getHeightWithText("无", 80, 13)},
        {"absent text is 无", sdk::getHeightWithText(std::nullopt, 80, 13), sdk::getHeightWithText("无", 80, 13)},
        {"negative width is 0", sdk::getHeightWithText(para, -5, 13), sdk::getHeightWithText(para, 0, 13)},
        {"width 0 wraps only at breaks", sdk::getHeightWithText(para + "\nx", 0, 13),
         std::ceil(2 * f13->lineHeight())},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Shows that the font size does affect the height; without this the rows for sizes 0 and -4
    // would pass even if the size were ignored.
    EXPECT_NE(sdk::getHeightWithText(para, 80, 0), sdk::getHeightWithText(para, 80, 17));

    // The label measure of the kit: the same lines, not rounded.
    EXPECT_DOUBLE_EQ(sdk::getLabelHeightByWidth(80, para, f13), double(wrapped) * f13->lineHeight());
    // Width comes first and text second here, the reverse of the measure above.
    EXPECT_DOUBLE_EQ(sdk::getLabelHeightByWidth(300, "a\nb", f17), 2 * f17->lineHeight());
}

TEST_F(ViewExtensionTest, PriceTextGivesTheWholeFirstCharacterItsFont) {
    const ui::FontRef big = ui::Font::systemFont(20);
    struct Case {
        std::string text;
        size_t first;  // UTF-16 units in the big font
    };
    // The count is in UTF-16 units, not UTF-8 bytes: the euro sign takes three bytes but one unit,
    // while the emoji is a surrogate pair of two units that a one-unit range would cut in half.
    const Case cases[] = {{"$5", 1}, {"¥100", 1}, {"€9", 1}, {"😀9", 2}, {"x", 1}, {"", 0}};
    for (const Case& c : cases) {
        const ui::AttributedString p = sdk::getPriceAttribute(c.text, big);
        EXPECT_EQ(p.string(), c.text);
        if (c.first == 0) {
            // Empty text has no first character, so no font run may be added at all.
            EXPECT_TRUE(p.attributeRuns().empty()) << c.text;
            continue;
        }
        ui::TextRange run;
        const ui::AttributeValue* font = p.attribute(ui::kFontAttributeName, 0, &run);
        ASSERT_NE(font, nullptr) << c.text;
        EXPECT_EQ(std::get<ui::FontRef>(*font), big) << c.text;  // kept by identity
        EXPECT_EQ(run, (ui::TextRange{0, c.first})) << c.text;
        // The character after the first must carry no font of its own, so that it takes the one
        // given when measuring. Text such as "x" ends with its first character and has nothing to
        // look up.
        if (p.length() > c.first) EXPECT_EQ(p.attribute(ui::kFontAttributeName, c.first), nullptr) << c.text;
    }
    // Measured with its fonts: the big sign makes the line taller than the rest alone.
    const ui::FontRef small = ui::Font::systemFont(12);
    // Both measures use the same text and the same small fallback font, so the difference in
    // height can come from the first character's font alone.
    EXPECT_GT(ui::Label::measureAttributed(sdk::getPriceAttribute("¥100", big), *small, 0).height,
              ui::Label::measureAttributed(ui::AttributedString("¥100"), *small, 0).height);
}

}  // namespace
}  // namespace velto::test
