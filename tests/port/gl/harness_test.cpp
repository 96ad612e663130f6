// The test harness itself: reading pixels by screen coordinates and comparing with references.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "port/gl/png.h"
#include "tests/support/gl_harness.h"
#include "tests/support/png_compare.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;

// Every pixel of a 4x4 texture differs, so a flip, transpose or offset in readPixels shows.
std::vector<uint8_t> distinctPixels(int width, int height) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red carries x, green carries y and blue mixes both, so pixel (3,2) is {180, 120,
            // 123, 255}. The casts wrap once x or y reaches 5 (5 * 60 = 300), so the values stay
            // plain multiples only for small images.
            rgba.insert(rgba.end(), {uint8_t(x * 60), uint8_t(y * 60), uint8_t(100 + x + 10 * y), 255});
        }
    }
    return rgba;
}

class HarnessTest : public GlTest {
protected:
    // The drawable has the size of the test texture, so each texel lands on one pixel. The "4x4"
    // in the expected failure text below depends on it.
    HarnessTest() : GlTest(4, 4) {}
};

TEST_F(HarnessTest, ReadPixelsUsesScreenCoordinatesTopRowFirst) {
    const auto image = distinctPixels(4, 4);
    GLuint texture = makeTexture(4, 4, image);
    drawTexture(texture);
    EXPECT_EQ(readPixels(0, 0, 4, 4), image);

    // A sub-rectangle is the same block of the image.
    const auto block = readPixels(1, 2, 2, 1);
    // Rows are 4 pixels of 4 bytes: pixel (1,2) starts at byte 36 and the two-pixel block ends
    // before byte 44.
    const std::vector<uint8_t> want(image.begin() + (2 * 4 + 1) * 4, image.begin() + (2 * 4 + 3) * 4);
    EXPECT_EQ(block, want);
    // With x and y swapped this would read {0, 180, 130, 255}.
    EXPECT_EQ(pixelAt(3, 0), (Rgba{180, 0, 103, 255}));

    // x runs to 3 + 2 = 5, past the width of 4. The macro needs exactly one non-fatal failure
    // containing the text.
    EXPECT_NONFATAL_FAILURE(readPixels(3, 3, 2, 1), "outside the 4x4 drawable");
    EXPECT_NONFATAL_FAILURE(readPixels(-1, 0, 1, 1), "outside");
    glDeleteTextures(1, &texture);
}

TEST(PngCompare, PassesWithinToleranceAndShowsTheEvidenceWhenNot) {
    const auto expected = distinctPixels(4, 3);
    const std::string reference = imageOutputDir() + "/reference.png";
    ASSERT_TRUE(port::png::write(reference, expected.data(), expected.size(), 4, 3));

    EXPECT_TRUE(imageNear(expected, 4, 3, reference, 0));
    auto off = expected;
    // Pixel (1,1) is index 1 * 4 + 1 = 5, and + 1 picks its green byte, which goes from 60 to 63
    // without wrapping.
    off[5 * 4 + 1] += 3;  // one channel of pixel (1,1)
    // The tolerance is inclusive: a difference of 3 passes at 3 and fails at 2.
    EXPECT_TRUE(imageNear(off, 4, 3, reference, 3));

    auto result = imageNear(off, 4, 3, reference, 2);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("1 of 12 pixels"), std::string::npos) << message;
    EXPECT_NE(message.find("first at (1,1)"), std::string::npos) << message;
    const std::string actualPath = imageOutputDir() + "/reference.actual.png";
    EXPECT_NE(message.find(actualPath), std::string::npos) << message;
    auto written = port::png::read(actualPath);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->rgba, off);
    EXPECT_TRUE(fs::exists(imageOutputDir() + "/reference.diff.png"));

    EXPECT_NONFATAL_FAILURE(expectImageNear(off, 4, 3, reference, 0), "reference.actual.png");
}

TEST(PngCompare, WrongSizesAndMissingReferencesFail) {
    const auto expected = distinctPixels(4, 3);
    const std::string reference = imageOutputDir() + "/reference.png";
    ASSERT_TRUE(port::png::write(reference, expected.data(), expected.size(), 4, 3));

    // 3x4 and 4x3 both take 48 bytes, and a tolerance of 255 accepts any colour, so only the
    // comparison of dimensions can fail here.
    auto swapped = imageNear(distinctPixels(3, 4), 3, 4, reference, 255);
    EXPECT_FALSE(swapped);
    EXPECT_NE(std::string(swapped.message()).find("is 4x3"), std::string::npos) << swapped.message();
    EXPECT_FALSE(imageNear(expected, 4, 4, reference, 255));  // buffer does not match the size

    auto missing = imageNear(expected, 4, 3, imageOutputDir() + "/absent.png", 0);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("absent.actual.png"), std::string::npos)
        << missing.message();
}

}  // namespace
}  // namespace velto::test
