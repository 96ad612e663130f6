// Attributed text and the text view's platform pieces that the comment bar relies on: runs that
// cover the text whole, object values kept by identity, fonts and strikethrough drawn by labels,
// line spacing in measures; the text view's input-view swap, caret and used rectangles from
// port/text's measure, and the edit actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "port/ui/base/attributed_string.h"
#include "port/ui/core/drawing.h"
#include "port/ui/views/label.h"
#include "port/ui/views/text_view.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using ui::AttributedString;
using ui::Color;
using ui::Rect;
using ui::TextRange;

struct Backing : ui::AttributeObject {
    explicit Backing(std::string s) : text(std::move(s)) {}
    std::string text;
};

constexpr const char* kBacked = "EKTextBackedString";

// Every run in order, touching the next, the last ending at the end; no two neighbours alike.
void expectWhole(const AttributedString& s) {
    size_t at = 0;
    const auto& runs = s.attributeRuns();
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].range.location, at);
        EXPECT_GT(runs[i].range.length, 0u);
        if (i) EXPECT_FALSE(runs[i].attributes == runs[i - 1].attributes);
        at = runs[i].range.end();
    }
    EXPECT_EQ(at, s.length());
}

std::vector<std::string> describeRuns(const AttributedString& s, const char* name) {
    std::vector<std::string> out;
    s.enumerateAttribute(name, s.rangeOfAll(), [&](const ui::AttributeValue* v, TextRange r) {
        std::string what = "-";
        if (v) {
            if (auto o = std::get_if<ui::AttributeObjectRef>(v))
                what = dynamic_cast<const Backing&>(**o).text;
            else if (auto n = std::get_if<double>(v))
                what = std::to_string(int(*n));
        }
        out.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + ":" + what);
    });
    return out;
}

class UiAttributedText : public UiTest {};

TEST_F(UiAttributedText, RunsStayWholeAndObjectsAreKeptByIdentity) {
    // Positions count UTF-16 units: the emoji takes two.
    AttributedString s(u"a\U0001F600b");
    ASSERT_EQ(s.length(), 4u);
    auto first = std::make_shared<Backing>("\U0001F600");
    s.addAttribute(kBacked, ui::AttributeObjectRef(first), {1, 2});
    expectWhole(s);
    // The object set is the one read back.
    const auto* read = s.attributeAs<ui::AttributeObjectRef>(kBacked, 2);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->get(), first.get());

    // A second emoji with an equal but distinct object next to it: two runs, not one.
    AttributedString second(u"\U0001F600");
    second.addAttribute(kBacked, ui::AttributeObjectRef(std::make_shared<Backing>("\U0001F600")), second.rangeOfAll());
    s.insert(second, 3);
    expectWhole(s);
    EXPECT_EQ(describeRuns(s, kBacked),
              (std::vector<std::string>{"0+1:-", "1+2:\U0001F600", "3+2:\U0001F600", "5+1:-"}));
    // The same object over both would have been one run.
    AttributedString same = s;
    same.addAttribute(kBacked, ui::AttributeObjectRef(first), {1, 4});
    EXPECT_EQ(describeRuns(same, kBacked), (std::vector<std::string>{"0+1:-", "1+4:\U0001F600", "5+1:-"}));

    // Plain text takes the attributes of what it follows (or replaces).
    s.replaceCharacters(TextRange{3, 0}, u"x");
    EXPECT_EQ(describeRuns(s, kBacked),
              (std::vector<std::string>{"0+1:-", "1+3:\U0001F600", "4+2:\U0001F600", "6+1:-"}));
    s.removeAttribute(kBacked, {0, s.length()});
    EXPECT_EQ(s.attributeRuns().size(), 1u);
    s.deleteCharacters({0, s.length()});
    EXPECT_TRUE(s.attributeRuns().empty());
    expectWhole(s);
    // Out-of-range ranges are clamped, not trusted.
    AttributedString t("abc");
    t.addAttribute(ui::kStrikethroughStyleAttributeName, 1.0, {2, 100});
    t.replaceCharacters(TextRange{10, 5}, u"d");
    EXPECT_EQ(t.string(), "abcd");
    EXPECT_EQ(describeRuns(t, ui::kStrikethroughStyleAttributeName), (std::vector<std::string>{"0+2:-", "2+2:1"}));
    expectWhole(t);
    EXPECT_EQ(t.substring({1, 2}).attributeRuns().size(), 2u);
}

// Columns of the row at y holding any ink (alpha above half).
int inkedColumns(const ui::Picture& p, int y) {
    int n = 0;
    for (int x = 0; x < p.width; ++x) n += (p.at(x, y) & 0xFF) > 128;
    return n;
}

