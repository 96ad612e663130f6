#pragma once
// The views the login window lays on its card: the three login pages (phone number and SMS
// code, account and password, one-tap registration), the box-app login view and the small web
// page over the real-name form. Each is built from the SDK bundle's interface file named after
// its class (loadLoginView). The pages check the player's input (a toast on the page for the
// first failure, nothing sent), fetch what a login needs first (an SMS code, a proposed user
// name) through the account calls of the ApiServices they were built with, and hand the input
// to the login controller through their hooks; the controller sends the login or registration.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/api/login_api.h"
#include "port/ui/core/view.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"
#include "port/ui/views/text_field.h"
#include "port/webview/web_view.h"

namespace velto::port::ui {
class CountDownButton;
}

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNSuForgetView;

// Registers the login views' interface classes with the SDK's interface files (once).
void addLoginViewsInterfaceClasses();

// "<className>.nib" of the SDK bundle with the view's account calls on api: its last top-level
// view, or nullptr when the file is missing or refused. The one-tap page asks for its proposed
// name while it is built.
std::shared_ptr<ui::View> loadLoginView(std::string_view className, ApiServices& api);
template <class T>
std::shared_ptr<T> loadLoginView(ApiServices& api = ApiServices::shared()) {
    return std::dynamic_pointer_cast<T>(loadLoginView(T::kClassName, api));
}

// What the three pages share: the services they were built with, the toast on the page, the
// return key moving the focus from the first field to the second, and a touch on the page
// ending its editing.
class QNLoginPageView : public ui::View, public ui::InterfaceObject, public ui::TextFieldDelegate {
public:
    QNLoginPageView();
    ~QNLoginPageView() override;

    // The input checks in the page's order: the first failing one toasts its message on the
    // page and gives false.
    virtual bool isOK() = 0;

    // The field gives up the focus; from the first field it moves to the second.
    bool textFieldShouldReturn(ui::TextField& field) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

protected:
    ApiServices& api() const { return *api_; }
    // The toast inside the page.
    void toast(std::optional<std::string_view> text);
    // The first check that fails toasts and gives false.
    bool fails(bool failed, const char* message);
    // The first field (phone or name) and the second (code or password): the subclasses' outlets.
    ui::TextField* firstField() const { return first_.lock().get(); }
    ui::TextField* secondField() const { return second_.lock().get(); }
    // Makes both fields' delegate this page.
    void adoptFields();
    // Ends editing, runs isOK, then calls hand with the two fields' texts.
    void submit(const std::function<void(const std::string&, const std::string&)>& hand);
    // Tells late replies that the page is gone.
    std::weak_ptr<char> aliveToken() const { return alive_; }

    std::weak_ptr<ui::TextField> first_, second_;

private:
    ApiServices* api_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// A page with the agreement: its tick (the selected state of protocolBtn) and its link.
class QNAgreementPageView : public QNLoginPageView {
public:
    // The agreement link (the controller opens the user agreement).
    std::function<void()> protocolBlock;

    ui::Button* protocolBtn() const { return protocolBtn_.lock().get(); }
    bool isTicked() const;
    void doProtocalBtnClick(ui::Button& tick);
    void goToWebVc();

    // "protocolBtn", "doProtocalBtnClick" and "goToWebVc".
    void connections(ui::Connections& table) override;

private:
    std::weak_ptr<ui::Button> protocolBtn_;
};

// Page 0: phone number and SMS code.
class QNPhoneLoginView final : public QNAgreementPageView {
public:
    static constexpr const char* kClassName = "QNPhoneLoginView";
    std::string className() const override { return kClassName; }

    // Phone number, code.
    std::function<void(const std::string& phone, const std::string& code)> loginBlock;

    ui::TextField* phoneF() const { return firstField(); }
    ui::TextField* codeF() const { return secondField(); }

    bool isOK() override;
    // Requests an SMS code for the phone field's number (type "8"); button counts down 30 s on
    // success.
    void getCode(ui::Button& button);
    void loginBtnClick();

    void connections(ui::Connections& table) override;
    void awakeFromNib() override;

