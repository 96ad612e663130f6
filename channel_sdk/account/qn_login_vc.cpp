/*
 * Opens the SDK's login window, sends the player's login or registration and walks the chain of
 * steps up to the report to the game. Each step is started by the answer, pause or animation end
 * of the one before: didLogin stores the reply, initGameView chooses between the real-name form
 * and the notice, both lead to the sub-account picker, and the picked model ends in
 * loginSuccessLogintime. The steps share loginData_, the stored values of ShareVale and one
 * waiting overlay on the card. self_ and api_ must be set before the view loads or a page is
 * built, because the hooks copy the one and the set-up reads through the other.
 */
#include "channel_sdk/account/qn_login_vc.h"

#include <cairo.h>

#include <chrono>
#include <utility>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/login_steps.h"
#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/qn_navigation_controller.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/application.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/photo_album.h"
#include "port/ui/core/screen.h"
#include "port/ui/views/progress_hud.h"
#include "port/ui/views/text_field.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

using namespace std::chrono_literals;

// The view its interface file made, or an empty one of its class when the file is missing or
// refused (which the reader logged), so that the window still works around it.
template <class T>
std::shared_ptr<T> builtOrEmpty(std::shared_ptr<T> view) {
    return view ? std::move(view) : std::make_shared<T>();
}

// The first line of a view's dump: its class, name and frame (never the texts inside).
std::string describeWindow(const ui::View* window) {
    // The top window may be missing when the closing log asks for it, so null gives a text instead
    // of a crash.
    if (!window) return "(null)";
    std::string tree = ui::dumpViewTree(*window);
    // With no newline, find gives npos and substr keeps the whole dump, so a one-line tree comes
    // out complete.
    return tree.substr(0, tree.find('\n'));
}

}  // namespace

void addLoginInterfaceClasses() {
    // The static's initialiser runs on the first call only, so later calls register nothing a
    // second time.
    static const bool added = [] {
        addInterfaceClasses("account.login", [](ui::InterfaceRegistry& r) {
            r.registerController<QNLoginVC>("QNLoginVC");
        });
        return true;
    }();
    (void)added;
}

std::shared_ptr<ui::Storyboard> userShowStoryboard() {
    addLoginInterfaceClasses();
    // The storyboard's other scene, the notice, is a class of the login steps.
    addLoginStepInterfaceClasses();
    return sdkInterfaceBundle().storyboardWithName("QNUserShow");
}

// --- opening ---------------------------------------------------------------------------------

std::weak_ptr<QNLoginVC> QNLoginVC::loadAlterLoginVCResultSuccess(Success success, Failed failed, ApiServices& api) {
    // Builds the floating button on the very first call, on the top window of this moment.
    BRVHelperBtn::hide();

    // A missing storyboard, a missing scene and a scene of another class all end as a null vc, so
    // one check covers the three.
    auto board = userShowStoryboard();
    auto vc = board ? std::dynamic_pointer_cast<QNLoginVC>(board->instantiateViewControllerWithIdentifier("QNLoginVC"))
                    : nullptr;
    if (!vc) {
        nativeLog(LogError, "QNLoginVC: the scene QNLoginVC of QNUserShow cannot be built");
        return {};
    }
    // These come before the controller is put into the window: viewDidLoad reads the services
    // through api_, and every hook copies self_ as it is at that moment. A hook made while self_
    // was still empty would never reach the controller.
    vc->self_ = vc;
    vc->api_ = &api;
    vc->SuccessBlock = std::move(success);
    vc->FailedBlock = std::move(failed);

    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window->setName("QNLoginWindow");
    window->setRootViewController(std::make_shared<QNNavigationController>(vc));
    // Starts fully transparent; the animation below brings the black to half opacity, so the
    // dimming fades in over the game.
    window->setBackgroundColor(ui::Color{0, 0, 0, 0});
    // Closes a ring that keeps all of it alive once the locals here are gone: the controller holds
    // the window, the window its navigation controller, and that one the controller.
    // goBackToPreviousWindow breaks the ring by emptying keyWindow_.
    vc->keyWindow_ = window;
    // Shown over the game without taking the key window from it.
    window->setHidden(false);
    std::weak_ptr<ui::Window> weakWindow = window;
    ui::animateWithDuration(0.5, [weakWindow] {
        if (auto w = weakWindow.lock()) w->setBackgroundColor(ui::Color{0, 0, 0, 0.5});
    });
    return vc;
}

