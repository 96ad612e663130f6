// The encoders: PNGs and JPEGs we write are checked by pngcheck and read back by ImageMagick;
// resizing rules of the data URL and the file writer; JPEG quality; refusals; the data-URL
// payload reader and saving a data URL to the photo album.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "port/device/app_paths.h"
#include "port/dispatch/run_loop.h"
#include "port/gl/display.h"
#include "port/ui/core/photo_album.h"
#include "runtime/core/util/base64.h"
#include "runtime/web/image/image_codec.h"
#include "tests/runtime/web/image/image_test_support.h"
#include "tests/support/log_capture.h"

namespace velto::image_test {
namespace {

// Standard error is folded into the returned text, so the checker's complaints show up in the
// failure message. The exit status goes out through code.
std::string pngcheck(const std::string& path, int* code) {
    return test::runTool("pngcheck -v " + test::shellQuote(path) + " 2>&1", code);
}

// The path is escaped by shellQuote, but format is set between single quotes as it stands, so it
// must not contain a single quote itself.
std::string identify(const std::string& path, const std::string& format) {
    return test::runTool("identify -format '" + format + "' " + test::shellQuote(path) + " 2>&1");
}

// The size of a PNG data URL, read by our own probe.
ImageInfo dataUrlSize(const std::string& url) {
    // A probe failure is recorded with EXPECT rather than ASSERT because gtest's ASSERT macros
    // return without a value and cannot be used in a function that returns an ImageInfo.
    ImageInfo info;
    std::string bytes = base64DecodeToString(extractDataUrlPayload(url));
    EXPECT_TRUE(probeImageMemory(bytes.data(), bytes.size(), &info, nullptr));
    return info;
}

TEST(ImageEncode, PngPassesPngcheckAndReadsBackExactly) {
    test::TempDir dir("image-png");
    struct Row {
        const char* name;
        Picture picture;
        bool flip;
    } rows[] = {
        {"translucent", translucentPicture(), false},
        {"translucent flipped", translucentPicture(), true},
        // Noise does not compress: the output outgrows its first buffer.
        {"noise", noisePicture(96, 64, 7), false},
        {"one pixel", noisePicture(1, 1, 3), true},
    };
    for (Row& row : rows) {
        // Names the row in each failure inside the loop, since the same checks run on four
        // pictures.
        SCOPED_TRACE(row.name);
        uint64_t length = 0;
        uint8_t* png = encodePng(row.flip, row.picture.data(), row.picture.width, row.picture.height,
                                 &length);
        ASSERT_NE(png, nullptr);
        std::string path = dir.path() + "/out.png";
        // The encoder's buffer belongs to the caller and came from malloc. It is copied into a
        // Bytes for writing, then released with free; length is the only record of its size.
        writeBytes(path, Bytes(png, png + length));
        free(png);

        int code = -1;
        std::string report = pngcheck(path, &code);
        EXPECT_EQ(code, 0) << report;
        // The encoder writes four channels without interlacing for each row, so these two phrases
        // must appear whatever the picture holds.
        EXPECT_NE(report.find("RGB+alpha"), std::string::npos) << report;
        EXPECT_NE(report.find("non-interlaced"), std::string::npos) << report;

        Picture back;
        ASSERT_TRUE(readWithConvert(path, &back));
        ASSERT_EQ(back.width, row.picture.width);
        ASSERT_EQ(back.height, row.picture.height);
        // The flip works on whole rows, so flipped needs the row length in bytes: the 96-pixel
        // noise has rows of 96 * 4 = 384. Encoding with flip set must equal flipping the source
        // first.
        Bytes expected = row.flip ? flipped(row.picture.rgba, row.picture.width * 4) : row.picture.rgba;
        // Tolerance 0: PNG is lossless, so even colours under partial alpha must come back
        // unchanged.
        EXPECT_TRUE(pixelsNear(back.data(), expected, 4, back.width, 0));
    }
}

TEST(ImageEncode, PngRefusesWhatCannotBeAnImage) {
    test::LogCapture log;
    Picture picture = noisePicture(4, 4, 1);
    // Starts at a value no refusal would leave, so the zero checked below proves that the encoder
    // wrote it.
    uint64_t length = 99;
    EXPECT_EQ(encodePng(false, nullptr, 4, 4, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(encodePng(false, picture.data(), 0, 4, &length), nullptr);
    EXPECT_EQ(encodePng(false, picture.data(), 4, -1, &length), nullptr);
    // Sizes from a script are checked before anything is allocated or read.
    EXPECT_EQ(encodePng(false, picture.data(), 0x7FFFFFFF, 0x7FFFFFFF, &length), nullptr);
    // Holds the limit at 3 until the test ends, so a 4 x 4 picture with good pixels is refused for
    // its size alone. It comes after the huge request, whose message is expected to quote the
    // driver's own limit.
    port::gl::ScopedSizeCap cap(3);
    EXPECT_EQ(encodePng(false, picture.data(), 4, 4, &length), nullptr);
    // A refused encode still yields the prefix, with nothing after it. Callers cannot tell failure
    // by an empty string.
    EXPECT_EQ(encodePngDataUrl(picture.data(), 4, 4, false, 0, 0), "data:image/png;base64,");
    std::vector<std::string> lines = log.texts("ERROR");
    // Six calls are refused but five lines are expected. The huge size sits at index 2 and the
    // capped one at index 3, so the first three calls leave two lines between them, and the data
    // URL call accounts for index 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Could not encode PNG: image too large (2147483647 x 2147483647, the "
                        "texture limit is " + std::to_string(port::gl::driverMaxTextureSize()) + ")");
    EXPECT_EQ(lines[3], "Could not encode PNG: image too large (4 x 4, the texture limit is 3)");
}

TEST(ImageEncode, DataUrlResizesOnlyWhenBothSidesDiffer) {
    Picture picture = noisePicture(6, 4, 11);
    struct Row {
        int targetWidth, targetHeight;
        int width, height;
    } rows[] = {
        {0, 0, 6, 4},    // no target: the source size
        {-3, 4, 6, 4},
        {9, 4, 6, 4},    // only the width differs: the source size
        {6, 2, 6, 4},    // only the height differs
        {3, 2, 3, 2},    // both differ: resized
        {12, 0, 6, 4},   // 0 means the source height, so only the width differs
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.targetWidth) + "x" + std::to_string(row.targetHeight));
        std::string url = encodePngDataUrl(picture.data(), 6, 4, false, row.targetWidth, row.targetHeight);
        // rfind with position 0 can only match at the very start, which makes this a "starts with"
        // check.
        ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
        ImageInfo info = dataUrlSize(url);
        EXPECT_EQ(info.width, row.width);
        EXPECT_EQ(info.height, row.height);
    }

