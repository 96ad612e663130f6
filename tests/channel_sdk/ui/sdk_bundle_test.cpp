// The SDK bundle drawn at build time: every picture of its table at @2x and @3x with the table's
// size times the scale and some ink, decoded through the kit's own image door; the names as the
// screens write them found by the named lookup; the emoji keyboard's delete key from the bundle
// of the app's main bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "channel_sdk/resources/bundle_images.h"
#include "channel_sdk/ui/qn_sticker_keyboard.h"
#include "channel_sdk/ui/sdk_image.h"
#include "port/device/app_paths.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace art = channel_sdk::bundle_art;
namespace fs = std::filesystem;

const std::string kBundleDir = VELTO_SDK_BUNDLE_DIR;

const art::BundleImage* entry(std::string_view stem) {
    for (const art::BundleImage& im : art::kBundleImages)
        if (stem == im.name) return &im;
    return nullptr;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SdkBundle, EveryPictureAtTwoScalesSizedAndInked) {
    std::set<std::string> names;
    for (const art::BundleImage& im : art::kBundleImages) {
        EXPECT_TRUE(names.insert(im.name).second) << "twice in the table: " << im.name;
        EXPECT_GE(im.width, 15) << im.name;
        EXPECT_GE(im.height, 15) << im.name;
        for (int scale : art::kBundleScales) {
            const std::string file = kBundleDir + "/" + im.name + "@" + std::to_string(scale) + "x.png";
            const auto pixels = sdk::decodePixels(readAll(file));
            ASSERT_TRUE(pixels) << file << " missing or not a picture";
            EXPECT_EQ(pixels->width, im.width * scale) << file;
            EXPECT_EQ(pixels->height, im.height * scale) << file;
            // Inked: a few per cent of the pixels at least, and never a blank or one-colour sheet
            // where a shape was meant.
            size_t inked = 0;
            for (size_t i = 3; i < pixels->rgba.size(); i += 4) inked += pixels->rgba[i] > 0;
            const size_t total = size_t(pixels->width) * size_t(pixels->height);
            EXPECT_GE(inked * 50, total) << file << ": " << inked << " of " << total << " pixels inked";
        }
    }
}

TEST(SdkBundle, NamesAsTheScreensWriteThemAreInTheTable) {
    // Bare, with ".png", and the formatted ones with the values the screens fill in.
    const char* names[] = {
        "QN_nav_back", "QN_nav_back.png", "qn_tab_webMore.png", "qn_noPic.png", "qn_tab_gamePlace.png",
        "qn_tab_noPic.png", "qn_suIcon_right.png", "qn_suIcon_left.png", "qn_suIcon_center.png",
        "qir_pay_titleIcon", "qir_pay_btnNormalBg.png", "qir_pay_btnSelectedBg.png", "qn_login_subArrow.png",
        "qn_tab_autoArrow.png", "qn_su_couponCellBg.png", "qn_tab_myCouponBg0.png", "qn_tab_myCouponBg1.png",
        "qn_tab_emoji0.png", "qn_tab_emoji1.png", "qn_su_emojiDel.png", "qn_tab_ping_topPic.png",
        "qn_tab_ping_good0.png", "qn_tab_ping_good1.png", "qn_tab_ping_gold1.png", "qn_tab_ping_gold2.png",
        "qn_tabbar_one0", "qn_tabbar_one1", "qn_tabbar_two0", "qn_tabbar_two1", "qn_tabbar_three0",
        "qn_tabbar_three1", "qn_tabbar_four0", "qn_tabbar_four1", "qn_tabbar_five0", "qn_tabbar_five1",
    };
    for (std::string name : names) {
        if (name.ends_with(".png")) name.resize(name.size() - 4);
        EXPECT_NE(entry(name), nullptr) << name;
    }
    // The coupon card stretches between cap insets 36 and 179: wider than both with a middle left.
    EXPECT_GT(entry("qn_su_couponCellBg")->width, 36 + 179);
}

class SdkBundleLookupTest : public UiTest {
protected:
    TempDir dir;
    std::string app = dir.path() + "/App.app";

    void SetUp() override {
        fs::create_directories(app);
        fs::copy(kBundleDir, app + "/VEVAR.bundle", fs::copy_options::recursive);
    }
    void TearDown() override { port::AppPaths::reset(); }
};

TEST_F(SdkBundleLookupTest, NamedLookupFindsTheDrawnPictures) {
    const port::Bundle main(app);
    struct Case {
        const char* name;
        double screen;
        double scale;  // the variant read
    };
    const Case cases[] = {
        {"qn_su_emojiDel", 2, 2},      {"qn_su_emojiDel.png", 3, 3}, {"qn_tab_emoji0.png", 2, 2},
        {"qn_tab_emoji1.png", 3, 3},   {"qn_su_emojiDel", 1, 2},     {"qn_tab_ping_gold2.png", 3, 3},
    };
    for (const Case& c : cases) {
        auto image = sdk::sdkImageNamed(c.name, main, c.screen);
        ASSERT_NE(image, nullptr) << c.name << " @" << c.screen;
        std::string stem = c.name;
        if (stem.ends_with(".png")) stem.resize(stem.size() - 4);
        const art::BundleImage* im = entry(stem);
        ASSERT_NE(im, nullptr) << stem;
        EXPECT_EQ(image->scale(), c.scale) << c.name;
        EXPECT_EQ(image->size().width, im->width) << c.name;
        EXPECT_EQ(image->size().height, im->height) << c.name;
    }
    EXPECT_EQ(sdk::sdkImageNamed("qn_tab_ping_gold0.png", main, 2), nullptr);
}

TEST_F(SdkBundleLookupTest, EmojiKeyboardDeleteKeyFromTheMainBundle) {
    ASSERT_TRUE(port::AppPaths::init(dir.path() + "/home", app));
    sdk::QNStickerPageView page(ui::Rect{0, 0, 375, 200}, "QNStickerPageView");
    const auto& image = page.deleteButton()->image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size().width, entry("qn_su_emojiDel")->width);
    EXPECT_EQ(image->size().height, entry("qn_su_emojiDel")->height);
}

}  // namespace
}  // namespace velto::test
