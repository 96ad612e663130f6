// Interface files of the SDK bundle: ViewFromXib gives the last top-level view of the file
// named after the class, with the kit's classes and properties and images found by
// sdkImageNamed at the screen's scale; a missing or refused file gives nothing, and a refused
// one is logged as an ERROR naming the file and the item.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "channel_sdk/ui/button_extension.h"
#include "channel_sdk/ui/ek_button.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "port/device/app_paths.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;

// Two top-level views, so a loader that took the first one would return "first" instead of "card".
// The tests depend on the order of the card's subviews (close, tab, gift, logo): tab and logo are
// reached by index 1 and 3, close and gift by tags 7 and 9. Reordering or inserting entries breaks
// those lookups.
const char* kCard = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>objects</key><array>
  <dict><key>class</key><string>View</string><key>id</key><string>first</string></dict>
  <dict><key>class</key><string>View</string><key>id</key><string>card</string>
    <key>frame</key><array><integer>0</integer><integer>0</integer><integer>200</integer><integer>100</integer></array>
    <key>subviews</key><array>
      <dict><key>class</key><string>EKButton</string><key>id</key><string>close</string><key>tag</key><integer>7</integer>
        <key>frame</key><array><integer>170</integer><integer>0</integer><integer>30</integer><integer>30</integer></array>
        <key>properties</key><dict><key>touchInsets</key><array><integer>-10</integer><integer>-10</integer><integer>-10</integer><integer>-10</integer></array></dict></dict>
      <dict><key>class</key><string>EKSlideLineButton</string><key>id</key><string>tab</string>
        <key>frame</key><array><integer>0</integer><integer>60</integer><integer>100</integer><integer>40</integer></array>
        <key>properties</key><dict><key>linePosition</key><integer>2</integer><key>lineColor</key><string>#00FF00</string></dict></dict>
      <dict><key>class</key><string>BRVImageTitleBtn</string><key>id</key><string>gift</string><key>tag</key><integer>9</integer>
        <key>frame</key><array><integer>100</integer><integer>0</integer><integer>60</integer><integer>60</integer></array>
        <key>properties</key><dict><key>image</key><string>logo</string><key>title</key><string>礼包</string></dict></dict>
      <dict><key>class</key><string>ImageView</string><key>id</key><string>logo</string>
        <key>frame</key><array><integer>0</integer><integer>0</integer><integer>20</integer><integer>20</integer></array>
        <key>properties</key><dict><key>image</key><string>logo</string></dict></dict>
    </array></dict>
</array></dict></plist>
)";

class ViewFromXibTest : public UiTest {
protected:
    void SetUp() override {
        // This comes before any write into the bundle, because neither cairo nor ofstream creates
        // missing directories.
        fs::create_directories(dir.file("App.app/VEVAR.bundle"));
        ASSERT_TRUE(port::AppPaths::init(dir.file("home"), dir.file("App.app")));
        // 40 pixels in an @2x file make 20 points, the image size that the inset checks below
        // count on. Nothing is drawn on the surface, since only its size and scale matter.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
        ASSERT_EQ(cairo_surface_write_to_png(s, dir.file("App.app/VEVAR.bundle/logo@2x.png").c_str()),
                  CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
    void TearDown() override { port::AppPaths::reset(); }
    // The stream is a temporary that closes at the end of the statement, so the whole text is on
    // disk before a test loads the file.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.file("App.app/VEVAR.bundle/" + name)) << text;
    }
    TempDir dir;
};

TEST_F(ViewFromXibTest, LastTopLevelViewWithTheKitsClasses) {
    write("KitCard.nib", kCard);
    auto card = sdk::ViewFromXib("KitCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->name(), "card");
    // The cast gives null both when no view has the tag and when the view has another class, so
    // the assertion covers both.
    auto* close = dynamic_cast<sdk::EKButton*>(card->viewWithTag(7));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->touchInsets(), (ui::EdgeInsets{-10, -10, -10, -10}));
    auto* tab = dynamic_cast<sdk::EKSlideLineButton*>(card->subviews()[1].get());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->linePosition(), 2u);
    EXPECT_EQ(tab->lineColor(), (ui::Color{0, 1, 0, 1}));
    auto* logo = dynamic_cast<ui::ImageView*>(card->subviews()[3].get());
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(logo->image(), nullptr);
    EXPECT_EQ(logo->image()->scale(), 2);  // the @2x variant on the fixture's @2x phone
    // Image above the title, 5 points apart, once loaded.
    auto* gift = dynamic_cast<sdk::BRVImageTitleBtn*>(card->viewWithTag(9));
    ASSERT_NE(gift, nullptr);
    const ui::Size image = gift->imageRect().size, title = gift->titleSize();
    // The title's insets come from the image: left by its width (-20), bottom by the gap plus its
    // height (-5 - 20). The image's insets use the title's size in the same way. With centred
    // content a one-sided inset moves a part by half its amount: the title goes down 12.5 and the
    // image up (5 + title height) / 2, which leaves 5 points between them.
    EXPECT_EQ(gift->titleEdgeInsets(), (ui::EdgeInsets{0, -20, -5 - 20, 0}));
    EXPECT_EQ(gift->imageEdgeInsets(), (ui::EdgeInsets{-5 - title.height, 0, 0, -title.width}));
    EXPECT_EQ(image, (ui::Size{20, 20}));
    // Half a point of slack, one pixel at @2x, allows for rounding to the pixel grid.
    EXPECT_LE(gift->imageRect().maxY(), gift->titleRect().minY() + 0.5);
    // The card does hold an EKButton, but the requested type is matched against the top-level view
    // and not against its subviews.
    EXPECT_EQ(sdk::ViewFromXib<sdk::EKButton>("KitCard"), nullptr);  // the last view is a plain one
    const std::string dump = ui::dumpViewTree(*card);
    EXPECT_NE(dump.find("EKButton"), std::string::npos) << dump;
    EXPECT_NE(dump.find("EKSlideLineButton"), std::string::npos) << dump;
}

