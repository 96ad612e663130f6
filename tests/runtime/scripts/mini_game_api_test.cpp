// The wx members against the real services, as a mini-game runs them: a package written by the
// test (game.json, game.js, an image, a tone, an inner archive) started through the facade in
// runtime modes 1 and 2 on the product's table. The game's script writes what it saw into
// GameGlobal.log; the test reads it back and checks the other side too (files under the storage
// root, the loopback server's requests, `ws`'s echo, the loopback device's PCM, nginx's log).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "port/sensors/provider.h"
#include "port/ui/core/keyboard.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/platform/player.h"
#include "runtime/web/fs/file_system.h"
#include "runtime/web/http/http_session.h"
#include "runtime/web/image/image_codec.h"
#include "runtime/web/storage/web_storage.h"
#include "tests/runtime/web/fs/fs_test_support.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_loopback.h"
#include "tests/support/context_fixture.h"
#include "tests/support/disk_steps.h"
#include "tests/support/file_io.h"
#include "tests/support/http_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/player_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"
#include "tests/support/tool_runner.h"
#include "tests/support/ws_peer.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using fs_test::Entries;

// The game: scenarios the test starts one by one; each notes what it saw in GameGlobal.log.
// It runs as the package's module "game.js" (mode 1) and as a script of the package's page
// (mode 2), so it keeps to what both give: wx and GameGlobal.
constexpr const char* kGameJs = R"JS(
var log = GameGlobal.log = [];
function note(text) { log.push(text); }
var frame = 0;
(function count() { frame++; requestAnimationFrame(count); })();
GameGlobal.frameCount = function () { return frame; };
var fsm = wx.getFileSystemManager();

// What a callback-style result holds, briefly.
function describe(r) {
  if (r.data instanceof ArrayBuffer) return r.errMsg + ' bytes ' + Array.prototype.join.call(new Uint8Array(r.data), ',');
  if (r.files) return r.errMsg + ' files ' + r.files.slice().sort().join(',');
  if (r.stats) return r.errMsg + ' dir ' + r.stats.isDirectory() + ' file ' + r.stats.isFile();
  return r.errMsg + (r.data !== undefined ? ' ' + r.data : '');
}
// Runs asynchronous steps in order; each step gets the options' callbacks and notes the result.
function sequence(name, steps) {
  var i = 0;
  function next() {
    if (i === steps.length) return note(name + ' done');
    var step = steps[i++];
    var settle = function (r) { note(describe(r)); next(); };
    step({ success: settle, fail: settle });
  }
  next();
}
function attempt(out, f) {
  try { out.push(String(f())); } catch (e) { out.push('throws ' + e.message); }
}

