// The game view, the root view, the ticker and the context scope: frames on simulated screens
// with and without the cut-out, "onResize" only when both sides change, touches, the keyboard
// offset, the console button, the ticker's intervals and the host's GL context kept across every
// entry into the runtime.
#include <EGL/egl.h>

#include "port/gl/context.h"
#include "port/ui/core/touch.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/platform/render_ticker.h"
#include "runtime/render/gl/screen_adapter.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using Steps = std::vector<std::string>;
using port::ui::InterfaceOrientation;
using port::ui::Rect;

// A phone with a cut-out, 375 x 812 points; the views only, no runtime attached.
class CutoutScreenTest : public PlatformTest {
protected:
    CutoutScreenTest() : PlatformTest(375, 812, 3) {}
};

TEST_F(CutoutScreenTest, GameViewFramesFollowTheSafeArea) {
    struct Case {
        InterfaceOrientation orientation;
        bool useCutout;
        Rect container;
    } cases[] = {
        {InterfaceOrientation::Portrait, false, {0, 44, 375, 768}},  // below the cut-out
        {InterfaceOrientation::Portrait, true, {0, 0, 375, 812}},
        {InterfaceOrientation::LandscapeRight, false, {44, 0, 768, 375}},  // cut-out on the left
        {InterfaceOrientation::LandscapeLeft, false, {0, 0, 768, 375}},   // cut-out on the right
        {InterfaceOrientation::LandscapeLeft, true, {0, 0, 812, 375}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << port::ui::orientationName(c.orientation) << " cut-out "
                                        << c.useCutout);
        app.emplace();
        port::ui::Application::shared().setStatusBarHidden(true);
        port::ui::Screen::mainScreen().simulateCutout();
        ScreenAdapter::setCutout(false, 0);
        auto root = std::make_shared<VeltoRTRootView>();
        auto holder = std::make_shared<port::ui::ViewController>();
        holder->setView(root);
        auto win = std::make_shared<port::ui::Window>();
        win->setRootViewController(holder);
        win->makeKeyAndVisible();
        root->setNotch(c.useCutout);
        port::ui::Application::shared().rotate(c.orientation);
        layout();
        EXPECT_EQ(root->containerView()->frame(), c.container);
        EXPECT_EQ(root->getGLView()->frame(), Rect(0, 0, c.container.width(), c.container.height()));
        EXPECT_EQ(ScreenAdapter::hasCutout(), c.useCutout);
        if (c.useCutout) {
            EXPECT_EQ(ScreenAdapter::getCutoutHeight(), 44.0f);
        }
    }
}

class ViewsTest : public PlatformTest {
protected:
    ViewsTest() : PlatformTest(320, 240, 1) {}
    void SetUp() override {
        PlatformTest::SetUp();
        startPlayer();
        tick(2);
        trace.frames = false;
        trace.clear();
    }
};

TEST_F(ViewsTest, OnResizeOnlyWhenBothSidesChange) {
    struct Case {
        Rect frame;
        const char* resize;  // "" for none
        int innerWidth, innerHeight;
    } cases[] = {
        {{0, 0, 12, 16}, "core.onResize:12x16", 12, 16},  // a turn: both sides change
        {{0, 0, 12, 20}, "", 12, 16},                     // one side: nothing
        {{0, 0, 30, 20}, "", 12, 16},
        {{0, 0, 16.5, 12.5}, "core.onResize:16x12", 16, 12},  // whole points
    };
    auto view = player->eaglView();
    for (const Case& c : cases) {
        SCOPED_TRACE(port::ui::toString(c.frame));
        trace.clear();
        view->setFrame(c.frame);
        EXPECT_EQ(trace.only({"core.onResize"}), c.resize[0] ? Steps{c.resize} : Steps{});
        EXPECT_EQ(ScreenAdapter::getWindowInnerWidth(), c.innerWidth);
        EXPECT_EQ(ScreenAdapter::getWindowInnerHeight(), c.innerHeight);
    }
}

TEST_F(ViewsTest, TheTickerFollowsItsIntervalAndTheApplicationsState) {
    trace.frames = true;
    auto updates = [&](int refreshes) {
        trace.clear();
        tick(refreshes);
        return trace.count("timers.update");
    };
    EXPECT_EQ(updates(6), 6u);
    player->setAnimationInterval(1.0 / 30);
    EXPECT_EQ(player->getDirectorCaller()->interval(), 2);
    EXPECT_EQ(updates(6), 3u);
    player->setAnimationInterval(0.02);  // whole part of 1.2
    EXPECT_EQ(player->getDirectorCaller()->interval(), 1);
    EXPECT_EQ(updates(6), 6u);

    // Inactive: ticks neither update nor reload.
    port::ui::Application::shared().resignActive();
    const uint32_t frames = context()->frameCount();
    context()->requestReload("");
    EXPECT_EQ(updates(6), 0u);
    EXPECT_FALSE(trace.has("scriptEngine.shutdown"));
    EXPECT_EQ(context()->frameCount(), frames);
    port::ui::Application::shared().becomeActive();
    tick();
    EXPECT_TRUE(trace.has("scriptEngine.shutdown"));  // the reload, at the first active tick
}

