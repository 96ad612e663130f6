// The user centre's tab bar as the floating button opens it over the game, against the channel
// server stand-in on the virtual clock: five tabs in their order with their titles and bundle
// images, the bar's look, both web tabs' addresses exactly (the sign checked with Python's
// hashlib, a user name with "&" and "=" read back whole by the server), a new time and sign at
// each opening; the dismissal guard; closing from a web tab; the inside logout from the home page
// and from the sub-accounts reaching the game as ("注销", "-9") with the button left hidden and
// no online-time report after it.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/qn_navigation_controller.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/usercentre/qn_su_strategy_vc.h"
#include "channel_sdk/usercentre/qn_su_sub_name_vc.h"
#include "channel_sdk/usercentre/qn_su_user_vc.h"
#include "channel_sdk/usercentre/qn_su_welfare_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/plist.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/webview/web_view.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/channel_sdk/usercentre/python_md5.h"
#include "tests/support/channel_subaccount_platform.h"

namespace velto::test {
namespace {

using sdk::BRVHelperBtn;
using sdk::QNSuTabBarVC;
using sdk::QNSuWebVC;

constexpr const char* kAdvertisingId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
// What sampleQnPlist holds: the game and app ids, the agent (channel) and the task key.
constexpr const char* kGameId = "1001";
constexpr const char* kAppId = "77";
constexpr const char* kAgent = "agent-9";
constexpr const char* kTaskKey = "task-key-012";
// The virtual clock's wall time at the start: 2024-01-01 00:00:00 UTC.
constexpr const char* kStartSeconds = "1704067200";
constexpr const char* kTasksPath = "Agreement/rw";
constexpr const char* kServicePath = "sdkservicesdk/sdk_kefu_index";
constexpr const char* kReportPath = "login/setTime";

class GameRoot : public ui::ViewController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(ui::Screen::mainScreen().bounds())); }
};

class TabBarTest : public UserCentreListsTest {
protected:
    void SetUp() override {
        UserCentreListsTest::SetUp();
        // A fixed advertising identifier, as the device keeps it.
        ASSERT_TRUE(port::PropertyList::writeFile(
            port::AppPaths::library() + "/Identifiers.plist",
            port::Value(port::Dictionary{{"advertisingIdentifier", kAdvertisingId},
                                         {"identifierForVendor", "11111111-2222-3333-4444-555555555555"}}),
            port::PlistFormat::Xml));
        sdk::ShareVale::distroyInstance();
        BRVHelperBtn::destroyShared();
        game = std::make_shared<ui::Window>();
        root = std::make_shared<GameRoot>();
        game->setRootViewController(root);
        game->makeKeyAndVisible();
        app->layoutIfNeeded();
        button = BRVHelperBtn::shared();
        button->setApiServices(&api());
        button->FailedBlock = [this](const std::string& message, const std::string& code) {
            failures.emplace_back(message, code);
        };
    }
    void TearDown() override {
        BRVHelperBtn::destroyShared();
        button.reset();
        root.reset();
        game.reset();
        sdk::ShareVale::distroyInstance();
        UserCentreListsTest::TearDown();
    }

    bool engine() {
        std::string why;
        if (port::webview::webEngineAvailable(&why)) return true;
        std::cout << "web parts skipped: " << why << "\n";
        return false;
    }

