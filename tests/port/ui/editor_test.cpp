// The toolkit's editors and button as the runtime's text input and keyboard bar use them: keys
// from the simulated keyboard, delegate questions and calls in order, notifications, composition,
// composed characters, line breaking and scrolling of the text view.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "port/ui/views/control.h"
#include "port/ui/views/text_field.h"
#include "port/ui/views/text_view.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::Rect;
using ui::TextRange;

// Records every delegate call as one line; answers as told.
struct FieldRecorder : ui::TextFieldDelegate {
    // One ordered list shared by all the callbacks, so comparing it whole pins the order of the
    // calls as well as their number.
    std::vector<std::string> calls;
    // Read at the moment each question is asked, so a test can flip an answer between two key
    // presses. Beginning to edit has no such switch: that question is answered yes every time.
    bool allowReturn = true, allowEnd = true, allowChange = true;
    std::optional<size_t> limit;  // cuts the text to this many units after each change
    bool textFieldShouldBeginEditing(ui::TextField&) override {
        calls.push_back("shouldBegin");
        return true;
    }
    void textFieldDidBeginEditing(ui::TextField&) override { calls.push_back("didBegin"); }
    bool textFieldShouldEndEditing(ui::TextField&) override {
        calls.push_back("shouldEnd");
        return allowEnd;
    }
    void textFieldDidEndEditing(ui::TextField& f, ui::TextFieldDidEndEditingReason) override {
        calls.push_back("didEnd:" + f.text());
    }
    // Logged before answering, so a refused change still leaves its entry. Deleting one character
    // at 1 reads "change:1,1:", with nothing after the colon because the replacement is empty.
    bool textFieldShouldChangeCharacters(ui::TextField&, TextRange r, std::string_view s) override {
        calls.push_back("change:" + std::to_string(r.location) + "," + std::to_string(r.length) + ":" + std::string(s));
        return allowChange;
    }
    bool textFieldShouldReturn(ui::TextField& f) override {
        calls.push_back("return:" + f.text());
        return allowReturn;
    }
};

// Gives each test a visible key window and ways to filter the notification log by name. The log
// grows through a test, so one that cares only about a later step clears it first.
class UiEditor : public UiTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        pump();
    }
    // Keeps the order of posting and repeats, so an exact comparison also catches an extra hide or
    // show. rfind with position 0 can match only at the start of the name, which makes it a prefix
    // test.
    std::vector<std::string> keyboardNames() {
        std::vector<std::string> out;
        for (auto& n : log.entries)
            if (n.name.rfind("UIKeyboardWill", 0) == 0) out.push_back(n.name);
        return out;
    }
    std::vector<std::string> names(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& n : log.entries)
            if (n.name.rfind(prefix, 0) == 0) out.push_back(n.name);
        return out;
    }
    // The shared keyboard, not one made for the test: keys sent here reach whichever editor is
    // first responder, without the test naming that editor.
    ui::Keyboard& keyboard = ui::Keyboard::shared();
    std::shared_ptr<ui::Window> window;
};

