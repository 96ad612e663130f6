// Runs the real `velto` binary as a user would and checks what it leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "port/audio/audio_output.h"
#include "port/gl/display.h"
#include "port/gl/png.h"
#include "runtime/core/util/md5.h"
#include "tests/support/frame_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"
#include "tools/velto/runner.h"

namespace fs = std::filesystem;

namespace {

using Outcome = velto::test::ProgramRun;

// The built runner as a user runs it, standard error with the output.
Outcome runVelto(const std::string& args, const std::string& environment = {}) {
    return velto::test::runProgram(VELTO_RUNNER, args, environment);
}

// A URL on 127.0.0.1 where nothing listens any more.
std::string closedUrl() {
    std::string url;
    {
        velto::test::HttpServer gone;
        url = gone.url("/index.html");
    }
    return url;
}

class RunnerTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path();
        fs::create_directories(dir_ / "game");
        std::ofstream(dir_ / "game" / "index.html") << "<html><body></body></html>";
    }
    velto::test::TempDir tmp_;
    fs::path dir_;
};

TEST_F(RunnerTest, RunsHeadlessAndWritesTheLastFrame) {
    auto shot = dir_ / "shot.png";
    auto home = dir_ / "home";
    auto o = runVelto("run " + (dir_ / "game").string() + " --frames 3 --size 20x10 --scale 2" +
                      " --home " + home.string() + " --screenshot " + shot.string());
    ASSERT_EQ(o.status, 0) << o.output;

    std::string error;
    auto image = velto::port::png::read(shot.string(), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 20);
    for (size_t i = 0; i < image->rgba.size(); i += 4) {
        ASSERT_EQ(image->rgba[i], 0);
        ASSERT_EQ(image->rgba[i + 3], 255) << "the cleared screen is opaque";
    }
    for (const char* folder : {"Documents", "Library", "Library/Caches", "tmp"})
        EXPECT_TRUE(fs::is_directory(home / folder)) << folder;
    // It says what it runs and how the run went; the runtime's work directory is in place.
    EXPECT_NE(o.output.find("velto: starting " + (dir_ / "game").string()), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("velto: ran 3 frames, "), std::string::npos) << o.output;
    // The folder runs on an origin of its own, its work directory under it.
    const std::string origin = velto::tools::gameOrigin(fs::canonical(dir_ / "game").string());
    EXPECT_NE(o.output.find(" as http://" + origin + ".localhost/index.html\n"), std::string::npos) << o.output;
    EXPECT_TRUE(fs::is_directory(home / "Library" / "origins" / origin / "games"));
}

// A user tries a memory warning: at frame 3 the app receives one, the next update of the game
// sets the low-memory flag and says so, and since the runner is far below 40 % of the machine's
// memory the update after clears it. The kernel's pressure is watched, or the run says once why
// it is not, and runs on.
TEST_F(RunnerTest, AMemoryWarningAtAFrameSetsTheFlagThatClearsAtTheNextUpdate) {
    auto o = runVelto("run " + (dir_ / "game").string() + " --frames 6 --size 20x10 --memory-warning-at 3 --home " +
                      (dir_ / "home").string());
    ASSERT_EQ(o.status, 0) << o.output;
    const size_t set = o.output.find(":INFO:_lowMemory = true;");
    const size_t warned = o.output.find(":WARNING:getMemoryWarning");
    const size_t cleared = o.output.find(":INFO:_lowMemory = false;");
    ASSERT_NE(set, std::string::npos) << o.output;
    EXPECT_LT(set, warned) << o.output;
    EXPECT_LT(warned, cleared) << o.output;
    EXPECT_NE(cleared, std::string::npos) << o.output;
    const std::string unwatched = "velto: memory pressure cannot be watched (";
    const size_t first = o.output.find(unwatched);
    if (first != std::string::npos) EXPECT_EQ(o.output.find(unwatched, first + 1), std::string::npos);
}

