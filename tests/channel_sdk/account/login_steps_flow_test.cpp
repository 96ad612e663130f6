// The real-name form and the sub-account picker inside the login window opened through the
// facade, on the virtual clock against the channel platform stand-in (HTTPS on 127.0.0.1),
// driven by injected touches and keys: a mandatory check holds the login until it succeeds (a
// refusal keeps the texts), an optional one can be closed and the login goes on, the details
// link lays the details page fetched from the stand-in on the form, and neither the logs nor the
// app's files hold the legal name or identity number sent; a refused login record
// leads through "提示" back to the login pages, and the next login passes notice and picker
// again; names typed into the add alert reach the platform by their UTF-16 length.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/login_steps.h"
#include "channel_sdk/account/qn_login_vc.h"
#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/qirn_sdk.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/brv_message.h"
#include "port/device/app_paths.h"
#include "port/device/plist.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/ui/alert_controller.h"
#include "port/ui/keyboard.h"
#include "port/ui/navigation_controller.h"
#include "port/ui/progress_hud.h"
#include "port/webview/web_view.h"
#include "runtime/core/logger.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/channel_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUser = "player07";
constexpr const char* kPassword = "Pw-Steps-47";
constexpr const char* kLegalName = "张三";
constexpr const char* kIdNumber = "110101199003074477";

ui::View* named(ui::View& root, std::string_view name) {
    if (root.name() == name) return &root;
    for (const auto& v : root.subviews())
        if (ui::View* found = named(*v, name)) return found;
    return nullptr;
}

// The toasts' texts directly inside view.
std::vector<std::string> toasts(const ui::View& view) {
    std::vector<std::string> out;
    for (const auto& v : view.subviews())
        if (v->subviews().size() == 1)
            if (auto* l = dynamic_cast<ui::Label*>(v->subviews()[0].get())) out.push_back(l->text());
    return out;
}

struct HostLogin {
    std::string loginTime, userName, sign, rzStatus;
    bool operator==(const HostLogin&) const = default;
};

class StepsFlowTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        sdk::BRVHelperBtn::destroyShared();
        setLogLevel(LogDebug);
        home = dir.file("home");
        bundle = dir.file("App.app");
        fs::create_directories(bundle);
        fs::copy(VELTO_SDK_BUNDLE_DIR, bundle + "/VEVAR.bundle", fs::copy_options::recursive);
        ASSERT_TRUE(port::PropertyList::writeFile(bundle + "/QN.plist", port::Value(qnPlistFor(server)),
                                                  port::PlistFormat::Xml));
        ASSERT_TRUE(port::AppPaths::init(home, bundle));
        defaults = std::make_unique<port::UserDefaults>(port::AppPaths::preferences() + "/app.plist");
        secure = std::make_unique<port::SecureStore>(port::AppPaths::library() + "/SecureStore/secrets.plist");
        vale = std::make_unique<sdk::ShareVale>(bundle, *defaults, *secure);
        vale->setVersion("14.5");
        api = std::make_unique<sdk::ApiServices>(*vale);
        platform = std::make_unique<ChannelPlatform>(server);
        platform->addIdentity(kLegalName, kIdNumber, RealName::Adult);

        game = std::make_shared<ui::Window>();
        game->setRootViewController(std::make_shared<ui::ViewController>());
        game->rootViewController()->view()->setBackgroundColor(ui::Color{0.8, 0.4, 0.2, 1});
        game->makeKeyAndVisible();
        app->layoutIfNeeded();

        sdk::QirnSdkParts parts;
        parts.loginWindow = std::make_shared<sdk::QNLoginWindow>(*api);
        parts.helperButton = std::make_shared<sdk::BRVHelperButtonPart>();
        facade = std::make_unique<sdk::QirnSDK>(std::move(parts), *api);
    }
    void TearDown() override {
        if (auto c = controller()) {
            c->goBackToPreviousWindow();
            driver.advance(1s);
        }
        sdk::BRVHelperBtn::destroyShared();
        server.stop();
        game.reset();
        facade.reset();
        port::AppPaths::reset();
        setLogLevel(LogWarning);
    }

    // --- driving ---------------------------------------------------------------------------
    void open() {
        facade->loadLoginView(
            [this](const std::string& t, const std::string& u, const std::string& s, const std::string& r) {
                logins.push_back({t, u, s, r});
            },
            [this](int code, const std::string& message) { failures.push_back(std::to_string(code) + " " + message); });
        pump();
        app->layoutIfNeeded();
        driver.advance(600ms);  // the card has dropped in
    }
    std::shared_ptr<sdk::QNLoginVC> controller() const {
        for (ui::Window* w : ui::Application::shared().windows()) {
            auto* nav = dynamic_cast<ui::NavigationController*>(w->rootViewController().get());
            if (!nav || nav->viewControllers().empty()) continue;
            if (auto vc = std::dynamic_pointer_cast<sdk::QNLoginVC>(nav->viewControllers().front())) return vc;
        }
        return nullptr;
    }
    ui::View& card() { return *controller()->loginView.lock(); }

    // A finger on the screen lands in the front window under it.
    void tap(const ui::View& v) {
        const ui::Point p = v.convertPoint({v.bounds().midX(), v.bounds().midY()}, nullptr);
        ui::TouchInjector touch(app->windowAt(p));
        touch.tap(p);
        pump();
    }
    void tapNamed(ui::View& root, std::string_view name) {
        ui::View* v = named(root, name);
        ASSERT_NE(v, nullptr) << name;
        tap(*v);
    }
    void type(ui::TextField* field, std::string_view text) {
        ASSERT_NE(field, nullptr);
        field->setText("");
        tap(*field);
        ASSERT_TRUE(field->isFirstResponder());
        if (!text.empty()) ASSERT_TRUE(ui::Keyboard::shared().typeText(text));
        pump();
    }
    // The password page filled in and its login button tapped.
    void passwordLogin() {
        auto strip = controller()->btnsView.lock();
        ASSERT_NE(strip, nullptr);
        tap(*strip->viewWithTag(11));
        app->layoutIfNeeded();
        auto page = controller()->pwdView();
        type(page->nameF(), kUser);
        type(page->pwdF(), kPassword);
        tapNamed(*page, "loginBtn");
    }
    // The login answered, then the one-second pause.
    void throughPause() {
        auto vc = controller();
        ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
        driver.advance(1s);
        pump();
        app->layoutIfNeeded();
    }
    bool waitFor(const std::function<bool()>& pred) { return driver.pumpUntil(pred, 10s); }
    void settleReal(std::chrono::milliseconds span = 300ms) {
        driver.pumpUntil([] { return false; }, span);
    }
    size_t sent(std::string_view path) const { return server.requests(path).size(); }

    sdk::QNNoticeVC* notice() {
        auto c = controller();
        if (!c) return nullptr;
        for (const auto& child : c->childViewControllers())
            if (auto* n = dynamic_cast<sdk::QNNoticeVC*>(child.get())) return n;
        return nullptr;
    }
    bool pickerShown() {
        auto c = controller();
        return c && c->subNameView()->superview() == c->loginView.lock().get() && !card().isHidden();
    }
    // From the notice on the screen to the picker's list.
    void closeNoticeToPicker(size_t rows) {
        ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
        tapNamed(*notice()->view(), "noticeClose");
        ASSERT_TRUE(waitFor([&] { return pickerShown() && controller()->subNameView()->dataSource.size() == rows; }));
        app->layoutIfNeeded();
    }
    void pickRow(int row) {
        auto table = controller()->subNameView()->tableView.lock();
        ASSERT_NE(table, nullptr);
        auto* cell = table->cellForRow({0, row});
        ASSERT_NE(cell, nullptr);
        tap(*cell);
    }
    // The alert the picker presented through the login controller, once shown.
    // (Presented from the top of the login controller's chain: its navigation controller.)
    ui::AlertController* alert() {
        auto c = controller();
        if (!c) return nullptr;
        ui::ViewController* top = c.get();
        while (top->parentViewController()) top = top->parentViewController();
        return dynamic_cast<ui::AlertController*>(top->presentedViewController());
    }

    // No log line of the test, and no file under the home but the secure store, holds a legal
    // name, an identity number or another secret the platform handed out or was sent.
    void expectNoSecretsLeaked() {
        const std::vector<std::string> secrets = platform->secrets();
        ASSERT_FALSE(secrets.empty());
        std::string lines;
        for (const ConsoleLine& l : logs.allLines()) lines += l.text + "\n";
        ASSERT_FALSE(lines.empty());
        const fs::path secureFile = fs::weakly_canonical(secure->filePath());
        for (const auto& e : fs::recursive_directory_iterator(home)) {
            if (!e.is_regular_file() || fs::weakly_canonical(e.path()) == secureFile) continue;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            for (const std::string& secret : secrets)
                if (secret.size() >= 4)
                    EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path() << " holds " << secret;
        }
        for (const std::string& secret : secrets)
            if (secret.size() >= 4) EXPECT_EQ(lines.find(secret), std::string::npos) << "log holds " << secret;
    }

    TempDir dir;
    std::string home, bundle;
    ChannelServer server;
    LogCapture logs;
    std::unique_ptr<port::UserDefaults> defaults;
    std::unique_ptr<port::SecureStore> secure;
    std::unique_ptr<sdk::ShareVale> vale;
    std::unique_ptr<sdk::ApiServices> api;
    std::unique_ptr<ChannelPlatform> platform;
    std::unique_ptr<sdk::QirnSDK> facade;
    std::shared_ptr<ui::Window> game;
    std::vector<HostLogin> logins;
    std::vector<std::string> failures;
};

