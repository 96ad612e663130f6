// The pixel functions on their own: premultiplication with row padding, flipping in place and
// into another buffer (rows longer than the stack scratch too), the 16-bit packings bit by bit,
// the channel repacking and the GL format tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

#include "runtime/web/image/image_codec.h"
#include "tests/support/log_capture.h"

namespace velto::image_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The expected values follow c * (a + 1) / 256, rounded down: 255 * 129 / 256 gives 128. Alpha 255
// multiplies by 256 / 256, so opaque colour is unchanged, and alpha 0 leaves 200 / 256, which is
// 0. Alpha itself is copied as it is.
TEST(ImagePixels, PremultiplyScalesColourByAlphaPlusOne) {
    // 2 x 2 of (255, 0, 0, 128) becomes (128, 0, 0, 128); the extremes stay exact.
    Bytes in = {255, 0, 0, 128, 255, 0, 0, 128, 255, 0, 0, 128, 255, 0, 0, 128};
    Bytes out(in.size());
    premultiplyAlpha(out.data(), in.data(), 2, 2, 1);
    for (size_t i = 0; i < out.size(); i += 4) EXPECT_EQ(Bytes(out.begin() + long(i), out.begin() + long(i) + 4), (Bytes{128, 0, 0, 128}));
    Bytes edges = {200, 100, 50, 255, 200, 100, 50, 0, 255, 255, 255, 1};
    // Source and destination are the same buffer here, so the function must also work in place. At
    // alpha 1, 255 * 2 / 256 rounds down to 1, not 0.
    premultiplyAlpha(edges.data(), edges.data(), 3, 1, 4);
    EXPECT_EQ(edges, (Bytes{200, 100, 50, 255, 0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(ImagePixels, PremultiplyKeepsRowPaddingOutOfThePixels) {
    // 3 pixels a row with alignment 8: rows of 12 bytes on a stride of 16.
    const int stride = 16;
    Bytes in(stride * 2);
    // Every byte first gets a value from 0xF0 to 0xFF, then the loop below overwrites the pixels.
    // The padding keeps 0xFC to 0xFF, which cannot be mistaken for the 0xAA that fills the output.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(0xF0 + i % 16);
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = &in[size_t(row * stride + x * 4)];
            p[0] = 200, p[1] = 100, p[2] = 10, p[3] = 127;
        }
    Bytes out(in.size(), 0xAA);
    premultiplyAlpha(out.data(), in.data(), 3, 2, 8);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = &out[size_t(row * stride + x * 4)];
            // Alpha 127 halves the colour exactly: 200 * 128 / 256 is 100, and 10 becomes 5. A
            // wrong stride would read the second row from the padding and miss these values.
            EXPECT_EQ(Bytes(p, p + 4), (Bytes{100, 50, 5, 127})) << row << "," << x;
        }
    }
    // The padding between the rows is copied, not premultiplied; past the last row nothing is
    // touched (the caller's block may end with the last pixel).
    EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 16), Bytes(in.begin() + 12, in.begin() + 16));
    // The last pixel ends at 16 + 12 = 28, so bytes 28 to 31 must still hold the fill value.
    EXPECT_EQ(Bytes(out.begin() + 28, out.end()), Bytes(4, 0xAA));
    // An alignment that is not a power of two counts as 1: one run of pixels.
    Bytes packed = {200, 100, 10, 127, 200, 100, 10, 127, 200, 100, 10, 127};
    premultiplyAlpha(packed.data(), packed.data(), 3, 1, 3);
    EXPECT_EQ(packed[4], 100);
}