GameGlobal.scenarios = {
  fsSync: function () {
    var out = [];
    attempt(out, function () { fsm.writeFileSync('user://user/a.txt', 'hello'); return 'written'; });
    attempt(out, function () { return fsm.readFileSync('user://user/a.txt', 'utf8'); });
    attempt(out, function () { return new Uint8Array(fsm.readFileSync('user://user/a.txt', 'binary')).join(','); });
    attempt(out, function () { fsm.mkdirSync('user://user/d'); return fsm.statSync('user://user/d').isDirectory(); });
    attempt(out, function () { fsm.renameSync('user://user/a.txt', 'user://user/d/b.txt'); return fsm.readdirSync('user://user/d').join(); });
    attempt(out, function () { var s = fsm.statSync('user://user/d/b.txt'); return s.isFile() + ' ' + s.isDirectory() + ' ' + s.size; });
    attempt(out, function () { return fsm.readFileSync('user://user/a.txt', 'utf8'); });
    attempt(out, function () { fsm.mkdirSync('user://user/d'); });
    attempt(out, function () { fsm.writeFileSync('user://user/keep.bin', new Uint8Array([7, 8, 9]).buffer); return 'kept'; });
    attempt(out, function () { fsm.unlinkSync('user://user/d/b.txt'); return fsm.accessSync('user://user/d/b.txt'); });
    attempt(out, function () { return fsm.readdirSync('user://user/d').length; });
    note(out.join('|'));
  },
  fsAsync: function () {
    sequence('fs', [
      function (o) { o.filePath = 'user://user/x.txt'; o.data = 'abc'; fsm.writeFile(o); },
      function (o) { o.filePath = 'user://user/x.txt'; o.encoding = 'utf8'; fsm.readFile(o); },
      function (o) { o.filePath = 'user://user/x.txt'; fsm.readFile(o); },
      function (o) { o.dirPath = 'user://user/e/f'; o.recursive = true; fsm.mkdir(o); },
      function (o) { o.dirPath = 'user://user/e'; o.recursive = false; fsm.mkdir(o); },
      function (o) { o.oldPath = 'user://user/x.txt'; o.newPath = 'user://user/e/y.txt'; fsm.rename(o); },
      function (o) { o.dirPath = 'user://user/e'; fsm.readdir(o); },
      function (o) { o.path = 'user://user/e'; fsm.stat(o); },
      function (o) { o.zipFilePath = 'inner.zip'; o.targetPath = 'user://user/e'; fsm.unzip(o); },
      function (o) { o.filePath = 'user://user/e/in/z.txt'; o.encoding = 'utf8'; fsm.readFile(o); },
      function (o) { o.filePath = 'user://user/e/y.txt'; fsm.unlink(o); },
      function (o) { o.filePath = 'user://user/e/y.txt'; fsm.unlink(o); },
      function (o) { o.filePath = 'user://user/nowhere/n.txt'; o.encoding = 'utf8'; fsm.readFile(o); },
      function (o) { fsm.readFile(o); }
    ]);
  },
  storageWrite: function () {
    wx.setStorageSync('sync', { a: [1, 'two'] });
    wx.setStorage({ key: 'async', data: 42, success: function (r) { note(r.errMsg); } });
  },
  storageRefused: function () {
    function results(label) { var r = function (x) { note(label + ' ' + x.errMsg); }; return { success: r, fail: r }; }
    wx.setStorage(Object.assign({ key: 'async', data: 43 }, results('set')));
    wx.removeStorage(Object.assign({ key: 'async' }, results('remove')));
    wx.removeStorage(Object.assign({ key: 'absent' }, results('remove absent')));
    wx.clearStorage(results('clear'));
    wx.getStorage({ key: 'async', success: function (r) { note('still ' + r.data); } });
  },
  storageRead: function () {
    note('sync ' + JSON.stringify(wx.getStorageSync('sync')) + ' absent "' + wx.getStorageSync('absent') + '"');
    wx.getStorage({ key: 'async', success: function (r) { note(r.errMsg + ' ' + r.data); } });
    wx.getStorage({ key: 'absent', fail: function (r) { note(r.errMsg); } });
  },
  request: function (base) {
    wx.request({ url: base + '/get', data: { q: 'a b', n: 2 }, header: { 'X-Zero': 0, 'X-False': false, 'X-Null': null },
      success: function (r) { note('get ' + r.statusCode + ' ' + JSON.stringify(r.data)); } });
    wx.request({ url: base + '/post', method: 'POST', data: { k: [1, 'x'] },
      success: function (r) { note('post ' + r.statusCode + ' ' + r.data.body); } });
    var slow = wx.request({ url: base + '/slow', fail: function (r) { note('slow ' + r.errMsg); },
      success: function () { note('slow answered'); } });
    slow.abort();
  },
  download: function (base) {
    wx.downloadFile({ url: base + '/file.bin', success: function (r) {
      note('tmp ' + r.statusCode + ' ' + (r.tempFilePath.indexOf('user://tmp/') === 0) + ' ' + new Uint8Array(fsm.readFileSync(r.tempFilePath, 'binary')).join(','));
    }, fail: function (r) { note('tmp failed ' + r.errMsg); } });
    wx.downloadFile({ url: base + '/file.bin', filePath: 'user://user/dl.bin', success: function (r) {
      note('user ' + r.statusCode + ' ' + r.filePath);
    }, fail: function (r) { note('user failed ' + r.errMsg); } });
    wx.downloadFile({ url: 'file:///etc/passwd', fail: function (r) { note('refused ' + r.errMsg); } });
  },
  upload: function (base) {
    fsm.writeFileSync('user://user/up.txt', 'upload me');
    wx.uploadFile({ url: base + '/up', filePath: 'user://user/up.txt', name: 'file', formData: { k: 'v' },
      success: function (r) { note('upload ' + r.statusCode + ' ' + r.data); },
      fail: function (r) { note('upload failed ' + r.errMsg); } });
  },
  socket: function (url) {
    var task = wx.connectSocket({ url: url });
    task.onOpen(function () { task.send({ data: 'ping' }); });
    task.onMessage(function (m) { note('echo ' + m.data); task.close({ code: 1000, reason: 'bye' }); });
    task.onClose(function (c) { note('closed ' + c.code + ' ' + c.reason + ' ' + task.readyState); });
  },
  audio: function () {
    var a = GameGlobal.audio = wx.createInnerAudioContext();
    var callFrame = frame;
    ['Canplay', 'Play', 'Ended', 'Error'].forEach(function (name) {
      a['on' + name](function (e) { note('audio ' + name + (frame === callFrame ? ' same frame' : '') + (e ? ' ' + e.errMsg : '')); });
    });
    a.onCanplay(function () { a.play(); });
    a.src = 'tone.wav';
  },
  image: function () {
    var img = wx.createImage();
    img.onload = function (e) { note('image ' + e.type + ' ' + img.width + 'x' + img.height + ' ' + img.complete + ' ' + (e.target === img)); };
    img.addEventListener('error', function () { note('image error'); });
    img.src = 'img.png';
    var gone = wx.createImage();
    gone.onerror = function (e) { note('missing ' + e.type); };
    gone.src = 'missing.png';
  },
  keyboard: function () {
    wx.onKeyboardInput(function (r) { note('typed ' + r.value); });
    wx.showKeyboard({ defaultValue: '', success: function (r) { note('keyboard ' + r.height); } });
  },
  sensors: function () {
    wx.onAccelerometerChange(function (r) { note('f1 ' + r.x); });
    wx.onAccelerometerChange(function (r) { note('f2 ' + r.x + ' ' + r.y); });
  },
  subpackage: function (tag, name) {
    name = name || 'stage';
    var task = wx.loadSubpackage({ name: name,
      success: function (r) { note(tag + ' ' + r.errMsg + ' runs ' + GameGlobal[name + 'Runs']); },
      fail: function (r) { note(tag + ' ' + r.errMsg); } });
    task.onProgressUpdate(function (p) { note(tag + ' progress ' + p.progress); });
  }
};
)JS";

// A sub-package's root module: it counts its runs in GameGlobal[root + "Runs"].
std::string subpackModule(const std::string& root) {
    // The count sits on GameGlobal, outside the module, so running the source twice would raise
    // it: for root stage the first run turns undefined into 1 and a second would give 2. That is
    // why a note ending in "runs 1" after two load calls shows that the module ran a single time.
    return "GameGlobal." + root + "Runs = (GameGlobal." + root + "Runs || 0) + 1;\nmodule.exports = { " + root +
           ": true };\n";
}

std::string pngBytes(int width, int height) {
    // The width is cast before multiplying so that the product is formed in size_t. A 3 x 2 image
    // takes 24 bytes, each 0x80, which makes one even half-transparent grey; the tests look at the
    // size, not the colours.
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0x80);
    uint64_t length = 0;
    uint8_t* png = encodePng(false, rgba.data(), width, height, &length);
    std::string bytes(reinterpret_cast<const char*>(png), size_t(length));
    // The encoder's buffer is the caller's to release with free; the string above already holds
    // its own copy of the length bytes.
    std::free(png);
    return bytes;
}