// The weak pointer that comes back is dropped; the open window does not depend on the caller to
// stay alive.
void QNLoginWindow::loadAlterLoginVC(Success success, Failed failed) {
    QNLoginVC::loadAlterLoginVCResultSuccess(std::move(success), std::move(failed), api_);
}

QNLoginVC::QNLoginVC() = default;
QNLoginVC::~QNLoginVC() {
    // The scroll view keeps a plain pointer to its delegate and may outlive the controller, so the
    // pointer is taken back, but only while it still names this object.
    if (auto scroll = scrollView.lock(); scroll && scroll->delegate() == this) scroll->setDelegate(nullptr);
}

// Copies self_ when the hook is made and locks it when the hook runs. The locked pointer also
// keeps the controller alive until fn returns, even if fn closes the window.
std::function<void()> QNLoginVC::weakly(std::function<void(QNLoginVC&)> fn) {
    return [weak = self_, fn = std::move(fn)] {
        if (auto self = weak.lock()) fn(*self);
    };
}

// The same for page hooks that deliver two texts: the member pointer is kept by value and called
// on the controller only if the lock succeeds.
QNLoginVC::TextsHook QNLoginVC::weakly(void (QNLoginVC::*method)(const std::string&, const std::string&)) {
    return [weak = self_, method](const std::string& a, const std::string& b) {
        if (auto self = weak.lock()) ((*self).*method)(a, b);
    };
}

// The strings are the keys by which the interface file finds its outlets and actions, so they must
// match it exactly. nowBtn has no outlet; _initUI sets it from oneBtn.
void QNLoginVC::connections(ui::Connections& table) {
    table.outlet<ui::View>("loginView", loginView);
    table.outlet<ui::View>("btnsView", btnsView);
    table.outlet<ui::Button>("oneBtn", oneBtn);
    table.outlet<ui::View>("indicator", indicator);
    table.outlet<ui::ScrollView>("scrollView", scrollView);
    table.action("doTypeBtnClick:", [this](ui::Control& sender) {
        if (auto* button = dynamic_cast<ui::Button*>(&sender)) doTypeBtnClick(*button);
    });
}

// --- set-up ----------------------------------------------------------------------------------

void QNLoginVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    _initUI();
}

void QNLoginVC::_initUI() {
    view()->setBackgroundColor(ui::Color::clear());
    // The first page counts as chosen from the start, so a tap on its button is ignored until
    // another page has been picked.
    nowBtn = oneBtn;
    auto one = oneBtn.lock();
    auto line = indicator.lock();
    // Only x follows the button; the line keeps its own height in the strip.
    if (one && line) line->setCenter({one->center().x, line->center().y});

    if (auto card = loginView.lock()) {
        // Parks the card 600 above its place; viewDidAppear springs it back by setting the
        // identity transform.
        card->setTransform(ui::AffineTransform::translation(0, -kCardTravel));
        card->layer().cornerRadius = 8;
        card->setClipsToBounds(true);
    }
    _initScrollView();

    // didLogin stores style 1 after each successful login, so the next window logs in by itself
    // with the stored name and password unless automatic login is switched off. A missing value is
    // sent as an empty text.
    ShareVale& vale = api_->vale();
    if (vale.loginStyle() == 1 && !vale.isNotAutoLogin())
        pwdLoginWithName(vale.userName().value_or(""), vale.passWord().value_or(""));
}

