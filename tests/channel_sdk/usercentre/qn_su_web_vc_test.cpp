// The SDK web page as the bundle's scene builds it, on port/ui's headless application and the
// virtual clock, with real pages from the channel server stand-in over HTTPS (trusted through
// "QIRNEL_TRUST_ANCHORS"): the box link "qirnel://rw" refused wherever it shows up (first load,
// link, redirect, query) with the box address opened outside instead and nothing fetched; the
// log's addresses without their queries; back through the history, then a pop or the user
// centre closed with the floating button back unless switched off; the bar's buttons; and the
// progress line tick by tick on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/api/sdk_settings.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/qn_navigation_controller.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/app_paths.h"
#include "port/ui/core/application.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/window.h"
#include "port/webview/web_view.h"
#include "runtime/core/logger.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sdk::QNSuWebVC;
using sdk::QNWebProgressLayer;

constexpr const char* kBoxAddress = "https://box.example.test/download?from=sdk";

std::string page(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
}

// The game under the SDK's screens.
class GameScreen : public ui::ViewController {
public:
    void loadView() override { setView(std::make_shared<ui::View>()); }
};

// An app whose shared state reads a "QN.plist" pointing at the stand-in, with the SDK bundle and
// a game window; the web engine is needed by every test but the progress line's.
class SuWebTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        scratch.writeQnPlist(qnPlistFor(server));
        fs::copy(VELTO_SDK_BUNDLE_DIR, scratch.bundle() + "/VEVAR.bundle", fs::copy_options::recursive);
        ASSERT_TRUE(port::AppPaths::init(scratch.home() + "/home", scratch.bundle()));
        sdk::ShareVale::distroyInstance();
        vale().setIosWapBoxUrl(std::string(kBoxAddress));
        setLogLevel(LogInfo);
        game = std::make_shared<ui::Window>();
        root = std::make_shared<GameScreen>();
        game->setRootViewController(root);
        game->makeKeyAndVisible();
        app->layoutIfNeeded();
    }
    void TearDown() override {
        sdk::BRVHelperBtn::destroyShared();
        game.reset();
        root.reset();
        server.stop();
        sdk::ShareVale::distroyInstance();
        port::AppPaths::reset();
        setLogLevel(LogWarning);
    }

    static sdk::ShareVale& vale() { return sdk::ShareVale::sharedInstance(); }

    bool engine() {
        std::string why;
        if (port::webview::webEngineAvailable(&why)) return true;
        std::cout << "skipped: " << why << "\n";
        return false;
    }

    // The bundle's scene, configured as its openers do.
    std::shared_ptr<QNSuWebVC> scene(const std::string& name, const std::string& url, bool showSuperVc = false,
                                     bool showMore = false) {
        auto board = sdk::suTabBarStoryboard();
        EXPECT_NE(board, nullptr);
        if (!board) return nullptr;
        auto web = std::dynamic_pointer_cast<QNSuWebVC>(board->instantiateViewControllerWithIdentifier("QNSuWebVC"));
        EXPECT_NE(web, nullptr);
        if (!web) return nullptr;
        web->setName(name);
        web->setUrl(url);
        web->setIsShowSuperVc(showSuperVc);
        web->setIsShowMore(showMore);
        return web;
    }
    // As a tab's first page: the user centre presented over the game with the page in its one
    // navigation controller, the floating button hidden as opening the centre left it.
    std::shared_ptr<sdk::QNSuTabBarVC> openAsTab(const std::shared_ptr<QNSuWebVC>& web) {
        sdk::BRVHelperBtn::hide();
        auto tabs = std::make_shared<sdk::QNSuTabBarVC>();
        tabs->setViewControllers({std::make_shared<sdk::QNNavigationController>(web)});
        root->presentViewController(tabs, true);
        app->layoutIfNeeded();
        return tabs;
    }

    bool finished(QNSuWebVC& web) {
        return driver.pumpUntil([&] { return web.webView() && !web.webView()->isLoading() && !web.webView()->url().empty(); },
                                20s);
    }
    // Nothing more is on its way, from the engine either: the main queue and the network are idle,
    // and the engine has answered a script sent after its last navigation decision with no load in
    // progress (a navigation it had been let start is loading by then, and is waited for to its
    // end, by when its request has reached the server).
    void idle(QNSuWebVC& web) { idle(*web.webView()); }
    void idle(port::webview::WebView& view) {
        ASSERT_TRUE(runUntilIdle());
        bool answered = false;
        view.evaluateScript("1", [&](std::optional<std::string>, std::string) { answered = true; });
        ASSERT_TRUE(driver.pumpUntil([&] { return answered; }, 20s));
        ASSERT_TRUE(driver.pumpUntil([&] { return !view.isLoading(); }, 20s));
        ASSERT_TRUE(runUntilIdle());
    }
    size_t fetched(const std::string& path) { return server.requests(path).size(); }
    const std::vector<std::string>& opened() { return app->openedURLs(); }

    void tap(ui::View& view) {
        ui::TouchInjector touch(game.get());
        touch.tap(view.convertPoint({view.bounds().midX(), view.bounds().midY()}, nullptr));
        pump();
    }
    void click(QNSuWebVC& web, const std::string& id) {
        bool done = false;
        web.webView()->evaluateScript("document.getElementById('" + id + "').click(); 1",
                                      [&](std::optional<std::string>, std::string) { done = true; });
        ASSERT_TRUE(driver.pumpUntil([&] { return done; }, 20s));
    }

    ChannelServer server;
    ScratchApp scratch;
    std::shared_ptr<ui::Window> game;
    std::shared_ptr<GameScreen> root;
};

