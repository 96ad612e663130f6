// Interface files and storyboards: a cell's file built with frames, properties, tags, outlets,
// actions (fired by injected taps) and constraints (applied at layout, and again after a
// constant changes), a storyboard's scenes by identifier, the order rules of constraints, and
// a table of bad files that each build nothing and log one error naming the file and the item.
#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "port/device/plist.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/label.h"
#include "port/ui/views/table_view.h"
#include "runtime/core/logger.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using ::testing::HasSubstr;
using ui::Rect;

// A cell with outlets and an action, as the SDK's list cells are.
class DemoCell : public ui::TableViewCell, public ui::InterfaceObject {
public:
    std::string className() const override { return "DemoCell"; }
    // The strings here are the only link between the file and the members: the loader matches the
    // keys of the "outlets" dictionary and the action names against them. The member's type counts
    // too, so pointing "nameL" at a button is refused with "cannot take", and a key not listed
    // here, such as "nickL", is an unknown outlet.
    void connections(ui::Connections& c) override {
        c.outlet("nameL", nameL);
        c.outlet("goodBtn", goodBtn);
        c.outlet("payPicLeft", payPicLeft);
        // The handler captures this, so it is good only while the cell lives. It stores the
        // sender's address for the test to compare.
        c.action("doGoodBtnClick", [this](ui::Control& sender) { clicks.push_back(&sender); });
    }
    // Records whether the outlets were set at the moment of the call. Being a list, it also
    // catches a repeated call: the test wants exactly one entry, and that entry true.
    void awakeFromNib() override { awokeWithOutlets.push_back(!nameL.expired() && !goodBtn.expired()); }

    // The outlets are weak. The view tree owns the label and the button, and the cell at its top
    // holds the constraint, so lock() also tells whether the target is still alive.
    std::weak_ptr<ui::Label> nameL;
    std::weak_ptr<ui::Button> goodBtn;
    std::weak_ptr<ui::LayoutConstraint> payPicLeft;
    // Addresses kept for comparison; they own nothing, so a sender has to outlive any use of its
    // entry.
    std::vector<ui::Control*> clicks;
    std::vector<bool> awokeWithOutlets;
};

// A screen made from a storyboard scene.
class DemoVC : public ui::ViewController, public ui::InterfaceObject {
public:
    void connections(ui::Connections& c) override {
        // One member is a view and the other a constraint: ids of both kinds share one set of
        // names in a file, and an outlet can point at either.
        c.outlet("titleL", titleL);
        c.outlet("panelH", panelH);
        c.action("goBack", [this](ui::Control&) { ++backs; });
    }
    // Copies the text at load time, not later, so the test can tell that the outlets were set and
    // the label's properties applied before this call. "(none)" would mean that the outlet was
    // still empty.
    void viewDidLoad() override { titleAtLoad = titleL.lock() ? titleL.lock()->text() : "(none)"; }

    std::weak_ptr<ui::Label> titleL;
    std::weak_ptr<ui::LayoutConstraint> panelH;
    int backs = 0;
    std::string titleAtLoad;
};

// A file's owner.
class Owner : public ui::InterfaceObject {
public:
    // An owner need not be a view or a controller; implementing connections() is enough to take
    // outlets and actions from a file.
    void connections(ui::Connections& c) override {
        c.outlet("label", label);
        c.action("tapped", [this](ui::Control&) { ++taps; });
    }
    // A strong pointer, unlike the weak outlets above: the loader fills both kinds.
    std::shared_ptr<ui::Label> label;
    int taps = 0;
};

// Starts from the standard classes and adds the two that the test files name. The checks are
// EXPECT and not ASSERT because a googletest ASSERT returns without a value and so cannot stand in
// a function that returns one.
ui::InterfaceRegistry demoRegistry() {
    ui::InterfaceRegistry r = ui::InterfaceRegistry::standard();
    EXPECT_TRUE(r.registerView<DemoCell>("DemoCell", "TableViewCell"));
    EXPECT_TRUE(r.registerController<DemoVC>("DemoVC"));
    return r;
}

// This is both the good file and the base that the bad-file table edits by position, so the order
// of the subviews matters: 0 bgView, 1 iconView, 2 nameL, 3 payPic, 4 goodBtn. The order also
// matters to layout: nameL is placed from iconView and payPic from nameL, and a constraint may not
// read a view that a later constraint still moves. Reordering or inserting a subview means
// changing the indexes and the expected messages below.
constexpr const char* kCell = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>objects</key>
  <array>
    <dict>
      <key>class</key><string>DemoCell</string>
      <key>id</key><string>cell</string>
      <key>frame</key><array><integer>0</integer><integer>0</integer><integer>375</integer><integer>80</integer></array>
      <key>outlets</key>
      <dict>
        <key>nameL</key><string>nameL</string>
        <key>goodBtn</key><string>goodBtn</string>
        <key>payPicLeft</key><string>payPicLeft</string>
      </dict>
      <key>subviews</key>
      <array>
        <dict>
          <key>class</key><string>View</string>
          <key>id</key><string>bgView</string>
          <key>tag</key><integer>10</integer>
          <key>frame</key><array><real>10</real><real>5</real><real>355</real><real>70</real></array>
          <key>properties</key>
          <dict>
            <key>backgroundColor</key><string>#FF0000</string>
            <key>cornerRadius</key><real>5</real>
            <key>clipsToBounds</key><true/>
            <key>alpha</key><real>0.5</real>
          </dict>
        </dict>
        <dict>
          <key>class</key><string>ImageView</string>
          <key>id</key><string>iconView</string>
          <key>frame</key><array><integer>15</integer><integer>10</integer><integer>40</integer><integer>40</integer></array>
          <key>properties</key><dict><key>image</key><string>qn_icon</string></dict>
        </dict>
        <dict>
          <key>class</key><string>Label</string>
          <key>id</key><string>nameL</string>
          <key>frame</key><array><integer>0</integer><integer>12</integer><integer>120</integer><integer>20</integer></array>
          <key>properties</key>
          <dict>
            <key>text</key><string>玩家</string>
            <key>font</key><dict><key>size</key><integer>14</integer><key>weight</key><string>bold</string></dict>
            <key>textColor</key><string>#33333380</string>
            <key>numberOfLines</key><integer>2</integer>
          </dict>
          <key>constraints</key>
          <array>
            <dict><key>attribute</key><string>left</string><key>to</key><string>iconView</string>
                  <key>toAttribute</key><string>right</string><key>constant</key><integer>10</integer></dict>
          </array>
        </dict>
        <dict>
          <key>class</key><string>ImageView</string>
          <key>id</key><string>payPic</string>
          <key>tag</key><integer>11</integer>
          <key>frame</key><array><integer>0</integer><integer>14</integer><integer>30</integer><integer>16</integer></array>
          <key>constraints</key>
          <array>
            <dict><key>id</key><string>payPicLeft</string>
                  <key>attribute</key><string>left</string><key>to</key><string>nameL</string>
                  <key>toAttribute</key><string>right</string><key>constant</key><integer>8</integer></dict>
            <dict><key>attribute</key><string>height</string><key>to</key><string>iconView</string>
                  <key>multiplier</key><real>0.5</real></dict>
          </array>
        </dict>
        <dict>
          <key>class</key><string>Button</string>
          <key>id</key><string>goodBtn</string>
          <key>frame</key><array><integer>0</integer><integer>0</integer><integer>44</integer><integer>30</integer></array>
          <key>properties</key>
          <dict>
            <key>title</key><dict><key>normal</key><string>赞</string><key>selected</key><string>已赞</string></dict>
            <key>titleColor</key><string>#0000FF</string>
            <key>image</key><dict><key>selected</key><string>qn_icon</string></dict>
            <key>backgroundImage</key><string>qn_icon</string>
            <key>imageEdgeInsets</key><array><integer>0</integer><integer>0</integer><integer>0</integer><integer>6</integer></array>
            <key>selected</key><true/>
          </dict>
          <key>actions</key>
          <array>
            <dict><key>event</key><string>touchUpInside</string><key>action</key><string>doGoodBtnClick</string>
                  <key>target</key><string>cell</string></dict>
          </array>
          <key>constraints</key>
          <array>
            <dict><key>attribute</key><string>right</string><key>to</key><string>superview</string>
                  <key>constant</key><integer>-15</integer></dict>
            <dict><key>attribute</key><string>centerY</string><key>to</key><string>superview</string></dict>
          </array>
        </dict>
      </array>
    </dict>
  </array>
