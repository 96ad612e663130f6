#pragma once
// The user centre's home page (tab "我的", `QNSuUserVC`), the scene "QNSuUserVC" of the
// storyboard "QNSuTabBarVC": the player's account card (avatar, nickname, account name,
// membership and title badges, the three balances), the coupon card, four shortcuts (box app,
// messages with the unread badge, web chat, bookings), the account rows (phone, real name,
// password, sub-accounts), the auto-login and floating-button switches, the SDK version and the
// logout. Its data is one coded call, "sdkhome/index", sent when the screen loads and again at
// every later appearance; a refusal toasts the server's message and a transport failure (an
// answer that does not decode, or a success without its data) "服务器错误", both leaving the
// screen as it was.
//
// It opens the ledgers, the coupon centre, the sub-accounts, the messages, the bookings and the
// SDK web page by pushing them onto its navigation controller, and lays the phone panels and
// the real-name form on a dimming cover over itself. Addresses from the server reach the system
// opener only when http or https. Main thread only; answers reach the screen only while it lives.
#include <functional>
#include <memory>
#include <string>

#include "port/base/value.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"
#include "port/ui/views/scroll_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;
class QNSuBangView;
class QNSuJieView;
class QNSuForgetView;
class QNLoginRzView;
class QNLoginWebView;

// An image view that reports taps (the title badge, which opens the title-level page).
class QNSuTapImageView : public ui::ImageView {
public:
    QNSuTapImageView() { setUserInteractionEnabled(true); }
    std::string className() const override { return "QNSuTapImageView"; }
    std::function<void()> tapBlock;
    void touchesBegan(const ui::TouchSet&, const ui::Event&) override {}
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
};

class QNSuUserVC : public ui::ViewController, public ui::InterfaceObject {
public:
    static constexpr const char* kIndexPath = "sdkhome/index";
    static constexpr const char* kNoPicture = "qn_noPic.png";
    static constexpr const char* kHeaderColor = "#6036E7";
    static constexpr const char* kUnboundText = "去绑定";
    // The title badge's leading space beside the membership badge, and without it.
    static constexpr double kPayPicLeftBeside = 60;
    static constexpr double kPayPicLeftAlone = 5;
    // The pause between the copy and its toast.
    static constexpr double kCopyToastDelay = 0.1;

    // A new home from its scene; null when the storyboard or the scene is missing.
    static std::shared_ptr<QNSuUserVC> fromStoryboard();

    QNSuUserVC();
    ~QNSuUserVC() override;

    // The calls' services (also handed to the screens and panels it opens); null: the process's.
    void setApi(ApiServices* api) { api_ = api; }

    // --- outlets --------------------------------------------------------------------------
    std::weak_ptr<ui::ScrollView> scrollView;
    std::weak_ptr<ui::ImageView> onePic, twoPic;
    std::weak_ptr<ui::View> userView;
    std::weak_ptr<ui::ImageView> iconView;
    std::weak_ptr<ui::Label> nickL, nameL;
    std::weak_ptr<ui::ImageView> vipPic;
    std::weak_ptr<QNSuTapImageView> payPic;
    std::weak_ptr<ui::LayoutConstraint> payPicLeft;
    std::weak_ptr<ui::Label> ptbL, djqL, xinL;
    std::weak_ptr<ui::View> couponView;
    std::weak_ptr<ui::Label> couponMoneyL, couponNumL;
    std::weak_ptr<ui::View> btnsView;
    std::weak_ptr<ui::Label> msgNumL;
    std::weak_ptr<ui::View> infoView;
    std::weak_ptr<ui::Label> mobileTitleL, mobileL, rzL;
    std::weak_ptr<ui::View> setView;
    std::weak_ptr<ui::Button> autoLoginBtn, suspendStatusBtn;
    std::weak_ptr<ui::Label> versionL;

    // --- state ----------------------------------------------------------------------------
    // The "c" object of the last successful "sdkhome/index" reply (null before one).
    port::Value dic;
    bool isBang() const { return isBang_; }
    void setIsBang(bool bound);  // updates the phone row
    bool isRz() const { return isRz_; }
    void setIsRz(bool verified);  // updates the real-name row
    bool isFirst = false;
    bool isLayout = false;
    // Set by the tab bar; run by the logout.
    std::function<void()> logoutBlock;

    // The overlay views, built on first use and reused.
    const std::shared_ptr<ui::View>& coverView();
    const std::shared_ptr<QNSuBangView>& bangView();
    const std::shared_ptr<QNSuJieView>& jieView();
    const std::shared_ptr<QNSuForgetView>& forgetView();
    const std::shared_ptr<QNLoginRzView>& rzView();
    const std::shared_ptr<QNLoginWebView>& webView();

    // --- controller -----------------------------------------------------------------------
    void connections(ui::Connections& table) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void _initUI();

    // --- data -----------------------------------------------------------------------------
    void loadData();
    // The answer, decoded; and the transport failure.
    void didLoadData(const port::Value& reply);
    void didFailLoadData();
    void setUpUI();

    // --- actions --------------------------------------------------------------------------
    void goBack();
    void doLogout();
    void doCopy();
    void doAutoLoginBtnClick(ui::Button& sender);
    void doShowOrHideSuspenBtn(ui::Button& sender);
    void goToOtherVC(ui::Button& sender);
    void goToCouponVc();
    void goToPtbVc();
    void goToBillVc();
    void goToStarsVc();
    void goToSubNameVC();
    void showBangView();
    void goToRz();
    void showForgetView();
    void goToWebVc();
    void goToDetailWebVc();

private:
    ApiServices& api() const;
    // The "uinfo" object of dic (null when absent).
    const port::Value& uinfo() const;
    void toast(const std::string& text);
    void push(const std::shared_ptr<ui::ViewController>& screen);
    // Pushes the SDK web page with that title and address (back pops it).
    void pushWebPage(std::string name, std::string url);
    void showPanel(const std::shared_ptr<ui::View>& panel, ui::Point center);
    void pushBill(bool ptb, bool stars);

    ApiServices* api_ = nullptr;
    bool isBang_ = false;
    bool isRz_ = false;
    std::shared_ptr<ui::View> coverView_;
    std::shared_ptr<QNSuBangView> bangView_;
    std::shared_ptr<QNSuJieView> jieView_;
    std::shared_ptr<QNSuForgetView> forgetView_;
    std::shared_ptr<QNLoginRzView> rzView_;
    std::shared_ptr<QNLoginWebView> webView_;
    // Answers, delayed toasts and the panels' blocks find the screen through this, weakly.
    std::shared_ptr<QNSuUserVC*> self_ = std::make_shared<QNSuUserVC*>(this);
};

// Registers the home page's interface classes with the SDK's interface files (once).
void addSuUserInterfaceClasses();

}  // namespace velto::channel_sdk
