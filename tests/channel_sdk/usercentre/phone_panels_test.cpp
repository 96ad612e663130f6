// The phone panels (binding, unbinding, a new password) as the SDK bundle builds them, driven by
// injected touches and keys on the virtual clock against the channel server stand-in: the input
// checks, the return key's focus, the SMS code request and its 30 s count-down, and each confirm
// call as a table — the request the server got and the screen after success, refusal and
// transport failure. The password and the code never reach the log, and the password is not
// sent to a plain-http server.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/qn_su_phone_views.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/base/json.h"
#include "port/device/app_paths.h"
#include "port/ui/core/application.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/window.h"
#include "port/ui/views/countdown_button.h"
#include "port/ui/views/label.h"
#include "runtime/core/logger.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/channel_sdk/ui/view_queries.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;
using port::Dictionary;
using namespace std::chrono_literals;

std::string fieldsJson(const ChannelRequest& r) { return port::writeJson(port::Value(r.fields)).value_or("?"); }

constexpr const char* kPassword = "S3cret-pw";
constexpr const char* kCode = "913507";

class PhonePanelsTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        start(qnPlistFor(server));
    }
    void start(const Dictionary& plist) {
        state = std::make_unique<ServerApp>(server, &plist);
        fs::copy(VELTO_SDK_BUNDLE_DIR, state->app.bundle() + "/VEVAR.bundle", fs::copy_options::recursive);
        ASSERT_TRUE(port::AppPaths::init(state->app.home() + "/home", state->app.bundle()));
        state->vale->setUserName("player01");
        state->vale->setChanelid("cps7");
        state->vale->setAppID("app42");
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        sdk::addUserCentreInterfaceClasses();
        // Everything the log sees, down to the diagnostic lines.
        setLogLevel(LogDebug);
        setConsoleSink([this](int, std::string_view, std::string_view text) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.emplace_back(text);
        });
    }
    void TearDown() override {
        window.reset();
        cover.reset();
        server.stop();
        state.reset();
        port::AppPaths::reset();
        setConsoleSink({});
        setLogLevel(LogWarning);
    }

    // The panel from its interface file on a dimming cover over the window, as the home lays it
    // (or straight on the window, as the login page does, without a cover).
    template <class T>
    std::shared_ptr<T> show(bool onCover = true) {
        auto panel = sdk::ViewFromXib<T>(T::kClassName);
        EXPECT_NE(panel, nullptr) << T::kClassName;
        if (!panel) return nullptr;
        panel->setApi(state->api.get());
        place(panel, onCover);
        return panel;
    }
    void place(const std::shared_ptr<ui::View>& panel, bool onCover) {
        panel->setFrame({37.5, 150, panel->frame().size.width, panel->frame().size.height});
        if (onCover) {
            cover = std::make_shared<ui::View>(window->bounds());
            cover->setBackgroundColor(ui::Color{0, 0, 0, 0.5});
            cover->addSubview(panel);
            window->addSubview(cover);
        } else {
            window->addSubview(panel);
        }
        app->layoutIfNeeded();
    }

    void tap(ui::View& view) {
        const ui::Rect b = view.bounds();
        ui::TouchInjector touch(window.get());
        touch.tap(view.convertPoint({b.midX(), b.midY()}, nullptr));
        pump();
    }
    void type(ui::TextField* field, const std::string& text) {
        ASSERT_NE(field, nullptr);
        field->setText("");
        if (!field->isFirstResponder()) tap(*field);
        ASSERT_TRUE(field->isFirstResponder()) << field->name();
        if (!text.empty()) ASSERT_TRUE(ui::Keyboard::shared().typeText(text));
    }
    void tapNamed(ui::View& panel, std::string_view name) {
        ui::View* v = find(panel, name);
        ASSERT_NE(v, nullptr) << name;
        tap(*v);
    }
    void clearToasts() { driver.advance(3s); }
    bool waitFor(const std::function<bool()>& pred) { return driver.pumpUntil(pred, kRealTimeBound); }

    // The screen by its tree: where the panel is, the cover, the toasts and the fields.
    std::string screen(ui::View& panel, std::vector<ui::TextField*> fields) {
        const std::string tree = ui::dumpViewTree(*window);
        const bool shown = tree.find(panel.className()) != std::string::npos;
        std::string s = shown ? "panel" : "no panel";
        s += cover && cover->superview() ? ", cover" : ", no cover";
        // A toast inside the panel leaves the screen with it.
        if (shown)
            for (const auto& t : toastsOn(panel)) s += ", toast " + t;
        for (ui::TextField* f : fields) s += ", " + f->name() + "=" + f->text();
        return s;
    }
    bool loggedAnywhere(std::string_view text) {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const auto& line : logLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    ChannelServer server;
    std::unique_ptr<ServerApp> state;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> cover;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

// The checks in each panel's order, typed with the keyboard: the first failing one toasts inside
// the panel and nothing is sent; input that passes goes out.
TEST_F(PhonePanelsTest, InputChecksInTheirOrder) {
    struct Case {
        const char* panel;
        std::string num, pwd, code;
        const char* toast;  // nullptr: passes and is sent
    };
    const Case cases[] = {
        {"bind", "1380013800", "", kCode, "请输入正确的手机号"},
        {"bind", "138001380000", "", kCode, "请输入正确的手机号"},
        {"bind", "", "", kCode, "请输入正确的手机号"},
        {"bind", "13800138000", "", "", "请输入验证码"},
        {"bind", "abcdefghijk", "", kCode, nullptr},  // any 11 characters pass
        {"unbind", "", "", "", "请输入验证码"},
        {"unbind", "", "", "1", nullptr},
        {"reset", "1380013800", kPassword, kCode, "请输入正确的手机号"},
        {"reset", "13800138000", "12345", kCode, "密码不少于6位"},
        {"reset", "13800138000", "123456", "", "请输入验证码"},
        {"reset", "1380013800", "1", "", "请输入正确的手机号"},
        {"reset", "13800138000", "123456", kCode, nullptr},
    };
    server.answer("Sdkhome/bdtel", ChannelAnswer::dictionary(Dictionary{{"a", 0}, {"b", "no"}}));
    server.answer("Sdkhome/jiebang", ChannelAnswer::dictionary(Dictionary{{"a", 0}, {"b", "no"}}));
    server.answer("Sdkhome/forgetpassword", ChannelAnswer::dictionary(Dictionary{{"a", 0}, {"b", "no"}}));
    auto bang = show<sdk::QNSuBangView>();
    auto jie = show<sdk::QNSuJieView>();
    auto forget = show<sdk::QNSuForgetView>();
    ASSERT_TRUE(bang && jie && forget);
    std::map<std::string, size_t> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " " + c.num + " / " + c.pwd + " / " + c.code);
        std::string path;
        ui::View* panel = nullptr;
        if (std::string_view(c.panel) == "bind") {
            bang->superview()->bringSubviewToFront(bang.get());
            window->bringSubviewToFront(bang->superview());
            type(bang->numF(), c.num);
            type(bang->codeF(), c.code);
            panel = bang.get();
            path = "Sdkhome/bdtel";
        } else if (std::string_view(c.panel) == "unbind") {
            window->bringSubviewToFront(jie->superview());
            type(jie->codeF(), c.code);
            panel = jie.get();
            path = "Sdkhome/jiebang";
        } else {
            window->bringSubviewToFront(forget->superview());
            type(forget->numF(), c.num);
            type(forget->pwdF(), c.pwd);
            type(forget->codeF(), c.code);
            panel = forget.get();
            path = "Sdkhome/forgetpassword";
        }
        tapNamed(*panel, "commitBtn");
        if (c.toast) {
            EXPECT_EQ(toastsOn(*panel), std::vector<std::string>{c.toast});
        } else {
            const size_t want = ++expected[path];
            ASSERT_TRUE(waitFor([&] { return server.requests(path).size() == want; }));
            ASSERT_TRUE(waitFor([&] { return toastsOn(*panel).size() == 1; }));
        }
        clearToasts();
    }
    // Refused input sent nothing, then or later.
    ASSERT_TRUE(runUntilIdle());
    for (const char* path : {"Sdkhome/bdtel", "Sdkhome/jiebang", "Sdkhome/forgetpassword"})
        EXPECT_EQ(server.requests(path).size(), expected[path]) << path;
}