TEST_F(RunnerTest, TheFpsBoardShowsOnlyWhenAskedFor) {
    // A screen 320 points high: the rate and version boxes are 100 x 30 points at the top left,
    // red at a quarter over the cleared screen.
    for (bool fps : {false, true}) {
        auto shot = dir_ / (fps ? "fps.png" : "plain.png");
        auto o = runVelto("run " + (dir_ / "game").string() + " --frames 3 --size 160x320 --scale 1 --home " +
                          (dir_ / "home").string() + " --screenshot " + shot.string() + (fps ? " --fps" : ""));
        ASSERT_EQ(o.status, 0) << o.output;
        std::string error;
        auto image = velto::port::png::read(shot.string(), &error);
        ASSERT_TRUE(image) << error;
        auto red = [&](int x, int y) { return int(image->rgba[(size_t(y) * size_t(image->width) + size_t(x)) * 4]); };
        EXPECT_EQ(red(99, 29), fps ? 64 : 0);
        EXPECT_EQ(red(99, 0), fps ? 64 : 0);
        EXPECT_EQ(red(100, 0), 0);
        EXPECT_EQ(red(99, 30), 0);
    }
}

TEST_F(RunnerTest, TheScreenshotIsTheLastFrameDrawn) {
    // Frames before the last are not read back; the count and the picture stay exact. Each
    // frame is cleared to its own red, and says which it drew.
    fs::create_directories(dir_ / "counter");
    std::ofstream(dir_ / "counter" / "index.html") << R"(<html><body><canvas id="c"></canvas><script>
var gl = document.getElementById("c").getContext("webgl"), n = 0;
function frame() {
  n++; gl.clearColor(n / 255, 0.5, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  console.log("drew " + n); requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)";
    for (int frames : {1, 2, 9}) {
        auto shot = dir_ / ("shot" + std::to_string(frames) + ".png");
        auto o = runVelto("run " + (dir_ / "counter").string() + " --frames " + std::to_string(frames) +
                          " --size 20x10 --home " + (dir_ / "home").string() + " --screenshot " + shot.string());
        ASSERT_EQ(o.status, 0) << o.output;
        // Every refresh presents: skipping the read-back loses none. The runtime's display link
        // joins the loop while the game starts, the runner's counter after it; when start-up
        // outlasts a refresh (a slow build), the runtime ticks once at a refresh the counter
        // never saw, so one present more than the counted frames is right too.
        const std::string ran = "velto: ran " + std::to_string(frames) + " frames, ";
        const size_t at = o.output.find(ran);
        ASSERT_NE(at, std::string::npos) << o.output;
        const int presented = std::stoi(o.output.substr(at + ran.size()));
        EXPECT_TRUE(presented == frames || presented == frames + 1) << o.output;
        std::string error;
        auto image = velto::port::png::read(shot.string(), &error);
        ASSERT_TRUE(image) << error;
        // The last frame the page drew (none yet when the page loads late: the cleared screen).
        int drawn = 0;
        for (size_t at = o.output.find("drew "); at != std::string::npos; at = o.output.find("drew ", at + 1))
            drawn = std::stoi(o.output.substr(at + 5));
        EXPECT_EQ(image->rgba[0], drawn) << o.output;
        EXPECT_EQ(image->rgba[1], drawn ? 128 : 0) << o.output;
    }
}

TEST_F(RunnerTest, TheScreenshotShowsThePagesOpenTextEditor) {
    // An input the page focused is a view above the game: the last frame carries it. The run's
    // teardown takes the editor away; the picture must be the frame before that.
    fs::create_directories(dir_ / "editor");
    std::ofstream(dir_ / "editor" / "index.html") << R"(<html><body><script>
var c = document.createElement("canvas"); document.body.appendChild(c);
var gl = c.getContext("webgl");
var input = document.createElement("input");
input.style.position = "absolute"; input.style.left = "0px"; input.style.top = "0px";
input.style.width = "40px"; input.style.height = "20px"; input.style.fontSize = "16px";
input.style.color = "#ffffff";
document.body.appendChild(input);
var n = 0;
function frame() {
  gl.clearColor(0, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  if (++n === 2) { input.value = "WWWW"; input.focus(); }
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)";
    auto shot = dir_ / "editor.png";
    auto o = runVelto("run " + (dir_ / "editor").string() + " --frames 6 --size 200x300 --scale 1 --home " +
                      (dir_ / "home").string() + " --screenshot " + shot.string());
    ASSERT_EQ(o.status, 0) << o.output;
    std::string error;
    auto image = velto::port::png::read(shot.string(), &error);
    ASSERT_TRUE(image) << error;
    // White text on the black game inside the field's box, nothing outside it.
    int inked = 0, outside = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const uint8_t r = image->rgba[(size_t(y) * image->width + x) * 4];
            if (r < 128) continue;
            if (x < 44 && y < 24) ++inked; else ++outside;
        }
    }
    EXPECT_GT(inked, 10) << o.output;
    EXPECT_EQ(outside, 0);
}

