// The user centre's home: the "sdkhome/index" reply into the screen (account card, badges,
// coupons, rows), the load at first appearance and at each return, the copy and its toast, the
// two switches, every action by injected touches (the request the stand-in got and the screen
// after success, refusal and transport failure), the shortcuts, the panels on their cover, the
// logout, answers after the screen went, bad answers and the picture of the header.
#include <filesystem>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/qn_login_rz_view.h"
#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/usercentre/qn_su_bill_vc.h"
#include "channel_sdk/usercentre/qn_su_coupon_vc.h"
#include "channel_sdk/usercentre/qn_su_order_vc.h"
#include "channel_sdk/usercentre/qn_su_phone_views.h"
#include "channel_sdk/usercentre/qn_su_sub_name_vc.h"
#include "channel_sdk/usercentre/qn_su_user_vc.h"
#include "channel_sdk/usercentre/qn_su_web_vc.h"
#include "channel_sdk/usercentre/qn_user_msg_vc.h"
#include "port/device/plist.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/screen.h"
#include "port/ui/views/text_field.h"
#include "tests/channel_sdk/ui/kit_png.h"
#include "tests/channel_sdk/ui/view_queries.h"
#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_home_platform.h"
#include "tests/support/channel_message_platform.h"
#include "tests/support/channel_platform.h"

namespace velto::test {
namespace {

// Serves both as the path for counting and answering requests and as the text looked for in the
// log with warned().
constexpr const char* kIndex = "sdkhome/index";
// Pictures and pages at 127.0.0.1:1, where nothing listens: they fail at once, and no test waits
// on the machine's resolver for a name (a lost packet there costs 5 s).
constexpr const char* kChatUrl = "https://127.0.0.1:1/im?account=qn_service&source=sdk&lang=zh";

// The starting point for the tests, which change single fields in a copy. The three balances
// differ, so a label filled from the wrong field shows up, and 12.5 proves that a fraction is
// kept.
HomeAccount fullAccount() {
    HomeAccount a;
    a.avatar = "https://127.0.0.1:1/img/a.png";
    a.vippic = "https://127.0.0.1:1/img/vip.png";
    a.paypic = "https://127.0.0.1:1/img/title.png";
    a.nicename = "剑客";
    a.userLogin = "u1";
    a.money = "100";
    a.djq = "12.5";
    a.starcoin = "7";
    a.phoneBound = true;
    a.mobile = "139****0000";
    a.realName = true;
    a.unread = "3";
    a.couponMoney = "30";
    a.couponCount = "3";
    return a;
}

class HomeTest : public UserCentreListsTest {
protected:
    // The base must be set up first, because the plist is built from its server. The channel id
    // set here is the "cpsId" found in the requests.
    void SetUp() override {
        UserCentreListsTest::SetUp();
        port::Dictionary plist = qnPlistFor(server);
        plist["QIRNEL_WEB_CHAT_URL"] = kChatUrl;
        serverApp->app.writeQnPlist(plist);
        vale().setChanelid(std::string("c9"));
        home = std::make_unique<ChannelHomePlatform>(server, "u1");
        home->setAccount(fullAccount());
    }
    // The floating button and the main screen are shared by the whole process, so both are put
    // back here: the button may have been left hidden, and a test may have simulated a cutout. The
    // controllers go before the base takes down what they run on.
    void TearDown() override {
        sdk::BRVHelperBtn::destroyShared();
        screen.reset();
        root.reset();
        UserCentreListsTest::TearDown();
        ui::Screen::mainScreen().reset();
    }