    // The player's tap on the floating button's visible half.
    QNSuTabBarVC* tapButton() {
        BRVHelperBtn::show();
        app->layoutIfNeeded();
        ui::TouchInjector touch(game.get());
        touch.tap(button->convertPoint({button->bounds().midX() - 10, button->bounds().midY()}, nullptr));
        pump();
        driver.advance(1s);
        app->layoutIfNeeded();
        return dynamic_cast<QNSuTabBarVC*>(root->presentedViewController());
    }
    void tapTab(QNSuTabBarVC& tabs, int index) {
        ui::TabBarButton& b = *tabs.tabBar().buttons().at(size_t(index));
        ui::TouchInjector touch(game.get());
        touch.tap(b.convertPoint({b.bounds().midX(), b.bounds().midY()}, nullptr));
        pump();
        app->layoutIfNeeded();
    }
    template <class T>
    static T* content(QNSuTabBarVC& tabs, int index) {
        auto* nav = dynamic_cast<sdk::QNNavigationController*>(tabs.viewControllers().at(size_t(index)).get());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return dynamic_cast<T*>(nav->viewControllers().front().get());
    }
    static std::vector<std::string> titles(QNSuTabBarVC& tabs) {
        std::vector<std::string> out;
        for (const auto& b : tabs.tabBar().buttons()) out.push_back(b->item().title);
        return out;
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(server.port()) + "/sdkapicoupon2/"; }
    std::string tasksURL(const std::string& escapedUser, const std::string& time, const std::string& sign) const {
        return base() + "Agreement/rw?username=" + escapedUser + "&device=ios&imel=" + kAdvertisingId +
               "&gameid=" + kGameId + "&logintime=" + time + "&sign=" + sign;
    }
    size_t reports() const { return requestCount(kReportPath); }

    std::shared_ptr<ui::Window> game;
    std::shared_ptr<GameRoot> root;
    std::shared_ptr<BRVHelperBtn> button;
    std::vector<std::pair<std::string, std::string>> failures;
};

TEST_F(TabBarTest, ButtonTapOpensFiveTabsWithTheirLookAndSignedAddresses) {
    const std::string user = "ann&co=1+2";
    vale().setUserName(user);
    server.answer(kTasksPath, ChannelAnswer::raw("<html><body>tasks</body></html>", "text/html; charset=utf-8"));
    server.answer(kServicePath, ChannelAnswer::raw("<html><body>service</body></html>", "text/html; charset=utf-8"));

    QNSuTabBarVC* tabs = tapButton();
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(tabs->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    EXPECT_FALSE(tabs->shouldAutorotate());
    EXPECT_EQ(tabs->preferredInterfaceOrientationForPresentation(), ui::InterfaceOrientation::Portrait);
    ASSERT_TRUE(tabs->logoutBlock);
    EXPECT_FALSE(tabs->isShouldDismiss);

    // The five tabs, each in its own navigation controller, "我的" selected.
    ASSERT_EQ(tabs->viewControllers().size(), 5u);
    EXPECT_EQ(titles(*tabs), (std::vector<std::string>{"我的", "福利", "任务", "攻略", "客服"}));
    EXPECT_EQ(tabs->selectedIndex(), 0);
    auto* home = content<sdk::QNSuUserVC>(*tabs, 0);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->logoutBlock);
    EXPECT_NE(content<sdk::QNSuWelfareVC>(*tabs, 1), nullptr);
    auto* tasks = content<QNSuWebVC>(*tabs, 2);
    EXPECT_NE(content<sdk::QNSuStrategyVC>(*tabs, 3), nullptr);
    auto* service = content<QNSuWebVC>(*tabs, 4);
    ASSERT_NE(tasks, nullptr);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(tasks->name(), "任务");
    EXPECT_EQ(service->name(), "客服");
    for (QNSuWebVC* web : {tasks, service}) {
        EXPECT_FALSE(web->isShowSuperVc());
        EXPECT_FALSE(web->isShowMore());
    }

    // Images as the bundle's files, the titles in the tint; a white bar under a light grey line.
    const char* images[5] = {"one", "two", "three", "four", "five"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(images[i]);
        const ui::TabBarItem& item = tabs->tabBar().buttons()[size_t(i)]->item();
        const std::string stem = std::string("qn_tabbar_") + images[i];
        const ui::BarImage normal = sdk::barImageFromImage(sdk::sdkImageNamed(stem + "0"));
        const ui::BarImage selected = sdk::barImageFromImage(sdk::sdkImageNamed(stem + "1"));
        ASSERT_FALSE(normal.empty());
        EXPECT_EQ(item.image, normal);
        EXPECT_EQ(item.selectedImage, selected);
        EXPECT_NE(normal, selected);
        EXPECT_EQ(item.image.size(), (ui::Size{25, 25}));
    }
    ui::TabBar& bar = tabs->tabBar();
    EXPECT_EQ(bar.tintColor(), sdk::colorWithHexString("#4988FD"));
    ASSERT_EQ(bar.backgroundImage().rgba, (std::vector<uint8_t>{255, 255, 255, 255}));
    ASSERT_EQ(bar.shadowImage().rgba, (std::vector<uint8_t>{250, 250, 250, 255}));
    EXPECT_EQ(bar.shadowImage().size(), (ui::Size{1, 1}));
    EXPECT_EQ(tabs->view()->backgroundColor(), (ui::Color{1, 1, 1, 1}));

    // Both addresses exactly; each value escaped, the sign over the raw user name and task key.
    const std::string sign = pythonMd5("username=" + user + "&appkey=" + kTaskKey + "&logintime=" + kStartSeconds);
    ASSERT_EQ(sign.size(), 32u) << "python3 with hashlib is needed";
    EXPECT_EQ(tasks->url(), tasksURL("ann%26co%3D1%2B2", kStartSeconds, sign));
    EXPECT_EQ(service->url(),
              base() + "sdkservicesdk/sdk_kefu_index?username=ann%26co%3D1%2B2&type=ios&cpsId=" + kAgent +
                  "&appid=" + kAppId);

    if (engine()) {
        // The server reads every value back whole from the pages' requests.
        tapTab(*tabs, 2);
        EXPECT_EQ(tabs->selectedIndex(), 2);
        waitForRequests(kTasksPath, 1);
        const ChannelRequest got = lastRequest(kTasksPath);
        EXPECT_EQ(got.method, "GET");
        EXPECT_EQ(got.text("username"), user);
        EXPECT_EQ(got.text("imel"), kAdvertisingId);
        EXPECT_EQ(got.text("gameid"), kGameId);
        EXPECT_EQ(got.text("logintime"), kStartSeconds);
        EXPECT_EQ(got.text("sign"), sign);
        EXPECT_EQ(got.text("device"), "ios");
        tapTab(*tabs, 4);
        waitForRequests(kServicePath, 1);
        const ChannelRequest kefu = lastRequest(kServicePath);
        EXPECT_EQ(kefu.text("username"), user);
        EXPECT_EQ(kefu.text("type"), "ios");
        EXPECT_EQ(kefu.text("cpsId"), kAgent);
        EXPECT_EQ(kefu.text("appid"), kAppId);
    }

    // Opened again a minute later: a new time and sign.
    root->dismissViewController(false);
    driver.advance(60s);
    tabs = tapButton();
    ASSERT_NE(tabs, nullptr);
    const std::string later = "1704067261";  // the minute and the second the opening took
    const std::string laterSign = pythonMd5("username=" + user + "&appkey=" + kTaskKey + "&logintime=" + later);
    EXPECT_EQ(content<QNSuWebVC>(*tabs, 2)->url(), tasksURL("ann%26co%3D1%2B2", later, laterSign));
    EXPECT_NE(laterSign, sign);
}