// "qirnel://rw" is never requested, wherever it shows up: the page sends the player to the box
// address outside the app, and nothing reaches the server. Other addresses load as given.
TEST_F(SuWebTest, BoxLinkIsRefusedOnFirstLoadLinkRedirectAndQuery) {
    if (!engine()) GTEST_SKIP();
    server.answer("web/links",
                  ChannelAnswer::raw(page("<a id='rw' href='qirnel://rw'>任务</a>"
                                          "<a id='query' href='after?back=qirnel://rw'>返回</a>"
                                          "<a id='jump' href='jump'>跳转</a>"
                                          "<a id='jumpquery' href='jumpquery'>跳转2</a>"),
                                     "text/html; charset=utf-8"));
    server.answer("web/jump", ChannelAnswer::bare(302).withHeader("Location", "qirnel://rw"));
    server.answer("web/jumpquery",
                  ChannelAnswer::bare(302).withHeader("Location", server.url("web/after?to=qirnel://rw")));
    server.answer("web/after", ChannelAnswer::raw(page("after"), "text/html; charset=utf-8"));

    // First loads: the address itself, or one carrying it in its query.
    for (const std::string& first : {std::string("qirnel://rw"), server.url("web/after?next=qirnel://rw")}) {
        SCOPED_TRACE(first);
        const size_t before = opened().size();
        auto web = scene("任务", first);
        openAsTab(web);
        ASSERT_TRUE(driver.pumpUntil([&] { return opened().size() == before + 1; }, 20s));
        EXPECT_EQ(opened().back(), kBoxAddress);
        idle(*web);
        EXPECT_EQ(server.requestCount(), 0u);
        EXPECT_EQ(web->webView()->url(), "");  // blank
        root->dismissViewController(false);
    }

    // From a loaded page: a link, a link with it in its query, a 302 to it, a 302 to an address
    // carrying it. Each leaves the page where it was.
    auto web = scene("任务", server.url("web/links"));
    openAsTab(web);
    ASSERT_TRUE(finished(*web));
    EXPECT_EQ(fetched("web/links"), 1u);
    const struct {
        const char* link;
        const char* fetchedPath;  // what the server sees of it
        size_t fetches;
    } cases[] = {
        {"rw", "web/after", 0},
        {"query", "web/after", 0},
        {"jump", "web/jump", 1},
        {"jumpquery", "web/after", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const size_t before = opened().size();
        const size_t jumps = fetched(c.fetchedPath);
        click(*web, c.link);
        ASSERT_TRUE(driver.pumpUntil([&] { return opened().size() == before + 1; }, 20s));
        EXPECT_EQ(opened().back(), kBoxAddress);
        idle(*web);
        EXPECT_EQ(fetched(c.fetchedPath), jumps + c.fetches);
        EXPECT_EQ(web->webView()->url(), server.url("web/links"));
    }
    EXPECT_EQ(fetched("web/after"), 0u);
    EXPECT_EQ(fetched("web/links"), 1u);
}

// The box address reaches the system only as a web address; otherwise a WARN line, the link
// still refused. The log names every address the filter sees without its query.
TEST_F(SuWebTest, BoxAddressOpensOnlyOverHttpAndTheLogKeepsNoQuery) {
    if (!engine()) GTEST_SKIP();
    LogCapture log;
    server.answer("web/task", ChannelAnswer::raw(page("<a id='rw' href='qirnel://rw'>任务</a>"), "text/html"));
    auto web = scene("任务", server.url("web/task?username=player7&sign=0123abcd&sid=sess-42"));
    openAsTab(web);
    ASSERT_TRUE(finished(*web));
    const std::string shown = "url str = " + server.url("web/task");
    const std::vector<std::string> info = log.texts("INFO");
    EXPECT_NE(std::find(info.begin(), info.end(), shown), info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "开始加载"), info.end());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("sign="), std::string::npos) << line;
        EXPECT_EQ(line.text.find("sess-42"), std::string::npos) << line;
    }

    const struct {
        std::optional<std::string> box;
        bool opens;
    } cases[] = {
        {std::string("qirnelbox://open?rw"), false},
        {std::string("javascript:alert(1)"), false},
        {std::string(""), false},
        {std::nullopt, false},
        {std::string("http://box.example.test/d"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.value_or("(none)"));
        vale().setIosWapBoxUrl(c.box);
        log.clear();
        const size_t before = opened().size();
        click(*web, "rw");
        ASSERT_TRUE(driver.pumpUntil([&] { return !log.texts("INFO").empty(); }, 20s));
        idle(*web);
        EXPECT_EQ(opened().size(), before + (c.opens ? 1 : 0));
        if (c.opens) EXPECT_EQ(opened().back(), *c.box);
        EXPECT_EQ(log.texts("WARNING").size(), c.opens ? 0u : 1u);
        EXPECT_EQ(web->webView()->url(), server.url("web/task?username=player7&sign=0123abcd&sid=sess-42"));
    }

    // A page that cannot load is only logged, its query left out too.
    log.clear();
    std::string gone;
    {
        ChannelServer stopped;
        gone = stopped.url("Agreement/rw");
    }
    auto closed = scene("任务", gone + "?username=player7&sign=0123abcd");
    root->dismissViewController(false);
    openAsTab(closed);
    ASSERT_TRUE(driver.pumpUntil([&] { return !log.texts("WARNING").empty(); }, 20s));
    EXPECT_EQ(log.texts("WARNING")[0].rfind("加载失败", 0), 0u) << log.texts("WARNING")[0];
    const std::vector<std::string> tried = log.texts("INFO");
    EXPECT_NE(std::find(tried.begin(), tried.end(), "url str = " + gone), tried.end());
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("sign="), std::string::npos) << line;

}