// The return key: bind moves from the number to the code, reset from the number to the password
// to the code, unbind only closes the keyboard; the last field of each only resigns.
TEST_F(PhonePanelsTest, ReturnKeyMovesTheFocus) {
    auto bang = show<sdk::QNSuBangView>();
    ASSERT_NE(bang, nullptr);
    type(bang->numF(), "1");
    ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
    EXPECT_TRUE(bang->codeF()->isFirstResponder());
    ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
    EXPECT_FALSE(bang->codeF()->isFirstResponder());
    EXPECT_FALSE(bang->numF()->isFirstResponder());
    cover->removeFromSuperview();

    auto forget = show<sdk::QNSuForgetView>();
    ASSERT_NE(forget, nullptr);
    type(forget->numF(), "1");
    ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
    EXPECT_TRUE(forget->pwdF()->isFirstResponder());
    ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
    EXPECT_TRUE(forget->codeF()->isFirstResponder());
    ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
    EXPECT_FALSE(forget->codeF()->isFirstResponder());
    // A touch on the panel itself ends editing.
    type(forget->pwdF(), "x");
    ui::TouchInjector(window.get()).tap(forget->convertPoint({5, 5}, nullptr));
    pump();
    EXPECT_FALSE(forget->pwdF()->isFirstResponder());
    cover->removeFromSuperview();

    auto jie = show<sdk::QNSuJieView>();
    ASSERT_NE(jie, nullptr);
    type(jie->codeF(), "1");
    ASSERT_TRUE(ui::Keyboard::shared().pressReturn());
    EXPECT_FALSE(jie->codeF()->isFirstResponder());
}

