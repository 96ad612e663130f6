/*
 * Builds the frame of the user centre when its view loads: viewDidLoad colours the bar, then
 * addChildVcs makes the pages one after another, and addChildViewController wraps each in a
 * navigation controller and appends it to the tabs. The pages get api_ just as it was set, null
 * included, while the frame's own reads go through api(), which falls back to the shared services.
 * A logout starts on the home page, runs through insideLogoutBlock and ends in the guarded
 * dismissViewController.
 */
#include "channel_sdk/usercentre/qn_su_tab_bar_vc.h"

#include <utility>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/qn_navigation_controller.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/usercentre/qn_su_strategy_vc.h"
#include "channel_sdk/usercentre/qn_su_user_vc.h"
#include "channel_sdk/usercentre/qn_su_web_vc.h"
#include "channel_sdk/usercentre/qn_su_welfare_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

using url_encode::URLEncodedString;

// The scene of that name, or a plain empty page (and one WARN line) while the bundle's
// storyboard lacks it.
std::shared_ptr<ui::ViewController> scene(const std::shared_ptr<ui::Storyboard>& board, const char* identifier) {
    // A missing storyboard and a missing scene end the same way, so the caller gets a page in
    // either case and the tabs keep their order.
    std::shared_ptr<ui::ViewController> vc = board ? board->instantiateViewControllerWithIdentifier(identifier) : nullptr;
    if (vc) return vc;
    nativeLog(LogWarning, "user centre: no scene \"%s\" in the storyboard \"QNSuTabBarVC\"; an empty page instead",
              identifier);
    return std::make_shared<ui::ViewController>();
}

std::shared_ptr<ui::ViewController> webPage(const std::shared_ptr<ui::Storyboard>& board, const char* name,
                                            std::string url, ApiServices* api) {
    std::shared_ptr<ui::ViewController> vc = scene(board, "QNSuWebVC");
    // The cast fails for the empty page that scene() returns without a scene; that page then takes
    // its place in the bar with no name, address or services.
    if (auto* web = dynamic_cast<QNSuWebVC*>(vc.get())) {
        web->setName(name);
        web->setUrl(std::move(url));
        web->setApi(api);
    }
    return vc;
}

}  // namespace

QNSuTabBarVC::QNSuTabBarVC() { setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen); }

QNSuTabBarVC::~QNSuTabBarVC() = default;

// The fallback is looked up at each call, but pages already built keep the pointer they were
// given, so setApi has to come before the view loads.
ApiServices& QNSuTabBarVC::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNSuTabBarVC::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    ui::TabBar& bar = tabBar();
    // Both bar images are made from a single colour, so they need no picture in the bundle.
    bar.setBackgroundImage(barImageFromImage(imageWithColor(ui::Color{1, 1, 1, 1})));
    bar.setShadowImage(barImageFromImage(imageWithColor(ui::Color{kShadowGrey, kShadowGrey, kShadowGrey, 1})));
    bar.setTintColor(colorWithHexString(kTintColor));
    view()->setBackgroundColor(ui::Color{1, 1, 1, 1});
    addChildVcs();
}

void QNSuTabBarVC::addChildVcs() {
    const std::shared_ptr<ui::Storyboard> board = suTabBarStoryboard();
    ShareVale& vale = api().vale();

    // Every page gets the tab bar's services, and hands them on to what it opens.
    std::shared_ptr<ui::ViewController> home = scene(board, "QNSuUserVC");
    // Of the five pages only this one gets a logout block; the sub-account screen reaches the same
    // block through it.
    if (auto* user = dynamic_cast<QNSuUserVC*>(home.get())) {
        user->setApi(api_);
        user->logoutBlock = insideLogoutBlock();
    }
    addChildViewController(home, "我的", "qn_tabbar_one0", "qn_tabbar_one1");

    // This page and the guides page are made in code and not from a scene, so there is no cast
    // that could fail.
    auto welfare = std::make_shared<QNSuWelfareVC>();
    welfare->setApi(api_);
    addChildViewController(welfare, "福利", "qn_tabbar_two0", "qn_tabbar_two1");

    // The task page's time and sign are fixed here, once per opening.
    const std::string loginTime = url_encode::getNowTimeTimestamp();
    addChildViewController(webPage(board, "任务", tasksURL(vale, api().advertisingIdentifier(), loginTime), api_), "任务",
                           "qn_tabbar_three0", "qn_tabbar_three1");

    auto guides = std::make_shared<QNSuStrategyVC>();
    guides->setApi(api_);
    addChildViewController(guides, "攻略", "qn_tabbar_four0", "qn_tabbar_four1");

    addChildViewController(webPage(board, "客服", serviceURL(vale), api_), "客服", "qn_tabbar_five0",
                           "qn_tabbar_five1");
}

