// Labels: the lines they show (breaks, wrapping, the line limit), their measured size, colour
// runs kept through appends and front deletions, and each run painted in its colour.
#include <gtest/gtest.h>

#include "port/ui/core/drawing.h"
#include "port/ui/views/label.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

class UiLabel : public UiTest {};

using ui::Color;
using ui::Rect;

std::vector<std::string> shown(const ui::Label& label) {
    std::vector<std::string> lines;
    for (const ui::Font::Line& l : label.layoutLines()) lines.push_back(label.text().substr(l.start, l.end - l.start));
    return lines;
}

TEST_F(UiLabel, LabelLinesAndMeasuredSize) {
    auto font = ui::Font::systemFont(10);
    const double line = font->lineHeight();
    // A final line break ends the last line and adds none; an empty text has no size.
    EXPECT_EQ(ui::Label::measure("one\ntwo\n", *font, 0).height, 2 * line);
    EXPECT_EQ(ui::Label::measure("one\ntwo\n", *font, 0).width, std::max(font->width("one"), font->width("two")));
    EXPECT_EQ(ui::Label::measure("", *font, 0).height, 0);
    EXPECT_EQ(ui::Label::measure("\n\n", *font, 0).height, 2 * line);
    // Wrapped at the width given.
    EXPECT_EQ(ui::Label::measure("aa bb cc", *font, font->width("aa bb") + 0.5).height, 2 * line);

    ui::Label label(Rect(0, 0, font->width("aa bb") + 0.5, 40));
    label.setFont(font);
    label.setText("aa bb cc\nlast");
    EXPECT_EQ(shown(label), (std::vector<std::string>{"aa bb cc"}));  // one line, unwrapped, unless asked
    label.setNumberOfLines(2);
    EXPECT_EQ(shown(label), (std::vector<std::string>{"aa bb ", "cc"}));
    label.setNumberOfLines(0);
    EXPECT_EQ(shown(label), (std::vector<std::string>{"aa bb ", "cc", "last"}));
    EXPECT_EQ(label.sizeThatFits({1000, 1000}).height, 2 * line);
}

TEST_F(UiLabel, ColourRunsFollowTheirTextThroughAppendAndDelete) {
    const Color red{1, 0, 0, 1}, yellow{1, 1, 0, 1};
    ui::AttributedString s("error\n", red);
    s.append(ui::AttributedString("info\n"));
    s.append(ui::AttributedString("warn\n", yellow));
    EXPECT_EQ(s.string(), "error\ninfo\nwarn\n");
    EXPECT_EQ(s.colorAt(0), red);
    EXPECT_EQ(s.colorAt(6), std::nullopt);
    EXPECT_EQ(s.colorAt(11), yellow);
    s.deleteFront(6);
    EXPECT_EQ(s.string(), "info\nwarn\n");
    EXPECT_EQ(s.runs(), (std::vector<ui::ColorRun>{{5, 10, yellow}}));
    s.deleteFront(7);  // through the middle of a run
    EXPECT_EQ(s.runs(), (std::vector<ui::ColorRun>{{0, 3, yellow}}));
    s.deleteFront(100);
    EXPECT_EQ(s.string(), "");
    EXPECT_TRUE(s.runs().empty());
    s.setColor(0, 5, red);  // nothing to colour
    EXPECT_TRUE(s.runs().empty());
}

// How many pixels of rows row0..row1 are exactly rgba.
int pixelsOf(const ui::Picture& p, int row0, int row1, uint32_t rgba) {
    int n = 0;
    for (int y = row0; y < row1; ++y)
        for (int x = 0; x < p.width; ++x) n += p.at(x, y) == rgba;
    return n;
}

TEST_F(UiLabel, EachRunIsPaintedInItsColourAndTheRestInTheTextColour) {
    auto font = ui::Font::boldSystemFont(20);
    ui::AttributedString text("MMMM\n", Color{1, 0, 0, 1});
    text.append(ui::AttributedString("MMMM\n"));
    ui::Label label(Rect(0, 0, 80, 2 * font->lineHeight()));
    label.setFont(font);
    label.setNumberOfLines(0);
    label.setTextColor(Color{0, 0, 1, 1});
    label.setAttributedText(text);
    const ui::Picture p = ui::renderView(label, 1);
    auto inkOf = [&](int row0, int row1, uint32_t rgba) { return pixelsOf(p, row0, row1, rgba); };
    const int half = int(font->lineHeight());
    EXPECT_GT(inkOf(0, half, 0xFF0000FF), 20);
    EXPECT_EQ(inkOf(0, half, 0x0000FFFF), 0);
    EXPECT_GT(inkOf(half, p.height, 0x0000FFFF), 20);
    EXPECT_EQ(inkOf(half, p.height, 0xFF0000FF), 0);
    // A change of colour changes the digest the compositor caches by.
    const uint64_t before = label.contentDigest();
    label.setTextColor(Color{0, 1, 0, 1});
    EXPECT_NE(label.contentDigest(), before);
}

TEST_F(UiLabel, AWrappedTextTallerThanItsBoundsShowsTheLinesThatFit) {
    // Three lines in a label two lines high: the first two show whole, centred as a block; the
    // third is not drawn at all (it used to be centred with the rest, cutting the first and last).
    auto font = ui::Font::boldSystemFont(20);
    ui::AttributedString text("MMMM\n", Color{1, 0, 0, 1});
    text.append(ui::AttributedString("MMMM\n", Color{0, 1, 0, 1}));
    text.append(ui::AttributedString("MMMM", Color{0, 0, 1, 1}));
    ui::Label label(Rect(0, 0, 80, 2 * font->lineHeight()));
    label.setFont(font);
    label.setNumberOfLines(0);
    label.setAttributedText(text);
    const ui::Picture p = ui::renderView(label, 1);
    auto inkOf = [&](int row0, int row1, uint32_t rgba) { return pixelsOf(p, row0, row1, rgba); };
    const int half = int(font->lineHeight());
    EXPECT_GT(inkOf(0, half, 0xFF0000FF), 20);
    EXPECT_GT(inkOf(half, p.height, 0x00FF00FF), 20);
    EXPECT_EQ(inkOf(0, p.height, 0x0000FFFF), 0);
    // Too low for even one line: the first still shows, centred.
    label.setFrame(Rect(0, 0, 80, font->lineHeight() / 2));
    const ui::Picture low = ui::renderView(label, 1);
    EXPECT_GT(pixelsOf(low, 0, low.height, 0xFF0000FF), 0);
}

}  // namespace
}  // namespace velto::test
