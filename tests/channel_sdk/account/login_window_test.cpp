// The login window opened through the facade, on port/ui's headless application and the virtual
// clock, against the channel platform stand-in over a real HTTPS server on 127.0.0.1. Driven by
// injected touches and keys: the password login through notice and picker to the host (the
// requests in order, the pauses, the state left, the window released, the screen as the player
// sees it); the notice's rules; page selection; one-tap registration with the album allowed and
// denied; automatic login; failures; the box app; and no secret in the logs or the app's files.
#include "tests/channel_sdk/account/login_window_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

class LoginWindowTest : public LoginWindowFixture {};

// --- the whole password login ---------------------------------------------------------------

TEST_F(LoginWindowTest, PasswordLoginGoesThroughNoticeAndPickerToTheHostAndTheWindowGoes) {
    platform->setNotice(PlatformNotice{.id = 5, .status = 1, .content = "今日维护公告"});
    platform->setNow(1700000000);
    // The second sub-account is the one used last.
    platform->reshape("login/xiaohao", [](port::Dictionary& reply) {
        port::Array list = reply["data"].asArray();
        if (list.size() != 2) return;
        port::Dictionary second = list[1].asDictionary();
        second["lasttime"] = 1;
        list[1] = port::Value(std::move(second));
        reply["data"] = port::Value(std::move(list));
    });
    open();
    auto vc = controller();
    ASSERT_NE(vc, nullptr);
    std::weak_ptr<ui::Window> window = vc->keyWindow();
    ASSERT_FALSE(window.expired());
    EXPECT_FALSE(window.lock()->isKeyWindow());
    EXPECT_TRUE(game->isKeyWindow());

    // Half a second on: the game at half brightness around the card, the card in its place.
    driver.advance(500ms);
    {
        auto shot = screen("open.png");
        ASSERT_TRUE(shot);
        EXPECT_TRUE(nearRgb(shot->at(10, 10), 0x643219));
        EXPECT_TRUE(nearRgb(shot->at(370, 660), 0x643219));
        const ui::Rect c = card().convertRect(card().bounds(), nullptr);
        EXPECT_EQ(c, (ui::Rect{37.5, 178.5, 300, 310}));
        EXPECT_TRUE(nearRgb(shot->at(c.midX(), c.maxY() - 5), 0xFFFFFF));  // the card's white
        EXPECT_TRUE(nearRgb(shot->at(c.minX() - 2, c.midY()), 0x643219));
    }

    passwordLogin(kUser, kPassword);
    EXPECT_NE(ui::ProgressHUD::HUDForView(card()), nullptr);
    ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
    EXPECT_EQ(vale->loginStyle(), 1u);
    EXPECT_EQ(vale->userName(), kUser);

    // The notice comes one second after the answer, not before.
    driver.advance(999ms);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(sent("Sdkmsg/getmsg"), 0u);
    driver.advance(1ms);
    ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
    EXPECT_TRUE(card().isHidden());
    EXPECT_EQ(ui::ProgressHUD::HUDForView(card()), nullptr);
    ASSERT_NE(notice()->textView.lock(), nullptr);
    EXPECT_EQ(notice()->textView.lock()->text(), "今日维护公告");
    EXPECT_EQ(vale->noticeId(), "5");

    tapNamed(*notice()->view(), "noticeClose");
    EXPECT_EQ(notice(), nullptr);
    ASSERT_TRUE(waitFor([&] { return vc->subNameView()->dataSource.size() == 2; }));
    EXPECT_TRUE(pickerShown());
    app->layoutIfNeeded();
    auto table = vc->subNameView()->tableView.lock();
    ASSERT_NE(table, nullptr);
    std::vector<sdk::QNSubViewCell*> cells;
    for (ui::TableViewCell* cell : table->visibleCells()) cells.push_back(dynamic_cast<sdk::QNSubViewCell*>(cell));
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]->nameL.lock()->text(), "小号1");
    EXPECT_TRUE(cells[0]->lastL.lock()->isHidden());
    EXPECT_EQ(cells[1]->nameL.lock()->text(), "小号2");
    EXPECT_FALSE(cells[1]->lastL.lock()->isHidden());

    // The second one is picked: its login is recorded, then the card falls out.
    const std::vector<PlatformSubAccount> subs = platform->subAccounts(kUser);
    ASSERT_EQ(subs.size(), 2u);
    tap(*cells[1]);
    ASSERT_TRUE(waitFor([&] { return ui::isAnimating(card()); }));
    EXPECT_EQ(card().transform(), ui::AffineTransform::translation(0, 600));
    EXPECT_TRUE(logins.empty());
    driver.advance(300ms);
    pump();
    const std::optional<PlatformAccount> account = platform->account(kUser);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0], (HostLogin{subs[1].loginTime, subs[1].username, subs[1].sign, "0"}));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(vale->subUserName(), subs[1].username);
    EXPECT_EQ(vale->isRz(), "0");

    // The four calls, in this order (the one-tap page's name proposal and the head image aside).
    std::vector<std::string> order;
    for (const ChannelRequest& r : server.requests())
        if (!r.relativePath.empty() && r.relativePath != "login/oneRegister") order.push_back(r.relativePath);
    EXPECT_EQ(order, (std::vector<std::string>{"login/dologin", "Sdkmsg/getmsg", "login/xiaohao", "Index/adddllog"}));

    // The window fades out and is released with its controller; the two log lines name what is left.
    vc.reset();
    cells.clear();
    table.reset();
    driver.advance(300ms);
    pump();
    EXPECT_TRUE(window.expired());
    EXPECT_EQ(controller(), nullptr);
    const std::vector<std::string> texts = logs.texts("VeltoNative");
    std::vector<std::string> all;
    for (const ConsoleLine& l : logs.lines()) all.push_back(l.text);
    auto has = [&](std::string_view prefix) {
        for (const auto& t : all)
            if (t.find(prefix) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("SDK登录后的游戏显示window = "));
    EXPECT_TRUE(has("登录完成的windows = "));

    // The game again, the floating button docked half off the right edge at alpha 0.5.
    const auto button = sdk::BRVHelperBtn::shared();
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->alpha(), 0.5);
    EXPECT_EQ(button->window(), game.get());
    EXPECT_EQ(button->frame(), (ui::Rect{375 - 30, 30, 60, 90}));
    EXPECT_NE(button->timer(), nullptr);
    auto after = screen("after.png");
    ASSERT_TRUE(after);
    EXPECT_TRUE(nearRgb(after->at(10, 10), kGameRgb));
    EXPECT_TRUE(nearRgb(after->at(200, 400), kGameRgb));
    EXPECT_TRUE(nearRgb(after->at(340, 75), kGameRgb));  // left of the button: the game
    bool buttonShows = false;
    for (double y = 35; y < 115; y += 2)
        buttonShows = buttonShows || !nearRgb(after->at(365, y), kGameRgb);
    EXPECT_TRUE(buttonShows);

    // The defaults file holds the login keys and no secret.
    const port::PlistRead stored = port::PropertyList::readFile(defaults->filePath());
    ASSERT_TRUE(stored.ok());
    const port::Dictionary& d = stored.value.asDictionary();
    for (const char* key : {"QN_LoginStyle", "QN_username", "QN_noticeId", "QN_subUserName", "QN_isRz"})
        EXPECT_TRUE(d.count(key)) << key;
    EXPECT_FALSE(d.count("QN_pwd"));
    EXPECT_FALSE(d.count("QN_sid"));
    EXPECT_EQ(vale->passWord(), account->password);
    expectNoSecretsLeaked();
}