// --- real name ------------------------------------------------------------------------------

TEST_F(StepsFlowTest, MandatoryRealNameHoldsTheLoginUntilTheCheckSucceeds) {
    ASSERT_TRUE(platform->makeAccount({.userName = kUser,
                                       .password = kPassword,
                                       .realNameMandatory = true,
                                       .askRealName = true,
                                       .subAccounts = {"小号1"}}));
    platform->setNotice(PlatformNotice{.id = 2, .status = 1, .content = "公告"});
    open();
    passwordLogin();
    throughPause();
    auto vc = controller();
    auto form = vc->rzView();
    ASSERT_EQ(form->superview(), &card());
    EXPECT_TRUE(form->closeBtn.lock()->isHidden());
    EXPECT_EQ(form->rzBtn.lock()->frame().minX(), 15);
    EXPECT_EQ(form->rzBtn.lock()->frame().width(), 270);

    // Empty fields, then a refused identity: toasts on the form, the texts stay, nothing goes on.
    tap(*form->rzBtn.lock());
    EXPECT_EQ(toasts(*form), std::vector<std::string>{"请输入姓名"});
    driver.advance(2500ms);
    type(form->nameF.lock().get(), "李四");
    type(form->codeF.lock().get(), kIdNumber);
    tap(*form->rzBtn.lock());
    ASSERT_TRUE(waitFor([&] { return !form->isChecking(); }));
    EXPECT_EQ(toasts(*form), std::vector<std::string>{std::string(ChannelPlatform::kIdRefused)});
    EXPECT_EQ(form->nameF.lock()->text(), "李四");
    EXPECT_EQ(form->codeF.lock()->text(), kIdNumber);
    driver.advance(2500ms);
    settleReal();
    EXPECT_EQ(sent("Sdkmsg/getmsg"), 0u);
    EXPECT_EQ(form->superview(), &card());
    EXPECT_FALSE(card().isHidden());

    // The details link lays the details page on the form; back takes it off again.
    tapNamed(*form, "detailBtn");
    auto web = vc->webView();
    ASSERT_EQ(web->superview(), form.get());
    EXPECT_EQ(web->titleL()->text(), std::string(ChannelPlatform::kDetailsTitle));
    std::string why;
    if (port::webview::webEngineAvailable(&why)) {
        ASSERT_TRUE(waitFor([&] { return sent("Agreement/Information2") == 1; }));
        ASSERT_TRUE(driver.pumpUntil([&] { return web->webView() && !web->webView()->isLoading(); }, 20s));
        std::optional<std::string> title;
        web->webView()->evaluateScript(
            "document.title", [&](std::optional<std::string> json, std::string) { title = json.value_or("(error)"); });
        ASSERT_TRUE(driver.pumpUntil([&] { return title.has_value(); }, 20s));
        EXPECT_EQ(*title, "\"" + std::string(ChannelPlatform::kDetailsTitle) + "\"");
    } else {
        std::cerr << "details page not loaded: " << why << "\n";
    }
    tapNamed(*web, "backBtn");
    EXPECT_EQ(web->superview(), nullptr);

    // The right identity: the check goes through, the card goes, the notice comes.
    type(form->nameF.lock().get(), kLegalName);
    tap(*form->rzBtn.lock());
    ASSERT_TRUE(waitFor([&] { return sent("Sdkmsg/getmsg") == 1; }));
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(vale->isRz(), "1");
    closeNoticeToPicker(1);
    pickRow(0);
    ASSERT_TRUE(waitFor([&] { return ui::isAnimating(card()); }));
    driver.advance(300ms);
    pump();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].rzStatus, "1");  // the verification's status reaches the game
    EXPECT_EQ(sent("login/idcheck"), 2u);
    EXPECT_TRUE(failures.empty());
    const auto secrets = platform->secrets();
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), kIdNumber), secrets.end());
    expectNoSecretsLeaked();
}