TEST_F(UiEditor, FieldEditsThroughKeysWithDelegateCallsNotificationsAndKeyboard) {
    auto field = std::make_shared<ui::TextField>(Rect(10, 100, 200, 30));
    FieldRecorder rec;
    field->setDelegate(&rec);
    window->addSubview(field);
    // No first responder: keys go nowhere.
    EXPECT_FALSE(keyboard.typeText("x"));
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(keyboard.isVisible());
    // The frame change is announced before the show, and the same order holds for the hide further
    // down.
    EXPECT_EQ(keyboardNames(), (std::vector<std::string>{"UIKeyboardWillChangeFrameNotification",
                                                         "UIKeyboardWillShowNotification"}));
    int editingChanged = 0;
    // Added only after editing began, so the counter covers just the edits made by the keys below.
    field->addAction(ui::ControlEvent::EditingChanged, [&](ui::Control&, ui::ControlEvent) { ++editingChanged; });

    EXPECT_TRUE(keyboard.typeText("ab"));
    EXPECT_TRUE(keyboard.typeText("c"));
    EXPECT_EQ(field->text(), "abc");
    EXPECT_TRUE(keyboard.pressArrow(ui::CaretDirection::Left));
    EXPECT_TRUE(keyboard.pressDelete());  // deletes "b"
    EXPECT_EQ(field->text(), "ac");
    // The caret goes from 3 to 2 with the arrow, and deleting the character before it leaves it at
    // 1.
    EXPECT_EQ(field->selectedRange(), (TextRange{1, 0}));
    // One for "ab", one for "c" and one for the delete. A string typed in one call counts as one
    // change, and moving the caret counts as none.
    EXPECT_EQ(editingChanged, 3);
    EXPECT_EQ(names("UITextField").size(), 4u);  // begin + three changes
    EXPECT_EQ(names("UITextField").back(), ui::kTextFieldTextDidChangeNotification);

    // Return asks the delegate and does not end editing by itself.
    EXPECT_TRUE(keyboard.pressReturn());
    EXPECT_TRUE(field->isEditing());
    // A refused end keeps editing and the keyboard.
    rec.allowEnd = false;
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(keyboard.isVisible());
    rec.allowEnd = true;
    // Drops the notifications from showing the keyboard, so the comparison below sees only those
    // of the hide. The delegate's own list is not cleared and still covers the whole test.
    log.clear();
    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_EQ(keyboardNames(), (std::vector<std::string>{"UIKeyboardWillChangeFrameNotification",
                                                         "UIKeyboardWillHideNotification"}));
    // "shouldEnd" stands twice: first for the refused attempt, then for the accepted one. Only the
    // second is followed by "didEnd". The arrow key leaves no entry, since it changes no text.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"shouldBegin", "didBegin", "change:0,0:ab", "change:2,0:c",
                                                   "change:1,1:", "return:ac", "shouldEnd", "shouldEnd",
                                                   "didEnd:ac"}));
    EXPECT_FALSE(keyboard.typeText("z"));
    EXPECT_EQ(field->text(), "ac");
}

TEST_F(UiEditor, RefusedChangesAndTheReturnKeyEndingEditingThroughItsEvent) {
    auto field = std::make_shared<ui::TextField>(Rect(0, 0, 100, 30));
    FieldRecorder rec;
    rec.allowChange = false;
    field->setDelegate(&rec);
    window->addSubview(field);
    // Text set by code is not put to the delegate: it goes in although every change is refused. It
    // posts no change notification either, which the empty list below relies on.
    field->setText("keep");
    ASSERT_TRUE(field->becomeFirstResponder());
    keyboard.typeText("x");
    keyboard.pressDelete();
    EXPECT_EQ(field->text(), "keep");
    EXPECT_TRUE(names("UITextFieldTextDidChange").empty());
    // With an end-on-exit action (as a form's done key) the return key resigns.
    int exits = 0;
    field->addAction(ui::ControlEvent::EditingDidEndOnExit, [&](ui::Control&, ui::ControlEvent) { ++exits; });
    // The delegate's answer comes first: while it refuses the return, neither the action runs nor
    // does editing end. The count of 1 after the second press covers both presses.
    rec.allowReturn = false;
    keyboard.pressReturn();
    EXPECT_TRUE(field->isEditing());
    rec.allowReturn = true;
    keyboard.pressReturn();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(keyboard.isVisible());
}

TEST_F(UiEditor, CaretAndDeleteStepOverComposedCharactersWhole) {
    auto field = std::make_shared<ui::TextField>(Rect(0, 0, 300, 30));
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // a, a family emoji (7 units with joiners), e + combining acute, flag (4 units).
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    keyboard.typeText("a" + family + "e\xCC\x81" + flag);
    EXPECT_EQ(field->text16().size(), 1u + 8u + 2u + 4u);
    // The caret starts at the end, 15. The first step skips the flag's 4 units to 11, the second
    // the e with its accent, 2 units, to 9. The delete then removes units 1 to 8 in one go.
    keyboard.pressArrow(ui::CaretDirection::Left);
    EXPECT_EQ(field->selectedRange().location, 11u);
    keyboard.pressArrow(ui::CaretDirection::Left);
    EXPECT_EQ(field->selectedRange().location, 9u);
    keyboard.pressDelete();  // the whole family
    EXPECT_EQ(field->text(), "ae\xCC\x81" + flag);
    // With the family gone the flag takes units 3 to 6. Position 3 is its first unit and stays as
    // set, while 4 would split the flag and is moved back to 3.
    field->setSelectedRange({3, 0});  // inside the flag: snaps to its start
    EXPECT_EQ(field->selectedRange().location, 3u);
    field->setSelectedRange({4, 0});
    EXPECT_EQ(field->selectedRange().location, 3u);
    // In a field of one line, Down takes the caret to the end of the text; the delete can then
    // remove the flag, which lies after position 3.
    keyboard.pressArrow(ui::CaretDirection::Down);
    keyboard.pressDelete();
    EXPECT_EQ(field->text(), "ae\xCC\x81");
}