</dict>
</plist>
)";

// A 2 x 2 blue PNG for the image lookup.
std::shared_ptr<ui::Image> bluePng(const TempDir& dir) {
    std::string path = dir / "blue.png";
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    // The context holds its own reference to the surface, so both have to be released: the context
    // here, the surface after the file is written.
    cairo_destroy(cr);
    // EXPECT, so that the surface is still destroyed and a value returned when the write fails.
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    return ui::Image::fromFile(path);
}

// Gives each test its own folder, image and bundle. A test writes its files into dir first and
// then loads them by name through the bundle.
class UiInterfaceFile : public UiTest {
protected:
    // Both callbacks run later, during loads. The image lookup captures this and reads the members
    // at that time, so the fixture must stay in place while the bundle is in use.
    UiInterfaceFile() {
        image = bluePng(dir);
        ui::InterfaceBundle::Options options;
        // Notes each name asked for before answering, so the test can count the lookups. A name
        // other than "qn_icon" gives null, which the "missing image" case relies on.
        options.context.imageNamed = [this](std::string_view name) -> std::shared_ptr<ui::Image> {
            looked.emplace_back(name);
            return name == "qn_icon" ? image : nullptr;
        };
        // Sends loader errors to the log that LogCapture reads. The message is passed as an
        // argument to "%s" and not as the format, because it quotes text from the file and a
        // percent sign in it would otherwise be read as a conversion.
        options.errorLog = [](const std::string& message) { nativeLog(LogError, "%s", message.c_str()); };
        bundle = std::make_unique<ui::InterfaceBundle>(dir.path(), demoRegistry(), std::move(options));
    }

    // Puts a view in a visible window and lays it out once, so frames can be checked and touches
    // injected straight after. The caller keeps the returned window for as long as it needs to lay
    // out or tap.
    std::shared_ptr<ui::Window> show(std::shared_ptr<ui::View> view) {
        auto window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        window->addSubview(std::move(view));
        window->layoutIfNeeded();
        return window;
    }

    // Members are destroyed in reverse order, so the bundle goes first, while the image, the list
    // and the folder that its options refer to still exist. Keep it last.
    TempDir dir;
    std::shared_ptr<ui::Image> image;
    std::vector<std::string> looked;
    std::unique_ptr<ui::InterfaceBundle> bundle;
};

