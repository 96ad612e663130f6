// The login window's views as the SDK bundle builds them, driven by injected touches and keys on
// the virtual clock against the channel server stand-in: the three pages' input checks (toasts,
// nothing handed on, the return key moving the focus), the SMS code request and its count-down,
// the proposed user name of the one-tap page, the password eye, the box-app handover and its
// download page, and the in-card web page's more button; a page's tree and a picture of the
// phone page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/app_paths.h"
#include "port/ui/core/application.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/window.h"
#include "port/ui/views/countdown_button.h"
#include "port/ui/views/label.h"
#include "runtime/core/logger.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/channel_sdk/ui/view_queries.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/png_compare.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;
using port::Dictionary;
using namespace std::chrono_literals;

class LoginViewsTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        Dictionary plist = qnPlistFor(server);
        plist["QIRNEL_BOX_SCHEME"] = "qirnelbox";
        state = std::make_unique<ServerApp>(server, &plist);
        fs::copy(VELTO_SDK_BUNDLE_DIR, state->app.bundle() + "/VEVAR.bundle", fs::copy_options::recursive);
        ASSERT_TRUE(port::AppPaths::init(state->app.home() + "/home", state->app.bundle()));
        // Unless a test says otherwise the one-tap page is offered no name.
        server.answer("login/oneRegister", ChannelAnswer::dictionary(Dictionary{{"z", 0}}));
        window = std::make_shared<ui::Window>();
        window->setBackgroundColor(ui::Color{0.2, 0.2, 0.2, 1});
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        server.stop();
        state.reset();
        port::AppPaths::reset();
        setConsoleSink({});
        setLogLevel(LogWarning);
    }

    // The view built from its interface file, laid on the window where the card would be.
    template <class T>
    std::shared_ptr<T> show() {
        auto view = sdk::loadLoginView<T>(*state->api);
        EXPECT_NE(view, nullptr) << T::kClassName;
        if (!view) return nullptr;
        view->setFrame({37.5, 150, view->frame().size.width, view->frame().size.height});
        window->addSubview(view);
        app->layoutIfNeeded();
        return view;
    }

    void tap(ui::View& view) {
        const ui::Rect b = view.bounds();
        ui::TouchInjector touch(window.get());
        touch.tap(view.convertPoint({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, nullptr));
        pump();
    }
    // A tap on the field, then the text typed into it.
    void type(ui::TextField& field, const std::string& text) {
        field.setText("");
        if (!field.isFirstResponder()) tap(field);
        ASSERT_TRUE(field.isFirstResponder()) << field.name();
        if (!text.empty()) ASSERT_TRUE(ui::Keyboard::shared().typeText(text));
    }
    // Lets every toast run out (they are gone 2.3 s after they came).
    void clearToasts() { driver.advance(3s); }
    void captureLog() {
        setLogLevel(LogInfo);
        setConsoleSink([this](int, std::string_view, std::string_view text) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.emplace_back(text);
        });
    }
    bool logged(std::string_view text) {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const auto& line : logLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    ChannelServer server;
    std::unique_ptr<ServerApp> state;
    std::shared_ptr<ui::Window> window;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

// The three pages' checks in their order, typed with the keyboard: the first field's return key
// moves the focus to the second, the second's only closes the keyboard; a failed check toasts
// on the page and hands nothing to the controller.
TEST_F(LoginViewsTest, InputChecksOfTheThreePages) {
    enum Page { Phone, Pwd, Random };
    struct Case {
        Page page;
        bool ticked;
        std::string first, second;
        std::string toast;  // "" : accepted
    };
    const Case cases[] = {
        {Phone, false, "13800000000", "4321", "请确认用户协议"},
        {Phone, false, "138", "", "请确认用户协议"},
        {Phone, true, "1380000000", "4321", "请检查手机号"},
        {Phone, true, "138000000000", "4321", "请检查手机号"},
        {Phone, true, "13800000000", "", "输入验证码"},
        {Phone, true, "13800000000", "4321", ""},
        {Pwd, true, "user5", "secret", "用户名不少于6位"},
        {Pwd, true, "", "", "用户名不少于6位"},
        {Pwd, true, "user01", "", "请输入密码"},
        {Pwd, true, "user01", "12345", ""},
        // Lengths are UTF-16 units: three emoji are six.
        {Pwd, true, "😀😀😀", "1", ""},
        {Random, false, "user01", "123456", "请确认用户协议"},
        {Random, true, "user5", "123456", "用户名不少于6位"},
        {Random, true, "user01", "12345", "密码不能少于6位"},
        {Random, true, "用户名六个字", "123456", ""},
    };
    auto phone = show<sdk::QNPhoneLoginView>();
    auto pwd = show<sdk::QNPwdLoginView>();
    auto random = show<sdk::QNRandomLoginView>();
    ASSERT_TRUE(phone && pwd && random);
    ASSERT_TRUE(driver.pumpUntil([&] { return server.requests("login/oneRegister").size() == 1; }));
    ASSERT_TRUE(runUntilIdle());
    server.clearRequests();

    std::vector<std::string> handed;
    phone->loginBlock = [&](const std::string& a, const std::string& b) { handed.push_back("phone " + a + " " + b); };
    pwd->loginBlock = [&](const std::string& a, const std::string& b) { handed.push_back("pwd " + a + " " + b); };
    random->loginBlock = [&](const std::string& a, const std::string& b) { handed.push_back("random " + a + " " + b); };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second + " -> " + c.toast);
        // Each page shows on its own.
        phone->setHidden(c.page != Phone);
        pwd->setHidden(c.page != Pwd);
        random->setHidden(c.page != Random);
        ui::View& page = c.page == Phone ? static_cast<ui::View&>(*phone)
                         : c.page == Pwd ? static_cast<ui::View&>(*pwd)
                                         : static_cast<ui::View&>(*random);
        auto* first = find<ui::TextField>(page, c.page == Phone ? "phoneF" : "nameF");
        auto* second = find<ui::TextField>(page, c.page == Phone ? "codeF" : "pwdF");
        ASSERT_TRUE(first && second);
        if (c.page != Pwd) {
            auto* tick = find<ui::Button>(page, "protocolBtn");
            ASSERT_NE(tick, nullptr);
            if (tick->isSelected() != c.ticked) tap(*tick);
            EXPECT_EQ(tick->isSelected(), c.ticked);
        }

        type(*first, c.first);
        ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
        pump();
        EXPECT_TRUE(second->isFirstResponder());
        type(*second, c.second);
        ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
        pump();
        EXPECT_FALSE(second->isFirstResponder());
        EXPECT_EQ(app->firstResponder(), nullptr);

        handed.clear();
        tap(*find<ui::Button>(page, "loginBtn"));
        if (c.toast.empty()) {
            const char* kind = c.page == Phone ? "phone " : c.page == Pwd ? "pwd " : "random ";
            EXPECT_EQ(handed, std::vector<std::string>{kind + c.first + " " + c.second});
            EXPECT_TRUE(toastsOn(page).empty());
        } else {
            EXPECT_TRUE(handed.empty());
            EXPECT_EQ(toastsOn(page), std::vector<std::string>{c.toast});
        }
        clearToasts();
        EXPECT_TRUE(toastsOn(page).empty());
    }
    // The pages themselves send nothing: logging in is the controller's.
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server.requestCount(), 0u);
}

