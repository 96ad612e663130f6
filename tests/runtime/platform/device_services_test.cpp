// The device, system and screen services: the system information record and the user agent for
// fixed phone and pad profiles (member order, numbers in floating form, the cut-out only when
// recorded, the orientation and language rules), battery records, and, as a page on the running
// player sees them, the navigator's texts, the parsed record, battery, clipboard, brightness,
// keep-screen-on and font loading from the game package with its refusals.
#include "runtime/platform/device_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "port/device/identifiers.h"
#include "port/ui/base/device.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/window.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/web/fs/file_system.h"
#include "tests/runtime/web/fs/fs_test_support.h"
#include "tests/support/file_io.h"
#include "tests/support/frame_driver.h"
#include "tests/support/player_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using port::BatteryState;
using port::ui::InterfaceOrientation;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

port::DeviceProfile fixedPhone() {
    port::DeviceProfile p;
    p.model = "Phone";
    p.machine = "Phone13,2";
    p.systemName = "PhoneOS";
    p.systemVersion = "14.2.1";
    p.idiom = port::UserInterfaceIdiom::Phone;
    p.screenWidth = 80;
    p.screenHeight = 60;
    p.screenScale = 1;
    return p;
}

port::DeviceProfile fixedPad() {
    port::DeviceProfile p = fixedPhone();
    p.model = "Pad";
    p.machine = "Pad8,1";
    p.systemVersion = "13.4";
    p.idiom = port::UserInterfaceIdiom::Pad;
    return p;
}

// The record as the root view leaves it on a 375 x 812 phone with a 44-point cut-out.
void recordPhoneScreen(bool cutout) {
    ScreenAdapter::setPhysicalScreenSize(375, 812);
    ScreenAdapter::setCutout(cutout, cutout ? 44 : 0);
}

std::string idfv() { return port::Identifiers::standard().identifierForVendor(); }

// The application alone, with a key window whose controller turns every way.
class SystemInfoTest : public testing::Test {
protected:
    class AnyOrientation final : public port::ui::ViewController {
    public:
        port::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
            return port::ui::OrientationMask::All;
        }
    };
    void SetUp() override {
        ASSERT_TRUE(port::AppPaths::init(home.path()));
        RuntimeOptions::clear();
        window = std::make_shared<port::ui::Window>();
        window->setRootViewController(std::make_shared<AnyOrientation>());
        window->makeKeyAndVisible();
        recordPhoneScreen(true);
    }
    void TearDown() override {
        ScreenAdapter::setCutout(false, 0);
        RuntimeOptions::clear();
        VeltoNative::forgetUserAgent();
    }

    FrameDriver driver;
    TempDir home;
    port::ScopedDeviceProfile profile{fixedPhone()};
    port::ui::ScopedApplication app;
    std::shared_ptr<port::ui::Window> window;
};

TEST_F(SystemInfoTest, RecordOfAFixedProfile) {
    EXPECT_EQ(VeltoNative::getSystemInfo(),
              R"({"brand":"Apple","model":"Phone13,2","platform":"ios","system":"PhoneOS 14.2.1",)"
              R"("orientation":"portrait","language":"zh","physicalScreen":{"width":375.0,"height":812.0},)"
              R"("cutout":{"width":0.0,"height":44.0},"idfv":")" + idfv() + R"("})");
    // Without a recorded cut-out the member is left out; the language option is taken when set.
    recordPhoneScreen(false);
    RuntimeOptions::set(option_keys::kSystemLanguage, "en");
    EXPECT_EQ(VeltoNative::getSystemInfo(),
              R"({"brand":"Apple","model":"Phone13,2","platform":"ios","system":"PhoneOS 14.2.1",)"
              R"("orientation":"portrait","language":"en","physicalScreen":{"width":375.0,"height":812.0},)"
              R"("idfv":")" + idfv() + R"("})");
    RuntimeOptions::set(option_keys::kSystemLanguage, "");
    EXPECT_NE(VeltoNative::getSystemInfo().find(R"("language":"zh")"), std::string::npos);
}