TEST_F(StepsFlowTest, OptionalRealNameClosesAndTheLoginGoesOnUnverified) {
    ASSERT_TRUE(platform->makeAccount({.userName = kUser, .password = kPassword, .askRealName = true}));
    platform->setNotice(std::nullopt);
    vale->setUserName(kUser);
    vale->setPassWord(kPassword);
    vale->setLoginStyle(1);  // the stored account logs in as the card drops
    open();
    throughPause();
    auto form = controller()->rzView();
    ASSERT_EQ(form->superview(), &card());
    EXPECT_FALSE(form->closeBtn.lock()->isHidden());
    EXPECT_EQ(form->rzBtn.lock()->frame().minX(), 157.5);
    settleReal();
    EXPECT_EQ(sent("Sdkmsg/getmsg"), 0u);

    type(form->nameF.lock().get(), kLegalName);
    tap(*form->closeBtn.lock());
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(form->nameF.lock()->text(), "");
    ASSERT_TRUE(waitFor([&] { return sent("Sdkmsg/getmsg") == 1; }));
    ASSERT_TRUE(waitFor([&] { return pickerShown() && controller()->subNameView()->dataSource.size() == 1; }));
    app->layoutIfNeeded();
    pickRow(0);
    ASSERT_TRUE(waitFor([&] { return ui::isAnimating(card()); }));
    driver.advance(300ms);
    pump();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].rzStatus, "0");
    EXPECT_EQ(sent("login/idcheck"), 0u);
}

// --- sub-accounts ---------------------------------------------------------------------------