// Back goes through the page's own history first. Then a pushed page pops; a tab's first page
// closes the user centre and the floating button comes back, unless the player switched it off.
TEST_F(SuWebTest, BackWalksTheHistoryThenPopsOrClosesTheUserCentre) {
    if (!engine()) GTEST_SKIP();
    server.answer("web/one", ChannelAnswer::raw(page("<a id='next' href='two'>next</a>"), "text/html"));
    server.answer("web/two", ChannelAnswer::raw(page("two"), "text/html"));
    auto goesToTwo = [&](QNSuWebVC& web) {
        ASSERT_TRUE(finished(web));
        click(web, "next");
        ASSERT_TRUE(driver.pumpUntil([&] { return web.webView()->url() == server.url("web/two") && !web.webView()->isLoading(); }, 20s));
        ASSERT_TRUE(web.webView()->canGoBack());
    };

    // Back at the first page once the engine has settled there (its history then ends).
    auto backAtOne = [&](QNSuWebVC& web) {
        return driver.pumpUntil([&] {
            return web.webView()->url() == server.url("web/one") && !web.webView()->isLoading() && !web.webView()->canGoBack();
        }, 20s);
    };

    // Pushed above another screen: history, then pop.
    {
        auto first = std::make_shared<GameScreen>();
        auto nav = std::make_shared<sdk::QNNavigationController>(first);
        root->presentViewController(nav, false);
        auto web = scene("活动", server.url("web/one"), true);
        nav->pushViewController(web, true);
        app->layoutIfNeeded();
        goesToTwo(*web);
        ASSERT_EQ(nav->navigationBar().leftView(), web->backBtn().get());
        tap(*web->backBtn());
        ASSERT_TRUE(backAtOne(*web));
        EXPECT_EQ(nav->viewControllers().size(), 2u);
        tap(*web->backBtn());
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        EXPECT_EQ(root->presentedViewController(), nav.get());
        root->dismissViewController(false);
    }

    // A tab's first page, the button on or switched off.
    for (bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "button switched off" : "button on");
        vale().setIsHideSuspend(switchedOff);
        auto web = scene("客服", server.url("web/one"));
        auto tabs = openAsTab(web);
        EXPECT_TRUE(sdk::BRVHelperBtn::shared()->isHidden());
        goesToTwo(*web);
        tap(*web->backBtn());
        ASSERT_TRUE(backAtOne(*web));
        EXPECT_EQ(root->presentedViewController(), tabs.get());
        // Only the user centre holds the page now: it goes while its back button's tap runs.
        std::weak_ptr<QNSuWebVC> gone = web;
        const auto back = web->backBtn();
        web.reset();
        tabs.reset();
        tap(*back);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(gone.expired());
        EXPECT_EQ(sdk::BRVHelperBtn::shared()->isHidden(), switchedOff);
    }
}