// The requests the server received for a path.
std::vector<RecordedRequest> requestsTo(const HttpServer& server, const std::string& path) {
    std::vector<RecordedRequest> out;
    // The path is compared whole and the query is kept apart from it, so a request for
    // /get?q=a%20b&n=2 is found under "/get". The order in which the server lists the requests is
    // kept.
    for (RecordedRequest& r : server.requests())
        if (r.path == path) out.push_back(std::move(r));
    return out;
}

std::string zipBytes(const TempDir& dir, const std::string& name, const Entries& entries) {
    // The archive is made as a file in dir and then read back as bytes, and the file stays there.
    // The name must therefore differ from other files in the same folder, as inner.zip does from
    // game.zip.
    const std::string path = dir.file(name);
    fs_test::pythonZip(path, entries);
    return readFile(path);
}

// nginx over https serving root, with a certificate of the test's own that the transfers trust
// while this lives.
class HttpsNginx {
public:
    // Without a certificate the constructor stops early and leaves server_ empty; ok() then gives
    // false and error() gives "no certificate". A test asserts ok() before it uses the server.
    explicit HttpsNginx(const std::string& root) {
        if (!makeSelfSignedCertificate(cert_.path(), "IP:127.0.0.1")) return;
        // The certificate is self-signed, so it is its own trust anchor. The call is static and
        // not tied to this object, so it touches transfers made elsewhere in the process until the
        // destructor takes it back.
        HttpRequest_oc_impl::setTrustAnchors(cert_.file("cert.pem"));
        server_ = std::make_unique<NginxServer>(NginxServer::Options{
            .root = root, .tls = true, .certFile = cert_.file("cert.pem"), .keyFile = cert_.file("key.pem")});
    }
    // The body runs before the members are destroyed, so the anchors are dropped while cert.pem is
    // still there. Without this, later tests in the same process would go on with this test's
    // certificate as an anchor.
    ~HttpsNginx() { HttpRequest_oc_impl::setTrustAnchors({}); }
    bool ok() const { return server_ && server_->ok(); }
    std::string error() const { return server_ ? server_->error() : "no certificate"; }
    // Gives a null pointer when the constructor found no certificate, so it may be used after ok()
    // was true and not before.
    NginxServer* operator->() { return server_.get(); }

private:
    // Declared before server_ and so destroyed after it: the certificate and key files outlast the
    // server that was started with their paths.
    TempDir cert_{"subpack-cert"};
    std::unique_ptr<NginxServer> server_;
};

// The names in the sub-package root.
std::set<std::string> subpackRootNames() {
    std::set<std::string> names;
    std::error_code error;
    // With the error_code form a root that does not exist gives an empty range instead of an
    // exception, so "nothing was ever stored" reads as an empty set. Being a set, the result does
    // not depend on the order in which the directory lists its entries.
    for (const auto& entry : std::filesystem::directory_iterator(FileSystem::subpackRoot(), error))
        names.insert(entry.path().filename().string());
    return names;
}

// A phone screen of 320 x 480 points at 2 pixels a point (the keyboard bar fits above the
// simulated keyboard).
class MiniGameApiTest : public FacadeHostTest, public testing::WithParamInterface<int> {
protected:
    // The system information test expects these numbers back: windowWidth 320, windowHeight 480
    // and a pixelRatio of 2. Changing them here means changing its expected text too.
    MiniGameApiTest() : FacadeHostTest(320, 480, 2) {}

    // Runs PlatformTest's set-up directly and then puts the product's own table into services.
    // This has to happen before a test calls startGame, whose attach() comes later.
    void SetUp() override {
        PlatformTest::SetUp();
        services = VeltoNativePlayer_ios::productServices();
        // Until the product's table opens the package itself, the test opens it as the launch
        // configuration does (its first step).
        if (!services.launchConfiguration) {
            services.launchConfiguration = [](NativeContext*) {
                // The entry is looked up when the launch step runs, not when the table is filled:
                // at SetUp no package has been written yet, and its path is handed over later by
                // startGame.
                FileUtils::openPackage(RuntimeOptions::get(option_keys::kEntry, ""));
            };
        }
    }
    void TearDown() override {
        // The base fixture is taken down before the shared parts. The provider, the storage and
        // the file roots are reached through static calls, so whatever stayed in them would be met
        // by the next test in this process.
        FacadeHostTest::TearDown();
        // Done in each test, whether or not it installed a provider: the installed pointer leads
        // to a member of this fixture and must not remain after the fixture is gone.
        port::SensorProvider::install(nullptr);
        WebStorage::shutdown();
        FileSystem::clearRoots();
    }

    // The package: the game, its configuration, the page of mode 2, an image, an inner archive,
    // and what a test adds.
    std::string writePackage(Entries extra = {}) {
        // The configuration names four sub-packages, but none of their files is in this archive,
        // so wx.loadSubpackage has to fetch them from the host in "wx.packHost". missing.png is
        // absent as well, which the image scenario counts on, and tone.wav comes in as an extra of
        // the audio test.
        Entries entries = {
            {"game.json", R"({"deviceOrientation":"portrait","subpackages":[{"name":"stage","root":"stage/"},)"
                          R"({"name":"cut","root":"cut/"},{"name":"crc","root":"crc/"},{"name":"climb","root":"climb/"}]})"},
            {"game.js", kGameJs},
            {"index.html", "<html><body><script src=\"game.js\"></script></body></html>"},
            {"img.png", pngBytes(3, 2)},
            {"inner.zip", zipBytes(work, "inner.zip", {{"in/z.txt", "zipped"}})},
        };
        // Extras are appended and not merged: one named game.js would stand beside the entry above
        // instead of replacing it.
        for (auto& e : extra) entries.push_back(std::move(e));
        const std::string path = work.file("game.zip");
        fs_test::pythonZip(path, entries);
        return path;
    }

