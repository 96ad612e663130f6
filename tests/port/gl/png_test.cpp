// PNG files: what we write reads back exactly, any PNG reads as RGBA, bad files get errors.
#include "port/gl/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/png_compare.h"

namespace velto::port {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> pattern(int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    // The i / 4 term adds the pixel's index, so pixel 0 is {0, 37, 74, 111} and pixel 1 is {149,
    // 186, 223, 4} after wrapping to a byte. Alpha varies too, which lets the round trip catch
    // premultiplied colour.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37 + i / 4);
    return rgba;
}

// An image in another colour layout, written by libpng itself.
std::vector<uint8_t> encodeAs(uint32_t format, int width, int height,
                              const std::vector<uint8_t>& pixels) {
    png_image image;
    // libpng needs the unused fields zeroed, its opaque pointer above all, and the version set
    // before any call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    png_alloc_size_t size = 0;
    // With no output buffer the call only computes the size needed. The row stride of 0 means
    // tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        << image.message;
    // The second call leaves the number of bytes it wrote in size, so the vector ends where the
    // PNG does.
    out.resize(size);
    return out;
}

// Reads in binary mode so no byte is translated. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Png, WhatIsWrittenReadsBackExactly) {
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {3, 2}, {17, 5}, {2, 64}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        auto pixels = pattern(size.width, size.height);
        // Each size writes to the same path, so every round after the first also replaces an
        // existing file.
        const std::string path = test::imageOutputDir() + "/roundtrip.png";
        std::string error;
        ASSERT_TRUE(png::write(path, pixels.data(), pixels.size(), size.width, size.height,
                               &error))
            << error;
        auto image = png::read(path, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width, size.width);
        EXPECT_EQ(image->height, size.height);
        EXPECT_EQ(image->rgba, pixels);  // straight alpha, no premultiplying, no gamma
    }
}