// The stages build on one another: load, outlets, properties, first layout, changed constant,
// resize, tap. A later expectation counts on the state that the earlier stage left, so a step
// moved up or down changes the numbers after it.
TEST_F(UiInterfaceFile, CellFileBuildsWiresAndLaysOut) {
    dir.write("DemoCell.nib", kCell);
    // Starts before the load, so errors logged while the file is built are caught.
    LogCapture log;
    // No owner is needed: the file has no top-level outlets, and its one action names the cell as
    // its target.
    auto objects = bundle->loadNibNamed("DemoCell", nullptr);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_TRUE(log.texts("ERROR").empty());
    // The loader returns plain views; the cast shows that the registry made a DemoCell and not
    // just the table cell it derives from.
    auto cell = std::dynamic_pointer_cast<DemoCell>(objects[0]);
    ASSERT_NE(cell, nullptr);

    // Outlets are the file's views, set before the cell awoke; the subviews are in the content view.
    auto name = cell->nameL.lock();
    auto good = cell->goodBtn.lock();
    auto left = cell->payPicLeft.lock();
    ASSERT_TRUE(name && good && left);
    EXPECT_EQ(cell->awokeWithOutlets, std::vector<bool>{true});
    // The file lists the subviews directly under the cell, but they must land in its content view,
    // one level further down. The tag lookups that follow have to search through that level too.
    EXPECT_EQ(name->superview(), cell->contentView().get());
    EXPECT_EQ(cell->viewWithTag(10)->name(), "bgView");
    EXPECT_EQ(cell->viewWithTag(11)->name(), "payPic");

    // Properties.
    EXPECT_EQ(name->text(), "玩家");
    EXPECT_EQ(name->font()->pointSize(), 14);
    EXPECT_TRUE(name->font()->isBold());
    // The colour is #33333380: 0x33 is 51 and 51/255 is 0.2 for each of red, green and blue, while
    // the last pair, 0x80, is the alpha, 128/255.
    EXPECT_EQ(name->textColor(), (ui::Color{0.2, 0.2, 0.2, 128 / 255.0}));
    EXPECT_EQ(name->numberOfLines(), 2);
    EXPECT_EQ(good->title(ui::ControlState::Normal), "赞");
    EXPECT_EQ(good->title(ui::ControlState::Selected), "已赞");
    // The file gives this colour as a plain string and not as a dictionary of states; a plain
    // value belongs to the normal state.
    EXPECT_EQ(good->titleColor(ui::ControlState::Normal), (ui::Color{0, 0, 1, 1}));
    const ui::View& bg = *cell->viewWithTag(10);
    EXPECT_EQ(bg.layer().cornerRadius, 5);
    EXPECT_TRUE(bg.clipsToBounds());
    EXPECT_TRUE(good->isSelected());
    EXPECT_EQ(good->image(ui::ControlState::Selected), image);
    // The image was given for the selected state alone, so the normal state has none, even though
    // the button is selected.
    EXPECT_EQ(good->image(ui::ControlState::Normal), nullptr);
    EXPECT_EQ(good->backgroundImage(ui::ControlState::Normal), image);
    // The file's array is [0, 0, 0, 6]: the fourth number is the right inset.
    EXPECT_EQ(good->imageEdgeInsets().right, 6);
    // Three uses, three lookups: the icon view's image, the button's selected image and its
    // background image. The loader asks again at each use and does not remember an earlier answer.
    EXPECT_EQ(looked, (std::vector<std::string>{"qn_icon", "qn_icon", "qn_icon"}));

    // Constraints apply at layout, in file order: the name after the icon, the badge after the
    // name at half the icon's height, the button pinned to the right and centred. (Below the
    // status bar, so that no safe-area insets show in the dump.)
    cell->setFrame(Rect(0, 100, 375, 80));
    auto window = show(cell);
    // The icon's right edge is 15 + 40 = 55, plus 10 gives x = 65. The file's own x of 0 is
    // replaced; y and the size have no constraint and stay as written.
    EXPECT_EQ(name->frame(), Rect(65, 12, 120, 20));
    ui::View& payPic = *cell->viewWithTag(11);
    // x is the name's new right edge plus 8: 65 + 120 + 8 = 193. That comes out right only if the
    // name was placed first. The height is half the icon's 40, so 20 replaces the file's 16.
    EXPECT_EQ(payPic.frame(), Rect(193, 14, 30, 20));
    // The right edge is 375 - 15 = 360, so x is 316 with the width kept at 44. The centre is taken
    // in a height of 80: (80 - 30) / 2 = 25.
    EXPECT_EQ(good->frame(), Rect(375 - 15 - 44, 25, 44, 30));
    const std::string dump = ui::dumpViewTree(*cell);
    // The file sets no background on the cell; the white is the one that the class brings along.
    EXPECT_THAT(dump, HasSubstr("DemoCell \"cell\" frame=(0 100; 375 80) bg=(1 1 1 1)"));
    // All five are listed at the cell, although the file writes them under the views they place. A
    // multiplier of 1 and a constant of 0 are left out of the text, as in
    // "goodBtn.centerY=superview.centerY".
    EXPECT_THAT(dump, HasSubstr("constraints=[nameL.left=iconView.right+10, payPic.left=nameL.right+8, "
                                "payPic.height=iconView.height*0.5, goodBtn.right=superview.right-15, "
                                "goodBtn.centerY=superview.centerY]"));
    // The newline closes the match, so an extra field at the end of this line would fail the test.
    EXPECT_THAT(dump, HasSubstr("    View \"bgView\" tag=10 frame=(10 5; 355 70) alpha=0.5 bg=(1 0 0 1) radius=5\n"));
    // Stops after "image=", leaving open how the dump describes the picture.
    EXPECT_THAT(dump, HasSubstr("    ImageView \"iconView\" frame=(15 10; 40 40) image="));
    EXPECT_THAT(dump, HasSubstr("    ImageView \"payPic\" tag=11 frame=(193 14; 30 20)"));

    // A changed constant lays the cell out again, and the dump shows it.
    left->setConstant(20);
    // The constraint was written under payPic but belongs to the cell at the top of the tree, and
    // that is the view that has to be laid out again after setConstant().
    EXPECT_EQ(left->owner(), cell.get());
    window->layoutIfNeeded();
    // 65 + 120 + 20 = 205: the new constant counts from the name's edge and is not added to the
    // badge's previous place.
    EXPECT_EQ(payPic.frame().minX(), 205);
    EXPECT_THAT(ui::dumpViewTree(*cell), HasSubstr("payPic.left=nameL.right+20"));
    // A resized cell moves what hangs on its right edge.
    cell->setFrame(Rect(0, 100, 360, 100));
    window->layoutIfNeeded();
    // The right edge is now 360 - 15 = 345, so x is 301, and (100 - 30) / 2 = 35 is the new y.
    EXPECT_EQ(good->frame(), Rect(360 - 15 - 44, 35, 44, 30));

    // The action goes to the cell, from an injected tap.
    ui::TouchInjector touch;
    // (22, 15) is the middle of the 44 by 30 button; a null target view converts it to window
    // coordinates, which the injector takes.
    touch.tap(good->convertPoint({22, 15}, nullptr));
    // Input is pumped through before a result is read, here and after the other injected touches.
    pump();
    // Comparing the whole list checks that the action ran once as well as that the button was the
    // sender.
    EXPECT_EQ(cell->clicks, std::vector<ui::Control*>{good.get()});
    // A tap elsewhere sends nothing.
    touch.tap(name->convertPoint({5, 5}, nullptr));
    pump();
    EXPECT_EQ(cell->clicks.size(), 1u);

    // Every load builds a new tree.
    auto again = bundle->loadNibNamed("DemoCell", nullptr);
    ASSERT_EQ(again.size(), 1u);
    // The first cell is still held in objects, so a new cell cannot have been given its address,
    // and different pointers mean different trees.
    EXPECT_NE(again[0], objects[0]);
}