TEST_F(SystemInfoTest, OrientationFollowsTheStatusBar) {
    const struct {
        InterfaceOrientation turned;
        const char* text;
    } cases[] = {
        {InterfaceOrientation::LandscapeRight, "landscapeRight"},
        {InterfaceOrientation::LandscapeLeft, "landscapeLeft"},
        {InterfaceOrientation::PortraitUpsideDown, "portrait"},
        {InterfaceOrientation::Portrait, "portrait"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(app->rotate(c.turned)) << c.text;
        ASSERT_EQ(app->statusBarOrientation(), c.turned);
        EXPECT_NE(VeltoNative::getSystemInfo().find(std::string(R"("orientation":")") + c.text + "\""),
                  std::string::npos)
            << c.text;
    }
}

TEST_F(SystemInfoTest, UserAgentOfPhoneAndPadMadeOnce) {
    VeltoNative::forgetUserAgent();
    const std::string phone =
        "Mozilla/5.0 (Phone; CPU iPhone OS 14_2_1 like Mac OS X) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/61.0.2883.95 Mobile Safari/537.36 VeltoNative";
    EXPECT_EQ(VeltoNative::getUserAgent(), phone);
    EXPECT_EQ(VeltoNative::getPlatform(), "Phone");
    {
        port::ScopedDeviceProfile pad(fixedPad());
        const std::string padText =
            "Mozilla/5.0 (Pad; CPU OS 13_4 like Mac OS X) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/61.0.2883.95 Mobile Safari/537.36 VeltoNative";
        EXPECT_EQ(VeltoNative::makeUserAgent(), padText);
        EXPECT_EQ(VeltoNative::getPlatform(), "Pad");
        // The process keeps the text of the first call.
        EXPECT_EQ(VeltoNative::getUserAgent(), phone);
        VeltoNative::forgetUserAgent();
        EXPECT_EQ(VeltoNative::getUserAgent(), padText);
    }
}

TEST_F(SystemInfoTest, BatteryRecords) {
    port::ui::Device& device = port::ui::Device::current();
    EXPECT_FALSE(device.isBatteryMonitoringEnabled());
    const struct {
        float level;
        BatteryState state;
        const char* record;
    } cases[] = {
        {0.57f, BatteryState::Charging, R"({"level":57.0,"isCharging":true})"},
        {1.0f, BatteryState::Full, R"({"level":100.0,"isCharging":true})"},  // full counts as charging
        {0.125f, BatteryState::Unplugged, R"({"level":13.0,"isCharging":false})"},  // halves away from zero
        {0.0f, BatteryState::Charging, R"({"level":0.0,"isCharging":true})"},
        {-1.0f, BatteryState::Unknown, R"({"level":-100.0,"isCharging":false})"},
    };
    for (const auto& c : cases) {
        port::DeviceProfile::setBattery(c.level, c.state);
        EXPECT_EQ(VeltoNative::getBatteryInfo(), c.record) << c.level;
        // Monitoring stays on once asked for.
        EXPECT_TRUE(device.isBatteryMonitoringEnabled());
    }
}

// A page on the running player with the product's rows, on the fixed phone.
class DevicePageTest : public PlatformTest {
protected:
    DevicePageTest() : PlatformTest(80, 60, 1) {}
    void SetUp() override {
        PlatformTest::SetUp();
        profile.reset();
        profile.emplace(fixedPhone());
        VeltoNative::forgetUserAgent();
        services = productPageServices();
        startPlayer("<html><body></body></html>");
        tick(4);
        // The root view recorded this test's screen at its layout: the phone's record instead.
        recordPhoneScreen(true);
    }
    void TearDown() override {
        FileSystem::clearRoots();
        FileUtils::closePackages();
        PlatformTest::TearDown();
        ScreenAdapter::setCutout(false, 0);
        VeltoNative::forgetUserAgent();
    }
    std::string page(const std::string& body) { return js("(function () { " + body + " })()"); }
    // Files under the package area, relative names.
    std::vector<std::string> packageFiles() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(FileSystem::packageRoot()))
            if (e.is_regular_file()) out.push_back(e.path().lexically_relative(FileSystem::packageRoot()).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(DevicePageTest, NavigatorAndSystemInfoAsThePageSeesThem) {
    const std::string agent =
        "Mozilla/5.0 (Phone; CPU iPhone OS 14_2_1 like Mac OS X) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/61.0.2883.95 Mobile Safari/537.36 VeltoNative";
    EXPECT_EQ(js("navigator.userAgent"), agent);
    EXPECT_EQ(js("navigator.platform"), "Phone");
    EXPECT_EQ(js("navigator.appVersion"), agent.substr(agent.find('/') + 1));
    // Mode 0 hands the page the record parsed.
    EXPECT_EQ(js("typeof getSystemInfo() + ' ' + (velto_native.getSystemInfo === getSystemInfo)"), "object true");
    EXPECT_EQ(js("JSON.stringify(getSystemInfo())"),
              R"({"brand":"Apple","model":"Phone13,2","platform":"ios","system":"PhoneOS 14.2.1",)"
              R"("orientation":"portrait","language":"zh","physicalScreen":{"width":375,"height":812},)"
              R"("cutout":{"width":0,"height":44},"idfv":")" + idfv() + R"("})");
}

TEST_F(DevicePageTest, BatteryClipboardBrightnessAndKeepScreenOn) {
    port::DeviceProfile::setBattery(0.57f, BatteryState::Charging);
    EXPECT_EQ(page("var got = [];"
                   "var r = velto_native.getBatteryInfo({onSuccess: function (t) { got.push(t); }}, false);"
                   "return typeof r + ' ' + got.join('|');"),
              R"(undefined {"level":57.0,"isCharging":true})");
    // Without a callback object nothing is called and nothing throws.
    EXPECT_EQ(page("velto_native.getBatteryInfo(); velto_native.getBatteryInfo({}); return 'ok';"), "ok");
    EXPECT_TRUE(port::ui::Device::current().isBatteryMonitoringEnabled());

    // The clipboard: nothing on it reads as "", text comes back as it went.
    port::ui::Pasteboard::general().clear();
    EXPECT_EQ(page("return JSON.stringify(velto_native.getClipboardData());"), R"("")");
    EXPECT_EQ(page("return velto_native.setClipboardData('h\u00e9llo \u4e16\u754c\\n2');"), "true");
    EXPECT_EQ(port::ui::Pasteboard::general().string(), "h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C\n2");
    EXPECT_EQ(page("return velto_native.getClipboardData() === 'h\u00e9llo \u4e16\u754c\\n2';"), "true");
    port::ui::Pasteboard::general().setString("from the host");
    EXPECT_EQ(js("velto_native.getClipboardData()"), "from the host");

    // Brightness, clamped to 0.1 .. 1, read back from the screen.
    port::ui::Screen& screen = port::ui::Screen::mainScreen();
    const struct {
        const char* value;
        double brightness;
        const char* read;
    } levels[] = {{"0", 0.1, "0.1"}, {"5", 1.0, "1"}, {"0.5", 0.5, "0.5"}, {"-3", 0.1, "0.1"}, {"'x'", 0.1, "0.1"}};
    for (const auto& l : levels) {
        js(std::string("velto_native.setScreenBrightness(") + l.value + ")");
        EXPECT_DOUBLE_EQ(screen.brightness(), l.brightness) << l.value;
        EXPECT_EQ(js("velto_native.getScreenBrightness()"), l.read) << l.value;
    }

    // Keep-screen-on turns the idle timer off and on again.
    port::ui::Application& app = port::ui::Application::shared();
    EXPECT_FALSE(app.isIdleTimerDisabled());
    js("velto_native.setKeepScreenOn(true)");
    EXPECT_TRUE(app.isIdleTimerDisabled());
    js("velto_native.setKeepScreenOn(false)");
    EXPECT_FALSE(app.isIdleTimerDisabled());
    js("velto_native.setKeepScreenOn(1)");
    EXPECT_TRUE(app.isIdleTimerDisabled());
    js("velto_native.setKeepScreenOn()");
    EXPECT_FALSE(app.isIdleTimerDisabled());
}

TEST_F(DevicePageTest, GameLoadFontCopiesFontsOfThePackageOnly) {
    const std::string none = R"({"name":"","path":""})";
    auto load = [&](const std::string& path) { return js("velto_native.gameLoadFont(" + jsonQuote(path) + ")"); };
    fs_test::pythonZip(home + "/game.zip", {{"fonts/sans.ttf", readFile(kDejaVu)}, {"readme.txt", "not a font"}});
    ASSERT_TRUE(FileUtils::openPackage(home + "/game.zip"));
    // Mode 0 has no file-system roots: nothing to copy into.
    EXPECT_EQ(load("fonts/sans.ttf"), none);

    // As modes 1 and 2 run: the areas under the storage root.
    FileSystem::initRoots();
    const std::string copy = FileSystem::packageRoot() + "fonts/sans.ttf";
    EXPECT_EQ(load("fonts/sans.ttf"), JsonObject().add("name", "DejaVuSans").add("path", copy).text());
    EXPECT_EQ(readFile(copy), readFile(kDejaVu));
    // A package file that is no font is copied, and the font system names nothing.
    EXPECT_EQ(load("readme.txt"), JsonObject().add("name", "").add("path", FileSystem::packageRoot() + "readme.txt").text());

    // Refused: paths that climb, absolute paths (even to a real font), other areas, missing files.
    writeFile(FileSystem::userRoot() + "sans.ttf", readFile(kDejaVu));
    for (const std::string& path : {std::string("../fonts/sans.ttf"), std::string("fonts/../fonts/sans.ttf"),
                                    std::string("fonts/.."), kDejaVu, std::string("/fonts/sans.ttf"),
                                    std::string("user://user/sans.ttf"), std::string("fonts/missing.ttf"),
                                    std::string("")}) {
        EXPECT_EQ(load(path), none) << path;
    }
    EXPECT_EQ(packageFiles(), (std::vector<std::string>{"fonts/sans.ttf", "readme.txt"}));
}

}  // namespace
}  // namespace velto::test