    // The home as the tab bar shows it: in a navigation controller presented over a plain root
    // screen; waits for the first answer to fill it.
    void open(bool waitFilled = true) {
        // Each call builds a new screen, so a test that opens several times drops its window and
        // navigation in between.
        screen = sdk::QNSuUserVC::fromStoryboard();
        ASSERT_NE(screen, nullptr);
        // The API has to be in place before the presentation below, as the first appearance
        // already sends the request.
        screen->setApi(&api());
        screen->logoutBlock = [this] { ++logouts; };
        nav = std::make_shared<sdk::QNNavigationController>(screen);
        root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->presentViewController(nav, false);
        app->layoutIfNeeded();
        pump();
        // A dic that is no longer null is the sign that a reply was taken. Where the answer is
        // held back or refused this never comes, so such a test passes false.
        if (waitFilled) ASSERT_TRUE(pumpUntil([&] { return !screen->dic.isNull(); }));
        relayout();
    }
    // Layout first, so that frames and visible views are current, then the pending work of the
    // loop.
    void relayout() {
        app->layoutIfNeeded();
        pump();
    }
    // Searches the screen's whole view tree, so views inside panels on the cover are found by name
    // too.
    ui::View& named(std::string_view name) {
        ui::View* v = find(*screen->view(), name);
        EXPECT_NE(v, nullptr) << name;
        return *v;
    }
    // A tap on a view of the home, scrolled into sight first.
    void tapHome(ui::View& v) {
        auto scroll = screen->scrollView.lock();
        // The view may lie several levels deep, so its bounds are converted into the scroll view's
        // coordinates, which are those of the content.
        const ui::Rect inContent = v.convertRect(v.bounds(), scroll.get());
        const double maxY = scroll->contentSize().height - scroll->bounds().size.height;
        // Aims to put the view's middle 300 points below the top, without scrolling past either
        // end. With content 1200 high and 667 visible the limit is 533, so a view at 900 asks for
        // 600 and gets 533. Where the content is shorter than the view the limit would be
        // negative; the inner max keeps the bounds of clamp in order, as it requires.
        scroll->setContentOffset({0, std::clamp(inContent.midY() - 300, 0.0, std::max(0.0, maxY))});
        // Touches go by position, so the new offset must be laid out before the tap.
        relayout();
        tap(v);
        relayout();
    }
    void tapHome(std::string_view name) { tapHome(named(name)); }
    // Waits for the next answer to the home's call (count in all), then lets it land.
    void waitForLoad(size_t count) {
        // The request reaching the server does not mean that the answer has been shown, hence the
        // idle() after it. The count is the total since the requests were last cleared, not the
        // number of new ones.
        waitForRequests(kIndex, count);
        idle();
    }
    // Hidden and missing labels get words of their own, so that neither can pass for a label with
    // empty text.
    std::string text(const std::weak_ptr<ui::Label>& l) const {
        auto label = l.lock();
        return label ? (label->isHidden() ? "(hidden)" : label->text()) : "(none)";
    }
    // The home as the player reads it.
    std::vector<std::string> lines() {
        relayout();
        auto& s = *screen;
        auto vip = s.vipPic.lock();
        auto left = s.payPicLeft.lock();
        std::vector<std::string> out = {
            "nick " + text(s.nickL),
            text(s.nameL),
            std::string("vip ") + (vip && !vip->isHidden() ? "shown" : "hidden") + " title at " +
                (left ? std::to_string(int(left->constant())) : "?"),
            "balances " + text(s.ptbL) + " / " + text(s.djqL) + " / " + text(s.xinL),
            "coupon " + text(s.couponMoneyL) + " " + text(s.couponNumL),
            "unread " + text(s.msgNumL),
            text(s.mobileTitleL) + ": " + text(s.mobileL),
            "实名 " + text(s.rzL),
        };
        // Toasts stay until the clock is moved on, so a test that compares all the lines first
        // advances it past the earlier ones.
        for (const std::string& t : toastsOn(*s.view())) out.push_back("toast: " + t);
        return out;
    }
    std::shared_ptr<ui::ViewController> top() { return nav->viewControllers().back(); }
    // Pops without animation, so the home appears again at once and sends its reload; a test that
    // counts requests has to reckon with that one.
    void popToHome() {
        while (nav->viewControllers().size() > 1) nav->popViewController(false);
        relayout();
    }
    // The alert may be registered as presented by the screen or by its navigation controller, so
    // both are asked. The result shares ownership, which keeps the alert alive while its button is
    // tapped.
    std::shared_ptr<ui::AlertController> shownAlert() {
        for (ui::ViewController* vc : {static_cast<ui::ViewController*>(screen.get()), static_cast<ui::ViewController*>(nav.get())})
            if (auto* a = vc ? dynamic_cast<ui::AlertController*>(vc->presentedViewController()) : nullptr)
                return std::dynamic_pointer_cast<ui::AlertController>(a->shared_from_this());
        return nullptr;
    }
    void type(ui::TextField* field, const std::string& text) {
        ASSERT_NE(field, nullptr);
        field->setText("");
        // Tapped only when it does not have the focus yet. Keyboard text goes to the first
        // responder, so typing without this would land in another field or nowhere.
        if (!field->isFirstResponder()) tap(*field);
        ASSERT_TRUE(field->isFirstResponder()) << field->name();
        // An empty text is left at the clearing above; typing is called only when there is
        // something to type.
        if (!text.empty()) ASSERT_TRUE(ui::Keyboard::shared().typeText(text));
    }
    // The panel lying on the cover over the home (null when none).
    ui::View* panelOnCover() {
        // The cover counts only while it hangs in the home's view and carries something. The last
        // subview is the topmost, so that one is taken as the panel.
        for (const auto& v : screen->view()->subviews())
            if (v == screen->coverView() && !v->subviews().empty()) return v->subviews().back().get();
        return nullptr;
    }