// A plain user name is sent as it is, and missing values leave their places empty.
TEST_F(TabBarTest, PlainNamesAreUnchangedAndMissingValuesAreEmpty) {
    const struct {
        std::optional<std::string> user;
        std::string escaped;
    } cases[] = {
        {std::string("player_01.x-y"), "player_01.x-y"},
        {std::string("玩家"), "%CD%E6%BC%D2"},  // GB 18030, as URLEncodedString writes it
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        vale().setUserName(c.user);
        const std::string t = "1700000000";
        const std::string sign = pythonMd5("username=" + c.user.value_or("") + "&appkey=" + kTaskKey + "&logintime=" + t);
        EXPECT_EQ(QNSuTabBarVC::tasksURL(vale(), kAdvertisingId, t), tasksURL(c.escaped, t, sign));
        EXPECT_EQ(QNSuTabBarVC::serviceURL(vale()), base() + "sdkservicesdk/sdk_kefu_index?username=" + c.escaped +
                                                        "&type=ios&cpsId=" + kAgent + "&appid=" + kAppId);
    }
}

// Only a presented controller (which goes alone) or the logout's flag lets a dismissal asked of
// the tab bar itself through; the pages' own close buttons end the whole presentation.
TEST_F(TabBarTest, DismissalGuard) {
    enum class Ask { TabBarItself, TabBarOverAlert, AfterFlagSet, InsideLogoutWithoutBlock, WebTabBack };
    const struct {
        Ask ask;
        const char* what;
        bool centreStays;
        bool completionRuns;
    } cases[] = {
        {Ask::TabBarItself, "nothing presented, flag not set: ignored", true, false},
        {Ask::TabBarOverAlert, "an alert presented: the alert goes alone", true, true},
        {Ask::AfterFlagSet, "flag set: the tab bar goes", false, true},
        {Ask::InsideLogoutWithoutBlock, "the inside logout without a logout block still closes", false, false},
        {Ask::WebTabBack, "a web tab's back at its first page closes the centre", false, false},
    };
    const bool web = engine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ask == Ask::WebTabBack && !web) continue;
        QNSuTabBarVC* tabs = tapButton();
        ASSERT_NE(tabs, nullptr);
        bool completed = false;
        std::shared_ptr<ui::AlertController> alert;
        switch (c.ask) {
            case Ask::TabBarItself:
                tabs->dismissViewController(true, [&] { completed = true; });
                break;
            case Ask::TabBarOverAlert:
                alert = ui::AlertController::make("提示", "");
                tabs->presentViewController(alert, false);
                ASSERT_EQ(tabs->presentedViewController(), alert.get());
                tabs->dismissViewController(true, [&] { completed = true; });
                EXPECT_EQ(tabs->presentedViewController(), nullptr);
                break;
            case Ask::AfterFlagSet:
                tabs->isShouldDismiss = true;
                tabs->dismissViewController(true, [&] { completed = true; });
                break;
            case Ask::InsideLogoutWithoutBlock: {
                tabs->logoutBlock = nullptr;
                // Run as the home page runs it: a copy, since closing the centre lets the page go.
                std::function<void()> logout = content<sdk::QNSuUserVC>(*tabs, 0)->logoutBlock;
                logout();
                break;
            }
            case Ask::WebTabBack: {
                tapTab(*tabs, 4);
                auto* page = content<QNSuWebVC>(*tabs, 4);
                ASSERT_NE(page, nullptr);
                tap(*page->backBtn());
                break;
            }
        }
        pump();
        EXPECT_EQ(root->presentedViewController() == tabs, c.centreStays);
        EXPECT_EQ(completed, c.completionRuns);
        if (root->presentedViewController()) root->dismissViewController(false);
        EXPECT_TRUE(failures.empty());
    }
}