TEST_F(UiInterfaceFile, FileOwnerTakesOutletsAndTopLevelActions) {
    // Here "outlets" stands beside "objects", at the top of the file, and so belongs to the owner
    // passed to the load. The button's action has no "target", which sends it to the same owner.
    dir.write("Panel.nib", R"(<plist version="1.0"><dict>
      <key>outlets</key><dict><key>label</key><string>l</string></dict>
      <key>objects</key><array>
        <dict><key>class</key><string>Label</string><key>id</key><string>l</string>
              <key>frame</key><array><integer>0</integer><integer>0</integer><integer>50</integer><integer>20</integer></array></dict>
        <dict><key>class</key><string>Button</string>
              <key>frame</key><array><integer>0</integer><integer>100</integer><integer>50</integer><integer>40</integer></array>
              <key>constraints</key><array>
                <dict><key>attribute</key><string>width</string><key>constant</key><integer>80</integer></dict></array>
              <key>actions</key><array>
                <dict><key>event</key><string>touchDown</string><key>action</key><string>tapped</string></dict></array></dict>
      </array></dict></plist>)");
    // Declared before the objects and the window, so it is destroyed after them: the button's
    // action calls a handler that captures the owner's address.
    Owner owner;
    auto objects = bundle->loadNibNamed("Panel", &owner);
    ASSERT_EQ(objects.size(), 2u);
    // The top-level objects come back in file order, so the label is first and the button second.
    EXPECT_EQ(owner.label, objects[0]);
    // A top-level view may size itself; its constraints are its own.
    auto window = show(objects[1]);
    // The width of 50 in the file gives way to the constraint's 80; the origin and the height are
    // untouched.
    EXPECT_EQ(objects[1]->frame(), Rect(0, 100, 80, 40));
    ui::TouchInjector touch;
    // (10, 110) lies in the button, which covers y from 100 to 140. The event is touchDown, so the
    // count must go up while the finger is still on the button, before touch.up().
    touch.down(0, {10, 110});
    pump();
    EXPECT_EQ(owner.taps, 1);
    // Lifts the finger so that the test does not end with a touch in progress.
    touch.up(0);
    pump();
}

TEST_F(UiInterfaceFile, StoryboardScenesByIdentifier) {
    // The DemoVC scene's view is 320 wide in the file while the window is 375, so the frames
    // checked below show whether layout used the live size. The title's constraints come before
    // the panel's because the panel's top reads the title's bottom edge.
    dir.write("Demo.storyboard", R"(<plist version="1.0"><dict>
      <key>initial</key><string>Plain</string>
      <key>scenes</key><array>
        <dict><key>identifier</key><string>Plain</string><key>class</key><string>ViewController</string>
              <key>view</key><dict><key>class</key><string>View</string>
                 <key>properties</key><dict><key>backgroundColor</key><string>#00FF00</string></dict></dict></dict>
        <dict><key>identifier</key><string>DemoVC</string><key>class</key><string>DemoVC</string>
              <key>outlets</key><dict><key>titleL</key><string>titleL</string><key>panelH</key><string>panelH</string></dict>
              <key>view</key><dict><key>class</key><string>View</string><key>id</key><string>root</string>
                 <key>frame</key><array><integer>0</integer><integer>0</integer><integer>320</integer><integer>480</integer></array>
                 <key>subviews</key><array>
                   <dict><key>class</key><string>Label</string><key>id</key><string>titleL</string>
                         <key>properties</key><dict><key>text</key><string>标题</string></dict>
                         <key>frame</key><array><integer>0</integer><integer>0</integer><integer>10</integer><integer>30</integer></array>
                         <key>constraints</key><array>
                           <dict><key>attribute</key><string>left</string><key>to</key><string>superview</string><key>constant</key><integer>20</integer></dict>
                           <dict><key>attribute</key><string>right</string><key>to</key><string>superview</string><key>constant</key><integer>-20</integer></dict>
                           <dict><key>attribute</key><string>top</string><key>to</key><string>superview</string><key>constant</key><integer>64</integer></dict></array></dict>
                   <dict><key>class</key><string>View</string><key>id</key><string>panel</string>
                         <key>frame</key><array><integer>0</integer><integer>0</integer><integer>100</integer><integer>50</integer></array>
                         <key>constraints</key><array>
                           <dict><key>attribute</key><string>top</string><key>to</key><string>titleL</string><key>toAttribute</key><string>bottom</string></dict>
                           <dict><key>attribute</key><string>width</string><key>to</key><string>superview</string><key>multiplier</key><real>0.5</real></dict>
                           <dict><key>attribute</key><string>centerX</string><key>to</key><string>superview</string></dict>
                           <dict><key>id</key><string>panelH</string><key>attribute</key><string>height</string><key>constant</key><integer>120</integer></dict></array></dict>
                   <dict><key>class</key><string>Button</string>
                         <key>frame</key><array><integer>0</integer><integer>400</integer><integer>60</integer><integer>40</integer></array>
                         <key>actions</key><array><dict><key>event</key><string>touchUpInside</string><key>action</key><string>goBack</string></dict></array></dict>
                 </array></dict></dict>
      </array></dict></plist>)");
    LogCapture log;
    auto board = bundle->storyboardWithName("Demo");
    ASSERT_NE(board, nullptr);
    // File order, not alphabetical order, in which "DemoVC" would come first.
    EXPECT_EQ(board->identifiers(), (std::vector<std::string>{"Plain", "DemoVC"}));

    auto vc = std::dynamic_pointer_cast<DemoVC>(board->instantiateViewControllerWithIdentifier("DemoVC"));
    ASSERT_NE(vc, nullptr);
    // Outlets are set with the controller; its view loads (viewDidLoad) on first use.
    EXPECT_FALSE(vc->isViewLoaded());
    // The outlet is weak, yet the label is alive although the view does not count as loaded: the
    // scene's tree has been built and something besides this test is holding it until the view is
    // asked for.
    ASSERT_NE(vc->titleL.lock(), nullptr);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(vc);
    window->makeKeyAndVisible();
    app->layoutIfNeeded();
    // "(none)" here would mean that viewDidLoad ran before the outlets were set.
    EXPECT_EQ(vc->titleAtLoad, "标题");
    EXPECT_EQ(vc->view()->name(), "root");
    auto title = vc->titleL.lock();
    const ui::View& root = *vc->view();
    const double w = root.bounds().width();
    EXPECT_EQ(w, 375);  // the window sized the scene's view
    // Left at 20 and right at 375 - 20 = 355 stretch the title from the file's 10 to 335. The top
    // is 64 and the height stays 30.
    EXPECT_EQ(title->frame(), Rect(20, 64, w - 40, 30));
    // The panel has no outlet, so it is found by its place in the file: second among the root's
    // subviews. The plain pointer holds as long as the controller keeps its tree.
    ui::View* panel = title->superview()->subviews()[1].get();
    // The top is the title's bottom, 64 + 30 = 94. Half of 375 is 187.5, and centring that leaves
    // 93.75 on the left, which is w / 4. The height of 120 comes from the constraint with no view
    // to follow, not from the file's 50.
    EXPECT_EQ(panel->frame(), Rect(w / 4, 94, w / 2, 120));
    // An animated constant: the screen keeps the constraint and lays out again.
    vc->panelH.lock()->setConstant(0);
    app->layoutIfNeeded();
    // Only the height changes: zero is an ordinary size, and the panel keeps its place and width.
    EXPECT_EQ(panel->frame(), Rect(w / 4, 94, w / 2, 0));
    // A constraint that follows no view is printed as its constant alone, and a zero is still
    // written out in that case.
    EXPECT_THAT(ui::dumpViewTree(root), HasSubstr("panel.height=0"));

    // The scene's control calls the controller.
    ui::TouchInjector touch;
    // The button has no constraints and stays at (0, 400, 60, 40), so this is its middle. Root and
    // window coordinates agree, so no conversion is needed.
    touch.tap({30, 420});
    pump();
    // The action names no target, so it goes to the scene's controller, which takes the part that
    // the owner has in a nib.
    EXPECT_EQ(vc->backs, 1);

    // Each instantiation is a new controller with a new tree; the initial scene is "Plain".
    auto second = std::dynamic_pointer_cast<DemoVC>(board->instantiateViewControllerWithIdentifier("DemoVC"));
    ASSERT_NE(second, nullptr);
    // The variable title still holds the first label, so its address cannot have been used again
    // for the second one.
    EXPECT_NE(second->titleL.lock(), title);
    auto plain = board->instantiateInitialViewController();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->view()->backgroundColor(), (ui::Color{0, 1, 0, 1}));
    // Must come before the unknown scene below, which logs an error on purpose into the same
    // capture.
    EXPECT_TRUE(log.texts("ERROR").empty());

    // An unknown scene is an error, not a crash.
    EXPECT_EQ(board->instantiateViewControllerWithIdentifier("Nope"), nullptr);
    // Comparing the full list also shows that nothing else was logged since the capture began.
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"Demo.storyboard: no scene \"Nope\""});
    // A controller that is gone no longer hears its controls.
    auto button = std::dynamic_pointer_cast<ui::Control>(second->view()->subviews()[2]);
    // This strong pointer keeps the button alive after its controller is released, which is the
    // situation being tested.
    ASSERT_NE(button, nullptr);
    second.reset();
    // There is no value left to check. The handler captured the controller's address, so the
    // connection itself has to notice that the controller is gone; calling the handler now would
    // use a destroyed object.
    button->sendActions(ui::ControlEvent::TouchUpInside);
}