    std::unique_ptr<ChannelHomePlatform> home;
    std::shared_ptr<sdk::QNSuUserVC> screen;
    std::shared_ptr<ui::ViewController> root;
    // Goes up with each call of the screen's logoutBlock and is not reset by open(), so the
    // numbers expected are totals for the whole test.
    int logouts = 0;
};

TEST_F(HomeTest, TheReplyFillsTheCardBadgesCouponsAndRows) {
    struct Case {
        const char* what;
        // Applied to a fresh full account, so a case names just what differs and nothing carries
        // over from the case before.
        std::function<void(HomeAccount&)> change;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"everything", [](HomeAccount&) {},
         {"nick 剑客", "账号：u1", "vip shown title at 60", "balances 100 / 12.5 / 7", "coupon ￥30 共3张", "unread 3",
          "更换手机号: 139****0000", "实名 已认证"}},
        {"no nickname, no membership, nothing read, no phone, no real name",
         [](HomeAccount& a) {
             a.nicename = "";
             a.vippic = "";
             a.unread = "0";
             a.phoneBound = false;
             a.realName = false;
             a.couponCount = "0";
         },
         {"nick 昵称", "账号：u1", "vip hidden title at 5", "balances 100 / 12.5 / 7", "coupon ￥30 共0张",
          "unread (hidden)", "手机绑定: 去绑定", "实名 未认证"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HomeAccount a = fullAccount();
        c.change(a);
        home->setAccount(a);
        // Makes the count of exactly one request below hold for this case alone.
        server.clearRequests();
        open();
        EXPECT_EQ(lines(), c.lines);
        ASSERT_EQ(requestCount(kIndex), 1u);
        const ChannelRequest r = lastRequest(kIndex);
        EXPECT_EQ(r.transport, ChannelTransport::Coded);
        EXPECT_EQ(fieldsJson(r), R"({"appid":"77","cpsId":"c9","gid":"1001","username":"u1"})");
        // The coupon amount: the currency sign alone in the 14-point font.
        const ui::AttributedString& money = screen->couponMoneyL.lock()->attributedText();
        ASSERT_FALSE(money.attributeRuns().empty());
        // The first run covers one character, the currency sign, and carries the font. The amount
        // after it may come without a run of its own, so the second run is checked only if there
        // is one.
        EXPECT_EQ(money.attributeRuns()[0].range, (ui::TextRange{0, 1}));
        EXPECT_EQ(money.attributeRuns()[0].attributes.count(ui::kFontAttributeName), 1u);
        if (money.attributeRuns().size() > 1)
            EXPECT_EQ(money.attributeRuns()[1].attributes.count(ui::kFontAttributeName), 0u);
        // The title badge sits that far from the avatar's right edge (75).
        EXPECT_EQ(screen->payPic.lock()->frame().origin.x, a.vippic.empty() ? 80 : 135);
        // The rows' colours: dark grey for a bound phone and a passed check, else "#999999".
        const ui::Color grey = sdk::colorWithHexString("#999999");
        // Comparing two truth values checks both directions at once: grey when no phone is bound,
        // and not grey when one is.
        EXPECT_EQ(screen->mobileL.lock()->textColor() == grey, !a.phoneBound);
        EXPECT_EQ(screen->rzL.lock()->textColor() == grey, !a.realName);
        // The tree says the same.
        const std::string dump = ui::dumpViewTree(*window);
        EXPECT_NE(dump.find("text=\"" + c.lines[1].substr(0) + "\""), std::string::npos);
        EXPECT_NE(dump.find("text=\"V2.71\""), std::string::npos);
        // Lets go of this round's presentation before the next open() builds another.
        window.reset();
        nav.reset();
        pump();
    }
}

TEST_F(HomeTest, LoadsOnceAtFirstAppearanceAndOncePerReturn) {
    open();
    idle();
    EXPECT_EQ(requestCount(kIndex), 1u);
    // Starts at 2 because opening was the first load: in round 2 the count is still 1 while the
    // coupons are shown and becomes 2 after the return.
    for (size_t round = 2; round <= 3; ++round) {
        tapHome("couponTap");
        ASSERT_NE(std::dynamic_pointer_cast<sdk::QNSuCouponVC>(top()), nullptr);
        idle();
        EXPECT_EQ(requestCount(kIndex), round - 1);  // nothing while away
        popToHome();
        waitForLoad(round);
        EXPECT_EQ(requestCount(kIndex), round);
        // The pushed page may show the navigation bar, so the home has to hide it again on each
        // return.
        EXPECT_TRUE(nav->isNavigationBarHidden());
    }
    // A reload shows what the server says now.
    HomeAccount a = fullAccount();
    // The name is changed on the server only, so seeing it proves that the fourth load was really
    // taken into the screen.
    a.nicename = "新名字";
    home->setAccount(a);
    tapHome("ptbLTap");
    popToHome();
    waitForLoad(4);
    EXPECT_EQ(lines()[0], "nick 新名字");
}

TEST_F(HomeTest, RefusedOrFailedLoadsToastAndKeepTheScreen) {
    struct Case {
        const char* what;
        ChannelAnswer answer;
        const char* toast;
        const char* warnedKey;  // nullptr: no WARN line expected
    };
    // A refusal shows the server's own text from "b", even when the status "a" is missing. A cut
    // connection, an undecodable body, a bare 500 and a success whose "c" is absent or not an
    // object all give the one general text. A warning is expected just where a key was missing or
    // of the wrong type.
    const Case cases[] = {
        {"refusal", ChannelAnswer::coded(json(R"({"a":0,"b":"系统繁忙"})")), "系统繁忙", nullptr},
        {"refusal without status", ChannelAnswer::coded(json(R"({"b":"坏了"})")), "坏了", "a"},
        {"cut connection", ChannelAnswer::cut(), "服务器错误", nullptr},
        {"not coded", ChannelAnswer::raw("<html>502</html>"), "服务器错误", nullptr},
        {"HTTP 500", ChannelAnswer::bare(500), "服务器错误", nullptr},
        {"success without data", ChannelAnswer::coded(json(R"({"a":1,"b":"ok"})")), "服务器错误", "c"},
        {"success with text data", ChannelAnswer::coded(json(R"({"a":1,"c":"x"})")), "服务器错误", "c"},
    };
    open();
    // Taken from the good first load; after each failure the screen must read exactly like this,
    // with the toast added.
    const std::vector<std::string> before = lines();
    size_t loads = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.advance(5s);  // earlier toasts go
        LogCapture log;
        server.answer(kIndex, c.answer);
        // Leaving and returning is what sets off the load that gets the prepared answer.
        tapHome("couponTap");
        popToHome();
        waitForLoad(++loads);
        ASSERT_TRUE(pumpUntil([&] { return !toastsOn(*screen->view()).empty(); }));
        std::vector<std::string> want = before;
        want.push_back(std::string("toast: ") + c.toast);
        EXPECT_EQ(lines(), want);
        if (c.warnedKey) EXPECT_TRUE(warned(log, kIndex, c.warnedKey));
    }
}

TEST_F(HomeTest, CopyPutsTheAccountOnThePasteboardAndToastsATenthOfASecondLater) {
    open();
    // A known earlier content, so that "u1" afterwards can only come from the tap.
    ui::Pasteboard::general().setString("before");
    tapHome("copyBtn");
    EXPECT_EQ(ui::Pasteboard::general().string(), "u1");
    EXPECT_TRUE(toastsOn(*screen->view()).empty());
    // One millisecond short of the delay there is still no toast; the single millisecond after it
    // makes the full 100 and brings it.
    driver.advance(99ms);
    pump();
    EXPECT_TRUE(toastsOn(*screen->view()).empty());
    driver.advance(1ms);
    pump();
    EXPECT_EQ(toastsOn(*screen->view()), std::vector<std::string>{"账号复制成功"});
}

TEST_F(HomeTest, TheAutoLoginSwitchWritesThePreferencesFile) {
    open();
    auto sw = screen->autoLoginBtn.lock();
    ASSERT_TRUE(sw->isSelected());  // on: auto login is not switched off
    // The file on disk is read, not the values in memory, because the setting has to outlast the
    // run.
    const std::string prefs = serverApp->app.defaults().filePath();
    // The stored key has the opposite sense of the switch: the first touch switches auto login off
    // and writes true, the second switches it on and writes false.
    for (bool expectOff : {true, false}) {
        tapHome(*sw);
        EXPECT_EQ(sw->isSelected(), !expectOff);
        const port::PlistRead file = port::PropertyList::readFile(prefs);
        ASSERT_TRUE(file.ok()) << file.error;
        const port::Value& v = file.value["QN_isNotAutoLogin"];
        // The stored type matters as well: a number 1 would fail here.
        ASSERT_TRUE(v.isBool()) << port::writeJson(file.value).value_or("?");
        EXPECT_EQ(v.asBool(), expectOff);
    }
}

TEST_F(HomeTest, TheFloatingButtonSwitchAsksBeforeHidingAndClosingHonoursIt) {
    open();
    auto button = sdk::BRVHelperBtn::shared();
    auto sw = screen->suspendStatusBtn.lock();
    ASSERT_TRUE(sw->isSelected());
    struct Step {
        const char* what;
        size_t action;  // alert action to tap (SIZE_MAX: no alert expected)
        bool selected, hidden;
    };
    // The steps build on each other, so their order matters. Cancelling changes nothing,
    // confirming clears the switch and sets the hide flag, and switching back on asks nothing and
    // leaves the hide flag set, so the button stays away for this run.
    const Step steps[] = {
        {"asked, cancelled", 1, true, false},
        {"asked, confirmed", 0, false, true},
        {"back on in the switch only", SIZE_MAX, true, true},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        tapHome(*sw);
        // Time for the alert to finish appearing, and in the step without one, time in which it
        // would have appeared.
        driver.advance(600ms);
        pump();
        auto alert = shownAlert();
        if (st.action == SIZE_MAX) {
            EXPECT_EQ(alert, nullptr);
        } else {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->title(), "温馨提示");
            EXPECT_EQ(alert->message(), "确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗");
            ASSERT_EQ(alert->actions().size(), 2u);
            EXPECT_EQ(alert->actions()[0].title(), "确定");
            EXPECT_EQ(alert->actions()[0].style(), ui::AlertActionStyle::Default);
            EXPECT_EQ(alert->actions()[1].title(), "取消");
            EXPECT_EQ(alert->actions()[1].style(), ui::AlertActionStyle::Cancel);
            tap(*alert->actionButton(st.action));
            driver.advance(600ms);
            pump();
        }
        EXPECT_EQ(sw->isSelected(), st.selected);
        EXPECT_EQ(vale().isHideSuspend(), st.hidden);
    }
    // Closing the user centre leaves the floating button hidden this run.
    sdk::BRVHelperBtn::hide();
    tapHome("homeBack");
    driver.advance(1s);
    relayout();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(button->isHidden());
}

TEST_F(HomeTest, ClosingShowsTheFloatingButtonUnlessSwitchedOff) {
    open();
    auto button = sdk::BRVHelperBtn::shared();
    // The same start as in the test before, but with the hide flag never set: now closing must
    // bring the button back.
    sdk::BRVHelperBtn::hide();
    tapHome("homeBack");
    driver.advance(1s);
    relayout();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(button->isHidden());
}

// Each case taps one view, checks the type and fields of the page it pushed and goes back to the
// home, so the next tap starts from a stack of one.
TEST_F(HomeTest, EveryPushAndItsFields) {
    struct Case {
        const char* tap;
        std::function<void(const std::shared_ptr<ui::ViewController>&)> check;
    };
    const std::string base = server.baseUrl();
    // Builds a check for the bill page, which serves three balances and tells them apart by two
    // flags; the second balance has neither set. The flags are captured by value because the
    // returned check outlives this call.
    auto bill = [](bool ptb, bool stars) {
        return [ptb, stars](const std::shared_ptr<ui::ViewController>& vc) {
            auto b = std::dynamic_pointer_cast<sdk::QNSuBillVC>(vc);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->isPtb, ptb);
            EXPECT_EQ(b->isStars, stars);
        };
    };
    auto web = [](std::string name, std::string url) {
        return [name, url](const std::shared_ptr<ui::ViewController>& vc) {
            auto w = std::dynamic_pointer_cast<sdk::QNSuWebVC>(vc);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->name(), name);
            EXPECT_EQ(w->url(), url);
            EXPECT_TRUE(w->isShowSuperVc());
        };
    };
    const Case cases[] = {
        {"ptbLTap", bill(true, false)},
        {"djqLTap", bill(false, false)},
        {"xinLTap", bill(false, true)},
        {"couponTap", [](auto vc) { EXPECT_NE(std::dynamic_pointer_cast<sdk::QNSuCouponVC>(vc), nullptr); }},
        {"subRow",
         [this](auto vc) {
             auto s = std::dynamic_pointer_cast<sdk::QNSuSubNameVC>(vc);
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(s->iconUrl, "https://127.0.0.1:1/img/a.png");
             ASSERT_TRUE(s->logoutBlock);
             // Calls the block that the home handed on, to prove that it leads to the home's own
             // logoutBlock. This is the first of the two logouts counted in this test.
             s->logoutBlock();
             EXPECT_EQ(logouts, 1);
         }},
        {"shortcut11", [](auto vc) { EXPECT_NE(std::dynamic_pointer_cast<sdk::QNUserMsgVC>(vc), nullptr); }},
        {"shortcut12", web("智能客服", kChatUrl)},
        {"shortcut13", [](auto vc) { EXPECT_NE(std::dynamic_pointer_cast<sdk::QNSuOrderVC>(vc), nullptr); }},
        {"payPic", web("用户头衔等级说明", base + "Agreement/tx")},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tap);
        tapHome(c.tap);
        driver.advance(600ms);
        relayout();
        // Exactly one page on top of the home: a tap that pushed twice would fail here.
        ASSERT_EQ(nav->viewControllers().size(), 2u);
        c.check(top());
        popToHome();
    }
    // The logout button.
    tapHome("logoutBtn");
    EXPECT_EQ(logouts, 2);
}