// A touch on a page ends its editing; the password page starts with the stored user name.
TEST_F(LoginViewsTest, TouchOnThePageEndsEditingAndTheNameIsRemembered) {
    state->vale->setUserName(std::string("player01"));
    auto pwd = show<sdk::QNPwdLoginView>();
    ASSERT_NE(pwd, nullptr);
    EXPECT_EQ(pwd->nameF()->text(), "player01");
    EXPECT_TRUE(pwd->pwdF()->textInputTraits().secureTextEntry);
    tap(*pwd->pwdF());
    EXPECT_TRUE(pwd->pwdF()->isFirstResponder());
    ui::TouchInjector touch(window.get());
    touch.tap(pwd->convertPoint({10, 260}, nullptr));
    pump();
    EXPECT_EQ(app->firstResponder(), nullptr);
}

TEST_F(LoginViewsTest, SmsCodeCountsDownThirtySecondsOnTheClock) {
    server.answer("Sdkhome/yzm", ChannelAnswer::json(Dictionary{{"a", 1}, {"b", "ok"}}));
    auto phone = show<sdk::QNPhoneLoginView>();
    ASSERT_NE(phone, nullptr);
    auto* button = find<ui::CountDownButton>(*phone, "codeBtn");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->currentTitle(), "获取验证码");

    // The tick plays no part in asking for a code, the number's length does.
    tap(*phone->protocolBtn());
    ASSERT_FALSE(phone->protocolBtn()->isSelected());
    type(*phone->phoneF(), "1380000000");
    tap(*button);
    EXPECT_EQ(toastsOn(*phone), std::vector<std::string>{"请检查手机号"});
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(server.requests("Sdkhome/yzm").empty());
    clearToasts();

    type(*phone->phoneF(), "13800000000");
    tap(*button);
    ASSERT_TRUE(driver.pumpUntil([&] { return button->currentTitle() != "获取验证码"; }));
    const auto sent = server.requests("Sdkhome/yzm");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].transport, ChannelTransport::Form) << sent[0].describe();
    EXPECT_EQ(sent[0].text("sj"), "13800000000");
    EXPECT_EQ(sent[0].text("type"), "8");
    EXPECT_EQ(sent[0].text("username"), "");
    EXPECT_EQ(toastsOn(*phone), std::vector<std::string>{"验证码已发送"});

    EXPECT_EQ(button->currentTitle(), "剩余30秒");
    EXPECT_FALSE(button->isEnabled());
    for (int left = 29; left >= 1; --left) {
        // The count runs on while the player is on another page.
        phone->setHidden(left <= 20 && left > 5);
        driver.advance(1s);
        ASSERT_EQ(button->currentTitle(), "剩余" + std::to_string(left) + "秒");
        // Disabled while it counts: a tap asks for nothing.
        EXPECT_FALSE(button->isEnabled());
    }
    tap(*button);
    driver.advance(1s);
    EXPECT_EQ(button->currentTitle(), "重新获取");
    EXPECT_TRUE(button->isEnabled());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server.requests("Sdkhome/yzm").size(), 1u);
}

