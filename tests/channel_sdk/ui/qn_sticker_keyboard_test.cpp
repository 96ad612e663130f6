// The emoji keyboard: the list and its escaped forms, page slices, pages through the queue
// (two pages, the empty buttons of the last), taps and the held delete on the virtual clock,
// the layout with and without a bottom safe area, and the page's pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/ui/qn_sticker_keyboard.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using channel_sdk::QNEmoji;
using channel_sdk::QNEmojiRef;
using channel_sdk::QNStickerDataManager;
using channel_sdk::QNStickerKeyboard;
using channel_sdk::QNStickerPageView;
using ui::Point;
using ui::Rect;

// Splits a code point into its UTF-16 surrogate pair before the conversion to UTF-8. For 0x1F620,
// subtracting 0x10000 leaves 0xF620, whose upper bits 0x3D give 0xD83D and whose low ten bits
// 0x220 give 0xDE20, the same pair that the escaped forms below spell out. Only code points from
// 0x10000 up may be passed; for a smaller one the unsigned subtraction would wrap.
std::string utf8Of(char32_t c) { return ui::toUtf8(std::u16string{char16_t(0xD800 + ((c - 0x10000) >> 10)), char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))}); }

// Keeps the three kinds of callback in one list, so a test can compare their order as well as
// their number. An emoji entry carries its UTF-8 image after a space, and count() matches whole
// entries, so it suits the plain "delete" and "send".
struct KeyboardRecorder : channel_sdk::QNStickerKeyboardDelegate {
    std::vector<std::string> calls;
    void stickerKeyboardDidClickEmoji(QNStickerKeyboard&, const QNEmojiRef& e) override { calls.push_back("emoji " + e->image()); }
    void stickerKeyboardDidClickDeleteButton(QNStickerKeyboard&) override { calls.push_back("delete"); }
    void stickerKeyboardDidClickSendButton(QNStickerKeyboard&) override { calls.push_back("send"); }
    int count(const std::string& what) const { return int(std::count(calls.begin(), calls.end(), what)); }
};