TEST_F(HomeTest, TheBoxShortcutOpensOnlyWebAddresses) {
    struct Case {
        std::optional<std::string> address;
        bool opened;
    };
    // Only the http and https addresses are opened. A custom scheme, a script and no address at
    // all open nothing and leave a warning in the log.
    const Case cases[] = {
        {"https://box.example.test/wap", true},
        {"http://box.example.test/wap", true},
        {"qirnelbox://open?x=1", false},
        {"javascript:alert(1)", false},
        {std::nullopt, false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.value_or("(none)"));
        LogCapture log;
        vale().setIosWapBoxUrl(c.address);
        // The application keeps its list of opened addresses across cases, so the check is on the
        // growth, not on the size itself.
        const size_t before = ui::Application::shared().openedURLs().size();
        tapHome("shortcut10");
        const auto& opened = ui::Application::shared().openedURLs();
        ASSERT_EQ(opened.size(), before + (c.opened ? 1 : 0));
        if (c.opened) EXPECT_EQ(opened.back(), *c.address);
        bool warnedLine = false;
        for (const auto& l : log.allLines()) warnedLine = warnedLine || l.text.find("box address") != std::string::npos;
        EXPECT_EQ(warnedLine, !c.opened);
        // An address that is opened leaves the app; nothing is pushed in either case.
        EXPECT_EQ(nav->viewControllers().size(), 1u);
    }
}