// A refused request shows the server's word, one without a reply the transport's; either way
// the button is ready again under its first title.
TEST_F(LoginViewsTest, SmsCodeFailureEnablesTheButtonAgain) {
    struct Case {
        const char* what;
        ChannelAnswer answer;
        const char* toast;
    };
    const Case cases[] = {
        {"refused", ChannelAnswer::json(Dictionary{{"a", 0}, {"b", "今日次数已用完"}}), "今日次数已用完"},
        {"no reply", ChannelAnswer::bare(500), "服务器错误"},
    };
    auto phone = show<sdk::QNPhoneLoginView>();
    ASSERT_NE(phone, nullptr);
    auto* button = find<ui::CountDownButton>(*phone, "codeBtn");
    ASSERT_NE(button, nullptr);
    type(*phone->phoneF(), "13800000000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer("Sdkhome/yzm", c.answer);
        button->setTitle("x");
        tap(*button);
        ASSERT_TRUE(driver.pumpUntil([&] { return !toastsOn(*phone).empty(); }));
        EXPECT_EQ(toastsOn(*phone), std::vector<std::string>{c.toast});
        EXPECT_EQ(button->currentTitle(), "获取验证码");
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(button->isCounting());
        clearToasts();
    }
}

// The one-tap page asks once, while it is built, with the app id as "z"; only a "z" of 1 fills
// the name field, anything else leaves it to the player without a word.
TEST_F(LoginViewsTest, OneTapNameFilledOnlyOnStatusOne) {
    struct Case {
        const char* what;
        ChannelAnswer answer;
        std::string name;
    };
    const Case cases[] = {
        {"z 1", ChannelAnswer::dictionary(Dictionary{{"z", 1}, {"b", "qn_8812345"}}), "qn_8812345"},
        {"z \"1\"", ChannelAnswer::dictionary(Dictionary{{"z", "1"}, {"b", "qn_77"}}), "qn_77"},
        {"z 0", ChannelAnswer::dictionary(Dictionary{{"z", 0}, {"b", "qn_0"}}), ""},
        {"z 2", ChannelAnswer::dictionary(Dictionary{{"z", 2}, {"b", "qn_2"}}), ""},
        {"no z", ChannelAnswer::dictionary(Dictionary{{"b", "qn_none"}}), ""},
        {"server error", ChannelAnswer::bare(500), ""},
        {"undecodable", ChannelAnswer::raw("not a coded body"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        server.answer("login/oneRegister", c.answer);
        auto page = show<sdk::QNRandomLoginView>();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(driver.pumpUntil([&] { return server.requests("login/oneRegister").size() == 1; }));
        const auto request = server.requests("login/oneRegister")[0];
        EXPECT_EQ(request.transport, ChannelTransport::Coded);
        EXPECT_EQ(request.fields, (Dictionary{{"z", "77"}})) << request.describe();
        if (c.name.empty()) ASSERT_TRUE(runUntilIdle());
        else ASSERT_TRUE(driver.pumpUntil([&] { return !page->nameF()->text().empty(); }));
        EXPECT_EQ(page->nameF()->text(), c.name);
        EXPECT_TRUE(toastsOn(*page).empty());
        page->removeFromSuperview();
    }
}

// The password is hidden exactly while the eye is not selected.
TEST_F(LoginViewsTest, EyeTogglesThePassword) {
    auto page = show<sdk::QNRandomLoginView>();
    ASSERT_NE(page, nullptr);
    auto* eye = find<ui::Button>(*page, "eyeBtn");
    ASSERT_NE(eye, nullptr);
    auto& traits = page->pwdF()->textInputTraits();
    EXPECT_FALSE(eye->isSelected());
    EXPECT_TRUE(traits.secureTextEntry);
    for (bool shown : {true, false, true}) {
        tap(*eye);
        EXPECT_EQ(eye->isSelected(), shown);
        EXPECT_EQ(page->pwdF()->textInputTraits().secureTextEntry, !shown);
    }
}

// Installed, the box app gets "<scheme>://quickLogin&<game id>"; not installed, the player is
// sent to its download page on the server's https origin with the channel as an escaped "ag".
TEST_F(LoginViewsTest, BoxAppHandoverOrDownloadPage) {
    auto quick = show<sdk::QNQuickLoginView>();
    ASSERT_NE(quick, nullptr);
    auto* button = find<ui::Button>(*quick, "boxBtn");
    ASSERT_NE(button, nullptr);

    tap(*button);
    const std::string page = server.origin() + "/cdcloud/welcome/box";
    ASSERT_EQ(app->openedURLs().size(), 1u);
    EXPECT_EQ(app->openedURLs()[0], page + "?ag=agent-9");
    EXPECT_EQ(page.rfind("https://", 0), 0u);

    state->vale->setChanelid(std::string("渠道 9&x=1"));
    tap(*button);
    ASSERT_EQ(app->openedURLs().size(), 2u);
    EXPECT_EQ(app->openedURLs()[1], page + "?ag=%E6%B8%A0%E9%81%93%209%26x%3D1");

    app->registerApp("qirnelbox", "com.example.box");
    tap(*button);
    ASSERT_EQ(app->openedURLs().size(), 3u);
    EXPECT_EQ(app->openedURLs()[2], "qirnelbox://quickLogin&1001");
    EXPECT_EQ(app->receivedURLs("qirnelbox"), std::vector<std::string>{"qirnelbox://quickLogin&1001"});
}

// The in-card page: title and more button follow their setters; the more button opens only web
// addresses; back takes the page off; loads are logged, failures too (without the address).
TEST_F(LoginViewsTest, WebPageMoreButtonAndBack) {
    std::string why;
    if (!port::webview::webEngineAvailable(&why)) GTEST_SKIP() << why;
    captureLog();
    server.answer("Agreement/Information2",
                  ChannelAnswer::raw("<html><body><p>防沉迷</p></body></html>", "text/html; charset=utf-8"));
    auto web = show<sdk::QNLoginWebView>();
    ASSERT_NE(web, nullptr);
    ASSERT_NE(web->webView(), nullptr);
    EXPECT_FALSE(web->webView()->isOpaque());
    EXPECT_TRUE(web->moreBtn()->isHidden());

    web->setName("防沉迷系统详情");
    EXPECT_EQ(web->titleL()->text(), "防沉迷系统详情");
    web->setUrl(server.url("Agreement/Information2"));
    ASSERT_TRUE(driver.pumpUntil([&] { return logged("开始加载"); }, 20s));
    ASSERT_TRUE(driver.pumpUntil([&] { return !server.requests("Agreement/Information2").empty(); }, 20s));

    web->setIsShowMore(true);
    EXPECT_FALSE(web->moreBtn()->isHidden());
    struct Case {
        std::string url;
        bool opens;
    };
    const Case cases[] = {
        {"not an address", false},
        {"", false},
        {"qirnelbox://quickLogin&1001", false},
        {"javascript://alert(1)", false},
        {"https://127.0.0.1:1/award?id=1", true},
        {"http://127.0.0.1:1/a", true},
    };
    size_t opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        web->setUrl(c.url);
        tap(*web->moreBtn());
        if (c.opens) {
            ASSERT_EQ(app->openedURLs().size(), ++opened);
            EXPECT_EQ(app->openedURLs().back(), c.url);
        }
        EXPECT_EQ(app->openedURLs().size(), opened);
    }
    web->setIsShowMore(false);
    EXPECT_TRUE(web->moreBtn()->isHidden());

    // A page that cannot load is only logged, its address left out.
    const std::string closed = "https://127.0.0.1:1/sdkapicoupon2/Agreement/xieyi?sid=secret-sid";
    web->setUrl(closed);
    ASSERT_TRUE(driver.pumpUntil([&] { return logged("加载失败"); }, 20s));
    EXPECT_FALSE(logged("secret-sid"));

    ASSERT_EQ(web->superview(), window.get());
    tap(*find<ui::Button>(*web, "backBtn"));
    EXPECT_EQ(web->superview(), nullptr);
}

// The recovery form covers the card (300 x 310 at its origin); it is built once and reused.
TEST_F(LoginViewsTest, ForgetPasswordLaysTheRecoveryFormOnTheCard) {
    auto card = std::make_shared<ui::View>(ui::Rect{37.5, 150, 300, 310});
    window->addSubview(card);
    auto pwd = sdk::loadLoginView<sdk::QNPwdLoginView>(*state->api);
    ASSERT_NE(pwd, nullptr);
    card->addSubview(pwd);
    pwd->loginView = card;
    app->layoutIfNeeded();
    tap(*find<ui::Button>(*pwd, "forgetBtn"));
    auto form = pwd->forgetView();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->superview(), card.get());
    EXPECT_EQ(form->frame(), (ui::Rect{0, 0, 300, 310}));
    form->removeFromSuperview();
    pwd->forgetPwd();
    EXPECT_EQ(pwd->forgetView(), form);
    EXPECT_EQ(card->subviews().back(), form);
}