TEST_F(ViewsTest, TouchesReachTheTouchSystemAfterEditingEnds) {
    port::ui::TouchInjector finger(window.get());
    finger.tap({4, 4});
    driver.runDue();
    EXPECT_EQ(trace.only({"touch.", "textInput.exitEditing"}),
              (Steps{"textInput.exitEditing", "touch.began:1@1", "touch.ended:1@1"}));
    player->stop(true);
    trace.clear();
    finger.tap({4, 4});
    driver.runDue();
    EXPECT_EQ(trace.only({"touch."}), Steps{});  // no context: dropped
}

TEST_F(ViewsTest, GoingToTheBackgroundCancelsTheTouches) {
    port::ui::Application::shared().enterBackground();
    EXPECT_EQ(trace.only({"touch."}), (Steps{"touch.cancelAll"}));
    // A reload starts again: still one observer.
    context()->requestReload("");
    port::ui::Application::shared().enterForeground();
    tick();
    trace.clear();
    port::ui::Application::shared().enterBackground();
    EXPECT_EQ(trace.only({"touch.cancelAll"}), (Steps{"touch.cancelAll"}));
}

TEST_F(ViewsTest, TheContainerMovesOverTheKeyboard) {
    auto root = player->rtRootView();
    const Rect home = root->containerView()->frame();
    player->offsetForKeyBoard(-5, true);  // the editor's bottom is 5 points below the keyboard
    EXPECT_EQ(root->containerView()->frame(), home.offsetBy(0, -5));
    player->offsetForKeyBoard(3, true);
    EXPECT_EQ(root->containerView()->frame(), home);
    player->offsetForKeyBoard(-5, false);
    EXPECT_EQ(root->containerView()->frame(), home);
}

TEST_F(ViewsTest, TheConsoleButtonShowsTheHostsConsole) {
    auto console = std::make_shared<port::ui::View>();
    player->setJSConsoleView(console);
    RuntimeOptions::set(option_keys::kJsConsole, "true");
    player->stop(false);
    player->start();
    auto root = player->rtRootView();
    ASSERT_NE(root->jsConsoleButton(), nullptr);
    EXPECT_TRUE(console->isHidden());
    EXPECT_EQ(console->frame(), root->bounds());
    const Rect b = root->jsConsoleButton()->frame();
    EXPECT_EQ(b.maxX(), root->bounds().width() - 25);  // in the corner
    port::ui::TouchInjector finger(window.get());
    finger.tap({b.midX(), b.midY()});
    driver.runDue();
    EXPECT_FALSE(console->isHidden());
}

TEST_F(ViewsTest, ARotatedCanvasRefitsTheViewToTheOtherAspect) {
    context()->adjustViewFrame(0, 0);
    // 320 x 240 points: the view keeps the height and takes the other orientation's aspect.
    EXPECT_EQ(controller->view()->frame(), Rect(70, 0, 180, 240));
}

// The host's own GL context is current again whenever the runtime hands control back.
class ContextScopeTest : public PlatformTest {};

TEST_F(ContextScopeTest, TheHostsContextIsRestoredAfterEveryEntry) {
    // The host's contexts: one made with EGL directly, and one of port/gl.
    auto probe = port::EglContext::create();
    ASSERT_TRUE(probe);
    ASSERT_TRUE(port::EglContext::makeCurrent(probe));
    EGLDisplay display = eglGetCurrentDisplay();
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    eglChooseConfig(display, configAttributes, &config, 1, &found);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext host = eglCreateContext(display, found ? config : EGLConfig(nullptr), EGL_NO_CONTEXT, contextAttributes);
    ASSERT_NE(host, EGL_NO_CONTEXT);
    ASSERT_TRUE(port::EglContext::makeCurrent(nullptr));
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, host));

    setEntryOptions();
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"create", [&] { makePlayer(); }},
        {"start", [&] {
             player->start();
             player->startMainLoop();
         }},
        {"layout", [&] { layout(); }},
        {"tick", [&] { tick(2); }},
        {"pause", [&] { player->pause(); }},
        {"resume", [&] { player->resume(); }},
        {"reload", [&] {
             context()->requestReload("");
             tick();
             layout();
             tick();
         }},
        {"destroy", [&] { player->destroy(); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_EQ(eglGetCurrentContext(), host) << "after " << name;
    }

    // A host context of port/gl is put back the same way.
    ASSERT_TRUE(port::EglContext::makeCurrent(probe));
    player = VeltoNativePlayer_ios::getInstance(services);
    EXPECT_EQ(port::EglContext::current(), probe.get());
    player->start();
    EXPECT_EQ(port::EglContext::current(), probe.get());
    player->destroy();
    EXPECT_EQ(port::EglContext::current(), probe.get());
    EXPECT_EQ(eglGetCurrentContext() == host, false);

    port::EglContext::makeCurrent(nullptr);
    eglDestroyContext(display, host);
}

}  // namespace
}  // namespace velto::test