    // Starts the package in the mode under test and waits until the game's script ran.
    void startGame(const std::map<std::string, std::string>& options = {}, Entries extra = {}) {
        const std::string package = writePackage(std::move(extra));
        attach();
        // setOption takes the value first and the key second, the reverse of the map's pairs and
        // of RuntimeOptions::set. Both arguments are strings, so swapping them would still
        // compile. The options go in after attach(), which the facade needs, and before the game
        // starts.
        facade->setOption(std::to_string(GetParam()), option_keys::kRuntimeMode);
        for (const auto& [key, value] : options) facade->setOption(value, key);
        facade->startGame(package);
        layout();
        // The expression gives "false" while there is no GameGlobal, "undefined" until game.js has
        // assigned its scenarios, and "object" from then on. Each look is preceded by a frame,
        // since the start needs frames to move on. A failed ASSERT here leaves this helper, not
        // the test that called it.
        ASSERT_TRUE(driver.pumpUntil([&] {
            tick();
            return js("typeof GameGlobal === 'object' && typeof GameGlobal.scenarios") == "object";
        })) << "the game did not start";
    }
    // The value of an expression in the game's script context (the facade's player).
    std::string js(const std::string& expression) {
        // The player is looked up anew on each call, and a null context is passed when the facade
        // or its player is not there, as after facade.reset().
        return scriptValue(facade && facade->player() ? facade->player()->getContext() : nullptr, expression);
    }
    void run(const std::string& scenario, const std::string& argument = "") {
        // The argument is pasted in as script source, so text has to go through quote() first:
        // run("upload", quote(url)) gives GameGlobal.scenarios.upload('...').
        const std::string call = "GameGlobal.scenarios." + scenario + "(" + argument + ")";
        // The comma expression drops what the scenario returns and yields 'ran' if the call came
        // back without throwing. It proves that the scenario was started; asynchronous results
        // still have to be waited for.
        ASSERT_EQ(js("(" + call + ", 'ran')"), "ran") << call;
    }
    // The game's notes so far, one a line.
    std::string notes() { return js("GameGlobal.log.join('\\n')"); }
    // Frames until a note satisfies pred (real-time bound for real I/O).
    bool waitForNote(const std::string& prefix, std::chrono::milliseconds bound = kRealTimeBound) {
        // A note matches when it begins with the prefix, and the whole log is searched. A note
        // left by an earlier scenario would end the wait at once, so tests empty the log between
        // scenarios. A short prefix also takes in failures: "upload" matches "upload failed ...",
        // which ends the wait early and lets the check after it show the reason.
        return driver.pumpUntil(
            [&] {
                tick();
                return js("GameGlobal.log.some(function (l) { return l.indexOf(" + quote(prefix) + ") === 0; })") == "true";
            },
            bound);
    }
    // Frames until the game noted count lines.
    bool waitForNotes(size_t count) {
        // The number of lines must be exactly count at the moment of a look; a log that already
        // holds more keeps the wait going until it gives up. Count the notes of one scenario from
        // an emptied log.
        return driver.pumpUntil([&] {
            tick();
            return js("GameGlobal.log.length") == std::to_string(count);
        });
    }
    // Adds the quotes and escapes nothing, so the text must hold no single quote, backslash or
    // line break. It serves URLs, names and note prefixes.
    static std::string quote(const std::string& text) { return "'" + text + "'"; }

    TempDir work{"mini-game"};
    // Installed by a test; it outlives the player, whose sensors hold it.
    port::SimulatedSensorProvider sensorProvider;
};

// The instances are called Mode1 and Mode2, and the storage test builds its filter from that
// ending, as in Modes/MiniGameApiTest.StorageOfAnEarlierProcess/Mode1. Renaming them here without
// changing the filter would leave the second process with no test to run.
INSTANTIATE_TEST_SUITE_P(Modes, MiniGameApiTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) { return "Mode" + std::to_string(info.param); });

TEST_P(MiniGameApiTest, TheFileSystemManagerSyncAndAsyncUnderTheUserRoot) {
    startGame();
    run("fsSync");
    // Eleven attempts give eleven fields. a.txt cannot be read in the seventh because the fifth
    // renamed it to d/b.txt, the eighth makes d a second time and is refused, and the tenth asks
    // for b.txt just after unlinking it. The 5 is the length of "hello", and the last 0 says that
    // d is empty again.
    EXPECT_EQ(notes(),
              "written|hello|104,101,108,108,111|true|b.txt|true false 5"
              "|throws fail no such file or directory user://user/a.txt"
              "|throws fail file already exists user://user/d|kept"
              "|throws fail no such file or directory user://user/d/b.txt|0");
    // The root ends with a separator, so names are appended to it directly.
    const std::string user = FileSystem::userRoot();
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(readFile(user + "keep.bin"), std::string("\x07\x08\x09"));
    EXPECT_TRUE(std::filesystem::is_directory(user + "d"));

    // The array is emptied in place because game.js keeps the same array in its own variable log.
    // Assigning a new array to GameGlobal.log would leave note() writing to the old one, where the
    // test no longer looks.
    js("GameGlobal.log.length = 0");
    run("fsAsync");
    // Each step passes one function as both success and fail, so a failed step moves on too and
    // "fs done" comes at the end whatever the results were. The comparison below then shows which
    // step went differently.
    ASSERT_TRUE(waitForNote("fs done")) << notes();
    // One line for each step, in order. The fifth fails because the recursive mkdir of e/f had
    // already made e. The third names no encoding and so gets bytes: 97,98,99 is "abc". The last
    // step passes no filePath and is answered with a parameter error through fail, not with an
    // exception.
    EXPECT_EQ(notes(),
              "ok\n"
              "ok abc\n"
              "ok bytes 97,98,99\n"
              "ok\n"
              "fail file already exists user://user/e\n"
              "ok\n"
              "ok files f,y.txt\n"
              "ok dir true file false\n"
              "ok\n"
              "ok zipped\n"
              "ok\n"
              "fail no such file or directory user://user/e/y.txt\n"
              "fail no such file or directory user://user/nowhere/n.txt\n"
              "readFile:fail parameter error: parameter.filePath should be String instead of Undefined;\n"
              "fs done");
    // The archive's entry in/z.txt keeps its own folder below the target, hence e/in/z.txt.
    EXPECT_EQ(readFile(user + "e/in/z.txt"), "zipped");
    EXPECT_TRUE(std::filesystem::is_directory(user + "e/f"));
    EXPECT_FALSE(fileExists(user + "e/y.txt"));
}

