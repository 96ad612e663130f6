// The kit's images: the named lookup's @2x/@3x choice over bundles made at test time (each
// variant a PNG of its own colour and size), bad names and bad files, one-colour images, and
// gradient images whose corners are read back by ImageMagick from a PNG of their pixels.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "channel_sdk/ui/sdk_image.h"
#include "port/ui/core/drawing.h"
#include "tests/channel_sdk/ui/kit_images.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;

constexpr uint32_t kOne = 0x112233, kTwo = 0x445566, kThree = 0x778899;

TEST(ImageCandidates, OwnScaleThenLargerThenSmaller) {
    struct Case {
        std::string name;
        double scale;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"icon", 1, {"icon.png", "icon@2x.png", "icon@3x.png"}},
        {"icon", 2, {"icon@2x.png", "icon@3x.png", "icon.png"}},
        {"icon", 3, {"icon@3x.png", "icon@2x.png", "icon.png"}},
        {"icon", 2.6, {"icon@3x.png", "icon@2x.png", "icon.png"}},
        {"icon", 0, {"icon.png", "icon@2x.png", "icon@3x.png"}},
        {"photo.jpg", 2, {"photo@2x.jpg", "photo@3x.jpg", "photo.jpg"}},
        {"a.b.png", 1, {"a.b.png", "a.b@2x.png", "a.b@3x.png"}},
        {".hidden", 1, {".hidden.png", ".hidden@2x.png", ".hidden@3x.png"}},
        {"", 2, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> files;
        for (const auto& cand : sdk::imageCandidates(c.name, c.scale)) files.push_back(cand.file);
        EXPECT_EQ(files, c.files) << c.name << " @" << c.scale;
    }
}

class SdkImageTest : public UiTest {};

TEST_F(SdkImageTest, ScaleVariantChosenFromTheSdkBundle) {
    struct Case {
        std::vector<int> present;  // variants in the bundle: 1, 2, 3
        double screen;
        uint32_t color;  // which one was read (0: none)
        double scale;
        int points;  // the image's width in points
    };
    const uint32_t colors[] = {0, kOne, kTwo, kThree};
    const Case cases[] = {
        {{1, 2, 3}, 1, kOne, 1, 10},  {{1, 2, 3}, 2, kTwo, 2, 10}, {{1, 2, 3}, 3, kThree, 3, 10},
        {{1, 2}, 3, kTwo, 2, 10},     {{1, 3}, 2, kThree, 3, 10},  {{1}, 3, kOne, 1, 10},
        {{3}, 1, kThree, 3, 10},      {{2}, 2, kTwo, 2, 10},       {{}, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string bundle = dir.path() + "/App.app";
        fs::create_directories(bundle + "/VEVAR.bundle");
        // A bare-named decoy in the main bundle: the SDK bundle is where names are looked up.
        writePng(bundle + "/icon.png", 4, 4, 0xFF0000);
        for (int s : c.present) {
            const std::string file = s == 1 ? "icon.png" : "icon@" + std::to_string(s) + "x.png";
            writePng(bundle + "/VEVAR.bundle/" + file, 10 * s, 10 * s, colors[s]);
        }
        const port::Bundle main(bundle);
        auto image = sdk::sdkImageNamed("icon", main, c.screen);
        std::string what = "screen @" + std::to_string(int(c.screen)) + ", variants";
        for (int s : c.present) what += " " + std::to_string(s);
        if (!c.color) {
            EXPECT_EQ(image, nullptr) << what;
            continue;
        }
        ASSERT_NE(image, nullptr) << what;
        EXPECT_EQ(colorOf(*image), c.color) << what;
        EXPECT_EQ(image->scale(), c.scale) << what;
        EXPECT_EQ(image->size().width, c.points) << what;
    }
}

TEST_F(SdkImageTest, MainBundleWithoutSdkBundleBadNamesAndBadFiles) {
    TempDir dir;
    const std::string bundle = dir.path() + "/App.app";
    writePng(bundle + "/logo@2x.png", 20, 20, kTwo);
    writePng(dir.path() + "/outside.png", 4, 4, kOne);
    const port::Bundle main(bundle);
    // No "VEVAR.bundle": the bare name in the main bundle.
    auto logo = sdk::sdkImageNamed("logo", main, 2);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(colorOf(*logo), kTwo);
    auto withExtension = sdk::sdkImageNamed("logo.png", main, 1);
    ASSERT_NE(withExtension, nullptr);
    EXPECT_EQ(withExtension->scale(), 2);

    fs::create_directories(bundle + "/VEVAR.bundle");
    // Now the SDK bundle exists and holds no logo.
    EXPECT_EQ(sdk::sdkImageNamed("logo", main, 2), nullptr);
    // Names that would leave the bundle, empty and missing names find nothing.
    for (const char* name : {"../outside", "../../outside", "", "missing", "/etc/passwd"})
        EXPECT_EQ(sdk::sdkImageNamed(name, main, 1), nullptr) << name;
    // A variant that is not an image gives way to the next one; text alone gives nothing.
    writePng(bundle + "/VEVAR.bundle/mixed@2x.png", 20, 20, kTwo);
    std::ofstream(bundle + "/VEVAR.bundle/mixed@3x.png") << "not a picture";
    auto mixed = sdk::sdkImageNamed("mixed", main, 3);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->scale(), 2);
    std::ofstream(bundle + "/VEVAR.bundle/text.png") << "\x89PNG\r\n\x1a\n truncated";
    EXPECT_EQ(sdk::sdkImageNamed("text", main, 1), nullptr);
    // A JPEG through the same codec.
    const std::string jpg = bundle + "/VEVAR.bundle/photo.jpg";
    int status = -1;
    runTool("convert -size 6x6 xc:'#0000ff' " + shellQuote(jpg) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    auto photo = sdk::sdkImageNamed("photo.jpg", main, 1);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->width(), 6);
}

