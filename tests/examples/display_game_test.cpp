// The display-list example game, run by the real `velto` binary as a user runs it, with a
// screenshot: the game reaches running through the native display list alone, and the PNG shows
// its sky and floor (vector shapes), its coins and gems (sprites of one sheet) and its score.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "port/gl/png.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320, kHeight = 480;

struct Pixel {
    int r, g, b, a;
};

bool near(Pixel p, int r, int g, int b, int tolerance) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

TEST(DisplayGameExampleTest, RunsOnTheDisplayListAndItsScreenshotShowsTheGame) {
    velto::test::TempDir tmp;
    const fs::path shot = fs::path(tmp.path()) / "shot.png";
    const auto run = velto::test::runProgram(
        VELTO_RUNNER, "run " + std::string(VELTO_DISPLAY_EXAMPLE) + " --frames 90 --size 320x480 --scale 1 --home " +
                          (fs::path(tmp.path()) / "home").string() + " --screenshot " + shot.string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("last state running"), std::string::npos) << run.output;

    std::string error;
    const auto image = velto::port::png::read(shot.string(), &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, kWidth);
    ASSERT_EQ(image->height, kHeight);
    auto at = [&](int x, int y) {
        const uint8_t* p = &image->rgba[(size_t(y) * kWidth + size_t(x)) * 4];
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    // The sky at the top right, the floor along the bottom.
    EXPECT_TRUE(near(at(kWidth - 2, 2), 0x1b, 0x24, 0x40, 2));
    EXPECT_TRUE(near(at(kWidth / 2, kHeight - 4), 0x3c, 0x6e, 0x3a, 2));
    // Coins (yellow) and gems (light blue) are drawn; the score's white text is in the top-left
    // corner.
    int coins = 0, gems = 0, white = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Pixel p = at(x, y);
            if (near(p, 0xff, 0xd2, 0x4a, 8)) ++coins;
            // Gems are drawn at half strength and more over the sky: bluish, and brighter.
            if (p.b > p.r + 80 && p.g > 100) ++gems;
            if (x < 160 && y < 40 && p.r > 200 && p.g > 200 && p.b > 200) ++white;
        }
    }
    EXPECT_GT(coins, 24 * 100);  // 24 coins of about 150 pixels each, a few may overlap
    EXPECT_GT(gems, 8 * 200);    // 8 gems of about 500 pixels
    EXPECT_GT(white, 50);
}

}  // namespace
