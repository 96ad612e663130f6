// The comment input bar by injected taps and keys: the rest layout, emoji in and out through
// the emoji keyboard, whole-emoji deletes (a table of what one delete removes, and every
// fully-qualified emoji of unicode-data's list leaving valid UTF-16), return sends, paste keeps
// line breaks, one to five lines, following the keyboard over a tab bar (49 / 83), copy and cut
// as plain text, the placeholder, composition, touches outside, the hairline's pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channel_sdk/ui/qn_input_view.h"
#include "channel_sdk/ui/text_backed_string.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/keyboard.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using channel_sdk::QNInputView;
using channel_sdk::QNStickerDataManager;
using ui::Point;
using ui::Rect;

std::u16string u16(char32_t c) {
    if (c < 0x10000) return std::u16string(1, char16_t(c));
    return {char16_t(0xD800 + ((c - 0x10000) >> 10)), char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))};
}

bool validUtf16(std::u16string_view t) {
    for (size_t i = 0; i < t.size(); ++i) {
        const char16_t u = t[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= t.size() || t[i + 1] < 0xDC00 || t[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

struct Screen : channel_sdk::QNInputViewDelegate {
    int sends = 0, changes = 0, ends = 0;
    std::vector<std::string> sent;
    void inputViewDidClickSendButton(QNInputView& bar) override {
        ++sends;
        sent.push_back(bar.plainText());
    }
    void inputViewDidChange(QNInputView&) override { ++changes; }
    void inputViewDidEndEditing(QNInputView&) override { ++ends; }
};

class InputBar : public UiTest {
protected:
    void SetUp() override { build(667); }
    void TearDown() override {
        if (bar) bar->setDelegate(nullptr);
        ui::Keyboard::shared().reset();
    }
    // The bar at the bottom of a screen's view `height` tall (shorter than the screen when a tab
    // bar covers the rest).
    void build(double height) {
        if (bar) bar->setDelegate(nullptr);
        window = std::make_shared<ui::Window>();
        window->setBackgroundColor(ui::Color{1, 1, 1, 1});
        window->makeKeyAndVisible();
        root = std::make_shared<ui::View>(Rect(0, 0, 375, height));
        window->addSubview(root);
        bar = std::make_shared<QNInputView>();
        bar->setDelegate(&screen);
        root->addSubview(bar);
        bar->setFrame(Rect(0, height - bar->heightThatFits(), 375, bar->heightThatFits()));
        pump();
        window->layoutIfNeeded();
    }
    void tapWindow(Point p) {
        window->layoutIfNeeded();
        ui::TouchInjector touch(window.get());
        touch.tap(p);
        pump();
    }
    void tapEmojiButton() { tapView(*bar->emojiBtn(), {12, 12}); }
    void tapView(const ui::View& view, Point p) {
        window->layoutIfNeeded();
        tapWindow(view.convertPoint(p, nullptr));
    }
    // A tap on the emoji keyboard's window, at a point of the keyboard.
    void tapKeyboard(Point inKeyboard) {
        ui::Window* host = ui::Keyboard::shared().inputViewWindow();
        ASSERT_TRUE(host);
        host->layoutIfNeeded();
        ui::TouchInjector touch(host);
        touch.tap(bar->stickerKeyboard()->convertPoint(inKeyboard, host));
        pump();
    }
    Point emojiCell(int t) {
        const double g = (375 - 224) / 8.0;
        return {32 * (t % 7) + (t % 7 + 1) * g + 16, 12.0 + 48 * (t / 7) + 16};
    }
    Point deleteCell() { return {375 - (375 - 224) / 8.0 - 16, 12 + 96 + 16}; }
    std::u16string text() { return bar->textView()->text16(); }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> root;
    std::shared_ptr<QNInputView> bar;
    Screen screen;
};

TEST_F(InputBar, RestLayout) {
    EXPECT_EQ(bar->frame(), Rect(0, 623, 375, 44));
    EXPECT_EQ(bar->sendBtn()->frame(), Rect(320, 7.5, 50, 24));
    EXPECT_EQ(bar->emojiBtn()->frame(), Rect(291, 7.5, 24, 24));
    EXPECT_EQ(bar->textView()->frame(), Rect(10, 12.5, 271, 19));
    EXPECT_EQ(bar->bgView()->frame(), Rect(10, 5, 271, 34));
    EXPECT_EQ(bar->keyboardType(), 1u);
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    EXPECT_FALSE(bar->textView()->placeholderLabel()->isHidden());
    EXPECT_EQ(bar->textView()->placeholder(), "请输入评论内容");
    EXPECT_EQ(bar->emojiImageName(), "qn_tab_emoji0.png");
    EXPECT_FALSE(bar->hasStickerKeyboard());  // made on the first switch
    const std::string dump = ui::dumpViewTree(*root);
    EXPECT_NE(dump.find("QNInputView frame=(0 623; 375 44)"), std::string::npos) << dump;
    EXPECT_NE(dump.find(" keyboard=system rest"), std::string::npos) << dump;
    EXPECT_NE(dump.find("QNStickerTextView"), std::string::npos) << dump;
}

TEST_F(InputBar, EmojiInAndOutByTaps) {
    tapEmojiButton();
    // The bar rides up with the keyboard; like any view while it moves, it takes no touches.
    driver.advance(1s);
    ASSERT_TRUE(bar->isFirstResponder());
    EXPECT_EQ(bar->keyboardType(), 2u);
    EXPECT_EQ(bar->emojiImageName(), "qn_tab_emoji1.png");
    EXPECT_EQ(ui::Keyboard::shared().inputView(), bar->stickerKeyboard());
    EXPECT_EQ(bar->stickerKeyboard()->frame().size.width, 375);

    const auto& all = QNStickerDataManager::sharedInstance().allEmojis();
    tapKeyboard(emojiCell(0));
    tapKeyboard(emojiCell(1));
    EXPECT_EQ(text(), u16(0x1F620) + u16(0x1F629));
    EXPECT_EQ(bar->textView()->selectedRange(), (ui::TextRange{4, 0}));
    EXPECT_EQ(bar->plainText(), all[0]->image() + all[1]->image());
    EXPECT_TRUE(bar->textView()->placeholderLabel()->isHidden());

    // One delete press removes both units of the last emoji.
    tapKeyboard(deleteCell());
    EXPECT_EQ(text(), u16(0x1F620));
    // After a letter, one character; with a selection, the selection only.
    ASSERT_TRUE(ui::Keyboard::shared().typeText("ab"));
    tapKeyboard(deleteCell());
    EXPECT_EQ(text(), u16(0x1F620) + u"a");
    bar->textView()->setSelectedRange({0, 2});
    tapKeyboard(deleteCell());
    EXPECT_EQ(text(), u"a");
    EXPECT_EQ(bar->textView()->selectedRange(), (ui::TextRange{0, 0}));
    // At the start, nothing.
    const int changes = screen.changes;
    tapKeyboard(deleteCell());
    EXPECT_EQ(text(), u"a");
    EXPECT_EQ(screen.changes, changes);

    // The emoji keyboard's send.
    tapKeyboard({350, 190});
    EXPECT_EQ(screen.sent, std::vector<std::string>{"a"});

    // The emoji button swaps back to the system keys and again.
    tapEmojiButton();
    EXPECT_EQ(bar->keyboardType(), 1u);
    EXPECT_EQ(ui::Keyboard::shared().inputView(), nullptr);
    EXPECT_EQ(bar->emojiImageName(), "qn_tab_emoji0.png");
    driver.advance(1s);  // the bar follows the system keys' height
    tapEmojiButton();
    EXPECT_EQ(bar->keyboardType(), 2u);
}

TEST(QNInputViewDelete, WhatOneDeleteRemoves) {
    struct Case { std::u16string text; size_t caret; size_t removed; const char* what; };
    const std::u16string flag = u16(0x1F1E8) + u16(0x1F1F3);
    const Case cases[] = {
        {u"ab", 2, 1, "letter"},
        {u"a" + u16(0x1F620), 3, 2, "keyboard emoji"},
        {u"a" + flag, 5, 4, "flag"},
        {u16(0x1F1E8) + flag, 6, 2, "third indicator: the pair matched first, one code point left"},
        {u"x" + u16(0x1F44D) + u16(0x1F3FD), 5, 4, "skin tone"},
        {u"x" + u16(0x2764) + u16(0xFE0F), 3, 2, "base and U+FE0F"},
        {u"x" + u16(0x2600), 2, 1, "BMP base alone"},
        {u"x" + u16(0x1F9D0), 3, 2, "U+1F900 block"},
        {u"x" + u16(0x1D11E), 3, 2, "no alternative: the code point, not half of it"},
        {u"x" + u16(0x1F468) + u"\u200D" + u16(0x1F469), 6, 2, "last of a joined sequence"},
        {u"1\uFE0F\u20E3", 3, 1, "keycap: one unit"},
        {u16(0x1F620) + u"ab", 2, 2, "emoji before the caret, text after"},
        {u"", 0, 0, "empty"},
        {u"x\xD83D", 2, 1, "lone high surrogate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QNInputView::emojiLengthBefore(c.text, c.caret), c.removed);
    }
}

TEST_F(InputBar, DeleteAfterEveryFullyQualifiedEmojiLeavesValidText) {
    std::ifstream in("/usr/share/unicode/emoji/emoji-test.txt");
    if (!in) GTEST_SKIP() << "unicode-data's emoji-test.txt is not installed";
    tapEmojiButton();
    auto& field = *bar->textView();
    size_t count = 0;
    std::vector<std::string> bad;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.find("; fully-qualified") == std::string::npos) continue;
        std::istringstream points(line.substr(0, line.find(';')));
        std::u16string emoji;
        for (std::string hex; points >> hex;) emoji += u16(char32_t(std::stoul(hex, nullptr, 16)));
        field.setText("a" + ui::toUtf8(emoji));
        // Deletes until only "a" is left; every step valid UTF-16 and shorter.
        for (int step = 0; field.text16() != u"a"; ++step) {
            const size_t before = field.text16().size();
            bar->stickerKeyboardDidClickDeleteButton(*bar->stickerKeyboard());
            if (!validUtf16(field.text16()) || field.text16().size() >= before || step > 20) {
                bad.push_back(line);
                break;
            }
        }
        ++count;
    }
    EXPECT_GT(count, 3000u);
    EXPECT_TRUE(bad.empty()) << bad.size() << " bad, first: " << bad.front();
}

TEST_F(InputBar, ReturnSendsAndPasteKeepsLineBreaks) {
    tapView(*bar->textView(), {20, 9});
    ASSERT_TRUE(bar->isFirstResponder());
    EXPECT_EQ(bar->keyboardType(), 1u);
    ASSERT_TRUE(ui::Keyboard::shared().typeText("hi"));
    ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
    EXPECT_EQ(text(), u"hi");  // no line break
    EXPECT_EQ(screen.sent, std::vector<std::string>{"hi"});
    ui::Pasteboard::general().setString("one\ntwo");
    bar->textView()->paste();
    EXPECT_EQ(text(), u"hione\ntwo");
    EXPECT_EQ(screen.sends, 1);
    // The send button too, once the bar has grown to its two lines; the bar does not clear itself.
    driver.advance(1s);
    tapView(*bar->sendBtn(), {25, 12});
    EXPECT_EQ(screen.sent.back(), "hione\ntwo");
    EXPECT_EQ(text(), u"hione\ntwo");
}

TEST_F(InputBar, GrowsOneToFourLinesKeepingItsBottomThenShrinks) {
    tapView(*bar->textView(), {20, 9});
    ASSERT_TRUE(bar->isFirstResponder());
    const double bottom = bar->frame().maxY();
    const double line = bar->heightWithLine(1);
    EXPECT_GT(line, 10);
    EXPECT_DOUBLE_EQ(bar->heightWithLine(4), 4 * line + 15);
    ASSERT_TRUE(ui::Keyboard::shared().typeText("1"));
    std::vector<double> heights;
    for (int n = 1; n <= 5; ++n) {
        if (n > 1) {
            ui::Pasteboard::general().setString("\n" + std::to_string(n));
            bar->textView()->paste();
        }
        SCOPED_TRACE(n);
        EXPECT_DOUBLE_EQ(bar->frame().size.height, bar->heightWithLine(std::min(n, 4)) + 25);
        EXPECT_DOUBLE_EQ(bar->frame().maxY(), bottom);
        window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(bar->textView()->frame().size.height, bar->frame().size.height - 25);
        heights.push_back(bar->frame().size.height);
    }
    EXPECT_EQ(heights[3], heights[4]);  // the fifth line scrolls
    EXPECT_GT(bar->textView()->contentOffset().y, 0);
    // Deleting back shrinks it, the bottom staying.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ui::Keyboard::shared().pressDelete());  // "\n5", "\n4"
    EXPECT_DOUBLE_EQ(bar->frame().size.height, bar->heightWithLine(3) + 25);
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), bottom);
}

TEST_F(InputBar, FollowsTheKeyboardOverATabBar) {
    struct Case { double view; bool homeIndicator; double added; };
    const Case cases[] = {{667, false, 0}, {667 - 49, false, 49}, {667 - 83, true, 83}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        ui::Keyboard::shared().reset();
        if (c.homeIndicator) ui::Screen::mainScreen().simulateCutout(44, 34);
        build(c.view);
        tapView(*bar->textView(), {20, 9});
        ASSERT_TRUE(bar->isFirstResponder());
        const double k = ui::Keyboard::shared().frame().size.height;
        EXPECT_DOUBLE_EQ(bar->frame().minY(), c.view - k - bar->heightThatFits() + c.added);
        EXPECT_DOUBLE_EQ(bar->frame().size.height, bar->heightWithLine(1) + 25);  // editing: one line
        // Directly on the keyboard's top edge, in screen terms.
        EXPECT_DOUBLE_EQ(bar->convertRect(bar->bounds(), nullptr).maxY(), ui::Keyboard::shared().frame().minY());
        ASSERT_TRUE(bar->bottomBGView()->superview() == root.get());
        EXPECT_DOUBLE_EQ(bar->bottomBGView()->frame().minY(), bar->frame().maxY());
        // The emoji keyboard's height is followed too (tapped once the bar has come up).
        driver.advance(1s);
        tapEmojiButton();
        driver.advance(1s);
        EXPECT_DOUBLE_EQ(ui::Keyboard::shared().frame().size.height, bar->stickerKeyboard()->heightThatFits());
        EXPECT_DOUBLE_EQ(bar->convertRect(bar->bounds(), nullptr).maxY(), ui::Keyboard::shared().frame().minY());
        // A touch outside closes it: rest at the bottom, above the safe area.
        tapWindow({100, 100});
        driver.advance(1s);
        EXPECT_FALSE(bar->isFirstResponder());
        EXPECT_EQ(bar->keyboardType(), 0u);
        EXPECT_EQ(bar->bottomBGView()->superview(), nullptr);
        EXPECT_DOUBLE_EQ(bar->frame().maxY(), c.view - root->safeAreaInsets().bottom);
        EXPECT_EQ(bar->frame().size.height, 44);
        // One tap on the emoji button opens the emoji keyboard directly.
        tapEmojiButton();
        EXPECT_EQ(bar->keyboardType(), 2u);
        EXPECT_EQ(ui::Keyboard::shared().inputView(), bar->stickerKeyboard());
    }
}

// The model frame changes at once; what is shown moves there over the change's duration, read
// from the Clock part-way: the keyboard's own duration when the bar follows it, 0.25 s when the
// bar grows with its text (keeping its bottom edge).
TEST_F(InputBar, FrameChangesAnimateOverTheirDurations) {
    const auto shown = [&] { return ui::presentation(*bar).frame(); };
    // Each of the rectangle's numbers within [a, b] (either order); true when one lies strictly
    // inside.
    const auto between = [](const Rect& r, const Rect& a, const Rect& b) {
        const double v[4] = {r.minX(), r.minY(), r.size.width, r.size.height};
        const double lo[4] = {a.minX(), a.minY(), a.size.width, a.size.height};
        const double hi[4] = {b.minX(), b.minY(), b.size.width, b.size.height};
        bool strictly = false;
        for (int i = 0; i < 4; ++i) {
            const double l = std::min(lo[i], hi[i]), h = std::max(lo[i], hi[i]);
            if (v[i] < l - 1e-9 || v[i] > h + 1e-9) return false;
            strictly = strictly || (v[i] > l + 1e-6 && v[i] < h - 1e-6);
        }
        return strictly;
    };
    tapView(*bar->textView(), {20, 9});
    driver.advance(1s);
    ASSERT_TRUE(bar->isFirstResponder());
    ASSERT_TRUE(ui::Keyboard::shared().typeText("1"));
    driver.advance(1s);
    EXPECT_EQ(shown(), bar->frame());

    struct Move {
        const char* what;
        std::function<void()> act;
        double seconds;
    };
    const Move moves[] = {
        {"the keyboard grows over 0.6 s", [] { ui::Keyboard::shared().show(ui::Keyboard::defaultHeight() + 60, 0.6); },
         0.6},
        {"a second line",
         [&] {
             ui::Pasteboard::general().setString("\n2");
             bar->textView()->paste();
         },
         0.25},
        {"the keyboard hides over 0.4 s", [] { ui::Keyboard::shared().hide(0.4); }, 0.4},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        const Rect from = bar->frame();
        m.act();
        const Rect to = bar->frame();
        ASSERT_NE(to, from);
        EXPECT_EQ(shown(), from);  // shown where it was when the change began
        driver.advance(std::chrono::milliseconds(int(m.seconds * 500)));
        EXPECT_TRUE(between(shown(), from, to)) << "half-way: " << shown().minY() << " " << shown().size.height;
        driver.advance(std::chrono::milliseconds(int(m.seconds * 500) - 50));
        EXPECT_TRUE(ui::isAnimating(*bar)) << "still moving just before the end";
        driver.advance(100ms);
        EXPECT_FALSE(ui::isAnimating(*bar));
        EXPECT_EQ(shown(), to);
        if (m.seconds == 0.25) EXPECT_DOUBLE_EQ(to.maxY(), from.maxY());
    }
}

TEST_F(InputBar, CopyAndCutAsPlainText) {
    tapEmojiButton();
    ASSERT_TRUE(ui::Keyboard::shared().typeText("a"));
    bar->stickerKeyboardDidClickEmoji(*bar->stickerKeyboard(), QNStickerDataManager::sharedInstance().allEmojis()[3]);
    ASSERT_TRUE(ui::Keyboard::shared().typeText("b"));
    auto& field = *bar->textView();
    ASSERT_EQ(field.text16(), u"a" + u16(0x1F61E) + u"b");
    // An emoji still carrying its backing text copies as its characters.
    ui::AttributedString backed(u"x" + u16(0x1F61E));
    channel_sdk::ek_setTextBackedString(backed, channel_sdk::EKTextBackedString::stringWithString(u16(0x1F61E)), {1, 2});
    field.setSelectedRange({1, 3});
    field.copy();
    EXPECT_EQ(ui::toUtf16(ui::Pasteboard::general().string()), u16(0x1F61E) + u"b");
    // Cutting an empty selection changes nothing, not even the pasteboard.
    const int64_t changes = ui::Pasteboard::general().changeCount();
    field.setSelectedRange({1, 0});
    field.cut();
    EXPECT_EQ(ui::Pasteboard::general().changeCount(), changes);
    EXPECT_EQ(field.text16().size(), 4u);
    field.copy();
    EXPECT_EQ(ui::Pasteboard::general().changeCount(), changes);
    // Cut: removed, caret at the start, the bar told.
    field.setSelectedRange({0, 3});
    const int told = screen.changes;
    field.cut();
    EXPECT_EQ(ui::toUtf16(ui::Pasteboard::general().string()), u"a" + u16(0x1F61E));
    EXPECT_EQ(field.text16(), u"b");
    EXPECT_EQ(field.selectedRange(), (ui::TextRange{0, 0}));
    EXPECT_EQ(screen.changes, told + 1);
    field.setAttributedText(backed);
    field.setSelectedRange({0, 3});
    field.copy();
    EXPECT_EQ(ui::toUtf16(ui::Pasteboard::general().string()), u"x" + u16(0x1F61E));
}

TEST_F(InputBar, PlaceholderAndClearText) {
    tapView(*bar->textView(), {20, 9});
    auto& field = *bar->textView();
    EXPECT_FALSE(field.placeholderLabel()->isHidden());
    ASSERT_TRUE(ui::Keyboard::shared().typeText("x"));
    EXPECT_TRUE(field.placeholderLabel()->isHidden());
    ASSERT_TRUE(ui::Keyboard::shared().pressDelete());
    EXPECT_FALSE(field.placeholderLabel()->isHidden());
    ASSERT_TRUE(ui::Keyboard::shared().typeText("yz"));
    bar->clearText();
    EXPECT_FALSE(field.placeholderLabel()->isHidden());
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    EXPECT_EQ(bar->frame(), Rect(0, 623, 375, 44));
    // The placeholder sits at the caret's start, sized by port/text.
    window->layoutIfNeeded();
    const Rect f = field.placeholderLabel()->frame();
    EXPECT_EQ(f.origin, field.caretRectForPosition(0).origin);
    EXPECT_GT(f.size.width, 16 * 6);
    EXPECT_EQ(field.subviews().front(), field.placeholderLabel());
}

TEST_F(InputBar, CompositionIsNotRestyledUntilCommitted) {
    tapView(*bar->textView(), {20, 9});
    auto& field = *bar->textView();
    ASSERT_TRUE(ui::Keyboard::shared().typeText("a"));
    const auto* para = field.attributedText().attributeAs<ui::ParagraphStyleRef>(ui::kParagraphStyleAttributeName, 0);
    ASSERT_TRUE(para);
    EXPECT_EQ((*para)->lineSpacing, 5);
    ASSERT_TRUE(ui::Keyboard::shared().setMarkedText("ni", {2, 0}));
    EXPECT_TRUE(field.markedTextRange());
    bar->refreshTextUI();
    EXPECT_TRUE(field.markedTextRange());  // not rebuilt under the input method
    ASSERT_TRUE(ui::Keyboard::shared().commitMarkedText());
    bar->refreshTextUI();
    EXPECT_EQ(field.text16(), u"ani");
    EXPECT_EQ(field.attributedText().attributeRuns().size(), 1u);  // one style over all
    EXPECT_EQ(field.selectedRange(), (ui::TextRange{3, 0}));
}

TEST_F(InputBar, HairlinePixels) {
    TempDir dir;
    const auto png = throughPng(ui::renderView(*window, 2), 2, dir / "input_bar.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->at(100, 623), 0xD2D2D2FFu);  // one device pixel at the top edge
    EXPECT_EQ(png->at(100, 623.5), 0xFFFFFFFFu);
    EXPECT_EQ(png->at(5, 640), 0xFFFFFFFFu);      // the bar's white
    EXPECT_EQ(png->at(250, 630), 0xF0F0F0FFu);    // the field's grey background
}

}  // namespace
}  // namespace velto::test