    // The payload is the PNG of the pixels, bottom row first when flipped.
    std::string url = encodePngDataUrl(picture.data(), 6, 4, true, 0, 0);
    std::string bytes = base64DecodeToString(extractDataUrlPayload(url));
    int w = 0, h = 0;
    void* pixels = decodeImageMemory(bytes.data(), bytes.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false);
    // 24 is the row length in bytes, 6 pixels of 4 channels. Decoding is done without a flip, so
    // the reversed rows seen here come from the encoder.
    EXPECT_TRUE(pixelsNear(static_cast<uint8_t*>(pixels), flipped(picture.rgba, 24), 4, 6, 0));
    freeImagePixels(pixels);

    // A flat picture stays flat when scaled.
    Picture flat = blocksPicture();
    // 16 x 8 to 8 x 4 changes both sides, which is what makes the data URL encoder scale at all.
    url = encodePngDataUrl(flat.data(), 16, 8, false, 8, 4);
    bytes = base64DecodeToString(extractDataUrlPayload(url));
    pixels = decodeImageMemory(bytes.data(), bytes.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 8);
    auto* p = static_cast<uint8_t*>(pixels);
    EXPECT_EQ(p[0], 200);                  // top-left: the left block
    // Row 3, column 7 of the 8 x 4 result: (3 * 8 + 7) * 4 = 124, the first channel of the last
    // pixel in a 128-byte buffer.
    EXPECT_EQ(p[(size_t(3) * 8 + 7) * 4], 30);  // bottom-right: the right block
    freeImagePixels(pixels);
}

TEST(ImageEncode, SavedFilesResizeWhenEitherSideDiffers) {
    test::TempDir dir("image-save");
    Picture picture = noisePicture(6, 4, 5);
    // Unlike the data URL, one differing side is enough: 9 x 4 from a 6 x 4 source gives a 9 x 4
    // file here, where encodePngDataUrl stays at 6 x 4. The last row does the same for the height.
    struct Row {
        int targetWidth, targetHeight;
        bool jpeg;
    } rows[] = {{9, 4, false}, {6, 4, false}, {3, 2, true}, {6, 7, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.targetWidth) + "x" + std::to_string(row.targetHeight) +
                     (row.jpeg ? " jpeg" : " png"));
        // Rows of one format share a file name, so the second save of each must replace what the
        // first one wrote.
        std::string path = dir.path() + (row.jpeg ? "/out.jpg" : "/out.png");
        ASSERT_TRUE(savePixelsToFile(path, picture.data(), 6, 4, false, row.targetWidth,
                                     row.targetHeight, 4, row.jpeg, 80));
        EXPECT_EQ(identify(path, "%m %w %h"), std::string(row.jpeg ? "JPEG " : "PNG ") +
                                                  std::to_string(row.targetWidth) + " " +
                                                  std::to_string(row.targetHeight));
    }
}

