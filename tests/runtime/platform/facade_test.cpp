// The facade as a host uses it, and nothing else: the options it derives from its
// configuration, a start that acts once, pause and resume, ExternalInterface from the host to
// the script and back with the host's handler run after the frame, the mirror notifications in
// order, the window it attaches to and the network state it reports.
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/platform/facade.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using Steps = std::vector<std::string>;

using FacadeTest = FacadeHostTest;

TEST_F(FacadeTest, StartGameTurnsTheConfigurationIntoOptions) {
    struct Case {
        std::function<void(VeltoNativeConfig&)> configure;
        std::map<std::string, std::string> options;
    } cases[] = {
        {[](VeltoNativeConfig&) {},
         {{"fps.logTime", "30"}, {"nativeRender", "YES"}, {"nativeGLBatch", "NO"}, {"loadingTimeout", "0"},
          {"transparent", "0"}}},
        {[](VeltoNativeConfig& c) {
             c.setDisableNativeRender(true);  // the option states the opposite of the property
             c.setEnableGLBatch(true);
             c.setLoadingTimeout(12);  // seconds become milliseconds
             c.setFpsLogTime(5);
             c.setTransparentGameView(true);
         },
         {{"fps.logTime", "5"}, {"nativeRender", "NO"}, {"nativeGLBatch", "YES"}, {"loadingTimeout", "12000"},
          {"transparent", "1"}}},
    };
    for (const Case& c : cases) {
        RuntimeOptions::clear();
        attach();
        c.configure(facade->config());
        facade->setOption("http://host.invalid/other.html", "Entry");  // the URL argument wins
        facade->setOption("true", "logToFile");                        // host options pass through
        facade->startGame("http://localhost/index.html");
        for (const auto& [key, value] : c.options) EXPECT_EQ(RuntimeOptions::get(key, "<absent>"), value) << key;
        EXPECT_EQ(RuntimeOptions::get(option_keys::kEntry, ""), "http://localhost/index.html");
        EXPECT_EQ(RuntimeOptions::get(option_keys::kPreloadPath, ""), home + "/page");
        EXPECT_EQ(RuntimeOptions::get(option_keys::kLogToFile, ""), "true");
        facade->destroy();
        facade.reset();
    }
}

TEST_F(FacadeTest, OnlyTheFirstStartGameActs) {
    attach();
    facade->pause();  // before the start: nothing
    facade->startGame("http://localhost/index.html");
    facade->startGame("http://localhost/second.html");
    EXPECT_EQ(trace.count("memory.create"), 1u);
    EXPECT_EQ(trace.only({"network.submit"}), (Steps{"network.submit:http://localhost/index.html"}));
    EXPECT_EQ(trace.only({"fps.setEnabled"}), (Steps{"fps.setEnabled:1"}));  // showFPS defaults on
    EXPECT_EQ(RuntimeOptions::get(option_keys::kEntry, ""), "http://localhost/index.html");
    EXPECT_EQ(facade->player()->getContext()->pauseCount(), 0);
    facade->pause();
    facade->pause();
    facade->resume();
    EXPECT_FALSE(facade->player()->getContext()->running());
    facade->resume();
    EXPECT_TRUE(facade->player()->getContext()->running());
}

TEST_F(FacadeTest, ExternalInterfaceGoesToTheScriptAndBack) {
    attach();
    facade->setExternalInterface("fromGame", [this](const std::string& v) { trace.add("host.fromGame:" + v); });
    facade->callExternalInterface("echo", "too early");  // before the start: dropped
    facade->startGame("http://localhost/index.html");
    tick(2);
    trace.clear();

    facade->callExternalInterface("echo", "fromGame");
    EXPECT_EQ(trace.steps(), (Steps{"ei.calljs:echo:fromGame"}));
    tick();
    // Inside the frame the page adapter gets the message and answers; the host's handler runs
    // on the main queue after the frame (whose last step is the memory poll).
    EXPECT_EQ(trace.only({"ei.", "core.invokeCallback", "host.", "memory.lowMemory"}),
              (Steps{"ei.calljs:echo:fromGame",
                     "core.invokeCallback:{\"functionName\":\"echo\",\"value\":\"fromGame\"}",
                     "ei.callnative:fromGame:echo:fromGame", "memory.lowMemory", "host.fromGame:echo:fromGame"}));
}

TEST_F(FacadeTest, MirrorNotificationsFollowEveryOperationInOrder) {
    attach();
    facade->setExternalInterface("fromGame", [](const std::string&) {});
    facade->startGame("http://localhost/index.html");
    tick(2);
    facade->callExternalInterface("echo", "fromGame");
    tick();
    facade->destroy();
    EXPECT_EQ(trace.only({"ei."}),
              (Steps{"ei.add:fromGame", "ei.calljs:echo:fromGame", "ei.callnative:fromGame:echo:fromGame", "ei.reset:"}));
}

TEST_F(FacadeTest, AttachesToTheControllersWindowOrMakesOne) {
    // No window in the application: the facade makes a key, visible one for the controller.
    attach();
    ASSERT_TRUE(facade->window());
    EXPECT_TRUE(facade->window()->isKeyWindow());
    EXPECT_EQ(facade->window()->rootViewController(), controller);
    EXPECT_TRUE(port::ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(facade->getRootViewController(), controller);
    EXPECT_EQ(facade->player()->getViewController(), controller.get());
    facade->destroy();
    facade.reset();

    // A controller whose view is already in a window: that window, its root left alone.
    auto hostRoot = std::make_shared<port::ui::ViewController>();
    window = std::make_shared<port::ui::Window>();
    window->setRootViewController(hostRoot);
    window->makeKeyAndVisible();
    auto child = std::make_shared<port::ui::ViewController>();
    hostRoot->view()->addSubview(child->view());
    facade = std::make_unique<VeltoNativeIOS>();
    EXPECT_TRUE(facade->initWithViewController(child));
    EXPECT_EQ(facade->window(), nullptr);
    EXPECT_EQ(window->rootViewController(), hostRoot);
    EXPECT_EQ(port::ui::Application::shared().windows().size(), 1u);
}

TEST_F(FacadeTest, ReportsTheNetworkState) {
    attach();
    reachability.setFlags(port::kReachabilityReachable);
    driver.runDue();
    EXPECT_EQ(facade->getNetworkState(), "ReachableViaWiFi");
    std::vector<std::string> heard;
    facade->setNetworkStatusChangeCallback([&](const std::string& s) { heard.push_back(s); });
    reachability.setFlags(port::kReachabilityReachable | port::kReachabilityIsWWAN);
    driver.runDue();
    reachability.setFlags(0);
    driver.runDue();
    EXPECT_EQ(heard, (Steps{"ReachableViaWWAN", "NotReachable"}));
    EXPECT_EQ(facade->getRuntimeVersion(), "1.1.2");
    EXPECT_EQ(VeltoNativePlayer_ios::getRuntimeVersion(1), "24082931");
    facade->destroy();
    EXPECT_EQ(facade->getNetworkState(), "");
}

}  // namespace
}  // namespace velto::test