// The home folder that a reading process is to use (set only in the process that
// StorageInBothFormsIsReadBackByANewProcess starts).
constexpr const char* kReaderHome = "VELTO_MINI_GAME_STORAGE_HOME";

TEST_P(MiniGameApiTest, StorageInBothFormsIsReadBackByANewProcess) {
    startGame();
    run("storageWrite");
    // Waiting for the callback form is enough: setStorageSync had finished when the scenario went
    // on to setStorage.
    ASSERT_TRUE(waitForNote("setStorage:ok")) << notes();
    // The player goes and the storage is shut down before the other process starts, so the two
    // never have the store open together. A new process shares no memory with this one, so what it
    // reads must have come from the disk.
    facade->destroy();
    facade.reset();
    WebStorage::shutdown();
    // This test binary again, as a process of its own over the same home folder, running only
    // the reading test of this mode.
    const std::string filter = std::string("--gtest_filter=") +
                               testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                               ".StorageOfAnEarlierProcess/Mode" + std::to_string(GetParam());
    // The link leads to the running binary whatever the working folder is or however the program
    // was called; it exists on Linux.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The home folder travels in the environment variable that the reading test looks for. It is
    // quoted for the shell so that a path with spaces stays one word.
    const ProgramRun reader = runProgram(shellQuote(self), shellQuote(filter), std::string(kReaderHome) + "=" + shellQuote(home));
    EXPECT_EQ(reader.status, 0) << reader.output;
    // An exit status of 0 is not enough, because gtest also returns it when the filter matched
    // nothing or the test was skipped. In both cases it reports 0 passed tests, so this line asks
    // for the one that ran.
    EXPECT_NE(reader.output.find("[  PASSED  ] 1 test"), std::string::npos) << reader.output;
}

TEST_P(MiniGameApiTest, StorageOfAnEarlierProcess) {
    // The variable is absent in an ordinary run of the suite, where no earlier process has left
    // anything to read; the test is then skipped.
    const char* earlier = std::getenv(kReaderHome);
    if (!earlier) GTEST_SKIP() << "run by StorageInBothFormsIsReadBackByANewProcess in a process of its own";
    home = earlier;
    // SetUp has already run by now, so the paths are pointed again at the earlier process's home
    // folder. This must come before startGame, or the game would read the storage of another home.
    ASSERT_TRUE(port::AppPaths::init(home));
    startGame();
    run("storageRead");
    ASSERT_TRUE(waitForNote("getStorage:fail")) << notes();
    // The object stored with setStorageSync comes back with its nested array, and 42 as written. A
    // missing key gives an empty string in the synchronous form and a call to fail in the callback
    // form.
    EXPECT_EQ(notes(), "sync {\"a\":[1,\"two\"]} absent \"\"\ngetStorage:ok 42\ngetStorage:fail data not found");
}

// What the "storageRefused" steps note when the store cannot keep a change: every change fails
// with its reason, a removal of nothing succeeds, and the item stored before stays.
const char* const kStorageRefusedNotes =
    "set setStorage:fail nothing was stored (too large, or the store failed)\n"
    "remove removeStorage:fail the store could not be written; the item stays\n"
    "remove absent removeStorage:ok\n"
    "clear clearStorage:fail the store could not be written; the items stay\n"
    "still 42";

// While the disk takes no writes (here the suite's folder is gone, as a full disk refuses a new
// file), the callback forms fail with the reason and what was stored stays; removing a key that
// is not there still succeeds.
TEST_P(MiniGameApiTest, StorageWritesTheDiskRefusedFailWithTheReason) {
    startGame();
    run("storageWrite");
    ASSERT_TRUE(waitForNote("setStorage:ok")) << notes();
    js("GameGlobal.log.length = 0");
    const std::string preferences = port::AppPaths::preferences();
    // The folder is moved after the first value was stored, so that there is something the refused
    // changes could have lost.
    std::filesystem::rename(preferences, preferences + ".away");
    testing::internal::CaptureStderr();
    run("storageRefused");
    // The outcome is kept and asserted later: an ASSERT at this point would leave the test with
    // the folder still renamed and stderr still captured.
    const bool settled = waitForNote("still");
    testing::internal::GetCapturedStderr();
    // The folder is put back before any check can end the test, so TearDown finds it in its place.
    std::filesystem::rename(preferences + ".away", preferences);
    ASSERT_TRUE(settled) << notes();
    EXPECT_EQ(notes(), kStorageRefusedNotes);
}

