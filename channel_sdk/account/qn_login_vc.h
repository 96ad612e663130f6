#pragma once
// The login window: a window of its own over the game, holding a card with the three login pages
// (phone code, password, one-tap registration). It sends the login or registration, then leads
// the player through the real-name form (when the reply asks for one), the notice (when the
// server has one) and the sub-account picker in the same window; only a picked sub-account is
// reported to the game, after which the floating button shows, the online-time timer starts and
// the window fades out and is released. A failed login or registration is reported through the
// failure block while the window stays open for another try.
//
// QNLoginVC is the scene "QNLoginVC" of the SDK storyboard "QNUserShow" (which also holds the
// notice's scene). Every hook given to a view, every reply handler and the window's animations
// hold the controller weakly, so a released window ignores late answers; the two one-second
// pauses hold it until they have run. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel_sdk/api/models.h"
#include "channel_sdk/api/qirn_sdk.h"
#include "channel_sdk/ui/qn_base_vc.h"
#include "port/ui/core/window.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/scroll_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;
class QNPhoneLoginView;
class QNPwdLoginView;
class QNRandomLoginView;
class QNQuickLoginView;
class QNLoginWebView;
class QNLoginRzView;
class QNSubView;
struct QNSubViewModel;

// Registers the login window's interface classes (the login controller and the notice) with the
// SDK's interface files; once.
void addLoginInterfaceClasses();
// The storyboard "QNUserShow" of the SDK bundle with its classes registered; null when missing.
std::shared_ptr<ui::Storyboard> userShowStoryboard();

class QNLoginVC : public QNBaseVC, public ui::InterfaceObject, public ui::ScrollViewDelegate {
public:
    using Success = LoginWindow::Success;
    using Failed = LoginWindow::Failed;

    // The pages' frames inside the paging area, and the height of the forms that cover the card.
    static constexpr double kPageWidth = 300;
    static constexpr double kPageHeight = 270;
    static constexpr double kFormHeight = 310;
    // How far above its place the card starts, and how far below it falls out.
    static constexpr double kCardTravel = 600;
    static constexpr const char* kRegisteredText = "注册成功，已截图";
    static constexpr const char* kRegisterFailedCode = "-8";

    // Opens a new login window over the game with the game's two blocks (both required) and the
    // account calls' services. Gives the controller (weakly: the window owns it).
    static std::weak_ptr<QNLoginVC> loadAlterLoginVCResultSuccess(Success success, Failed failed, ApiServices& api);

    QNLoginVC();
    ~QNLoginVC() override;

    // --- scene outlets ----------------------------------------------------------------------
    std::weak_ptr<ui::View> loginView;  // the card
    std::weak_ptr<ui::View> btnsView;
    std::weak_ptr<ui::Button> oneBtn;
    std::weak_ptr<ui::Button> nowBtn;
    std::weak_ptr<ui::View> indicator;
    std::weak_ptr<ui::ScrollView> scrollView;

    // --- owned views, built on first use ----------------------------------------------------
    const std::shared_ptr<QNPhoneLoginView>& phoneView();
    const std::shared_ptr<QNPwdLoginView>& pwdView();
    const std::shared_ptr<QNRandomLoginView>& randomView();
    const std::shared_ptr<QNQuickLoginView>& quickView();
    const std::shared_ptr<QNLoginRzView>& rzView();
    const std::shared_ptr<QNSubView>& subNameView();
    const std::shared_ptr<QNLoginWebView>& webView();

    const LoginResult& loginData() const { return loginData_; }
    // The login window while it is open; cleared at close, which releases it.
    const std::shared_ptr<ui::Window>& keyWindow() const { return keyWindow_; }

    // --- controller -------------------------------------------------------------------------
    void connections(ui::Connections& table) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override { return false; }

    // --- pages ------------------------------------------------------------------------------
    void doTypeBtnClick(ui::Button& button);
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override {}

    // --- logins -----------------------------------------------------------------------------
    void phoneLoginWithNumber(const std::string& number, const std::string& code);
    void pwdLoginWithName(const std::string& name, const std::string& pwd);
    // A password login with the stored user name and password (the box app's answer).
    void quickLogin();
    // Registration, then a picture of what the player sees saved to the photo album, then the
    // password login with the same name and password. The card's overlay stays up from the
    // registration until that login has answered.
    void doRegisterWithName(const std::string& name, const std::string& pwd);
    // The screen as the player sees it from view's window up: that window and every window shown
    // over it, in the size of the key window's bounds, opaque, at the screen's scale. The
    // password field of the one-tap page is drawn masked whatever its eye button says, and the
    // overlay waiting on the card is left out.
    std::shared_ptr<ui::Image> captureImageFromView(ui::View& view);
    void loadImageFinished(std::shared_ptr<ui::Image> image);
    void didFinishSavingImage(const std::string& error);

    // The login call's answers: the state written and the steps begun, or the failure shown
    // and reported.
    void didLogin(const LoginResult& result);
    void didFailLogin(const std::string& message, const std::string& code);

    // --- steps after a login ----------------------------------------------------------------
    void initGameView();
    void ShowOrHideNotice();
    // The notice call's answers: the notice shown or skipped, then the sub-account step.
    void didGetNotice(const GetNotice& notice);
    void didFailNotice();
    void goToSuNameVC();
    void callBackLoginWithModel(const QNSubViewModel& model);
    void loginSuccessLogintime(const std::string& loginTime, const std::string& userName, const std::string& sign,
                               const LoginResult& loginData);
    void goBackToPreviousWindow();
    void loginFailedMessage(const std::string& message, const std::string& code);

    // --- web pages --------------------------------------------------------------------------
    void goToProtocalVc();
    void goToDetailWebVc();
    void goToReceiveWebVcWithUrl(const std::string& url);

private:
    // Runs fn with the controller when it still lives.
    std::function<void()> weakly(std::function<void(QNLoginVC&)> fn);
    // A page's hook of two texts, reaching method while the controller lives.
    using TextsHook = std::function<void(const std::string&, const std::string&)>;
    TextsHook weakly(void (QNLoginVC::*method)(const std::string&, const std::string&));
    std::shared_ptr<QNLoginVC> strongSelf() const { return self_.lock(); }
    void _initUI();
    void _initScrollView();
    // The overlay on the card, and a toast there.
    void showWait();
    void hideWait();
    void toastOnCard(const std::string& text);
    std::string baseUrl() const;

    std::weak_ptr<QNLoginVC> self_;
    ApiServices* api_ = nullptr;
    Success SuccessBlock;
    Failed FailedBlock;
    std::shared_ptr<ui::Window> keyWindow_;
    LoginResult loginData_;
    // User name and password of a fresh registration, for the login that follows it.
    std::string name_, pwd_;

    std::shared_ptr<QNPhoneLoginView> phoneView_;
    std::shared_ptr<QNPwdLoginView> pwdView_;
    std::shared_ptr<QNRandomLoginView> randomView_;
    std::shared_ptr<QNQuickLoginView> quickView_;
    std::shared_ptr<QNLoginRzView> rzView_;
    std::shared_ptr<QNSubView> subNameView_;
    std::shared_ptr<QNLoginWebView> webView_;
};

// The facade's login window: QNLoginVC's class operation over the given account services.
class QNLoginWindow final : public LoginWindow {
public:
    explicit QNLoginWindow(ApiServices& api) : api_(api) {}
    void loadAlterLoginVC(Success success, Failed failed) override;

private:
    ApiServices& api_;
};

}  // namespace velto::channel_sdk