TEST(QNStickerData, ThirtySevenFacesInOrderWithTheirEscapedForms) {
    auto& data = QNStickerDataManager::sharedInstance();
    EXPECT_EQ(&data, &QNStickerDataManager::sharedInstance());
    const auto& all = data.allEmojis();
    ASSERT_EQ(all.size(), 37u);
    ASSERT_EQ(data.dataSource().size(), 37u);
    struct Case { size_t index; char32_t point; const char* escaped; };
    // The indices include 19 and 20, the two sides of the break between pages of 20, and both ends
    // of the list. The escaped text is literal backslashes and hex digits, two units of six
    // characters, hence the size of 12 checked further down.
    const Case cases[] = {{0, 0x1F620, "\\uD83D\\uDE20"}, {9, 0x1F624, "\\uD83D\\uDE24"}, {10, 0x1F60D, "\\uD83D\\uDE0D"},
                          {19, 0x1F604, "\\uD83D\\uDE04"}, {20, 0x1F60A, "\\uD83D\\uDE0A"}, {36, 0x1F609, "\\uD83D\\uDE09"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(all[c.index]->text(), c.escaped);
        EXPECT_EQ(data.dataSource()[c.index], c.escaped);
        EXPECT_EQ(all[c.index]->image(), utf8Of(c.point));
    }
    for (const auto& e : all) {
        EXPECT_EQ(e->text().size(), 12u);
        EXPECT_EQ(ui::toUtf16(e->image()).size(), 2u);  // two units each
    }
}

// A page starts at 20 times its number. With 37 entries page 1 starts at 20 and holds 17, while
// page 2 would start at 40, past the end, and gives no value. A start exactly at the end gives an
// empty slice instead, as for 20 entries and page 1. An empty list gives no value even for page 0.
TEST(QNStickerData, PageSlices) {
    auto list = [](size_t n) {
        std::vector<QNEmojiRef> out;
        for (size_t i = 0; i < n; ++i) out.push_back(std::make_shared<QNEmoji>());
        return out;
    };
    struct Case { size_t n; uint64_t page; std::optional<size_t> size; size_t first; };
    const Case cases[] = {
        {0, 0, std::nullopt, 0}, {37, 0, 20, 0}, {37, 1, 17, 20}, {37, 2, std::nullopt, 0},
        {40, 1, 20, 20}, {40, 2, 0, 40},  // the third page of exactly 40 is empty (never asked for)
        {40, 3, std::nullopt, 0}, {5, 0, 5, 0}, {20, 0, 20, 0}, {20, 1, 0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " page " + std::to_string(c.page));
        const auto all = list(c.n);
        const auto slice = QNStickerPageView::emojisForEmoji(all, c.page);
        ASSERT_EQ(slice.has_value(), c.size.has_value());
        if (!slice) continue;
        ASSERT_EQ(slice->size(), *c.size);
        if (!slice->empty()) {
            // The entries are all default-made and alike, so the check compares the shared
            // pointers themselves: the slice must begin with the very object at index first.
            EXPECT_EQ(slice->front(), all[c.first]);
        }
    }
}

// Puts a keyboard at y = 300 in a key window 375 points wide. The tap helpers below are written in
// window points for that place, so a test that moves the keyboard can't use them unchanged.
class StickerKeyboard : public UiTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->setBackgroundColor(ui::Color{1, 1, 1, 1});
        window->makeKeyAndVisible();
        keyboard = std::make_shared<QNStickerKeyboard>();
        keyboard->setDelegate(&recorder);
        keyboard->setFrame(Rect(0, 300, 375, keyboard->heightThatFits()));
        window->addSubview(keyboard);
        pump();
    }
    // The keyboard was handed the recorder's plain address. Members are destroyed in reverse
    // order, recorder first, so the address is cleared while both still exist.
    void TearDown() override { keyboard->setDelegate(nullptr); }
    // Looks up the centre view at every call, because turning a page puts another view there. A
    // reference kept across a scroll could mean a page no longer on screen.
    QNStickerPageView& page() { return static_cast<QNStickerPageView&>(*keyboard->queuingScrollView()->centerView()); }
    // The centre of button tag t of the page on screen, in window points.
    Point buttonCenter(int t) {
        // Seven buttons of 32 points take 224 of the 375, and the rest makes eight gaps of 18.875.
        // Button 19 is in row 2, column 5, so its centre is at x = 160 + 113.25 + 16 = 289.25 and
        // y = 300 + 12 + 96 + 16 = 424.
        const double g = (375 - 224) / 8.0;
        const int r = t / 7, c = t % 7;
        return {32 * c + (c + 1) * g + 16, 300.0 + 12 + 48 * r + 16};
    }
    // The cell after button 19, measured from the right edge: x = 375 - 18.875 - 16 = 340.125, in
    // the same row at y = 424.
    Point deleteCenter() { return {375 - (375 - 224) / 8.0 - 16, 300 + 12 + 96 + 16}; }
    void tap(Point p) {
        ui::TouchInjector touch;
        touch.tap(p);
        pump();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<QNStickerKeyboard> keyboard;
    KeyboardRecorder recorder;
};

TEST_F(StickerKeyboard, LayoutWithoutSafeArea) {
    // The height adds up from the frames below: 12 above the queue, 132 for it, 10 of space, 7 for
    // the page control, 6 of space and 44 for the bottom bar make 211.
    EXPECT_EQ(keyboard->heightThatFits(), 211);
    EXPECT_EQ(keyboard->queuingScrollView()->frame(), Rect(0, 12, 375, 132));
    EXPECT_EQ(keyboard->pageControl()->frame(), Rect(0, 154, 375, 7));
    EXPECT_EQ(keyboard->sendButton()->frame(), Rect(325, 167, 50, 44));  // H - 44
    EXPECT_EQ(keyboard->bottomBGView()->frame(), Rect(0, 167, 375, 44));
    EXPECT_EQ(keyboard->sendButton()->title(), "发送");
    EXPECT_EQ(keyboard->sendButton()->linePosition(), channel_sdk::EKSlideLineButton::Left);
    // Page grid: seven 32-point columns and eight equal gaps; the delete button in the last cell.
    const double g = (375 - 224) / 8.0;
    EXPECT_EQ(page().emojiButtons()[0]->frame(), Rect(g, 0, 32, 32));
    EXPECT_EQ(page().emojiButtons()[8]->frame(), Rect(32 + 2 * g, 48, 32, 32));
    EXPECT_EQ(page().emojiButtons()[19]->frame(), Rect(32 * 5 + 6 * g, 96, 32, 32));
    EXPECT_EQ(page().deleteButton()->frame(), Rect(375 - g - 32, 96, 32, 32));
    // The insets are minus half a gap. Rows are 48 apart with 32-point buttons, which leaves 16
    // between them, so the areas of neighbouring buttons meet midway and a touch in a gap still
    // belongs to a button.
    EXPECT_EQ(page().emojiButtons()[3]->touchInsets(), (ui::EdgeInsets{-8, -g / 2, -8, -g / 2}));
    const std::string dump = ui::dumpViewTree(*keyboard);
    // The page on screen lies one page width to the right, at x = 375 in the queue's content,
    // which is also the offset the delete test scrolls back to.
    EXPECT_NE(dump.find("QNStickerPageView frame=(375 0; 375 132)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("reuse=\"QNStickerPageView\" focused page=0"), std::string::npos) << dump;
}