void QNSuTabBarVC::addChildViewController(std::shared_ptr<ui::ViewController> content, const std::string& title,
                                          const std::string& image, const std::string& selectedImage) {
    if (!content) return;
    // Drawn in the files' own colours: the bars never tint images.
    ui::TabBarItem& item = content->tabBarItem();
    // The item is filled while content still holds the page; the move into the navigation
    // controller below leaves the pointer empty.
    item.image = barImageFromImage(sdkImageNamed(image));
    item.selectedImage = barImageFromImage(sdkImageNamed(selectedImage));
    item.title = title;
    std::vector<std::shared_ptr<ui::ViewController>> tabs = viewControllers();
    tabs.push_back(std::make_shared<QNNavigationController>(std::move(content)));
    // The tab list is read, extended and set again as a whole, so the selection is noted first and
    // put back afterwards. With index 2 selected, adding a tab ends with index 2 again; for 0 or
    // less, the choice is left to setViewControllers.
    const int selected = selectedIndex();
    setViewControllers(std::move(tabs));
    if (selected > 0) setSelectedIndex(selected);
}

std::function<void()> QNSuTabBarVC::insideLogoutBlock() {
    std::weak_ptr<QNSuTabBarVC*> weak = self_;
    return [weak] {
        std::function<void()> block;
        if (auto self = weak.lock()) {
            (*self)->isShouldDismiss = true;
            // The lock keeps only the cell with the pointer alive, not the tab bar, so the block
            // is copied out and runs after the lock is dropped.
            block = (*self)->logoutBlock;
        } else {
            return;
        }
        // The game hears of it first; what it does may close or drop the user centre.
        if (block) block();
        // A second look, because the first answer may no longer hold after the block has run; with
        // the tab bar gone there is nothing to dismiss.
        if (auto self = weak.lock()) (*self)->dismissViewController(true);
    };
}

void QNSuTabBarVC::dismissViewController(bool animated, std::function<void()> completion) {
    // A refused call ends here, and its completion is not run.
    if (!presentedViewController() && !isShouldDismiss) return;
    ui::TabBarController::dismissViewController(animated, std::move(completion));
}

std::string QNSuTabBarVC::tasksURL(ShareVale& vale, const std::string& advertisingIdentifier,
                                   const std::string& loginTime) {
    // An absent user name becomes "" before it goes into both the query and the sign, and
    // loginTime serves both as well, so the two parts agree.
    const std::string user = vale.userName().value_or("");
    const SdkSettings settings = vale.sdkSettings();
    std::string url = settings.baseUrl() + "Agreement/rw?username=" + URLEncodedString(user);
    url += "&device=ios&imel=" + URLEncodedString(advertisingIdentifier);
    url += "&gameid=" + URLEncodedString(vale.gameID().value_or(""));
    url += "&logintime=" + URLEncodedString(loginTime);
    url += "&sign=" + url_encode::loginSign(user, settings.taskKey, loginTime);
    return url;
}

// This address carries no time and no sign. It is still built once with the tabs, so a later
// change in vale does not reach a page that is already open.
std::string QNSuTabBarVC::serviceURL(ShareVale& vale) {
    std::string url = vale.sdkSettings().baseUrl() + "sdkservicesdk/sdk_kefu_index?username=";
    url += URLEncodedString(vale.userName().value_or(""));
    url += "&type=ios&cpsId=" + URLEncodedString(vale.chanelid().value_or(""));
    url += "&appid=" + URLEncodedString(vale.appID().value_or(""));
    return url;
}

}  // namespace velto::channel_sdk