// Opening the one unread message takes one off the badge, and at zero the badge is hidden instead
// of showing "0".
TEST_F(HomeTest, OpeningAnUnreadMessageLowersTheBadge) {
    ChannelMessagePlatform messages(server, "u1", 10);
    struct Case {
        const char* unread;
        const char* after;
    };
    for (const Case& c : {Case{"3", "2"}, Case{"1", "(hidden)"}}) {
        SCOPED_TRACE(c.unread);
        messages.setMessages({{41, "新版本", "更新说明", "12-01", "https://127.0.0.1:1/news/41", false}});
        HomeAccount a = fullAccount();
        a.unread = c.unread;
        home->setAccount(a);
        server.clearRequests();
        open();
        EXPECT_EQ(text(screen->msgNumL), c.unread);
        tapHome("shortcut11");
        auto centre = std::dynamic_pointer_cast<sdk::QNUserMsgVC>(top());
        ASSERT_NE(centre, nullptr);
        // The message row has to exist before it can be tapped, so the first page of the centre is
        // awaited.
        ASSERT_TRUE(pumpUntil([&] { return centre->dataSource().size() == 1; }));
        relayout();
        tapRow(*centre->tableView(), 0);
        ASSERT_TRUE(pumpUntil([&] { return requestCount("Mynews/news") == 1 && messages.unread() == 0; }));
        idle();
        // Read before any return to the home, so the lower number comes from opening the message
        // and not from a reload.
        EXPECT_EQ(text(screen->msgNumL), c.after);
        window.reset();
        nav.reset();
        pump();
    }
}

