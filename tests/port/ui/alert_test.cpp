// Alert controllers over a window: the backdrop covers the window and swallows touches, the box
// sits in the middle with the message and the action's button, a tap on the button dismisses the
// alert before its handler runs (so the handler can show the next one), and the picture shows
// the dimmed window, the box, the message's ink and the blue title. The toolkit's string tables:
// one language folder per translation, looked up by folder name and table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using ui::AlertAction;
using ui::AlertActionStyle;
using ui::AlertController;
using ui::Point;
using ui::Rect;

// Records the touches that reach it.
class TouchProbe final : public ui::View {
public:
    using View::View;
    void touchesBegan(const ui::TouchSet&, const ui::Event&) override { ++touches; }
    int touches = 0;
};

class UiAlert : public UiTest {
protected:
    void SetUp() override {
        controller = std::make_shared<ui::ViewController>();
        probe = std::make_shared<TouchProbe>(Rect(0, 0, 375, 667));
        controller->setView(probe);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
    }
    // An alert whose Cancel notes whether the alert was still shown, then runs next.
    std::shared_ptr<AlertController> alert(const std::string& message, std::function<void()> next = {}) {
        auto a = AlertController::make("", message);
        AlertController* raw = a.get();
        a->addAction(AlertAction("Cancel", AlertActionStyle::Default, [this, raw, message, next](const AlertAction&) {
            trace.push_back(message + (raw->presentingViewController() ? " shown" : " dismissed"));
            if (next) next();
        }));
        return a;
    }
    // A tap in the middle of the alert's first button, in window points.
    void tapButton(AlertController* a) {
        ui::Button* button = a ? a->actionButton(0) : nullptr;
        ASSERT_NE(button, nullptr);
        const Point centre = button->convertPoint({button->bounds().midX(), button->bounds().midY()}, nullptr);
        ui::TouchInjector(window.get()).tap(centre);
        pump();
    }
    void tapBeside() {
        ui::TouchInjector(window.get()).tap({10, 10});
        pump();
    }

    std::shared_ptr<ui::ViewController> controller;
    std::shared_ptr<TouchProbe> probe;
    std::shared_ptr<ui::Window> window;
    std::vector<std::string> trace;
};

TEST_F(UiAlert, ShownOverTheWindowUntilItsButtonIsTapped) {
    std::shared_ptr<AlertController> second = alert("second");
    std::shared_ptr<AlertController> first =
        alert("first", [&] { controller->presentViewController(second, true); });
    controller->presentViewController(first, true);
    ASSERT_EQ(controller->presentedViewController(), first.get());
    ui::View* backdrop = first->viewIfLoaded();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->superview(), window.get());
    EXPECT_EQ(backdrop->frame(), window->bounds());
    // The box in the middle, as wide as the platform's, with the button along its bottom.
    const Rect box = first->alertBox()->frame();
    EXPECT_EQ(box.width(), AlertController::kBoxWidth);
    EXPECT_NEAR(box.midX(), 375 / 2.0, 0.5);
    EXPECT_NEAR(box.midY(), 667 / 2.0, 0.5);
    EXPECT_EQ(first->actionButton(0)->frame().maxY(), box.height());
    EXPECT_EQ(first->actionButton(0)->currentTitle(), "Cancel");

    // Touches beside the box reach nothing under the alert.
    tapBeside();
    EXPECT_EQ(probe->touches, 0);
    EXPECT_TRUE(trace.empty());

    // Cancel: the alert is dismissed, then its handler shows the next one at once. The tapped
    // alert outlives the tap until the main loop's next pass.
    AlertController* firstRaw = first.get();
    std::weak_ptr<AlertController> firstAlive = first;
    first.reset();
    ui::Button* button = firstRaw->actionButton(0);
    const Point centre = button->convertPoint({button->bounds().midX(), button->bounds().midY()}, nullptr);
    ui::TouchInjector(window.get()).tap(centre);
    driver.runDue();
    EXPECT_EQ(trace, (std::vector<std::string>{"first dismissed"}));
    EXPECT_EQ(controller->presentedViewController(), second.get());
    pump();
    EXPECT_TRUE(firstAlive.expired());

    tapButton(second.get());
    EXPECT_EQ(trace, (std::vector<std::string>{"first dismissed", "second dismissed"}));
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    EXPECT_EQ(second->viewIfLoaded()->superview(), nullptr);
    tapBeside();
    EXPECT_EQ(probe->touches, 1);
}

TEST_F(UiAlert, PictureShowsTheDimmedWindowTheBoxAndItsTexts) {
    probe->setBackgroundColor(ui::Color{0, 1, 0, 1});
    std::shared_ptr<AlertController> a = alert("Hello");
    controller->presentViewController(a, true);
    const ui::Picture picture = ui::renderView(*window, 1);
    // Green under 40 % black.
    EXPECT_EQ(picture.at(2, 2), 0x009900FFu);
    const Rect box = a->alertBox()->frame();
    EXPECT_EQ(picture.at(int(box.minX()) + 20, int(box.minY()) + 8), 0xF8F8F8FFu);
    // The message's ink, dark, in the box's upper part; the button's title in blue below it.
    int dark = 0, blue = 0;
    const Rect button = a->actionButton(0)->convertRect(a->actionButton(0)->bounds(), nullptr);
    for (int y = int(box.minY()); y < int(box.maxY()); ++y) {
        for (int x = int(box.minX()); x < int(box.maxX()); ++x) {
            const uint32_t p = picture.at(x, y);
            const int r = int(p >> 24), g = int(p >> 16 & 0xFF), b = int(p >> 8 & 0xFF);
            if (y < button.minY() && r < 100 && g < 100 && b < 100) ++dark;
            if (y >= button.minY() && b > 200 && r < 120) ++blue;
        }
    }
    EXPECT_GT(dark, 20);
    EXPECT_GT(blue, 20);
}