void QNLoginVC::_initScrollView() {
    auto scroll = scrollView.lock();
    if (!scroll) return;
    // Three pages of 300 make a content width of 900; the height of 0 leaves nothing to scroll
    // vertically.
    scroll->setContentSize({3 * kPageWidth, 0});
    scroll->setPagingEnabled(true);
    scroll->setBounces(false);
    scroll->setDelegate(this);
    scroll->addSubview(phoneView());
    scroll->addSubview(pwdView());
    scroll->addSubview(randomView());
}

void QNLoginVC::viewWillAppear(bool animated) {
    QNBaseVC::viewWillAppear(animated);
    // The bar is hidden only while this screen shows. viewWillDisappear brings it back, so a page
    // pushed on the same navigation controller, such as the agreement, has it.
    hiddenNavBar(true);
}

void QNLoginVC::viewWillDisappear(bool animated) {
    QNBaseVC::viewWillDisappear(animated);
    hiddenNavBar(false);
}

void QNLoginVC::viewDidAppear(bool animated) {
    QNBaseVC::viewDidAppear(animated);
    std::weak_ptr<ui::View> card = loginView;
    ui::animateWithSpring(0.5, 0, 0.6, 0.8, 0, [card] {
        if (auto c = card.lock()) c->setTransform(ui::AffineTransform{});
    });
}

// --- owned views -----------------------------------------------------------------------------

const std::shared_ptr<QNPhoneLoginView>& QNLoginVC::phoneView() {
    // Built on the first call and kept, as with the other owned views below, so later calls give
    // the same object with its hooks and any typed text.
    if (!phoneView_) {
        phoneView_ = builtOrEmpty(loadLoginView<QNPhoneLoginView>(*api_));
        phoneView_->setFrame({0, 0, kPageWidth, kPageHeight});
        phoneView_->loginBlock = weakly(&QNLoginVC::phoneLoginWithNumber);
        phoneView_->protocolBlock = weakly([](QNLoginVC& self) { self.goToProtocalVc(); });
    }
    return phoneView_;
}

const std::shared_ptr<QNPwdLoginView>& QNLoginVC::pwdView() {
    if (!pwdView_) {
        pwdView_ = builtOrEmpty(loadLoginView<QNPwdLoginView>(*api_));
        pwdView_->setFrame({kPageWidth, 0, kPageWidth, kPageHeight});
        pwdView_->loginBlock = weakly(&QNLoginVC::pwdLoginWithName);
        // This page also gets the card itself, besides its login hook; it has no agreement hook.
        pwdView_->loginView = loginView;
    }
    return pwdView_;
}

const std::shared_ptr<QNRandomLoginView>& QNLoginVC::randomView() {
    if (!randomView_) {
        randomView_ = builtOrEmpty(loadLoginView<QNRandomLoginView>(*api_));
        randomView_->setFrame({2 * kPageWidth, 0, kPageWidth, kPageHeight});
        randomView_->loginBlock = weakly(&QNLoginVC::doRegisterWithName);
        randomView_->protocolBlock = weakly([](QNLoginVC& self) { self.goToProtocalVc(); });
    }
    return randomView_;
}

const std::shared_ptr<QNQuickLoginView>& QNLoginVC::quickView() {
    if (!quickView_) {
        quickView_ = builtOrEmpty(loadLoginView<QNQuickLoginView>(*api_));
        quickView_->setFrame({0, 0, kPageWidth, kPageHeight});
    }
    return quickView_;
}

