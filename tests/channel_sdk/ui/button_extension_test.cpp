// The kit's button helpers on port/ui's buttons: the inset styles applied from a button's own
// image and title, per-state colour backgrounds in pixels, and the bar item.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "channel_sdk/ui/button_extension.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_extension.h"
#include "port/ui/core/bar_items.h"
#include "port/ui/core/drawing.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using ui::EdgeInsets;
using ui::Rect;

// Checks the helpers by their results: insets against what imageTitleInsets gives for the same
// sizes, backgrounds by one rendered pixel, the bar item by its frame and tap count. Each test
// builds its own buttons or items. The fixture adds nothing to UiTest.
class ButtonTextTest : public UiTest {};

TEST_F(ButtonTextTest, InsetStylesReadTheButtonsImageAndTitle) {
    for (int64_t style : {0, 1, 2, 3, 7}) {
        ui::Button b(ui::ButtonType::Custom, Rect(0, 0, 120, 80));
        b.setImage(ui::Image::fromPixels(40, 20, std::vector<uint8_t>(40 * 20 * 4, 255), 2));
        b.setTitle("标题");
        b.layoutIfNeeded();
        // Both sizes are taken before the helper sets any insets, so the expected values come from
        // the untouched layout.
        const ui::Size image = b.imageRect().size, title = b.titleSize();
        sdk::layoutButtonWithEdgeInsetsStyle(b, style, 6);
        const sdk::ImageTitleInsets want = sdk::imageTitleInsets(style, image, title, 6);
        EXPECT_EQ(b.titleEdgeInsets(), want.title) << style;
        EXPECT_EQ(b.imageEdgeInsets(), want.image) << style;
        // The + 1 lets the two edges overlap by less than one point.
        if (style == 0) {
            // The image ends up above the title.
            EXPECT_LT(b.imageRect().maxY(), b.titleRect().minY() + 1) << ui::toString(b.imageRect());
        }
        // 7 stands for a style with no layout of its own: both insets must stay zero.
        if (style == 7) EXPECT_TRUE(b.titleEdgeInsets().isZero() && b.imageEdgeInsets().isZero());
    }
}

TEST_F(ButtonTextTest, ColourBackgroundsFollowTheState) {
    auto b = std::make_shared<ui::Button>(ui::ButtonType::Custom, Rect(0, 0, 40, 20));
    sdk::setBackgroundColorForState(*b, {1, 0, 0, 1}, ui::ControlState::Normal);
    sdk::setBackgroundColorForState(*b, {0, 0, 1, 1}, ui::ControlState::Highlighted);
    // Pixels read as red, green, blue, alpha from the high byte down, so opaque red is 0xFF0000FF.
    EXPECT_EQ(ui::renderView(*b, 1).at(20, 10), 0xFF0000FFu);
    b->setHighlighted(true);
    EXPECT_EQ(ui::renderView(*b, 1).at(20, 10), 0x0000FFFFu);
}

TEST_F(ButtonTextTest, BarItemSizedByItsImageOrTheGivenSize) {
    int taps = 0;
    auto item = sdk::itemWithTarget([&] { ++taps; }, "missing", "missing", {30, 20});
    ASSERT_NE(item->customView, nullptr);
    EXPECT_EQ(item->customView->frame(), Rect(0, 0, 30, 20));
    // The cast to a reference throws if the custom view is not a control, which fails the test.
    dynamic_cast<ui::Control&>(*item->customView).sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(taps, 1);
    // A zero width rules out the given size, so its height of 20 is dropped too.
    auto unsized = sdk::itemWithTarget({}, "missing", "missing", {0, 20});
    EXPECT_EQ(unsized->customView->frame(), Rect(0, 0, 0, 0));  // no image: nothing to size by
}

}  // namespace
}  // namespace velto::test