// The agreement links run the controller's hook.
TEST_F(LoginViewsTest, AgreementLinksRunTheProtocolHook) {
    auto phone = show<sdk::QNPhoneLoginView>();
    auto random = show<sdk::QNRandomLoginView>();
    ASSERT_TRUE(phone && random);
    random->setFrame({37.5, 390, 300, 270});
    app->layoutIfNeeded();
    int phoneLinks = 0, randomLinks = 0;
    tap(*find<ui::Button>(*phone, "agreementBtn"));  // no hook yet: nothing
    phone->protocolBlock = [&] { ++phoneLinks; };
    random->protocolBlock = [&] { ++randomLinks; };
    tap(*find<ui::Button>(*phone, "agreementBtn"));
    tap(*find<ui::Button>(*random, "agreementBtn"));
    EXPECT_EQ(phoneLinks, 1);
    EXPECT_EQ(randomLinks, 1);
}

// The phone page's tree as the interface file builds it, and its picture: white page, the
// brand-coloured login button, the ticked agreement box.
TEST_F(LoginViewsTest, PhonePageTreeAndPicture) {
    auto phone = show<sdk::QNPhoneLoginView>();
    ASSERT_NE(phone, nullptr);
    const std::string tree = ui::dumpViewTree(*phone);
    for (const char* line : {"QNPhoneLoginView \"page\" frame=(37.5 150; 300 270)", "TextField \"phoneF\"",
                             "TextField \"codeF\"", "CountDownButton \"codeBtn\"", "Button \"loginBtn\"",
                             "Button \"protocolBtn\"", "Button \"agreementBtn\""})
        EXPECT_NE(tree.find(line), std::string::npos) << line << "\n" << tree;

    auto image = ui::captureView(*phone, 2);
    ASSERT_NE(image, nullptr);
    // Both stay in the test's output folder for a look.
    std::ofstream(imageOutputDir() + "/phone_page_tree.txt") << tree;
    auto png = throughPng(ui::pictureOf(*image), 2, imageOutputDir() + "/phone_page.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->image.width, 600);
    EXPECT_EQ(png->image.height, 540);
    EXPECT_EQ(png->at(5, 5), 0xFFFFFFFFu);          // the page
    EXPECT_EQ(png->at(30, 160), 0x6137E7FFu);       // the login button's ground
    EXPECT_EQ(png->at(29, 225), 0x6137E7FFu);       // the ticked box
}

}  // namespace
}  // namespace velto::test