// Each panel's code request (number, name, type), then the count-down of 30 s on the clock,
// "重新获取" at its end; a refusal or no reply gives the button back at once.
TEST_F(PhonePanelsTest, SmsCodeRequestAndCountDown) {
    struct Case {
        const char* panel;
        const char* sj;
        const char* username;
        const char* type;
    };
    const Case cases[] = {
        {"bind", "13800138000", "", "4"},
        {"unbind", "", "player01", "7"},
        {"reset", "13900139000", "", "5"},
    };
    server.answer("Sdkhome/yzm", ChannelAnswer::json(Dictionary{{"a", 1}, {"b", "ok"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        if (cover) cover->removeFromSuperview();
        std::shared_ptr<ui::View> panel;
        if (std::string_view(c.panel) == "bind") {
            auto p = show<sdk::QNSuBangView>();
            type(p->numF(), c.sj);
            panel = p;
        } else if (std::string_view(c.panel) == "unbind") {
            panel = show<sdk::QNSuJieView>();
        } else {
            auto p = show<sdk::QNSuForgetView>();
            type(p->numF(), c.sj);
            panel = p;
        }
        auto* button = find<ui::CountDownButton>(*panel, "codeBtn");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->currentTitle(), "获取验证码");
        const size_t before = server.requests("Sdkhome/yzm").size();
        tap(*button);
        ASSERT_TRUE(waitFor([&] { return button->currentTitle() != "获取验证码"; }));
        const auto sent = server.requests("Sdkhome/yzm");
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().transport, ChannelTransport::Form);
        EXPECT_EQ(fieldsJson(sent.back()), std::string("{\"sj\":\"") + c.sj + "\",\"type\":\"" + c.type +
                                               "\",\"username\":\"" + c.username + "\"}");
        EXPECT_EQ(toastsOn(*panel), std::vector<std::string>{"验证码已发送"});
        EXPECT_EQ(button->currentTitle(), "剩余30秒");
        EXPECT_FALSE(button->isEnabled());
        for (int left = 29; left >= 1; --left) {
            driver.advance(1s);
            ASSERT_EQ(button->currentTitle(), "剩余" + std::to_string(left) + "秒");
            ASSERT_FALSE(button->isEnabled());
        }
        driver.advance(1s);
        EXPECT_EQ(button->currentTitle(), "重新获取");
        EXPECT_TRUE(button->isEnabled());
    }

    auto* button = find<ui::CountDownButton>(*window, "codeBtn");
    for (const ChannelAnswer& a : {ChannelAnswer::json(Dictionary{{"a", 0}, {"b", "次数已用完"}}),
                                   ChannelAnswer::bare(502)}) {
        server.answer("Sdkhome/yzm", a);
        button->setTitle("x");
        tap(*button);
        ASSERT_TRUE(waitFor([&] { return button->currentTitle() == "获取验证码"; }));
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(button->isCounting());
    }
}

// Every confirm as a table: the coded request with its exact keys, and the screen after
// success, refusal, an undecodable body and no answer at all.
TEST_F(PhonePanelsTest, ConfirmCallsAndTheScreenAfter) {
    struct Case {
        const char* panel;
        const char* what;
        ChannelAnswer answer;
        std::string screen;  // right after the answer
    };
    const Dictionary refused{{"a", 0}, {"b", "验证码错误"}};
    const Case cases[] = {
        {"bind", "refused", ChannelAnswer::dictionary(refused),
         "panel, cover, toast 验证码错误, numF=13800135678, codeF=913507"},
        {"bind", "status as text, no message", ChannelAnswer::dictionary(Dictionary{{"a", "0"}}),
         "panel, cover, numF=13800135678, codeF=913507"},
        {"bind", "undecodable", ChannelAnswer::raw("not coded"),
         "panel, cover, toast 服务器错误, numF=13800135678, codeF=913507"},
        {"bind", "cut", ChannelAnswer::cut(), "panel, cover, toast 服务器错误, numF=13800135678, codeF=913507"},
        {"bind", "success", ChannelAnswer::dictionary(Dictionary{{"a", 1}, {"b", "绑定成功"}}),
         "no panel, no cover, numF=, codeF="},
        {"unbind", "refused", ChannelAnswer::dictionary(refused), "panel, cover, toast 验证码错误, codeF=913507"},
        {"unbind", "http 500", ChannelAnswer::bare(500), "panel, cover, toast 服务器错误, codeF=913507"},
        {"unbind", "success", ChannelAnswer::dictionary(Dictionary{{"a", "1"}, {"b", "解绑成功"}}),
         "no panel, no cover, codeF="},
        {"reset", "refused", ChannelAnswer::dictionary(refused),
         "panel, cover, toast 验证码错误, numF=13800135678, pwdF=S3cret-pw, codeF=913507"},
        {"reset", "undecodable", ChannelAnswer::raw("{\"a\":1"),
         "panel, cover, toast 服务器错误, numF=13800135678, pwdF=S3cret-pw, codeF=913507"},
        {"reset", "success", ChannelAnswer::dictionary(Dictionary{{"a", 1}, {"b", "修改成功"}}),
         "panel, cover, toast 修改成功, numF=13800135678, pwdF=S3cret-pw, codeF=913507"},
    };
    const std::map<std::string, std::string> requests = {
        {"bind", "{\"appid\":\"app42\",\"cpsId\":\"cps7\",\"newcode\":\"913507\",\"tel\":\"13800135678\","
                 "\"username\":\"player01\"}"},
        {"unbind", "{\"appid\":\"app42\",\"code\":\"913507\",\"cpsId\":\"cps7\",\"username\":\"player01\"}"},
        {"reset", "{\"password\":\"S3cret-pw\",\"phone\":\"13800135678\",\"yzm\":\"913507\"}"},
    };
    const std::map<std::string, std::string> paths = {
        {"bind", "Sdkhome/bdtel"}, {"unbind", "Sdkhome/jiebang"}, {"reset", "Sdkhome/forgetpassword"}};

    std::vector<std::string> masked;
    int unbound = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + ": " + c.what);
        const std::string path = paths.at(c.panel);
        server.answer(path, c.answer);
        server.clearRequests();
        if (cover) cover->removeFromSuperview();
        std::shared_ptr<ui::View> panel;
        std::vector<ui::TextField*> fields;
        if (std::string_view(c.panel) == "bind") {
            auto p = show<sdk::QNSuBangView>();
            p->backBlock = [&](const std::string& m) { masked.push_back(m); };
            type(p->numF(), "13800135678");
            type(p->codeF(), kCode);
            fields = {p->numF(), p->codeF()};
            panel = p;
        } else if (std::string_view(c.panel) == "unbind") {
            auto p = show<sdk::QNSuJieView>();
            p->backBlock = [&] { ++unbound; };
            type(p->codeF(), kCode);
            fields = {p->codeF()};
            panel = p;
        } else {
            auto p = show<sdk::QNSuForgetView>();
            p->isShowCover = true;
            type(p->numF(), "13800135678");
            type(p->pwdF(), kPassword);
            type(p->codeF(), kCode);
            fields = {p->numF(), p->pwdF(), p->codeF()};
            panel = p;
        }
        tapNamed(*panel, "commitBtn");
        ASSERT_TRUE(waitFor([&] { return server.requests(path).size() == 1; }));
        const bool silent = std::string(c.what).find("no message") != std::string::npos;
        ASSERT_TRUE(waitFor([&] { return silent || !toastsOn(*panel).empty() || !panel->superview(); }));
        ASSERT_TRUE(runUntilIdle());
        // A reply without its message shows none and says so in the log, naming path and key.
        if (silent) EXPECT_TRUE(loggedAnywhere(path + ": reply key \"b\""));
        const auto sent = server.requests(path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].transport, ChannelTransport::Coded) << sent[0].describe();
        EXPECT_EQ(fieldsJson(sent[0]), requests.at(c.panel));
        EXPECT_EQ(screen(*panel, fields), c.screen);
        // Bind and unbind end editing before their call; the reset leaves it as it was.
        EXPECT_EQ(ui::Keyboard::keyTarget() != nullptr, std::string_view(c.panel) == "reset");
        if (std::string_view(c.panel) == "reset" && std::string_view(c.what) == "success") {
            // Closing 0.5 s after the toast, the toast going with the panel.
            driver.advance(490ms);
            EXPECT_EQ(panel->superview(), cover.get());
            driver.advance(10ms);
            EXPECT_EQ(screen(*panel, fields), "no panel, no cover, numF=, pwdF=, codeF=");
        }
        clearToasts();
    }
    // The bind reports the masked number the home's phone row shows; the unbind reports once.
    EXPECT_EQ(masked, std::vector<std::string>{"138****5678"});
    EXPECT_EQ(unbound, 1);
    // The secrets went nowhere but the server: no log line holds the password or the code.
    EXPECT_FALSE(loggedAnywhere(kPassword));
    EXPECT_FALSE(loggedAnywhere(kCode));
    EXPECT_TRUE(loggedAnywhere("结果 = "));
}