TEST_F(StepsFlowTest, RefusedRecordLogsOutToThePagesAndTheNextLoginPassesNoticeAndPickerAgain) {
    ASSERT_TRUE(platform->makeAccount({.userName = kUser, .password = kPassword, .subAccounts = {"小号1", "小号2"}}));
    platform->setNotice(PlatformNotice{.id = 9, .status = 1, .content = "每次登录都显示的公告"});
    platform->reshape(
        "Index/adddllog",
        [](port::Dictionary& reply) {
            reply["a"] = 0;
            reply["b"] = "该小号已被冻结";
        },
        1);
    open();
    passwordLogin();
    throughPause();
    closeNoticeToPicker(2);
    pickRow(1);
    ASSERT_TRUE(waitFor([&] { return sent("Index/adddllog") == 1; }));
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    driver.advance(500ms);
    ui::AlertController* shown = alert();
    EXPECT_EQ(shown->title(), "提示");
    EXPECT_EQ(shown->message(), "该小号已被冻结");
    ASSERT_EQ(shown->actions().size(), 1u);
    tap(*shown->actionButton(0));
    driver.advance(500ms);
    pump();
    app->layoutIfNeeded();

    // Back on the pages: the picker is gone, the window stays, the game heard nothing.
    auto vc = controller();
    ASSERT_NE(vc, nullptr);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(vc->subNameView()->superview(), nullptr);
    EXPECT_TRUE(vc->subNameView()->dataSource.empty());
    EXPECT_FALSE(card().isHidden());
    EXPECT_EQ(vc->pwdView()->superview(), vc->scrollView.lock().get());
    EXPECT_TRUE(logins.empty());
    EXPECT_TRUE(failures.empty());

    // The next login: notice and picker again, and this time the record counts ("a" 1). Each
    // login gets a session of its own, so its answer shows in the stored one.
    const std::optional<std::string> firstSession = vale->sid();
    passwordLogin();
    ASSERT_TRUE(waitFor([&] { return vale->sid() != firstSession; }));
    driver.advance(1s);
    pump();
    ASSERT_TRUE(waitFor([&] { return sent("Sdkmsg/getmsg") == 2; }));
    closeNoticeToPicker(2);
    EXPECT_EQ(sent("login/xiaohao"), 2u);
    pickRow(1);
    ASSERT_TRUE(waitFor([&] { return ui::isAnimating(card()); }));
    driver.advance(300ms);
    pump();
    const auto subs = platform->subAccounts(kUser);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].userName, subs[1].username);
    EXPECT_EQ(logins[0].sign, subs[1].sign);
}

TEST_F(StepsFlowTest, AddedNamesReachThePlatformByTheirUtf16LengthAndRefusalsToastOnTheGame) {
    ASSERT_TRUE(platform->makeAccount({.userName = kUser, .password = kPassword, .subAccounts = {"小号1"}}));
    platform->setNotice(std::nullopt);
    open();
    passwordLogin();
    throughPause();
    ASSERT_TRUE(waitFor([&] { return pickerShown() && controller()->subNameView()->dataSource.size() == 1; }));
    auto picker = controller()->subNameView();

    struct Case {
        std::string name;
        size_t rowsAfter;  // 0: refused on the device
    };
    const std::vector<Case> cases = {
        {"一二三四五六七八", 2},  // 8 units
        {"😀😀😀😀", 3},              // 8 units in 4 characters
        {"一二三四五六七八九", 0},
        {"", 0},
    };
    size_t added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapNamed(*picker, "addBtn");
        driver.advance(500ms);
        ASSERT_NE(alert(), nullptr);
        ASSERT_EQ(alert()->textFields().size(), 1u);
        type(alert()->textFields()[0].get(), c.name);
        tap(*alert()->actionButton(1));
        driver.advance(500ms);
        pump();
        if (c.rowsAfter) {
            ++added;
            ASSERT_TRUE(waitFor([&] { return picker->dataSource.size() == c.rowsAfter; }));
            EXPECT_EQ(picker->dataSource.back().nickname.textOr(), c.name);
        } else {
            EXPECT_EQ(toasts(*picker), std::vector<std::string>{"请输入有效字符"});
        }
        settleReal(100ms);
        EXPECT_EQ(sent("login/addxiaohao"), added);
        driver.advance(2500ms);
    }
    EXPECT_EQ(platform->subAccounts(kUser).size(), 3u);

    // A refusal is shown on the front full-screen window: the game's, under the login window.
    platform->refuse("login/addxiaohao", 0, "小号名称已存在", 1);
    tapNamed(*picker, "addBtn");
    driver.advance(500ms);
    type(alert()->textFields()[0].get(), "小号1");
    tap(*alert()->actionButton(1));
    driver.advance(500ms);
    ASSERT_TRUE(waitFor([&] { return !toasts(*game).empty(); }));
    EXPECT_EQ(sdk::BRVWindowManager::topWindow(), game.get());
    EXPECT_EQ(toasts(*game), std::vector<std::string>{"小号名称已存在"});
    EXPECT_EQ(picker->dataSource.size(), 3u);
    driver.advance(500ms);
    EXPECT_EQ(ui::ProgressHUD::HUDForView(*picker), nullptr);
}

}  // namespace
}  // namespace velto::test
