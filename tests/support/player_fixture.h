#pragma once
// The player on recording services, as the platform runs it: a launched application, a window
// whose root controller shows the player's root view, a simulated screen and reachability, the
// virtual clock, and a page served from a local folder. Every service step, the frame sink's
// presents, the mirror notifications and the host's handlers land in one trace.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "port/device/device_profile.h"
#include "port/dispatch/notification_center.h"
#include "port/gl/frame_sink.h"
#include "port/net/reachability.h"
#include "port/ui/core/application.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"
#include "runtime/platform/facade.h"
#include "runtime/platform/game_view.h"
#include "runtime/platform/platform_context.h"
#include "runtime/platform/player.h"
#include "runtime/platform/root_view.h"
#include "tests/support/frame_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_services.h"
#include "tests/support/temp_dir.h"

namespace velto::test {

// A pixel read back from a shown frame, each channel 0 to 255.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Frames as the display shows them; each present is a trace step.
class RecordingSink final : public port::FrameSink {
public:
    explicit RecordingSink(Trace& trace) : trace_(trace) {}
    void present(port::Frame frame) override;
    // "r,g,b" of the last frame at a view pixel ("none" outside it or before any frame).
    std::string rgb(int x, int y) const;
    port::Frame last;
    int count = 0;

private:
    Trace& trace_;
};

class PlatformTest : public testing::Test {
protected:
    // screen: points and scale of the simulated phone.
    explicit PlatformTest(double width = 16, double height = 12, double scale = 1);
    void SetUp() override;
    void TearDown() override;

    // The page the runtime starts on (a local folder answers "http://localhost/index.html").
    std::string writePage();
    // Options as the facade gives them, without a facade.
    void setEntryOptions();
    // Makes the player and shows its root view in a window (laid out).
    void makePlayer();
    // A rendered layout pass (the game view attaches its drawable in it).
    void layout();
    // Recording services with the velto_native rows and the product's script classes, canvases'
    // host, DOM parser and touch system: what a page's scripts and touches reach (a test adds
    // the product's other services it needs).
    RuntimeServices productPageServices();
    // The usual way up: the entry options (and html as the entry page, when given), the player
    // made and started with its main loop running, and a layout pass. The page arrives on ticks.
    void startPlayer(const std::string& html = "");
    // The string form of a script expression's value ("<exception: ...>" when it throws,
    // "<no engine>" before the context has one).
    std::string js(const std::string& expression);
    iOSNativeContext* context() const { return player ? player->getContext() : nullptr; }
    // One display refresh (the ticker's tick, when it runs).
    void tick(int n = 1) { driver.step(n); }

    FrameDriver driver;
    LogCapture log;
    Trace trace;
    RecordingHooks hooks;
    TempDir homeDir;  // the test's own home folder
    std::string home;
    std::optional<port::ScopedDeviceProfile> profile;
    std::optional<port::ui::ScopedApplication> app;
    port::SimulatedReachabilityProvider reachability;
    // The table makePlayer and attach hand the player (recording services unless a test
    // replaces it before).
    RuntimeServices services;
    std::shared_ptr<VeltoNativePlayer_ios> player;
    std::shared_ptr<port::ui::Window> window;
    std::shared_ptr<port::ui::ViewController> controller;
    std::shared_ptr<RecordingSink> sink;
    port::NotificationCenter::Token mirror = 0;

private:
    double width_, height_, scale_;
};

// A host that uses the facade: the facade's view in a controller, frames to the test's sink.
class FacadeHostTest : public PlatformTest {
protected:
    using PlatformTest::PlatformTest;
    void TearDown() override {
        if (facade) facade->destroy();
        facade.reset();
        PlatformTest::TearDown();
    }
    // A host's usual steps up to the start.
    void attach() {
        facade = std::make_unique<VeltoNativeIOS>(services);
        facade->config().setPreloadPath(writePage());
        root = facade->createEAGLView();
        controller = std::make_shared<port::ui::ViewController>();
        controller->setView(root);
        facade->initWithViewController(controller);
        root->getGLView()->eaglLayer().setFrameSink(sink);
    }
    std::unique_ptr<VeltoNativeIOS> facade;
    std::shared_ptr<VeltoRTRootView> root;
};

}  // namespace velto::test
