// The built `velto` running game packages in the mini-game modes as a user runs it: the package
// file is the entry, the game draws, and the run ends with status 0 when the game sends
// "exitRuntime", its last frame in the screenshot. Packages are written by python3's zipfile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port/gl/png.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using velto::test::shellQuote;

// A zip at out with the entries (name, text).
void writePackage(const std::string& out, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string args;
    for (const auto& [name, text] : entries) args += " " + shellQuote(name) + " " + shellQuote(text);
    const std::string script =
        "import sys, zipfile\n"
        "a = sys.argv[2:]\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for i in range(0, len(a), 2): z.writestr(a[i], a[i + 1])\n";
    int status = -1;
    const std::string output = velto::test::runTool(
        velto::test::pythonCommand() + " -c " + shellQuote(script) + " " + shellQuote(out) + args + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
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

TEST_F(MiniGameRunTest, TheModesTakeAPackageFile) {
    const auto o = velto::test::runProgram(
        VELTO_RUNNER, "run " + tmp.file("none.zip") + " --mode 1 --frames 1 --home " + tmp.file("home"));
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("no game package at"), std::string::npos) << o.output;
}

}  // namespace
