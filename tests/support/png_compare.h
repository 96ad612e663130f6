#pragma once
// Compares rendered RGBA pixels with a reference PNG. On a mismatch the actual image and a diff
// (differing pixels in red) are written under the test's temporary folder and their paths are
// in the failure message. Used by rendering tests; reads and writes PNG through port/gl/png.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "port/gl/png.h"

namespace velto::test {

// Where this test writes its output images: $VELTO_TEST_TMP (or the system temp folder) /
// <suite>.<test>/, created on demand.
std::string imageOutputDir();

// Every channel of every pixel within tolerancePerChannel of the reference.
::testing::AssertionResult imageNear(const std::vector<uint8_t>& actualRgba, int width,
                                     int height, const std::string& expectedPngPath,
                                     int tolerancePerChannel);
::testing::AssertionResult imageNear(const std::vector<uint8_t>& actualRgba, int width,
                                     int height, const port::png::Image& expected,
                                     int tolerancePerChannel, const std::string& name = "image");

// EXPECT_TRUE(imageNear(...)): a non-fatal failure carrying the paths of the written images.
void expectImageNear(const std::vector<uint8_t>& actualRgba, int width, int height,
                     const std::string& expectedPngPath, int tolerancePerChannel);

}  // namespace velto::test