// Walks one account through its states: without a phone, then bound, then unbound again. Each part
// relies on the state the one before left, so they cannot be reordered.
TEST_F(HomeTest, BindUnbindAndPasswordPanelsOnTheCover) {
    HomeAccount a = fullAccount();
    a.phoneBound = false;
    a.mobile = "";
    home->setAccount(a);
    open();
    // No phone: the password row only asks for one.
    tapHome("pwdRow");
    EXPECT_EQ(panelOnCover(), nullptr);
    EXPECT_EQ(toastsOn(*screen->view()), std::vector<std::string>{"请先绑定手机号"});
    // Lets the toast go, since later checks compare the complete list of toasts.
    driver.advance(5s);

    struct Case {
        const char* what;
        ChannelAnswer answer;
        std::vector<std::string> panelToasts;
        bool closes;
        const char* row;
        const char* homeToast;
    };
    // The refused and cut cases leave the panel open with its own toast and the row unchanged.
    // Success closes the panel, puts the toast on the home and fills the row with the typed number
    // masked: 13812345678 keeps its first three and last four digits as 138****5678.
    const Case binds[] = {
        {"refused", ChannelAnswer::coded(json(R"({"a":0,"b":"验证码错误"})")), {"验证码错误"}, false, "手机绑定: 去绑定", nullptr},
        {"cut", ChannelAnswer::cut(), {"服务器错误"}, false, "手机绑定: 去绑定", nullptr},
        {"bound", ChannelAnswer::coded(json(R"({"a":1,"b":"ok"})")), {}, true, "更换手机号: 138****5678", "绑定成功"},
    };
    for (const Case& c : binds) {
        SCOPED_TRACE(std::string("bind ") + c.what);
        server.answer("Sdkhome/bdtel", c.answer);
        server.clearRequests();
        // After a failure the panel is still there and is used again, as a player would retry; the
        // row is touched only when there is none.
        if (!panelOnCover()) tapHome("phoneRow");
        auto* panel = dynamic_cast<sdk::QNSuBangView*>(panelOnCover());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->center(), (ui::Point{screen->view()->bounds().midX(), screen->view()->bounds().midY()}));
        type(panel->numF(), "13812345678");
        type(panel->codeF(), "123456");
        tap(*find(*panel, "commitBtn"));
        ASSERT_TRUE(pumpUntil([&] { return requestCount("Sdkhome/bdtel") == 1; }));
        ASSERT_TRUE(pumpUntil([&] { return !toastsOn(*panel).empty() || !panelOnCover(); }));
        relayout();
        EXPECT_EQ(lastRequest("Sdkhome/bdtel").transport, ChannelTransport::Coded);
        EXPECT_EQ(fieldsJson(lastRequest("Sdkhome/bdtel")),
                  R"({"appid":"77","cpsId":"c9","newcode":"123456","tel":"13812345678","username":"u1"})");
        EXPECT_EQ(panelOnCover() == nullptr, c.closes);
        // The panel is read only while it is open, because closing takes it off the cover and the
        // pointer may no longer be valid.
        if (!c.closes) EXPECT_EQ(toastsOn(*panel), c.panelToasts);
        EXPECT_EQ(lines()[6], c.row);
        if (c.homeToast) EXPECT_EQ(toastsOn(*screen->view()), std::vector<std::string>{c.homeToast});
        driver.advance(5s);
    }
    // Bound now: the phone row unbinds, the password row opens the reset panel.
    tapHome("pwdRow");
    auto* forget = dynamic_cast<sdk::QNSuForgetView*>(panelOnCover());
    ASSERT_NE(forget, nullptr);
    EXPECT_TRUE(forget->isShowCover);
    tap(*find(*forget, "closeBtn"));
    relayout();
    EXPECT_EQ(panelOnCover(), nullptr);
    // The bind panel must be gone from the whole tree, not merely covered by the others.
    EXPECT_EQ(find(*screen->view(), "bang"), nullptr);

    // Answered by script, so the code typed below need not match anything.
    server.answer("Sdkhome/jiebang", ChannelAnswer::coded(json(R"({"a":1,"b":"ok"})")));
    tapHome("phoneRow");
    auto* jie = dynamic_cast<sdk::QNSuJieView*>(panelOnCover());
    ASSERT_NE(jie, nullptr);
    type(jie->codeF(), "654321");
    tap(*find(*jie, "commitBtn"));
    ASSERT_TRUE(pumpUntil([&] { return !panelOnCover(); }));
    relayout();
    EXPECT_EQ(lines()[6], "手机绑定: 去绑定");
    EXPECT_EQ(toastsOn(*screen->view()), std::vector<std::string>{"解绑成功"});
    EXPECT_EQ(lastRequest("Sdkhome/jiebang").transport, ChannelTransport::Coded);
}

