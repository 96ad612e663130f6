// Host options from the runner's command line (--option KEY=VALUE) reach the runtime as a host
// app's would: the frame benchmark's shipped scenes, started by the runner's GameRun on the virtual
// clock, draw the same bytes frame by frame with the GLBatch command stream on and off, and
// "velto.logo" shows the start-up splash over the first frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "port/audio/audio_output.h"
#include "port/gl/frame_sink.h"
#include "runtime/core/logger.h"
#include "tests/support/frame_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"
#include "tools/velto/run_options.h"
#include "tools/velto/runner.h"

namespace fs = std::filesystem;

namespace {

using velto::port::Frame;

// A game started from a command line as `velto run` starts it, stepped on the virtual clock: the
// frames presented from the first one the game drew (the "running" state) on, read back.
struct SteppedRun {
    std::string error;        // why the run could not go on; empty when it ran
    std::vector<Frame> frames;
    std::vector<std::string> console;  // the page's console lines
};

// framesAfterRunning frames are taken once the game runs, and more until minFrames refreshes
// have passed since the start.
SteppedRun stepGame(const std::vector<std::string>& commandLine, int framesAfterRunning, int minFrames = 0) {
    SteppedRun out;
    velto::tools::ParseResult parsed = velto::tools::parseCommandLine(commandLine);
    if (parsed.action != velto::tools::ParseResult::Action::Run) {
        out.error = "command line: " + parsed.error;
        return out;
    }
    auto lines = std::make_shared<std::vector<std::string>>();
    velto::setConsoleSink([lines](int, std::string_view, std::string_view text) { lines->emplace_back(text); });
    struct SinkBack {
        ~SinkBack() { velto::setConsoleSink({}); }
    } sinkBack;

    velto::test::FrameDriver driver;
    velto::tools::RunResult failure;
    auto game = velto::tools::GameRun::start(parsed.options, &failure);
    if (!game) {
        out.error = failure.error;
        return out;
    }
    int refreshes = 0;
    // Until the game drew its first frame: its loading runs in real time between refreshes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (game->lastState() != "running" && game->result().exitCode == 0 &&
           std::chrono::steady_clock::now() < limit) {
        driver.step();
        ++refreshes;
        driver.pumpUntil([&] { return game->lastState() == "running"; }, std::chrono::milliseconds(2));
    }
    if (game->lastState() != "running") {
        out.error = game->result().exitCode ? game->result().error : "the game never reached the running state";
        game->end(refreshes);
        return out;
    }
    game->frames().setWantsPixels(true);
    // The frames from the first that shows anything: a game that waits for an image before its
    // first drawing (which comes in real time) may present empty frames before it.
    auto empty = [](const Frame& f) {
        for (size_t i = 0; i < f.rgba.size(); i += 4)
            if (f.rgba[i] | f.rgba[i + 1] | f.rgba[i + 2]) return false;
        return true;
    };
    int waited = 0;
    while ((int(out.frames.size()) < framesAfterRunning || refreshes < minFrames) && refreshes < 2000) {
        const uint64_t before = game->frames().presentCount();
        driver.step();
        ++refreshes;
        if (game->frames().presentCount() == before) continue;
        Frame frame = game->frames().lastFrame();
        if (out.frames.empty() && empty(frame) && ++waited < 600) {
            driver.pumpUntil([] { return false; }, std::chrono::milliseconds(2));
            continue;
        }
        out.frames.push_back(std::move(frame));
    }
    game->end(refreshes);
    out.console = *lines;
    return out;
}

