// The user centre's pages that the login window and the floating button open, as the SDK bundle
// carries them: the web page is a scene of "QNSuTabBarVC" that keeps what its opener set, the
// recovery form comes from its interface file at the card's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/app_paths.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;

class UserCentrePagesTest : public UiTest {
protected:
    TempDir dir;
    std::string app = dir.path() + "/App.app";

    void SetUp() override {
        fs::create_directories(app);
        fs::copy(VELTO_SDK_BUNDLE_DIR, app + "/VEVAR.bundle", fs::copy_options::recursive);
        ASSERT_TRUE(port::AppPaths::init(dir.path() + "/home", app));
    }
    void TearDown() override { port::AppPaths::reset(); }
};

TEST_F(UserCentrePagesTest, WebPageSceneAndRecoveryFormFromTheBundle) {
    auto board = sdk::suTabBarStoryboard();
    ASSERT_NE(board, nullptr);
    auto web = std::dynamic_pointer_cast<sdk::QNSuWebVC>(board->instantiateViewControllerWithIdentifier("QNSuWebVC"));
    ASSERT_NE(web, nullptr);
    web->setName("用户协议");
    web->setUrl("https://127.0.0.1/sdkapicoupon2/Agreement/xieyi");
    web->setIsShowSuperVc(true);
    EXPECT_EQ(web->name(), "用户协议");
    EXPECT_TRUE(web->isShowSuperVc());
    EXPECT_FALSE(web->isShowMore());

    sdk::addUserCentreInterfaceClasses();
    auto forget = sdk::ViewFromXib<sdk::QNSuForgetView>("QNSuForgetView");
    ASSERT_NE(forget, nullptr);
    EXPECT_EQ(forget->frame(), (ui::Rect{0, 0, 300, 310}));

    sdk::QNSuTabBarVC tabs;
    EXPECT_EQ(tabs.modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    EXPECT_FALSE(tabs.isShouldDismiss);
}

}  // namespace
}  // namespace velto::test
