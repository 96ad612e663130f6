// Decoding for texture uploads: a table of files written by ImageMagick (and PNGs built chunk by
// chunk) decoded by us and compared with the pixels that went in; PNGs only libpng takes; the
// premultiply, flip and 16-bit options; refusals of corrupt and oversized input; and every GL
// pixel format uploaded to a real texture and read back.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "port/gl/display.h"
#include "runtime/web/image/image.h"
#include "runtime/web/image/image_codec.h"
#include "tests/runtime/web/image/image_test_support.h"
#include "tests/support/gl_harness.h"
#include "tests/support/log_capture.h"

namespace velto::image_test {
namespace {

struct PixelsDeleter {
    void operator()(void* p) const { freeImagePixels(p); }
};
using Pixels = std::unique_ptr<uint8_t, PixelsDeleter>;

Pixels own(void* p) { return Pixels(static_cast<uint8_t*>(p)); }

Picture opaque(Picture p) {
    for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
    return p;
}

// ---- The fixture table ----

struct DecodeCase {
    const char* name;
    Picture (*picture)();
    const char* arguments;  // convert arguments; null: a palette PNG built by us
    const char* prefix;     // convert's output format
    const char* identify;   // identify -format that proves the file is of the kind, or null
    const char* identified;
    int components;  // what the probe must report
    int tolerance;
    Picture (*expected)(const Picture&) = nullptr;  // what a decode gives, when not the picture
    bool refused = false;  // a format we do not decode: every path refuses it by name
};

// Test names and failure messages show the row's name, not its bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

Picture opaqueGrey() { return opaque(greyPicture()); }

// stb_image takes a partly transparent PSD pixel for one matted against white (as Photoshop's
// merged image is) and takes the white out again, so PSD fixtures keep alpha at 0 or 255.
Picture binaryAlphaPicture() {
    Picture p = translucentPicture();
    for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = p.rgba[i] >= 128 ? 255 : 0;
    return p;
}

// Radiance files hold linear light; stb_image maps it to 8 bits with a gamma of 2.2.
Picture hdrToLdr(const Picture& picture) {
    Picture p = picture;
    for (size_t i = 0; i < p.rgba.size(); ++i)
        if (i % 4 != 3) p.rgba[i] = uint8_t(std::pow(p.rgba[i] / 255.0, 1 / 2.2) * 255 + 0.5);
    return p;
}

const DecodeCase kDecodeCases[] = {
    {"png_rgba8", translucentPicture, "", "PNG32:", "%[channels] %z", "srgba 8", 4, 0},
    {"png_rgb8", opaquePicture, "", "PNG24:", "%[channels] %z", "srgb 8", 3, 0},
    {"png_rgba16", translucentPicture, "-depth 16", "PNG64:", "%z", "16", 4, 0},
    {"png_palette_trns", translucentPicture, nullptr, "", nullptr, nullptr, 4, 0},
    {"png_grey8", opaqueGrey, "-define png:color-type=0 -define png:bit-depth=8", "PNG:",
     "%[channels]", "gray", 1, 0},
    {"png_grey_alpha", greyPicture, "-define png:color-type=4 -define png:bit-depth=8", "PNG:",
     "%[channels]", "graya", 2, 0},
    {"png_interlaced", translucentPicture, "-interlace PNG", "PNG32:", "%[interlace]", "PNG", 4, 0},
    {"jpeg_progressive", blocksPicture, "-quality 95 -sampling-factor 1x1 -interlace JPEG",
     "JPEG:", "%[interlace]", "JPEG", 3, 6},
    {"jpeg_cmyk", blocksPicture, "-colorspace CMYK -quality 95 -sampling-factor 1x1", "JPEG:",
     "%[colorspace]", "CMYK", 3, 6},
    {"gif", opaquePicture, "", "GIF:", nullptr, nullptr, 4, 0},
    {"bmp", opaquePicture, "", "BMP3:", nullptr, nullptr, 3, 0},
    // TGA has no magic to tell it from any other bytes, so it is not decoded.
    {"tga", translucentPicture, "-orient TopLeft", "TGA:", nullptr, nullptr, 4, 0, nullptr, true},
    // PSD and Radiance are not decoded: their loaders fail under the fuzzer.
    {"psd", binaryAlphaPicture, "", "PSD:", nullptr, nullptr, 4, 0, nullptr, true},
    {"hdr", opaqueGrey, "", "HDR:", nullptr, nullptr, 3, 2, hdrToLdr, true},
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesWhatTheOutsideEncoderWrote) {
    const DecodeCase& c = GetParam();
    test::TempDir dir("image-decode");
    Picture picture = c.picture();
    std::string path;
    if (c.arguments) {
        path = makeWithConvert(picture, dir.path(), c.name, c.arguments, c.prefix);
        ASSERT_FALSE(path.empty());
    } else {
        path = dir.write(c.name, std::string_view());
        writeBytes(path, palettePng(picture));
        int code = -1;
        std::string out = test::runTool("pngcheck " + test::shellQuote(path) + " 2>&1", &code);
        ASSERT_EQ(code, 0) << out;
        ASSERT_NE(out.find("palette"), std::string::npos) << out;
    }
    if (c.identify) {
        std::string kind = test::runTool("identify -format '" + std::string(c.identify) + "' " +
                                         test::shellQuote(path) + " 2>&1");
        ASSERT_EQ(kind, c.identified) << "the fixture is not of the kind the row names";
    }

    if (c.refused) {
        test::LogCapture log;
        Image image;
        EXPECT_FALSE(image.initFromFile(path));
        EXPECT_TRUE(log.hasLine("Could not load image unsupported format"));
        int w = 0, h = 0;
        EXPECT_EQ(decodeImageFile(path, &w, &h, GL_UNSIGNED_BYTE, 4, false, false), nullptr);
        Bytes bytes = readBytes(path);
        EXPECT_EQ(decodeImageMemory(bytes.data(), bytes.size(), &w, &h, GL_UNSIGNED_BYTE, 0, false,
                                    false),
                  nullptr);
        return;
    }

    // The probe: size and channel count, and the GL format they select.
    Image image;
    ASSERT_TRUE(image.initFromFile(path));
    EXPECT_EQ(image.width(), picture.width);
    EXPECT_EQ(image.height(), picture.height);
    EXPECT_EQ(int(image.components()), c.components);
    const ImagePixelFormat* format = imagePixelFormat(formatCodeForComponents(c.components));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(image.getGLFormat(), format->format);

    // RGBA from the file; formats without alpha come back opaque.
    bool alpha = c.components == 2 || c.components == 4;
    Picture expected = alpha ? picture : opaque(picture);
    if (c.expected) expected = c.expected(expected);
    int w = 0, h = 0, n = 0;
    Pixels rgba = own(decodeImageFile(path, &w, &h, GL_UNSIGNED_BYTE, 4, false, false, &n));
    ASSERT_TRUE(rgba);
    ASSERT_EQ(w, picture.width);
    ASSERT_EQ(h, picture.height);
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(pixelsNear(rgba.get(), expected.rgba, 4, w, c.tolerance));

    // The image's own channel count, from the bytes in memory.
    Bytes bytes = readBytes(path);
    Pixels own8 = own(decodeImageMemory(bytes.data(), bytes.size(), &w, &h, GL_UNSIGNED_BYTE,
                                        c.components, false, false, &n));
    ASSERT_TRUE(own8);
    EXPECT_EQ(n, c.components);
    EXPECT_TRUE(pixelsNear(own8.get(), channels(expected, c.components), c.components, w,
                           c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeTable, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- PNGs only libpng takes ----

// A palette PNG whose tRNS is longer than its palette: stb_image refused the file, libpng warns
// and drops the tRNS, so the image decodes as opaque RGB.
Bytes overlongTrnsPng(const Picture& picture) {
    Bytes plte, rows;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        plte.insert(plte.end(), picture.rgba.begin() + long(i), picture.rgba.begin() + long(i + 3));
        rows.push_back(uint8_t(i / 4));
    }
    Bytes trns(plte.size() / 3 + 1, 0x80);
    return buildPng(picture.width, picture.height, 8, 3, rows, plte, trns);
}

TEST(ImageDecode, PngsThatStbImageRefusesGoToLibpngInTheRequestedLayout) {
    test::LogCapture log;
    Picture picture = opaquePicture();
    Bytes png = overlongTrnsPng(picture);

    struct Row {
        int components;
        int delivered;
    } rows[] = {{4, 4}, {3, 3}, {1, 1}, {2, 2}, {0, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.components);
        int w = 0, h = 0, n = 0;
        Pixels pixels = own(decodeImageMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE,
                                              row.components, false, false, &n));
        ASSERT_TRUE(pixels);
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(n, row.delivered);
        EXPECT_TRUE(pixelsNear(pixels.get(), channels(picture, n), n, w, 0));
    }
    EXPECT_TRUE(log.hasLine("libpng_user_warning_fn : tRNS: invalid."));

    // Through a file, flipped and packed for a 5_6_5 upload.
    test::TempDir dir("image-fallback");
    std::string path = dir.path() + "/fallback.png";
    writeBytes(path, png);
    int w = 0, h = 0;
    Pixels packed = own(decodeImageFile(path, &w, &h, kGlUnsignedShort565, 3, false, true));
    ASSERT_TRUE(packed);
    auto* p565 = reinterpret_cast<const uint16_t*>(packed.get());
    const uint8_t* bottomLeft = &picture.rgba[size_t(2 * 5) * 4];
    EXPECT_EQ(p565[0], uint16_t((bottomLeft[0] >> 3) << 11 | (bottomLeft[1] >> 2) << 5 | bottomLeft[2] >> 3));
}

TEST(ImageDecode, LibpngErrorsEndTheDecodeWithNull) {
    Bytes png = overlongTrnsPng(opaquePicture());
    struct Row {
        const char* name;
        Bytes bytes;
        const char* line;
    } rows[] = {
        // Cut inside IDAT: libpng asks for bytes that are not there.
        {"truncated", Bytes(png.begin(), png.end() - 20), "libpng_user_read_data past buffer"},
        // A broken IDAT checksum is an error to libpng.
        {"bad crc", png, "libpng_user_error_fn : IDAT: CRC error."},
    };
    rows[1].bytes[rows[1].bytes.size() - 13] ^= 0xFF;  // last byte of IDAT's CRC
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        int w = -1, h = -1;
        EXPECT_EQ(decodeImageMemory(row.bytes.data(), row.bytes.size(), &w, &h, GL_UNSIGNED_BYTE, 4,
                                    false, false),
                  nullptr);
        EXPECT_TRUE(log.hasLine(row.line));
        EXPECT_EQ(w, -1) << "outputs stay untouched on failure";
    }
}

// ---- Options ----

TEST(ImageDecode, PremultipliesFlipsAndPacksAsAsked) {
    test::LogCapture log;
    Picture picture = translucentPicture();
    test::TempDir dir("image-options");
    std::string path = makeWithConvert(picture, dir.path(), "p.png", "", "PNG32:");
    ASSERT_FALSE(path.empty());
    int w = 0, h = 0;

    Bytes premultiplied = picture.rgba;
    for (size_t i = 0; i < premultiplied.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            premultiplied[i + c] = uint8_t((premultiplied[i + c] * (premultiplied[i + 3] + 1)) >> 8);
    Pixels pre = own(decodeImageFile(path, &w, &h, GL_UNSIGNED_BYTE, 4, true, false));
    EXPECT_TRUE(pixelsNear(pre.get(), premultiplied, 4, w, 0));

    Pixels both = own(decodeImageFile(path, &w, &h, GL_UNSIGNED_BYTE, 4, true, true));
    EXPECT_TRUE(pixelsNear(both.get(), flipped(premultiplied, w * 4), 4, w, 0));

    // Three channels are never premultiplied; rows of 15 bytes flip as they are.
    Pixels rgb = own(decodeImageFile(path, &w, &h, GL_UNSIGNED_BYTE, 3, true, true));
    EXPECT_TRUE(pixelsNear(rgb.get(), flipped(channels(picture, 3), w * 3), 3, w, 0));

    // 4444 from straight alpha, top row first.
    Pixels p4444 = own(decodeImageFile(path, &w, &h, kGlUnsignedShort4444, 4, false, false));
    ASSERT_TRUE(p4444);
    auto* q = reinterpret_cast<const uint16_t*>(p4444.get());
    for (int i = 0; i < w * h; ++i) {
        const uint8_t* s = &picture.rgba[size_t(i) * 4];
        ASSERT_EQ(q[i], uint16_t((s[0] >> 4) << 12 | (s[1] >> 4) << 8 | (s[2] >> 4) << 4 | s[3] >> 4)) << i;
    }

    // A type that needs another channel count is refused with its line; unknown types quietly.
    EXPECT_EQ(decodeImageFile(path, &w, &h, kGlUnsignedShort565, 4, false, false), nullptr);
    EXPECT_TRUE(log.hasLine("convert_pixels failed: GL_UNSIGNED_SHORT_5_6_5 with 4 components"));
    EXPECT_EQ(decodeImageFile(path, &w, &h, GL_FLOAT, 4, false, false), nullptr);
}

// ---- Refusals ----

Bytes pngHeaderOnly(uint32_t width, uint32_t height) {
    Bytes png = buildPng(1, 1, 8, 6, Bytes(4, 0));
    // Patch the IHDR size (bytes 16..23) and its CRC.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    uint32_t crc = uint32_t(crc32(0, &png[12], 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

TEST(ImageDecode, CorruptAndOversizedInputIsRefusedWithALogLine) {
    ASSERT_GT(port::gl::maxTextureSize(), 0) << "GL must run for the texture limit";
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};  // 65535 x 65535
    Bytes jpeg;
    {
        test::TempDir dir("image-cut");
        std::string path = makeWithConvert(blocksPicture(), dir.path(), "b.jpg", "", "JPEG:");
        jpeg = readBytes(path);
        // The tables and the scan header stay, the scan goes but for a few bytes.
        size_t sos = 2;
        while (sos + 4 < jpeg.size() && !(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA)) ++sos;
        ASSERT_LT(sos + 4, jpeg.size());
        jpeg.resize(sos + 2 + size_t(jpeg[sos + 2] << 8 | jpeg[sos + 3]) + 4);
    }
    struct Row {
        const char* name;
        Bytes bytes;
        bool probes;  // the header alone is fine
        bool decodes = false;  // libjpeg fills in the rows of a cut-off scan
    } rows[] = {
        {"empty", {}, false},
        {"garbage", Bytes(64, 0x5A), false},
        {"png wider than the texture limit", pngHeaderOnly(100000, 2), false},
        {"png of 2^31 bytes of pixels", pngHeaderOnly(0x7FFFFFFF, 0x7FFFFFFF), false},
        {"gif of 65535 x 65535", gif, false},
        {"half a jpeg", jpeg, true, true},
        // libpng reads the chunks up to the image data before it answers.
        {"png without image data", pngHeaderOnly(3, 3), false},
    };
    rows[6].bytes.resize(33);
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        ImageInfo info;
        std::string reason;
        EXPECT_EQ(probeImageMemory(row.bytes.data(), row.bytes.size(), &info, &reason), row.probes)
            << reason;
        int w = 0, h = 0;
        void* pixels = decodeImageMemory(row.bytes.data(), row.bytes.size(), &w, &h,
                                         GL_UNSIGNED_BYTE, 4, true, true);
        EXPECT_EQ(pixels != nullptr, row.decodes);
        if (pixels) {
            EXPECT_EQ(w, int(info.width));
            EXPECT_EQ(h, int(info.height));
        }
        freeImagePixels(pixels);
        if (!row.bytes.empty() && !row.decodes) {
            EXPECT_FALSE(log.texts("ERROR").empty()) << "no log line";
        }
        Image image;
        EXPECT_EQ(image.initFromMemory(row.bytes.data(), row.bytes.size()), row.probes);
        EXPECT_EQ(image.width(), row.probes ? int(info.width) : 0);
    }
}

TEST(ImageDecode, TheTextureLimitCapsProbesAndDecodes) {
    Picture picture = translucentPicture();  // 5 x 3
    Bytes png = palettePng(picture);
    test::LogCapture log;
    {
        port::gl::ScopedSizeCap cap(4);
        ImageInfo info;
        std::string reason;
        EXPECT_FALSE(probeImageMemory(png.data(), png.size(), &info, &reason));
        EXPECT_NE(reason.find("texture limit is 4"), std::string::npos) << reason;
        int w = 0, h = 0;
        EXPECT_EQ(decodeImageMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false),
                  nullptr);
        Image image;
        EXPECT_FALSE(image.initFromMemory(png.data(), png.size()));
        EXPECT_TRUE(log.hasLine("Could not load image image too large (5 x 3"));
    }
    port::gl::ScopedSizeCap cap(5);
    ImageInfo info;
    EXPECT_TRUE(probeImageMemory(png.data(), png.size(), &info, nullptr));
    int w = 0, h = 0;
    Pixels pixels = own(decodeImageMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false));
    EXPECT_TRUE(pixels);
}