TEST_F(HomeTest, TheRealNameFormWithItsDetailsPage) {
    ChannelPlatform platform(server);
    HomeAccount a = fullAccount();
    a.realName = false;
    home->setAccount(a);
    ASSERT_TRUE(platform.makeAccount({"u1", "secret1"}));
    // The name and number typed later must be this very pair for the check to pass.
    platform.addIdentity("张三", "110101199001011237", RealName::Adult);
    open();
    tapHome("rzRow");
    auto* form = dynamic_cast<sdk::QNLoginRzView*>(panelOnCover());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isShowCover);
    // Opened from the home there is no login under way, so the form carries no login data.
    EXPECT_FALSE(form->loginData().has_value());
    const ui::Rect b = screen->view()->bounds();
    EXPECT_EQ(form->center(), (ui::Point{b.size.width / 2, b.size.height / 2}));
    // The details page lies over the form.
    tap(*find(*form, "detailBtn"));
    relayout();
    auto page = screen->webView();
    ASSERT_EQ(page->superview(), form);
    EXPECT_EQ(page->name(), "防沉迷系统详情");
    EXPECT_EQ(page->url(), server.baseUrl() + "Agreement/Information2");
    EXPECT_FALSE(page->isShowMore());
    // The page covers the form, so it is taken off before the fields are touched.
    page->removeFromSuperview();
    // A passed check: the toast on the home and the row.
    type(form->nameF.lock().get(), "张三");
    type(form->codeF.lock().get(), "110101199001011237");
    tap(*find(*form, "rzBtn"));
    ASSERT_TRUE(pumpUntil([&] { return !panelOnCover(); }));
    relayout();
    EXPECT_EQ(lines()[7], "实名 已认证");
    EXPECT_EQ(toastsOn(*screen->view()), std::vector<std::string>{"认证成功"});
    // Once verified the row does nothing.
    driver.advance(5s);
    tapHome("rzRow");
    EXPECT_EQ(panelOnCover(), nullptr);
}

// Two things can come due after the screen has gone: a held answer and the delayed copy toast.
// Neither may keep the screen alive or touch it afterwards.
TEST_F(HomeTest, AnswersAfterTheScreenWentChangeNothing) {
    server.answer(kIndex, ChannelAnswer::coded(json(R"({"a":1,"c":{"uinfo":{"nicename":"late"}}})")).heldBy("late"));
    open(false);
    ASSERT_TRUE(server.waitForHeld("late", 1, kRealTimeBound));
    std::weak_ptr<sdk::QNSuUserVC> weak = screen;
    // The fixture's own reference has to go too, along with the presentation, the navigation and
    // the window, or the weak pointer could not expire.
    screen.reset();
    root->dismissViewController(false);
    nav.reset();
    window.reset();
    pump();
    // Checked while the answer is still held, which proves that a request under way does not own
    // the screen.
    EXPECT_TRUE(weak.expired());
    server.release("late");
    idle();
    // And a copy whose toast falls due after the screen went.
    home->setAccount(fullAccount());
    server.clearAnswers(kIndex);
    home = std::make_unique<ChannelHomePlatform>(server, "u1");
    home->setAccount(fullAccount());
    open();
    tapHome("copyBtn");
    weak = screen;
    screen.reset();
    root->dismissViewController(false);
    nav.reset();
    window.reset();
    pump();
    EXPECT_TRUE(weak.expired());
    // Well past the tenth of a second after which the toast would show; getting through this
    // without a crash is the check.
    driver.advance(1s);
    pump();
}

