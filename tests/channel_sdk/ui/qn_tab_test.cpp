// The tab strip: items and separators where the width divides, the selection painted by touch
// (injected taps) and by code, the delegate told only of touches and never once released, the
// strip's dump, and its frame, separators and selected item in a PNG.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/qn_tab.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using channel_sdk::QNTab;
using ui::Color;
using ui::Point;
using ui::Rect;

// The five colours all differ, so an item painted with the wrong one can't pass for right, and the
// pixel test can tell line, background and title apart.
const Color kLine{1, 0, 0, 1}, kNormalItem{1, 1, 1, 1}, kSelectItem{0, 0, 1, 1};
const Color kNormalTitle{0, 0, 0, 1}, kSelectTitle{1, 1, 0, 1};

// Notes which strip called as well as the number, in two lists that grow together, so the tests
// can check that the strip passes itself.
struct TabRecorder : channel_sdk::QNTabDelegate {
    void tab(QNTab& tab, int64_t number) override {
        strips.push_back(&tab);
        numbers.push_back(number);
    }
    std::vector<QNTab*> strips;
    std::vector<int64_t> numbers;
};

// The strip's items in subview order, and its separators.
std::vector<ui::Button*> itemsOf(const QNTab& strip) {
    std::vector<ui::Button*> out;
    // Items are told from separators by their tag alone. The cast gives null for a tagged view
    // that isn't a button, which the layout test checks before using the pointers.
    for (const auto& v : strip.subviews())
        if (v->tag() >= QNTab::kItemTagBase) out.push_back(dynamic_cast<ui::Button*>(v.get()));
    return out;
}
// Separators are the untagged subviews. A view with a tag between 1 and 999 would be in neither
// list, and the layout test catches that by comparing the subview count with items plus
// separators.
std::vector<ui::View*> separatorsOf(const QNTab& strip) {
    std::vector<ui::View*> out;
    for (const auto& v : strip.subviews())
        if (v->tag() == 0) out.push_back(v.get());
    return out;
}

// Which items show selected, read from both colours each item has.
std::vector<bool> selection(const QNTab& strip) {
    std::vector<bool> out;
    for (ui::Button* b : itemsOf(strip)) {
        // The background decides, and the title colour must then agree. An item with only one of
        // its colours changed, or with a background that is neither of the two, fails here,
        // whatever the caller compares.
        const bool selected = b->backgroundColor() == kSelectItem;
        EXPECT_EQ(b->titleColor(), selected ? kSelectTitle : kNormalTitle) << b->title();
        EXPECT_EQ(b->backgroundColor(), selected ? kSelectItem : kNormalItem) << b->title();
        out.push_back(selected);
    }
    return out;
}

class QnTab : public UiTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    // Adds the strip to the window before it gets its titles, then runs layout, so the frames are
    // final when the strip is returned. No delegate is set; tests that need one set it afterwards
    // or build the strip themselves.
    std::shared_ptr<QNTab> addStrip(const Rect& frame, std::vector<std::string> titles, int64_t selected,
                                    double lineWidth = 1) {
        auto strip = std::make_shared<QNTab>(frame, lineWidth, kLine);
        window->addSubview(strip);
        strip->setItemsWithTitle(titles, kNormalItem, kSelectItem, kNormalTitle, kSelectTitle, 14, selected);
        app->layoutIfNeeded();
        return strip;
    }
    void tap(Point p) {
        ui::TouchInjector touch;
        touch.tap(p);
        pump();
    }
    std::shared_ptr<ui::Window> window;
};

