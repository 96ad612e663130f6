// Runs the frame benchmark as a user runs it, on a tiny sprite scene, the hello example and the
// mini-game scene for a few frames, and checks the lines it prints, so that it keeps working
// between real runs (scenes with windows, the SDK's login window and its payment centre over
// their game among them).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/audio_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// The help says what the figures are: the floor, the ratio to it and what a good ratio is.
TEST(FrameBenchTest, HelpExplainsTheFigures) {
    auto o = velto::test::runProgram(VELTO_BENCH_FRAMES, "--help");
    ASSERT_EQ(o.status, 0) << o.output;
    for (const char* words : {"usage: velto_bench_frames", "raster floor", "32x32 quads", "ratio to floor",
                              "1.00 is the floor itself", "at most\nabout 1.3", "no ratio", "starts"})
        EXPECT_NE(o.output.find(words), std::string::npos) << words << "\n" << o.output;
}

TEST(FrameBenchTest, PrintsEachScenesFiguresAgainstTheFloor) {
    velto::test::TempDir tmp;
    const fs::path scene = fs::path(tmp.path()) / "tiny-sprites";
    fs::create_directories(scene);
    fs::copy_file(fs::path(VELTO_BENCH_SCENES) / "webgl-sprites-1000" / "sprites.js", scene / "sprites.js");
    std::ofstream(scene / "index.html") << "<canvas id=\"screen\"></canvas><script>var SPRITE_COUNT = 10;</script>"
                                           "<script src=\"sprites.js\"></script>";
    std::ofstream(scene / "bench.json") << R"({"sprites": 10})";

    auto o = velto::test::runProgram(VELTO_BENCH_FRAMES, "--frames 4 --warmup 2 --size 64x48 " + scene.string() +
                                                             " " + VELTO_HELLO_EXAMPLE);
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("frames: 4 measured after 2 warm-up, 64x48 pixels"), std::string::npos) << o.output;
    // Each scene says when it starts, before its figures.
    const size_t started = o.output.find("starting scene tiny-sprites (1 of 2): 10 sprites at 64x48, 2 warm-up and 4 "
                                         "timed frames beside its raster floor\n");
    ASSERT_NE(started, std::string::npos) << o.output;
    EXPECT_LT(started, o.output.find("scene tiny-sprites: sprites 10")) << o.output;
    const size_t hello = o.output.find("starting scene hello (2 of 2): 0 sprites at 64x48, 2 warm-up and 4 timed frames\n");
    ASSERT_NE(hello, std::string::npos) << o.output;
    EXPECT_LT(o.output.find("scene tiny-sprites: sprites 10"), hello) << o.output;
    const std::string n = "[0-9]+";
    const std::string x = "[0-9]+\\.[0-9]+";
    const std::string figures = "presented 4/4, frame us median " + n + " p90 " + n + " max " + n +
                                ", cpu us/frame " + n + ", read back every frame: median " + n + " \\([-+]" + n + "\\)";
    // A scene of a few sprites costs little more than its floor (both are mostly the finish), so
    // over four frames on a busy machine it may come out on either side of it, or see some of its
    // few microseconds of rasterising land after its frames: then a warning and no ratio.
    const std::string againstFloor =
        "floor median " + n + ", (ratio to floor " + x + "|WARNING: [^\n]*: no ratio)";
    EXPECT_TRUE(std::regex_search(o.output, std::regex("scene tiny-sprites: sprites 10, 64x48, " + figures + ", " +
                                                       againstFloor + ", peak rss MB " + x + "\n")))
        << o.output;
    // A scene that declares no sprites has no floor to compare with.
    EXPECT_TRUE(std::regex_search(o.output, std::regex("scene hello: sprites 0, 64x48, " + figures + ", peak rss MB " + x + "\n")))
        << o.output;

    // A mini-game scene runs from a package of its folder in mode 1, and draws before its frames
    // are timed (its "ready" line is the first frame's).
    auto mini = velto::test::runProgram(VELTO_BENCH_FRAMES, "--frames 4 --warmup 2 --size 64x48 " +
                                                                (fs::path(VELTO_BENCH_SCENES) / "minigame-sprites-1000").string());
    ASSERT_EQ(mini.status, 0) << mini.output;
    EXPECT_NE(mini.output.find("minigame-sprites: drawing 1000 sprites"), std::string::npos) << mini.output;
    EXPECT_TRUE(std::regex_search(mini.output, std::regex("scene minigame-sprites-1000: sprites 1000, 64x48, " + figures +
                                                          ", " + againstFloor)))
        << mini.output;

    // A scene made for its own screen runs on it, and so does its floor; --size still wins.
    std::ofstream(scene / "bench.json") << R"({"sprites": 10, "size": "40x30"})";
    auto own = velto::test::runProgram(VELTO_BENCH_FRAMES, "--frames 2 --warmup 1 " + scene.string());
    ASSERT_EQ(own.status, 0) << own.output;
    EXPECT_NE(own.output.find("scene tiny-sprites: sprites 10, 40x30, presented 2/2"), std::string::npos) << own.output;
    auto given = velto::test::runProgram(VELTO_BENCH_FRAMES, "--frames 2 --warmup 1 --size 64x48 " + scene.string());
    EXPECT_NE(given.output.find("scene tiny-sprites: sprites 10, 64x48, presented 2/2"), std::string::npos)
        << given.output;

    // A scene that declares far more sprites than it draws runs below its floor: that can only be
    // the measurement's fault, so it is called one and gets no ratio.
    std::ofstream(scene / "bench.json") << R"({"sprites": 2000})";
    auto below = velto::test::runProgram(VELTO_BENCH_FRAMES, "--frames 2 --warmup 1 --size 64x48 " + scene.string());
    ASSERT_EQ(below.status, 0) << below.output;
    EXPECT_TRUE(std::regex_search(below.output, std::regex("scene tiny-sprites: sprites 2000, 64x48, presented 2/2, .*"
                                                           "floor median " + n + ", WARNING: below its floor, a "
                                                           "measuring fault .*: no ratio, peak rss MB")))
        << below.output;
    EXPECT_EQ(below.output.find("ratio to floor"), std::string::npos) << below.output;

    // A scene with windows over its game reads every frame back (the windows are painted into
    // the pixels), so it has no second, read-back run to compare with. So do the scenes with the
    // SDK's login window, its payment centre or its user centre open over the game: the window opens (a scene
    // whose window cannot be built, or whose centre's pay-way request to the silent server never
    // comes back, fails) and the run ends cleanly after it closes. Painting the views over a
    // phone-sized screen costs far more than ten sprites' floor, so each gets a ratio where the
    // machine lets the frames be timed; where other work spoiled the measure (the floor timed in a
    // burst of it, or the rasteriser's threads kept from their frames' time), the line says which
    // fault it was and gives no ratio. Either way the scene ran and printed all its figures.
    const std::string measuringFault =
        "WARNING: (below its floor|[0-9]+% of its rasterising ran after its frames' time), a measuring fault[^\n]*: "
        "no ratio";
    const struct {
        const char* declaration;
        const char* size;
    } overGame[] = {
        {R"({"sprites": 10, "windows": true})", "375x667"},
        {R"({"sprites": 10, "login": true})", "375x667"},
        {R"({"sprites": 10, "pay": true})", "375x667"},
        {R"({"sprites": 10, "usercentre": true})", "375x667"},
    };
    for (const auto& c : overGame) {
        SCOPED_TRACE(c.declaration);
        std::ofstream(scene / "bench.json") << c.declaration;
        const std::string args = std::string("--frames 5 --warmup 1 --size ") + c.size + " " + scene.string();
        auto run = velto::test::runProgram(VELTO_BENCH_FRAMES, args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(std::regex_search(run.output, std::regex(std::string("scene tiny-sprites: sprites 10, ") + c.size +
                                                             ", presented 5/5, frame us median " + n + " p90 " + n +
                                                             " max " + n + ", cpu us/frame " + n + ", floor median " +
                                                             n + ", (ratio to floor " + x + "|" + measuringFault +
                                                             "), peak rss MB " + x + "\n")))
            << run.output;
    }

    // A scene that declares a clip runs on a copy with the clip made by ffmpeg, and its page plays it.
    if (velto::test::haveFfmpeg()) {
        const fs::path video = fs::path(tmp.path()) / "tiny-video";
        fs::create_directories(video);
        fs::copy_file(fs::path(VELTO_BENCH_SCENES) / "video-fullscreen" / "video.js", video / "video.js");
        fs::copy_file(fs::path(VELTO_BENCH_SCENES) / "video-fullscreen" / "index.html", video / "index.html");
        std::ofstream(video / "bench.json") << R"({"sprites": 1, "clip": {"file": "clip.mp4", "seconds": 1, "size": "32x24"},)"
                                          R"( "ready": "video: playing"})";
        // The frames are timed once the page has said that the clip plays.
        auto played = velto::test::runProgram(VELTO_BENCH_FRAMES, "--frames 4 --warmup 2 --size 64x48 " + video.string());
        ASSERT_EQ(played.status, 0) << played.output;
        EXPECT_NE(played.output.find("video: playing 1 s"), std::string::npos) << played.output;
        EXPECT_NE(played.output.find("scene tiny-video: sprites 1, 64x48, presented 4/4"), std::string::npos) << played.output;
        EXPECT_FALSE(fs::exists(video / "clip.mp4"));
    }

    // A folder that is no game fails the run, and says which.
    auto bad = velto::test::runProgram(VELTO_BENCH_FRAMES, "--frames 2 " + (fs::path(tmp.path()) / "none").string());
    EXPECT_EQ(bad.status, 1) << bad.output;
    EXPECT_NE(bad.output.find("scene none: failed: no game folder"), std::string::npos) << bad.output;
}

}  // namespace
