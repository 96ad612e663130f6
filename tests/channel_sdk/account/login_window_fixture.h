#pragma once
// The login window's flow tests: an app whose bundle carries the SDK bundle and a "QN.plist"
// pointing at the channel platform stand-in (HTTPS on 127.0.0.1), its stores under a scratch
// home, a game window of one flat colour as the key window, the facade over the login window and
// the floating button, the host's blocks recorded, and the log captured. Helpers tap views where
// the player's finger lands (the front window under it), type with the simulated keyboard, wait
// for real-time answers without moving the virtual clock, and look for secrets in the logs and
// the home's files.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/login_steps.h"
#include "channel_sdk/account/qn_login_vc.h"
#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/qirn_sdk.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/app_paths.h"
#include "port/device/plist.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/gl/png.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/photo_album.h"
#include "port/ui/views/progress_hud.h"
#include "runtime/core/logger.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/channel_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The game's picture: one flat colour, so that the login window's shade is easy to read.
constexpr uint32_t kGameRgb = 0xC86432;  // (200, 100, 50)

class GameVC : public ui::ViewController {
public:
    void loadView() override {
        auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
        v->setBackgroundColor(ui::Color{0xC8 / 255.0, 0x64 / 255.0, 0x32 / 255.0, 1});
        v->setOpaque(true);
        setView(v);
    }
};

// Hands URLs from other apps to the facade, as the host's delegate does.
class HostDelegate : public ui::ApplicationDelegate {
public:
    explicit HostDelegate(sdk::QirnSDK* sdk) : sdk_(sdk) {}
    bool openURL(ui::Application&, const std::string& url, const port::Value& options) override {
        sdk_->openURLWithOptions(url, options);
        return true;
    }

private:
    sdk::QirnSDK* sdk_;
};

inline ui::View* findNamed(ui::View& root, std::string_view name) {
    if (root.name() == name) return &root;
    for (const auto& v : root.subviews())
        if (ui::View* found = findNamed(*v, name)) return found;
    return nullptr;
}

// Every label text under root, depth first.
inline void collectTexts(const ui::View& root, std::vector<std::string>& out) {
    if (auto* l = dynamic_cast<const ui::Label*>(&root)) out.push_back(l->text());
    for (const auto& v : root.subviews()) collectTexts(*v, out);
}
inline bool showsText(const ui::View& root, std::string_view text) {
    std::vector<std::string> texts;
    collectTexts(root, texts);
    for (const auto& t : texts)
        if (t == text) return true;
    return false;
}

inline ui::Point onScreen(const ui::View& v) {
    return v.convertPoint({v.bounds().midX(), v.bounds().midY()}, nullptr);
}

