#pragma once
// The user centre's outer frame (`QNSuTabBarVC`): a tab bar of five tabs, each its page inside a
// QNNavigationController so that every tab can push screens: the home "我的" (scene "QNSuUserVC"),
// "福利" (QNSuWelfareVC), "任务" (the SDK web page on the server's task page, signed with the
// task key), "攻略" (QNSuStrategyVC) and "客服" (the SDK web page on the customer-service page).
// The floating button makes a new one at each opening and presents it full screen in portrait;
// the tabs, with the task page's time and sign, are built once when its view loads.
//
// A dismissal asked of the tab bar itself goes through only while it presents something (that
// one goes) or once the inside logout set isShouldDismiss; the pages' close buttons dismiss
// through their navigation controllers, which ends the whole presentation. The inside logout
// (handed to the home page and on to the sub-accounts) reports through logoutBlock and closes
// the tab bar, leaving the floating button hidden. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "port/ui/controllers/tab_bar_controller.h"
#include "port/ui/core/screen.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;
class ShareVale;

class QNSuTabBarVC : public ui::TabBarController {
public:
    // Tab titles take this colour when selected; the images keep their own colours.
    static constexpr const char* kTintColor = "#4988FD";
    // Along the bar's upper edge: 250 of 255 in each colour.
    static constexpr double kShadowGrey = 0.9803921580314636;

    QNSuTabBarVC();
    ~QNSuTabBarVC() override;

    // Runs when the player logs out from inside the user centre (set by the opener).
    std::function<void()> logoutBlock;
    void setLogoutBlock(std::function<void()> block) { logoutBlock = std::move(block); }
    // Set just before the tab bar closes itself on logout.
    bool isShouldDismiss = false;

    // The services of every page the tab bar makes, and whose state fills the pages' addresses
    // (the process's when not set); must outlive the tab bar's use of it.
    void setApi(ApiServices* api) { api_ = api; }

    void viewDidLoad() override;
    // The five tabs, in order, "我的" selected.
    void addChildVcs();
    using ui::TabBarController::addChildViewController;
    // One tab: content as the root of a new navigation controller, its tab item of the title
    // and two images of the SDK bundle.
    void addChildViewController(std::shared_ptr<ui::ViewController> content, const std::string& title,
                                const std::string& image, const std::string& selectedImage);

    // What the home page (and the sub-accounts through it) run on a logout: isShouldDismiss,
    // logoutBlock (when set), then this tab bar dismissed, animated. Holds the tab bar weakly.
    std::function<void()> insideLogoutBlock();

    bool shouldAutorotate() const override { return false; }
    ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return ui::InterfaceOrientation::Portrait;
    }

    // The guard (see above).
    void dismissViewController(bool animated, std::function<void()> completion = {}) override;

    // The page addresses: base URL + "Agreement/rw?username=U&device=ios&imel=I&gameid=G&
    // logintime=T&sign=S" and base URL + "sdkservicesdk/sdk_kefu_index?username=U&type=ios&
    // cpsId=C&appid=A". Each value is percent-encoded (URLEncodedString; absent values as "");
    // the sign is md5String of "username=U&appkey=K&logintime=T" over the raw user name and the
    // task key K.
    static std::string tasksURL(ShareVale& vale, const std::string& advertisingIdentifier, const std::string& loginTime);
    static std::string serviceURL(ShareVale& vale);

private:
    ApiServices& api() const;

    ApiServices* api_ = nullptr;
    // The inside logout holds this weakly: it finds nullptr once the tab bar went.
    std::shared_ptr<QNSuTabBarVC*> self_ = std::make_shared<QNSuTabBarVC*>(this);
};

}  // namespace velto::channel_sdk
