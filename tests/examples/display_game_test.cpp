// The display-list example game, run by the real `velto` binary as a user runs it, with a
// screenshot: the game reaches running through the native display list alone, and the PNG shows
// its sky and floor (vector shapes), its coins and gems (sprites of one sheet) and its score, at
// the stage's size in points whatever the screen's scale: at the default device profile
// (375 x 667 points at scale 2) and at scale 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "port/gl/png.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

struct Pixel {
    int r, g, b, a;
};

bool near(Pixel p, int r, int g, int b, int tolerance) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}
bool floorColour(Pixel p) { return near(p, 0x3c, 0x6e, 0x3a, 2); }
bool coinColour(Pixel p) { return near(p, 0xff, 0xd2, 0x4a, 8); }

struct ScreenRun {
    const char* name;
    std::string options;  // screen options of `velto run`; none: the device profile's
    int points[2];        // the screen in points
    int scale;
};

// A coin's yellow face is 22 points across (the sprite is 32, its rim darker).
constexpr int kCoinFace = 22;

TEST(DisplayGameExampleTest, RunsOnTheDisplayListAtTheStageSizeOnEveryScale) {
    const ScreenRun runs[] = {{"default device profile", "", {375, 667}, 2},
                        {"scale 3", "--size 320x480 --scale 3", {320, 480}, 3}};
    for (const ScreenRun& r : runs) {
        SCOPED_TRACE(r.name);
        velto::test::TempDir tmp;
        const fs::path shot = fs::path(tmp.path()) / "shot.png";
        std::string args = "run " + std::string(VELTO_DISPLAY_EXAMPLE) + " --frames 90 --home " +
                           (fs::path(tmp.path()) / "home").string() + " --screenshot " + shot.string();
        if (!r.options.empty()) args += " " + r.options;
        const auto run = velto::test::runProgram(VELTO_RUNNER, args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("last state running"), std::string::npos) << run.output;

        std::string error;
        const auto image = velto::port::png::read(shot.string(), &error);
        ASSERT_TRUE(image) << error;
        const int s = r.scale, width = r.points[0] * s, height = r.points[1] * s;
        ASSERT_EQ(image->width, width);
        ASSERT_EQ(image->height, height);
        auto at = [&](int x, int y) {
            const uint8_t* p = &image->rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            return Pixel{p[0], p[1], p[2], p[3]};
        };
        auto rowIs = [&](int y, bool (*colour)(Pixel)) {
            int n = 0;
            for (int x = 0; x < width; ++x) n += colour(at(x, y)) ? 1 : 0;
            return n;
        };

        // The floor is the stage's bottom 40 points: its rows span the whole screen, and the row
        // just above it has none of its colour. A stage shown larger than the screen puts the
        // floor below the screen's edge.
        const int floorTop = height - 40 * s;
        EXPECT_EQ(rowIs(height - 1, floorColour), width);
        EXPECT_EQ(rowIs(floorTop + 1, floorColour), width);
        EXPECT_EQ(rowIs(floorTop - 2, floorColour), 0);
        // The sky at the top right.
        EXPECT_TRUE(near(at(width - 2, 2), 0x1b, 0x24, 0x40, 2));

        // Coins: each face is one patch of coin yellow kCoinFace points across (a neighbour's
        // rim separates overlapping ones); at least half of the 24 are whole, none is larger.
        std::vector<uint8_t> seen(size_t(width) * size_t(height), 0);
        int wholeCoins = 0, largest = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (seen[size_t(y) * size_t(width) + size_t(x)] || !coinColour(at(x, y))) continue;
                int x0 = x, x1 = x, y0 = y, y1 = y;
                std::vector<std::pair<int, int>> stack{{x, y}};
                seen[size_t(y) * size_t(width) + size_t(x)] = 1;
                while (!stack.empty()) {
                    const auto [cx, cy] = stack.back();
                    stack.pop_back();
                    x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
                    const std::pair<int, int> next[] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
                    for (const auto& [nx, ny] : next) {
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                        uint8_t& mark = seen[size_t(ny) * size_t(width) + size_t(nx)];
                        if (mark || !coinColour(at(nx, ny))) continue;
                        mark = 1;
                        stack.push_back({nx, ny});
                    }
                }
                const int w = x1 - x0 + 1, h = y1 - y0 + 1;
                largest = std::max({largest, w, h});
                if (std::abs(w - kCoinFace * s) <= s + 1 && std::abs(h - kCoinFace * s) <= s + 1) ++wholeCoins;
            }
        }
        EXPECT_GE(wholeCoins, 12);
        EXPECT_LE(largest, kCoinFace * s + s + 1);

        // Gems (light blue, about 500 points each at half strength and more) and the score's
        // white text in the top-left corner.
        int gems = 0, white = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Pixel p = at(x, y);
                if (p.b > p.r + 80 && p.g > 100) ++gems;
                if (x < 160 * s && y < 40 * s && p.r > 200 && p.g > 200 && p.b > 200) ++white;
            }
        }
        EXPECT_GT(gems, 8 * 200 * s * s);
        EXPECT_GT(white, 50 * s * s);
    }
}

}  // namespace