// Layout needs no files, so these tests take the plain UI fixture without a folder or a bundle.
class UiLayoutConstraint : public UiTest {};

// How constraints settle a frame, applied in order in one pass.
TEST_F(UiLayoutConstraint, EdgesSizesAndCentres) {
    using A = ui::LayoutAttribute;
    // One constraint to build. With toSuper false it gets no view to follow, so the size comes
    // from the constant alone.
    struct Step {
        A attribute;
        bool toSuper;
        A toAttribute;
        double multiplier, constant;
    };
    // The steps are added in the order listed, and want is the view's frame after one layout.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Rect want;
    };
    // The superview is 200 by 100 and the view starts at (5, 20, 30, 40). One edge alone moves the
    // view: right at 190 gives x = 160. Both edges of an axis stretch it, in either order: from 10
    // to 190 is 180. A size that follows a right edge or a centre keeps that anchor: right at 200
    // with width 50 gives x = 150, centre at 100 gives x = 75. The multiplier comes before the
    // constant, 100 * 0.25 + 5 = 30, and a negative size ends as 0.
    const Case cases[] = {
        {"left moves", {{A::Left, true, A::Left, 1, 10}}, Rect(10, 20, 30, 40)},
        {"left and right stretch", {{A::Left, true, A::Left, 1, 10}, {A::Right, true, A::Right, 1, -10}},
         Rect(10, 20, 180, 40)},
        {"right then left stretch too", {{A::Right, true, A::Right, 1, -10}, {A::Left, true, A::Left, 1, 10}},
         Rect(10, 20, 180, 40)},
        {"right alone moves", {{A::Right, true, A::Right, 1, -10}}, Rect(160, 20, 30, 40)},
        {"size after the far edge keeps it", {{A::Right, true, A::Right, 1, 0}, {A::Width, false, A::Width, 1, 50}},
         Rect(150, 20, 50, 40)},
        {"size after a centre keeps it", {{A::CenterX, true, A::CenterX, 1, 0}, {A::Width, false, A::Width, 1, 50}},
         Rect(75, 20, 50, 40)},
        {"size of the superview times a multiplier", {{A::Height, true, A::Height, 0.25, 5}}, Rect(5, 20, 30, 30)},
        {"bottom to the superview's bottom", {{A::Bottom, true, A::Bottom, 1, -8}}, Rect(5, 52, 30, 40)},
        {"centre on the superview", {{A::CenterX, true, A::CenterX, 1, 0}, {A::CenterY, true, A::CenterY, 1, 0}},
         Rect(85, 30, 30, 40)},
        {"a negative size is none", {{A::Width, false, A::Width, 1, -5}}, Rect(5, 20, 0, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Views are made anew for each case, so no frame or constraint carries over from the one
        // before.
        auto super = std::make_shared<ui::View>(Rect(0, 0, 200, 100));
        auto v = std::make_shared<ui::View>(Rect(5, 20, 30, 40));
        super->addSubview(v);
        for (const Step& s : c.steps)
            super->addConstraint(std::make_shared<ui::LayoutConstraint>(v, s.attribute, s.toSuper ? super : nullptr,
                                                                        s.toAttribute, s.multiplier, s.constant));
        super->layoutIfNeeded();
        EXPECT_EQ(v->frame(), c.want);
        // A second layout changes nothing.
        super->setNeedsLayout();
        // Without the setNeedsLayout() before it this call would have no work to do. The second
        // pass starts from the frame that the first one left, so the constraints must give the
        // same answer from there as from the original frame.
        super->layoutIfNeeded();
        EXPECT_EQ(v->frame(), c.want);
    }
    // A constraint whose view left the owner's tree is skipped; one whose view is gone is too.
    auto super = std::make_shared<ui::View>(Rect(0, 0, 200, 100));
    auto v = std::make_shared<ui::View>(Rect(5, 20, 30, 40));
    super->addSubview(v);
    auto c = std::make_shared<ui::LayoutConstraint>(v, A::Left, super, A::Left, 1, 50);
    super->addConstraint(c);
    // Taken out before the first layout, while super still holds the constraint: if it were
    // applied all the same, x would become 50.
    v->removeFromSuperview();
    super->layoutIfNeeded();
    // The starting x of 5 shows that the constraint was passed over.
    EXPECT_EQ(v->frame().minX(), 5);
    // The view has left its superview, so this was the last strong reference and the view is
    // destroyed. The constraint stays in super and must cope with a view that no longer exists.
    v.reset();
    super->setNeedsLayout();
    super->layoutIfNeeded();
    // The constraint holds its view weakly and prints "(gone)" in its place. The followed view was
    // given no name, so its class name is used.
    EXPECT_EQ(c->description(), "(gone).left=View.left+50");
}

// --- bad files ---------------------------------------------------------------------------------

port::Value cellValue() {
    // Parses the text anew on each call, so a case can change its copy without touching the next
    // one.
    port::PlistRead r = port::PropertyList::read(kCell, std::strlen(kCell));
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value;
}

// Paths into the cell file's plist.
port::Dictionary& cellDict(port::Value& v) { return v.dictionary()["objects"].array()[0].dictionary(); }
// Gives a reference into v, so an edit through it changes the document itself. The index follows
// the order of subviews in kCell, from 0 for bgView to 4 for goodBtn.
port::Dictionary& subview(port::Value& v, size_t i) {
    return cellDict(v)["subviews"].array()[i].dictionary();
}

// Writes a changed document back as XML, so the loader reads it from a real file as it would the
// good one. It takes any value, which lets a case make a file whose top is not a dictionary.
std::string xml(const port::Value& v) {
    port::PlistWrite w = port::PropertyList::write(v, port::PlistFormat::Xml);
    EXPECT_TRUE(w.ok()) << w.error;
    return std::string(w.bytes.begin(), w.bytes.end());
}

TEST_F(UiInterfaceFile, BadFilesBuildNothingAndSayWhy) {
    // The file's text comes from a function, run in the loop under that case's trace, so a parse
    // or write failure is reported with the name of the case.
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        const char* error;  // after "DemoCell.nib: "
    };
    // Turns a change to the parsed cell file into a function that makes the changed text. The
    // inner lambda captures change by value because it runs long after edit() has returned.
    auto edit = [](std::function<void(port::Value&)> change) {
        return [change] {
            port::Value v = cellValue();
            change(v);
            return xml(v);
        };
    };
    // Replaces the view's whole constraint list with this single entry, which is why the messages
    // of these cases speak of constraint 0.
    auto constraintOn = [edit](size_t view, port::Dictionary c) {
        return edit([view, c](port::Value& v) { subview(v, view)["constraints"] = port::Array{c}; });
    };
    // Most cases change one thing in the good file, so the one error must come from that change.
    // The message names the item by class and id where it can and by its path when the class
    // itself is unknown. Text quoted from the file is kept to one short line: the newline and the
    // quote mark in the second case become "?", and the long run of x is cut and ended with "...".
    const Case cases[] = {
        {"unknown class", edit([](port::Value& v) { subview(v, 1)["class"] = "QNNope"; }),
         "unknown class \"QNNope\" at objects[0].subviews[1]"},
        {"an item is quoted on one line",
         edit([](port::Value& v) { subview(v, 1)["class"] = "QN\nNope\"" + std::string(100, 'x'); }),
         "unknown class \"QN?Nope?xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" at"},
        {"unknown top-level class", edit([](port::Value& v) { cellDict(v)["class"] = "QNNope"; }),
         "unknown class \"QNNope\" at objects[0]"},
        {"unknown property", edit([](port::Value& v) { subview(v, 2)["properties"].dictionary()["txet"] = "x"; }),
         "unknown property \"txet\" of Label \"nameL\""},
        {"property of another class", edit([](port::Value& v) { subview(v, 0)["properties"].dictionary()["text"] = "x"; }),
         "unknown property \"text\" of View \"bgView\""},
        {"wrong property type", edit([](port::Value& v) { subview(v, 2)["properties"].dictionary()["textColor"] = 12; }),
         "property \"textColor\" of Label \"nameL\": needs a colour \"#RRGGBB\" or \"#RRGGBBAA\""},
        {"bad colour", edit([](port::Value& v) { subview(v, 0)["properties"].dictionary()["backgroundColor"] = "#12345G"; }),
         "property \"backgroundColor\" of View \"bgView\": needs a colour \"#RRGGBB\" or \"#RRGGBBAA\""},
        {"alpha out of range", edit([](port::Value& v) { subview(v, 0)["properties"].dictionary()["alpha"] = 2; }),
         "property \"alpha\" of View \"bgView\": needs a number"},
        {"bad font weight",
         edit([](port::Value& v) {
             subview(v, 2)["properties"].dictionary()["font"] = port::Dictionary{{"weight", "heavy"}};
         }),
         "property \"font\" of Label \"nameL\": needs a font {family, size, weight}"},
        {"bad button state",
         edit([](port::Value& v) { subview(v, 4)["properties"].dictionary()["title"] = port::Dictionary{{"pressed", "x"}}; }),
         "property \"title\" of Button \"goodBtn\": unknown state \"pressed\""},
        {"missing image", edit([](port::Value& v) { subview(v, 1)["properties"].dictionary()["image"] = "qn_missing"; }),
         "property \"image\" of ImageView \"iconView\": no image named \"qn_missing\""},
        {"unknown outlet", edit([](port::Value& v) { cellDict(v)["outlets"].dictionary()["nickL"] = "nameL"; }),
         "unknown outlet \"nickL\" of DemoCell \"cell\""},
        {"outlet of the wrong class", edit([](port::Value& v) { cellDict(v)["outlets"].dictionary()["nameL"] = "goodBtn"; }),
         "outlet \"nameL\" of DemoCell \"cell\" cannot take Button \"goodBtn\""},
        {"outlet to nothing", edit([](port::Value& v) { cellDict(v)["outlets"].dictionary()["nameL"] = "nobody"; }),
         "outlet \"nameL\" of DemoCell \"cell\": nothing with id \"nobody\""},
        {"outlets of a view that takes none", edit([](port::Value& v) { subview(v, 0)["outlets"] = port::Dictionary{{"x", "nameL"}}; }),
         "View \"bgView\" takes no outlets"},
        {"owner outlet without an owner", edit([](port::Value& v) { v.dictionary()["outlets"] = port::Dictionary{{"x", "nameL"}}; }),
         "outlet \"x\" of the file's owner: there is no owner"},
        {"unknown action",
         edit([](port::Value& v) {
             // The message names the cell and not the button, because the action is looked up in
             // the target's connections.
             subview(v, 4)["actions"].array()[0].dictionary()["action"] = "doBadClick";
         }),
         "unknown action \"doBadClick\" of DemoCell \"cell\""},
        {"action without a target owner",
         edit([](port::Value& v) { subview(v, 4)["actions"].array()[0].dictionary().erase("target"); }),
         "action \"doGoodBtnClick\" of Button \"goodBtn\" has no owner to go to"},
        {"action on a label",
         edit([](port::Value& v) {
             // Event, action and target are all good ones, so what is refused is the label as a
             // sender.
             subview(v, 2)["actions"] = port::Array{port::Dictionary{{"event", "touchUpInside"}, {"action", "doGoodBtnClick"}, {"target", "cell"}}};
         }),
         "Label \"nameL\" is not a control and sends no actions"},
        {"unknown event",
         edit([](port::Value& v) { subview(v, 4)["actions"].array()[0].dictionary()["event"] = "touchLong"; }),
         "Button \"goodBtn\": unknown control event \"touchLong\""},
        {"malformed plist", [] { return std::string(kCell).substr(0, 600); }, "not a property list we accept"},
        {"not a dictionary", [] { return xml(port::Array{1, 2}); }, "the file needs a dictionary"},
        {"no objects", [] { return xml(port::Dictionary{{"objects", port::Array{}}}); },
         "\"objects\" needs a non-empty array"},
        {"frame of three numbers", edit([](port::Value& v) { subview(v, 0)["frame"] = port::Array{1, 2, 3}; }),
         "View \"bgView\": \"frame\" needs [x, y, w, h]"},
        {"frame out of range", edit([](port::Value& v) { subview(v, 0)["frame"] = port::Array{1, 2, 3, 1e300}; }),
         "View \"bgView\": \"frame\" needs [x, y, w, h]"},
        {"tag as text", edit([](port::Value& v) { subview(v, 0)["tag"] = "10"; }), "View \"bgView\": \"tag\" needs an integer"},
        {"unknown key", edit([](port::Value& v) { subview(v, 0)["colour"] = "#FFFFFF"; }),
         "unknown key \"colour\" of View \"bgView\""},
        {"duplicate id", edit([](port::Value& v) { subview(v, 3)["id"] = "nameL"; }), "duplicate id \"nameL\""},
        {"constraint id taken by a view",
         edit([](port::Value& v) { subview(v, 3)["constraints"].array()[0].dictionary()["id"] = "iconView"; }),
         "duplicate id \"iconView\""},
        {"constraint to a missing view",
         constraintOn(2, {{"attribute", "left"}, {"to", "ghost"}}),
         "constraint 0 of Label \"nameL\": no view \"ghost\""},
        {"constraint cycle",
         edit([](port::Value& v) {
             // The name's left already follows the icon, so this closes a circle. It is found by
             // order: the icon comes first in the file, and its constraint reads the name before
             // the name's own constraint has placed it.
             subview(v, 1)["constraints"] = port::Array{port::Dictionary{{"attribute", "left"}, {"to", "nameL"}}};
         }),
         "constraint 0 of ImageView \"iconView\": reads Label \"nameL\" before constraint 0 of Label \"nameL\" sets it"},
        {"constraint on itself", constraintOn(0, {{"attribute", "left"}, {"to", "bgView"}, {"toAttribute", "right"}}),
         "constraint 0 of View \"bgView\": reads View \"bgView\" before constraint 0 of View \"bgView\" sets it"},
        {"a parent placed after its child reads it",
         edit([](port::Value& v) {
             // The inner view sits in the first subview, so its constraint runs before those of
             // nameL, whose top it reads.
             subview(v, 0)["subviews"] = port::Array{port::Dictionary{
                 {"class", "View"}, {"id", "inner"},
                 {"constraints", port::Array{port::Dictionary{{"attribute", "top"}, {"to", "nameL"}}}}}};
             // Added after the existing "left" entry, so this is constraint 1. The error blames
             // this one because it sets the top; constraint 0 sets only the left edge, which the
             // inner view does not read.
             subview(v, 2)["constraints"].array().push_back(port::Dictionary{{"attribute", "top"}, {"to", "superview"}});
         }),
         "constraint 0 of View \"inner\": reads Label \"nameL\" before constraint 1 of Label \"nameL\" sets it"},
        {"position without a view", constraintOn(0, {{"attribute", "top"}, {"constant", 3}}),
         "constraint 0 of View \"bgView\": a position needs a view to follow (\"to\")"},
        {"size following a position", constraintOn(0, {{"attribute", "width"}, {"to", "superview"}, {"toAttribute", "left"}}),
         "constraint 0 of View \"bgView\": \"width\" cannot follow \"left\""},
        {"across axes", constraintOn(0, {{"attribute", "left"}, {"to", "superview"}, {"toAttribute", "top"}}),
         "constraint 0 of View \"bgView\": \"left\" cannot follow \"top\""},
        {"unknown attribute", constraintOn(0, {{"attribute", "leading"}, {"to", "superview"}}),
         "constraint 0 of View \"bgView\": unknown attribute \"leading\""},
        {"top-level view to its superview",
         edit([](port::Value& v) {
             // The cell is the top of the file's tree, so what it will be put into is not known
             // when the file is built.
             cellDict(v)["constraints"] = port::Array{port::Dictionary{{"attribute", "left"}, {"to", "superview"}}};
         }),
         "constraint 0 of DemoCell \"cell\": a top-level view has no superview in the file"},
        {"constraint into another tree",
         edit([](port::Value& v) {
             // The id exists, so this is not the "no view" error: the view belongs to a second
             // top-level object, which has no common parent with the cell.
             v.dictionary()["objects"].array().push_back(port::Dictionary{{"class", "View"}, {"id", "other"}});
             subview(v, 0)["constraints"] = port::Array{port::Dictionary{{"attribute", "width"}, {"to", "other"}}};
         }),
         "constraint 0 of View \"bgView\": \"other\" is in another tree"},
        {"nested too deep",
         [] {
             // Wraps a view in another 70 times. Each round builds the new dictionary around the
             // current leaf and then assigns it back, giving a chain of 71 views, which is past
             // the depth that the loader takes.
             port::Value leaf = port::Dictionary{{"class", "View"}};
             for (int i = 0; i < 70; ++i) leaf = port::Dictionary{{"class", "View"}, {"subviews", port::Array{leaf}}};
             return xml(port::Dictionary{{"objects", port::Array{leaf}}});
         },
         "views nested too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is written over in each round and loaded through the same bundle, so the
        // loader must read the file again at each load and not keep an earlier result.
        dir.write("DemoCell.nib", c.bytes());
        // A new capture for each case, so the count below covers this load alone.
        LogCapture log;
        EXPECT_TRUE(bundle->loadNibNamed("DemoCell", nullptr).empty());
        std::vector<std::string> errors = log.texts("ERROR");
        // ASSERT, because errors[0] is read next and does not exist in an empty list. It ends the
        // whole test, so the cases after a failing one are not run.
        ASSERT_EQ(errors.size(), 1u);
        // Only the start is compared: some entries leave out the end of the message, such as the
        // path after a shortened class name.
        EXPECT_THAT(errors[0], ::testing::StartsWith(std::string("DemoCell.nib: ") + c.error)) << errors[0];
    }

    // The file's owner keeps its outlets when a later item fails.
    dir.write("Panel.nib", xml(port::Dictionary{
                               {"outlets", port::Dictionary{{"label", "l"}}},
                               {"objects", port::Array{port::Dictionary{{"class", "Label"}, {"id", "l"}},
                                                       port::Dictionary{{"class", "Button"},
                                                                        {"actions", port::Array{port::Dictionary{
                                                                                        {"event", "touchDown"},
                                                                                        {"action", "missing"}}}}}}}}));
    // The outlet could be filled, since the label "l" exists and is good. The failure comes later,
    // at the button's action.
    Owner owner;
    LogCapture log;
    EXPECT_TRUE(bundle->loadNibNamed("Panel", &owner).empty());
    // Still null, so the owner's outlets are not set until the whole file has proved good. Setting
    // them while building would leave the owner with a label from a discarded tree.
    EXPECT_EQ(owner.label, nullptr);
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"Panel.nib: unknown action \"missing\" of the file's owner"});

    // Missing files and names that would leave the folder.
    log.clear();
    // An empty result is what the caller gets for a missing file as well as for a bad one; only
    // the log tells them apart.
    EXPECT_TRUE(bundle->loadNibNamed("Absent", nullptr).empty());
    // DemoCell.nib does exist in the folder by now, but the name is refused for its path part,
    // with an error of its own and not "no such file".
    EXPECT_TRUE(bundle->loadNibNamed("../DemoCell", nullptr).empty());
    EXPECT_THAT(log.texts("ERROR"),
                ::testing::ElementsAre("Absent.nib: no such file in " + dir.path(), "../DemoCell.nib: not a file name"));
}

