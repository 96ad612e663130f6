// The notice controller as a storyboard scene: its text view is read-only once loaded, and its
// close button hands the controller itself to noticeHiddenBlock (nothing without one).
#include "channel_sdk/account/qn_notice_vc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "channel_sdk/account/login_steps.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "port/ui/core/keyboard.h"
#include "tests/channel_sdk/account/login_steps_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;

// The scene as the login window's storyboard carries it: a text view and a close button.
constexpr const char* kBoard = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>scenes</key><array>
  <dict><key>identifier</key><string>QNNoticeVC</string><key>class</key><string>QNNoticeVC</string>
    <key>outlets</key><dict><key>textView</key><string>textView</string></dict>
    <key>view</key><dict><key>class</key><string>View</string><key>id</key><string>view</string>
      <key>frame</key><array><integer>0</integer><integer>0</integer><integer>375</integer><integer>667</integer></array>
      <key>subviews</key><array>
        <dict><key>class</key><string>TextView</string><key>id</key><string>textView</string>
          <key>frame</key><array><integer>40</integer><integer>150</integer><integer>295</integer><integer>300</integer></array></dict>
        <dict><key>class</key><string>Button</string><key>id</key><string>closeBtn</string>
          <key>frame</key><array><integer>40</integer><integer>460</integer><integer>295</integer><integer>44</integer></array>
          <key>properties</key><dict><key>title</key><string>我知道了</string></dict>
          <key>actions</key><array><dict><key>event</key><string>touchUpInside</string>
            <key>action</key><string>doCloseBtnClick</string></dict></array></dict>
      </array></dict></dict>
</array></dict></plist>)";

class NoticeTest : public LoginStepsTest {};

TEST_F(NoticeTest, ReadOnlyTextAndCloseHandsItselfToTheBlock) {
    {
        std::ofstream out(serverApp->app.bundle() + "/VEVAR.bundle/NoticeScene.storyboard");
        out << kBoard;
    }
    sdk::addLoginStepInterfaceClasses();
    auto board = sdk::sdkInterfaceBundle().storyboardWithName("NoticeScene");
    ASSERT_NE(board, nullptr);
    auto notice =
        std::dynamic_pointer_cast<sdk::QNNoticeVC>(board->instantiateViewControllerWithIdentifier("QNNoticeVC"));
    ASSERT_NE(notice, nullptr);
    auto text = notice->textView.lock();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isEditable());  // not until the view has loaded

    // As the login controller shows it: its view over the controller's, the text put in, a child.
    rootView().addSubview(notice->view());
    text->setText("维护公告：今晚 2:00 停服更新。");
    root->addChildViewController(notice);
    app->layoutIfNeeded();
    EXPECT_FALSE(text->isEditable());
    tap(*text);
    EXPECT_FALSE(ui::Keyboard::shared().typeText("x"));
    EXPECT_EQ(text->text(), "维护公告：今晚 2:00 停服更新。");

    ui::View* close = named(*notice->view(), "closeBtn");
    ASSERT_NE(close, nullptr);
    tap(*close);  // no block: nothing happens
    EXPECT_EQ(notice->view()->superview(), &rootView());

    std::vector<sdk::QNNoticeVC*> closed;
    notice->noticeHiddenBlock = [&](sdk::QNNoticeVC& vc) {
        closed.push_back(&vc);
        vc.view()->removeFromSuperview();
        vc.removeFromParentViewController();
    };
    tap(*close);
    EXPECT_EQ(closed, std::vector<sdk::QNNoticeVC*>{notice.get()});
    EXPECT_EQ(notice->view()->superview(), nullptr);
    EXPECT_EQ(notice->parentViewController(), nullptr);
}

}  // namespace
}  // namespace velto::test
