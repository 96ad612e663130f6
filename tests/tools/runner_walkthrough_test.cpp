// The runner walked through as a user runs it: the built `velto` binary loads a page whose head
// has an external script and whose body has an inline script that writes into the document,
// queries it and changes it. The inline script reports what it saw to the loopback server, so
// the test sees from outside that scripts ran in order against the document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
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

}  // namespace
