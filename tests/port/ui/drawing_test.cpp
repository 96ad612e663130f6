// Views painted with Cairo: backgrounds, borders, text and caret where they belong, and the
// compositor's pass that paints the views stacked above a base view over a frame.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "port/ui/core/drawing.h"
#include "port/ui/views/control.h"
#include "port/ui/views/text_field.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using ui::Rect;

class UiDrawing : public UiTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    std::shared_ptr<ui::Window> window;
};

TEST_F(UiDrawing, BackgroundBorderAndSubviewsAtTheScale) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 20, 10));
    v->setBackgroundColor(ui::Color{1, 0, 0, 1});
    v->layer().borderWidth = 1;
    v->layer().borderColor = ui::Color{0, 0, 1, 1};
    auto child = std::make_shared<ui::View>(Rect(10, 2, 5, 5));
    child->setBackgroundColor(ui::Color{0, 1, 0, 1});
    v->addSubview(child);
    ui::Picture p = ui::renderView(*v, 2);
    ASSERT_EQ(p.width, 40);
    ASSERT_EQ(p.height, 20);
    EXPECT_EQ(p.at(0, 0), kBlue);    // border, inside the bounds
    EXPECT_EQ(p.at(1, 10), kBlue);
    EXPECT_EQ(p.at(5, 10), kRed);    // background
    EXPECT_EQ(p.at(24, 8), 0x00FF00FFu);  // child at (10, 2) points = (20, 4) pixels
    child->setHidden(true);
    EXPECT_EQ(ui::renderView(*v, 2).at(24, 8), kRed);
}

TEST_F(UiDrawing, FieldTextAndCaretInkWhereTheyAre) {
    auto field = std::make_shared<ui::TextField>(Rect(0, 0, 100, 30));
    field->setBackgroundColor(ui::Color{1, 1, 1, 1});
    window->addSubview(field);
    auto inkColumns = [](const ui::Picture& p, int x0, int x1) {
        int dark = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = x0; x < x1; ++x)
                if ((p.at(x, y) >> 24) < 128) ++dark;
        return dark;
    };
    EXPECT_EQ(inkColumns(ui::renderView(*field, 1), 0, 100), 0);
    field->setText("WWW");
    ui::Picture shown = ui::renderView(*field, 1);
    const int textWidth = int(field->font()->width("WWW"));
    EXPECT_GT(inkColumns(shown, 0, textWidth), 20);
    EXPECT_EQ(inkColumns(shown, textWidth + 2, 100), 0);
    // Right alignment moves the ink to the right edge.
    field->setTextAlignment(ui::TextAlignment::Right);
    ui::Picture right = ui::renderView(*field, 1);
    EXPECT_EQ(inkColumns(right, 0, 100 - textWidth - 4), 0);
    // Editing adds the caret in the tint colour after the text.
    field->setTextAlignment(ui::TextAlignment::Left);
    ASSERT_TRUE(field->becomeFirstResponder());
    const ui::Rect caret = field->caretRect();
    EXPECT_NEAR(caret.minX(), field->font()->width("WWW"), 0.01);
    const uint32_t atCaret = ui::renderView(*field, 2).at(int(caret.midX() * 2), int(caret.midY() * 2));
    EXPECT_EQ(atCaret >> 8, 0x007AFFu);
}

TEST_F(UiDrawing, ViewsAboveABaseArePaintedOverTheFrameAndNothingElse) {
    auto base = std::make_shared<ui::View>(Rect(0, 0, 50, 40));
    auto below = std::make_shared<ui::View>(Rect(0, 0, 50, 40));
    below->setBackgroundColor(ui::Color{0, 1, 0, 1});
    window->addSubview(below);
    window->addSubview(base);
    std::vector<uint8_t> frame(size_t(100) * 80 * 4, 0x40);
    const std::vector<uint8_t> original = frame;
    // A view below (or beside without paint) changes nothing; the frame is left as it was.
    EXPECT_FALSE(ui::hasViewsAbove(*base));
    EXPECT_FALSE(ui::drawViewsAbove(*base, 2, frame.data(), 100, 80));
    auto plain = std::make_shared<ui::View>(Rect(0, 0, 50, 40));  // paints nothing
    window->addSubview(plain);
    auto away = std::make_shared<ui::View>(Rect(60, 0, 10, 10));  // outside the base
    away->setBackgroundColor(ui::Color{1, 0, 0, 1});
    window->addSubview(away);
    EXPECT_FALSE(ui::hasViewsAbove(*base));
    EXPECT_EQ(frame, original);

    auto over = std::make_shared<ui::View>(Rect(10, 10, 10, 5));
    over->setBackgroundColor(ui::Color{1, 0, 0, 1});
    window->addSubview(over);
    auto half = std::make_shared<ui::View>(Rect(30, 10, 10, 5));
    half->setBackgroundColor(ui::Color{0, 0, 1, 0.5});
    window->addSubview(half);
    ASSERT_TRUE(ui::hasViewsAbove(*base));
    ASSERT_TRUE(ui::drawViewsAbove(*base, 2, frame.data(), 100, 80));
    auto px = [&](int x, int y) {
        const uint8_t* p = frame.data() + (size_t(y) * 100 + size_t(x)) * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    EXPECT_EQ(px(25, 25), kRed);
    EXPECT_EQ(px(19, 25), 0x40404040u);  // just left of it: untouched
    EXPECT_EQ(px(70, 25), 0x2020A0A0u);  // half blue over 0x40 in every channel, alpha too
    // Hiding the container hides its views.
    over->setHidden(true);
    half->setHidden(true);
    EXPECT_FALSE(ui::hasViewsAbove(*base));
}

TEST_F(UiDrawing, RepeatedFramesFollowEveryChangeOfTheViewsAbove) {
    // The compositor paints the views once and reuses that painting while nothing changed;
    // each kind of change must still reach the next frame.
    auto base = std::make_shared<ui::View>(Rect(0, 0, 60, 40));
    window->addSubview(base);
    auto field = std::make_shared<ui::TextField>(Rect(5, 5, 50, 20));
    field->setBackgroundColor(ui::Color{1, 1, 1, 1});
    window->addSubview(field);
    auto frameNow = [&] {
        std::vector<uint8_t> frame(size_t(60) * 40 * 4, 0);
        ui::drawViewsAbove(*base, 1, frame.data(), 60, 40);
        return frame;
    };
    std::vector<std::vector<uint8_t>> seen{frameNow()};
    EXPECT_EQ(frameNow(), seen.back());  // nothing changed: the same picture
    const std::function<void()> changes[] = {
        [&] { field->setText("Hi"); },
        [&] { ASSERT_TRUE(field->becomeFirstResponder()); },                  // caret
        [&] { ui::Keyboard::shared().setMarkedText("x", {1, 0}); },           // underline
        [&] { field->setTextColor(ui::Color{1, 0, 0, 1}); },
        [&] { field->setBackgroundColor(ui::Color{0, 0, 1, 1}); },
        [&] { field->layer().borderWidth = 2; },
        [&] { field->setFrame(Rect(6, 5, 50, 20)); },
        [&] { field->setAlpha(0.5); },
        [&] { field->setFont(ui::Font::systemFont(9)); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        changes[i]();
        std::vector<uint8_t> now = frameNow();
        EXPECT_NE(now, seen.back()) << "change " << i;
        seen.push_back(std::move(now));
    }
}

}  // namespace
}  // namespace velto::test