// Closing from a web tab brings the floating button back unless the player switched it off;
// the inside logout never does.
TEST_F(TabBarTest, ClosingShowsTheButtonUnlessSwitchedOff) {
    if (!engine()) GTEST_SKIP();
    for (bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "switched off" : "shown");
        // The switch of the services the floating button opened the centre with.
        vale().setIsHideSuspend(switchedOff);
        for (int tab : {2, 4}) {
            QNSuTabBarVC* tabs = tapButton();
            ASSERT_NE(tabs, nullptr);
            ASSERT_TRUE(button->isHidden());
            tapTab(*tabs, tab);
            tap(*content<QNSuWebVC>(*tabs, tab)->backBtn());
            driver.advance(1s);
            EXPECT_EQ(root->presentedViewController(), nullptr) << tab;
            EXPECT_EQ(button->isHidden(), switchedOff) << tab;
            BRVHelperBtn::show();
        }
    }
}

// A host whose floating button has services of its own (not the process's): every page the tab
// bar makes, and the screens they open, ask the server with that state, and the closings read
// its switch of the floating button. The process's state names another user and would show the
// button again.
TEST_F(TabBarTest, EveryPageTheTabBarMakesUsesItsServices) {
    sdk::ShareVale& shared = sdk::ShareVale::sharedInstance();
    shared.setUserName("someone-else");
    shared.setIsHideSuspend(false);
    vale().setIsHideSuspend(true);
    QNSuTabBarVC* tabs = tapButton();
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(button->isHidden());

    // Every page with a request of its own: the home, the four welfare pages, the guides and the
    // comments, and the bookings and messages the home opens.
    tapTab(*tabs, 1);
    auto* welfare = content<sdk::QNSuWelfareVC>(*tabs, 1);
    ASSERT_NE(welfare, nullptr);
    for (int i = 1; i < 4; ++i) {
        ASSERT_NE(welfare->segmentAt(i), nullptr);
        tap(*welfare->segmentAt(i));
        driver.advance(1s);
    }
    tapTab(*tabs, 3);
    auto* guides = content<sdk::QNSuStrategyVC>(*tabs, 3);
    ASSERT_NE(guides, nullptr);
    tap(*guides->segmentAt(1));
    driver.advance(1s);
    tapTab(*tabs, 0);
    auto* home = content<sdk::QNSuUserVC>(*tabs, 0);
    ASSERT_NE(home, nullptr);
    for (int tag : {13, 11}) {
        ui::Button shortcut;
        shortcut.setTag(tag);
        home->goToOtherVC(shortcut);
        driver.advance(1s);
        home->navigationController()->popViewController(false);
    }
    idle();
    for (const char* path : {"sdkhome/index", "Sdkdetail/fuli", "Sdkdetail/gameActivity", "Sdkdetail/card",
                             "Server/lists2", "Sdkdetail/gonglue", "Sdkcomments/get", "Sdkhome/bookinglist",
                             "Mynews/listnews"})
        EXPECT_GE(requestCount(path), 1u) << path;
    for (const ChannelRequest& r : server.requests())
        if (r.fields.count("username")) EXPECT_EQ(r.text("username"), "u1") << r.describe();

    // Closing from a web tab's first page, and from the welfare tab's back button: the button
    // stays hidden, as the tab bar's services say.
    content<QNSuWebVC>(*tabs, 2)->goBack();
    driver.advance(1s);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(button->isHidden());
    tabs = tapButton();
    ASSERT_NE(tabs, nullptr);
    tapTab(*tabs, 1);
    tap(*content<sdk::QNSuWelfareVC>(*tabs, 1)->backBtn());
    driver.advance(1s);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(button->isHidden());
}

