/*
 * Judges rendered RGBA bytes against a reference picture and returns a gtest result whose failure
 * text points at the evidence. The overload that takes a path loads the PNG and hands it to the
 * one that takes an image, which checks the sizes and then measures the pixels while it builds a
 * diff. Apart from a pixel buffer of the wrong size, a failure goes through writeEvidence, which
 * saves the pictures in the folder from imageOutputDir and adds their paths to the message.
 */
#include "tests/support/png_compare.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace velto::test {

namespace fs = std::filesystem;

std::string imageOutputDir() {
    fs::path dir = testTmpRoot();
    // Outside a running test gtest has no current test info, so the output goes straight into the
    // root folder.
    if (::testing::UnitTest::GetInstance()->current_test_info()) dir /= currentTestName();
    // With an error code the call does not throw. A folder that could not be made shows up later,
    // when the image write fails and its error text goes into the message.
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir.string();
}

namespace {

// Writes the actual image and a diff next to each other; returns a line naming them.
std::string writeEvidence(const std::vector<uint8_t>& actual, int width, int height,
                          const std::vector<uint8_t>* diff, const std::string& name) {
    const std::string dir = imageOutputDir();
    // Drops folder and extension, so "refs/clock.png" gives clock.actual.png and clock.diff.png.
    const std::string stem = fs::path(name).stem().string();
    const std::string actualPath = (fs::path(dir) / (stem + ".actual.png")).string();
    std::ostringstream out;
    std::string error;
    if (port::png::write(actualPath, actual.data(), actual.size(), width, height, &error)) {
        out << "\n  actual image: " << actualPath;
    } else {
        out << "\n  (could not write the actual image: " << error << ")";
    }
    if (diff) {
        const std::string diffPath = (fs::path(dir) / (stem + ".diff.png")).string();
        if (port::png::write(diffPath, diff->data(), diff->size(), width, height, &error)) {
            out << "\n  diff image: " << diffPath;
        }
    }
    return out.str();
}

}  // namespace

::testing::AssertionResult imageNear(const std::vector<uint8_t>& actual, int width, int height,
                                     const port::png::Image& expected, int tolerance,
                                     const std::string& name) {
    // The product is taken in 64 bits so that large sizes cannot overflow int; 16x12 needs 768
    // bytes. No image is written here, because these bytes do not form a picture of the stated
    // size.
    if (width <= 0 || height <= 0 ||
        uint64_t(actual.size()) != uint64_t(width) * uint64_t(height) * 4) {
        return ::testing::AssertionFailure()
               << "actual image holds " << actual.size() << " bytes, not " << width << "x"
               << height << " RGBA";
    }
    // Pixels of differently sized images have no partners, so the evidence is the actual image
    // without a diff.
    if (expected.width != width || expected.height != height) {
        return ::testing::AssertionFailure()
               << name << " is " << expected.width << "x" << expected.height
               << ", the actual image is " << width << "x" << height
               << writeEvidence(actual, width, height, nullptr, name);
    }
    uint64_t differing = 0;
    int worst = 0;
    int firstX = -1, firstY = -1;
    std::vector<uint8_t> diff(actual.size());
    for (size_t i = 0; i < actual.size(); i += 4) {
        int pixelWorst = 0;
        for (size_t c = 0; c < 4; ++c) {
            // The worst channel decides for the whole pixel, alpha included. With tolerance 2, a
            // difference of 2 passes and a difference of 3 in alpha alone fails.
            pixelWorst = std::max(pixelWorst, std::abs(int(actual[i + c]) - int(expected.rgba[i + c])));
        }
        worst = std::max(worst, pixelWorst);
        const bool bad = pixelWorst > tolerance;
        // Matching pixels show as a faint grey copy of the reference, failing ones in red.
        const uint8_t grey = uint8_t((expected.rgba[i] + expected.rgba[i + 1] + expected.rgba[i + 2]) / 12);
        // The divisor 12 is the average of three channels cut to a quarter: (200,100,60) gives
        // 360/12 = 30, and white gives 63, so red stands out.
        diff[i] = bad ? 255 : grey;
        diff[i + 1] = bad ? 0 : grey;
        diff[i + 2] = bad ? 0 : grey;
        // The diff is opaque even where the compared pixels are not, so a mismatch in a
        // transparent area stays visible.
        diff[i + 3] = 255;
        if (bad) {
            // True just for the first failing pixel in row order. In a 16 wide image, byte 148 is
            // pixel 37, so (5,2).
            if (differing == 0) {
                firstX = int((i / 4) % size_t(width));
                firstY = int((i / 4) / size_t(width));
            }
            ++differing;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    const size_t at = (size_t(firstY) * size_t(width) + size_t(firstX)) * 4;
    auto rgba = [](const uint8_t* p) {
        std::ostringstream s;
        s << "rgba(" << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3])
          << ")";
        return s.str();
    };
    return ::testing::AssertionFailure()
           << differing << " of " << uint64_t(width) * uint64_t(height)
           << " pixels differ from " << name << " by more than " << tolerance
           << " (worst " << worst << "); first at (" << firstX << "," << firstY << "): actual "
           << rgba(actual.data() + at) << ", expected " << rgba(expected.rgba.data() + at)
           << writeEvidence(actual, width, height, &diff, name);
}

::testing::AssertionResult imageNear(const std::vector<uint8_t>& actual, int width, int height,
                                     const std::string& expectedPngPath, int tolerance) {
    std::string error;
    auto expected = port::png::read(expectedPngPath, &error);
    if (!expected) {
        return ::testing::AssertionFailure()
               << "cannot read the reference image: " << error
               << writeEvidence(actual, width, height, nullptr, expectedPngPath);
    }
    return imageNear(actual, width, height, *expected, tolerance, expectedPngPath);
}

void expectImageNear(const std::vector<uint8_t>& actual, int width, int height,
                     const std::string& expectedPngPath, int tolerance) {
    EXPECT_TRUE(imageNear(actual, width, height, expectedPngPath, tolerance));
}

}  // namespace velto::test
