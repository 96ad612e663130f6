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
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/account/login_steps.h"
#include "channel_sdk/account/qn_login_vc.h"
#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/ui/brv_message.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/views/progress_hud.h"
#include "port/webview/web_view.h"
#include "tests/channel_sdk/account/login_window_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

constexpr const char* kLegalName = "张三";
constexpr const char* kIdNumber = "110101199003074477";

// The toasts' texts directly inside view.
std::vector<std::string> toasts(const ui::View& view) {
    std::vector<std::string> out;
    for (const auto& v : view.subviews())
        if (v->subviews().size() == 1)
            if (auto* l = dynamic_cast<ui::Label*>(v->subviews()[0].get())) out.push_back(l->text());
    return out;
}

class StepsFlowTest : public LoginWindowFixture {
protected:
    static constexpr const char* kPlayer = "player07";
    static constexpr const char* kPlayerPassword = "Pw-Steps-47";

    void SetUp() override {
        LoginWindowFixture::SetUp();
        platform->addIdentity(kLegalName, kIdNumber, RealName::Adult);
    }

    // The window opened and the card dropped in.
    void openWindow() {
        open();
        driver.advance(600ms);
    }
    void typeAfresh(ui::TextField* field, std::string_view text) {
        ASSERT_NE(field, nullptr);
        field->setText("");
        if (text.empty()) {
            tap(*field);
            return;
        }
        type(field, text);
    }
    // The login answered (a new session each time), then the one-second pause.
    void throughPause(const std::optional<std::string>& sessionBefore) {
        ASSERT_TRUE(waitFor([&] { return vale->sid() && vale->sid() != sessionBefore; }));
        driver.advance(1s);
        pump();
        app->layoutIfNeeded();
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
    // The picked row's card falls out and the game hears of the login.
    void cardFallsOut() {
        ASSERT_TRUE(waitFor([&] { return ui::isAnimating(card()); }));
        driver.advance(300ms);
        pump();
    }
    // The alert the picker presented through the login controller (from the top of its chain:
    // the navigation controller).
    ui::AlertController* alert() {
        auto c = controller();
        if (!c) return nullptr;
        ui::ViewController* top = c.get();
        while (top->parentViewController()) top = top->parentViewController();
        return dynamic_cast<ui::AlertController*>(top->presentedViewController());
    }
};

// --- real name ------------------------------------------------------------------------------

TEST_F(StepsFlowTest, MandatoryRealNameHoldsTheLoginUntilTheCheckSucceeds) {
    ASSERT_TRUE(platform->makeAccount({.userName = kPlayer,
                                       .password = kPlayerPassword,
                                       .realNameMandatory = true,
                                       .askRealName = true,
                                       .subAccounts = {"小号1"}}));
    platform->setNotice(PlatformNotice{.id = 2, .status = 1, .content = "公告"});
    openWindow();
    passwordLogin(kPlayer, kPlayerPassword);
    throughPause(std::nullopt);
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
    typeAfresh(form->nameF.lock().get(), "李四");
    typeAfresh(form->codeF.lock().get(), kIdNumber);
    tap(*form->rzBtn.lock());
    ASSERT_TRUE(waitFor([&] { return !form->isChecking(); }));
    EXPECT_EQ(toasts(*form), std::vector<std::string>{std::string(ChannelPlatform::kIdRefused)});
    EXPECT_EQ(form->nameF.lock()->text(), "李四");
    EXPECT_EQ(form->codeF.lock()->text(), kIdNumber);
    driver.advance(2500ms);
    ASSERT_TRUE(runUntilIdle());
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
    typeAfresh(form->nameF.lock().get(), kLegalName);
    tap(*form->rzBtn.lock());
    ASSERT_TRUE(waitFor([&] { return sent("Sdkmsg/getmsg") == 1; }));
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(vale->isRz(), "1");
    closeNoticeToPicker(1);
    pickRow(0);
    cardFallsOut();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].rzStatus, "1");  // the verification's status reaches the game
    EXPECT_EQ(sent("login/idcheck"), 2u);
    EXPECT_TRUE(failures.empty());
    const auto secrets = platform->secrets();
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), kIdNumber), secrets.end());
    expectNoSecretsLeaked();
}

TEST_F(StepsFlowTest, OptionalRealNameClosesAndTheLoginGoesOnUnverified) {
    ASSERT_TRUE(platform->makeAccount({.userName = kPlayer, .password = kPlayerPassword, .askRealName = true}));
    platform->setNotice(std::nullopt);
    vale->setUserName(kPlayer);
    vale->setPassWord(kPlayerPassword);
    vale->setLoginStyle(1);  // the stored account logs in as the card drops
    openWindow();
    throughPause(std::nullopt);
    auto form = controller()->rzView();
    ASSERT_EQ(form->superview(), &card());
    EXPECT_FALSE(form->closeBtn.lock()->isHidden());
    EXPECT_EQ(form->rzBtn.lock()->frame().minX(), 157.5);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(sent("Sdkmsg/getmsg"), 0u);

    typeAfresh(form->nameF.lock().get(), kLegalName);
    tap(*form->closeBtn.lock());
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(form->nameF.lock()->text(), "");
    ASSERT_TRUE(waitFor([&] { return sent("Sdkmsg/getmsg") == 1; }));
    ASSERT_TRUE(waitFor([&] { return pickerShown() && controller()->subNameView()->dataSource.size() == 1; }));
    app->layoutIfNeeded();
    pickRow(0);
    cardFallsOut();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].rzStatus, "0");
    EXPECT_EQ(sent("login/idcheck"), 0u);
}

// --- sub-accounts ---------------------------------------------------------------------------

TEST_F(StepsFlowTest, RefusedRecordLogsOutToThePagesAndTheNextLoginPassesNoticeAndPickerAgain) {
    platform->setNotice(PlatformNotice{.id = 9, .status = 1, .content = "每次登录都显示的公告"});
    platform->reshape(
        "Index/adddllog",
        [](port::Dictionary& reply) {
            reply["a"] = 0;
            reply["b"] = "该小号已被冻结";
        },
        1);
    openWindow();
    passwordLogin(kUser, kPassword);
    throughPause(std::nullopt);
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
    // The session is read before the tap: a quick answer can land within the tap's own turn.
    const std::optional<std::string> firstSession = vale->sid();
    passwordLogin(kUser, kPassword);
    throughPause(firstSession);
    ASSERT_TRUE(waitFor([&] { return sent("Sdkmsg/getmsg") == 2; }));
    closeNoticeToPicker(2);
    EXPECT_EQ(sent("login/xiaohao"), 2u);
    pickRow(1);
    cardFallsOut();
    const auto subs = platform->subAccounts(kUser);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].userName, subs[1].username);
    EXPECT_EQ(logins[0].sign, subs[1].sign);
}

TEST_F(StepsFlowTest, AddedNamesReachThePlatformByTheirUtf16LengthAndRefusalsToastOnTheGame) {
    ASSERT_TRUE(platform->makeAccount({.userName = kPlayer, .password = kPlayerPassword, .subAccounts = {"小号1"}}));
    platform->setNotice(std::nullopt);
    openWindow();
    passwordLogin(kPlayer, kPlayerPassword);
    throughPause(std::nullopt);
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
        typeAfresh(alert()->textFields()[0].get(), c.name);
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
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(sent("login/addxiaohao"), added);
        driver.advance(2500ms);
    }
    EXPECT_EQ(platform->subAccounts(kPlayer).size(), 3u);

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
