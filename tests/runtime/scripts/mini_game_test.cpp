// Mini-game packages started through the facade in modes 1 and 2, on the real built-in scripts,
// engine, file system areas, touches and GL: the host side of the adapter's protocol is the
// test's, registered on the facade and answering with callExternalInterface.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "port/gl/png.h"
#include "port/ui/core/touch.h"
#include "runtime/context/native_table.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/web/fs/file_system.h"
#include "tests/runtime/web/fs/fs_test_support.h"
#include "tests/support/context_fixture.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using Texts = std::vector<std::string>;

class MiniGameTest : public FacadeHostTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        FileSystem::clearRoots();
        RuntimeServices table = productPageServices();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        table.webgl = product.webgl;
        table.canvas2d = product.canvas2d;
        table.initFileSystemRoots = product.initFileSystemRoots;
        // Opening the package named by "Entry" is the launch configuration's first step; where
        // the product table has none yet, the test opens it.
        table.launchConfiguration = product.launchConfiguration ? product.launchConfiguration : [](NativeContext*) {
            FileUtils::openPackage(RuntimeOptions::get(option_keys::kEntry, ""));
        };
        services = table;
    }
    void TearDown() override {
        FacadeHostTest::TearDown();
        FileUtils::closePackages();
        FileSystem::clearRoots();
    }

    // The host's side: every protocol message the game sends, as "name value".
    void listen() {
        for (const char* name : {"RTObjCreate", "RTObjMsg", "RTObjDestroy", "RTGlobalCallback", "exitRuntime"}) {
            facade->setExternalInterface(name, [this, n = std::string(name)](const std::string& value) {
                received.push_back(n + " " + value);
            });
        }
    }
    // A package of these files (and a game.json), started through the facade in mode 1, or in
    // mode 2, where its index.html is the entry page.
    void startPackage(const fs_test::Entries& files, bool glBatch = false, int mode = 1) {
        fs_test::Entries entries = files;
        entries.push_back({"game.json", R"({"deviceOrientation": "portrait"})"});
        const std::string zip = home + "/game.zip";
        fs_test::pythonZip(zip, entries);
        attach();
        listen();
        facade->config().setEnableGLBatch(glBatch);
        facade->setOption(std::to_string(mode), option_keys::kRuntimeMode);
        facade->startGame(zip);
        layout();
        tick(4);
    }
    // The facade's player, not the fixture's own.
    std::string js(const std::string& expression) {
        return scriptValue(facade && facade->player() ? facade->player()->getContext() : nullptr, expression);
    }
    std::string takeLog() { return js("log.splice(0).join(' ')"); }
    Texts takeReceived() { return std::exchange(received, {}); }
    // The RGB of the last presented frame at a view pixel.
    std::string pixel(int x, int y) { return sink->rgb(x, y); }

    Texts received;
};

constexpr const char* kHostGame = R"JS(
var log = GameGlobal.log = [];
function note(label) { return function (r) { log.push(label + ':' + r.errMsg); }; }
log.push('native:' + typeof velto_native + ' custom:' + typeof wx.customPromise + ' user:' + wx.env.USER_DATA_PATH);
wx.onShow(function () { log.push('show'); });
wx.showToast({ title: 'hi', success: note('success'), fail: note('fail'), complete: note('complete') });
wx.showModal({ title: 'q', success: note('success'), fail: note('fail'), complete: note('complete') });
var video = wx.createRewardedVideoAd({ adUnitId: 'v' });
video.show().then(null, function (e) { log.push('video:' + e.errMsg); });
var banner = wx.createBannerAd({ adUnitId: 'b', style: { left: 1 } });
banner.show().then(function () { log.push('banner shown'); }, function (e) { log.push('banner:' + e.errMsg); });
GameGlobal.exit = function () { wx.exitMiniProgram({ success: note('exit') }); };
)JS";