const std::shared_ptr<QNLoginRzView>& QNLoginVC::rzView() {
    if (!rzView_) {
        rzView_ = builtOrEmpty(QNLoginRzView::fromBundle());
        // fromBundle takes no services, unlike loadLoginView, so they are handed over separately
        // before the form is used.
        rzView_->setApi(api_);
        rzView_->setFrame({0, 0, kPageWidth, kFormHeight});
        rzView_->rzBlock = weakly([](QNLoginVC& self) {
            // The form completes the login reply it was given (a verification's real-name status).
            if (self.rzView_ && self.rzView_->loginData()) self.loginData_ = *self.rzView_->loginData();
            // The card goes out of sight with the form on it while the notice is fetched;
            // goToSuNameVC shows it again with the picker added.
            if (auto card = self.loginView.lock()) card->setHidden(true);
            self.ShowOrHideNotice();
        });
        rzView_->goToDetail = weakly([](QNLoginVC& self) { self.goToDetailWebVc(); });
        // Written out by hand because the two weakly helpers cover only hooks with no argument or
        // with two texts.
        rzView_->goToReceive = [weak = self_](const std::string& url) {
            if (auto self = weak.lock()) self->goToReceiveWebVcWithUrl(url);
        };
    }
    return rzView_;
}

const std::shared_ptr<QNSubView>& QNLoginVC::subNameView() {
    if (!subNameView_) {
        subNameView_ = builtOrEmpty(QNSubView::fromBundle());
        subNameView_->setApi(api_);
        subNameView_->myVC = self_;
        subNameView_->loginBlock = [weak = self_](const QNSubViewModel& model) {
            if (auto self = weak.lock()) self->callBackLoginWithModel(model);
        };
    }
    return subNameView_;
}

const std::shared_ptr<QNLoginWebView>& QNLoginVC::webView() {
    if (!webView_) {
        // One web view serves both the detail page and the reward page, so each use has to set its
        // name, address and "more" flag anew.
        webView_ = builtOrEmpty(loadLoginView<QNLoginWebView>(*api_));
    }
    return webView_;
}

// --- pages -----------------------------------------------------------------------------------

void QNLoginVC::doTypeBtnClick(ui::Button& button) {
    auto current = nowBtn.lock();
    // Nothing to do for the page already chosen. This also ends the call that
    // scrollViewDidEndDecelerating makes when a swipe falls back to the same page.
    if (current.get() == &button) return;
    if (auto line = indicator.lock()) line->setCenter({button.center().x, line->center().y});
    button.setSelected(true);
    if (current) current->setSelected(false);
    // The button lives in the strip, which the scene holds.
    if (auto strip = btnsView.lock()) {
        // Only a reference to the button came in, while nowBtn needs a shared owner to point to,
        // so the strip's children are searched for the same object. A button that is not a direct
        // child leaves nowBtn as it was.
        for (const auto& v : strip->subviews())
            if (v.get() == &button) nowBtn = std::dynamic_pointer_cast<ui::Button>(v);
    }
    if (auto scroll = scrollView.lock()) {
        // The page buttons carry tags from 10 upwards: tag 12 with a width of 300 gives x = 600,
        // the registration page.
        const double x = (button.tag() - 10) * scroll->bounds().width();
        scroll->setContentOffset({x, scroll->contentOffset().y}, false);
    }
}

void QNLoginVC::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    const double width = scroll.bounds().width();
    // Guards the division below against an area that has no size yet.
    if (width <= 0) return;
    // The reverse of the sum in doTypeBtnClick: an offset of 600 over a width of 300 is page 2, so
    // the button with tag 12. The cast cuts off any fraction, so 299 still counts as page 0.
    const int page = int(scroll.contentOffset().x / width);
    auto strip = btnsView.lock();
    if (!strip) return;
    if (auto* button = dynamic_cast<ui::Button*>(strip->viewWithTag(page + 10))) doTypeBtnClick(*button);
}

// --- logins ----------------------------------------------------------------------------------

void QNLoginVC::showWait() {
    auto card = loginView.lock();
    // One overlay at a time: the registration's stays up into the login that follows it, which
    // would otherwise lay a second one that no answer takes away.
    if (card && !ui::ProgressHUD::HUDForView(*card)) ui::ProgressHUD::showHUDAddedTo(*card, true);
}