// ---- GL pixel formats, uploaded and read back ----

class ImageUpload : public test::GlTest {
protected:
    ImageUpload() : test::GlTest(5, 3) {}
};

uint8_t expand(unsigned value, int bits) {
    unsigned max = (1u << bits) - 1;
    return uint8_t((value * 255 + max / 2) / max);
}

TEST_F(ImageUpload, EveryPixelFormatReadsBackAsDecoded) {
    Picture picture = translucentPicture();
    test::TempDir dir("image-upload");
    std::string path = makeWithConvert(picture, dir.path(), "p.png", "", "PNG32:");
    ASSERT_FALSE(path.empty());

    Bytes grey = channels(picture, 1);
    auto expectedFor = [&](GLenum format, GLenum type, bool premultiply) {
        Bytes out;
        for (int i = 0; i < 15; ++i) {
            const uint8_t* s = &picture.rgba[size_t(i) * 4];
            uint8_t r = s[0], g = s[1], b = s[2], a = s[3];
            if (premultiply) {
                r = uint8_t((r * (a + 1)) >> 8), g = uint8_t((g * (a + 1)) >> 8), b = uint8_t((b * (a + 1)) >> 8);
            }
            if (format == GL_LUMINANCE || format == GL_LUMINANCE_ALPHA) r = g = b = grey[size_t(i)];
            if (format == GL_RGB || format == GL_LUMINANCE) a = 255;
            if (type == kGlUnsignedShort4444) {
                r = expand(r >> 4, 4), g = expand(g >> 4, 4), b = expand(b >> 4, 4), a = expand(a >> 4, 4);
            } else if (type == kGlUnsignedShort5551) {
                r = expand(r >> 3, 5), g = expand(g >> 3, 5), b = expand(b >> 3, 5), a = a ? 255 : 0;
            } else if (type == kGlUnsignedShort565) {
                r = expand(r >> 3, 5), g = expand(g >> 2, 6), b = expand(b >> 3, 5);
            }
            out.insert(out.end(), {r, g, b, a});
        }
        return out;
    };

    struct Row {
        const char* name;
        GLint internalFormat;
        GLenum format;
        GLenum type;
        bool premultiply;
    };
    std::vector<Row> rows;
    for (int code = 1; code <= 4; ++code) {
        const ImagePixelFormat* f = imagePixelFormat(code);
        ASSERT_NE(f, nullptr);
        rows.push_back({"table row", f->internalFormat, f->format, f->type, false});
    }
    rows.push_back({"premultiplied RGBA", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, true});
    rows.push_back({"4444", GL_RGBA, GL_RGBA, kGlUnsignedShort4444, false});
    rows.push_back({"5551", GL_RGBA, GL_RGBA, kGlUnsignedShort5551, false});
    rows.push_back({"565", GL_RGB, GL_RGB, kGlUnsignedShort565, false});

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " format " + std::to_string(row.format));
        int w = 0, h = 0;
        Pixels pixels = own(decodeImageFile(path, &w, &h, row.type, componentsForGLFormat(row.format),
                                            row.premultiply, false));
        ASSERT_TRUE(pixels);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, row.internalFormat, w, h, 0, row.format, row.type, pixels.get());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        gl().bind();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        test::drawTexture(texture);
        std::vector<uint8_t> back = readPixels(0, 0, 5, 3);
        glDeleteTextures(1, &texture);
        EXPECT_TRUE(pixelsNear(back.data(), expectedFor(row.format, row.type, row.premultiply), 4, 5,
                               row.type == GL_UNSIGNED_BYTE ? 0 : 1));
    }
}

}  // namespace
}  // namespace velto::image_test