TEST_F(UiEditor, CompositionReplacesMarkedTextAndCommitsAsAChange) {
    auto field = std::make_shared<ui::TextField>(Rect(0, 0, 300, 30));
    FieldRecorder rec;
    field->setDelegate(&rec);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    keyboard.typeText("x");
    keyboard.setMarkedText("n", {1, 0});
    keyboard.setMarkedText("ni", {2, 0});
    EXPECT_EQ(field->text(), "xni");
    // Location 1 is just past the "x" and the length covers "ni": the second call replaced the "n"
    // instead of adding to it.
    EXPECT_EQ(field->markedTextRange(), (TextRange{1, 2}));
    // The candidate replaces the marked text, not what was there before.
    keyboard.setMarkedText("\xE4\xBD\xA0", {1, 0});
    EXPECT_EQ(field->text(), "x\xE4\xBD\xA0");
    // The length is 1 because ranges count UTF-16 units, although the character takes three bytes
    // in the UTF-8 string.
    EXPECT_EQ(field->markedTextRange(), (TextRange{1, 1}));
    // Counted right before the commit, so the check pins what the commit itself adds, whatever
    // composing posted earlier.
    size_t changes = names("UITextFieldTextDidChange").size();
    keyboard.commitMarkedText();
    EXPECT_FALSE(field->markedTextRange());
    EXPECT_EQ(names("UITextFieldTextDidChange").size(), changes + 1);
    EXPECT_EQ(field->text(), "x\xE4\xBD\xA0");
    // Deleting while composing drops the marked text only.
    keyboard.setMarkedText("ab", {2, 0});
    // One press removes both marked letters, not just the last one.
    keyboard.pressDelete();
    EXPECT_EQ(field->text(), "x\xE4\xBD\xA0");
    EXPECT_FALSE(field->markedTextRange());
    // Typed text replaces a marked text as an input method's commit does.
    keyboard.setMarkedText("zz", {2, 0});
    keyboard.typeText("Z");
    EXPECT_EQ(field->text(), "x\xE4\xBD\xA0Z");
}

TEST_F(UiEditor, KeyboardStaysUpBetweenEditorsAndDropsWithTheEditorsView) {
    auto a = std::make_shared<ui::TextField>(Rect(0, 0, 100, 30));
    auto b = std::make_shared<ui::TextView>(Rect(0, 40, 100, 100));
    window->addSubview(a);
    window->addSubview(b);
    ASSERT_TRUE(a->becomeFirstResponder());
    // Cleared once the first editor has the keyboard up, so anything in the log afterwards comes
    // from the handover.
    log.clear();
    ASSERT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isEditing());
    EXPECT_TRUE(b->isEditing());
    EXPECT_TRUE(keyboardNames().empty());  // no hide and show in between
    // The text view takes the line break as text.
    keyboard.typeText("one\ntwo");
    EXPECT_EQ(b->text(), "one\ntwo");
    EXPECT_EQ(a->text(), "");
    // Removing the view that is being edited is enough to end the keyboard's session; nothing
    // resigns explicitly here.
    b->removeFromSuperview();
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_FALSE(keyboard.typeText("x"));
}

TEST_F(UiEditor, TapsBeginEditing) {
    auto field = std::make_shared<ui::TextField>(Rect(10, 10, 100, 30));
    auto view = std::make_shared<ui::TextView>(Rect(10, 100, 100, 100));
    window->addSubview(field);
    window->addSubview(view);
    ui::TouchInjector touch(window.get());
    touch.tap({20, 20});
    pump();
    EXPECT_TRUE(field->isEditing());
    touch.tap({50, 150}, 1);
    pump();
    EXPECT_TRUE(view->isEditing());
    EXPECT_FALSE(field->isEditing());
}