void QNLoginVC::hideWait() {
    if (auto card = loginView.lock()) ui::ProgressHUD::hideHUDForView(*card, true);
}

void QNLoginVC::toastOnCard(const std::string& text) { BRVMessage::showMessage(text, loginView.lock().get()); }

void QNLoginVC::phoneLoginWithNumber(const std::string& number, const std::string& code) {
    // On success this overlay is taken away only by the notice's answer, on failure by
    // didFailLogin.
    showWait();
    QNLoginAPI::doPhoneYzmLoginWithNumber(
        *api_, number, code,
        [weak = self_](const LoginResult& r) {
            if (auto self = weak.lock()) self->didLogin(r);
        },
        [weak = self_](const ReplyField& message, const ReplyField& code) {
            if (auto self = weak.lock()) self->didFailLogin(message.textOr(), code.textOr());
        });
}

// Every password login passes here: the page's button, the automatic one, quickLogin and the one
// after a registration. All share didLogin and didFailLogin with the phone login.
void QNLoginVC::pwdLoginWithName(const std::string& name, const std::string& pwd) {
    showWait();
    QNLoginAPI::LonginWithUsername(
        *api_, name, pwd,
        [weak = self_](const LoginResult& r) {
            if (auto self = weak.lock()) self->didLogin(r);
        },
        [weak = self_](const ReplyField& message, const ReplyField& code) {
            if (auto self = weak.lock()) self->didFailLogin(message.textOr(), code.textOr());
        });
}

void QNLoginVC::quickLogin() {
    ShareVale& vale = api_->vale();
    pwdLoginWithName(vale.userName().value_or(""), vale.passWord().value_or(""));
}

void QNLoginVC::didLogin(const LoginResult& r) {
    ShareVale& vale = api_->vale();
    // The name and password come from the reply, not from what was typed, so a login by phone code
    // also leaves what a later automatic login needs.
    vale.setUserName(r.userName.text());
    vale.setPassWord(r.urserPwd.text());
    vale.setSid(r.sid.text());
    // A first value only; loginSuccessLogintime overwrites it with the reply's real-name status
    // once a sub-account is picked.
    vale.setIsRz(r.isck.text());
    vale.setLoginStyle(1);
    loginData_ = r;
    // The overlay stays up until the notice step answers.
    initGameView();
}

void QNLoginVC::didFailLogin(const std::string& message, const std::string& code) {
    // The overlay goes first, leaving the card free for the message and the next try.
    hideWait();
    toastOnCard(message);
    loginFailedMessage(message, code);
}

void QNLoginVC::loginFailedMessage(const std::string& message, const std::string& code) {
    if (FailedBlock) FailedBlock(message, code);
}

void QNLoginVC::doRegisterWithName(const std::string& name, const std::string& pwd) {
    showWait();
    QNLoginAPI::registerNewWithUsername(
        *api_, name, pwd,
        [weak = self_, name, pwd](const RegisterResult&) {
            // name and pwd were captured by copy, since the references passed in may be gone by
            // the time the reply comes.
            auto self = weak.lock();
            if (!self) return;
            // The overlay stays on the card through the picture, the pause and the login that
            // follows, until that login answers: a touch on the card meanwhile would register
            // again or send a login of its own, and the game would hear of two.
            self->name_ = name;
            self->pwd_ = pwd;
            // Without a top window the image stays null, which loadImageFinished treats like a
            // failed save, so the login still follows.
            ui::Window* top = BRVWindowManager::topWindow();
            std::shared_ptr<ui::Image> image = top ? self->captureImageFromView(*top) : nullptr;
            self->loadImageFinished(std::move(image));
        },
        [weak = self_](const ReplyField& message) {
            // A failed registration brings a message but no code, so the game is given the fixed
            // kRegisterFailedCode.
            auto self = weak.lock();
            if (!self) return;
            self->hideWait();
            self->toastOnCard(message.textOr());
            self->loginFailedMessage(message.textOr(), kRegisterFailedCode);
        });
}

