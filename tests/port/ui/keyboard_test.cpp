/*
 * Checks which notifications the shared keyboard posts, in what order and when, and the frame it
 * reports at each step. A test changes the keyboard, reads the notifications from the fixture's
 * log, and moves the driver's clock on where an animation has to end. Reading through names() also
 * empties the log, so each expectation covers just what was posted since the read before. Anything
 * needed from an entry's userInfo has to be read before that call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::Rect;

class UiKeyboard : public UiTest {
protected:
    ui::Keyboard& keyboard = ui::Keyboard::shared();
    // Keeps the entries whose name starts with "UIKeyboard", in posting order, then clears the
    // whole log, other entries included. References into log.entries do not survive the call.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto& n : log.entries)
            if (n.name.rfind("UIKeyboard", 0) == 0) out.push_back(n.name);
        log.clear();
        return out;
    }
};

TEST_F(UiKeyboard, ShowAndHidePostWillAtOnceAndDidAfterTheAnimation) {
    keyboard.show(300, 0.25);
    EXPECT_TRUE(keyboard.isVisible());
    EXPECT_EQ(keyboard.frame(), Rect(0, 367, 375, 300));
    // Stops the test here if the count is wrong, since the next line indexes the log. The two
    // entries are the "Will" pair; the "Did" pair waits for the animation.
    ASSERT_EQ(log.entries.size(), 2u);
    const port::Value& info = log.entries[0].userInfo;
    // The slide starts just below the 667-point-high screen and ends 300 points higher, at y = 667
    // - 300 = 367.
    EXPECT_EQ(ui::rectFromValue(info[ui::kKeyboardFrameBeginUserInfoKey]), Rect(0, 667, 375, 300));
    EXPECT_EQ(ui::rectFromValue(info[ui::kKeyboardFrameEndUserInfoKey]), Rect(0, 367, 375, 300));
    EXPECT_DOUBLE_EQ(info[ui::kKeyboardAnimationDurationUserInfoKey].asReal(), 0.25);
    EXPECT_EQ(info[ui::kKeyboardAnimationCurveUserInfoKey].asInt(), 7);
    EXPECT_TRUE(info[ui::kKeyboardIsLocalUserInfoKey].asBool());
    EXPECT_EQ(names(), (std::vector<std::string>{"UIKeyboardWillChangeFrameNotification",
                                                 "UIKeyboardWillShowNotification"}));
    // One millisecond short of 0.25 s nothing more may arrive; the next millisecond completes it.
    driver.advance(249ms);
    EXPECT_TRUE(names().empty());
    driver.advance(1ms);
    EXPECT_EQ(names(), (std::vector<std::string>{"UIKeyboardDidChangeFrameNotification",
                                                 "UIKeyboardDidShowNotification"}));

    keyboard.hide(0.25);
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_EQ(ui::rectFromValue(log.entries[0].userInfo[ui::kKeyboardFrameEndUserInfoKey]),
              Rect(0, 667, 375, 300));
    EXPECT_EQ(names(), (std::vector<std::string>{"UIKeyboardWillChangeFrameNotification",
                                                 "UIKeyboardWillHideNotification"}));
    driver.advance(250ms);
    EXPECT_EQ(names(), (std::vector<std::string>{"UIKeyboardDidChangeFrameNotification",
                                                 "UIKeyboardDidHideNotification"}));
    keyboard.hide();  // already hidden
    driver.advance(1s);
    EXPECT_TRUE(names().empty());
}

TEST_F(UiKeyboard, ResizingFloatingAndInstantChanges) {
    const std::vector<std::string> show = {
        "UIKeyboardWillChangeFrameNotification", "UIKeyboardWillShowNotification",
        "UIKeyboardDidChangeFrameNotification", "UIKeyboardDidShowNotification"};
    const std::vector<std::string> hide = {
        "UIKeyboardWillChangeFrameNotification", "UIKeyboardWillHideNotification",
        "UIKeyboardDidChangeFrameNotification", "UIKeyboardDidHideNotification"};
    const std::vector<std::string> frameOnly = {"UIKeyboardWillChangeFrameNotification",
                                                "UIKeyboardDidChangeFrameNotification"};
    keyboard.show(250, 0);
    EXPECT_EQ(names(), show);  // zero duration: everything at once
    keyboard.show(290, 0);     // a taller keyboard (another input mode) shows again
    EXPECT_EQ(names(), show);
    EXPECT_EQ(keyboard.frame(), Rect(0, 377, 375, 290));

    keyboard.showFloating(Rect(20, 300, 200, 150), 0);  // undocked: the docked one left
    EXPECT_EQ(names(), hide);
    EXPECT_TRUE(keyboard.isFloating());
    keyboard.showFloating(Rect(40, 200, 200, 150), 0);
    EXPECT_EQ(names(), frameOnly);
    // Undocking already posted the hide pair, so hiding a floating keyboard reports a frame change
    // alone.
    keyboard.hide(0);
    EXPECT_EQ(names(), frameOnly);

    keyboard.show(0, 0);  // no height: nothing to show (and it was hidden)
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(keyboard.isVisible());

    // The default height depends on the orientation; the frame spans the turned screen.
    ASSERT_TRUE(app->rotate(ui::InterfaceOrientation::LandscapeLeft));
    keyboard.show(ui::Keyboard::defaultHeight(), 0);
    // Turned, the 375 x 667 screen is 667 wide and 375 high, so a docked keyboard ends at y = 375.
    EXPECT_EQ(keyboard.frame().width(), 667);
    EXPECT_EQ(keyboard.frame().maxY(), 375);
    EXPECT_LT(keyboard.frame().height(), 291);
}

TEST_F(UiKeyboard, ResetDropsWhatWasStillToCome) {
    keyboard.show(300, 0.25);
    // Called to empty the log of the "Will" pair, which would otherwise show up in the check after
    // the reset.
    names();
    keyboard.reset();
    driver.advance(1s);
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(keyboard.isVisible());
    // A value that holds no rectangle converts to the default Rect.
    EXPECT_EQ(ui::rectFromValue(port::Value("not a rectangle")), Rect());
}

}  // namespace
}  // namespace velto::test