// --- real-name form, hidden button ----------------------------------------------------------

TEST_F(LoginWindowTest, RealNameFormComesBeforeTheNoticeAndItsStatusReachesTheHost) {
    ASSERT_TRUE(platform->makeAccount({.userName = "rzuser01", .password = "Rz-Pw-8812", .askRealName = true}));
    platform->addIdentity("张小明", "110101200001011234", RealName::Adult);
    platform->setNotice(PlatformNotice{.id = 11, .status = 1, .content = "公告"});
    vale->setIsHideSuspend(true);
    auto vc = openForThePlayer();
    passwordLogin("rzuser01", "Rz-Pw-8812");
    ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
    EXPECT_EQ(vc->loginData().rz.integerOr(0), 1);

    // A second later the form lies on the card; the notice waits for it.
    driver.advance(999ms);
    EXPECT_EQ(vc->rzView()->superview(), nullptr);
    driver.advance(1ms);
    auto form = vc->rzView();
    ASSERT_EQ(form->superview(), &card());
    EXPECT_EQ(form->frame(), (ui::Rect{0, 0, 300, 310}));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(sent("Sdkmsg/getmsg"), 0u);
    EXPECT_EQ(notice(), nullptr);

    type(form->nameF.lock().get(), "张小明");
    type(form->codeF.lock().get(), "110101200001011234");
    tapNamed(*form, "rzBtn");
    ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_TRUE(card().isHidden());
    EXPECT_EQ(sent("Sdkmsg/getmsg"), 1u);
    tapNamed(*notice()->view(), "noticeClose");
    pickFirstSubAccount();

    // The verified status is what the game hears and what is stored.
    const std::string verified = logins.back().rzStatus;
    EXPECT_EQ(verified, "1");
    EXPECT_EQ(vale->isRz(), verified);
    // The button stays hidden, the online-time reports start all the same.
    const auto button = sdk::BRVHelperBtn::shared();
    EXPECT_TRUE(button->isHidden());
    EXPECT_NE(button->timer(), nullptr);
    vc.reset();
    form.reset();
    driver.advance(300ms);
    pump();
    EXPECT_EQ(controller(), nullptr);
    expectNoSecretsLeaked();
}

