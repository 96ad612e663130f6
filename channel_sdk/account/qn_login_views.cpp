/*
 * Takes the player's input on the login card's pages and passes it to whoever set the page's hook.
 * While a view is built through loadLoginView, its constructor picks up the ApiServices of that
 * call and keeps them for later requests. Once the interface file has connected the outlets,
 * awakeFromNib adopts the fields and starts whatever the page needs. A login tap then runs through
 * submit, which asks the page's isOK and calls the hook only when the input passes. Callbacks that
 * may come late hold a bare page pointer and therefore travel with the page's alive token.
 */
#include "channel_sdk/account/qn_login_views.h"

#include <utility>

#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/sdk_settings.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transport_forms.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/button_extension.h"
#include "channel_sdk/ui/view_extension.h"
#include "channel_sdk/ui/qn_base_vc.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/ui/core/application.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace webview = port::webview;

namespace {

// The services of the views being built by loadLoginView; views built any other way (a plain
// ViewFromXib) use the process's.
ApiServices* gBuildingWith = nullptr;

// Read in the views' constructors only: each view stores the address it gets, so it stays on those
// services after loadLoginView has put the global back.
ApiServices& buildingServices() { return gBuildingWith ? *gBuildingWith : ApiServices::shared(); }

std::string optionalText(const std::optional<std::string>& text) { return text.value_or(std::string()); }

}  // namespace

// The static's initializer runs on the first call and never again, so every caller may call this
// freely before building a view.
void addLoginViewsInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("account.loginViews", [](ui::InterfaceRegistry& r) {
            r.registerView<QNPhoneLoginView>(QNPhoneLoginView::kClassName, "View");
            r.registerView<QNPwdLoginView>(QNPwdLoginView::kClassName, "View");
            r.registerView<QNRandomLoginView>(QNRandomLoginView::kClassName, "View");
            r.registerView<QNQuickLoginView>(QNQuickLoginView::kClassName, "View");
            r.registerView<QNLoginWebView>(QNLoginWebView::kClassName, "View");
            // Registered only when the name is still free, so a "WebView" that is already in the
            // registry stays in force.
            if (!r.hasView("WebView")) r.registerView("WebView", "View", makeSdkWebView);
        });
        return true;
    }();
    (void)added;
}

// The services reach the constructors through gBuildingWith, because ViewFromXib takes only a
// class name. The old value is put back rather than cleared, so that a build started inside
// another one leaves the outer build on its own services.
std::shared_ptr<ui::View> loadLoginView(std::string_view className, ApiServices& api) {
    addLoginViewsInterfaceClasses();
    ApiServices* previous = gBuildingWith;
    gBuildingWith = &api;
    std::shared_ptr<ui::View> view = ViewFromXib(className);
    gBuildingWith = previous;
    return view;
}

// --- the pages' common part -------------------------------------------------------------------

QNLoginPageView::QNLoginPageView() : api_(&buildingServices()) {}

// The page holds its fields weakly, so either may already be gone here. The delegate is compared
// first: one that somebody else has set since is left in place.
QNLoginPageView::~QNLoginPageView() {
    // The fields may outlive the page in someone else's hands; they must not call back into it.
    if (ui::TextField* f = firstField(); f && f->delegate() == this) f->setDelegate(nullptr);
    if (ui::TextField* f = secondField(); f && f->delegate() == this) f->setDelegate(nullptr);
}

// Fields are told apart by address. Return in the first field drops the focus and hands it on;
// return in the second only drops it, which closes the input.
bool QNLoginPageView::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    if (&field == firstField())
        if (ui::TextField* next = secondField()) next->becomeFirstResponder();
    return true;
}

void QNLoginPageView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    endEditingIn(*this);
    ui::View::touchesBegan(touches, event);
}

void QNLoginPageView::toast(std::optional<std::string_view> text) { BRVMessage::showMessage(text, this); }

// Gives failed back unchanged, so true means the check did not pass. That lets isOK write each
// check as one line that toasts and leaves, and keeps later checks from toasting as well.
bool QNLoginPageView::fails(bool failed, const char* message) {
    if (failed) toast(message);
    return failed;
}

// Must run after the outlets are connected, hence the calls from awakeFromNib; in a constructor
// both fields would still be null and the return key would do nothing.
void QNLoginPageView::adoptFields() {
    if (ui::TextField* f = firstField()) f->setDelegate(this);
    if (ui::TextField* f = secondField()) f->setDelegate(this);
}