TEST_F(HomeTest, BadAnswersFillWhatTheyCanWithoutCrashing) {
    const std::string mb(1 << 20, 'x');
    struct Case {
        const char* what;
        port::Value reply;
        std::vector<std::string> head;  // the first lines
        const char* warnedKey;
    };
    // The second reply shows how values are taken: a status "1" as text counts as success, the
    // number 7 becomes the account's text, and the other fields fall back to zero or empty. The
    // keys named last are those a warning is expected for. The long texts must come last, because
    // the badge check after the loop reads the unread count they bring.
    const Case cases[] = {
        {"wrong types",
         json(R"({"a":"1","c":{"uinfo":{"nicename":[1],"user_login":7,"money":{"x":1},"ismobile":"yes","weidu":"abc"},"coupon":[]}})"),
         {"nick 昵称", "账号：7", "vip hidden title at 5", "balances 0 / 0 / 0", "coupon ￥0 共0张", "unread (hidden)",
          "更换手机号: ", "实名 未认证"},
         "weidu"},
        {"uinfo not an object", json(R"({"a":1,"c":{"uinfo":"x","coupon":{"money":5,"count":2}}})"),
         {"nick 昵称", "账号：", "vip hidden title at 5", "balances 0 / 0 / 0", "coupon ￥5 共2张", "unread (hidden)",
          "手机绑定: 去绑定", "实名 未认证"},
         "uinfo"},
        {"1 MB texts",
         port::Value(port::Dictionary{
             {"a", 1},
             {"c", port::Value(port::Dictionary{{"uinfo", port::Value(port::Dictionary{{"nicename", mb}, {"user_login", mb},
                                                                                       {"weidu", "2147483648"}})}})}}),
         {"nick " + mb, "账号：" + mb}, "coupon"},
    };
    // Opened with the full account, so a value that a bad reply fails to replace would stay
    // visible and fail the comparison.
    open();
    size_t loads = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        server.answer(kIndex, ChannelAnswer::coded(c.reply));
        tapHome("couponTap");
        popToHome();
        waitForLoad(++loads);
        // The replies are told apart by comparing the stored dic with the data sent, so the lines
        // are not read while the previous reply is still shown.
        ASSERT_TRUE(pumpUntil([&] { return screen->dic == c.reply["c"]; }));
        const std::vector<std::string> got = lines();
        // Compares just the lines that the case lists; the case with the long texts gives only the
        // first two.
        for (size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(got.at(i), c.head[i]) << i;
        EXPECT_TRUE(warned(log, kIndex, c.warnedKey));
    }
    // The saturated badge lowers without wrapping.
    auto badge = screen->msgNumL.lock();
    EXPECT_EQ(badge->text(), "2147483648");
    // The label keeps the text as it came, 2^31, but as a number it is held at 2147483647, and one
    // less gives 2147483646. Without that limit a 32-bit count would wrap to a negative one.
    sdk::lowerUnreadBadge(*badge);
    EXPECT_EQ(badge->text(), "2147483646");
}

TEST_F(HomeTest, TheHeaderIsPurpleInThePictureOnBothProfiles) {
    const std::filesystem::path dir = std::filesystem::path(serverApp->app.home()) / "png";
    std::filesystem::create_directories(dir);
    for (bool homeIndicator : {false, true}) {
        SCOPED_TRACE(homeIndicator ? "bottom inset" : "no bottom inset");
        // Set before open(), so that the screen is laid out with the insets from the start.
        if (homeIndicator) ui::Screen::mainScreen().simulateCutout(44, 34, 21);
        open();
        const auto png = throughPng(ui::renderView(*window, 2), 2, (dir / "home.png").string());
        ASSERT_TRUE(png.has_value());
        // Under the status bar, beside the back button and the title, above the card.
        EXPECT_EQ(png->at(360, 60), 0x6036E7FFu);
        EXPECT_EQ(png->at(3, 20), 0x6036E7FFu);
        // The card is white.
        EXPECT_EQ(png->at(30, 200), 0xFFFFFFFFu);
        // The page's foot is reachable: the logout at the end of the scroll.
        tapHome("logoutBtn");
        // The count runs on over both rounds, so the second logout makes it 2. The tap scrolls to
        // the foot first, which proves that the button can be reached with the bottom inset too.
        EXPECT_EQ(logouts, homeIndicator ? 2 : 1);
        window.reset();
        nav.reset();
        pump();
    }
}

}  // namespace
}  // namespace velto::test