// The inside logout, from the home page's block and from the sub-accounts' logout button: the
// game hears ("注销", "-9") once, the centre closes, the button stays hidden and the online-time
// reports end.
TEST_F(TabBarTest, InsideLogoutFromHomeAndFromSubAccounts) {
    ChannelSubAccountPlatform subs(server, "u1");
    subs.setSubAccounts({{"u1_a", "大号", "剑客", "52", "一区", true}, {"u1_b", "小号", "法师", "10", "二区", false}});
    for (const char* from : {"home", "sub-accounts"}) {
        SCOPED_TRACE(from);
        failures.clear();
        server.clearRequests();
        button->startTimer();
        const auto started = driver.now();
        QNSuTabBarVC* tabs = tapButton();
        ASSERT_NE(tabs, nullptr);
        auto* home = content<sdk::QNSuUserVC>(*tabs, 0);
        ASSERT_NE(home, nullptr);
        ASSERT_TRUE(home->logoutBlock);
        if (std::string(from) == "home") {
            std::function<void()> logout = home->logoutBlock;
            logout();
        } else {
            // The sub-accounts as the home page pushes them, with its logout.
            auto screen = sdk::QNSuSubNameVC::fromStoryboard();
            ASSERT_NE(screen, nullptr);
            screen->setApi(&api());
            screen->logoutBlock = home->logoutBlock;
            home->navigationController()->pushViewController(screen, true);
            app->layoutIfNeeded();
            ASSERT_TRUE(pumpUntil([&] { return screen->dataSource.size() == 2; }));
            app->layoutIfNeeded();
            pump();
            ui::View* logout = nullptr;
            std::function<void(ui::View&)> find = [&](ui::View& v) {
                if (v.name() == "subLogout") logout = &v;
                for (const auto& s : v.subviews()) find(*s);
            };
            find(*screen->view());
            ASSERT_NE(logout, nullptr);
            tap(*logout);
        }
        pump();
        EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(button->isHidden());
        EXPECT_EQ(button->timer(), nullptr);
        driver.advanceTo(started + 121s);
        idle();
        EXPECT_TRUE(button->isHidden());
        EXPECT_EQ(reports(), 0u);
    }
}

}  // namespace
}  // namespace velto::test