std::vector<std::string> runArgs(const std::string& game, const fs::path& home, const std::string& size,
                                 std::vector<std::string> extra) {
    std::vector<std::string> args{"run", game, "--size", size, "--scale", "1", "--home", home.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The scene folder zipped (files at the package's root) for the mini-game mode.
std::string zipScene(const fs::path& scene, const fs::path& package) {
    const std::string script =
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for folder, _, files in os.walk(sys.argv[2]):\n"
        "        for f in sorted(files):\n"
        "            path = os.path.join(folder, f)\n"
        "            z.write(path, os.path.relpath(path, sys.argv[2]))\n";
    int status = -1;
    const std::string output = velto::test::runTool(
        velto::test::pythonCommand() + " -c " + velto::test::shellQuote(script) + " " +
            velto::test::shellQuote(package.string()) + " " + velto::test::shellQuote(scene.string()) + " 2>&1",
        &status);
    return status == 0 ? std::string() : "cannot zip " + scene.string() + ": " + output;
}

class HostOptionsTest : public testing::Test {
protected:
    // Nobody listens: the games' sound goes to the null output.
    static void SetUpTestSuite() { velto::port::setAudioOutput({velto::port::AudioOutputKind::Null, {}}); }
    fs::path dir() const { return tmp_.path(); }
    velto::test::TempDir tmp_;
};

TEST_F(HostOptionsTest, ShippedScenesDrawTheSameBytesWithGLBatchOnAndOff) {
    // Every scene folder that holds a game (the SDK window scenes run the 1000-sprite game's; the
    // video scene runs without the clip the benchmark makes: the player paints the video, not
    // the page's GL).
    std::vector<fs::path> scenes;
    for (const auto& entry : fs::directory_iterator(VELTO_BENCH_SCENES))
        if (fs::is_regular_file(entry.path() / "index.html") || fs::is_regular_file(entry.path() / "game.json"))
            scenes.push_back(entry.path());
    std::sort(scenes.begin(), scenes.end());
    ASSERT_GE(scenes.size(), 6u);
    for (const fs::path& scene : scenes) {
        SCOPED_TRACE(scene.filename().string());
        std::string game = scene.string();
        std::vector<std::string> mode;
        if (fs::is_regular_file(scene / "game.json")) {
            game = (dir() / (scene.filename().string() + ".zip")).string();
            ASSERT_EQ(zipScene(scene, game), "");
            mode = {"--mode", "1"};
        }
        std::vector<SteppedRun> runs;
        for (const char* batch : {"NO", "YES"}) {
            std::vector<std::string> extra = mode;
            extra.insert(extra.end(), {"--option", std::string("nativeGLBatch=") + batch});
            runs.push_back(stepGame(runArgs(game, dir() / "home", "240x360", extra), 12));
            ASSERT_EQ(runs.back().error, "") << batch;
        }
        ASSERT_EQ(runs[0].frames.size(), 12u);
        ASSERT_EQ(runs[1].frames.size(), 12u);
        for (size_t f = 0; f < runs[0].frames.size(); ++f) {
            const Frame &off = runs[0].frames[f], &on = runs[1].frames[f];
            ASSERT_EQ(off.width, 240);
            ASSERT_EQ(off.height, 360);
            ASSERT_EQ(on.rgba.size(), off.rgba.size());
            size_t differ = 0, first = off.rgba.size();
            for (size_t i = 0; i < off.rgba.size(); ++i)
                if (off.rgba[i] != on.rgba[i]) {
                    ++differ;
                    first = std::min(first, i);
                }
            EXPECT_EQ(differ, 0u) << "frame " << f << ", first at pixel " << first / 4;
        }
        // Not the empty screen: the scene drew.
        const auto& last = runs[0].frames.back().rgba;
        size_t inked = 0;
        for (size_t i = 0; i < last.size(); i += 4) inked += (last[i] | last[i + 1] | last[i + 2]) != 0;
        EXPECT_GT(inked, 0u);
    }
}

TEST_F(HostOptionsTest, TheOptionReachesThePageAdapter) {
    // The command line's "nativeGLBatch" is what the page sees, and the adapter switched its
    // writer in (it defines the runtime's flush hook) only then.
    fs::create_directories(dir() / "probe");
    std::ofstream(dir() / "probe" / "index.html") << R"(<html><body><canvas id="c"></canvas><script>
var gl = document.getElementById("c").getContext("webgl");
console.log("probe " + velto_native.nativeGLBatch + " " + typeof velto_native.flushGLBatch + " " +
            velto_native.getOption("velto.frameworkVersion"));
requestAnimationFrame(function frame() { gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT); requestAnimationFrame(frame); });
</script></body></html>)";
    struct Case {
        std::vector<std::string> extra;
        const char* line;
    } cases[] = {
        {{}, "probe false undefined null"},
        {{"--option", "nativeGLBatch=YES"}, "probe true function null"},
        {{"--option", "nativeGLBatch=yes", "--option", "velto.frameworkVersion=7.1"}, "probe true function 7.1"},
        {{"--option", "nativeGLBatch=YES", "--option", "nativeGLBatch=0"}, "probe false undefined null"},
    };
    for (const Case& c : cases) {
        SteppedRun run = stepGame(runArgs((dir() / "probe").string(), dir() / "home", "20x20", c.extra), 1);
        ASSERT_EQ(run.error, "");
        EXPECT_NE(std::find(run.console.begin(), run.console.end(), c.line), run.console.end())
            << c.line << "\n" << testing::PrintToString(run.console);
    }
}

TEST_F(HostOptionsTest, TheSplashShowsOverTheFirstFramesWhenArmed) {
    // A game that clears to blue from its first frame. With "velto.logo" 1 the splash clears the
    // screen and fades our logo in over the first second: by frame 50 it is at 5/6 of its
    // strength, the game's blue nowhere. Without the option the game shows.
    fs::create_directories(dir() / "blue");
    std::ofstream(dir() / "blue" / "index.html") << R"(<html><body><canvas id="c"></canvas><script>
var c = document.getElementById("c"); c.width = innerWidth; c.height = innerHeight;
var gl = c.getContext("webgl");
requestAnimationFrame(function frame() { gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT); requestAnimationFrame(frame); });
</script></body></html>)";
    const int kWidth = 300, kHeight = 400;
    for (bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "armed" : "not armed");
        std::vector<std::string> extra;
        if (armed) extra = {"--option", "velto.logo=1"};
        SteppedRun run = stepGame(runArgs((dir() / "blue").string(), dir() / "home",
                                          std::to_string(kWidth) + "x" + std::to_string(kHeight), extra),
                                  1, 50);
        ASSERT_EQ(run.error, "");
        ASSERT_FALSE(run.frames.empty());
        const Frame& f = run.frames.back();
        ASSERT_EQ(f.width, kWidth);
        ASSERT_EQ(f.height, kHeight);
        // Written for looking at: the first frames' last picture.
        velto::port::HeadlessFrameSink sink;
        sink.present(f);
        ASSERT_TRUE(sink.writePng((dir() / (armed ? "splash.png" : "game.png")).string()));

        int blue = 0, white = 0, orange = 0, inkOutsideCentre = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const uint8_t* p = &f.rgba[(size_t(y) * size_t(f.width) + size_t(x)) * 4];
                const int r = p[0], g = p[1], b = p[2];
                if (b > 200 && r < 30 && g < 30) ++blue;
                const bool centre = std::abs(x - kWidth / 2) < kWidth * 3 / 10 && std::abs(y - kHeight / 2) < kHeight / 8;
                if (!centre && r + g + b > 0 && !(b > 200 && r < 30 && g < 30)) ++inkOutsideCentre;
                if (!centre) continue;
                if (r > 150 && g > 150 && b > 150) ++white;            // the name
                if (r > 150 && g > 60 && g < r - 40 && b < g - 20) ++orange;  // the bar under it
            }
        if (armed) {
            EXPECT_EQ(blue, 0);
            EXPECT_GT(white, 100);
            EXPECT_GT(orange, 20);
            EXPECT_EQ(inkOutsideCentre, 0);
        } else {
            EXPECT_EQ(blue, kWidth * kHeight);
            EXPECT_EQ(white + orange, 0);
        }
    }
}

}  // namespace