TEST_F(QnTab, ItemsShareTheWidthAndSeparatorsSitCentredOnTheirEdges) {
    struct Case {
        const char* name;
        double width, lineWidth;
        std::vector<std::string> titles;
        std::vector<double> itemX;
        double itemWidth;
        std::vector<double> separatorX;
    };
    // An item is the width divided by the number of titles, and a separator starts half a line
    // before the edge between two items. For 250 points and four titles that is 62.5 each, and
    // with a line of 3 the first separator is at 62.5 - 1.5 = 61. The 320-point case shows that
    // thirds aren't rounded to whole points or pixels.
    const Case cases[] = {
        {"one title: full width, no separator", 300, 1, {"全部"}, {0}, 300, {}},
        {"three on 300", 300, 1, {"全部", "未使用", "已过期"}, {0, 100, 200}, 100, {99.5, 199.5}},
        {"fractions stay", 320, 2, {"a", "b", "c"}, {0, 320.0 / 3, 640.0 / 3}, 320.0 / 3,
         {320.0 / 3 - 1, 640.0 / 3 - 1}},
        {"four, wide lines", 250, 3, {"1", "2", "3", "4"}, {0, 62.5, 125, 187.5}, 62.5, {61, 123.5, 186}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto strip = addStrip(Rect(10, 50, c.width, 36), c.titles, 0, c.lineWidth);
        EXPECT_TRUE(strip->clipsToBounds());
        EXPECT_EQ(strip->layer().borderWidth, c.lineWidth);
        EXPECT_EQ(strip->layer().borderColor, kLine);
        const auto items = itemsOf(*strip);
        // Must stop the test on a mismatch, because the loop below indexes the expected values by
        // item.
        ASSERT_EQ(items.size(), c.titles.size());
        for (size_t i = 0; i < items.size(); ++i) {
            ASSERT_NE(items[i], nullptr);
            const Rect f = items[i]->frame();
            // Compared with a tiny tolerance, since thirds of 320 have no exact binary form and
            // may differ in the last bits depending on the order of the arithmetic.
            EXPECT_NEAR(f.minX(), c.itemX[i], 1e-9);
            EXPECT_NEAR(f.width(), c.itemWidth, 1e-9);
            EXPECT_EQ(f.minY(), 0);
            EXPECT_EQ(f.height(), 36);
            EXPECT_EQ(items[i]->tag(), 1000 + int(i));
            EXPECT_EQ(items[i]->title(), c.titles[i]);
            EXPECT_EQ(items[i]->buttonType(), ui::ButtonType::Custom);
            EXPECT_EQ(items[i]->titleFont()->pointSize(), 14);
        }
        const auto lines = separatorsOf(*strip);
        ASSERT_EQ(lines.size(), c.separatorX.size());
        for (size_t k = 0; k < lines.size(); ++k) {
            EXPECT_NEAR(lines[k]->frame().minX(), c.separatorX[k], 1e-9);
            EXPECT_EQ(lines[k]->frame().width(), c.lineWidth);
            EXPECT_EQ(lines[k]->frame().height(), 36);
            EXPECT_EQ(lines[k]->backgroundColor(), kLine);
        }
        // Separators come after every item, so they lie over the items' edges.
        EXPECT_EQ(strip->subviews().size(), c.titles.size() + c.separatorX.size());
        // Subviews are drawn in list order, later ones on top. The check wants the tagged views to
        // fill exactly the first places, so a separator slipped in between two items would fail.
        for (size_t i = 0; i < strip->subviews().size(); ++i)
            EXPECT_EQ(strip->subviews()[i]->tag() >= 1000, i < c.titles.size());
        // Takes the strip away so that the next case is alone in the window.
        strip->removeFromSuperview();
    }
    // No titles: nothing to show.
    auto empty = addStrip(Rect(0, 0, 300, 36), {}, 0);
    EXPECT_TRUE(empty->subviews().empty());
}

TEST_F(QnTab, TouchesSelectAndTellTheDelegateCodeSelectsSilently) {
    // The strip is built by hand here, because the delegate has to be set before the titles: a
    // call made while the items are set up would then appear as an extra number in the first step.
    auto recorder = std::make_shared<TabRecorder>();
    auto strip = std::make_shared<QNTab>(Rect(20, 100, 300, 40), 1, kLine);
    strip->setDelegate(recorder);
    window->addSubview(strip);
    // A selected number outside the titles: all normal until a touch or a call.
    strip->setItemsWithTitle({"a", "b", "c"}, kNormalItem, kSelectItem, kNormalTitle, kSelectTitle, 14, 5);
    app->layoutIfNeeded();
    EXPECT_EQ(selection(*strip), (std::vector<bool>{false, false, false}));

    struct Step {
        const char* name;
        Point tapAt;        // window points; x < 0: setTabStateIndex(index) instead
        uint64_t index;
        std::vector<bool> shown;
        std::vector<int64_t> told;
    };
    // The strip starts at x = 20 with items 100 wide, so window x = 270 is 250 in the strip, item
    // 2. The points at x = 21 and y = 139 lie on the edge of the strip, where the border is drawn,
    // and must still hit the item. The told lists are cumulative, so a silent step repeats the
    // list before it. The huge index has only zeros in its low 32 bits; cut to 32 bits it would
    // become 0 and wrongly select item 0.
    const Step steps[] = {
        {"tap item 2", {270, 120}, 0, {false, false, true}, {2}},
        {"the selected item again: told again", {300, 110}, 0, {false, false, true}, {2, 2}},
        {"tap item 0 on its left edge", {21, 120}, 0, {true, false, false}, {2, 2, 0}},
        {"code selects 1, silently", {-1, 0}, 1, {false, true, false}, {2, 2, 0}},
        {"code: no such item, all normal", {-1, 0}, 3, {false, false, false}, {2, 2, 0}},
        {"code: a huge index matches nothing", {-1, 0}, uint64_t(1) << 40, {false, false, false}, {2, 2, 0}},
        {"tap the middle item", {170, 139}, 0, {false, true, false}, {2, 2, 0, 1}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.tapAt.x < 0) strip->setTabStateIndex(s.index);
        else tap(s.tapAt);
        EXPECT_EQ(selection(*strip), s.shown);
        EXPECT_EQ(recorder->numbers, s.told);
    }
    // The strip handed to the delegate must be the very object that was touched, compared by
    // address.
    for (QNTab* told : recorder->strips) EXPECT_EQ(told, strip.get());

    // A finger that leaves the item before lifting selects nothing.
    ui::TouchInjector touch;
    // Presses item 0 while item 1 is still selected from the last step, so a selection made on
    // touch-down, or on a release outside, would change both the colours and the count of 4.
    touch.down(0, {50, 120});
    pump();
    touch.move(0, {50, 400});
    pump();
    touch.up(0);
    pump();
    EXPECT_EQ(selection(*strip), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(recorder->numbers.size(), 4u);
}

TEST_F(QnTab, AReleasedDelegateIsNotCalledAndNotKeptAlive) {
    auto strip = addStrip(Rect(0, 100, 300, 40), {"a", "b", "c"}, 0);
    auto recorder = std::make_shared<TabRecorder>();
    // Watches the recorder without owning it, so the test can tell whether anyone else does.
    std::weak_ptr<TabRecorder> watch = recorder;
    strip->setDelegate(recorder);
    // Proves first that the delegate is connected; otherwise the silence after its release would
    // show nothing. This strip starts at x = 0, so x = 150 is item 1.
    tap({150, 120});
    EXPECT_EQ(recorder->numbers, (std::vector<int64_t>{1}));

    // The screen that owned the delegate goes; the strip does not keep it.
    recorder.reset();
    // The test held the only other owning pointer, so an expired watch means the strip holds no
    // share of its own. The strip must then report a null delegate and not a stale address.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(strip->delegate(), nullptr);
    tap({250, 120});
    // The touch still selects; nobody is told, and nothing crashed.
    EXPECT_EQ(selection(*strip), (std::vector<bool>{false, false, true}));

    // A new delegate is told again.
    auto next = std::make_shared<TabRecorder>();
    // Losing a delegate must not leave the strip mute: one set later gets the next touch, here
    // item 0, and nothing of the touch made while there was none.
    strip->setDelegate(next);
    tap({50, 120});
    EXPECT_EQ(next->numbers, (std::vector<int64_t>{0}));
}

TEST_F(QnTab, TheDumpShowsTheFrameLineItemsAndSeparators) {
    // Item 1 starts selected, which is why only the line with tag 1001 has the blue background.
    // The separators' lines show no tag, as theirs is 0.
    auto strip = addStrip(Rect(0, 100, 300, 40), {"全部", "未使用", "已过期"}, 1);
    strip->setName("couponTabs");
    const std::string dump = ui::dumpViewTree(*strip);
    // Button lines may carry details of their own after these.
    const std::vector<std::string> heads = {
        "QNTab \"couponTabs\" frame=(0 100; 300 40) border=1(1 0 0 1) line=1 (1 0 0 1)",
        "  Button tag=1000 frame=(0 0; 100 40) bg=(1 1 1 1)",
        "  Button tag=1001 frame=(100 0; 100 40) bg=(0 0 1 1)",
        "  Button tag=1002 frame=(200 0; 100 40) bg=(1 1 1 1)",
        "  View frame=(99.5 0; 1 40) bg=(1 0 0 1)",
        "  View frame=(199.5 0; 1 40) bg=(1 0 0 1)",
    };
    std::vector<std::string> lines;
    // Cuts the dump at its line breaks. Text after the last break would be left out, so the count
    // below relies on the dump ending its lines with one.
    for (size_t at = 0, nl; (nl = dump.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(dump.substr(at, nl - at));
    ASSERT_EQ(lines.size(), heads.size()) << dump;
    // Finding the text at position 0 makes this a prefix check, which leaves room for whatever a
    // line carries after its head. The dump is in subview order, so the order of the lines is
    // checked too.
    for (size_t i = 0; i < heads.size(); ++i) EXPECT_EQ(lines[i].rfind(heads[i], 0), 0u) << lines[i];
}

TEST_F(QnTab, TheFrameSeparatorsSelectedItemAndTitlesDrawToAPng) {
    auto strip = addStrip(Rect(0, 0, 300, 40), {"全部", "未使用", "已过期"}, 1);
    TempDir dir;
    // Drawn at scale 2 but read at scale 1, so positions here are pixels: 300 x 40 points become
    // 600 x 80. A separator at 99.5 points, one point wide, fills pixel columns 199 and 200
    // exactly, with no blended edge to blur the colour.
    const auto png = throughPng(ui::renderView(*strip, 2), 1, dir / "tabs.png");  // read by pixel
    ASSERT_TRUE(png);
    ASSERT_EQ(png->image.width, 600);
    ASSERT_EQ(png->image.height, 80);
    auto at = [&](int x, int y) { return png->at(x, y); };
    constexpr uint32_t red = 0xFF0000FF, white = 0xFFFFFFFF, blue = 0x0000FFFF;
    EXPECT_EQ(at(0, 40), red);      // the frame, one point (two pixels) in
    EXPECT_EQ(at(1, 40), red);
    EXPECT_EQ(at(300, 0), red);
    EXPECT_EQ(at(599, 79), red);
    EXPECT_EQ(at(199, 40), red);    // separators over x 99.5..100.5 and 199.5..200.5
    EXPECT_EQ(at(200, 40), red);
    EXPECT_EQ(at(400, 40), red);
    // The background samples are taken near the corners of the items, away from the titles in the
    // middle and inside the border and separators.
    EXPECT_EQ(at(20, 10), white);   // item 0, normal
    EXPECT_EQ(at(220, 10), blue);   // item 1, selected
    EXPECT_EQ(at(380, 70), blue);
    EXPECT_EQ(at(420, 10), white);  // item 2, normal
    // The titles: yellow ink only in the selected item, dark ink only in the others.
    auto count = [&](int x0, int x1, auto pred) {
        int n = 0;
        for (int y = 4; y < 76; ++y)
            for (int x = x0; x < x1; ++x) n += pred(at(x, y));
        return n;
    };
    // Pixels are 0xRRGGBBAA, so the shifts 24, 16 and 8 read red, green and blue. Blended edges of
    // the letters don't confuse the two tests: yellow over blue at half strength is about 128 in
    // all three, too light for dark, and black over white has equal channels, so it can't be high
    // in red and low in blue.
    auto dark = [](uint32_t c) { return (c >> 24) < 100 && ((c >> 16) & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100; };
    auto yellowish = [](uint32_t c) { return (c >> 24) > 200 && ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60; };
    EXPECT_GT(count(4, 196, dark), 30);
    EXPECT_GT(count(404, 596, dark), 30);
    EXPECT_EQ(count(204, 396, dark), 0);
    EXPECT_GT(count(204, 396, yellowish), 30);
    EXPECT_EQ(count(4, 196, yellowish) + count(404, 596, yellowish), 0);
    // Selecting item 2 moves the blue there.
    strip->setTabStateIndex(2);
    // Drawn right after the call, with no pump between, so the new colours must be set by the call
    // itself. Both the item gained and the item lost are read, since painting only the new one
    // would leave two selected.
    const ui::Picture after = ui::renderView(*strip, 2);
    EXPECT_EQ(after.at(220, 10), white);
    EXPECT_EQ(after.at(420, 10), blue);
}

}  // namespace
}  // namespace velto::test