TEST_F(UiAttributedText, LabelsDrawStrikethroughAndMeasureFontsAndLineSpacing) {
    auto font = ui::Font::systemFont(20);
    const std::string price = "6.00元";
    ui::Label plain(Rect(0, 0, 120, 40)), struck(Rect(0, 0, 120, 40));
    plain.setFont(font);
    struck.setFont(font);
    plain.setText(price);
    AttributedString s(price);
    s.addAttribute(ui::kStrikethroughStyleAttributeName, double(ui::kUnderlineStyleSingle), s.rangeOfAll());
    struck.setAttributedText(s);
    const ui::Picture a = ui::renderView(plain, 1), b = ui::renderView(struck, 1);
    // The row through the middle of the small letters: the line inks the gaps between glyphs.
    const double baseline = (40 - font->lineHeight()) / 2 + font->ascender();
    const int row = int(baseline - 20 * 0.28);
    const int width = int(font->width(price));
    EXPECT_GE(inkedColumns(b, row), width - 2);
    EXPECT_LT(inkedColumns(a, row), width - 4);

    // The first character in a larger font (the price sign): wider and taller than in one font.
    auto small = ui::Font::systemFont(14), big = ui::Font::systemFont(20);
    AttributedString sign("¥12");
    sign.addAttribute(ui::kFontAttributeName, big, {0, 1});
    const ui::Size measured = ui::Label::measureAttributed(sign, *small, 0);
    EXPECT_DOUBLE_EQ(measured.width, big->width("¥") + small->width("12"));
    EXPECT_DOUBLE_EQ(measured.height, big->lineHeight());

    // Line spacing from the paragraph style goes between lines, not after the last.
    AttributedString lines("one\ntwo\nthree");
    auto style = std::make_shared<ui::ParagraphStyle>();
    style->lineSpacing = 5;
    lines.addAttribute(ui::kParagraphStyleAttributeName, ui::ParagraphStyleRef(style), lines.rangeOfAll());
    EXPECT_DOUBLE_EQ(ui::Label::measureAttributed(lines, *small, 0).height, 3 * small->lineHeight() + 10);
    ui::Label label;
    label.setFont(small);
    label.setNumberOfLines(0);
    label.setAttributedText(lines);
    EXPECT_DOUBLE_EQ(label.sizeThatFits({200, 1000}).height, 3 * small->lineHeight() + 10);
    EXPECT_EQ(ui::dumpViewTree(label), "Label frame=(0 0; 0 0) text=\"one\ntwo\nthree\" lines=0\n");
}

TEST_F(UiAttributedText, LabelsAlignTheirLinesAsSetOrAsTheParagraphStyleSays) {
    struct Case {
        ui::TextAlignment label;
        std::optional<ui::TextAlignment> paragraph;
        int lines;
        double expectMid;  // middle of the ink, of a 200-point label
    };
    auto font = ui::Font::boldSystemFont(20);
    const double w = font->width("MM");
    const Case cases[] = {
        {ui::TextAlignment::Left, std::nullopt, 1, w / 2},
        {ui::TextAlignment::Center, std::nullopt, 1, 100},
        {ui::TextAlignment::Right, std::nullopt, 1, 200 - w / 2},
        {ui::TextAlignment::Center, std::nullopt, 0, 100},
        {ui::TextAlignment::Right, std::nullopt, 0, 200 - w / 2},
        // The text's own paragraph style wins.
        {ui::TextAlignment::Left, ui::TextAlignment::Center, 1, 100},
        {ui::TextAlignment::Center, ui::TextAlignment::Right, 0, 200 - w / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.label) * 10 + (c.paragraph ? int(*c.paragraph) : 9) + 100 * c.lines);
        ui::Label label(Rect(0, 0, 200, 30));
        label.setFont(font);
        label.setNumberOfLines(c.lines);
        label.setTextAlignment(c.label);
        AttributedString text("MM");
        if (c.paragraph) {
            auto style = std::make_shared<ui::ParagraphStyle>();
            style->alignment = *c.paragraph;
            text.addAttribute(ui::kParagraphStyleAttributeName, ui::ParagraphStyleRef(style), text.rangeOfAll());
        }
        label.setAttributedText(text);
        const ui::Picture p = ui::renderView(label, 1);
        int minX = p.width, maxX = -1;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if ((p.at(x, y) & 0xFF) > 128) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        ASSERT_GE(maxX, 0);
        EXPECT_NEAR((minX + maxX + 1) / 2.0, c.expectMid, 3);
    }
}

class UiTextViewExtras : public UiTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        text = std::make_shared<ui::TextView>(Rect(10, 300, 300, 80));
        window->addSubview(text);
        pump();
    }
    double keyboardHeight() { return ui::Keyboard::shared().frame().height(); }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TextView> text;
};