// The row counts cover a single row, odd counts whose middle row stays where it is, and even
// counts where every row moves.
TEST(ImagePixels, FlipMirrorsRowsInPlaceAndIntoAnotherBuffer) {
    struct Row {
        uint64_t rowBytes, rows;
    } rows[] = {{4, 1}, {15, 3}, {8, 4}, {10000, 3}, {10000, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.rowBytes) + " x " + std::to_string(row.rows));
        Bytes in(row.rowBytes * row.rows);
        // Adding the row number to the byte pattern helps neighbouring rows differ: with 4 bytes a
        // row, row 0 starts with 0 and row 1 with 28 + 1 = 29.
        for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7 + i / row.rowBytes);
        Bytes expected;
        // The index is unsigned, so it is tested before it is decremented: three rows give 2, 1, 0
        // and the loop ends without wrapping into the body.
        for (uint64_t r = row.rows; r-- > 0;)
            expected.insert(expected.end(), in.begin() + long(r * row.rowBytes), in.begin() + long((r + 1) * row.rowBytes));
        Bytes out(in.size());
        flipRowsVertically(out.data(), in.data(), row.rowBytes, row.rows);
        EXPECT_EQ(out, expected);
        // The in-place flip has to come last, because it overwrites the input that the two-buffer
        // flip reads.
        flipRowsVertically(in.data(), in.data(), row.rowBytes, row.rows);
        EXPECT_EQ(in, expected);
    }
}

// Channels are packed from the high bits down, red first, and keep their top bits: 0x12, 0x34,
// 0x56, 0x78 becomes 0x1357 in 4444, and 0x07 in a 5-bit channel becomes 0. The alpha bit of 5551
// is different: an alpha of 1 already sets it.
TEST(ImagePixels, SixteenBitPackingsPutEveryChannelInItsBits) {
    struct Row {
        GLenum type;
        Bytes pixel;
        uint16_t packed;
    } rows[] = {
        {kGlUnsignedShort5551, {255, 255, 255, 0}, 0xFFFE},
        {kGlUnsignedShort5551, {0, 0, 0, 255}, 0x0001},
        {kGlUnsignedShort5551, {0, 0, 0, 1}, 0x0001},
        {kGlUnsignedShort5551, {0xF8, 0, 0, 0}, 0xF800},
        {kGlUnsignedShort5551, {0, 0xF8, 0, 0}, 0x07C0},
        {kGlUnsignedShort5551, {0, 0, 0xF8, 0}, 0x003E},
        {kGlUnsignedShort4444, {0x12, 0x34, 0x56, 0x78}, 0x1357},
        {kGlUnsignedShort4444, {0xF0, 0x0F, 0xFF, 0x00}, 0xF0F0},
        {kGlUnsignedShort565, {0xF8, 0, 0}, 0xF800},
        {kGlUnsignedShort565, {0, 0xFC, 0}, 0x07E0},
        {kGlUnsignedShort565, {0, 0, 0xF8}, 0x001F},
        {kGlUnsignedShort565, {0x07, 0x03, 0x07}, 0x0000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.pixel));
        // Two pixels, so that the second one's offset is checked too.
        Bytes two = row.pixel;
        // The range comes from row.pixel, since inserting a vector's own elements into itself
        // through iterators is not allowed.
        two.insert(two.end(), row.pixel.begin(), row.pixel.end());
        uint16_t* out = convertPixels(two.data(), 2, 1, int(row.pixel.size()), row.type);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out[0], row.packed);
        EXPECT_EQ(out[1], row.packed);
        // The caller owns the returned block and releases it with free, not delete.
        free(out);
    }
}