std::shared_ptr<ui::Image> QNLoginVC::captureImageFromView(ui::View& view) {
    ui::Application& app = ui::Application::shared();
    ui::Window* base = view.window();
    ui::Window* key = app.keyWindow();
    const ui::Size size = key ? key->bounds().size : view.bounds().size;
    ui::ImageContext context(size, true, 0);
    // Leaves before the password field or the overlay is touched, so there is nothing to put back
    // on this path.
    if (!context.isValid()) return nullptr;

    // The password of a fresh registration never goes into a picture in clear.
    ui::TextField* secret = randomView_ ? randomView_->pwdF() : nullptr;
    // The earlier state is remembered so that a field the player had unmasked is unmasked again
    // after the drawing.
    const bool wasSecure = secret && secret->textInputTraits().secureTextEntry;
    if (secret) secret->setSecureTextEntry(true);
    // The overlay waiting on the card would cover the name and password the picture is for: it
    // is left out of it (and is back before any touch can come).
    auto card = loginView.lock();
    ui::ProgressHUD* wait = card ? ui::ProgressHUD::HUDForView(*card) : nullptr;
    const bool waitWasHidden = wait && wait->isHidden();
    if (wait) wait->setHidden(true);

    cairo_t* cr = context.drawContext().cairo();
    // A view outside any window has nothing around it to draw, so it is rendered alone.
    if (!base) {
        context.renderLayer(view);
    } else {
        // What the player sees: the window and every window shown over it.
        const ui::Rect baseFrame = base->frame();
        // Turns true at the base window and stays so: with A, base and C in stacking order, A is
        // skipped and base and C are drawn, C on top.
        bool reached = false;
        for (ui::Window* w : app.windowsInStackingOrder()) {
            reached = reached || w == base;
            if (!reached) continue;
            const ui::Rect f = w->frame();
            cairo_save(cr);
            // Places each window relative to the base: with the base at (10, 0), a window at (30,
            // 40) is drawn at (20, 40). The save and restore around it keep the shifts from adding
            // up.
            cairo_translate(cr, f.minX() - baseFrame.minX(), f.minY() - baseFrame.minY());
            context.renderLayer(*w);
            cairo_restore(cr);
        }
    }
    if (secret) secret->setSecureTextEntry(wasSecure);
    if (wait) wait->setHidden(waitWasHidden);
    return context.image();
}

void QNLoginVC::loadImageFinished(std::shared_ptr<ui::Image> image) {
    // A missing picture takes the same path as a failed save; any non-empty error text does, and
    // an empty one means the picture was saved.
    if (!image) {
        didFinishSavingImage("no picture of the screen");
        return;
    }
    ui::writeImageToSavedPhotosAlbum(std::move(image),
                                     [weak = self_](const std::shared_ptr<ui::Image>&, const std::string& error) {
                                         if (auto self = weak.lock()) self->didFinishSavingImage(error);
                                     });
}

void QNLoginVC::didFinishSavingImage(const std::string& error) {
    if (!error.empty()) {
        // No picture (no album permission, for one): the login follows at once, without a word.
        pwdLoginWithName(name_, pwd_);
        return;
    }
    BRVMessage::showMessage(kRegisteredText, view().get());
    // name_ and pwd_ are read when the second is over, not now, and the strong pointer makes sure
    // they still exist then.
    auto self = strongSelf();
    port::MainLoop::main().postAfter(1s, [self] { self->pwdLoginWithName(self->name_, self->pwd_); });
}

// --- steps after a login ---------------------------------------------------------------------

void QNLoginVC::initGameView() {
    auto self = strongSelf();
    port::MainLoop::main().postAfter(1s, [self] {
        // Only an rz of 1 asks for the real-name form. An answer without a usable number reads as
        // 0 and goes straight to the notice.
        if (self->loginData_.rz.integerOr(0) == 1) {
            auto form = self->rzView();
            form->setLoginData(self->loginData_);
            if (auto card = self->loginView.lock()) card->addSubview(form);
        } else {
            self->ShowOrHideNotice();
        }
    });
}

