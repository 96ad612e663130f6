// The kit's button and text helpers on port/ui's buttons and attributed text: the inset styles
// applied from a button's own image and title, per-state colour backgrounds in pixels, the
// interface-file image-above-title button, the bar item, the plain text behind emoji runs
// (each inserted emoji its own object), and the text-size measures from port/text.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "channel_sdk/ui/button_extension.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/text_backed_string.h"
#include "channel_sdk/ui/text_measure.h"
#include "channel_sdk/ui/view_extension.h"
#include "port/ui/bar_items.h"
#include "port/ui/drawing.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using ui::EdgeInsets;
using ui::Rect;

class ButtonTextTest : public UiTest {};

TEST_F(ButtonTextTest, InsetStylesReadTheButtonsImageAndTitle) {
    for (int64_t style : {0, 1, 2, 3, 7}) {
        ui::Button b(ui::ButtonType::Custom, Rect(0, 0, 120, 80));
        b.setImage(ui::Image::fromPixels(40, 20, std::vector<uint8_t>(40 * 20 * 4, 255), 2));
        b.setTitle("标题");
        b.layoutIfNeeded();
        const ui::Size image = b.imageRect().size, title = b.titleSize();
        sdk::layoutButtonWithEdgeInsetsStyle(b, style, 6);
        const sdk::ImageTitleInsets want = sdk::imageTitleInsets(style, image, title, 6);
        EXPECT_EQ(b.titleEdgeInsets(), want.title) << style;
        EXPECT_EQ(b.imageEdgeInsets(), want.image) << style;
        if (style == 0) {
            // The image ends up above the title.
            EXPECT_LT(b.imageRect().maxY(), b.titleRect().minY() + 1) << ui::toString(b.imageRect());
        }
        if (style == 7) EXPECT_TRUE(b.titleEdgeInsets().isZero() && b.imageEdgeInsets().isZero());
    }
}

TEST_F(ButtonTextTest, ColourBackgroundsFollowTheState) {
    auto b = std::make_shared<ui::Button>(ui::ButtonType::Custom, Rect(0, 0, 40, 20));
    sdk::setBackgroundColorForState(*b, {1, 0, 0, 1}, ui::ControlState::Normal);
    sdk::setBackgroundColorForState(*b, {0, 0, 1, 1}, ui::ControlState::Highlighted);
    EXPECT_EQ(ui::renderView(*b, 1).at(20, 10), 0xFF0000FFu);
    b->setHighlighted(true);
    EXPECT_EQ(ui::renderView(*b, 1).at(20, 10), 0x0000FFFFu);
}

TEST_F(ButtonTextTest, BarItemSizedByItsImageOrTheGivenSize) {
    int taps = 0;
    auto item = sdk::itemWithTarget([&] { ++taps; }, "missing", "missing", {30, 20});
    ASSERT_NE(item->customView, nullptr);
    EXPECT_EQ(item->customView->frame(), Rect(0, 0, 30, 20));
    dynamic_cast<ui::Control&>(*item->customView).sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(taps, 1);
    auto unsized = sdk::itemWithTarget({}, "missing", "missing", {0, 20});
    EXPECT_EQ(unsized->customView->frame(), Rect(0, 0, 0, 0));  // no image: nothing to size by
}

TEST_F(ButtonTextTest, PlainTextBehindEmojiRuns) {
    const std::u16string smile = u"\U0001F600";
    ui::AttributedString text(u"a" + smile + smile + u"b");
    // Each inserted emoji carries its own object, even when the texts are equal.
    sdk::ek_setTextBackedString(text, sdk::EKTextBackedString::stringWithString(u"[smile]"), {1, 2});
    sdk::ek_setTextBackedString(text, sdk::EKTextBackedString::stringWithString(u"[smile]"), {3, 2});
    struct Case {
        const char* what;
        ui::TextRange range;
        std::optional<std::u16string> want;
    };
    const Case cases[] = {
        {"all", sdk::ek_rangeOfAll(text), u"a[smile][smile]b"},
        {"empty", {2, 0}, u""},
        {"plain part", {5, 1}, u"b"},
        {"one emoji", {3, 2}, u"[smile]"},
        {"not found location", {sdk::kNotFound, 1}, std::nullopt},
        {"not found length", {0, sdk::kNotFound}, std::nullopt},
        {"past the end", {4, 10}, u"[smile]b"},
    };
    for (const Case& c : cases) EXPECT_EQ(sdk::ek_plainTextForRange(text, c.range), c.want) << c.what;
    // One object over both emoji: one run, its text once.
    ui::AttributedString shared(u"a" + smile + smile + u"b");
    sdk::ek_setTextBackedString(shared, sdk::EKTextBackedString::stringWithString(u"X"), {1, 4});
    EXPECT_EQ(sdk::ek_plainTextForRange(shared, sdk::ek_rangeOfAll(shared)), u"aXb");
    // A backing object without text gives the characters; a null value removes the attribute.
    ui::AttributedString empty(u"a" + smile);
    sdk::ek_setTextBackedString(empty, sdk::EKTextBackedString::stringWithString(std::nullopt), {1, 2});
    EXPECT_EQ(sdk::ek_plainTextForRange(empty, sdk::ek_rangeOfAll(empty)), u"a" + smile);
    sdk::ek_setTextBackedString(text, nullptr, {0, text.length()});
    EXPECT_EQ(sdk::ek_plainTextForRange(text, sdk::ek_rangeOfAll(text)), u"a" + smile + smile + u"b");
    // A copy is a new object with the same text.
    auto original = sdk::EKTextBackedString::stringWithString(u"t");
    auto copy = original->copy();
    EXPECT_NE(copy.get(), original.get());
    EXPECT_EQ(copy->string(), original->string());
}

TEST_F(ButtonTextTest, TextSizesFromPortText) {
    const ui::FontRef f = ui::Font::systemFont(14);
    const ui::Size one = sdk::ek_sizeWithFont("hello world", f);
    EXPECT_DOUBLE_EQ(one.width, f->width("hello world"));
    EXPECT_DOUBLE_EQ(one.height, f->lineHeight());
    const ui::Size wrapped = sdk::ek_sizeWithFont("hello world", f, {f->width("hello") + 1, 1000});
    EXPECT_DOUBLE_EQ(wrapped.height, 2 * f->lineHeight());
}

}  // namespace
}  // namespace velto::test