// --- notice ---------------------------------------------------------------------------------

TEST_F(LoginWindowTest, NoticeShowsByItsStatusAndIdAndNeverWithoutContent) {
    struct Case {
        std::string what;
        std::optional<PlatformNotice> notice;  // nothing: the platform has none
        std::optional<std::string> storedId;
        bool drop;  // the call fails
        bool shown;
        std::optional<std::string> storedAfter;
    };
    const Case cases[] = {
        {"status 1, the id seen before: shown at every login", PlatformNotice{7, 1, "a"}, "7", false, true, "7"},
        {"status 1, new id", PlatformNotice{7, 1, "a"}, std::nullopt, false, true, "7"},
        {"status 2, new id: shown once", PlatformNotice{8, 2, "b"}, "7", false, true, "8"},
        {"status 2, the id seen before: skipped", PlatformNotice{8, 2, "b"}, "8", false, false, "8"},
        {"status 1, null content: never", PlatformNotice{9, 1, std::nullopt}, "3", false, false, "3"},
        {"status 2, null content: never", PlatformNotice{9, 2, std::nullopt}, std::nullopt, false, false,
         std::nullopt},
        {"no notice: the call is refused and the login goes on", std::nullopt, "3", false, false, "3"},
        {"the call fails and the login goes on", PlatformNotice{7, 1, "a"}, "3", true, false, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform->setNotice(c.notice);
        if (c.drop) platform->drop("Sdkmsg/getmsg", 1);
        vale->setNoticeId(c.storedId);
        autoLoginAnswered();
        throughPauseToNotice();
        EXPECT_EQ(notice() != nullptr, c.shown);
        EXPECT_EQ(vale->noticeId(), c.storedAfter);
        EXPECT_EQ(ui::ProgressHUD::HUDForView(card()), nullptr);
        if (c.shown) {
            EXPECT_TRUE(card().isHidden());
            tapNamed(*notice()->view(), "noticeClose");
        }
        ASSERT_TRUE(waitFor([&] { return pickerShown(); }));
        closeWindow();  // for the next case
    }
}

// --- pages ----------------------------------------------------------------------------------

TEST_F(LoginWindowTest, PageButtonsAndSwipesSelectThePage) {
    vale->setLoginStyle(2);
    open();
    auto vc = controller();
    auto scroll = vc->scrollView.lock();
    auto strip = vc->btnsView.lock();
    auto line = vc->indicator.lock();
    auto button = [&](int tag) { return dynamic_cast<ui::Button*>(strip->viewWithTag(tag)); };
    ASSERT_TRUE(scroll && strip && line);
    driver.advance(1s);
    EXPECT_EQ(scroll->contentSize(), (ui::Size{900, 0}));
    EXPECT_EQ(vc->nowBtn.lock().get(), button(10));
    EXPECT_TRUE(button(10)->isSelected());
    EXPECT_EQ(line->center().x, button(10)->center().x);
    EXPECT_EQ(vc->phoneView()->frame(), (ui::Rect{0, 0, 300, 270}));
    EXPECT_EQ(vc->pwdView()->frame(), (ui::Rect{300, 0, 300, 270}));
    EXPECT_EQ(vc->randomView()->frame(), (ui::Rect{600, 0, 300, 270}));

    tapPage(12);
    EXPECT_EQ(scroll->contentOffset().x, 600);
    EXPECT_TRUE(button(12)->isSelected());
    EXPECT_FALSE(button(10)->isSelected());
    EXPECT_EQ(line->center().x, button(12)->center().x);
    // The selected one again: nothing changes.
    scroll->setContentOffset({450, 0});
    tapPage(12);
    EXPECT_EQ(scroll->contentOffset().x, 450);

    // A swipe that stops half-way: the page the offset lies in (cut toward zero).
    vc->scrollViewDidEndDecelerating(*scroll);
    EXPECT_EQ(vc->nowBtn.lock().get(), button(11));
    EXPECT_EQ(scroll->contentOffset().x, 300);

    // A real swipe to the left lands on the next page and selects its button.
    const ui::Point mid = onScreen(*scroll);
    ui::TouchInjector finger(app->windowAt(mid));
    UiTest::drag({mid.x + 100, mid.y}, {mid.x - 100, mid.y}, 8, 16ms, finger);
    driver.advance(2s);
    EXPECT_EQ(scroll->contentOffset().x, 600);
    EXPECT_EQ(vc->nowBtn.lock().get(), button(12));
    EXPECT_TRUE(button(12)->isSelected());
    EXPECT_FALSE(button(11)->isSelected());
}

// --- one-tap registration ---------------------------------------------------------------------

TEST_F(LoginWindowTest, OneTapRegistrationSavesWhatThePlayerSeesMaskedThenLogsIn) {
    struct Case {
        std::string what;
        ui::PhotoAuthorizationStatus album;
        bool saved;
    };
    const Case cases[] = {
        {"album allowed: toast, picture, login a second later", ui::PhotoAuthorizationStatus::Authorized, true},
        {"album denied: no picture, no toast, login at once", ui::PhotoAuthorizationStatus::Denied, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::PhotoLibrary::setAuthorizationStatus(c.album);
        const std::string name = "onetap0" + std::to_string(++n);
        const std::string password = "Reg-Pw-44" + std::to_string(n);
        platform->proposeName(name);
        auto vc = openForThePlayer();
        tapPage(12);
        auto page = vc->randomView();
        ASSERT_TRUE(waitFor([&] { return page->nameF()->text() == name; }));
        type(page->pwdF(), password);
        tapNamed(*page, "eyeBtn");  // the password in clear on the page
        ASSERT_FALSE(page->pwdF()->textInputTraits().secureTextEntry);
        const size_t before = ui::PhotoLibrary::savedImagePaths().size();
        tapNamed(*page, "loginBtn");
        ASSERT_TRUE(waitFor([&] { return platform->hasAccount(name); }));

        if (c.saved) {
            ASSERT_TRUE(waitFor([&] { return ui::PhotoLibrary::savedImagePaths().size() == before + 1; }));
            ASSERT_TRUE(waitFor([&] { return showsText(*vc->view(), sdk::QNLoginVC::kRegisteredText); }));
            // The picture: the login window over the game, the password drawn masked. Compared
            // with the screen drawn now with the field masked, and with it in clear, both without
            // the overlay that waits on the card (the picture leaves it out).
            // The login waits a second after the toast.
            driver.advance(999ms);
            ASSERT_TRUE(runUntilIdle());
            EXPECT_EQ(sent("login/dologin"), 0u);
            const std::string path = ui::PhotoLibrary::savedImagePaths().back();
            EXPECT_EQ(path.rfind(port::AppPaths::home(), 0), 0u) << path;
            std::string error;
            auto png = port::png::read(path, &error);
            ASSERT_TRUE(png) << error;
            EXPECT_EQ(png->width, 750);
            EXPECT_EQ(png->height, 1334);
            ui::ProgressHUD* wait = ui::ProgressHUD::HUDForView(card());
            ASSERT_NE(wait, nullptr);
            wait->setHidden(true);
            page->pwdF()->setSecureTextEntry(true);
            auto masked = screen("masked.png");
            page->pwdF()->setSecureTextEntry(false);
            auto clear = screen("clear.png");
            wait->setHidden(false);
            ASSERT_TRUE(masked && clear);
            const ui::Rect f = page->pwdF()->convertRect(page->pwdF()->bounds(), nullptr);
            PngPixels shot{std::move(*png), 2};
            int differsFromMasked = 0, differsFromClear = 0;
            for (double y = f.minY() + 2; y < f.maxY() - 2; y += 0.5)
                for (double x = f.minX() + 2; x < f.minX() + 200; x += 0.5) {
                    differsFromMasked += shot.at(x, y) != masked->at(x, y);
                    differsFromClear += shot.at(x, y) != clear->at(x, y);
                }
            EXPECT_EQ(differsFromMasked, 0);
            EXPECT_GT(differsFromClear, 0);
            // Around the card the game shows at half brightness.
            EXPECT_TRUE(nearRgb(shot.at(10, 10), 0x643219));
            EXPECT_FALSE(page->pwdF()->textInputTraits().secureTextEntry);  // the eye's choice is kept
            driver.advance(1ms);
        } else {
            // The login follows at once: no time passes on the clock.
            ASSERT_TRUE(waitFor([&] { return sent("login/dologin") == 1; }));
            EXPECT_EQ(ui::PhotoLibrary::savedImagePaths().size(), before);
            EXPECT_FALSE(showsText(*vc->view(), sdk::QNLoginVC::kRegisteredText));
        }
        ASSERT_TRUE(waitFor([&] { return sent("login/dologin") == 1; }));
        const ChannelRequest login = server.requests("login/dologin").back();
        EXPECT_EQ(login.text("z"), name);
        EXPECT_EQ(login.text("b"), password);
        ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
        EXPECT_EQ(vale->userName(), name);
        expectNoSecretsLeaked();

        vc.reset();
        page.reset();
        closeWindow();
        server.clearRequests();
    }
}

TEST_F(LoginWindowTest, RegistrationKeepsTheCardFromTouchesUntilItsLoginAnswersAndReportsOnce) {
    const std::string name = "onetap21", password = "Reg-Pw-4421";
    platform->proposeName(name);
    // A new account has no sub-account yet: the list offers one, and recording it is accepted.
    platform->reshape("login/xiaohao", [](port::Dictionary& reply) {
        reply["code"] = 1;
        reply["data"] = port::Value(port::Array{port::Value(port::Dictionary{
            {"nickname", "小号1"}, {"username", "sub-onetap21"}, {"sign", "sig-21"}, {"login_time", "1700000021"},
            {"lasttime", "1"}})});
    });
    platform->reshape("Index/adddllog", [](port::Dictionary& reply) { reply["a"] = 1; });
    // Where the password page's login button lands once that page is shown.
    auto vc = openForThePlayer();
    tapPage(11);
    const ui::Point pwdLogin = onScreen(*findNamed(*vc->pwdView(), "loginBtn"));
    tapPage(12);
    auto page = vc->randomView();
    ASSERT_TRUE(waitFor([&] { return page->nameF()->text() == name; }));
    type(page->pwdF(), password);
    platform->hold("login/dologin", "login");

    // Every point of the card lands on the overlay over it.
    auto cardTakesNoTouches = [&] {
        ui::ProgressHUD* wait = ui::ProgressHUD::HUDForView(card());
        if (!wait) return false;
        const ui::Rect r = card().convertRect(card().bounds(), nullptr);
        for (double y = r.minY() + 1; y < r.maxY(); y += 7)
            for (double x = r.minX() + 1; x < r.maxX(); x += 7) {
                ui::Window* w = app->windowAt({x, y});
                if (!w || w->hitTest({x - w->frame().minX(), y - w->frame().minY()}, nullptr) != wait) return false;
            }
        return true;
    };
    // What the player tries while the card waits: register again (a double tap), and go to the
    // password page to log in there.
    auto tryEverything = [&] {
        tapNamed(*page, "loginBtn");
        tapNamed(*page, "loginBtn");
        tapPage(11);
        ui::TouchInjector touch(app->windowAt(pwdLogin));
        touch.tap(pwdLogin);
        pump();
    };

    tapNamed(*page, "loginBtn");
    ASSERT_TRUE(waitFor([&] { return platform->hasAccount(name); }));
    ASSERT_TRUE(waitFor([&] { return showsText(*vc->view(), sdk::QNLoginVC::kRegisteredText); }));
    // The second's pause before the login.
    EXPECT_TRUE(cardTakesNoTouches());
    tryEverything();
    driver.advance(500ms);
    EXPECT_TRUE(cardTakesNoTouches());
    tryEverything();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(sent("login/register"), 1u);
    EXPECT_EQ(sent("login/dologin"), 0u);
    EXPECT_EQ(vc->nowBtn.lock()->tag(), 12);
    EXPECT_TRUE(failures.empty());

    // The login is out, its answer held: still no touch reaches the card.
    driver.advance(500ms);
    ASSERT_TRUE(server.waitForHeld("login", 1, 5s));
    EXPECT_TRUE(cardTakesNoTouches());
    tryEverything();
    ASSERT_TRUE(runUntilIdle({.heldTasks = 1}));
    EXPECT_EQ(sent("login/register"), 1u);
    EXPECT_EQ(sent("login/dologin"), 1u);
    server.release("login");
    ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
    EXPECT_TRUE(cardTakesNoTouches());  // up until the notice step answers

    throughPauseToNotice();
    ASSERT_TRUE(pickerShown());
    EXPECT_EQ(ui::ProgressHUD::HUDForView(card()), nullptr);
    pickFirstSubAccount();
    ASSERT_TRUE(runUntilIdle());
    // One of each call, and one result for the account registered.
    for (const char* path : {"login/register", "login/dologin", "Sdkmsg/getmsg", "login/xiaohao", "Index/adddllog"})
        EXPECT_EQ(sent(path), 1u) << path;
    EXPECT_EQ(server.requests("login/dologin").back().text("z"), name);
    EXPECT_EQ(server.requests("login/xiaohao").back().text("z"), name);
    EXPECT_EQ(logins, (std::vector<HostLogin>{{"1700000021", "sub-onetap21", "sig-21", "0"}}));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(vale->userName(), name);
    vc.reset();
    page.reset();
    closeWindow();
}

TEST_F(LoginWindowTest, ALateNameProposalLeavesTheNameThePlayerTypedAndThatNameIsRegistered) {
    struct Case {
        std::string what;
        std::function<void(ui::TextField&)> player;  // before the proposal comes
        std::optional<std::string> shown;            // none: the proposed name
        bool registers;
    };
    auto keys = [this](std::string_view typed, int deletes) {
        return [this, typed = std::string(typed), deletes](ui::TextField& field) {
            type(&field, typed);
            for (int i = 0; i < deletes; ++i) ASSERT_TRUE(ui::Keyboard::shared().pressDelete());
            pump();
        };
    };
    const Case cases[] = {
        {"typed", keys("mychoice01", 0), "mychoice01", true},
        {"typed, then shortened", keys("mychoice02xy", 2), "mychoice02", true},
        {"typed, then deleted", keys("mine", 4), "", false},
        {"a composition under way",
         [this](ui::TextField& field) {
             tap(field);
             ASSERT_TRUE(ui::Keyboard::shared().setMarkedText("wo", {2, 0}));
             pump();
         },
         "wo", false},
        {"only the caret in the field", [this](ui::TextField& field) { tap(field); }, std::nullopt, true},
        {"nothing done", [](ui::TextField&) {}, std::nullopt, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string proposed = "proposed0" + std::to_string(++n), gate = "name" + std::to_string(n);
        platform->proposeName(proposed);
        platform->hold("login/oneRegister", gate, 1);
        auto vc = openForThePlayer();
        ASSERT_TRUE(server.waitForHeld(gate, 1, 5s));
        tapPage(12);
        auto page = vc->randomView();
        ui::TextField& field = *page->nameF();
        c.player(field);
        server.release(gate);
        ASSERT_TRUE(runUntilIdle());
        ASSERT_EQ(sent("login/oneRegister"), 1u);
        const std::string shown = c.shown.value_or(proposed);
        EXPECT_EQ(field.text(), shown);
        if (c.registers) {
            type(page->pwdF(), "Reg-Pw-7788");
            tapNamed(*page, "loginBtn");
            ASSERT_TRUE(waitFor([&] { return sent("login/register") == 1; }));
            EXPECT_EQ(server.requests("login/register").back().text("z"), shown);
            ASSERT_TRUE(waitFor([&] { return platform->hasAccount(shown); }));
        }
        vc.reset();
        page.reset();
        closeWindow();
        ASSERT_TRUE(runUntilIdle());
        server.clearRequests();
    }
}

// --- automatic login ------------------------------------------------------------------------

TEST_F(LoginWindowTest, AutomaticLoginStartsWhileTheCardDropsUnlessLoggedOutOrSwitchedOff) {
    struct Case {
        std::string what;
        std::function<void(LoginWindowTest&)> before;
        bool logsIn;
    };
    const Case cases[] = {
        {"logged in before", [](LoginWindowTest&) {}, true},
        {"the game logged out", [](LoginWindowTest& t) { t.facade->loginOut(); }, false},
        {"switched off", [](LoginWindowTest& t) { t.vale->setIsNotAutoLogin(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vale->setUserName(kUser);
        vale->setPassWord(kPassword);
        vale->setLoginStyle(1);
        vale->setIsNotAutoLogin(false);
        server.clearRequests();
        c.before(*this);
        open();
        auto vc = controller();
        ASSERT_NE(vc, nullptr);
        // The card is still on its way down.
        EXPECT_TRUE(ui::isAnimating(card()));
        EXPECT_NE(ui::presentation(card()).transform, ui::AffineTransform{});
        if (c.logsIn) {
            EXPECT_NE(ui::ProgressHUD::HUDForView(card()), nullptr);
            ASSERT_TRUE(waitFor([&] { return sent("login/dologin") == 1; }));
            const ChannelRequest login = server.requests("login/dologin").back();
            EXPECT_EQ(login.text("z"), kUser);
            EXPECT_EQ(login.text("b"), kPassword);
            ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
        } else {
            ASSERT_TRUE(runUntilIdle());
            EXPECT_EQ(sent("login/dologin"), 0u);
            EXPECT_EQ(ui::ProgressHUD::HUDForView(card()), nullptr);
        }
        driver.advance(500ms);
        EXPECT_EQ(ui::presentation(card()).transform, ui::AffineTransform{});
        vc.reset();
        driver.advance(1s);  // the one-second pause after a login
        closeWindow();
    }
}

// --- failures -------------------------------------------------------------------------------

TEST_F(LoginWindowTest, FailuresToastOnTheCardReachTheHostAndLeaveTheWindowOpen) {
    auto vc = openForThePlayer();

    // Refused by the server: its message and code, each time.
    platform->refuse("login/dologin", 5, "密码错误");
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        passwordLogin(kUser, "wrong-pw");
        ASSERT_TRUE(waitFor([&] { return failures.size() == size_t(i); }));
        EXPECT_EQ(failures.back(), (HostFailure{5, "密码错误"}));
        EXPECT_TRUE(showsText(card(), "密码错误"));
        EXPECT_EQ(ui::ProgressHUD::HUDForView(card()), nullptr);
        EXPECT_FALSE(vc->keyWindow()->isHidden());
        driver.advance(3s);  // the toast goes
    }
    platform->restore("login/dologin");

    // A double tap sends one request: the overlay takes the second tap.
    server.answer("login/dologin",
                  ChannelAnswer::dictionary(port::Dictionary{{"z", 7}, {"x", "稍后再试"}}).heldBy("gate"));
    server.clearRequests();
    tapPage(11);
    tapNamed(*vc->pwdView(), "loginBtn");
    tapNamed(*vc->pwdView(), "loginBtn");
    ASSERT_TRUE(server.waitForHeld("gate", 1, 5s));
    ASSERT_TRUE(runUntilIdle({.heldTasks = 1}));  // the answer held at the gate
    EXPECT_EQ(sent("login/dologin"), 1u);
    server.release("gate");
    ASSERT_TRUE(waitFor([&] { return failures.size() == 3; }));
    EXPECT_EQ(failures.back(), (HostFailure{7, "稍后再试"}));
    EXPECT_EQ(sent("login/dologin"), 1u);
    platform->restore("login/dologin");
    driver.advance(3s);

    // Registration refused: "-8" whatever the server said.
    platform->refuse("login/register", 3, "用户名已存在");
    tapPage(12);
    auto page = vc->randomView();
    type(page->nameF(), "taken-name");
    type(page->pwdF(), "Reg-Pw-000");
    const size_t before = failures.size();
    tapNamed(*page, "loginBtn");
    ASSERT_TRUE(waitFor([&] { return failures.size() == before + 1; }));
    EXPECT_EQ(failures.back(), (HostFailure{-8, "用户名已存在"}));
    EXPECT_TRUE(showsText(card(), "用户名已存在"));

    // No server at all: "服务器错误" with 501.
    server.stop();
    driver.advance(3s);
    passwordLogin(kUser, kPassword);
    ASSERT_TRUE(waitFor([&] { return failures.size() == before + 2; }));
    EXPECT_EQ(failures.back(), (HostFailure{501, "服务器错误"}));
    EXPECT_TRUE(showsText(card(), "服务器错误"));
    EXPECT_FALSE(vc->keyWindow()->isHidden());
    EXPECT_TRUE(logins.empty());
}

// --- box app --------------------------------------------------------------------------------

TEST_F(LoginWindowTest, BoxAppAnswerCountsOnlyFromTheBoxAppAndQuickLoginUsesIt) {
    vale->setLoginStyle(2);
    vale->setUserName("before-user");
    open();
    auto vc = controller();
    auto quick = vc->quickView();
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->superview(), nullptr);  // on no page

    // Not installed: the download page with the channel.
    quick->doBtnClick();
    pump();
    ASSERT_FALSE(app->openedURLs().empty());
    EXPECT_EQ(app->openedURLs().back(), server.origin() + "/cdcloud/welcome/box?ag=agent-9");

    // Installed: the box app gets the quick-login URL.
    app->registerApp("qirnelbox", "com.example.box");
    quick->doBtnClick();
    pump();
    EXPECT_EQ(app->receivedURLs("qirnelbox"), (std::vector<std::string>{"qirnelbox://quickLogin&1001"}));

    // An answer from another app, and none at all, store nothing.
    const std::string answer = "QirnelAliPayScheme1001://QIR_QUICK&" + std::string(kUser) + "&x&" + kPassword;
    app->registerApp("otherapp", "com.example.other");
    app->sendURLFromApp("com.example.other", answer);
    pump();
    EXPECT_EQ(vale->userName(), "before-user");
    EXPECT_EQ(vale->passWord(), std::nullopt);

    // From the box app: stored, and quickLogin logs in with it.
    app->sendURLFromApp("com.example.box", answer);
    pump();
    EXPECT_EQ(vale->userName(), kUser);
    EXPECT_EQ(vale->passWord(), kPassword);
    vc->quickLogin();
    ASSERT_TRUE(waitFor([&] { return sent("login/dologin") == 1; }));
    EXPECT_EQ(server.requests("login/dologin").back().text("z"), kUser);
    EXPECT_EQ(server.requests("login/dologin").back().text("b"), kPassword);
    ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
}

// --- web pages ------------------------------------------------------------------------------

TEST_F(LoginWindowTest, AgreementIsPushedOnTheLoginWindowAndDetailsLayOnTheRealNameForm) {
    auto vc = openForThePlayer();
    auto* nav = vc->navigationController();
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    tapNamed(*vc->phoneView(), "agreementBtn");
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto* web = dynamic_cast<sdk::QNSuWebVC*>(nav->topViewController());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->name(), "用户协议");
    EXPECT_EQ(web->url(), server.url("Agreement/xieyi"));
    EXPECT_TRUE(web->isShowSuperVc());
    EXPECT_FALSE(nav->isNavigationBarHidden());  // the pushed page has its bar
    nav->popViewController(false);
    EXPECT_TRUE(nav->isNavigationBarHidden());

    vc->goToDetailWebVc();
    EXPECT_EQ(vc->webView()->superview(), vc->rzView().get());
    EXPECT_EQ(vc->webView()->name(), "防沉迷系统详情");
    EXPECT_EQ(vc->webView()->url(), server.url("Agreement/Information2"));
    EXPECT_FALSE(vc->webView()->isShowMore());
    vc->goToReceiveWebVcWithUrl("https://127.0.0.1/reward");
    EXPECT_EQ(vc->webView()->name(), "实名奖励领取");
    EXPECT_EQ(vc->webView()->url(), "https://127.0.0.1/reward");
    EXPECT_TRUE(vc->webView()->isShowMore());
}

// --- phone code and secrets -----------------------------------------------------------------

TEST_F(LoginWindowTest, PhoneCodeLoginKeepsTheCodeAndEverySecretOutOfLogsAndFiles) {
    ASSERT_TRUE(platform->makeAccount({.userName = "phoneuser", .password = "Phone-Pw-1", .phone = "13800138000"}));
    auto vc = openForThePlayer();
    auto page = vc->phoneView();
    type(page->phoneF(), "13800138000");
    tapNamed(*page, "codeBtn");
    ASSERT_TRUE(waitFor([&] { return platform->lastSmsCode("13800138000").has_value(); }));
    type(page->codeF(), *platform->lastSmsCode("13800138000"));
    tapNamed(*page, "loginBtn");
    ASSERT_TRUE(waitFor([&] { return vc->loginData().userName.present(); }));
    throughPauseToNotice();
    if (notice()) tapNamed(*notice()->view(), "noticeClose");
    ASSERT_TRUE(waitFor([&] { return vc->subNameView()->dataSource.size() == 1; }));
    app->layoutIfNeeded();
    auto table = vc->subNameView()->tableView.lock();
    ASSERT_EQ(table->visibleCells().size(), 1u);
    tap(*table->visibleCells()[0]);
    ASSERT_TRUE(waitFor([&] { return ui::isAnimating(card()); }));
    vc.reset();
    page.reset();
    table.reset();
    driver.advance(700ms);
    pump();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(vale->userName(), "phoneuser");
    EXPECT_EQ(controller(), nullptr);
    expectNoSecretsLeaked();
}

}  // namespace
}  // namespace velto::test