// The same where the disk takes the bytes but the device cannot keep them: every sync of the
// suite's journal fails. A removal or clear the game was told of would come back after a power
// cut, so the game hears that it failed, and what was stored stays.
TEST_P(MiniGameApiTest, StorageRemovalsTheDeviceCannotKeepFail) {
    startGame();
    run("storageWrite");
    ASSERT_TRUE(waitForNote("setStorage:ok")) << notes();
    js("GameGlobal.log.length = 0");
    std::vector<std::string> journals;
    for (const auto& entry : std::filesystem::directory_iterator(port::AppPaths::preferences()))
        if (entry.path().extension() == ".journal") journals.push_back(entry.path().string());
    // The failure below is aimed at one path, so the folder must hold exactly one journal; with a
    // second one the test could not tell which of them the storage writes.
    ASSERT_EQ(journals.size(), 1u);
    bool settled = false;
    {
        // The failure lasts as long as this object, so the block ends it before the assertions and
        // before TearDown. settled is declared outside for that reason.
        DiskStepFailure failure(port::DiskStep::SyncFile, journals[0]);
        testing::internal::CaptureStderr();
        run("storageRefused");
        settled = waitForNote("still");
        testing::internal::GetCapturedStderr();
    }
    ASSERT_TRUE(settled) << notes();
    EXPECT_EQ(notes(), kStorageRefusedNotes);
}

TEST_P(MiniGameApiTest, RequestsDownloadsAndUploadsAgainstTheLoopbackServer) {
    HttpServer server;
    ASSERT_TRUE(server.ok());
    // The reply carries the query as the server received it, so the game's note shows how
    // wx.request turned data into a query: { q: 'a b', n: 2 } becomes q=a%20b&n=2.
    server.route("GET", "/get", [](const RecordedRequest& r) {
        return HttpReply{.headers = {{"Content-Type", "application/json"}}, .body = "{\"query\":\"" + r.query + "\"}"};
    });
    server.route("POST", "/post", [](const RecordedRequest& r) {
        std::string escaped;
        // Puts the received body inside a JSON string. Escaping the double quotes is enough for
        // the body sent here, {"k":[1,"x"]}, which has no backslash or control character; the
        // game's JSON parsing then gives the same text back.
        for (char c : r.body) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        return HttpReply{.status = 201, .headers = {{"Content-Type", "application/json"}}, .body = "{\"body\":\"" + escaped + "\"}"};
    });
    // The reply is held back for 3 seconds while the game aborts straight after the call, so the
    // abort comes well before any answer.
    server.route("GET", "/slow", HttpReply{.body = "late", .delay = 3s});
    server.route("GET", "/file.bin", HttpReply{.body = std::string("\x01\x02\x03", 3)});
    server.route("POST", "/up", HttpReply{.status = 201, .body = "stored"});
    startGame();
    const std::string base = quote(server.url(""));

    run("request", base);
    // The three requests may finish in any order, so the test waits for three notes and then
    // searches for each one instead of comparing the whole log.
    ASSERT_TRUE(waitForNotes(3)) << notes();
    const std::string got = notes();
    EXPECT_NE(got.find("get 200 {\"query\":\"q=a%20b&n=2\"}"), std::string::npos) << got;
    EXPECT_NE(got.find("post 201 {\"k\":[1,\"x\"]}"), std::string::npos) << got;
    EXPECT_NE(got.find("slow request:fail abort"), std::string::npos) << got;
    const std::vector<RecordedRequest> gets = requestsTo(server, "/get");
    ASSERT_EQ(gets.size(), 1u);
    // Header values that are not strings go out as text, so 0 and false arrive as "0" and "false"
    // and are not taken for missing ones. A null value leaves its header out.
    EXPECT_EQ(gets[0].header("X-Zero"), "0");
    EXPECT_EQ(gets[0].header("X-False"), "false");
    EXPECT_EQ(gets[0].headers.count("X-Null"), 0u);

    js("GameGlobal.log.length = 0");
    run("download", base);
    ASSERT_TRUE(waitForNotes(3)) << notes();
    const std::string downloads = notes();
    EXPECT_NE(downloads.find("refused downloadFile: fail protocol must be http or https"), std::string::npos) << downloads;
    EXPECT_NE(downloads.find("tmp 200 true 1,2,3"), std::string::npos) << downloads;
    EXPECT_NE(downloads.find("user 200 user://user/dl.bin"), std::string::npos) << downloads;
    EXPECT_EQ(readFile(FileSystem::userRoot() + "dl.bin"), std::string("\x01\x02\x03", 3));

    js("GameGlobal.log.length = 0");
    run("upload", base);
    ASSERT_TRUE(waitForNote("upload")) << notes();
    EXPECT_EQ(notes(), "upload 201 stored");
    const std::vector<RecordedRequest> uploads = requestsTo(server, "/up");
    ASSERT_EQ(uploads.size(), 1u);
    // The file comes first in the multipart body and the formData fields follow it.
    ASSERT_EQ(uploads[0].parts.size(), 2u);
    EXPECT_EQ(uploads[0].parts[0].name, "file");
    EXPECT_EQ(uploads[0].parts[0].content, "upload me");
    EXPECT_EQ(uploads[0].parts[1].name, "k");
    EXPECT_EQ(uploads[0].parts[1].content, "v");
}

TEST_P(MiniGameApiTest, ASocketEchoedByWs) {
    TempDir certDir("ws-cert");
    ASSERT_TRUE(makeSelfSignedCertificate(certDir.path(), "IP:127.0.0.1"));
    WsPeer peer(certDir.path());
    ASSERT_TRUE(peer.ok());
    startGame();
    // The game sends on open, closes once the echo has arrived and notes the close, so "closed" is
    // the last note of the exchange. In the expected text 1000 and bye are the code and reason it
    // closed with, and 3 is the WebSocket state CLOSED.
    run("socket", quote("ws://127.0.0.1:" + std::to_string(peer.ws) + "/echo"));
    ASSERT_TRUE(waitForNote("closed")) << notes();
    EXPECT_EQ(notes(), "echo ping\nclosed 1000 bye 3");
}

