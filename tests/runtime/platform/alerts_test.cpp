// Alerts and localised titles on the running player: a page's alerts show one at a time over the
// game, each after Cancel is tapped on the previous one; a stop takes them all away and a later
// alert shows at once; the alert is in the presented frames; "Cancel" and the keyboard bar's
// titles follow the first of "AppleLanguages" through the toolkit's language folders.
#include "runtime/platform/alerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/device/user_defaults.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/touch.h"
#include "port/ui/interface/localizable.h"
#include "runtime/platform/input_box.h"
#include "runtime/platform/keyboard_bar.h"
#include "runtime/platform/text_input.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using Messages = std::vector<std::string>;
using port::ui::AlertController;

void setLanguages(const std::vector<std::string>& codes) {
    port::Array list;
    for (const std::string& code : codes) list.emplace_back(code);
    ASSERT_TRUE(port::UserDefaults::standard().setArray(list, "AppleLanguages"));
}

// A page that clears the screen green on every frame, with the product's rows, WebGL, text
// input and alert hook.
class AlertPageTest : public PlatformTest {
protected:
    AlertPageTest() : PlatformTest(320, 240, 1) {}
    void SetUp() override {
        PlatformTest::SetUp();
        port::ui::Keyboard::shared().reset();
        RuntimeServices table = productPageServices();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        table.webgl = product.webgl;
        table.canvas2d = product.canvas2d;
        table.textInput = product.textInput;
        table.clearAlerts = product.clearAlerts;
        services = table;
        setAlertShownListener([this](const std::string& message) { shown.push_back(message); });
        startPlayer(
            "<html><body><script>"
            "var canvas = document.createElement('canvas');"
            "document.body.appendChild(canvas);"
            "var gl = velto_native.getContext(canvas, 1, 7);"
            "requestAnimationFrame(function draw() {"
            "  gl.clearColor(0, 1, 0, 1); gl.clear(16384); requestAnimationFrame(draw);"
            "});"
            "</script></body></html>");
        tick(4);
    }
    void TearDown() override {
        clearAlerts();
        setAlertShownListener(nullptr);
        port::ui::Keyboard::shared().reset();
        PlatformTest::TearDown();
    }
    // The message of the alert on screen, "none" without one; checks that the player's
    // controller presents it.
    std::string onScreen() {
        AlertController* alert = currentAlert();
        if (!alert) {
            EXPECT_EQ(controller->presentedViewController(), nullptr);
            return "none";
        }
        EXPECT_EQ(controller->presentedViewController(), alert);
        EXPECT_EQ(alert->presentingViewController(), controller.get());
        return alert->message();
    }
    // The user's tap on the alert's Cancel.
    void tapCancel() {
        AlertController* alert = currentAlert();
        ASSERT_NE(alert, nullptr);
        port::ui::Button* button = alert->actionButton(0);
        ASSERT_NE(button, nullptr);
        const port::ui::Point centre =
            button->convertPoint({button->bounds().midX(), button->bounds().midY()}, nullptr);
        port::ui::TouchInjector(window.get()).tap(centre);
        driver.runDue();
    }
    // The last presented frame's pixel at view pixel (x, y) as 0xRRGGBB.
    uint32_t pixel(double x, double y) const {
        const port::Frame& f = sink->last;
        const uint8_t* p = &f.rgba[(size_t(y) * size_t(f.width) + size_t(x)) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    // Statements run in the page.
    void run(const std::string& statements) { EXPECT_EQ(js("(function () { " + statements + " })()"), "undefined"); }

    Messages shown;
};

TEST_F(AlertPageTest, ThreeAlertsShowInTurnEachAfterCancel) {
    run("alert('one'); alert('two'); velto_native.alert('three');");
    EXPECT_EQ(onScreen(), "one");
    EXPECT_EQ(alertQueue(), (Messages{"one", "two", "three"}));
    EXPECT_EQ(currentAlert()->actionButton(0)->currentTitle(), "Cancel");
    EXPECT_EQ(currentAlert()->title(), "");
    // The game goes on under the alert.
    const int presented = sink->count;
    tick(2);
    EXPECT_GT(sink->count, presented);
    EXPECT_EQ(onScreen(), "one");

    tapCancel();
    EXPECT_EQ(onScreen(), "two");
    EXPECT_EQ(alertQueue(), (Messages{"two", "three"}));
    tapCancel();
    EXPECT_EQ(onScreen(), "three");
    tapCancel();
    EXPECT_EQ(onScreen(), "none");
    EXPECT_TRUE(alertQueue().empty());
    EXPECT_EQ(shown, (Messages{"one", "two", "three"}));

    // Idle again: the next alert shows at once.
    js("alert(4)");
    EXPECT_EQ(onScreen(), "4");
}

TEST_F(AlertPageTest, StopClearsTheAlertsAndALaterOneShowsAtOnce) {
    run("alert('up'); alert('waiting');");
    EXPECT_EQ(onScreen(), "up");
    player->stop(false);
    EXPECT_EQ(onScreen(), "none");
    EXPECT_TRUE(alertQueue().empty());
    EXPECT_EQ(shown, (Messages{"up"}));

    player->start();
    tick(4);
    js("alert('later')");
    EXPECT_EQ(onScreen(), "later");
    EXPECT_EQ(alertQueue(), (Messages{"later"}));
    EXPECT_EQ(shown, (Messages{"up", "later"}));
}

TEST_F(AlertPageTest, TheAlertIsInThePresentedFrame) {
    setLanguages({"fr-FR", "en-US"});
    tick();
    EXPECT_EQ(pixel(2, 2), 0x00FF00u);
    js("alert('Bonjour')");
    EXPECT_EQ(currentAlert()->actionButton(0)->currentTitle(), "Annuler");
    tick();
    // The game's green under the dimmed backdrop, the box in the middle of the frame.
    EXPECT_EQ(pixel(2, 2), 0x009900u);
    const port::ui::Rect box = currentAlert()->alertBox()->convertRect(currentAlert()->alertBox()->bounds(), nullptr);
    EXPECT_NEAR(box.midX(), 160, 0.5);
    EXPECT_NEAR(box.midY(), 120, 0.5);
    EXPECT_EQ(pixel(box.minX() + 20, box.minY() + 8), 0xF8F8F8u);
    EXPECT_EQ(pixel(box.minX() - 2, box.midY()), 0x009900u);
    // The message's ink and the button's blue title.
    const port::ui::Button* button = currentAlert()->actionButton(0);
    const port::ui::Rect buttonFrame = button->convertRect(button->bounds(), nullptr);
    int dark = 0, blue = 0;
    for (int y = int(box.minY()); y < int(box.maxY()); ++y) {
        for (int x = int(box.minX()); x < int(box.maxX()); ++x) {
            const uint32_t p = pixel(x, y);
            const int r = int(p >> 16), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            if (y < buttonFrame.minY() && r < 100 && g < 100 && b < 100) ++dark;
            if (y >= buttonFrame.minY() && b > 200 && r < 120) ++blue;
        }
    }
    EXPECT_GT(dark, 20);
    EXPECT_GT(blue, 20);

    // Gone with Cancel: the frame is the game's alone again.
    tapCancel();
    tick();
    EXPECT_EQ(pixel(2, 2), 0x00FF00u);
    EXPECT_EQ(pixel(box.minX() + 20, box.minY() + 8), 0x00FF00u);
}

TEST_F(AlertPageTest, TitlesFollowTheFirstPreferredLanguage) {
    // No language setting: the keys themselves.
    EXPECT_EQ(localizedString("Cancel"), "Cancel");
    const port::ui::ResourceBundle* toolkit =
        port::ui::ResourceBundle::bundleWithIdentifier(port::ui::ResourceBundle::kToolkitIdentifier);
    ASSERT_NE(toolkit, nullptr);
    const struct {
        const char* language;
        const char* folder;
        const char* cancel;
    } cases[] = {
        {"en-GB", "English", "Cancel"},     {"pt-BR", "pt-BR", "Cancel"},  // no such folder: the key
        {"fr-CA", "French", "Annuler"},     {"zh-Hans-CN", "zh_CN", "取消"},
        {"zh-Hant-TW", "zh_TW", "取消"},    {"ja-JP", "Japanese", "キャンセル"},
        {"es-419", "Spanish", "Cancelar"},  {"it", "Italian", "Annulla"},
        {"de-AT", "German", "Abbrechen"},
    };
    for (const auto& c : cases) {
        setLanguages({c.language, "de"});
        EXPECT_EQ(localizationFolderName(c.language), c.folder) << c.language;
        EXPECT_EQ(localizedString("Cancel"), c.cancel) << c.language;
        // The lookup reads the folder the language names, nothing else.
        const port::ui::ResourceBundle* folder = toolkit->bundleForResource(c.folder, "lproj");
        EXPECT_EQ(localizedString("Search"), folder ? folder->localizedString("Search", "", "Localizable") : "Search")
            << c.language;
        // A key no table holds is answered with itself.
        EXPECT_EQ(localizedString("Velto"), "Velto") << c.language;
    }

    // The keyboard bar's confirm button takes its title through the same lookup.
    setLanguages({"de-DE"});
    VeltoWXKeyboard* bar = static_cast<InputBoxImp*>(context()->textInputService())->keyboardBar();
    ASSERT_NE(bar, nullptr);
    const struct {
        const char* confirm;
        const char* title;
    } titles[] = {{"search", "Suchen"}, {"send", "Senden"}, {"next", "Weiter"}, {"go", "Öffnen"}, {"other", "Fertig"}};
    for (const auto& t : titles) {
        js(std::string(R"(velto_native.textInput.show(3, 0, '{"multiple":true,"confirmType":")") + t.confirm +
           R"("}'))");
        ASSERT_NE(bar->sendButton(), nullptr);
        EXPECT_EQ(bar->sendButton()->currentTitle(), t.title) << t.confirm;
        js("velto_native.textInput.hide()");
    }
}

}  // namespace
}  // namespace velto::test