TEST_F(UiEditor, ButtonSendsTouchUpInsideOnlyForATouchEndingOnIt) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom, Rect(100, 100, 60, 40));
    window->addSubview(button);
    std::vector<std::string> events;
    button->addAction(ui::ControlEvent::TouchDown | ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside,
                      [&](ui::Control& c, ui::ControlEvent e) {
                          // The star records that the button was already highlighted when its
                          // action ran. Only three events are registered, so whatever is neither
                          // of the first two is the touch ending outside.
                          events.push_back(e == ui::ControlEvent::TouchDown       ? (c.isHighlighted() ? "down*" : "down")
                                           : e == ui::ControlEvent::TouchUpInside ? "upInside"
                                                                                  : "upOutside");
                      });
    ui::TouchInjector touch(window.get());
    struct Case {
        ui::Point down, up;
        const char* expect;
    };
    // Inside; dragged out but within the slop; dragged far out; a miss.
    const Case cases[] = {{{110, 110}, {150, 130}, "down* upInside"},
                          {{110, 110}, {200, 130}, "down* upInside"},
                          {{110, 110}, {300, 400}, "down* upOutside"},
                          {{10, 10}, {110, 110}, ""}};
    for (const Case& c : cases) {
        events.clear();
        touch.down(0, c.down);
        touch.move(0, c.up);
        touch.up(0, c.up);
        pump();
        std::string got;
        for (auto& e : events) got += (got.empty() ? "" : " ") + e;
        EXPECT_EQ(got, c.expect) << ui::toString(c.down) << " -> " << ui::toString(c.up);
        EXPECT_FALSE(button->isHighlighted());
    }
    button->setEnabled(false);
    events.clear();
    touch.tap({110, 110});
    pump();
    EXPECT_TRUE(events.empty());
}

TEST_F(UiEditor, TextViewBreaksLinesByItsFontAndScrollsToTheCaret) {
    auto view = std::make_shared<ui::TextView>(Rect(0, 0, 120, 60));
    view->setFont(ui::Font::systemFont(16));
    // With no inset and no padding the lines may use the full 120 points, and the content height
    // is exactly the lines' height.
    view->setTextContainerInset({0, 0, 0, 0});
    view->setLineFragmentPadding(0);
    window->addSubview(view);
    ASSERT_TRUE(view->becomeFirstResponder());
    const double lineHeight = view->font()->lineHeight();
    EXPECT_GT(lineHeight, 16);
    EXPECT_LT(lineHeight, 24);
    EXPECT_EQ(view->lines().size(), 1u);  // an empty text has its one line
    keyboard.typeText("one two three four five six");
    // Wrapped at spaces, each line within the width, no line starting with a cut word.
    const auto& lines = view->lines();
    ASSERT_GE(lines.size(), 2u);
    for (const auto& l : lines) {
        EXPECT_LE(l.rect.width(), 120.0);
        EXPECT_NE(view->text16()[l.range.location], u' ');
        // A line that is not the first must follow a space, so a break inside a word fails here.
        if (l.range.location > 0) {
            EXPECT_EQ(view->text16()[l.range.location - 1], u' ');
        }
    }
    EXPECT_DOUBLE_EQ(view->contentSize().height, lineHeight * double(lines.size()));
    // The caret on the last line stays in sight.
    const Rect caret = view->caretRect();
    EXPECT_GE(caret.minY(), -0.01);
    EXPECT_LE(caret.maxY(), 60.01);
    // Whether the text overflows depends on the font's line height: three lines of 18 points make
    // 54 and fit, three of 21 make 63 and must scroll.
    if (view->contentSize().height > 60) {
        EXPECT_GT(view->contentOffset().y, 0);
    }
    // Return breaks the line; line spacing moves the lines closer.
    keyboard.pressReturn();
    EXPECT_EQ(view->text().back(), '\n');
    // The trailing line break opens a last line with no characters, giving the caret a place to
    // stand.
    EXPECT_EQ(view->lines().back().range.length, 0u);
    const double before = view->contentSize().height;
    view->setParagraphStyle({-3, -3, ui::TextAlignment::Left});
    EXPECT_LT(view->contentSize().height, before);
    // Up from the first line goes to the start; down from the last to the end.
    keyboard.pressArrow(ui::CaretDirection::Up);
    // After the return the caret stood at the end of the text, so any smaller location shows that
    // Up moved it.
    EXPECT_LT(view->selectedRange().location, view->text16().size());
}

TEST_F(UiEditor, SecureEntryKeepsTheTextAndShowsBullets) {
    auto field = std::make_shared<ui::TextField>(Rect(0, 0, 300, 30));
    field->setSecureTextEntry(true);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    keyboard.typeText("pw1");
    EXPECT_EQ(field->text(), "pw1");
    EXPECT_TRUE(field->textInputTraits().secureTextEntry);
    // The caret sits after three bullets, not after "pw1".
    const double bullets = field->font()->width("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_NEAR(field->caretRect().minX(), bullets, 0.01);
}

}  // namespace
}  // namespace velto::test