TEST_P(MiniGameApiTest, TheSystemInformationOfTheDeviceProfile) {
    startGame();
    // join() puts commas between the fields, and the model has a comma of its own: "Phone12,1" is
    // one value, so the 16 fields look like 17. The last one is true when two calls return
    // different objects, which keeps a game's changes to one result out of the next.
    EXPECT_EQ(js("(function () { var i = wx.getSystemInfoSync(); return [i.brand, i.model, i.platform, i.system, i.SDKVersion,"
                 " i.vendor, i.windowWidth, i.windowHeight, i.screenWidth, i.pixelRatio, i.devicePixelRatio, i.statusBarHeight,"
                 " i.benchmarkLevel, i.language, i.fontSizeSetting === '', wx.getSystemInfoSync() !== i].join(); })()"),
              "Apple,Phone12,1,ios,PhoneOS 14.0,2.6.2,velto,320,480,320,2,2,0,100,zh,true,true");
    // The function returns got right after the call, so this passes only if success is called
    // before getSystemInfo returns.
    EXPECT_EQ(js("(function () { var got; wx.getSystemInfo({ success: function (r) { got = r.errMsg + ' ' + r.windowWidth; } }); return got; })()"),
              "getSystemInfo:ok 320");
}

TEST_P(MiniGameApiTest, AnImageOfThePackageLoadsAndAMissingOneFails) {
    startGame();
    run("image");
    // The two images are waited for separately because either may settle first. "image" also
    // matches "image error", in which case the check for the 3x2 load below fails and prints the
    // log.
    ASSERT_TRUE(waitForNote("image")) << notes();
    ASSERT_TRUE(waitForNote("missing")) << notes();
    EXPECT_NE(notes().find("image load 3x2 true true"), std::string::npos) << notes();
    EXPECT_NE(notes().find("missing error"), std::string::npos) << notes();
}

TEST_P(MiniGameApiTest, ShowKeyboardAnswersWithTheBarsReportAndTypedTextArrives) {
    // The keyboard is one shared object of the process, so it is reset on entry and again at the
    // end. The first reset also covers a run in which an earlier test stopped before its own.
    port::ui::Keyboard::shared().reset();
    startGame();
    run("keyboard");
    // Moves the driver's clock on by 300 ms and runs what fell due in that time, instead of
    // waiting for it in real time.
    driver.advance(300ms);
    driver.runDue();
    ASSERT_TRUE(waitForNote("keyboard")) << notes();
    // The height that the game is told equals the y position of the keyboard's upper edge, cut to
    // a whole number; it is read from the keyboard here rather than written out as a constant.
    const int top = int(port::ui::Keyboard::shared().frame().origin.y);
    EXPECT_EQ(notes(), "keyboard " + std::to_string(top));
    EXPECT_TRUE(port::ui::Keyboard::shared().typeText("hi"));
    tick(2);
    EXPECT_EQ(notes(), "keyboard " + std::to_string(top) + "\ntyped hi");
    port::ui::Keyboard::shared().reset();
}

TEST_P(MiniGameApiTest, TheLastAccelerometerHandlerAloneHearsTheSimulatedReadings) {
    // The provider goes in before the game starts, because the sensors of the player made by
    // startGame hold on to it.
    port::SensorProvider::install(&sensorProvider);
    // 0.25 and -0.5 are exact in binary, so they print without a rounding tail and can be searched
    // for as text.
    sensorProvider.setAcceleration({0.25, -0.5, 1});
    startGame();
    run("sensors");
    driver.advance(500ms);
    tick(2);
    const std::string got = notes();
    // The second onAccelerometerChange call takes the place of the first, so no line of f1 may
    // appear, not even an early one.
    EXPECT_EQ(got.find("f1"), std::string::npos) << got;
    EXPECT_NE(got.find("f2 0.25 -0.5"), std::string::npos) << got;
}

TEST_P(MiniGameApiTest, AnAudioContextPlaysItsToneWithEventsInLaterFrames) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the tone";
    LoopbackAudio loopback(driver);
    ASSERT_TRUE(loopback.ok());
    const std::string tone = makeTone(work, "tone", {.frequencies = {660.0}, .seconds = 0.5});
    ASSERT_FALSE(tone.empty());
    startGame({}, {{"tone.wav", readFile(tone)}});
    run("audio");
    // Alternates between moving the loopback device on and pumping the driver, for at most 120
    // turns. The pump's condition is always false, so each pump uses its whole 5 ms. The note is
    // compared in full: an end event marked "same frame" would not stop the loop.
    for (int i = 0; i < 120 && js("GameGlobal.log.some(function (l) { return l === 'audio Ended'; })") != "true"; ++i) {
        loopback.step(5);
        driver.pumpUntil([] { return false; }, 5ms);
    }
    const std::string got = notes();
    // The scenario remembers the frame number at which it was called, and a handler that runs in
    // that same frame adds this mark. Its absence shows that each noted event came in a later
    // frame.
    EXPECT_EQ(got.find("same frame"), std::string::npos) << got;
    EXPECT_NE(got.find("audio Canplay"), std::string::npos) << got;
    EXPECT_NE(got.find("audio Play"), std::string::npos) << got;
    EXPECT_NE(got.find("audio Ended"), std::string::npos) << got;
    EXPECT_EQ(got.find("audio Error"), std::string::npos) << got;
    const PcmView pcm = loopback.pcm();
    // An index inside the recording means that the tone was found; the events alone would not show
    // that sound reached the device.
    EXPECT_LT(firstFrameWithTone(pcm, 660.0, 0.05), pcm.frames) << "no 660 Hz in the device's output";
}