// The password login page lays the reset panel straight on the card: closing it (or a success)
// removes only the panel; the close button clears every field; the panel's call goes to the
// page's server. The eye shows the password.
TEST_F(PhonePanelsTest, ResetPanelFromTheLoginPageWithoutCoverAndTheEye) {
    auto card = std::make_shared<ui::View>(ui::Rect{37.5, 150, 300, 310});
    window->addSubview(card);
    auto page = sdk::loadLoginView<sdk::QNPwdLoginView>(*state->api);
    ASSERT_NE(page, nullptr);
    card->addSubview(page);
    page->loginView = card;
    app->layoutIfNeeded();
    tapNamed(*page, "forgetBtn");
    std::shared_ptr<sdk::QNSuForgetView> forget = page->forgetView();
    ASSERT_NE(forget, nullptr);
    ASSERT_EQ(forget->superview(), card.get());
    EXPECT_EQ(forget->frame(), (ui::Rect{0, 0, 300, 310}));
    EXPECT_FALSE(forget->isShowCover);

    type(forget->pwdF(), kPassword);
    EXPECT_TRUE(forget->pwdF()->textInputTraits().secureTextEntry);
    auto* eye = find<ui::Button>(*forget, "eyeBtn");
    ASSERT_NE(eye, nullptr);
    tap(*eye);
    EXPECT_TRUE(eye->isSelected());
    EXPECT_FALSE(forget->pwdF()->textInputTraits().secureTextEntry);
    tap(*eye);
    EXPECT_TRUE(forget->pwdF()->textInputTraits().secureTextEntry);

    type(forget->numF(), "13800135678");
    type(forget->codeF(), kCode);
    tapNamed(*forget, "closeBtn");
    EXPECT_EQ(forget->superview(), nullptr);
    EXPECT_EQ(card->superview(), window.get());
    EXPECT_EQ(forget->numF()->text() + forget->pwdF()->text() + forget->codeF()->text(), "");

    // Reused: laid again, a success closes it after 0.5 s, the card stays.
    server.answer("Sdkhome/forgetpassword", ChannelAnswer::dictionary(Dictionary{{"a", 1}, {"b", "修改成功"}}));
    tapNamed(*page, "forgetBtn");
    ASSERT_EQ(page->forgetView(), forget);
    app->layoutIfNeeded();
    type(forget->numF(), "13800135678");
    type(forget->pwdF(), kPassword);
    type(forget->codeF(), kCode);
    tapNamed(*forget, "commitBtn");
    ASSERT_TRUE(waitFor([&] { return !toastsOn(*forget).empty(); }));
    driver.advance(500ms);
    EXPECT_EQ(forget->superview(), nullptr);
    EXPECT_EQ(card->superview(), window.get());
    EXPECT_EQ(server.requests("Sdkhome/forgetpassword").size(), 1u);
}