TEST_F(RunnerTest, PrintsEachAlertAsItIsShown) {
    // Nobody taps Cancel in a run: the first alert stays up, over the game, and the second waits.
    fs::create_directories(dir_ / "alerts");
    std::ofstream(dir_ / "alerts" / "index.html") << R"(<html><body><script>
var c = document.createElement("canvas"); document.body.appendChild(c);
var gl = c.getContext("webgl");
requestAnimationFrame(function frame() {
  gl.clearColor(0, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); requestAnimationFrame(frame);
});
alert("first one"); alert("second one");
</script></body></html>)";
    auto shot = dir_ / "alert.png";
    auto o = runVelto("run " + (dir_ / "alerts").string() + " --frames 4 --size 300x200 --scale 1 --home " +
                      (dir_ / "home").string() + " --screenshot " + shot.string());
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("velto: alert: first one\n"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("velto: alert: second one"), std::string::npos) << o.output;
    std::string error;
    auto image = velto::port::png::read(shot.string(), &error);
    ASSERT_TRUE(image) << error;
    // The alert's light box is in the picture.
    int box = 0;
    for (size_t i = 0; i < image->rgba.size(); i += 4)
        if (image->rgba[i] == 248 && image->rgba[i + 1] == 248 && image->rgba[i + 2] == 248) ++box;
    EXPECT_GT(box, 200 * 50) << o.output;
}

TEST_F(RunnerTest, RunsInAWindow) {
    // SDL's dummy video driver stands in for a display: the window path runs without one.
    auto shot = dir_ / "shot.png";
    auto o = runVelto("run " + (dir_ / "game").string() + " --window --frames 2 --size 20x10 --home " +
                          (dir_ / "home").string() + " --screenshot " + shot.string(),
                      "SDL_VIDEODRIVER=dummy");
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("velto: ran 2 frames, "), std::string::npos) << o.output;
    EXPECT_TRUE(fs::is_regular_file(shot));
}

TEST_F(RunnerTest, AGamePageThatDoesNotLoadEndsTheRunWithItsError) {
    velto::test::HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("GET", "/missing/index.html", velto::test::HttpReply{.status = 404, .body = "no"});
    auto o = runVelto("run " + server.url("/missing/index.html") + " --frames 600 --home " +
                      (dir_ / "h").string());
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("velto: cannot load " + server.url("/missing/index.html") + " (code 404)"),
              std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("did not load"), std::string::npos) << o.output;
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RunnerTest, ARunThatEndsBeforeThePageLoadsSaysSo) {
    // The server answers after the run's frames are over: no server fault to report.
    velto::test::HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("GET", "/slow/index.html",
                 velto::test::HttpReply{.body = "<html></html>", .delay = std::chrono::seconds(3)});
    const std::string url = server.url("/slow/index.html");
    auto o = runVelto("run " + url + " --frames 10 --home " + (dir_ / "h").string());
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("velto: ran 10 frames, "), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("the run ended before the game's page " + url + " loaded"), std::string::npos)
        << o.output;
    EXPECT_EQ(o.output.find("no answer from the server"), std::string::npos) << o.output;
}

TEST_F(RunnerTest, ReportsErrorsWithExitCodes) {
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"--help", 0, "usage: velto run"},
        {"", 2, "missing command"},
        {"run " + (dir_ / "game").string() + " --frames x", 2, "--frames"},
        {"run " + (dir_ / "game").string() + " --size 1x1 --scale 0.1 --home " + (dir_ / "h").string(), 2,
         "makes a drawable of 0x0 pixels"},
        {"run " + (dir_ / "missing").string() + " --frames 1 --home " + (dir_ / "h").string(), 1,
         "no game folder"},
        {"run " + dir_.string() + " --frames 1 --home " + (dir_ / "h").string(), 1, "has no index.html"},
        {"run ftp://example.com/game --frames 1 --home " + (dir_ / "h").string(), 1,
         "is not an http or https URL"},
        {"run http:///index.html --frames 1 --home " + (dir_ / "h").string(), 1, "is not an http or https URL"},
        // User information before no host, or a port alone, leaves no origin to run on.
        {"run http://player@/index.html --frames 1 --home " + (dir_ / "h").string(), 1,
         "is not an http or https URL"},
        {"run http://:8080/index.html --frames 1 --home " + (dir_ / "h").string(), 1,
         "is not an http or https URL"},
        {"run " + closedUrl() + " --frames 600 --home " + (dir_ / "h").string(), 1, "did not load"},
        {"run " + (dir_ / "game").string() + " --frames 1 --home " + (dir_ / "h").string() +
             " --screenshot " + (dir_ / "no/such/dir/x.png").string(),
         1, "cannot write the screenshot"},
    };
    for (const auto& c : cases) {
        auto o = runVelto(c.args);
        EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << c.args << "\n" << o.output;
    }
}

