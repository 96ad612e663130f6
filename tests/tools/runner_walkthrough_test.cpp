// The runner walked through as a user runs it: the built `velto` binary loads a page whose head
// has an external script and whose body has an inline script that writes into the document,
// queries it and changes it. The inline script reports what it saw to the loopback server, so
// the test sees from outside that scripts ran in order against the document. And pictures a
// headless game saves, which nobody touches, reach the home's album: a few, however many the page
// asks for, and what a killed save left there goes at the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "runtime/core/user_gesture.h"
#include "tests/support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Outcome = velto::test::ProgramRun;

// The built runner as a user runs it, standard error with the output.
Outcome runVelto(const std::string& args) { return velto::test::runProgram(VELTO_RUNNER, args); }

// The page: app.js sets a value; the inline script writes a paragraph holding it, finds the
// paragraph, adds a canvas to the document, reports both to pingUrl and draws every frame.
std::string pageHtml(const std::string& pingUrl) {
    return "<!DOCTYPE html><html><head><script src=\"app.js\"></script></head><body>\n"
           "<div id=\"stage\"></div>\n"
           "<script>\n"
           "document.write('<p id=\"w\">' + window.fromApp + '</p>');\n"
           "var p = document.getElementById('w');\n"
           "var canvas = document.createElement('canvas');\n"
           "document.getElementById('stage').appendChild(canvas);\n"
           // The first canvas added is the main canvas; drawing to it makes the game run.
           "var gl = velto_native.getContext(canvas, 1, 7);\n"
           "requestAnimationFrame(function draw() {\n"
           "  gl.clearColor(0, 0.5, 0, 1); gl.clear(16384); requestAnimationFrame(draw);\n"
           "});\n"
           "velto_native.loadResource('" + pingUrl + "?w=' + (p ? p.innerText : 'none') +\n"
           "  '&canvases=' + document.getElementsByTagName('canvas').length +\n"
           "  '&ready=' + document.readyState, {onSuccess: function () {}, onError: function () {}});\n"
           "</script>\n"
           "</body></html>\n";
}

const char* kAppJs = "window.fromApp = 'fromapp';\n";

class RunnerWalkthroughTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        server.route("GET", "/ping", velto::test::HttpReply{.body = "ok"});
        dir = tmp.path();
        fs::create_directories(dir / "game");
    }

    // The query the page sent to /ping, after the run ended.
    std::string pingQuery() {
        for (const auto& r : server.requests()) {
            if (r.path == "/ping") return r.query;
        }
        return "<no ping>";
    }
    // The run counts frames from its start, whether or not the page has loaded: two seconds of
    // frames leave a loaded machine (the sanitizer run) time to fetch the page and its script.
    void expectWalkedThrough(const Outcome& o) {
        EXPECT_EQ(o.status, 0) << o.output;
        // The runtime's states as the host hears them, in order.
        const size_t starting = o.output.find("velto: state starting");
        const size_t running = o.output.find("velto: state running");
        EXPECT_NE(starting, std::string::npos) << o.output;
        EXPECT_NE(running, std::string::npos) << o.output;
        EXPECT_LT(starting, running) << o.output;
        EXPECT_NE(o.output.find("velto: ran 120 frames"), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find("script error"), std::string::npos) << o.output;
        // External script first, then the inline one, which found its written paragraph and the
        // canvas it added, while the page was still loading.
        EXPECT_EQ(pingQuery(), "w=fromapp&canvases=1&ready=loading");
    }

    velto::test::HttpServer server;
    velto::test::TempDir tmp;
    fs::path dir;
};

TEST_F(RunnerWalkthroughTest, APageFromTheServer) {
    server.route("GET", "/game/index.html",
                 velto::test::HttpReply{.headers = {{"Content-Type", "text/html"}}, .body = pageHtml(server.url("/ping"))});
    server.route("GET", "/game/app.js",
                 velto::test::HttpReply{.headers = {{"Content-Type", "application/javascript"}}, .body = kAppJs});
    const Outcome o = runVelto("run " + server.url("/game/index.html") + " --frames 120 --size 32x24 --home " +
                               (dir / "home").string());
    expectWalkedThrough(o);
}

TEST_F(RunnerWalkthroughTest, APageFromAFolder) {
    std::ofstream(dir / "game" / "index.html") << pageHtml(server.url("/ping"));
    std::ofstream(dir / "game" / "app.js") << kAppJs;
    const Outcome o = runVelto("run " + (dir / "game").string() + " --frames 120 --size 32x24 --home " +
                               (dir / "home").string());
    expectWalkedThrough(o);
}