TEST(UiToolkitStrings, OneFolderPerTranslationWithTheButtonTitles) {
    using ui::ResourceBundle;
    EXPECT_EQ(ResourceBundle::bundleWithIdentifier("org.example.other"), nullptr);
    const ResourceBundle* toolkit = ResourceBundle::bundleWithIdentifier(ResourceBundle::kToolkitIdentifier);
    ASSERT_NE(toolkit, nullptr);
    EXPECT_EQ(toolkit->localizations(), (std::vector<std::string>{"English", "zh_CN", "zh_TW", "French", "Japanese",
                                                                  "Spanish", "Italian", "German"}));
    for (const std::string& name : toolkit->localizations()) {
        const ResourceBundle* folder = toolkit->bundleForResource(name, "lproj");
        ASSERT_NE(folder, nullptr) << name;
        for (const char* key : {"Cancel", "Done", "Next", "Search", "Go", "Send"}) {
            const std::string text = folder->localizedString(key, "", "Localizable");
            EXPECT_FALSE(text.empty()) << name << " " << key;
            // Only English keeps the keys as they are.
            if (name != "English" && std::string(key) != "OK") EXPECT_NE(text, key) << name << " " << key;
        }
    }
    const ResourceBundle* german = toolkit->bundleForResource("German", "lproj");
    EXPECT_EQ(german->localizedString("Cancel", "", "Localizable"), "Abbrechen");
    EXPECT_EQ(german->localizedString("Search", "", "Localizable"), "Suchen");
    // Missing keys and tables answer the value given, else the key.
    EXPECT_EQ(german->localizedString("Undo", "", "Localizable"), "Undo");
    EXPECT_EQ(german->localizedString("Undo", "Rückgängig", "Localizable"), "Rückgängig");
    EXPECT_EQ(german->localizedString("Cancel", "", "Other"), "Cancel");
    // Names that are no folder of the bundle.
    EXPECT_EQ(toolkit->bundleForResource("pt-BR", "lproj"), nullptr);
    EXPECT_EQ(toolkit->bundleForResource("German", ""), nullptr);
    EXPECT_EQ(toolkit->bundleForResource("../German", "lproj"), nullptr);
}

TEST_F(UiAlert, TextFieldsSitBetweenMessageAndButtonsAndAreTypedIntoAndRead) {
    auto a = AlertController::make("Name", "Who are you?");
    a->addTextFieldWithConfigurationHandler([](ui::TextField& f) { f.setPlaceholder("name"); });
    a->addTextFieldWithConfigurationHandler([](ui::TextField& f) { f.setSecureTextEntry(true); });
    a->addTextFieldWithConfigurationHandler();
    ASSERT_EQ(a->textFields().size(), 3u);
    EXPECT_EQ(a->textFields()[0]->placeholder(), "name");
    EXPECT_TRUE(a->textFields()[1]->textInputTraits().secureTextEntry);
    std::vector<std::string> read;
    AlertController* raw = a.get();
    a->addAction(AlertAction("OK", AlertActionStyle::Default, [&read, raw](const AlertAction&) {
        for (const auto& f : raw->textFields()) read.push_back(f->text());
    }));
    EXPECT_FALSE(a->textFields()[0]->isFirstResponder());
    controller->presentViewController(a, true);
    pump();
    ui::TextField& name = *a->textFields()[0];
    ui::TextField& secret = *a->textFields()[1];
    EXPECT_TRUE(name.isFirstResponder());
    EXPECT_TRUE(ui::Keyboard::shared().isVisible());
    // The box moved up out of the keyboard's way.
    EXPECT_LE(a->alertBox()->frame().maxY(), ui::Keyboard::shared().frame().minY());
    EXPECT_NEAR(a->alertBox()->frame().midY(), ui::Keyboard::shared().frame().minY() / 2, 1);
    // In the box, one under the other, under the message and above the button.
    for (const auto& f : a->textFields()) EXPECT_EQ(f->superview(), a->alertBox());
    EXPECT_GT(name.frame().minY(), 40);
    EXPECT_GE(secret.frame().minY(), name.frame().maxY());
    EXPECT_LT(a->textFields()[2]->frame().maxY(), a->actionButton(0)->frame().minY());
    EXPECT_GE(name.frame().minX(), AlertController::kPadding);
    EXPECT_NE(ui::dumpViewTree(*window).find("alertTextField"), std::string::npos);

    ui::Keyboard::shared().typeText("Zhang");
    ui::TouchInjector(window.get()).tap(secret.convertPoint({secret.bounds().midX(), secret.bounds().midY()}, nullptr));
    pump();
    EXPECT_TRUE(secret.isFirstResponder());
    ui::Keyboard::shared().typeText("pw1");
    EXPECT_EQ(probe->touches, 0);
    tapButton(a.get());
    EXPECT_EQ(read, (std::vector<std::string>{"Zhang", "pw1", ""}));
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    EXPECT_FALSE(secret.isFirstResponder());

    // An action sheet takes no fields.
    auto sheet = AlertController::make("", "m", ui::AlertControllerStyle::ActionSheet);
    sheet->addTextFieldWithConfigurationHandler();
    EXPECT_TRUE(sheet->textFields().empty());
}

}  // namespace
}  // namespace velto::test