TEST(ImageEncode, JpegReadsBackNearWhatWentInWithTheAskedQuality) {
    test::TempDir dir("image-jpeg");
    Picture picture = blocksPicture();
    std::string path = dir.path() + "/out.jpg";

    // RGBA, RGB and grey sources, upright and flipped.
    for (int components : {4, 3, 1}) {
        for (bool flip : {false, true}) {
            SCOPED_TRACE(std::to_string(components) + (flip ? " flipped" : ""));
            Bytes source = channels(picture, components);
            ASSERT_TRUE(savePixelsToFile(path, source.data(), 16, 8, flip, 16, 8, components, true, 95));
            Picture back;
            ASSERT_TRUE(readWithConvert(path, &back));
            Bytes expected = channels(picture, components);
            // Channels are reduced before the flip, so a row is 16 * components bytes: 64, 48 or
            // 16. Flipping with the RGBA length would mix up rows of the narrower sources.
            if (flip) expected = flipped(expected, 16 * components);
            // ImageMagick hands grey back as RGB; compare its first channel.
            Bytes got = components == 1 ? channels(back, 1) : channels(back, components);
            // JPEG is lossy, so each channel may be off by up to 6 even at quality 95.
            EXPECT_TRUE(pixelsNear(got.data(), expected, components, 16, 6));
        }
    }

    // Quality: the integer part, 0 meaning 90, clamped to 1..100 (ImageMagick estimates it from
    // the quantisation tables).
    struct Row {
        float quality;
        const char* estimated;
    } rows[] = {{0.0f, "90"}, {0.9f, "90"}, {75.6f, "75"}, {150.0f, "100"}, {-20.0f, "1"}, {1.0f, "1"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.quality);
        ASSERT_TRUE(savePixelsToFile(path, picture.data(), 16, 8, false, 16, 8, 4, true, row.quality));
        EXPECT_EQ(identify(path, "%Q"), row.estimated);
    }
}