// Pages nested far past what the DOM parser builds (512 open elements) load, run the script at
// their end, and the runtime stops cleanly: a page of 400,000 nested <object> used to run out of
// memory in the parse, and its tree was freed one recursion per level.
TEST_F(RunnerWalkthroughTest, DeeplyNestedPagesLoadAndStopCleanly) {
    struct Case {
        const char* name;
        const char* tag;
        int depth;
    };
    for (const Case& c : {Case{"objects", "object", 400000}, Case{"divs", "div", 100000}}) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        std::string page = "<!DOCTYPE html><html><body>";
        page.reserve(size_t(c.depth) * 8 + 400);
        for (int i = 0; i < c.depth; ++i) page += std::string("<") + c.tag + ">";
        page += "<script>velto_native.loadResource('" + server.url("/ping") +
                "?loaded=' + document.readyState, {onSuccess: function () {}, onError: function () {}});</script>";
        const fs::path game = dir / c.name;
        fs::create_directories(game);
        std::ofstream(game / "index.html") << page;
        const Outcome o = runVelto("run " + game.string() + " --frames 60 --size 32x24 --home " + (dir / "home").string());
        EXPECT_EQ(o.status, 0) << o.output.substr(0, 4000);
        EXPECT_NE(o.output.find("velto: ran 60 frames"), std::string::npos) << o.output.substr(0, 4000);
        EXPECT_EQ(pingQuery(), "loaded=loading");
        size_t lines = 0;
        for (size_t at = o.output.find("nests elements deeper than 512 levels"); at != std::string::npos;
             at = o.output.find("nests elements deeper than 512 levels", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << o.output.substr(0, 4000);
    }
}

// Games run from a folder in a headless run, where nobody touches: each saves pictures through
// an anchor's download of a data URL, as a page saves a screenshot, then ends the run. The runner
// answers the album's permission as the user whose home it is: a game that saves one picture at a
// level's end finds it in the album; a page that saves in a loop, or reloads itself between
// saves, leaves only a handful. Temporaries of a save a kill cut short go at the start.
TEST_F(RunnerWalkthroughTest, PicturesAHeadlessGameSavesReachTheAlbumAHandfulAtMost) {
    // A 1 x 1 PNG.
    const std::string png =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    const std::string prelude =
        "function end() {\n"
        "  velto_native.sendInfoToPlugin(JSON.stringify({functionName: 'exitRuntime', value: ''}));\n"
        "}\n"
        "function save(name) {\n"
        "  var a = document.createElement('a'); a.download = name; a.href = '" + png + "';\n"
        "  var e = document.createEvent('MouseEvents'); e.initMouseEvent('click', true, true);\n"
        "  a.dispatchEvent(e);\n"
        "}\n";
    struct Case {
        const char* name;
        std::string script;
        size_t pictures;
    };
    const std::vector<Case> cases = {
        {"one picture at a level's end",
         "var frame = 0;\n"
         "requestAnimationFrame(function level() {\n"
         "  if (++frame < 5) { requestAnimationFrame(level); return; }\n"
         "  save('level-1.png'); requestAnimationFrame(end);\n"
         "});\n",
         1},
        {"3,000 saves in a loop", "for (var i = 0; i < 3000; i++) save('shot' + i + '.png');\nrequestAnimationFrame(end);\n",
         size_t(velto::UserGesture::kSavesWithoutGesture)},
        {"saves and reloads, ten times",
         "var loads = Number(localStorage.getItem('loads') || 0) + 1;\n"
         "localStorage.setItem('loads', String(loads));\n"
         "for (var i = 0; i < 300; i++) save('shot' + i + '.png');\n"
         "requestAnimationFrame(loads < 10 ? function () { location.reload(); } : end);\n",
         size_t(velto::UserGesture::kSavesWithoutGesture)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = dir / "home", album = home / "Media" / "DCIM", game = dir / "album-game";
        fs::remove_all(home);
        fs::create_directories(album);
        fs::create_directories(game);
        // What a save killed midway leaves, and a file of the user's beside it.
        std::ofstream(album / "IMG_0004.png.tmp-81234") << "half a picture";
        std::ofstream(album / "IMG_0005.png.tmp-k3x9q2") << "half a picture";
        std::ofstream(album / "notes.txt") << "the user's";
        std::ofstream(game / "index.html") << "<html><body><script>\n" + prelude + c.script + "</script></body></html>\n";
        const Outcome o = runVelto("run " + game.string() + " --frames 6000 --size 32x24 --home " + home.string());
        EXPECT_EQ(o.status, 0) << o.output.substr(0, 4000);
        EXPECT_NE(o.output.find("the game asked to exit"), std::string::npos) << o.output.substr(0, 4000);
        std::vector<std::string> pictures, others;
        for (const auto& e : fs::directory_iterator(album)) {
            const std::string name = e.path().filename().string();
            if (name.size() == 12 && name.rfind("IMG_", 0) == 0 && name.compare(8, 4, ".png") == 0) {
                pictures.push_back(name);
                // Each one the page's picture, whole.
                EXPECT_EQ(velto::test::runTool("pngcheck -q " + velto::test::shellQuote(e.path().string()) + " 2>&1 && echo ok"),
                          "ok\n");
            } else {
                others.push_back(name);
            }
        }
        std::sort(others.begin(), others.end());
        EXPECT_EQ(pictures.size(), c.pictures);
        EXPECT_LE(pictures.size(), 10u);
        EXPECT_EQ(others, (std::vector<std::string>{".next", "notes.txt"}));
        // A page that asks again and again hears no a few times, not at every call.
        EXPECT_LE(velto::test::countLinesWith(o.output, "saveToFile: refused"), 10u) << o.output.substr(0, 4000);
    }
}

}  // namespace