TEST_F(SdkImageTest, PicturesPromisingTooManyPixelsAreRefusedFromTheirHeader) {
    TempDir dir;
    int status = -1;
    struct Case {
        const char* size;
        bool decoded;
    };
    const Case cases[] = {{"4096x4096", true}, {"4097x4096", false}, {"8000x2", true}};
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/" + c.size + ".png";
        runTool(std::string("convert -size ") + c.size + " xc:black " + shellQuote(path) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << c.size;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(sdk::decodePixels(bytes).has_value(), c.decoded) << c.size;
    }
}

TEST_F(SdkImageTest, OneColourImage) {
    auto image = sdk::imageWithColor({1, 0.5, 0, 1});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 1);
    EXPECT_EQ(image->height(), 1);
    EXPECT_EQ(image->scale(), 1);
    EXPECT_EQ(colorOf(*image), 0xFF8000u);
}

// The image's pixels as a PNG read back by ImageMagick: RGBA bytes, rows top first.
std::vector<uint8_t> readBack(const ui::Image& image, const std::string& path) {
    EXPECT_EQ(cairo_surface_write_to_png(image.surface(), path.c_str()), CAIRO_STATUS_SUCCESS);
    int code = -1;
    const std::string bytes = runTool("convert " + shellQuote(path) + " -depth 8 rgba:- 2>/dev/null", &code);
    EXPECT_EQ(code, 0);
    return {bytes.begin(), bytes.end()};
}

TEST_F(SdkImageTest, GradientCornersReadByImageMagick) {
    const ui::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, half{0.5, 0, 0.5, 1};
    struct Case {
        int64_t type;
        // Expected colours at the corners: top-left, top-right, bottom-left, bottom-right.
        ui::Color tl, tr, bl, br;
    };
    const Case cases[] = {
        {0, red, red, blue, blue},    {1, red, blue, red, blue},   {2, red, half, half, blue},
        {3, half, red, blue, half},   {9, red, red, blue, blue},   {-1, red, red, blue, blue},
    };
    TempDir dir;
    const int w = 101, h = 101;
    for (const Case& c : cases) {
        auto image = sdk::gradientColorImageFromColors({red, blue}, c.type, {double(w), double(h)});
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width(), w);
        EXPECT_EQ(image->scale(), 1);
        const auto px = readBack(*image, dir.path() + "/g" + std::to_string(c.type) + ".png");
        ASSERT_EQ(px.size(), size_t(w) * h * 4) << c.type;
        auto expectAt = [&](int x, int y, const ui::Color& want, const char* corner) {
            const uint8_t* p = &px[(size_t(y) * w + x) * 4];
            EXPECT_NEAR(p[0], want.red * 255, 6) << "type " << c.type << " " << corner;
            EXPECT_NEAR(p[1], want.green * 255, 6) << "type " << c.type << " " << corner;
            EXPECT_NEAR(p[2], want.blue * 255, 6) << "type " << c.type << " " << corner;
            EXPECT_EQ(p[3], 255) << "type " << c.type << " " << corner;  // opaque
        };
        expectAt(0, 0, c.tl, "top-left");
        expectAt(w - 1, 0, c.tr, "top-right");
        expectAt(0, h - 1, c.bl, "bottom-left");
        expectAt(w - 1, h - 1, c.br, "bottom-right");
    }
    // Three colours spread evenly: the middle one halfway; a see-through colour shows black
    // (the image is opaque); one colour fills it all; nothing to draw gives no image.
    auto three = sdk::gradientColorImageFromColors({red, {0, 1, 0, 1}, blue}, 1, {101, 4});
    const auto px = readBack(*three, dir.path() + "/three.png");
    EXPECT_NEAR(px[50 * 4 + 1], 255, 6);
    auto clear = sdk::gradientColorImageFromColors({{1, 1, 1, 0}}, 0, {4, 4});
    const auto cp = readBack(*clear, dir.path() + "/clear.png");
    EXPECT_EQ(cp[0], 0);
    EXPECT_EQ(cp[3], 255);
    EXPECT_EQ(sdk::gradientColorImageFromColors({}, 0, {4, 4}), nullptr);
    EXPECT_EQ(sdk::gradientColorImageFromColors({red}, 0, {0, 4}), nullptr);
}

}  // namespace
}  // namespace velto::test