void QNLoginVC::ShowOrHideNotice() {
    // Both answers lead on to the sub-account picker, so a notice that cannot be fetched does not
    // stop the login.
    QNLoginAPI::GetNoticeWithSuccess(
        *api_,
        [weak = self_](const GetNotice& notice) {
            if (auto self = weak.lock()) self->didGetNotice(notice);
        },
        [weak = self_](const ReplyField&, const ReplyField&) {
            if (auto self = weak.lock()) self->didFailNotice();
        });
}

void QNLoginVC::didGetNotice(const GetNotice& notice) {
    if (auto card = loginView.lock()) card->setHidden(true);
    hideWait();
    ShareVale& vale = api_->vale();
    const std::optional<std::string> stored = vale.noticeId();
    // A status of 1 shows the notice every time. Otherwise the id decides: with "7" stored, a
    // notice "7" of status 0 is skipped and a notice "8" is shown; with nothing stored, it counts
    // as new.
    const bool seen = notice.status.integerOr(0) != 1 && stored && stored == notice.noticeId.text();
    // A null content (or none at all) is never shown, and then the stored id stays.
    if (seen || !notice.content.present()) {
        goToSuNameVC();
        return;
    }
    // Stored before the notice is on screen, so it counts as seen even if the player never closes
    // it.
    vale.setNoticeId(notice.noticeId.text());
    auto board = userShowStoryboard();
    auto vc = board ? std::dynamic_pointer_cast<QNNoticeVC>(
                          board->instantiateViewControllerWithIdentifier("QNNoticeVC"))
                    : nullptr;
    if (!vc) {
        goToSuNameVC();
        return;
    }
    vc->noticeHiddenBlock = [weak = self_](QNNoticeVC& shown) {
        if (auto v = shown.viewIfLoaded()) v->removeFromSuperview();
        // Locked before the notice leaves its parent: that removal may release the notice
        // controller, and with it this very block and the weak pointer it captured.
        auto self = weak.lock();
        shown.removeFromParentViewController();
        if (self) self->goToSuNameVC();
    };
    // Asking for the view loads it, which connects textView; reading that outlet any earlier would
    // find it empty.
    const auto& noticeView = vc->view();
    noticeView->setFrame(view()->bounds());
    view()->addSubview(noticeView);
    if (auto text = vc->textView.lock()) text->setText(notice.content.textOr());
    // The parent now owns the notice controller. Without this, nothing here would hold it after
    // the return, and its close block would go with it.
    addChildViewController(vc);
}

void QNLoginVC::didFailNotice() {
    hideWait();
    goToSuNameVC();
}

void QNLoginVC::goToSuNameVC() {
    // The picker is told to load on every pass, though the view itself is built once. The card is
    // shown again here because the form's hook or didGetNotice may have hidden it.
    auto picker = subNameView();
    picker->loadData();
    if (auto card = loginView.lock()) {
        card->addSubview(picker);
        card->setHidden(false);
    }
}

void QNLoginVC::callBackLoginWithModel(const QNSubViewModel& model) {
    api_->vale().setSubUserName(model.username.text());
    std::weak_ptr<ui::View> card = loginView;
    // A copy, because the report is made when the animation ends, long after the reference passed
    // in may have become invalid.
    const QNSubViewModel picked = model;
    ui::animateWithSpring(
        0.3, 0, 0.75, 0, ui::AnimationOption::curveEaseIn,
        [card] {
            // The card drops 600 below its place; the game hears of the login only in the
            // completion that follows.
            if (auto c = card.lock()) c->setTransform(ui::AffineTransform::translation(0, kCardTravel));
        },
        [weak = self_, picked](bool) {
            if (auto self = weak.lock())
                self->loginSuccessLogintime(picked.login_time.textOr(), picked.username.textOr(), picked.sign.textOr(),
                                            self->loginData_);
        });
}

