/*
 * Checks how the runner's command line is turned into options, without starting a game. An
 * argument list with no program name goes into parseCommandLine, and the action that comes back
 * decides what is looked at next: the options after Run, the message after Error. Messages are
 * mostly matched by a fragment, so their wording can change around the part a user needs. The
 * drawable limit is tested through the parser and also by calling checkDrawable directly with a
 * smaller limit. The tests share no state and can run in any order.
 */
#include "tools/velto/run_options.h"

#include <gtest/gtest.h>

using velto::tools::ParseResult;
using velto::tools::parseCommandLine;
using Action = ParseResult::Action;

TEST(RunOptions, FullCommandLine) {
    auto r = parseCommandLine({"run", "games/a", "--frames", "12", "--screenshot", "o.png",
                               "--size", "320x480", "--scale", "1.5", "--home", "/h", "--window", "--fps",
                               "--memory-warning-at", "7"});
    // ASSERT leaves the test at once, so the options below are not compared after a failed parse;
    // the parser's message is printed instead.
    ASSERT_EQ(r.action, Action::Run) << r.error;
    EXPECT_EQ(r.options.game, "games/a");
    EXPECT_EQ(r.options.frames, 12);
    EXPECT_EQ(r.options.screenshot, "o.png");
    EXPECT_EQ(r.options.width, 320);
    EXPECT_EQ(r.options.height, 480);
    EXPECT_DOUBLE_EQ(r.options.scale, 1.5);
    EXPECT_EQ(r.options.home, "/h");
    EXPECT_TRUE(r.options.window);
    EXPECT_TRUE(r.options.fps);
    // No --mode was given, so the mode stays 0.
    EXPECT_EQ(r.options.mode, 0);
    EXPECT_EQ(r.options.memoryWarningAt, 7);
    // Host options in the order given, values kept whole (an "=" in a value included).
    auto opts = parseCommandLine({"run", "g", "--option", "nativeGLBatch=YES", "--option", "velto.logo=1",
                                  "--option", "encKey=a=b", "--option", "systemLanguage="});
    ASSERT_EQ(opts.action, Action::Run) << opts.error;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The pairs are compared as an ordered list. "encKey=a=b" splits at its first "=" into
    // "encKey" and "a=b", and "systemLanguage=" is accepted with an empty value.
    EXPECT_EQ(opts.options.hostOptions,
              (Pairs{{"nativeGLBatch", "YES"}, {"velto.logo", "1"}, {"encKey", "a=b"}, {"systemLanguage", ""}}));
    auto mini = parseCommandLine({"run", "game.zip", "--mode", "2"});
    ASSERT_EQ(mini.action, Action::Run) << mini.error;
    EXPECT_EQ(mini.options.mode, 2);
    EXPECT_EQ(mini.options.game, "game.zip");
}