TEST_F(StickerKeyboard, BottomSafeAreaAddsToHeightAndLiftsSend) {
    ui::Screen::mainScreen().simulateCutout(44, 34);
    pump();
    window->layoutIfNeeded();
    EXPECT_EQ(keyboard->heightThatFits(), 211 + 34);
    // Stands the taller keyboard on the bottom edge of a 667-point screen. The send button's top
    // is then 245 - 78 = 167, the same as without a safe area; the extra 34 points go below it,
    // and the bar's background grows from 44 to 78 to cover them.
    keyboard->setFrame(Rect(0, 667 - 245, 375, 245));
    window->layoutIfNeeded();
    EXPECT_EQ(keyboard->sendButton()->frame(), Rect(325, 245 - 44 - 34, 50, 44));
    EXPECT_EQ(keyboard->bottomBGView()->frame(), Rect(0, 245 - 78, 375, 78));
    // Systems before 11 have no safe area.
    port::DeviceProfile old = port::DeviceProfile::current();
    old.systemVersion = "10.3";
    port::ScopedDeviceProfile ten(old);
    // The cutout is simulated again under the old profile, so a height of 211 shows that the 34
    // points are left out because of the system version.
    ui::Screen::mainScreen().simulateCutout(44, 34);
    EXPECT_EQ(keyboard->heightThatFits(), 211);
}

TEST_F(StickerKeyboard, TwoPagesTheLastWithThreeEmptyButtons) {
    EXPECT_EQ(keyboard->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(keyboard->pageControl()->currentPage(), 0);
    auto q = keyboard->queuingScrollView();
    EXPECT_EQ(q->location(), 1);  // nothing before page 0
    EXPECT_EQ(page().pageIndex(), 0u);
    EXPECT_FALSE(q->leftView());

    tap(buttonCenter(0));
    tap(buttonCenter(19));
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0], "emoji " + utf8Of(0x1F620));
    EXPECT_EQ(recorder.calls[1], "emoji " + utf8Of(0x1F604));

    q->scrollToNextPageAnimated(false);
    pump();
    window->layoutIfNeeded();
    EXPECT_EQ(keyboard->pageControl()->currentPage(), 1);
    EXPECT_EQ(q->location(), 3);  // nothing after page 1
    EXPECT_EQ(page().pageIndex(), 1u);
    for (int t = 0; t < 20; ++t) EXPECT_EQ(page().emojiButtons()[size_t(t)]->title().empty(), t >= 17) << t;
    // Drops the two entries from page 0, so that an empty list proves the taps on the untitled
    // buttons 17 and 19 reported nothing.
    recorder.calls.clear();
    tap(buttonCenter(17));
    tap(buttonCenter(19));
    EXPECT_TRUE(recorder.calls.empty());
    tap(buttonCenter(16));
    // Button 16 on page 1 stands for index 20 + 16 = 36, the last face of the list.
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"emoji " + utf8Of(0x1F609)});
    // Back on page 0 (the old page comes again from the pool, titled afresh).
    q->scrollToPreviousPageAnimated(false);
    pump();
    window->layoutIfNeeded();
    EXPECT_EQ(keyboard->pageControl()->currentPage(), 0);
    // Button 19 is one of those left empty on page 1, so a reused page that kept its old titles
    // would show up here.
    EXPECT_EQ(page().emojiButtons()[19]->title(), utf8Of(0x1F604));
}