TEST_F(UiInterfaceFile, BadStoryboardsBuildNothing) {
    // Makes a scene with the three keys that these cases need, so that what is wrong stands out in
    // each entry.
    auto scene = [](const char* id, const char* cls, port::Value view) {
        return port::Value(port::Dictionary{{"identifier", id}, {"class", cls}, {"view", std::move(view)}});
    };
    port::Value plainView = port::Dictionary{{"class", "View"}};
    // Unlike the nib table, this one holds finished documents and whole messages, so the
    // comparison below is exact.
    struct Case {
        const char* name;
        port::Value file;
        const char* error;  // at load, after "Bad.storyboard: "
    };
    // These are found from the file alone, before any controller is made, so the storyboard itself
    // is refused. Ids must be unique across all scenes and not just in one, which lets a later
    // error say that an id "is in another scene".
    const Case atLoad[] = {
        {"unknown controller", port::Dictionary{{"scenes", port::Array{scene("A", "QNNopeVC", plainView)}}},
         "unknown class \"QNNopeVC\" at scenes[0]"},
        {"duplicate scene",
         port::Dictionary{{"scenes", port::Array{scene("A", "ViewController", plainView), scene("A", "DemoVC", plainView)}}},
         "duplicate scene \"A\""},
        {"initial not in the file",
         port::Dictionary{{"initial", "B"}, {"scenes", port::Array{scene("A", "ViewController", plainView)}}},
         "the initial scene \"B\" is not in the file"},
        {"duplicate id across scenes",
         port::Dictionary{{"scenes", port::Array{scene("A", "ViewController", port::Dictionary{{"class", "View"}, {"id", "v"}}),
                                                 scene("B", "ViewController", port::Dictionary{{"class", "View"}, {"id", "v"}})}}},
         "duplicate id \"v\""},
        {"scene without a view", port::Dictionary{{"scenes", port::Array{port::Dictionary{{"identifier", "A"}, {"class", "DemoVC"}}}}},
         "scenes[0]: missing \"view\""},
    };
    for (const Case& c : atLoad) {
        SCOPED_TRACE(c.name);
        // Written over in each round; the bundle has to read it again under the same name.
        dir.write("Bad.storyboard", xml(c.file));
        LogCapture log;
        EXPECT_EQ(bundle->storyboardWithName("Bad"), nullptr);
        EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{std::string("Bad.storyboard: ") + c.error});
    }

    // What needs the controller is found when a scene is made: that scene gives nothing.
    port::Value file = port::Dictionary{
        {"scenes", port::Array{port::Dictionary{{"identifier", "A"}, {"class", "DemoVC"},
                                                {"outlets", port::Dictionary{{"subtitleL", "t"}}},
                                                {"view", port::Dictionary{{"class", "View"}, {"id", "t"}}}},
                               port::Dictionary{{"identifier", "B"}, {"class", "ViewController"},
                                                {"outlets", port::Dictionary{{"x", "u"}}},
                                                {"view", port::Dictionary{{"class", "View"}, {"id", "u"}}}},
                               port::Dictionary{{"identifier", "C"}, {"class", "DemoVC"},
                                                {"outlets", port::Dictionary{{"titleL", "t"}}},
                                                {"view", port::Dictionary{{"class", "Label"}}}}}}};
    // The storyboard loads with these three scenes because its classes, ids and views are all
    // good. The outlets are wrong in three ways: scene A names one that DemoVC does not have, B
    // gives one to a class that takes none, and C points at the id "t", which belongs to scene A.
    dir.write("Bad.storyboard", xml(file));
    LogCapture log;
    auto board = bundle->storyboardWithName("Bad");
    // A board is needed for the calls below, so a null one stops the test here.
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->instantiateViewControllerWithIdentifier("A"), nullptr);
    EXPECT_EQ(board->instantiateViewControllerWithIdentifier("B"), nullptr);
    EXPECT_EQ(board->instantiateViewControllerWithIdentifier("C"), nullptr);
    // The file has no "initial" key. That is accepted at load and becomes an error only when the
    // initial scene is asked for.
    EXPECT_EQ(board->instantiateInitialViewController(), nullptr);
    // One error for each of the four calls, in the order they were made, so a failed scene does
    // not keep the next one from being tried.
    EXPECT_THAT(log.texts("ERROR"),
                ::testing::ElementsAre("Bad.storyboard: unknown outlet \"subtitleL\" of DemoVC (scene \"A\")",
                                       "Bad.storyboard: ViewController (scene \"B\") takes no outlets",
                                       "Bad.storyboard: outlet \"titleL\" of DemoVC (scene \"C\"): \"t\" is in another scene",
                                       "Bad.storyboard: no initial scene"));
}

}  // namespace
}  // namespace velto::test