TEST(RunOptions, DefaultsAndHelp) {
    auto r = parseCommandLine({"run", "http://127.0.0.1:8080/index.html"});
    ASSERT_EQ(r.action, Action::Run);
    EXPECT_EQ(r.options.frames, 60);
    // Zero means no --size was given; the drawable check then works from the device profile's
    // points.
    EXPECT_EQ(r.options.width, 0);
    EXPECT_FALSE(r.options.window);
    EXPECT_FALSE(r.options.fps);
    // Zero stands for no warning, which is why an explicit --memory-warning-at 0 is refused as an
    // error.
    EXPECT_EQ(r.options.memoryWarningAt, 0);
    EXPECT_EQ(parseCommandLine({"--help"}).action, Action::Help);
    // Help wins even after a complete run command, and the short form counts too.
    EXPECT_EQ(parseCommandLine({"run", "x", "-h"}).action, Action::Help);
    EXPECT_TRUE(r.options.hostOptions.empty());
    // The help names the option and the two keys people look for.
    const std::string help = velto::tools::usageText();
    for (const char* word : {"--option KEY=VALUE", "GLBatch", "nativeGLBatch=YES", "velto.logo"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(RunOptions, Errors) {
    // Each row pairs arguments with a fragment its error must contain. The rows cover absent
    // values, trailing characters such as "12x", and values out of range. Zero frames without a
    // window is refused with a message that points to --window, and some --option keys are refused
    // in favour of the proper way to set them.
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{}, "missing command"},
        {{"play", "x"}, "unknown command"},
        {{"run"}, "missing the game"},
        {{"run", "a", "b"}, "more than one game"},
        {{"run", "a", "--frames"}, "--frames"},
        {{"run", "a", "--frames", "-1"}, "--frames"},
        {{"run", "a", "--frames", "12x"}, "--frames"},
        {{"run", "a", "--frames", "0"}, "--window"},
        {{"run", "a", "--size", "320"}, "--size"},
        {{"run", "a", "--size", "0x10"}, "--size"},
        {{"run", "a", "--size", "99999x10"}, "--size 99999x10: each side is 1 to 16384 points"},
        {{"run", "a", "--size", "100000x100000"}, "each side is 1 to 16384 points"},
        {{"run", "a", "--scale", "nan"}, "--scale"},
        {{"run", "a", "--scale", "0"}, "--scale"},
        {{"run", "a", "--home", ""}, "--home"},
        {{"run", "a", "--fast"}, "unknown option"},
        {{"run", "a", "--mode", "3"}, "--mode"},
        {{"run", "a", "--mode", "x"}, "--mode"},
        {{"run", "--mode", "1"}, "missing the game's package file"},
        {{"run", "a", "--memory-warning-at"}, "--memory-warning-at"},
        {{"run", "a", "--memory-warning-at", "0"}, "--memory-warning-at"},
        {{"run", "a", "--memory-warning-at", "x"}, "--memory-warning-at"},
        {{"run", "a", "--option"}, "--option needs KEY=VALUE"},
        {{"run", "a", "--option", "nativeGLBatch"}, "--option needs KEY=VALUE"},
        {{"run", "a", "--option", "=1"}, "--option needs KEY=VALUE"},
        {{"run", "a", "--option", "Entry=http://x/"}, "the entry is the game"},
        {{"run", "a", "--option", "runtime.mode=1"}, "give --mode"},
        {{"run", "a", "--option", "app.name=x"}, "Info.plist"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after one fails, and the printed
    // arguments tell which it was.
    for (const auto& c : cases) {
        auto r = parseCommandLine(c.args);
        EXPECT_EQ(r.action, Action::Error) << testing::PrintToString(c.args);
        EXPECT_NE(r.error.find(c.mentions), std::string::npos)
            << testing::PrintToString(c.args) << " gave: " << r.error;
    }
}

// The drawable is the screen's points times its scale: one past the limit, or with a side of no
// whole pixel, is refused by the option check, naming both and the limit, whether the size, the
// scale or both come from the device profile (375x667 at 2).
TEST(RunOptions, DrawablesPastTheLimitOrOfNoPixelAreRefusedNamingIt) {
    // The limit is inclusive: 2048 x 8 = 16384 passes, while 2100 x 8 = 16800 does not. Fractions
    // are cut, not rounded: a side of 1 at 1.5 gives 1 pixel, and at 0.5 gives 0, which is
    // refused.
    struct Case {
        std::vector<std::string> args;
        const char* says;  // nullptr: accepted
    } cases[] = {
        {{"--size", "2100x2100", "--scale", "8"},
         "--size 2100x2100 at --scale 8 needs a drawable of 16800x16800 pixels; the limit is 16384 pixels a side"},
        {{"--size", "2048x2048", "--scale", "8"}, nullptr},
        {{"--size", "9000x100"},
         "--size 9000x100 at the device profile's scale 2 needs a drawable of 18000x200 pixels; the limit is 16384"},
        {{"--size", "8192x100"}, nullptr},
        {{"--scale", "8"}, nullptr},
        {{"--size", "16384x1", "--scale", "1.5"}, "needs a drawable of 24576x1 pixels"},
        // A side cut to no whole pixel leaves nothing to draw into.
        {{"--scale", "0.001"},
         "the device profile's 375x667 points at --scale 0.001 makes a drawable of 0x0 pixels; each side needs at "
         "least 1 pixel"},
        {{"--size", "1x1", "--scale", "0.1"}, "--size 1x1 at --scale 0.1 makes a drawable of 0x0 pixels"},
        {{"--size", "10x1", "--scale", "0.5"}, "makes a drawable of 5x0 pixels; each side needs at least 1 pixel"},
        {{"--size", "2x2", "--scale", "0.5"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run", "g"};
        // Rows hold just the options under test; the command and a game name go first so that
        // nothing else is missing.
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = parseCommandLine(args);
        // Accepted rows have no message to search, and a null fragment must not reach find below.
        if (!c.says) {
            EXPECT_EQ(r.action, Action::Run) << r.error;
            continue;
        }
        EXPECT_EQ(r.action, Action::Error);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
    // The GL's own limit, when lower, is checked the same way.
    velto::tools::RunOptions o;
    // With these sizes the longer side is exactly 100 pixels, so limits of 100 and 99 fall on
    // either side of the boundary.
    o.width = 100;
    o.height = 50;
    o.scale = 1;
    std::string error;
    EXPECT_TRUE(velto::tools::checkDrawable(o, 100, &error));
    EXPECT_FALSE(velto::tools::checkDrawable(o, 99, &error));
    // Here the whole message is compared, showing that the limit passed in is the one named, not
    // 16384.
    EXPECT_EQ(error, "--size 100x50 at --scale 1 needs a drawable of 100x50 pixels; the limit is 99 pixels a side");
}