// A stand-in for the emoji keyboard: 245 points tall, counting taps on itself.
class Pad : public ui::View {
public:
    Pad() : View(Rect(0, 0, 10, 245)) {}
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override { ++taps; }
    int taps = 0;
};

TEST_F(UiTextViewExtras, AnInputViewTakesTheKeyboardsPlaceUntilSwappedBack) {
    ASSERT_TRUE(text->becomeFirstResponder());
    pump();
    EXPECT_TRUE(ui::Keyboard::shared().isVisible());
    EXPECT_EQ(keyboardHeight(), ui::Keyboard::defaultHeight());
    EXPECT_EQ(ui::Keyboard::shared().inputView(), nullptr);

    auto pad = std::make_shared<Pad>();
    text->setInputView(pad);
    EXPECT_EQ(ui::Keyboard::shared().inputView(), nullptr);  // only reloading swaps it in
    log.clear();
    text->reloadInputViews();
    EXPECT_EQ(ui::Keyboard::shared().inputView(), pad);
    EXPECT_EQ(keyboardHeight(), 245);
    EXPECT_EQ(log.names(), (std::vector<std::string>{"UIKeyboardWillChangeFrameNotification",
                                                     "UIKeyboardWillShowNotification"}));
    // Screen-wide at the bottom, in the keyboard's window above the app's.
    ui::Window* host = ui::Keyboard::shared().inputViewWindow();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(pad->window(), host);
    EXPECT_EQ(host->frame(), Rect(0, 667 - 245, 375, 245));
    EXPECT_EQ(pad->frame(), Rect(0, 0, 375, 245));
    EXPECT_GT(host->windowLevel(), window->windowLevel());
    EXPECT_NE(ui::dumpViewTree(*text).find("TextView frame=(10 300; 300 80) editing selection=0+0 inputView=View"),
              std::string::npos)
        << ui::dumpViewTree(*text);
    ui::TouchInjector touch(host);
    touch.tap({100, 100});
    pump();
    EXPECT_EQ(pad->taps, 1);
    // Keys still reach the editor (as a hardware keyboard's would).
    EXPECT_TRUE(ui::Keyboard::shared().typeText("a"));
    EXPECT_EQ(text->text(), "a");

    // Back to the keys: the pad leaves its window.
    text->setInputView(nullptr);
    text->reloadInputViews();
    EXPECT_EQ(ui::Keyboard::shared().inputView(), nullptr);
    EXPECT_EQ(pad->superview(), nullptr);
    EXPECT_EQ(keyboardHeight(), ui::Keyboard::defaultHeight());
    EXPECT_TRUE(host->isHidden());

    // Set before editing begins: the editor comes up with it; resigning takes both away.
    text->setInputView(pad);
    ASSERT_TRUE(text->resignFirstResponder());
    pump();
    ASSERT_TRUE(text->becomeFirstResponder());
    EXPECT_EQ(ui::Keyboard::shared().inputView(), pad);
    ASSERT_TRUE(text->resignFirstResponder());
    driver.advance(std::chrono::milliseconds(300));
    pump();
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    EXPECT_EQ(ui::Keyboard::shared().inputView(), nullptr);
    EXPECT_EQ(pad->superview(), nullptr);
    // Reloading without being first responder changes nothing.
    text->reloadInputViews();
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
}