TEST_P(MiniGameApiTest, ASubPackageFromNginxLoadsWithProgressOnceAndIsRequiredAsItsModule) {
    TempDir site("site");
    fs_test::pythonZip(site.file("stage.zip"),
                       {{"stage/game.js", subpackModule("stage")}, {"stage/pad.bin", std::string(200000, 'p')}});
    HttpsNginx nginx(site.path());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    // The server has to be up before the game starts, since its URL goes in as an option.
    startGame({{"wx.packHost", nginx->url("/")}});
    run("subpackage", "'first'");
    // The prefix names the outcome: "first" alone would already match a progress note and end the
    // wait before the load was finished.
    ASSERT_TRUE(waitForNote("first loadSubpackage")) << notes();
    const std::string first = notes();
    EXPECT_NE(first.find("first loadSubpackage:ok runs 1"), std::string::npos) << first;
    EXPECT_NE(first.find("first progress 100"), std::string::npos) << first;
    // The game may have its reply before nginx has written the log line, so the count is taken
    // after that line has come. Otherwise the line of the first call could later pass for one of
    // the second.
    ASSERT_TRUE(nginx->waitForLog(1));
    const size_t requests = nginx->log().size();

    js("GameGlobal.log.length = 0");
    run("subpackage", "'second'");
    ASSERT_TRUE(waitForNote("second loadSubpackage")) << notes();
    // The whole log is compared, so the second call must bring no progress note, and the count of
    // 1 shows that the module was not run again.
    EXPECT_EQ(notes(), "second loadSubpackage:ok runs 1");
    // No line comes for the second call, however long nginx is given.
    EXPECT_FALSE(nginx->waitForLog(requests + 1, 300ms));
}

TEST_P(MiniGameApiTest, ASubPackageOverHttpNeedsTheOptionAndABadArchiveLeavesNothingForTheNextCall) {
    TempDir site("site");
    fs_test::subpackArchive(site.file("stage.zip"), "stage", "good", subpackModule("stage"));
    // Both servers serve the same folder, so the plain and the https host offer the same archives
    // and differ in scheme alone. Each keeps its own log, which tells which host was asked.
    NginxServer plain(NginxServer::Options{.root = site.path()});
    ASSERT_TRUE(plain.ok()) << plain.error();
    HttpsNginx nginx(site.path());
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    // An http host is refused before any request unless the option allows it.
    startGame({{"wx.packHost", plain.url("/")}});
    run("subpackage", "'refused'");
    ASSERT_TRUE(waitForNote("refused ")) << notes();
    EXPECT_EQ(notes(), "refused download subpackage failed");
    EXPECT_FALSE(plain.waitForLog(1, 300ms));
    EXPECT_EQ(subpackRootNames(), std::set<std::string>{});
    // The option is changed while the game runs and the next call already obeys it, so it is
    // consulted at the call and not fixed at the start.
    RuntimeOptions::set(option_keys::kWxPackAllowHttp, "true");
    js("GameGlobal.log.length = 0");
    run("subpackage", "'allowed'");
    ASSERT_TRUE(waitForNote("allowed loadSubpackage")) << notes();
    EXPECT_NE(notes().find("allowed loadSubpackage:ok runs 1"), std::string::npos) << notes();
    EXPECT_TRUE(plain.waitForLog(1));
    RuntimeOptions::set(option_keys::kWxPackAllowHttp, "false");

    // Over https: a bad archive fails the call and is not kept; mended on the server, the next
    // call downloads it again and it opens.
    RuntimeOptions::set(option_keys::kWxPackHost, nginx->url("/"));
    // stage.zip is there from the allowed call over http. The set grows by one name for each
    // archive that opens, so a bad archive left behind would show up as an extra name.
    std::set<std::string> kept = {"stage.zip"};
    size_t requests = 0;
    for (const char* name : {"cut", "crc", "climb"}) {
        // The kind tells subpackArchive which archive to write: "truncated" for cut, while crc and
        // climb serve as both name and kind. The comparison is made through std::string because ==
        // on two char pointers would compare addresses.
        const std::string kind = name == std::string("cut") ? "truncated" : name;
        fs_test::subpackArchive(site.file(std::string(name) + ".zip"), name, kind, subpackModule(name));
        js("GameGlobal.log.length = 0");
        run("subpackage", quote("bad") + ", " + quote(name));
        // Its progress comes first; the outcome is the note to wait for.
        ASSERT_TRUE(waitForNote("bad download subpackage failed")) << name << "\n" << notes();
        // Each call must add one line to the https log: 1 and 2 for cut, 3 and 4 for crc, 5 and 6
        // for climb.
        EXPECT_TRUE(nginx->waitForLog(++requests)) << name;
        EXPECT_EQ(subpackRootNames(), kept) << name;
        // The property is still undefined, so nothing from the bad archive was run. This is also
        // why the good load that follows must report "runs 1".
        EXPECT_EQ(js("String(GameGlobal." + std::string(name) + "Runs)"), "undefined") << name;

        // Writes the good archive over the bad one under the same name, so the next call asks for
        // the same URL and differs only in what it gets.
        fs_test::subpackArchive(site.file(std::string(name) + ".zip"), name, "good", subpackModule(name));
        js("GameGlobal.log.length = 0");
        run("subpackage", quote("good") + ", " + quote(name));
        ASSERT_TRUE(waitForNote("good loadSubpackage")) << name << "\n" << notes();
        EXPECT_NE(notes().find("good loadSubpackage:ok runs 1"), std::string::npos) << name << "\n" << notes();
        EXPECT_TRUE(nginx->waitForLog(++requests)) << name;
        // waitForLog showed that the line came; comparing the size shows that no other request was
        // logged beside it.
        EXPECT_EQ(nginx->log().size(), requests) << name;
        kept.insert(std::string(name) + ".zip");
        EXPECT_EQ(subpackRootNames(), kept) << name;
    }
}

}  // namespace
}  // namespace velto::test
