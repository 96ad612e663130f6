// The built `velto` running game packages in the mini-game modes as a user runs it: the package
// file is the entry, the game draws, and the run ends with status 0 when the game sends
// "exitRuntime", its last frame in the screenshot. Packages are written by python3's zipfile.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/gl/png.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"
#include "tests/support/zeros_zip.h"
#include "tools/velto/runner.h"

namespace fs = std::filesystem;

namespace {

using velto::test::shellQuote;

// A zip at out with the entries (name, text). Texts go through files beside it: a command line
// holds no megabyte.
void writePackage(const std::string& out, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string args;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string part = out + ".part" + std::to_string(i);
        std::ofstream(part, std::ios::binary) << entries[i].second;
        args += " " + shellQuote(entries[i].first) + " " + shellQuote(part);
    }
    const std::string script =
        "import sys, zipfile\n"
        "a = sys.argv[2:]\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for i in range(0, len(a), 2): z.writestr(a[i], open(a[i + 1], 'rb').read())\n";
    int status = -1;
    const std::string output = velto::test::runTool(
        velto::test::pythonCommand() + " -c " + shellQuote(script) + " " + shellQuote(out) + args + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
}

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The colour of the screenshot's middle pixel as "r,g,b".
std::string middlePixel(const std::string& png) {
    std::string error;
    const auto image = velto::port::png::read(png, &error);
    if (!image) return "no picture: " + error;
    const size_t at = (size_t(image->height / 2) * size_t(image->width) + size_t(image->width / 2)) * 4;
    return std::to_string(image->rgba[at]) + "," + std::to_string(image->rgba[at + 1]) + "," +
           std::to_string(image->rgba[at + 2]);
}

// A script that fills its 2D context ctx with colour every frame and calls exit in its fifth.
std::string fillingGame(const std::string& context, const std::string& colour, const std::string& exit) {
    return "var ctx = " + context + ";\n"
           "var frames = 0;\n"
           "function frame() {\n"
           "  ctx.fillStyle = '" + colour + "'; ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);\n"
           "  if (++frames == 5) " + exit + ";\n"
           "  requestAnimationFrame(frame);\n"
           "}\n"
           "requestAnimationFrame(frame);\n";
}

class MiniGameRunTest : public testing::Test {
protected:
    velto::test::ProgramRun run(const std::string& package, int mode) {
        return velto::test::runProgram(VELTO_RUNNER, "run " + package + " --mode " + std::to_string(mode) +
                                                         " --frames 600 --size 40x30 --scale 1 --home " +
                                                         tmp.file("home") + " --screenshot " + shot());
    }
    std::string shot() const { return tmp.file("shot.png"); }
    velto::test::TempDir tmp{"mini-game-run"};
};

// Mode 2: the package's own page draws with the page adapter and ends the run itself.
TEST_F(MiniGameRunTest, APackageWithAPageDrawsAndEndsTheRun) {
    const std::string package = tmp.file("page-game.zip");
    writePackage(package, {{"game.json", "{}"},
                           {"index.html", "<html><body><canvas id='c' width='40' height='30'></canvas>"
                                          "<script src='main.js'></script></body></html>"},
                           {"main.js", fillingGame("document.getElementById('c').getContext('2d')", "#ff0000",
                                                   "velto_native.sendInfoToPlugin(JSON.stringify("
                                                   "{functionName: 'exitRuntime', value: ''}))")}});
    const auto o = run(package, 2);
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("velto: the game asked to exit"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("the game ended the run"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("ran 600 frames"), std::string::npos) << o.output;
    EXPECT_EQ(middlePixel(shot()), "255,0,0") << o.output;
}

// Mode 1: a mini-game drawn on wx's main canvas, which exits through wx.
TEST_F(MiniGameRunTest, AMiniGameDrawsAndExits) {
    const std::string package = tmp.file("mini-game.zip");
    writePackage(package, {{"game.json", "{\"deviceOrientation\":\"portrait\"}"},
                           {"game.js", fillingGame("wx.createCanvas().getContext('2d')", "#00ff00",
                                                   "wx.exitMiniProgram({})")}});
    const auto o = run(package, 1);
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("velto: the game asked to exit"), std::string::npos) << o.output;
    EXPECT_EQ(middlePixel(shot()), "0,255,0") << o.output;
}

// Lines of the run's output that hold text.
std::vector<std::string> linesWith(const std::string& output, const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.find(text) != std::string::npos) out.push_back(line);
        start = end + 1;
    }
    return out;
}