void QNLoginPageView::submit(const std::function<void(const std::string&, const std::string&)>& hand) {
    endEditingIn(*this);
    // isOK stands before the hook test, so the player gets the toast for bad input even while no
    // hook is set.
    if (!isOK() || !hand) return;
    ui::TextField* first = firstField();
    ui::TextField* second = secondField();
    hand(first ? first->text() : std::string(), second ? second->text() : std::string());
}

namespace {

// Counts UTF-16 units, not bytes: a common Chinese character counts 1 although it takes three
// bytes in UTF-8, and most emoji count 2. A missing field counts 0 and so fails the length checks
// below instead of crashing them.
size_t length16(const ui::TextField* field) { return field ? field->text16().size() : 0; }

}  // namespace

// --- the agreement ---------------------------------------------------------------------------------

void QNAgreementPageView::connections(ui::Connections& table) {
    table.outlet<ui::Button>("protocolBtn", protocolBtn_);
    table.action("doProtocalBtnClick", [this](ui::Control& sender) {
        // An action delivers a plain Control; a sender that is not a button is ignored, since the
        // tick's state lives in a button.
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) doProtocalBtnClick(*b);
    });
    table.action("goToWebVc", [this](ui::Control&) { goToWebVc(); });
}

// The button's selected state is the only record of the consent. Without a connected button the
// answer is false, so the login stays blocked.
bool QNAgreementPageView::isTicked() const {
    ui::Button* tick = protocolBtn();
    return tick && tick->isSelected();
}

void QNAgreementPageView::doProtocalBtnClick(ui::Button& tick) { tick.setSelected(!tick.isSelected()); }

void QNAgreementPageView::goToWebVc() {
    if (protocolBlock) protocolBlock();
}

// --- phone number and SMS code ------------------------------------------------------------------

void QNPhoneLoginView::connections(ui::Connections& table) {
    // The outlets land in the base's first_ and second_, which is what gives this page the return
    // key, the delegate clean-up and submit without code of its own.
    table.outlet<ui::TextField>("phoneF", first_);
    table.outlet<ui::TextField>("codeF", second_);
    // Has to be called here: without it protocolBtn_ stays empty, isTicked is false and no input
    // could ever pass isOK.
    QNAgreementPageView::connections(table);
    table.action("getCode", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) getCode(*b);
    });
    table.action("loginBtnClick", [this](ui::Control&) { loginBtnClick(); });
}

void QNPhoneLoginView::awakeFromNib() { adoptFields(); }

// With the tick set and 10 digits typed, the phone check toasts and the code is not looked at.
// Only lengths are tested; the phone number must have exactly 11 units.
bool QNPhoneLoginView::isOK() {
    if (fails(!isTicked(), "请确认用户协议")) return false;
    if (fails(length16(phoneF()) != 11, "请检查手机号")) return false;
    if (fails(length16(codeF()) == 0, "输入验证码")) return false;
    return true;
}

void QNPhoneLoginView::getCode(ui::Button& button) {
    // The agreement tick plays no part in asking for a code.
    if (fails(length16(phoneF()) != 11, "请检查手机号")) return;
    // phoneF() can be dereferenced because a missing field has length 0 and was turned away by the
    // check above. The token goes along since the toast callback holds a bare this and the answer
    // may come after the page has gone.
    requestSmsCode(api(), phoneF()->text(), "", "8", button, kCountDownSeconds, aliveToken(),
                   [this](std::optional<std::string_view> text) { toast(text); });
}

void QNPhoneLoginView::loginBtnClick() { submit(loginBlock); }


// --- account and password -----------------------------------------------------------------------

QNPwdLoginView::QNPwdLoginView() = default;
QNPwdLoginView::~QNPwdLoginView() = default;

void QNPwdLoginView::connections(ui::Connections& table) {
    table.outlet<ui::TextField>("nameF", first_);
    table.outlet<ui::TextField>("pwdF", second_);
    table.action("loginBtnClick", [this](ui::Control&) { loginBtnClick(); });
    table.action("forgetPwd", [this](ui::Control&) { forgetPwd(); });
}

void QNPwdLoginView::awakeFromNib() {
    adoptFields();
    const std::optional<std::string> stored = api().vale().userName();
    // A missing and an empty stored name are treated alike: the field keeps the text it was built
    // with.
    if (stored && !stored->empty())
        if (ui::TextField* f = nameF()) f->setText(*stored);
}