TEST_F(MiniGameTest, TheHostProtocolOfAMode1Game) {
    startPackage({{"game.js", kHostGame}});
    EXPECT_EQ(js("typeof velto_native"), "undefined");
    EXPECT_EQ(takeLog(), "native:undefined custom:undefined user:user://user show "
                         "video:no advertisement data available, please invoke load()");
    EXPECT_EQ(takeReceived(), (Texts{
        R"(RTObjCreate {"type":"ShowToast@","obj":1,"data":{"title":"hi"}})",
        R"(RTObjCreate {"type":"ShowModal@","obj":2,"data":{"title":"q"}})",
        R"(RTObjCreate {"type":"RewardedVideoAd","obj":3,"data":{"adUnitId":"v"}})",
        R"(RTObjMsg {"obj":3,"cmd":"load","data":{}})",
        R"(RTObjCreate {"type":"BannerAd","obj":4,"data":{"adUnitId":"b","style":{"left":1,"top":0,"width":0,"height":0}}})",
    }));

    // Success and failure each end in complete and one destroy; a late answer is ignored.
    facade->callExternalInterface("RTObjMsg", R"({"obj":1,"cmd":"success","data":{}})");
    facade->callExternalInterface("RTObjMsg", R"({"obj":2,"cmd":"fail","data":{"errMsg":"showModal:fail cancel"}})");
    facade->callExternalInterface("RTObjMsg", R"({"obj":1,"cmd":"fail","data":{}})");
    // The banner's error rejects its waiting show.
    facade->callExternalInterface("RTObjMsg", R"({"obj":4,"cmd":"_error","data":{"errMsg":"no fill"}})");
    // A global event with an id and no handlers is answered with an empty list.
    facade->callExternalInterface("RTGlobalEvent", R"({"cmd":"shareAppMessage","data":{},"id":5})");
    tick(3);
    EXPECT_EQ(takeLog(), "success:showToast:ok complete:showToast:ok fail:showModal:fail cancel "
                         "complete:showModal:fail cancel banner:no fill");
    EXPECT_EQ(takeReceived(), (Texts{
        R"(RTObjDestroy {"obj":1})",
        R"(RTObjDestroy {"obj":2})",
        R"(RTGlobalCallback {"cmd":"shareAppMessage","id":5,"ret":[]})",
    }));

    // Every function of wx is read-only after the launch (wx.request among them where the
    // build has it): assigning one logs and changes nothing.
    log.clear();
    const std::string names = js("Object.keys(wx).filter(function (k) { return typeof wx[k] === 'function'; }).join()");
    EXPECT_NE(names.find("login"), std::string::npos);
    EXPECT_EQ(js("Object.keys(wx).filter(function (k) { var f = wx[k]; if (typeof f !== 'function') return false;"
                 " wx[k] = null; return wx[k] !== f; }).join()"), "");
    Texts expected;
    for (size_t at = 0; at <= names.size();) {
        const size_t end = std::min(names.find(',', at), names.size());
        expected.push_back("try to set readonly " + names.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(log.texts("JS:ERROR"), expected);

    // The game closes the runtime: its success first, then the host's message.
    js("exit()");
    tick(3);
    EXPECT_EQ(takeLog(), "exit:exitMiniProgram:ok");
    EXPECT_EQ(takeReceived(), Texts{"exitRuntime "});
}

TEST_F(MiniGameTest, ModulesOfAPackage) {
    startPackage({
        {"game.js", R"JS(
          var log = GameGlobal.log = [];
          var a = require('./lib/a.js');
          log.push('cycle:' + a.bSaw);
          log.push('root:' + require('/lib/b').name);
          log.push('up:' + require('lib/deep/c').up);
          try { require('./missing'); log.push('no throw'); } catch (e) { log.push(e.message); }
        )JS"},
        {"lib/a.js", "exports.early = 'partial'; exports.bSaw = require('./b').sawA; exports.done = true;"},
        {"lib/b.js", "var a = require('./a'); exports.sawA = a.early + '/' + a.done; exports.name = 'b';"},
        {"lib/deep/c.js", "module.exports = { up: require('../../lib/b').name + require('../b').name };"},
    });
    EXPECT_EQ(takeLog(), "cycle:partial/undefined root:b up:bb module \"missing.js\" is not defined");
    // The missing module was reported to its caller only.
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("JS Error"), std::string::npos) << line.text;
}

TEST_F(MiniGameTest, TouchesAtWindowPointsBecomeGlobalTouchEvents) {
    startPackage({{"game.js", R"JS(
      var log = GameGlobal.log = [];
      function note(e) {
        log.push(e.type + '[' + e.touches.map(function (t) { return t.identifier; }).join(',') + '|' +
                 e.changedTouches.map(function (t) { return t.identifier + '@' + t.clientX + ',' + t.clientY; }).join(' ') + ']');
      }
      wx.onTouchStart(note); wx.onTouchMove(note); wx.onTouchEnd(note);
    )JS"}});
    port::ui::TouchInjector fingers(window.get());
    fingers.down(0, {10, 8});
    fingers.down(1, {3, 4});
    tick();
    fingers.move(0, {11, 9});
    tick();
    fingers.up(1, {3, 4});
    tick();
    fingers.up(0, {11, 9});
    tick();
    EXPECT_EQ(takeLog(), "touchStart[0|0@10,8] touchStart[0,1|1@3,4] touchMove[0,1|0@11,9] "
                         "touchEnd[0|1@3,4] touchEnd[|0@11,9]");
}

struct DrawCase {
    const char* name;
    bool glBatch;
    const char* draw;
};

class MiniGameDrawTest : public MiniGameTest, public testing::WithParamInterface<DrawCase> {};

TEST_P(MiniGameDrawTest, TheMainCanvasReachesThePresentedFrame) {
    const DrawCase& c = GetParam();
    startPackage({{"game.js", std::string("var canvas = GameGlobal.canvas = wx.createCanvas();\n") + c.draw}}, c.glBatch);
    tick(3);
    EXPECT_EQ(js("canvas.width + 'x' + canvas.height"), "16x12");
    EXPECT_EQ(pixel(2, 2), "255,0,0");
    EXPECT_EQ(pixel(13, 10), "255,0,0");
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, MiniGameDrawTest,
    testing::Values(
        DrawCase{"webgl", false, R"JS(
          var gl = canvas.getContext('webgl');
          requestAnimationFrame(function frame() {
            gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); requestAnimationFrame(frame);
          });)JS"},
        DrawCase{"webglBatched", true, R"JS(
          var gl = canvas.getContext('webgl');
          requestAnimationFrame(function frame() {
            gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); requestAnimationFrame(frame);
          });)JS"},
        DrawCase{"canvas2d", false, R"JS(
          var ctx = canvas.getContext('2d');
          ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, canvas.width, canvas.height);)JS"}),
    [](const testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// canvas.toTempFilePath in both modes: a PNG in the temporary area that decodes to the canvas's
// pixels (straight alpha), the options read as the page adapter's rules say (0 or missing takes
// the default: the origin, the canvas's size, also for the destination size, to which the
// rectangle is scaled; "jpg" a JPEG), and a canvas with nothing to read fails instead of
// reporting a file that is not there.
constexpr const char* kExportGame = R"JS(
var canvas = wx.createCanvas();
var ctx = canvas.getContext('2d');
ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 8, 6);
ctx.fillStyle = '#00ff00'; ctx.fillRect(8, 0, 8, 6);
ctx.fillStyle = '#0000ff'; ctx.fillRect(0, 6, 8, 6);
ctx.fillStyle = 'rgba(255, 255, 0, 0.5)'; ctx.fillRect(8, 6, 8, 6);
var global = typeof GameGlobal === 'object' ? GameGlobal : window;
var results = global.results = {};
function exportAs(name, options) {
  options.success = function (r) { results[name] = r.errMsg + ' ' + r.tempFilePath; };
  options.fail = function (r) { results[name] = r.errMsg; };
  canvas.toTempFilePath(options);
}
exportAs('whole', {});
exportAs('green', { x: 8, y: 0, width: 8, height: 6, destWidth: 16, destHeight: 12 });
exportAs('zeros', { x: 0, y: 0, width: 0, height: 0, destWidth: 0 });
exportAs('jpeg', { fileType: 'jpg', quality: 0.8 });
wx.createCanvas().toTempFilePath({ fail: function (r) { results.blank = r.errMsg; } });
global.sync = canvas.toTempFilePathSync({ width: 8, height: 6 });
)JS";

class MiniGameExportTest : public MiniGameTest, public testing::WithParamInterface<int> {};

TEST_P(MiniGameExportTest, CanvasToTempFilePathWritesTheCanvasPixels) {
    const int mode = GetParam();
    if (mode == 1) {
        startPackage({{"game.js", kExportGame}}, false, 1);
    } else {
        startPackage({{"index.html", std::string("<html><body><script>") + kExportGame + "</script></body></html>"}},
                     false, 2);
    }
    tick(2);
    // A result "canvasToTempFilePath:ok PATH": the decoded file, or why there is none.
    auto exported = [&](const std::string& name) -> std::optional<port::png::Image> {
        const std::string result = js("results." + name);
        const std::string ok = "canvasToTempFilePath:ok ";
        if (result.rfind(ok, 0) != 0) {
            ADD_FAILURE() << name << ": " << result;
            return std::nullopt;
        }
        const std::string path = result.substr(ok.size());
        EXPECT_EQ(path.rfind("user://tmp/", 0), 0u) << path;
        std::string error;
        auto image = port::png::read(FileSystem::resolvePath(path).realPath, &error);
        EXPECT_TRUE(image) << name << ": " << error;
        return image;
    };
    auto rgba = [](const port::png::Image& image, int x, int y) {
        const uint8_t* p = &image.rgba[size_t(y * image.width + x) * 4];
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
    };
    for (const std::string name : {"whole", "zeros"}) {
        SCOPED_TRACE(name);
        const auto whole = exported(name);
        ASSERT_TRUE(whole);
        ASSERT_EQ(whole->width, 16);
        ASSERT_EQ(whole->height, 12);
        EXPECT_EQ(rgba(*whole, 1, 1), "255,0,0,255");
        EXPECT_EQ(rgba(*whole, 14, 1), "0,255,0,255");
        EXPECT_EQ(rgba(*whole, 1, 10), "0,0,255,255");
        // Half-transparent yellow, straight: 127 of alpha and the full colour (within rounding).
        const uint8_t* y = &whole->rgba[size_t(10 * 16 + 14) * 4];
        EXPECT_GE(y[0], 253);
        EXPECT_GE(y[1], 253);
        EXPECT_EQ(y[2], 0);
        EXPECT_NEAR(y[3], 127, 1);
    }
    const auto green = exported("green");
    ASSERT_TRUE(green);
    ASSERT_EQ(green->width, 16);
    ASSERT_EQ(green->height, 12);
    for (int y = 0; y < 12; y += 3)
        for (int x = 0; x < 16; x += 3) EXPECT_EQ(rgba(*green, x, y), "0,255,0,255") << x << ", " << y;
    const std::string jpeg = js("results.jpeg");
    EXPECT_EQ(jpeg.rfind("canvasToTempFilePath:ok user://tmp/", 0), 0u) << jpeg;
    EXPECT_EQ(jpeg.substr(jpeg.size() - 4), ".jpg");
    EXPECT_EQ(js("results.blank"), "canvasToTempFilePath:fail");
    const std::string sync = js("sync");
    ASSERT_EQ(sync.rfind("user://tmp/", 0), 0u) << sync;
    // The red quarter, scaled to the canvas's size (the destination's default).
    const auto quarter = port::png::read(FileSystem::resolvePath(sync).realPath);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(quarter->width, 16);
    EXPECT_EQ(quarter->height, 12);
    EXPECT_EQ(rgba(*quarter, 0, 0), "255,0,0,255");
    EXPECT_EQ(rgba(*quarter, 15, 11), "255,0,0,255");
}

INSTANTIATE_TEST_SUITE_P(Modes, MiniGameExportTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) { return "Mode" + std::to_string(info.param); });