    static constexpr int kCountDownSeconds = 30;
};

// Page 1: account and password, with the link to password recovery.
class QNPwdLoginView final : public QNLoginPageView {
public:
    static constexpr const char* kClassName = "QNPwdLoginView";
    QNPwdLoginView();
    ~QNPwdLoginView() override;
    std::string className() const override { return kClassName; }

    std::function<void(const std::string& name, const std::string& password)> loginBlock;
    // The controller's card, which the recovery form covers.
    std::weak_ptr<ui::View> loginView;
    // Built on first use and kept.
    const std::shared_ptr<QNSuForgetView>& forgetView() const { return forgetView_; }

    ui::TextField* nameF() const { return firstField(); }
    ui::TextField* pwdF() const { return secondField(); }

    bool isOK() override;
    void loginBtnClick();
    // Lays the recovery form (300 x 310 at the card's origin) over the card.
    void forgetPwd();

    void connections(ui::Connections& table) override;
    // The name field starts with the stored user name.
    void awakeFromNib() override;

private:
    std::shared_ptr<QNSuForgetView> forgetView_;
};

// Page 2: one-tap registration with a name the server proposes.
class QNRandomLoginView final : public QNAgreementPageView {
public:
    static constexpr const char* kClassName = "QNRandomLoginView";
    std::string className() const override { return kClassName; }

    // Name, password: the controller registers, then logs in with them.
    std::function<void(const std::string& name, const std::string& password)> loginBlock;

    ui::TextField* nameF() const { return firstField(); }
    ui::TextField* pwdF() const { return secondField(); }

    bool isOK() override;
    void doLoginBtnClick();
    // The password is hidden exactly while the eye is not selected.
    void showOrHidePwd(ui::Button& eye);

    void connections(ui::Connections& table) override;
    // Asks the server for a free user name ("login/oneRegister").
    void awakeFromNib() override;
    // The server's proposal: only a "z" of 1 fills the name field with its "b" (a text or a
    // number), and only while the player has not edited the name; true when it did.
    bool takeProposedName(const port::Value& reply);

private:
    // Whether the player has changed the name field (by the keyboard, a paste or a cut).
    bool nameEdited_ = false;
};

// One button that hands the login over to the box app, or sends the player to its download
// page when it is not installed.
class QNQuickLoginView final : public ui::View, public ui::InterfaceObject {
public:
    static constexpr const char* kClassName = "QNQuickLoginView";
    QNQuickLoginView();
    std::string className() const override { return kClassName; }

    void doBtnClick();
    void connections(ui::Connections& table) override;

private:
    ApiServices* api_;
};

// A titled web page laid over the real-name form: back removes it, the more button opens its
// address outside the app. It loads under the transport rules of the services it was built with
// (loadLoginView).
class QNLoginWebView final : public ui::View, public ui::InterfaceObject, public port::webview::WebViewDelegate {
public:
    static constexpr const char* kClassName = "QNLoginWebView";
    QNLoginWebView();
    ~QNLoginWebView() override;
    std::string className() const override { return kClassName; }

    const std::string& url() const { return url_; }
    // Stores the address and loads it.
    void setUrl(std::string url);
    const std::string& name() const { return name_; }
    // Stores the name and shows it as the title.
    void setName(std::string name);
    bool isShowMore() const { return isShowMore_; }
    // The more button is hidden exactly when this is false.
    void setIsShowMore(bool show);

    port::webview::WebView* webView() const { return webView_.lock().get(); }
    ui::Button* moreBtn() const { return moreBtn_.lock().get(); }
    ui::Label* titleL() const { return titleL_.lock().get(); }

    void goBack();
    // Opens url outside the app when it is an address, and only an http or https one.
    void doMoreBtnClick();

    void connections(ui::Connections& table) override;
    void awakeFromNib() override;

    bool shouldStartLoad(port::webview::WebView& view, const port::webview::NavigationAction& action) override;
    void didStartLoad(port::webview::WebView& view) override;
    void didFailLoad(port::webview::WebView& view, const port::webview::WebViewError& error) override;

private:
    ApiServices* api_;
    std::weak_ptr<port::webview::WebView> webView_;
    std::weak_ptr<ui::Button> moreBtn_;
    std::weak_ptr<ui::Label> titleL_;
    std::string url_, name_;
    bool isShowMore_ = false;
};

}  // namespace velto::channel_sdk