TEST_F(StickerKeyboard, DeleteRepeatsWhileHeldOnTheVirtualClock) {
    ui::TouchInjector touch;
    // A short tap: once.
    touch.tap(deleteCenter());
    pump();
    EXPECT_EQ(recorder.count("delete"), 1);
    EXPECT_FALSE(page().deleteTimerRunning());

    // Held one second: ten repeats, then one more on release inside.
    recorder.calls.clear();
    touch.down(0, deleteCenter());
    pump();
    // Stopping 1 ms short of the interval shows that touching down deletes nothing by itself. The
    // next 901 ms complete the second, and with it ten intervals.
    driver.advance(99ms);
    EXPECT_EQ(recorder.count("delete"), 0);  // the first repeat comes after 0.1 s
    driver.advance(901ms);
    EXPECT_EQ(recorder.count("delete"), 10);
    touch.up(0);
    pump();
    EXPECT_EQ(recorder.count("delete"), 11);
    driver.advance(1s);
    EXPECT_EQ(recorder.count("delete"), 11);

    // Dragged off and released outside (straight down, off the keyboard), or dragged sideways
    // so that the paging queue takes the touch over: the repeats stop, nothing more.
    for (const Point off : {Point{0, 150}, Point{-200, 0}}) {
        SCOPED_TRACE(ui::toString(off));
        recorder.calls.clear();
        touch.down(0, deleteCenter());
        pump();
        // Three intervals pass before the finger moves. The clock isn't advanced during the moves,
        // so the count must still be 3 at release; an eleventh-style extra delete would make it 4.
        driver.advance(300ms);
        // Moves in four steps, as a real drag does. Straight down goes from y = 424 to 574, past
        // the keyboard's end at 511; sideways covers 50 points a step.
        for (int step = 1; step <= 4; ++step) {
            touch.move(0, {deleteCenter().x + off.x * step / 4, deleteCenter().y + off.y * step / 4});
            pump();
        }
        touch.up(0);
        pump();
        EXPECT_EQ(recorder.count("delete"), 3);
        driver.advance(1s);
        EXPECT_EQ(recorder.count("delete"), 3);
        EXPECT_FALSE(page().deleteTimerRunning());
        // Returns the queue to its centre page, since the sideways drag moves the offset.
        keyboard->queuingScrollView()->setContentOffset({375, 0});
        pump();
    }

    // A second touch down replaces the running timer: one timer, ten a second.
    recorder.calls.clear();
    // Calls the handlers directly, with no finger involved, to get two touch-downs without a
    // release between them. Two timers running side by side would give 20 in the second.
    page().didTouchDownDeleteButton();
    page().didTouchDownDeleteButton();
    driver.advance(1s);
    EXPECT_EQ(recorder.count("delete"), 10);
    // No real touch will end this press, so the timer has to be stopped by hand.
    page().didTouchUpOutsideDeleteButton();
}

TEST_F(StickerKeyboard, SendAndNoDelegate) {
    // The send button covers y = 467 to 511 in the window, so this point is close to its middle.
    tap({350, 300 + 190});
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"send"});
    keyboard->setDelegate(nullptr);
    tap({350, 300 + 190});
    tap(buttonCenter(0));
    tap(deleteCenter());
    // The one entry is the send from before the delegate was removed; the three later taps must
    // add nothing.
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(StickerKeyboard, PagePixels) {
    TempDir dir;
    // The picture is drawn at scale 2 and read back with that scale, so the positions below are in
    // points.
    const auto png = throughPng(ui::renderView(*window, 2), 2, dir / "emoji_keyboard.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->at(2, 302), 0xF4F4F4FFu);         // keyboard background
    EXPECT_EQ(png->at(10, 300 + 200), 0xFFFFFFFFu);  // bottom bar
    // The current page's dot in "#F5A623", the other in "#BCBCBC".
    const auto& pc = *keyboard->pageControl();
    const Point d0 = pc.dotCenter(0), d1 = pc.dotCenter(1);
    // Dot centres are relative to the page control, whose top is at 300 + 154 in the window. It
    // starts at x = 0, so x needs no shift.
    EXPECT_EQ(png->at(d0.x, 300 + 154 + d0.y), 0xF5A623FFu);
    EXPECT_EQ(png->at(d1.x, 300 + 154 + d1.y), 0xBCBCBCFFu);
    // Every emoji cell of page 0 is inked; the gaps between cells are not.
    for (int t = 0; t < 20; ++t) {
        const Point c = buttonCenter(t);
        int inked = 0;
        // Half-point steps visit the pixels of a 24-point square one by one at scale 2, 48 x 48
        // samples. Anything but the background colour counts as ink.
        for (double y = c.y - 12; y < c.y + 12; y += 0.5)
            for (double x = c.x - 12; x < c.x + 12; x += 0.5) inked += png->at(x, y) != 0xF4F4F4FFu;
        EXPECT_GT(inked, 40) << "button " << t;
    }
    // Button 0 ends at x = 50.875 and button 1 starts at 69.75; 25 points right of the first
    // centre is 59.875, between the two.
    EXPECT_EQ(png->at(buttonCenter(0).x + 25, buttonCenter(0).y), 0xF4F4F4FFu);
}

}  // namespace
}  // namespace velto::test
