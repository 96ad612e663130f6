#pragma once
// Helpers of the image tests: small reference pictures with known pixels, image files made from
// them by ImageMagick (the real outside encoder and decoder), PNG files built chunk by chunk for
// what ImageMagick will not write, and pixel comparison with a per-channel tolerance.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::image_test {

using test::Bytes;

// Straight-alpha RGBA8 pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    Bytes rgba;
    uint8_t* data() { return rgba.data(); }
    const uint8_t* data() const { return rgba.data(); }
};

// 5 x 3 (odd rows, so row lengths are not multiples of 4): distinct colours, alpha from 0 to 255.
Picture translucentPicture();
// 5 x 3, distinct colours, opaque.
Picture opaquePicture();
// 5 x 3, grey levels (r = g = b) with alpha from 0 to 255.
Picture greyPicture();
// 16 x 8: two flat 8 x 8 blocks, so lossy JPEG comes back close to what went in.
Picture blocksPicture();
// Pseudo-random pixels, the same for the same seed (they defeat compression).
Picture noisePicture(int width, int height, uint32_t seed);

// The pixels in `components` channels (grey from a colour by stb_image's weights).
Bytes channels(const Picture& picture, int components);
// Rows in reverse order.
Bytes flipped(const Bytes& pixels, int rowBytes);

// ImageMagick's convert (the real one, not a wrapper found first on PATH).
std::string convertTool();
// Writes the picture as raw RGBA and converts it with `arguments` placed before the output,
// e.g. ("-interlace PNG", "PNG32:"): returns the path of dir/name, or "" with a test failure.
std::string makeWithConvert(const Picture& picture, const std::string& dir, const std::string& name,
                            const std::string& arguments, const std::string& outputPrefix);
// Decodes a file with ImageMagick to RGBA8 (width and height from identify); false with a test
// failure when it cannot.
bool readWithConvert(const std::string& path, Picture* out);

// A PNG built chunk by chunk. colorType/bitDepth as in IHDR; rows are the unfiltered scanlines
// (each gets filter byte 0); plte and trns are written when not empty, tRNS after PLTE.
Bytes buildPng(int width, int height, int bitDepth, int colorType, const Bytes& rows,
               const Bytes& plte = {}, const Bytes& trns = {});
// A palette PNG of the picture (every pixel its own palette entry, alpha through a tRNS that
// is left out when every pixel is opaque).
Bytes palettePng(const Picture& picture);

// A small, complete file of the format whose header declares width x height pixels, as a
// hostile page would serve it: a GIF of one screen-sized frame with a few bytes of picture (35
// bytes), a BMP of its headers alone (54 bytes), a 1-bit grey PNG whose rows are all zero (its
// data deflated row by row, about 32 KB for 16000 x 16000), and ImageMagick's progressive JPEG
// of a small picture with its frame header made to say the size (about 3 KB). Sides up to
// 65535; the JPEG needs dir for ImageMagick's files.
Bytes declaringImage(const char* format, int width, int height, const std::string& dir);

using test::readBytes;
using test::writeBytes;

// Every channel of every pixel within tolerance; the first differing pixels are reported.
::testing::AssertionResult pixelsNear(const uint8_t* actual, const Bytes& expected, int components,
                                      int width, int tolerance);

}  // namespace velto::image_test