TEST(ImageEncode, RefusedArgumentsLeaveAnEmptyJpegAndNoPng) {
    test::TempDir dir("image-refused");
    Picture picture = blocksPicture();
    // Each row departs in one respect from a call that would succeed. A zero target is refused
    // here, although encodePngDataUrl takes it to mean the source size.
    struct Row {
        const char* name;
        const uint8_t* pixels;
        int width, height, targetWidth, targetHeight, components;
    } rows[] = {
        {"no pixels", nullptr, 16, 8, 16, 8, 4},
        {"five components", picture.data(), 16, 8, 16, 8, 5},
        {"zero target", picture.data(), 16, 8, 0, 0, 4},
        {"target beyond the texture limit", picture.data(), 16, 8, 1 << 20, 8, 4},
        {"negative source", picture.data(), -16, 8, 16, 8, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string jpeg = dir.path() + "/refused.jpg";
        std::string png = dir.path() + "/refused.png";
        EXPECT_FALSE(savePixelsToFile(jpeg, row.pixels, row.width, row.height, false, row.targetWidth,
                                      row.targetHeight, row.components, true, 90));
        // Existence is asserted first because file_size throws on a missing file. The JPEG path
        // opens its file before refusing, while the PNG path leaves none.
        ASSERT_TRUE(std::filesystem::exists(jpeg));
        EXPECT_EQ(std::filesystem::file_size(jpeg), 0u);
        EXPECT_FALSE(savePixelsToFile(png, row.pixels, row.width, row.height, false, row.targetWidth,
                                      row.targetHeight, row.components, false, 90));
        EXPECT_FALSE(std::filesystem::exists(png));
        // Removed so that the next row finds only a file its own call created.
        std::filesystem::remove(jpeg);
    }
    // A folder that does not exist: nothing to write into.
    EXPECT_FALSE(savePixelsToFile(dir.path() + "/none/x.jpg", picture.data(), 16, 8, false, 16, 8, 4,
                                  true, 90));
}

TEST(ImageEncode, PngFilesOfFewerChannelsAreWidenedToRgba) {
    test::TempDir dir("image-widen");
    Picture picture = translucentPicture();
    std::string path = dir.path() + "/grey.png";
    // Two channels are grey and alpha, so the 5 x 3 picture is 30 bytes going in and 60 when read
    // back as RGBA.
    Bytes grey = channels(picture, 2);
    ASSERT_TRUE(savePixelsToFile(path, grey.data(), 5, 3, false, 5, 3, 2, false, 0));
    Picture back;
    ASSERT_TRUE(readWithConvert(path, &back));
    Bytes expected;
    // Each pair (g, a) becomes (g, g, g, a): grey is repeated for the three colours and alpha is
    // kept.
    for (size_t i = 0; i < grey.size(); i += 2) expected.insert(expected.end(), {grey[i], grey[i], grey[i], grey[i + 1]});
    EXPECT_TRUE(pixelsNear(back.data(), expected, 4, 5, 0));
}

TEST(ImageDataUrl, PayloadIsTheTextAfterTheBase64Marker) {
    // The payload starts 8 characters after the ';', the length of ";base64,". In the first row
    // ';' is at 14, so it starts at 22; in "data:image/png;b" that lies past the 16 characters,
    // giving nothing. Index 7 for a missing ';' is what -1 + 8 comes to.
    struct Row {
        const char* text;
        const char* payload;
    } rows[] = {
        {"data:image/png;base64,iVBORw0KGgo=", "iVBORw0KGgo="},
        {"data:image/jpeg;base64,/9j/4AAQ", "/9j/4AAQ"},
        {"xx data:image/gif;base64,R0lGOD", "R0lGOD"},    // found anywhere in the text
        {"data:image/png,iVBORw0", "age/png,iVBORw0"},      // no ';': from index 7
        {"data:image/png;b", ""},                          // ';' too close to the end
        {"data:image", "age"},                             // exactly 10 bytes, no '/', no ';'
        {"picture.png?v=3", "picture.png"},                // no data URL: before the first '?'
        {"a?b?c", "a"},
        {"picture.png", ""},
        {"data:imag", ""},
        {"", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(extractDataUrlPayload(row.text), row.payload) << row.text;
}

TEST(ImageDataUrl, SavedDataUrlsGoToThePhotoAlbum) {
    test::TempDir dir("image-album");
    // Puts the app's home inside the temporary folder, so the album's files land there and vanish
    // with it.
    ASSERT_TRUE(port::AppPaths::init(dir.path() + "/home"));
    port::ui::PhotoLibrary::setAuthorizationStatus(port::ui::PhotoAuthorizationStatus::Authorized);
    // Opaque: the album keeps its pictures as the platform's images (premultiplied), exact for
    // opaque pixels.
    Picture picture = noisePicture(3, 2, 9);
    // Index 3 and every fourth byte after it are the alpha values.
    for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
    std::string url = encodePngDataUrl(picture.data(), 3, 2, false, 0, 0);
    EXPECT_TRUE(saveDataUrlToFile("ignored", url));
    // The same picture again: the album keeps a second copy instead of recognising the first.
    EXPECT_TRUE(saveDataUrlToFile("ignored", url));
    // Not an image: nothing is written.
    EXPECT_FALSE(saveDataUrlToFile("x", "data:image/png;base64," + base64EncodeToString("not a png")));
    // With neither a data URL nor a '?', the payload reader returns an empty string, so there is
    // nothing to decode.
    EXPECT_FALSE(saveDataUrlToFile("x", "plain text"));

    // The platform's album writes them on the main loop's next pass.
    port::MainLoop::main().runOnce();
    std::string album = dir.path() + "/home/Media/DCIM";
    std::vector<std::string> names;
    for (const std::string& path : port::ui::PhotoLibrary::savedImagePaths())
        names.push_back(std::filesystem::path(path).filename().string());
    // Numbers run on without a gap, and the two refused calls added no file. The names come from
    // the album, not from the first argument.
    ASSERT_EQ(names, (std::vector<std::string>{"IMG_0001.png", "IMG_0002.png"}));
    Picture back;
    ASSERT_TRUE(readWithConvert(album + "/IMG_0002.png", &back));
    EXPECT_TRUE(pixelsNear(back.data(), picture.rgba, 4, 3, 0));
    // The authorization and the app paths are shared by the whole process, so both are put back
    // for the tests that follow.
    port::ui::PhotoLibrary::setAuthorizationStatus(port::ui::PhotoAuthorizationStatus::NotDetermined);
    port::AppPaths::reset();
}

}  // namespace
}  // namespace velto::image_test