// The bar: back at the left, the title, the more button only when asked for, which hands the
// configured address (not the page shown) to the system, and only a web address.
TEST_F(SuWebTest, BarButtonsAndTheMoreButton) {
    if (!engine()) GTEST_SKIP();
    server.answer("web/one", ChannelAnswer::raw(page("<a id='next' href='two'>next</a>"), "text/html"));
    server.answer("web/two", ChannelAnswer::raw(page("two"), "text/html"));

    auto plain = scene("任务", server.url("web/one"));
    auto tabs = openAsTab(plain);
    auto* nav = plain->navigationController();
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(plain->webView()->delegate(), plain.get());
    EXPECT_EQ(plain->webView()->superview(), plain->view().get());
    EXPECT_EQ(plain->webView()->frame(), plain->view()->bounds());
    EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "任务");
    EXPECT_EQ(plain->backBtn()->frame().size, (ui::Size{25, 25}));
    EXPECT_EQ(nav->navigationBar().leftView(), plain->backBtn().get());
    EXPECT_EQ(nav->navigationBar().rightView(), nullptr);
    EXPECT_EQ(plain->navigationItem().rightBarButtonItem, nullptr);
    root->dismissViewController(false);

    const struct {
        std::string url;
        bool opens;
    } cases[] = {
        {server.url("web/one?from=more"), true},
        {"qirnelbox://quickLogin&1001", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        LogCapture log;
        auto web = scene("活动", c.url, false, true);
        openAsTab(web);
        auto* bar = &web->navigationController()->navigationBar();
        ASSERT_EQ(bar->rightView(), web->moreBtn().get());
        EXPECT_EQ(web->moreBtn()->frame().size, (ui::Size{25, 25}));
        if (c.opens) {
            // Away from the first page first: the more button still opens the configured one.
            ASSERT_TRUE(finished(*web));
            click(*web, "next");
            ASSERT_TRUE(driver.pumpUntil([&] { return web->webView()->url() == server.url("web/two"); }, 20s));
        } else {
            ASSERT_TRUE(runUntilIdle());
        }
        log.clear();
        const size_t before = opened().size();
        tap(*web->moreBtn());
        EXPECT_EQ(opened().size(), before + (c.opens ? 1 : 0));
        if (c.opens) EXPECT_EQ(opened().back(), c.url);
        EXPECT_EQ(log.texts("WARNING").size(), c.opens ? 0u : 1u);
        root->dismissViewController(false);
    }
    EXPECT_EQ(fetched("web/two"), 1u);
}

