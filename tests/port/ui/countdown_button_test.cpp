// The countdown button on the virtual clock: one title per second from the whole count down to
// 1, then the finished title; a restart drops the running count, a stop ends it silently, and
// interface files name the class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ui::CountDownButton;

class UiCountDownButton : public UiTest {
protected:
    void SetUp() override {
        button = std::make_shared<CountDownButton>(ui::ButtonType::Custom, ui::Rect(0, 0, 100, 40));
        button->setTitle("获取验证码");
        button->countDownChanging([this](CountDownButton& b, int second) {
            EXPECT_EQ(&b, button.get());
            seconds.push_back(second);
            return "剩余" + std::to_string(second) + "秒";
        });
        button->countDownFinished([this](CountDownButton& b, int second) {
            b.setEnabled(true);
            finished.push_back(second);
            return std::string("重新获取");
        });
    }
    std::shared_ptr<CountDownButton> button;
    std::vector<int> seconds;
    std::vector<int> finished;
};

TEST_F(UiCountDownButton, TitlesEverySecondLeftThenTheFinishedTitle) {
    button->setEnabled(false);
    button->startCountDownWithSecond(30);
    EXPECT_TRUE(button->isCounting());
    EXPECT_EQ(button->currentTitle(), "剩余30秒");
    std::vector<std::string> titles{button->currentTitle()};
    for (int i = 0; i < 30; ++i) {
        driver.advance(1s);
        titles.push_back(button->currentTitle());
    }
    std::vector<int> expected;
    for (int s = 30; s >= 1; --s) expected.push_back(s);
    EXPECT_EQ(seconds, expected);
    EXPECT_EQ(titles[1], "剩余29秒");
    EXPECT_EQ(titles[29], "剩余1秒");
    EXPECT_EQ(titles[30], "重新获取");
    EXPECT_EQ(finished, std::vector<int>{30});
    EXPECT_FALSE(button->isCounting());
    EXPECT_TRUE(button->isEnabled());
    // Nothing fires after the end.
    driver.advance(5s);
    EXPECT_EQ(seconds.size(), 30u);
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(UiCountDownButton, RestartDropsTheRunningCountAndStopEndsSilently) {
    button->startCountDownWithSecond(30);
    driver.advance(10s);
    EXPECT_EQ(button->currentTitle(), "剩余20秒");
    driver.advance(500ms);
    button->startCountDownWithSecond(5);
    EXPECT_EQ(button->currentTitle(), "剩余5秒");
    seconds.clear();
    driver.advance(600ms);  // the old count's next second passes: no title from it
    EXPECT_TRUE(seconds.empty());
    driver.advance(400ms);
    EXPECT_EQ(seconds, std::vector<int>{4});
    driver.advance(4s);
    EXPECT_EQ(seconds, (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(finished, std::vector<int>{5});
    driver.advance(30s);
    EXPECT_EQ(finished.size(), 1u) << "the first count never finishes";

    button->startCountDownWithSecond(3);
    driver.advance(1s);
    button->stopCountDown();
    EXPECT_FALSE(button->isCounting());
    driver.advance(10s);
    EXPECT_EQ(button->currentTitle(), "剩余2秒");
    EXPECT_EQ(finished.size(), 1u);

    // A button that goes while counting leaves nothing behind to fire.
    button->startCountDownWithSecond(3);
    button.reset();
    driver.advance(5s);
}

TEST_F(UiCountDownButton, ABusyLoopDoesNotStretchTheCount) {
    button->startCountDownWithSecond(10);
    // The clock jumps 3.5 s without the loop running in between.
    driver.clock().advance(3500ms);
    pump();
    EXPECT_EQ(button->currentTitle(), "剩余7秒");
    driver.advance(7s);
    EXPECT_EQ(finished, std::vector<int>{10});
}

TEST_F(UiCountDownButton, InterfaceFilesKnowTheClassAsAButton) {
    const ui::InterfaceRegistry registry = ui::InterfaceRegistry::standard();
    auto view = registry.makeView("CountDownButton");
    ASSERT_NE(dynamic_cast<CountDownButton*>(view.get()), nullptr);
    ASSERT_NE(registry.findProperty("CountDownButton", "title"), nullptr);
    button->startCountDownWithSecond(3);
    EXPECT_NE(ui::dumpViewTree(*button).find("counting=3"), std::string::npos) << ui::dumpViewTree(*button);
}

}  // namespace
}  // namespace velto::test
