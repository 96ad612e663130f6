/*
 * Builds the surroundings a player needs in a test and takes them down again. SetUp puts a device
 * profile, an application, recording services and a frame sink in place; makePlayer or startPlayer
 * then puts the player in a window. The recording services, the sink and the notification observer
 * write to one trace, so a test can check the order of events across them.
 */
#include "tests/support/player_fixture.h"

#include <filesystem>
#include <fstream>

#include "port/device/app_paths.h"
#include "runtime/context/native_table.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/web/http/reachability.h"
#include "tests/support/context_fixture.h"

namespace velto::test {

void RecordingSink::present(port::Frame frame) {
    ++count;
    trace_.add("present");
    last = std::move(frame);
}

std::string RecordingSink::rgb(int x, int y) const {
    if (x < 0 || y < 0 || x >= last.width || y >= last.height || last.rgba.empty()) return "none";
    // Rows are packed with four bytes a pixel: at width 10, pixel (3, 2) starts at byte (2 * 10 +
    // 3) * 4 = 92. Alpha is left out of the text.
    const uint8_t* p = &last.rgba[(size_t(y) * last.width + x) * 4];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

PlatformTest::PlatformTest(double width, double height, double scale)
    : width_(width), height_(height), scale_(scale) {}

void PlatformTest::SetUp() {
    home = homeDir.path();
    ASSERT_TRUE(port::AppPaths::init(home));
    port::DeviceProfile p;
    p.screenWidth = width_;
    p.screenHeight = height_;
    p.screenScale = scale_;
    profile.emplace(p);
    app.emplace();
    port::ui::Screen::mainScreen().reset();
    port::ReachabilityProvider::install(&reachability);
    RuntimeOptions::clear();
    ExternalInterface::reset();
    services = recordingServices(trace, hooks);
    mirror = port::NotificationCenter::defaultCenter().addObserver(
        "VeltoExCall2017N2", [this](const port::Notification& n) {
            // An op "call" with name "ready" and value "1" is traced as "ei.call:ready:1"; with an
            // empty value it is "ei.call:ready".
            const std::string value = n.userInfo["value"].asString();
            trace.add("ei." + n.userInfo["op"].asString() + ":" + n.userInfo["name"].asString() +
                      (value.empty() ? "" : ":" + value));
        });
    sink = std::make_shared<RecordingSink>(trace);
}

void PlatformTest::TearDown() {
    if (player) player->destroy();
    player.reset();
    // Catches an instance that a test obtained without makePlayer, so that it does not reach the
    // next test.
    if (auto leftover = VeltoNativePlayer_ios::instanceIfExists()) leftover->destroy();
    window.reset();
    controller.reset();
    // The observer captures this, so it must be gone before the fixture is; removed after the
    // players' destroy(), it still traces what they post there.
    port::NotificationCenter::defaultCenter().removeObserver(mirror);
    ExternalInterface::reset();
    services = RuntimeServices{};
    RuntimeOptions::clear();
    NetworkReachability::destroy();
    port::ReachabilityProvider::install(nullptr);
    // What is due runs while app and profile still exist.
    driver.runDue();
    app.reset();
    profile.reset();
}

std::string PlatformTest::writePage() {
    std::filesystem::create_directories(home + "/page");
    std::ofstream(home + "/page/index.html") << "<html><body></body></html>";
    return home + "/page";
}

void PlatformTest::setEntryOptions() {
    RuntimeOptions::set(option_keys::kPreloadPath, writePage());
    RuntimeOptions::set(option_keys::kEntry, "http://localhost/index.html");
    RuntimeOptions::set(option_keys::kNativeRender, "YES");
}

void PlatformTest::makePlayer() {
    player = VeltoNativePlayer_ios::getInstance(services);
    controller = std::make_shared<port::ui::ViewController>();
    controller->setView(player->rtRootView());
    window = std::make_shared<port::ui::Window>(port::ui::Screen::mainScreen().bounds());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    player->initWithViewController(controller);
    player->eaglView()->eaglLayer().setFrameSink(sink);
}

void PlatformTest::layout() { port::ui::Application::shared().layoutIfNeeded(); }

// Starts from the recording table and swaps in the product's script, canvas host, DOM parser and
// touch system, so a page runs on those four while the other recorded services keep tracing.
RuntimeServices PlatformTest::productPageServices() {
    RuntimeServices table = recordingServices(trace, hooks);
    NativeTable::addTo(table);
    const RuntimeServices product = VeltoNativePlayer_ios::productServices();
    table.script = product.script;
    table.canvasHost = product.canvasHost;
    table.domParser = product.domParser;
    table.touchSystem = product.touchSystem;
    return table;
}

void PlatformTest::startPlayer(const std::string& html) {
    setEntryOptions();
    // Must follow setEntryOptions, whose writePage() writes the blank page to the same file and
    // would overwrite html.
    if (!html.empty()) std::ofstream(home + "/page/index.html") << html;
    makePlayer();
    player->start();
    player->startMainLoop();
    layout();
}

std::string PlatformTest::js(const std::string& expression) { return scriptValue(context(), expression); }

}  // namespace velto::test