// A host that gives a screen services of its own (not the process's): the SDK web page and the
// login window's in-card page load under the transport rules of those services. The process's
// settings name another authority's anchors, which refuse the stand-in's certificate, and refuse
// plain http; the screen's own name the stand-in's authority and allow plain http. Each page
// opened with the process's services fails first, so that no certificate the engine was told to
// take for the host helps the page that follows.
TEST_F(SuWebTest, PagesLoadUnderTheTransportRulesOfTheirOwnersServices) {
    if (!engine()) GTEST_SKIP();
    ChannelServer other;
    ChannelServer plain(ChannelServer::Options{.tls = false});
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(plain.ok());
    for (ChannelServer* s : {&server, &plain})
        s->answer("web/page", ChannelAnswer::raw(page("<p>页面</p>"), "text/html; charset=utf-8"));

    port::Dictionary shared = qnPlistFor(server);
    shared[sdk::sdk_setting_keys::kTrustAnchors] = other.anchorsPath();
    scratch.writeQnPlist(shared);
    port::Dictionary own = qnPlistFor(server);
    own[sdk::sdk_setting_keys::kAllowHttp] = true;
    ServerApp mine(server, &own);
    ASSERT_EQ(sdk::ApiServices::shared().vale().sdkSettings().trustAnchors, other.anchorsPath());
    ASSERT_FALSE(sdk::ApiServices::shared().vale().sdkSettings().allowHttp);

    const struct {
        const char* what;
        ChannelServer& server;
        int refusal;  // the web view's error with the process's rules
    } cases[] = {
        {"https under the stand-in's authority", server, port::webview::kWebViewErrorUntrustedCertificate},
        {"plain http", plain, port::webview::kWebViewErrorPlainHttpRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = c.server.url("web/page");
        const std::string refused = "加载失败 (velto.webview " + std::to_string(c.refusal) + ")";
        for (bool ownServices : {false, true}) {
            SCOPED_TRACE(ownServices ? "the screen's own services" : "the process's services");
            sdk::ApiServices& api = ownServices ? *mine.api : sdk::ApiServices::shared();
            const size_t before = c.server.requests("web/page").size();
            LogCapture log;
            // Ends with the page shown, or with the load's failure told to the page (its log line).
            const auto loads = [&](port::webview::WebView& view) {
                EXPECT_TRUE(driver.pumpUntil(
                    [&] {
                        const auto warnings = log.texts("WARNING");
                        return (!view.isLoading() && view.url() == url) ||
                               std::find(warnings.begin(), warnings.end(), refused) != warnings.end();
                    },
                    20s));
                return view.url() == url && c.server.requests("web/page").size() > before;
            };

            // The SDK web page, as the tab bar makes it with its services.
            auto web = scene("任务", url);
            ASSERT_TRUE(web);
            web->setApi(ownServices ? &api : nullptr);
            openAsTab(web);
            ASSERT_NE(web->webView(), nullptr);
            EXPECT_EQ(loads(*web->webView()), ownServices);
            root->dismissViewController(false);
            app->layoutIfNeeded();

            // The in-card page, as the home and the login window build it with theirs.
            log.clear();
            auto card = sdk::loadLoginView<sdk::QNLoginWebView>(api);
            ASSERT_TRUE(card);
            ASSERT_NE(card->webView(), nullptr);
            card->setUrl(url);
            EXPECT_EQ(loads(*card->webView()), ownServices);
            idle(*card->webView());
            EXPECT_EQ(c.server.requests("web/page").size(), before + (ownServices ? 2 : 0));
        }
    }
}

// --- the progress line -------------------------------------------------------------------------

class ProgressLineTest : public UiTest {
protected:
    // One tick of the 0.03 s timer.
    void tick() { driver.advance(30ms); }
    static bool paused(const QNWebProgressLayer& line) {
        return line.timer() && line.timer()->isValid() && line.timer()->fireDate() == port::Timer::distantFuture();
    }
};

TEST_F(ProgressLineTest, CreepsSlowsWaitsAndCompletesOnTheClock) {
    auto line = QNWebProgressLayer::layerWithFrame({0, 64, 375, 4});
    EXPECT_EQ(line->frame(), (ui::Rect{0, 64, 375, 4}));
    EXPECT_EQ(line->anchorPoint(), (ui::Point{0, 0.5}));
    EXPECT_EQ(line->lineWidth, 2);
    EXPECT_EQ(line->strokeColor, (ui::Color{1.0, 0.4980392156862745, 0, 1}));
    ui::BezierPath across;
    across.moveTo({0, 2});
    across.lineTo({375, 2});
    EXPECT_EQ(line->path, across);
    EXPECT_EQ(line->strokeEnd, 0);
    EXPECT_EQ(line->plusWidth(), 0.01);

    // Nothing moves before the load starts.
    driver.advance(5s);
    EXPECT_EQ(line->strokeEnd, 0);
    EXPECT_TRUE(paused(*line));

    line->startLoad();
    driver.advance(29ms);
    EXPECT_EQ(line->strokeEnd, 0);
    driver.advance(1ms);
    EXPECT_EQ(line->strokeEnd, 0.01);
    for (int t = 2; t <= 79; ++t) tick();
    EXPECT_EQ(line->plusWidth(), 0.01);
    tick();  // the 80th
    EXPECT_EQ(line->strokeEnd, 0.8000000000000005);
    EXPECT_EQ(line->plusWidth(), 0.001);
    for (int t = 81; t <= 250; ++t) {
        tick();
        ASSERT_FALSE(paused(*line)) << "tick " << t;
    }
    const double waiting = line->strokeEnd;
    EXPECT_GE(waiting, 0.97);
    EXPECT_LT(waiting, 0.971);
    tick();  // the 251st: waits there
    EXPECT_TRUE(paused(*line));
    EXPECT_EQ(line->strokeEnd, waiting);
    driver.advance(60s);
    EXPECT_EQ(line->strokeEnd, waiting);
}

// Complete and removed 0.25 s after finishedLoad, whether the load had started or not; the timer
// is gone for good then, and a second startLoad keeps the 0.03 s step.
TEST_F(ProgressLineTest, FinishedLoadCompletesThenRemovesTheLine) {
    for (bool started : {true, false}) {
        SCOPED_TRACE(started ? "after startLoad" : "without startLoad");
        ui::View host({0, 0, 375, 100});
        auto line = QNWebProgressLayer::layerWithFrame({0, 0, 375, 4});
        ASSERT_TRUE(host.layer().addSublayer(line));
        std::weak_ptr<port::Timer> timer = line->timer();
        if (started) {
            line->startLoad();
            driver.advance(15ms);
            line->startLoad();  // the step is not shortened: next tick 0.03 s from here
            driver.advance(29ms);
            EXPECT_EQ(line->strokeEnd, 0);
            for (int t = 1; t <= 10; ++t) tick();
            EXPECT_NEAR(line->strokeEnd, 0.1, 1e-12);
        }
        line->finishedLoad();
        EXPECT_EQ(line->strokeEnd, 1);
        EXPECT_EQ(line->timer(), nullptr);
        EXPECT_TRUE(timer.expired());
        driver.advance(249ms);
        EXPECT_EQ(line->superlayer(), &host.layer());
        EXPECT_FALSE(line->isHidden());
        driver.advance(1ms);
        EXPECT_EQ(line->superlayer(), nullptr);
        EXPECT_TRUE(line->isHidden());
        line->startLoad();
        driver.advance(1s);
        EXPECT_EQ(line->strokeEnd, 1);
    }

    // A line dropped while creeping takes its timer with it.
    std::weak_ptr<port::Timer> timer;
    {
        auto line = QNWebProgressLayer::layerWithFrame({0, 0, 375, 4});
        timer = line->timer();
        line->startLoad();
        tick();
    }
    EXPECT_TRUE(timer.expired());
    driver.advance(1s);
}

}  // namespace
}  // namespace velto::test