// A name of 5 units is refused and one of 6 passes. The password only has to be non-empty here,
// while the registration page asks for at least 6 units.
bool QNPwdLoginView::isOK() {
    if (fails(length16(nameF()) < 6, "用户名不少于6位")) return false;
    if (fails(length16(pwdF()) == 0, "请输入密码")) return false;
    return true;
}

void QNPwdLoginView::loginBtnClick() { submit(loginBlock); }

// The form is built on the first tap and held by forgetView_, so it survives being taken off the
// card and comes back as the same object. A failed build leaves the pointer empty, and the next
// tap tries again.
void QNPwdLoginView::forgetPwd() {
    if (!forgetView_) {
        addUserCentreInterfaceClasses();
        forgetView_ = ViewFromXib<QNSuForgetView>("QNSuForgetView");
        if (!forgetView_) {
            nativeLog(LogWarning, "QNSuForgetView could not be built");
            return;
        }
        forgetView_->setFrame({0, 0, 300, 310});
        // Its calls go to the server this page's calls go to.
        forgetView_->setApi(&api());
    }
    // The card is held weakly; when it is gone the tap shows nothing, though the form stays built
    // for later.
    if (auto card = loginView.lock()) card->addSubview(forgetView_);
}

// --- one-tap registration -----------------------------------------------------------------------

void QNRandomLoginView::connections(ui::Connections& table) {
    table.outlet<ui::TextField>("nameF", first_);
    table.outlet<ui::TextField>("pwdF", second_);
    QNAgreementPageView::connections(table);
    table.action("doLoginBtnClick", [this](ui::Control&) { doLoginBtnClick(); });
    table.action("showOrHidePwd", [this](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender)) showOrHidePwd(*b);
    });
}

void QNRandomLoginView::awakeFromNib() {
    adoptFields();
    // Whatever the player does to the name (typing, deleting, pasting, a composition under way)
    // makes it theirs; the proposal's own fill does not count.
    if (ui::TextField* f = nameF()) {
        std::weak_ptr<char> alive = aliveToken();
        // Attached before the request goes out, so an edit made while the proposal is under way is
        // already noted when the reply comes. The field may outlive the page, so the handler
        // checks the token before it touches nameEdited_.
        f->addAction(ui::ControlEvent::EditingChanged, [this, alive](ui::Control&, ui::ControlEvent) {
            if (!alive.expired()) nameEdited_ = true;
        });
    }
    port::Dictionary request;
    // Without a stored app ID the key is left out altogether, not sent as an empty text. This "z"
    // is unrelated to the "z" of the reply, which is a status.
    if (std::optional<std::string> appID = api().vale().appID()) request["z"] = *appID;
    std::weak_ptr<char> alive = aliveToken();
    api().coded().PostCouponURL(
        apiPath(ApiPath::LoginOneRegister), port::Value(std::move(request)),
        [this, alive](const port::Value& reply) {
            if (!alive.expired()) takeProposedName(reply);
        },
        // A refused or failed proposal leaves the field to the player, without a word.
        [](const port::UrlError&) {});
}

// A reply with "z" 1 and "b" "abc123" puts abc123 into an untouched field and gives true. With "z"
// 0, without a readable "b", or after an edit, the field keeps its text and the result is false.
bool QNRandomLoginView::takeProposedName(const port::Value& reply) {
    if (readInteger(valueAt(reply, {"z"})) != 1) return false;
    const std::optional<std::string> name = readText(valueAt(reply, {"b"}));
    ui::TextField* field = nameF();
    if (!name || !field) return false;
    // A proposal that comes after the player has typed or changed the name is too late: the
    // registration goes out under the name the player sees.
    if (nameEdited_) return false;
    field->setText(*name);
    return true;
}

bool QNRandomLoginView::isOK() {
    if (fails(!isTicked(), "请确认用户协议")) return false;
    if (fails(length16(nameF()) < 6, "用户名不少于6位")) return false;
    if (fails(length16(pwdF()) < 6, "密码不能少于6位")) return false;
    return true;
}

void QNRandomLoginView::doLoginBtnClick() { submit(loginBlock); }


