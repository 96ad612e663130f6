// The sub-accounts' logout handed to the floating button's block, through the user centre the
// button opens (whose web tabs make the engine's web view: apart from the threaded tests).
#include "tests/channel_sdk/usercentre/sub_name_fixture.h"

namespace velto::test {
namespace {

TEST_F(SubNameTest, LogoutReachesTheGameThroughTheFloatingButtonsFailureBlock) {
    // Without a block the button does nothing.
    open();
    tap(*named(*screen->view(), "subLogout"));
    EXPECT_EQ(nav->topViewController(), screen.get());
    // The floating button opens the user centre; its tab bar's logout block reports to the game.
    auto button = sdk::BRVHelperBtn::shared();
    button->setApiServices(&api());
    std::vector<std::pair<std::string, std::string>> failures;
    button->FailedBlock = [&](const std::string& message, const std::string& code) { failures.emplace_back(message, code); };
    button->doShowHelperVC();
    driver.advance(1s);
    auto* tabs = dynamic_cast<sdk::QNSuTabBarVC*>(nav->presentedViewController());
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(tabs->logoutBlock);
    // This screen inside the tab bar, as the home screen pushes it.
    auto inside = sdk::QNSuSubNameVC::fromStoryboard();
    inside->setApi(&api());
    tabs->setViewControllers({std::make_shared<sdk::QNNavigationController>(inside)});
    relayout();
    ASSERT_TRUE(pumpUntil([&] { return inside->dataSource.size() == 3; }));
    relayout();
    // What the home screen hands it: its own logout, which leads to the tab bar's block.
    // (The tab bar stays presented for the whole test.)
    inside->logoutBlock = [tabs] {
        if (tabs->logoutBlock) tabs->logoutBlock();
    };
    tap(*named(*inside->view(), "subLogout"));
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
}

}  // namespace
}  // namespace velto::test