TEST(GameOrigin, NamedAfterTheFolderAndKeyedByItsPath) {
    using velto::tools::gameOrigin;
    struct Case {
        const char* path;
        const char* label;
    } cases[] = {
        {"/games/hello", "hello"},
        {"/games/My Game_2", "my-game-2"},
        {"/games/mini.zip", "mini"},
        {"/games/档案", "game"},
        {"/games/a-very-long-name-of-a-game-folder-indeed", "a-very-long-name-of-a-ga"},
        {"/games/--x--", "x"},
    };
    for (const Case& c : cases) {
        const std::string origin = gameOrigin(c.path);
        EXPECT_EQ(origin, std::string(c.label) + "-" + velto::md5Hex(c.path).substr(0, 12)) << c.path;
        EXPECT_EQ(gameOrigin(c.path), origin) << "stable";
    }
    EXPECT_NE(gameOrigin("/a/hello"), gameOrigin("/b/hello"));
}

// A page that reports what its origin's storage holds and then claims it when empty: the
// localStorage item and the IndexedDB record "owner".
std::string claimingPage(const std::string& name) {
    return R"(<html><body><script>
var me = ")" + name + R"(";
var ls = localStorage.getItem("owner");
console.log("ls " + me + " found " + ls);
if (ls === null) localStorage.setItem("owner", me);
var req = indexedDB.open("saves", 1);
req.onupgradeneeded = function (e) { e.target.result.createObjectStore("s", {keyPath: "k"}); };
req.onsuccess = function (e) {
  var db = e.target.result;
  var get = db.transaction(["s"], "readonly").objectStore("s").get("owner");
  get.onsuccess = function (ev) {
    var found = ev.target.result ? ev.target.result.v : "none";
    if (ev.target.result) { console.log("idb " + me + " found " + found); return; }
    var put = db.transaction(["s"], "readwrite").objectStore("s").put({k: "owner", v: me});
    put.onsuccess = function () { console.log("idb " + me + " found none"); };
  };
};
</script></body></html>)";
}

// The same in a mini-game: wx's storage and a file in the fs user area.
std::string claimingMiniGame(const std::string& name) {
    return R"(var me = ")" + name + R"(";
var ls = wx.getStorageSync("owner");
console.log("ls " + me + " found " + (ls === "" ? "null" : ls));
if (ls === "") wx.setStorageSync("owner", me);
var fsm = wx.getFileSystemManager(), path = wx.env.USER_DATA_PATH + "/owner.txt", found = "none";
try { found = fsm.readFileSync(path, "utf8"); } catch (e) { fsm.writeFileSync(path, me, "utf8"); }
console.log("fs " + me + " found " + found);
)";
}

TEST_F(RunnerTest, EachGameFolderKeepsItsOwnStorageUnderOneHome) {
    // Two games under one home, each run twice, in turns: a game finds only what it stored
    // itself, also after the other ran.
    for (const char* name : {"alpha", "beta"}) {
        fs::create_directories(dir_ / "games" / name);
        std::ofstream(dir_ / "games" / name / "index.html") << claimingPage(name);
    }
    const std::string home = (dir_ / "home").string();
    struct Step {
        const char* game;
        const char* found;
    } steps[] = {{"alpha", "null"}, {"beta", "null"}, {"alpha", "alpha"}, {"beta", "beta"}};
    std::set<std::string> origins;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.game) + " expecting " + s.found);
        auto o = runVelto("run " + (dir_ / "games" / s.game).string() + " --frames 90 --size 20x10 --home " + home);
        ASSERT_EQ(o.status, 0) << o.output;
        const std::string idb = std::string(s.found) == "null" ? "none" : s.found;
        EXPECT_NE(o.output.find("ls " + std::string(s.game) + " found " + s.found + "\n"), std::string::npos) << o.output;
        EXPECT_NE(o.output.find("idb " + std::string(s.game) + " found " + idb + "\n"), std::string::npos) << o.output;
        // The origin it runs as is named, and is the same each time the game runs.
        const std::string as = " as http://";
        const size_t at = o.output.find(as);
        ASSERT_NE(at, std::string::npos) << o.output;
        origins.insert(o.output.substr(at + as.size(), o.output.find('/', at + as.size()) - at - as.size()));
    }
    EXPECT_EQ(origins.size(), 2u) << testing::PrintToString(origins);
    // A copy of a game in another folder is another game.
    fs::create_directories(dir_ / "copy" / "alpha");
    fs::copy(dir_ / "games" / "alpha", dir_ / "copy" / "alpha", fs::copy_options::recursive);
    auto copy = runVelto("run " + (dir_ / "copy" / "alpha").string() + " --frames 90 --size 20x10 --home " + home);
    ASSERT_EQ(copy.status, 0) << copy.output;
    EXPECT_NE(copy.output.find("ls alpha found null\n"), std::string::npos) << copy.output;
    EXPECT_NE(copy.output.find("idb alpha found none\n"), std::string::npos) << copy.output;
}