TEST_F(MiniGameTest, InMode2ThePageAndWxRunSideBySide) {
    startPackage({{"index.html", R"HTML(<html><body><script>

      var log = [];
      log.push('page:' + typeof document + ' wx:' + typeof wx + ' native:' + typeof velto_native);
      wx.onTouchStart(function (e) { log.push('wx ' + e.touches.length); });
      wx.login({ complete: function (r) { log.push(r.errMsg); } });
    </script></body></html>)HTML"}}, false, 2);
    EXPECT_EQ(takeLog(), "page:object wx:object native:object");
    EXPECT_EQ(takeReceived(), Texts{R"(RTObjCreate {"type":"Login@","obj":1,"data":{}})"});
    facade->callExternalInterface("RTObjMsg", R"({"obj":1,"cmd":"success","data":{"code":"c"}})");
    tick(2);
    EXPECT_EQ(takeLog(), "login:ok");
    // A touch reaches wx while no canvas of the page listens; then only the page's listener.
    port::ui::TouchInjector fingers(window.get());
    fingers.down(0, {4, 4});
    tick(2);
    EXPECT_EQ(takeLog(), "wx 1");
    js("(function () { var c = document.createElement('canvas'); document.body.appendChild(c);"
       "c.addEventListener('touchstart', function (e) { log.push('page ' + e.touches.length); }); })()");
    fingers.down(1, {5, 5});
    tick(2);
    EXPECT_EQ(takeLog(), "page 2");
}

}  // namespace
}  // namespace velto::test