// The new password goes out only over https: with a plain-http server (allowed for the other
// calls) the reset sends nothing, says "服务器错误" and logs why without the secret.
TEST_F(PhonePanelsTest, NewPasswordNeverOverPlainHttp) {
    ChannelServer plain(ChannelServer::Options{.tls = false});
    ASSERT_TRUE(plain.ok());
    Dictionary plist = qnPlistFor(plain);
    plist["QIRNEL_API_HOST"] = "http://127.0.0.1:" + std::to_string(plain.port());
    plist["QIRNEL_ALLOW_HTTP"] = true;
    window.reset();
    state.reset();
    port::AppPaths::reset();
    start(plist);
    plain.answer("Sdkhome/forgetpassword", ChannelAnswer::dictionary(Dictionary{{"a", 1}, {"b", "修改成功"}}));
    plain.answer("Sdkhome/bdtel", ChannelAnswer::dictionary(Dictionary{{"a", 0}, {"b", "绑定失败"}}));

    auto forget = show<sdk::QNSuForgetView>();
    ASSERT_NE(forget, nullptr);
    type(forget->numF(), "13800135678");
    type(forget->pwdF(), kPassword);
    type(forget->codeF(), kCode);
    tapNamed(*forget, "commitBtn");
    EXPECT_EQ(toastsOn(*forget), std::vector<std::string>{"服务器错误"});
    // The binding (no password in it) still reaches the plain server: the transport allows it.
    cover->removeFromSuperview();
    auto bang = show<sdk::QNSuBangView>();
    type(bang->numF(), "13800135678");
    type(bang->codeF(), kCode);
    tapNamed(*bang, "commitBtn");
    ASSERT_TRUE(waitFor([&] { return !toastsOn(*bang).empty(); }));
    EXPECT_EQ(toastsOn(*bang), std::vector<std::string>{"绑定失败"});
    EXPECT_TRUE(plain.requests("Sdkhome/forgetpassword").empty());
    EXPECT_TRUE(loggedAnywhere("Sdkhome/forgetpassword: not sent"));
    EXPECT_FALSE(loggedAnywhere(kPassword));
    plain.stop();
}