inline uint8_t rgbaChannel(uint32_t rgba, int shift) { return uint8_t(rgba >> shift); }
// Each colour channel within one step of the expected 0xRRGGBB.
inline ::testing::AssertionResult nearRgb(uint32_t rgba, uint32_t rgb) {
    for (int s : {24, 16, 8}) {
        const int got = rgbaChannel(rgba, s), want = uint8_t(rgb >> (s - 8));
        if (std::abs(got - want) > 1)
            return ::testing::AssertionFailure() << std::hex << "pixel 0x" << rgba << " is not 0x" << rgb << "ff";
    }
    return ::testing::AssertionSuccess();
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The three sub-accounts' replies as the host receives them.
struct HostLogin {
    std::string loginTime, userName, sign, rzStatus;
    bool operator==(const HostLogin&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const HostLogin& h) {
    return os << "(" << h.loginTime << ", " << h.userName << ", " << h.sign << ", " << h.rzStatus << ")";
}
struct HostFailure {
    int code;
    std::string message;
    bool operator==(const HostFailure&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const HostFailure& f) {
    return os << "(" << f.code << ", " << f.message << ")";
}

class LoginWindowFixture : public UiTest {
public:
    static constexpr const char* kUser = "player01";
    static constexpr const char* kPassword = "Pw-Secret-93";

    void SetUp() override {
        ASSERT_TRUE(server.ok());
        sdk::BRVHelperBtn::destroyShared();
        setLogLevel(LogDebug);
        home = dir.file("home");
        bundle = dir.file("App.app");
        fs::create_directories(bundle);
        fs::copy(VELTO_SDK_BUNDLE_DIR, bundle + "/VEVAR.bundle", fs::copy_options::recursive);
        port::Dictionary plist = qnPlistFor(server);
        plist["QIRNEL_BOX_SCHEME"] = "qirnelbox";
        ASSERT_TRUE(port::PropertyList::writeFile(bundle + "/QN.plist", port::Value(plist), port::PlistFormat::Xml));
        ASSERT_TRUE(port::AppPaths::init(home, bundle));
        defaults = std::make_unique<port::UserDefaults>(port::AppPaths::preferences() + "/app.plist");
        secure = std::make_unique<port::SecureStore>(port::AppPaths::library() + "/SecureStore/secrets.plist");
        vale = std::make_unique<sdk::ShareVale>(bundle, *defaults, *secure);
        vale->setVersion("14.5");
        api = std::make_unique<sdk::ApiServices>(*vale);
        platform = std::make_unique<ChannelPlatform>(server);
        ASSERT_TRUE(platform->makeAccount({.userName = kUser, .password = kPassword, .subAccounts = {"小号1", "小号2"}}));

        game = std::make_shared<ui::Window>();
        game->setName("game");
        game->setRootViewController(std::make_shared<GameVC>());
        game->makeKeyAndVisible();
        app->layoutIfNeeded();

        sdk::QirnSdkParts parts;
        parts.loginWindow = std::make_shared<sdk::QNLoginWindow>(*api);
        parts.helperButton = std::make_shared<sdk::BRVHelperButtonPart>();
        facade = std::make_unique<sdk::QirnSDK>(std::move(parts), *api);
        app->setDelegate(std::make_shared<HostDelegate>(facade.get()));
        ui::PhotoLibrary::setAuthorizationStatus(ui::PhotoAuthorizationStatus::Authorized);
    }

    void TearDown() override {
        if (HasFailure())
            for (const ConsoleLine& l : logs.lines()) std::cerr << "  log " << l << "\n";
        // A window left open by a failed check goes, so that it cannot cover the next test.
        if (auto c = controller()) {
            c->goBackToPreviousWindow();
            driver.advance(1s);
        }
        sdk::BRVHelperBtn::destroyShared();
        ui::PhotoLibrary::setAuthorizationStatus(ui::PhotoAuthorizationStatus::NotDetermined);
        server.stop();
        game.reset();
        app->setDelegate(nullptr);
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
            [this](int code, const std::string& message) { failures.push_back({code, message}); });
        pump();
        app->layoutIfNeeded();
    }

    // The controller of the open login window.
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
        const ui::Point p = onScreen(v);
        ui::TouchInjector touch(app->windowAt(p));
        touch.tap(p);
        pump();
    }
    void tapPage(int tag) {
        auto strip = controller()->btnsView.lock();
        ASSERT_NE(strip, nullptr);
        ui::View* button = strip->viewWithTag(tag);
        ASSERT_NE(button, nullptr);
        tap(*button);
        app->layoutIfNeeded();
    }
    void type(ui::TextField* field, std::string_view text) {
        ASSERT_NE(field, nullptr);
        tap(*field);
        ASSERT_TRUE(field->isFirstResponder());
        ui::Keyboard::shared().typeText(text);
        pump();
    }
    void tapNamed(ui::View& root, std::string_view name) {
        ui::View* v = findNamed(root, name);
        ASSERT_NE(v, nullptr) << name;
        tap(*v);
    }
    // Types into the password page and taps its login button.
    void passwordLogin(std::string_view name, std::string_view password) {
        tapPage(11);
        auto page = controller()->pwdView();
        page->nameF()->setText("");
        page->pwdF()->setText("");
        type(page->nameF(), name);
        type(page->pwdF(), password);
        tapNamed(*page, "loginBtn");
    }
    bool waitFor(const std::function<bool()>& pred) { return driver.pumpUntil(pred, 10s); }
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
    // Logs in with the stored account at the window's opening: the answer handled.
    void autoLoginAnswered() {
        vale->setUserName(kUser);
        vale->setPassWord(kPassword);
        vale->setLoginStyle(1);
        open();
        ASSERT_TRUE(waitFor([&] { return controller()->loginData().userName.present(); }));
    }
    // From a handled login answer through the 1 s pause to the notice's answer.
    void throughPauseToNotice() {
        const size_t before = sent("Sdkmsg/getmsg");
        driver.advance(1s);
        ASSERT_TRUE(waitFor([&] { return sent("Sdkmsg/getmsg") == before + 1; }));
        ASSERT_TRUE(waitFor([&] { return notice() != nullptr || pickerShown(); }));
    }

    // Goes from the picker on the card to the success block with its first row.
    void pickFirstSubAccount() {
        auto vc = controller();
        ASSERT_TRUE(waitFor([&] { return !vc->subNameView()->dataSource.empty(); }));
        app->layoutIfNeeded();
        auto table = vc->subNameView()->tableView.lock();
        ASSERT_FALSE(table->visibleCells().empty());
        const size_t before = logins.size();
        tap(*table->visibleCells()[0]);
        ASSERT_TRUE(waitFor([&] { return ui::isAnimating(card()); }));
        driver.advance(300ms);
        pump();
        ASSERT_EQ(logins.size(), before + 1);
    }

    // Closes the open window as a login does and lets it go.
    void closeWindow() {
        if (auto c = controller()) c->goBackToPreviousWindow();
        driver.advance(300ms);
        pump();
        ASSERT_EQ(controller(), nullptr);
    }
    // A window without automatic login, the card dropped in.
    std::shared_ptr<sdk::QNLoginVC> openForThePlayer() {
        vale->setLoginStyle(2);
        open();
        driver.advance(1s);
        return controller();
    }

    // --- looking ---------------------------------------------------------------------------
    std::optional<PngPixels> screen(const std::string& name) {
        return throughPng(ui::renderWindowAndAbove(*game, 2), 2, dir.file(name));
    }
    // Neither the log lines of this test nor any file under the home but the secure store holds
    // a secret the platform handed out or was sent.
    void expectNoSecretsLeaked() {
        const std::vector<std::string> secrets = platform->secrets();
        ASSERT_FALSE(secrets.empty());
        std::string lines;
        for (const ConsoleLine& l : logs.allLines()) lines += l.text + "\n";
        const std::string secureFile = fs::weakly_canonical(secure->filePath()).string();
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& e : fs::recursive_directory_iterator(home))
            if (e.is_regular_file() && fs::weakly_canonical(e.path()).string() != secureFile)
                files.emplace_back(e.path().string(), readFile(e.path().string()));
        ASSERT_FALSE(files.empty());
        for (const std::string& s : secrets) {
            if (s.size() < 4) continue;  // too short to mean anything in a binary file
            EXPECT_EQ(lines.find(s), std::string::npos) << "log holds " << s;
            for (const auto& [path, bytes] : files)
                EXPECT_EQ(bytes.find(s), std::string::npos) << path << " holds " << s;
        }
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
    std::vector<HostFailure> failures;
};

}  // namespace velto::test