TEST_F(ViewFromXibTest, MissingAndRefusedFilesGiveNothing) {
    // Created before the loads so that their log lines are captured.
    LogCapture log;
    EXPECT_EQ(sdk::ViewFromXib("Nowhere"), nullptr);
    std::string bad = kCard;
    // Both class names have 17 characters, and only the first occurrence is replaced. If kCard no
    // longer held the name, find would return npos and replace would throw.
    bad.replace(bad.find("EKSlideLineButton"), 17, "EKUnknownButton00");
    write("BadCard.nib", bad);
    EXPECT_EQ(sdk::ViewFromXib("BadCard"), nullptr);
    // Both names must stand in one line; finding them in two separate lines does not count.
    bool named = false;
    for (const ConsoleLine& l : log.lines())
        if (l.text.find("BadCard") != std::string::npos && l.text.find("EKUnknownButton00") != std::string::npos)
            named = true;
    EXPECT_TRUE(named);
    // The text ends after a key, with no value and with its elements left open.
    write("Broken.nib", "<plist><dict><key>objects</key>");
    EXPECT_EQ(sdk::ViewFromXib("Broken"), nullptr);
    EXPECT_EQ(sdk::ViewFromXib("../App"), nullptr);
}

// Screens above the kit add their classes as named groups; a group added again replaces the
// earlier one, so a file that names the class builds the latest class.
TEST_F(ViewFromXibTest, AddedClassGroupsBuildTheirViews) {
    // Two unrelated types that add nothing to View, so only the dynamic type tells which
    // registration built a view.
    struct First : ui::View {};
    struct Second : ui::View {};
    const std::string file = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>objects</key><array>
  <dict><key>class</key><string>AddedCard</string><key>id</key><string>card</string></dict>
</array></dict></plist>
)";
    write("AddedCard.nib", file);
    {
        // Takes the log lines of the expected failure; nothing here reads them.
        LogCapture quiet;
        EXPECT_EQ(sdk::ViewFromXib("AddedCard"), nullptr);  // not registered yet
    }
    // The file on disk is unchanged since the failed load, so this success also shows that the
    // earlier failure is not remembered.
    sdk::addInterfaceClasses("added-card", [](ui::InterfaceRegistry& r) { r.registerView<First>("AddedCard", "View"); });
    EXPECT_NE(sdk::ViewFromXib<First>("AddedCard"), nullptr);
    // The same group name as before is what makes this a replacement.
    sdk::addInterfaceClasses("added-card", [](ui::InterfaceRegistry& r) { r.registerView<Second>("AddedCard", "View"); });
    EXPECT_NE(sdk::ViewFromXib<Second>("AddedCard"), nullptr);
    EXPECT_EQ(sdk::ViewFromXib<First>("AddedCard"), nullptr);
}

}  // namespace
}  // namespace velto::test