void QNLoginVC::loginSuccessLogintime(const std::string& loginTime, const std::string& userName,
                                      const std::string& sign, const LoginResult& loginData) {
    ShareVale& vale = api_->vale();
    vale.setIsRz(loginData.rzStatus.text());
    // The game is told first, before the floating button shows and before this window starts to
    // close.
    if (SuccessBlock) SuccessBlock(loginTime, userName, sign, loginData.rzStatus.textOr());
    const std::shared_ptr<BRVHelperBtn> button = BRVHelperBtn::shared();
    if (!vale.isHideSuspend()) BRVHelperBtn::show();
    // Copied, not moved, so the button can report failures after this controller is gone. The
    // block and the services are both set before the timer starts.
    button->FailedBlock = FailedBlock;
    button->setApiServices(api_);
    // Reports go out also while the button stays hidden.
    button->startTimer();
    goBackToPreviousWindow();
}

void QNLoginVC::goBackToPreviousWindow() {
    std::weak_ptr<ui::Window> weakWindow = keyWindow_;
    ui::animateWithDuration(
        0.3,
        [weakWindow] {
            if (auto w = weakWindow.lock()) w->setBackgroundColor(ui::Color::clear());
        },
        [weak = self_](bool) {
            auto self = weak.lock();
            if (!self) return;
            // Moving the window out empties keyWindow_ and so breaks the ring of owners, while the
            // locked self keeps the controller valid until this block ends.
            std::shared_ptr<ui::Window> window = std::move(self->keyWindow_);
            if (window) window->setHidden(true);
            // The window goes, and with it this controller once self is let go.
            window.reset();
            nativeLog(LogInfo, "SDK登录后的游戏显示window = %s", describeWindow(BRVWindowManager::topWindow()).c_str());
            // Builds a bracketed list with one window per line and a comma after each but the
            // last.
            std::string windows = "(";
            for (ui::Window* w : ui::Application::shared().windows())
                windows += "\n    " + describeWindow(w) + (w == ui::Application::shared().windows().back() ? "" : ",");
            windows += "\n)";
            nativeLog(LogInfo, "登录完成的windows = %s", windows.c_str());
        });
}

// --- web pages -------------------------------------------------------------------------------

std::string QNLoginVC::baseUrl() const { return api_->vale().sdkSettings().baseUrl(); }

void QNLoginVC::goToProtocalVc() {
    auto board = suTabBarStoryboard();
    auto web = board ? std::dynamic_pointer_cast<QNSuWebVC>(board->instantiateViewControllerWithIdentifier("QNSuWebVC"))
                     : nullptr;
    if (!web) return;
    web->setName("用户协议");
    web->setUrl(baseUrl() + "Agreement/xieyi");
    web->setIsShowSuperVc(true);
    web->setApi(api_);
    // The page goes onto this window's own navigation controller, so going back returns to the
    // card; without a navigation controller the page is simply let go.
    if (auto* nav = navigationController()) nav->pushViewController(web, true);
}

void QNLoginVC::goToDetailWebVc() {
    auto page = webView();
    page->setName("防沉迷系统详情");
    page->setUrl(baseUrl() + "Agreement/Information2");
    page->setIsShowMore(false);
    // Laid over the real-name form rather than pushed, so the form and what was typed in it stay
    // underneath.
    rzView()->addSubview(page);
}

void QNLoginVC::goToReceiveWebVcWithUrl(const std::string& url) {
    auto page = webView();
    page->setName("实名奖励领取");
    page->setUrl(url);
    // The detail page sets this flag to false on the same web view, so it has to be set again
    // here.
    page->setIsShowMore(true);
    rzView()->addSubview(page);
}

}  // namespace velto::channel_sdk