TEST(Png, OtherColourLayoutsReadAsRgba) {
    // Grey with alpha: two pixels.
    auto grey = png::decode(encodeAs(PNG_FORMAT_GA, 2, 1, {10, 200, 250, 0}).data(),
                            encodeAs(PNG_FORMAT_GA, 2, 1, {10, 200, 250, 0}).size());
    ASSERT_TRUE(grey);
    // The grey value fills red, green and blue while alpha passes through. The second pixel keeps
    // its 250 although its alpha is 0; premultiplying would have turned it to 0.
    EXPECT_EQ(grey->rgba, (std::vector<uint8_t>{10, 10, 10, 200, 250, 250, 250, 0}));

    // RGB without alpha reads as opaque.
    auto rgbBytes = encodeAs(PNG_FORMAT_RGB, 1, 2, {1, 2, 3, 4, 5, 6});
    auto rgb = png::decode(rgbBytes.data(), rgbBytes.size());
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->rgba, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

// The bytes of a valid 4x4 image with its IHDR size replaced (and the chunk's CRC fixed, so only
// the size is wrong).
std::vector<uint8_t> withClaimedSize(uint32_t width, uint32_t height) {
    auto pixels = pattern(4, 4);
    auto bytes = png::encode(pixels.data(), pixels.size(), 4, 4).value();
    // PNG stores integers with the high byte first: 1 << 14 becomes 00 00 40 00.
    auto put = [&](size_t at, uint32_t v) {
        bytes[at] = uint8_t(v >> 24);
        bytes[at + 1] = uint8_t(v >> 16);
        bytes[at + 2] = uint8_t(v >> 8);
        bytes[at + 3] = uint8_t(v);
    };
    // Signature (8), length (4), "IHDR" (4) at 12, width at 16, height at 20, CRC at 29.
    put(16, width);
    put(20, height);
    // The CRC covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from offset
    // 12, ending just before the CRC at 29. It has to be computed after both sizes are in place.
    put(29, uint32_t(crc32(0, bytes.data() + 12, 17)));
    return bytes;
}

TEST(Png, BadDataIsRefusedWithAReason) {
    auto pixels = pattern(8, 8);
    auto good = png::encode(pixels.data(), pixels.size(), 8, 8).value();
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    const std::vector<uint8_t> signatureOnly(good.begin(), good.begin() + 8);
    std::vector<uint8_t> corruptData = good;
    // The closing IEND chunk takes the last 12 bytes, so 20 from the end falls before it. Flipping
    // all the bits guarantees that the byte changes.
    corruptData[good.size() - 20] ^= 0xff;  // inside the image data or its CRC
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a png", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
        {"signature only", signatureOnly},
        {"truncated", truncated},
        {"corrupt data", corruptData},
        {"huge width", withClaimedSize(0x7fffffff, 1)},
        {"huge both", withClaimedSize(0x40000000, 0x40000000)},
        {"zero width", withClaimedSize(0, 4)},
        {"more pixels than allowed", withClaimedSize(1 << 14, 1 << 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so each case starts with an empty message and cannot pass on
        // the text of the one before.
        std::string error;
        EXPECT_FALSE(png::decode(c.bytes.data(), c.bytes.size(), &error));
        EXPECT_NE(error.find("png:"), std::string::npos) << error;
    }

    // The pixel budget is the caller's to set.
    std::string error;
    // The image has 8 * 8 = 64 pixels and the limit is inclusive: 63 refuses it, 64 lets it
    // through.
    EXPECT_FALSE(png::decode(good.data(), good.size(), &error, 63));
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
    EXPECT_TRUE(png::decode(good.data(), good.size(), &error, 64));
}

TEST(Png, FileErrorsAreReported) {
    const std::string dir = test::imageOutputDir();
    std::string error;
    EXPECT_FALSE(png::read(dir + "/absent.png", &error));
    EXPECT_NE(error.find("absent.png"), std::string::npos) << error;
    // The path exists but is a directory, so a check for existence alone would not be enough to
    // refuse it.
    EXPECT_FALSE(png::read(dir, &error));  // a folder

    auto pixels = pattern(2, 2);
    // Parent folders are not created on the way; the write fails and fills in the error.
    EXPECT_FALSE(png::write(dir + "/no/such/folder/x.png", pixels.data(), pixels.size(), 2, 2,
                            &error));
    EXPECT_FALSE(error.empty());
    // A pixel buffer that does not match the size is refused, not over-read.
    EXPECT_FALSE(png::write(dir + "/short.png", pixels.data(), pixels.size() - 1, 2, 2, &error));
    // 2 * 2 pixels of 4 bytes need 16, and the call passed 15.
    EXPECT_NE(error.find("needs 16 bytes"), std::string::npos) << error;
    EXPECT_FALSE(png::encode(pixels.data(), pixels.size(), 0, 4, &error));
    EXPECT_FALSE(png::encode(nullptr, 0, 1, 1, &error));
}

TEST(Png, WritingReplacesTheFileWholeAndLeavesNoLitter) {
    const std::string dir = test::imageOutputDir() + "/replace";
    // Clears what an earlier run left, since the entry count below must see only what these writes
    // create.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = dir + "/image.png";
    auto first = pattern(4, 4);
    // Smaller than the first image, 24 bytes of pixels against 64, so the second write has to
    // replace different contents and dimensions.
    auto second = pattern(2, 3);
    ASSERT_TRUE(png::write(path, first.data(), first.size(), 4, 4));
    ASSERT_TRUE(png::write(path, second.data(), second.size(), 2, 3));
    auto image = png::read(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, second);
    // The file holds exactly what encode returns for the same pixels, with nothing left over from
    // the first image.
    EXPECT_EQ(fileBytes(path), png::encode(second.data(), second.size(), 2, 3).value());
    // One entry means only image.png remains; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A failed write keeps the good file.
    const auto before = fileBytes(path);
    // 5x5 needs 100 bytes and the buffer has 24, so the write is refused and the existing file
    // must stay byte for byte the same.
    EXPECT_FALSE(png::write(path, second.data(), second.size(), 5, 5));
    EXPECT_EQ(fileBytes(path), before);
}

}  // namespace
}  // namespace velto::port