// Mode 1: sub-packages are taken from NAME.zip beside the package. One that reads whole runs
// its root; one with an entry that climbs ("../") is refused by the archive check, whose reason
// is in the log and in the fail callback; one with no file beside the package fails and says
// why. The game ends the run once it has heard all three.
TEST_F(MiniGameRunTest, SubPackagesComeFromBesideThePackage) {
    const std::string folder = tmp.file("games");
    fs::create_directories(folder);
    const std::string game =
        "var heard = 0;\n"
        "function report(text) { console.log('RESULT ' + text); if (++heard == 3) wx.exitMiniProgram({}); }\n"
        "['stage', 'evil', 'gone'].forEach(function (name) {\n"
        "  wx.loadSubpackage({name: name,\n"
        "    success: function () { report(name + ' ok ' + GameGlobal.stageValue); },\n"
        "    fail: function (e) { report(name + ' fail ' + e.errMsg); }});\n"
        "});\n";
    writePackage(folder + "/game.zip",
                 {{"game.json", "{\"subpackages\":[{\"name\":\"stage\",\"root\":\"stage/\"},"
                                "{\"name\":\"evil\",\"root\":\"evil/\"},{\"name\":\"gone\",\"root\":\"gone/\"}]}"},
                  {"game.js", game}});
    writePackage(folder + "/stage.zip", {{"stage/game.js", "GameGlobal.stageValue = 42;"}});
    writePackage(folder + "/evil.zip", {{"evil/game.js", "GameGlobal.stageValue = 'evil';"}, {"../x.txt", "up"}});
    // An earlier copy of a sub-package that is no longer beside the package is not used.
    const std::string stale = tmp.file("home") + "/Library/origins/" +
                              velto::tools::gameOrigin(fs::canonical(folder + "/game.zip").string()) + "/subpacks";
    fs::create_directories(stale);
    writePackage(stale + "/gone.zip", {{"gone/game.js", "1"}});

    const auto o = run(folder + "/game.zip", 1);
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("velto: the game asked to exit"), std::string::npos) << o.output;
    EXPECT_EQ(linesWith(o.output, "RESULT stage").size(), 1u) << o.output;
    EXPECT_NE(o.output.find("RESULT stage ok 42"), std::string::npos) << o.output;
    const std::string refusal = "refused: entry \"../x.txt\" climbs out of the archive";
    const auto logged = linesWith(o.output, "ERROR:archive ");
    ASSERT_EQ(logged.size(), 1u) << o.output;
    EXPECT_NE(logged[0].find("evil.zip " + refusal), std::string::npos) << logged[0];
    const auto evil = linesWith(o.output, "RESULT evil");
    ASSERT_EQ(evil.size(), 1u) << o.output;
    EXPECT_NE(evil[0].find("RESULT evil fail download subpackage failed: archive "), std::string::npos) << evil[0];
    EXPECT_NE(evil[0].find(refusal), std::string::npos) << evil[0];
    EXPECT_NE(o.output.find("RESULT gone fail download subpackage failed"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("velto: sub-package gone: no " + folder + "/gone.zip beside the package"),
              std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("loadSubpackage(gone) could not get file://" + folder + "/gone.zip"), std::string::npos)
        << o.output;
    // The runtime's word on it is that the sub-package is missing, not how sub-packages travel.
    EXPECT_NE(o.output.find("downloadSubpack: the sub-package gone.zip is not in "), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("https only"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("must be https"), std::string::npos) << o.output;
}

// A package the runtime cannot run ends the run with status 1 and one line that says why,
// before the game starts.
TEST_F(MiniGameRunTest, APackageThatCannotRunEndsTheRunWithOneLine) {
    struct Case {
        const char* file;
        std::vector<std::pair<std::string, std::string>> entries;  // none: not a zip at all
        std::string line;
    };
    const std::vector<Case> cases = {
        {"notzip.zip", {}, "' cannot be opened: it is not a zip archive"},
        {"nogamejs.zip", {{"game.json", "{}"}, {"main.js", "1"}}, "' has no game.js"},
        {"badjson.zip", {{"game.json", "{subpackages: []"}, {"game.js", "1"}},
         "' has a game.json that is not JSON (Missing a name for object member. at byte 1)"},
        {"listjson.zip", {{"game.json", "[1]"}, {"game.js", "1"}}, "' has a game.json that is not JSON (not an object)"},
        // A couple of kilobytes that nest past the JSON reader's bound: refused, not followed
        // down the stack (within the size bound, which a deeper file meets first).
        {"deepobjects.zip", {{"game.json", repeat("{\"a\":", 100000) + "1" + repeat("}", 100000)}, {"game.js", "1"}},
         "' has a game.json that is not JSON (nested deeper than 512 levels)"},
        {"deeparrays.zip",
         {{"game.json", std::string(500000, '[') + std::string(500000, ']')}, {"game.js", "1"}},
         "' has a game.json that is not JSON (nested deeper than 512 levels)"},
        {"deepandlarge.zip",
         {{"game.json", std::string(1000000, '[') + std::string(1000000, ']')}, {"game.js", "1"}},
         "' has a game.json that cannot be read: it is 2000000 bytes, more than the 1 MiB a file is read whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string package = tmp.file(c.file);
        if (c.entries.empty()) {
            std::ofstream(package) << "not a zip";
        } else {
            writePackage(package, c.entries);
        }
        const auto o = run(package, 1);
        EXPECT_EQ(o.status, 1) << o.output;
        const std::string line = "velto: the game package '" + package + c.line;
        EXPECT_EQ(linesWith(o.output, "velto: "), std::vector<std::string>{line}) << o.output;
    }
    // A game.json whose record states 3.5 GB (3.4 MB of package) is refused from the record,
    // before anything is inflated: the run, its checks and the process stay far below its size.
    const std::string package = tmp.file("hugejson.zip");
    velto::test::writeZerosZip(package, {{"game.js", 1}, {"game.json", 3500000000ull}});
    const auto o = run(package, 1);
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_EQ(linesWith(o.output, "velto: "),
              std::vector<std::string>{"velto: the game package '" + package +
                                       "' has a game.json that cannot be read: it is 3500000000 bytes, more than "
                                       "the 1 MiB a file is read whole"})
        << o.output;
    // The largest child this test has waited for, the run above among them.
    struct rusage children {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 400L * 1024) << "kB";
}

// Every function through which a page hands native code JSON text, given 400 KB of "[": each
// refuses it with one line and returns, the run goes on, and the requests still go out (without
// the headers or form fields that were refused).
TEST_F(MiniGameRunTest, DeeplyNestedJsonFromAPageIsRefusedWithOneLine) {
    velto::test::HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("", "*", velto::test::HttpReply{.body = "ok"});
    const std::string bytes = std::to_string(400 * 1024);
    const std::string headers = "WARNING:request headers ignored: nested deeper than 512 levels (" + bytes + " bytes)";
    const std::string editor = "WARNING:text input: editor description ignored: nested deeper than 512 levels (" +
                               bytes + " bytes)";
    struct Case {
        std::string call;  // deep: the 400 KB; cb(): callbacks that count the transfer's end
        std::string line;
    };
    const std::vector<Case> cases = {
        {"n.sendInfoToPlugin(deep)", "ERROR:ExternalInterface: message refused: nested deeper than 512 levels (" +
                                         bytes + " bytes)"},
        {"n.loadResource('" + server.url("/res") + "', 'get', deep, '', false, cb(), 0)", headers},
        {"n.fs.downloadFile('" + server.url("/dl") + "', '', deep, cb())", headers},
        {"n.fs.uploadFile('" + server.url("/up") + "', 'user://user/up.txt', 'f', deep, '{\"k\":\"v\"}', cb())",
         headers},
        {"n.fs.uploadFile('" + server.url("/up") + "', 'user://user/up.txt', 'f', '', deep, cb())",
         "WARNING:upload form data ignored: nested deeper than 512 levels (" + bytes + " bytes)"},
        {"n.textInput.show(1, 1, deep)", editor},
        {"n.textInput.setBound(deep)",
         "WARNING:text input: bounds ignored: nested deeper than 512 levels (" + bytes + " bytes)"},
        {"n.textInput.show(2, 2, deep)", editor},
        {"n.textInput.show(3, -1, deep)",
         "WARNING:text input: keyboard options ignored: nested deeper than 512 levels (" + bytes + " bytes)"},
    };
    std::string calls;
    for (size_t i = 0; i < cases.size(); ++i)
        calls += cases[i].call + "; console.log('CALLED " + std::to_string(i) + "');\n";
    const std::string page =
        "<html><body><script>\n"
        "var n = velto_native, deep = new Array(400 * 1024 + 1).join('['), open = 4;\n"
        "function done() { if (--open == 0) n.sendInfoToPlugin(JSON.stringify({functionName: 'exitRuntime', "
        "value: ''})); }\n"
        "function cb() { return {onSuccess: done, onError: done, onHeader: function () {}}; }\n"
        "n.fs.writeFileString('user://user/up.txt', 'x', {}, false);\n" +
        calls + "</script></body></html>";
    const std::string package = tmp.file("deep-json.zip");
    writePackage(package, {{"game.json", "{}"}, {"game.js", ""}, {"index.html", page}});

    const auto o = run(package, 2);
    ASSERT_EQ(o.status, 0) << o.output.substr(0, 4000);
    EXPECT_NE(o.output.find("velto: the game asked to exit"), std::string::npos) << o.output.substr(0, 4000);
    // Each call returned, and said why once: the lines in the order of the calls.
    std::vector<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        expected.push_back(cases[i].line);
        expected.push_back("CALLED " + std::to_string(i));
    }
    std::vector<std::string> seen;
    for (const std::string& line : linesWith(o.output, ":")) {
        if (line.find("nested deeper") == std::string::npos && line.find("CALLED ") == std::string::npos) continue;
        for (const Case& c : cases) {
            if (line.find(c.line) == std::string::npos) continue;
            seen.push_back(c.line);
            break;
        }
        const size_t at = line.find("CALLED ");
        if (at != std::string::npos) seen.push_back(line.substr(at));
    }
    EXPECT_EQ(seen, expected) << o.output.substr(0, 4000);
    // The transfers went out: the upload whose form was refused has its file and no field, the
    // other its field.
    std::vector<std::string> uploads;
    for (const auto& r : server.requests()) {
        if (r.path != "/up") continue;
        std::string names;
        for (const auto& part : r.parts) names += part.name + (part.filename.empty() ? "=" + part.content : "") + ";";
        uploads.push_back(names);
    }
    std::sort(uploads.begin(), uploads.end());
    EXPECT_EQ(uploads, (std::vector<std::string>{"f;", "f;k=v;"}));
}

TEST_F(MiniGameRunTest, TheModesTakeAPackageFile) {
    const auto o = velto::test::runProgram(
        VELTO_RUNNER, "run " + tmp.file("none.zip") + " --mode 1 --frames 1 --home " + tmp.file("home"));
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("no game package at"), std::string::npos) << o.output;
}

}  // namespace