// The eye is flipped first and its new state is then read: an unselected eye becomes selected, so
// secure entry is set to false and the password shows. Reading the state before the flip would
// turn the meaning round.
void QNRandomLoginView::showOrHidePwd(ui::Button& eye) {
    eye.setSelected(!eye.isSelected());
    if (ui::TextField* f = pwdF()) f->setSecureTextEntry(!eye.isSelected());
}

// --- the box app ---------------------------------------------------------------------------------

QNQuickLoginView::QNQuickLoginView() : api_(&buildingServices()) {}

void QNQuickLoginView::connections(ui::Connections& table) {
    table.action("doBtnClick", [this](ui::Control&) { doBtnClick(); });
}

void QNQuickLoginView::doBtnClick() {
    ShareVale& vale = api_->vale();
    const SdkSettings settings = vale.sdkSettings();
    ui::Application& app = ui::Application::shared();
    // The parts are joined with nothing added between them, so boxScheme must bring its own
    // separator. A game ID of 42 gives an address ending in "quickLogin&42"; without a game ID it
    // ends in "&".
    const std::string handover = settings.endpoints().boxScheme + "quickLogin&" + optionalText(vale.gameID());
    if (app.canOpenURL(handover)) {
        app.openURL(handover);
        return;
    }
    // Not installed: its download page, on the server's own scheme, the channel as one escaped
    // query value.
    const std::string page = settings.boxPageUrl();
    // Without this test the app would be asked to open a bare "?ag=..." with no host in front.
    if (page.empty()) {
        nativeLog(LogWarning, "box app download page: no server host is configured");
        return;
    }
    app.openURL(page + "?ag=" + formEscape(optionalText(vale.chanelid())));
}

// --- the in-card web page -------------------------------------------------------------------------

QNLoginWebView::QNLoginWebView() : api_(&buildingServices()) {}

QNLoginWebView::~QNLoginWebView() {
    if (auto web = webView_.lock(); web && web->delegate() == this) web->setDelegate(nullptr);
}

void QNLoginWebView::connections(ui::Connections& table) {
    table.outlet<webview::WebView>("webView", webView_);
    table.outlet<ui::Button>("moreBtn", moreBtn_);
    table.outlet<ui::Label>("titleL", titleL_);
    table.action("goBack", [this](ui::Control&) { goBack(); });
    table.action("doMoreBtnClick", [this](ui::Control&) { doMoreBtnClick(); });
}

void QNLoginWebView::awakeFromNib() {
    if (auto web = webView_.lock()) {
        web->setOpaque(false);
        web->setDelegate(this);
    }
    // Applies a setting made before the button was connected; with the default of false the button
    // starts hidden.
    if (auto more = moreBtn_.lock()) more->setHidden(!isShowMore_);
}

// The address is stored even when no web view is connected, because doMoreBtnClick reads it from
// url_. The transport rules go onto the web view before loadRequest, so that this load already
// runs under them.
void QNLoginWebView::setUrl(std::string url) {
    url_ = std::move(url);
    if (auto web = webView_.lock()) {
        useSdkTransportRules(*web, *api_);
        web->loadRequest(webview::Request{url_});
    }
}

void QNLoginWebView::setName(std::string name) {
    name_ = std::move(name);
    if (auto title = titleL_.lock()) title->setText(name_);
}

void QNLoginWebView::setIsShowMore(bool show) {
    isShowMore_ = show;
    if (auto more = moreBtn_.lock()) more->setHidden(!show);
}

void QNLoginWebView::goBack() { removeFromSuperview(); }

// Opens the address last given to setUrl, not the page the player may have browsed to since. A
// malformed or empty address and one with a scheme other than http or https both end without a
// message.
void QNLoginWebView::doMoreBtnClick() {
    if (!url_encode::isURL(url_)) return;
    // Only web addresses leave the app: a page's address never starts another app by scheme.
    if (!isWebAddress(url_)) return;
    ui::Application::shared().openURL(url_);
}

// Lets every navigation through, and url_ does not follow it.
bool QNLoginWebView::shouldStartLoad(webview::WebView&, const webview::NavigationAction&) { return true; }

void QNLoginWebView::didStartLoad(webview::WebView&) { nativeLog(LogInfo, "开始加载"); }

void QNLoginWebView::didFailLoad(webview::WebView&, const webview::WebViewError& error) {
    // The address is left out: the SDK's pages carry the session in their query.
    nativeLog(LogWarning, "加载失败 (%s %d)", error.domain.c_str(), error.code);
}

}  // namespace velto::channel_sdk