TEST(ImagePixels, PackingRefusesWrongChannelCountsWithItsLine) {
    test::LogCapture log;
    Bytes pixels(16, 9);
    struct Row {
        GLenum type;
        int components;
        const char* line;
    } rows[] = {
        {kGlUnsignedShort4444, 3, "convert_pixels failed: GL_UNSIGNED_SHORT_4_4_4_4 with 3 components"},
        {kGlUnsignedShort5551, 2, "convert_pixels failed: GL_UNSIGNED_SHORT_5_5_5_1 with 2 components"},
        {kGlUnsignedShort565, 4, "convert_pixels failed: GL_UNSIGNED_SHORT_5_6_5 with 4 components"},
    };
    for (const Row& row : rows) {
        log.clear();
        EXPECT_EQ(convertPixels(pixels.data(), 2, 2, row.components, row.type), nullptr);
        // Comparing the whole list also proves that a refusal logs one error and no more, which is
        // why the log is cleared for each row.
        EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{row.line});
    }
    log.clear();
    EXPECT_EQ(convertPixels(pixels.data(), 2, 2, 4, GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(convertPixels(pixels.data(), 2, 2, 4, GL_FLOAT), nullptr);
    EXPECT_TRUE(log.lines().empty()) << "other types are refused quietly";
    // No pixels: a zeroed block of the right size.
    uint16_t* empty = convertPixels(nullptr, 3, 2, 4, kGlUnsignedShort4444);
    ASSERT_NE(empty, nullptr);
    // The values are unsigned, so a sum of 0 over the 3 * 2 entries means that each one is 0.
    EXPECT_EQ(std::accumulate(empty, empty + 6, 0), 0);
    free(empty);
    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. The size has to be refused before
    // any pixel is read, as the source holds only 16 bytes.
    EXPECT_EQ(convertPixels(pixels.data(), 0x10000, 0x10000, 4, kGlUnsignedShort4444), nullptr);
}

// Pure red, green and blue show the weight of each channel in grey. Weights of 77, 150 and 29 out
// of 256, for instance, give 76, 149 and 28 when rounded down. Going to two channels keeps the
// source alpha, and going to three drops it.
TEST(ImagePixels, ChannelRepackingFillsAlphaAndWeighsGrey) {
    Bytes rgba = {255, 0, 0, 10, 0, 255, 0, 20, 0, 0, 255, 30};
    struct Row {
        const Bytes* in;
        int from, to;
        Bytes out;
    } rows[] = {
        {&rgba, 4, 1, {76, 149, 28}},
        {&rgba, 4, 2, {76, 10, 149, 20, 28, 30}},
        {&rgba, 4, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255}},
    };
    Bytes grey = {7, 8, 9};
    for (const Row& row : rows) {
        uint8_t* out = convertChannels(row.in->data(), 3, 1, row.from, row.to);
        EXPECT_EQ(Bytes(out, out + row.out.size()), row.out) << row.from << "->" << row.to;
        free(out);
    }
    uint8_t* widened = convertChannels(grey.data(), 3, 1, 1, 4);
    EXPECT_EQ(Bytes(widened, widened + 12), (Bytes{7, 7, 7, 255, 8, 8, 8, 255, 9, 9, 9, 255}));
    free(widened);
    EXPECT_EQ(convertChannels(grey.data(), 3, 1, 1, 5), nullptr);
    // Null input gives null here, unlike convertPixels, which answers it with a zeroed block.
    EXPECT_EQ(convertChannels(nullptr, 3, 1, 1, 4), nullptr);
}

// A format code is not a channel count: one channel has code 3 and four channels have code 1. Each
// row goes from count to code to GL format and back to the count, so the tables must agree with
// each other.
TEST(ImagePixels, FormatTablesFollowTheChannelCount) {
    struct Row {
        int components, formatCode;
        GLenum format;
    } rows[] = {{4, 1, GL_RGBA}, {3, 2, GL_RGB}, {1, 3, GL_LUMINANCE}, {2, 4, GL_LUMINANCE_ALPHA}};
    for (const Row& row : rows) {
        EXPECT_EQ(formatCodeForComponents(row.components), row.formatCode);
        const ImagePixelFormat* f = imagePixelFormat(row.formatCode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(GLenum(f->internalFormat), row.format);
        EXPECT_EQ(f->format, row.format);
        EXPECT_EQ(f->type, GLenum(GL_UNSIGNED_BYTE));
        EXPECT_EQ(componentsForGLFormat(row.format), row.components);
    }
    // Code 0 stands for no format, and both lookups are tried just outside each end of their
    // range, 1 to 4.
    EXPECT_EQ(formatCodeForComponents(0), 0);
    EXPECT_EQ(formatCodeForComponents(5), 0);
    EXPECT_EQ(imagePixelFormat(0), nullptr);
    EXPECT_EQ(imagePixelFormat(5), nullptr);

    test::LogCapture log;
    // GL_ALPHA has one channel and is accepted without a warning, though no format code leads to
    // it. The empty log must be checked before the next call, which adds a line to the same
    // capture.
    EXPECT_EQ(componentsForGLFormat(GL_ALPHA), 1);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(componentsForGLFormat(GL_DEPTH_COMPONENT), 0);
    // The number in the message is hexadecimal: GL_DEPTH_COMPONENT is 0x1902.
    EXPECT_EQ(log.texts("WARNING"), std::vector<std::string>{"Image: unhandled format 1902"});
}

}  // namespace
}  // namespace velto::image_test