TEST_F(RunnerTest, EachMiniGamePackageKeepsItsOwnStorageAndFilesUnderOneHome) {
    for (const char* name : {"alpha", "beta"}) {
        const std::string script =
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    z.writestr('game.json', '{}')\n"
            "    z.writestr('game.js', sys.argv[2])\n";
        int status = -1;
        const std::string out = velto::test::runTool(
            velto::test::pythonCommand() + " -c " + velto::test::shellQuote(script) + " " +
                velto::test::shellQuote((dir_ / (std::string(name) + ".zip")).string()) + " " +
                velto::test::shellQuote(claimingMiniGame(name)) + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
    }
    const std::string home = (dir_ / "home").string();
    struct Step {
        const char* game;
        const char* found;
    } steps[] = {{"alpha", "null"}, {"beta", "null"}, {"alpha", "alpha"}, {"beta", "beta"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.game) + " expecting " + s.found);
        auto o = runVelto("run " + (dir_ / (std::string(s.game) + ".zip")).string() +
                          " --mode 1 --frames 10 --size 20x10 --home " + home);
        ASSERT_EQ(o.status, 0) << o.output;
        const std::string file = std::string(s.found) == "null" ? "none" : s.found;
        EXPECT_NE(o.output.find("ls " + std::string(s.game) + " found " + s.found + "\n"), std::string::npos) << o.output;
        EXPECT_NE(o.output.find("fs " + std::string(s.game) + " found " + file + "\n"), std::string::npos) << o.output;
    }
}

}  // namespace

// A screen whose drawable could not be made shows nothing: the run fails with a line that says
// so, and never reports the page's "running" state. (The option check refuses sizes past the
// limit; a GL that will not make the drawable at layout, here through a lowered cap, is the
// case left.)
TEST(GameRunDrawable, ARunWithoutItsDrawableFailsAndNeverRuns) {
    velto::port::setAudioOutput({velto::port::AudioOutputKind::Null, {}});
    velto::test::TempDir tmp;
    const fs::path game = fs::path(tmp.path()) / "game";
    fs::create_directories(game);
    std::ofstream(game / "index.html") << "<html><body><script>console.log('page ran');</script></body></html>";
    const auto parsed = velto::tools::parseCommandLine(
        {"run", game.string(), "--size", "40x30", "--scale", "1", "--home", tmp.path() + "/home"});
    ASSERT_EQ(parsed.action, velto::tools::ParseResult::Action::Run) << parsed.error;
    testing::internal::CaptureStdout();
    velto::test::FrameDriver driver;
    velto::tools::RunResult failure;
    auto run = velto::tools::GameRun::start(parsed.options, &failure);
    ASSERT_TRUE(run) << failure.error;
    std::string out;
    {
        // The screen is laid out on the loop's next pass, after the start checked the size.
        velto::port::gl::ScopedSizeCap cap(16);
        for (int i = 0; i < 600 && run->result().exitCode == 0 && run->lastState() != "running"; ++i) {
            driver.step();
            driver.pumpUntil([&] { return run->result().exitCode != 0; }, std::chrono::milliseconds(5));
        }
        run->end(0);
        out = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(run->result().exitCode, 1) << out;
    EXPECT_EQ(run->result().error, "the screen's drawable of 40x30 pixels could not be made") << out;
    EXPECT_EQ(out.find("velto: state running"), std::string::npos) << out;
}