// An answer that comes after its panel went changes nothing (and reaches no freed panel).
TEST_F(PhonePanelsTest, AnswerAfterThePanelWentReachesNothing) {
    server.answer("Sdkhome/bdtel", ChannelAnswer::dictionary(Dictionary{{"a", 1}}).heldBy("bind"));
    std::vector<std::string> masked;
    {
        auto bang = show<sdk::QNSuBangView>();
        bang->backBlock = [&](const std::string& m) { masked.push_back(m); };
        type(bang->numF(), "13800135678");
        type(bang->codeF(), kCode);
        tapNamed(*bang, "commitBtn");
        ASSERT_TRUE(server.waitForHeld("bind", 1, kRealTimeBound));
        cover->removeFromSuperview();
        cover.reset();
    }
    server.release("bind");
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(masked.empty());
}

}  // namespace
}  // namespace velto::test

namespace velto::test {
namespace {

// A refusal whose message is 1 MB long is shown cut to what a toast holds (its first 2 KiB and an
// ellipsis) and leaves the panel as it was.
TEST_F(PhonePanelsTest, MegabyteMessageIsShownAndThePanelStays) {
    const std::string huge(1 << 20, 'x');
    server.answer("Sdkhome/jiebang", ChannelAnswer::dictionary(Dictionary{{"a", 0}, {"b", huge}}));
    auto jie = show<sdk::QNSuJieView>();
    ASSERT_NE(jie, nullptr);
    int unbound = 0;
    jie->backBlock = [&] { ++unbound; };
    type(jie->codeF(), kCode);
    tapNamed(*jie, "commitBtn");
    ASSERT_TRUE(waitFor([&] { return !toastsOn(*jie).empty(); }));
    const std::string shown = huge.substr(0, 2048) + "…";
    EXPECT_EQ(toastsOn(*jie), std::vector<std::string>{shown});
    EXPECT_EQ(screen(*jie, {jie->codeF()}), "panel, cover, toast " + shown + ", codeF=913507");
    EXPECT_EQ(unbound, 0);
}

}  // namespace
}  // namespace velto::test