TEST_F(UiTextViewExtras, CaretAndUsedRectanglesComeFromTheFontsMeasure) {
    // The comment bar's field: no container inset, the whole text in 16 points with 5 points
    // between lines.
    text->setTextContainerInset(ui::EdgeInsets{});
    auto font = ui::Font::systemFont(16);
    text->setFont(font);  // what an empty text is laid out in
    const double line = font->lineHeight(), pad = text->lineFragmentPadding();
    auto style = std::make_shared<ui::ParagraphStyle>();
    style->lineSpacing = 5;
    auto restyle = [&](const std::string& plain) {
        AttributedString s(plain);
        s.addAttributes({{ui::kFontAttributeName, font},
                         {ui::kParagraphStyleAttributeName, ui::ParagraphStyleRef(style)},
                         {ui::kForegroundColorAttributeName, Color{0.23, 0.23, 0.23, 1}}},
                        s.rangeOfAll());
        text->setAttributedText(s);
    };
    struct Case {
        std::string text;
        double lines;
    };
    // An empty text still has its one line: the bar's one-line height.
    for (const Case& c : {Case{"", 1}, Case{"a", 1}, Case{"a\nb\nc", 3}, Case{"1\n2\n3\n4\n5", 5}}) {
        restyle(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(text->usedRect().height(), c.lines * line + (c.lines - 1) * 5);
        EXPECT_EQ(text->usedRect().minY(), 0);
    }
    // Carets: at the start of the document, after an emoji, on the third line.
    restyle("\U0001F600x\nb\nc");
    EXPECT_EQ(text->caretRectForPosition(0), Rect(pad, 0, 2, line));
    EXPECT_DOUBLE_EQ(text->caretRectForPosition(2).minX(), pad + font->width("\U0001F600"));
    EXPECT_DOUBLE_EQ(text->caretRectForPosition(6).minY(), 2 * (line + 5));
    EXPECT_EQ(text->caretRectForPosition(999), text->caretRectForPosition(text->text16().size()));
    // Typed text keeps the style of what it follows.
    ASSERT_TRUE(text->becomeFirstResponder());
    text->setSelectedRange({4, 0});
    text->insertText("yz");
    ASSERT_EQ(text->attributedText().attributeRuns().size(), 1u);
    EXPECT_EQ(text->attributedText().attributeRuns()[0].range, (TextRange{0, text->text16().size()}));
    EXPECT_EQ(text->attributedText().string(), "\U0001F600x\nyzb\nc");
}

TEST_F(UiTextViewExtras, CopyCutAndPasteGoThroughThePasteboardAsPlainText) {
    ASSERT_TRUE(text->becomeFirstResponder());
    ui::Pasteboard::general().setString("one\ntwo");
    text->paste();
    EXPECT_EQ(text->text(), "one\ntwo");  // line breaks kept
    text->setSelectedRange({0, 3});
    text->copy();
    EXPECT_EQ(ui::Pasteboard::general().string(), "one");
    text->setSelectedRange({4, 3});
    text->cut();
    EXPECT_EQ(ui::Pasteboard::general().string(), "two");
    EXPECT_EQ(text->text(), "one\n");
    // An empty selection copies and cuts nothing.
    text->setSelectedRange({1, 0});
    text->cut();
    EXPECT_EQ(ui::Pasteboard::general().string(), "two");
    EXPECT_EQ(text->text(), "one\n");
    text->selectAll();
    EXPECT_EQ(text->selectedRange(), (TextRange{0, 4}));
}

TEST_F(UiTextViewExtras, SelectionsNeverReachPastTheText) {
    text->setText("ab\U0001F600");  // 4 units
    struct Case {
        TextRange asked, got;
    };
    for (const Case& c : {Case{{9, 0}, {4, 0}}, Case{{9, 9}, {4, 0}}, Case{{1, 9}, {1, 3}}, Case{{3, 0}, {2, 0}},
                          Case{{1, 2}, {1, 3}}}) {
        text->setSelectedRange(c.asked);
        EXPECT_EQ(text->selectedRange(), c.got) << c.asked.location << "+" << c.asked.length;
    }
    // An empty text has only the place 0.
    text->setText("");
    text->setSelectedRange({1, 0});
    EXPECT_EQ(text->selectedRange(), (TextRange{0, 0}));
}

// Every fully-qualified emoji of the system's Unicode emoji test list, typed after "a" and
// deleted with one press: the whole emoji goes (flags, skin tones, joined sequences, keycaps)
// and no half of a surrogate pair is ever left.
TEST_F(UiTextViewExtras, OneDeleteRemovesEachWholeEmoji) {
    std::ifstream in("/usr/share/unicode/emoji/emoji-test.txt");
    if (!in) GTEST_SKIP() << "unicode-data's emoji-test.txt is not installed";
    ASSERT_TRUE(text->becomeFirstResponder());
    size_t count = 0;
    std::vector<std::string> left;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.find("; fully-qualified") == std::string::npos) continue;
        std::istringstream points(line.substr(0, line.find(';')));
        std::u16string emoji;
        for (std::string hex; points >> hex;) {
            const char32_t c = char32_t(std::stoul(hex, nullptr, 16));
            if (c >= 0x10000) {
                emoji += char16_t(0xD800 + ((c - 0x10000) >> 10));
                emoji += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                emoji += char16_t(c);
            }
        }
        text->setText("a");
        ASSERT_TRUE(ui::Keyboard::shared().typeText(ui::toUtf8(emoji)));
        ASSERT_EQ(text->text16(), u"a" + emoji);
        ASSERT_TRUE(ui::Keyboard::shared().pressDelete());
        if (text->text16() != u"a") left.push_back(line);
        ++count;
    }
    EXPECT_GT(count, 3000u);
    EXPECT_TRUE(left.empty()) << left.size() << " left something, first: " << left.front();
}

}  // namespace
}  // namespace velto::test
