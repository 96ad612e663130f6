// Text input from a script, on the real player: velto_native.textInput opens the one-line
// field, the text area and the keyboard bar over the game view; keys typed on the simulated
// keyboard come back as "notify"/"wxnotify"; the keyboard's frame moves the container (and not
// when it is undocked); taps on the game end page editing but not the bar's.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "port/ui/base/font.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/touch.h"
#include "port/ui/desktop/sdl_window.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/platform/input_box.h"
#include "runtime/platform/keyboard_bar.h"
#include "runtime/platform/text_input.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using Steps = std::vector<std::string>;
using port::ui::Keyboard;
using port::ui::Rect;

class TextInputTest : public PlatformTest {
protected:
    TextInputTest() : PlatformTest(320, 480, 2) {}
    void SetUp() override {
        PlatformTest::SetUp();
        Keyboard::shared().reset();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        services.textInput = product.textInput;
        services.script.set(ScriptService::TextInputClass, registerTextInputClass);
        startPlayer();
        tick(2);
        // Every report as "notify:type:value" in one script array.
        js("var reports = [];"
           "velto_native.textInput.notify = function (t, v) { reports.push('notify:' + t + ':' + v); };"
           "velto_native.textInput.wxnotify = function (t, v) { reports.push('wx:' + t + ':' + v); };");
    }
    void TearDown() override {
        Keyboard::shared().reset();
        PlatformTest::TearDown();
    }

    std::string js(const std::string& source) {
        JSGlobalContextRef ctx = context()->scriptEngine()->context();
        JSStringRef text = JsUtil::createString(source.c_str());
        JSValueRef exception = nullptr;
        JSValueRef result = JSEvaluateScript(ctx, text, nullptr, nullptr, 0, &exception);
        JSStringRelease(text);
        if (exception) return "<exception>";
        return JsUtil::toStdString(ctx, result);
    }
    // The reports since the last call.
    Steps reports() {
        Steps out;
        const int n = std::stoi(js("reports.length"));
        for (int i = 0; i < n; ++i) out.push_back(js("reports[" + std::to_string(i) + "]"));
        js("reports = [];");
        return out;
    }
    InputBoxImp* input() { return static_cast<InputBoxImp*>(context()->textInputService()); }
    VeltoInputBoxIOS* box() { return input()->inputBox(); }
    void settle() { driver.advance(std::chrono::milliseconds(300)); driver.runDue(); }
    Rect containerHome() const { return player->rtRootView()->containerViewFrame(); }
};

TEST_F(TextInputTest, AFieldOpensWhereThePageAsksAndReportsKeys) {
    js(R"(velto_native.textInput.show(1, 7, JSON.stringify({x: 10, y: 133, w: 200, h: 34, text: "",
         font_size: 16, font_color: 0xff0000, maxLength: -1, textAlign: "center"})))");
    auto field = box()->singleLineEdit();
    ASSERT_EQ(box()->editing(), field.get());
    EXPECT_EQ(field->superview(), player->rtRootView().get());
    EXPECT_EQ(field->frame(), Rect(10, 133, 200, 34));
    EXPECT_EQ(field->textAlignment(), port::ui::TextAlignment::Center);
    EXPECT_EQ(field->textColor(), (port::ui::Color{1, 0, 0, 1}));
    EXPECT_EQ(field->font()->pointSize(), 16);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(Keyboard::shared().isVisible());

    EXPECT_TRUE(Keyboard::shared().typeText("a"));
    EXPECT_TRUE(Keyboard::shared().typeText("b"));
    EXPECT_EQ(reports(), (Steps{"notify:1:a", "notify:1:ab"}));
    // Return ends editing: reported, the field gone, the keyboard down.
    EXPECT_TRUE(Keyboard::shared().pressReturn());
    EXPECT_EQ(reports(), (Steps{"notify:2:7"}));
    EXPECT_EQ(field->superview(), nullptr);
    EXPECT_EQ(box()->editing(), nullptr);
    settle();
    EXPECT_FALSE(Keyboard::shared().isVisible());
    // hide without an editor reports nothing.
    js("velto_native.textInput.hide()");
    EXPECT_EQ(reports(), Steps{});
}

TEST_F(TextInputTest, ASecondShowEndsTheFirstEditorFirst) {
    js(R"(velto_native.textInput.show(1, 6, '{"x":0,"y":0,"w":100,"h":30,"maxLength":-1}'))");
    js(R"(velto_native.textInput.show(1, 7, '{"x":0,"y":50,"w":100,"h":30,"maxLength":-1}'))");
    EXPECT_EQ(reports(), (Steps{"notify:2:6"}));
    EXPECT_EQ(box()->inputId(), 7);
    EXPECT_EQ(box()->singleLineEdit()->frame().origin.y, 50);
    // An unparsable description still opens a field, at the origin, keeping no text.
    js(R"(velto_native.textInput.show(1, 8, 'not json'))");
    EXPECT_EQ(reports(), (Steps{"notify:2:7"}));
    Keyboard::shared().typeText("x");
    EXPECT_EQ(reports(), (Steps{"notify:1:"}));
    EXPECT_EQ(box()->singleLineEdit()->text(), "");
}

TEST_F(TextInputTest, MaxLengthCutsWholeCharactersAndCompositionKeepsItsText) {
    js(R"(velto_native.textInput.show(1, 1, '{"w":200,"h":30,"maxLength":5}'))");
    auto field = box()->singleLineEdit();
    Keyboard::shared().typeText("abcd");
    Keyboard::shared().typeText("\U0001F600");  // its two units are the fifth and sixth
    EXPECT_EQ(field->text(), "abcd");
    Keyboard::shared().typeText("ef");
    EXPECT_EQ(field->text(), "abcde");
    EXPECT_EQ(reports(), (Steps{"notify:1:abcd", "notify:1:abcd", "notify:1:abcde"}));
    // While composing, the field keeps the longer text and the report carries the cut one.
    field->setText("abc");
    Keyboard::shared().setMarkedText("xyz", {3, 0});
    EXPECT_EQ(field->text(), "abcxyz");
    EXPECT_EQ(reports(), (Steps{"notify:1:abcxy"}));
    // Committing cuts it for good.
    Keyboard::shared().commitMarkedText();
    Keyboard::shared().typeText("!");
    EXPECT_EQ(field->text(), "abcxy");
}

TEST_F(TextInputTest, TheKeyboardMovesTheContainerUnlessUndocked) {
    const Rect home = containerHome();
    js(R"(velto_native.textInput.show(1, 1, '{"x":10,"y":400,"w":200,"h":34,"maxLength":-1}'))");
    settle();
    const double top = Keyboard::shared().frame().origin.y;
    ASSERT_LT(top, 439);  // the keyboard covers the field's bottom (400 + 34 + 5)
    EXPECT_EQ(player->rtRootView()->containerView()->frame(), home.offsetBy(0, std::trunc(top) - 439));
    // Undocked: nothing covered, the container back home.
    Keyboard::shared().showFloating(Rect(40, 100, 240, 200));
    settle();
    EXPECT_EQ(player->rtRootView()->containerView()->frame(), home);
    // Return: the editor goes, the container stays home.
    Keyboard::shared().show();
    settle();
    Keyboard::shared().pressReturn();
    settle();
    EXPECT_EQ(player->rtRootView()->containerView()->frame(), home);
}

TEST_F(TextInputTest, ATapOnTheGameEndsPageEditingButNotTheBar) {
    port::ui::TouchInjector touches(window.get());
    js(R"(velto_native.textInput.show(1, 4, '{"x":0,"y":0,"w":100,"h":30,"maxLength":-1}'))");
    touches.tap({160, 300});
    driver.runDue();
    tick();
    EXPECT_EQ(reports(), (Steps{"notify:2:4"}));
    EXPECT_EQ(box()->editing(), nullptr);

    js(R"(velto_native.textInput.show(3, 0, '{"defaultValue":"hi"}'))");
    reports();
    touches.tap({160, 100});
    driver.runDue();
    tick();
    EXPECT_EQ(reports(), Steps{});
    EXPECT_EQ(input()->keyboardBar()->superview(), player->rtRootView().get());
}

TEST_F(TextInputTest, ATextAreaBreaksLinesFollowsSetBoundAndKeepsMaxLength) {
    js(R"(velto_native.textInput.show(2, 3, '{"x":5,"y":60,"w":150,"h":80,"font_size":20,"maxLength":8}'))");
    auto area = box()->multiLineEdit();
    ASSERT_EQ(box()->editing(), area.get());
    EXPECT_EQ(area->frame(), Rect(5, 60, 150, 80));
    Keyboard::shared().typeText("abc");
    Keyboard::shared().pressReturn();  // a line break, not the end
    Keyboard::shared().typeText("defgh");
    EXPECT_EQ(area->text(), "abc\ndefg");
    EXPECT_GE(area->lines().size(), 2u);
    const Steps got = reports();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "notify:1:abc\ndefg");
    // Past its height the area keeps its last line at the bottom.
    js(R"(velto_native.textInput.show(2, 3, '{"x":5,"y":60,"w":150,"h":80,"font_size":20,"maxLength":-1}'))");
    reports();
    for (int i = 0; i < 8; ++i) {
        Keyboard::shared().typeText("line");
        Keyboard::shared().pressReturn();
    }
    ASSERT_GT(area->contentSize().height, area->frame().height());
    EXPECT_DOUBLE_EQ(area->contentOffset().y, area->contentSize().height - area->frame().height());
    js(R"(velto_native.textInput.setBound('{"y":90,"height":120}'))");
    EXPECT_EQ(area->frame(), Rect(5, 90, 150, 120));
    js("velto_native.textInput.setText('new', 0x00ff00)");
    EXPECT_EQ(area->text(), "new");
    EXPECT_EQ(area->textColor(), (port::ui::Color{0, 1, 0, 1}));
    js("velto_native.textInput.hide()");
    const Steps ended = reports();
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.back(), "notify:2:3");
}

TEST_F(TextInputTest, TheKeyboardBarFromAScript) {
    VeltoWXKeyboard* bar = input()->keyboardBar();
    const double line = std::ceil(port::ui::Font::systemFont(18)->lineHeight());
    js(R"(velto_native.textInput.show(3, 0, '{"defaultValue":"ab\ud83d\ude00cd","maxLength":3,"confirmType":"SEND"}'))");
    EXPECT_EQ(bar->superview(), player->rtRootView().get());
    ASSERT_NE(bar->textField(), nullptr);
    EXPECT_EQ(bar->textField()->text(), "ab");  // cut before the emoji that straddles 3
    EXPECT_EQ(bar->textField()->textInputTraits().returnKeyType, port::ui::ReturnKeyType::Send);
    // One line of the 18-point font between edges of 10.
    EXPECT_DOUBLE_EQ(bar->frame().height(), port::ui::Font::systemFont(18)->lineHeight() + 20);
    settle();
    // One "shown" event for the opening, with the keyboard's top (not its height).
    const double top = Keyboard::shared().frame().origin.y;
    EXPECT_EQ(reports(), (Steps{"wx:1:" + std::to_string(int(top))}));
    EXPECT_EQ(bar->frame().origin.y + bar->frame().height(), top);
    // An undocked keyboard leaves the bar at the bottom of the screen.
    Keyboard::shared().showFloating(Rect(40, 100, 240, 200));
    settle();
    EXPECT_EQ(bar->frame().origin.y + bar->frame().height(), 480);
    Keyboard::shared().show();
    settle();
    EXPECT_EQ(bar->frame().origin.y + bar->frame().height(), top);
    Keyboard::shared().typeText("z");
    EXPECT_EQ(reports(), (Steps{"wx:2:abz"}));
    Keyboard::shared().pressReturn();
    EXPECT_EQ(reports(), (Steps{"wx:3:abz", "wx:4:abz"}));
    EXPECT_EQ(bar->superview(), nullptr);

    // Held confirm: the bar stays with the keyboard up.
    js(R"(velto_native.textInput.show(3, 0, '{"confirmHold":"yes","defaultValue":"ok"}'))");
    settle();
    reports();
    Keyboard::shared().pressReturn();
    EXPECT_EQ(reports(), (Steps{"wx:3:ok"}));
    EXPECT_EQ(bar->superview(), player->rtRootView().get());
    EXPECT_TRUE(Keyboard::shared().isVisible());

    // Several lines: the text view grows to 5 lines, then scrolls; the bar's height follows.
    // Opening again over the held bar completes the old opening first.
    js(R"(velto_native.textInput.show(3, 0, '{"multiple":true}'))");
    settle();
    const Steps reopened = reports();
    ASSERT_FALSE(reopened.empty());
    EXPECT_EQ(reopened[0], "wx:4:ok");
    EXPECT_EQ(bar->superview(), player->rtRootView().get());
    EXPECT_TRUE(bar->textView()->isFirstResponder());
    ASSERT_NE(bar->textView(), nullptr);
    const double oneLine = bar->frame().height();
    EXPECT_EQ(oneLine, line + 20);
    Keyboard::shared().typeText("1");
    for (int i = 2; i <= 8; ++i) {
        Keyboard::shared().pressReturn();
        Keyboard::shared().typeText(std::to_string(i));
    }
    EXPECT_EQ(bar->frame().height(), std::ceil(port::ui::Font::systemFont(18)->lineHeight() * 5) + 20);
    EXPECT_EQ(bar->frame().origin.y + bar->frame().height(), Keyboard::shared().frame().origin.y);
    reports();
    bar->sendButton()->sendActions(port::ui::ControlEvent::TouchUpInside);
    const Steps done = reports();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].substr(0, 6), "wx:4:1");
    EXPECT_EQ(bar->superview(), nullptr);
    // hide takes the bar away; the keyboard goes with it.
    js(R"(velto_native.textInput.show(3, 0, '{"defaultValue":"bye"}'))");
    settle();
    reports();
    js("velto_native.textInput.hide()");
    settle();
    EXPECT_EQ(bar->superview(), nullptr);
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_FALSE(Keyboard::shared().typeText("x"));
    // An empty options text does not open it.
    js("velto_native.textInput.show(3, 0, '')");
    EXPECT_EQ(bar->superview(), nullptr);
}

TEST_F(TextInputTest, StoppingThePlayerTakesAnOpenEditorAway) {
    js(R"(velto_native.textInput.show(2, 5, '{"w":100,"h":60,"maxLength":-1}'))");
    auto area = box()->multiLineEdit();
    ASSERT_EQ(area->superview(), player->rtRootView().get());
    player->stop(false);
    EXPECT_EQ(area->superview(), nullptr);
    EXPECT_FALSE(area->isFirstResponder());
    // A keyboard frame after the text input went reaches nobody.
    Keyboard::shared().show(200, 0);
    Keyboard::shared().typeText("x");
    player->start();
    tick();
}

TEST_F(TextInputTest, TextTypedInTheSdlWindowArrives) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    auto sdl = port::ui::SdlWindow::open("text input", 320, 480, &error);
    ASSERT_TRUE(sdl) << error;
    js(R"(velto_native.textInput.show(1, 2, '{"w":200,"h":30,"maxLength":-1}'))");
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "h\xC3\xA9");
    SDL_PushEvent(&e);
    EXPECT_FALSE(sdl->pollClosed());
    driver.runDue();
    EXPECT_EQ(reports(), (Steps{"notify:1:h\xC3\xA9"}));
    EXPECT_EQ(box()->singleLineEdit()->text(), "h\xC3\xA9");
}

// The page's field over a game that fills the screen green: its red text is in the presented
// frame, inside the field only; the same frame without the overlay pass is all green there.
TEST_F(TextInputTest, TheEditorsTextShowsInTheFrame) {
    hooks.onTimersUpdate = [](NativeContext* c) {
        GLState::bindFramebuffer(GL_FRAMEBUFFER, c->glContext()->framebuffer());
        GLState::viewport(0, 0, 640, 960);
        GLState::clearColor(0, 1, 0, 1);
        GLState::clear(GL_COLOR_BUFFER_BIT);
        c->glContext()->setPresentPending(true);
    };
    js(R"(velto_native.textInput.show(1, 2, JSON.stringify({x: 20, y: 40, w: 200, h: 40,
         font_size: 24, font_color: 0xff0000, maxLength: -1, text: "WWWW"})))");
    auto& layer = player->rtRootView()->getGLView()->eaglLayer();
    auto redIn = [&](const port::Frame& f, int x0, int y0, int x1, int y1) {
        int red = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &f.rgba[(size_t(y) * size_t(f.width) + size_t(x)) * 4];
                if (p[0] > 160 && p[1] < 100) ++red;
            }
        }
        return red;
    };
    layer.overlayPass = false;
    tick();
    const port::Frame without = sink->last;
    layer.overlayPass = true;
    tick();
    const port::Frame with = sink->last;
    ASSERT_EQ(with.width, 640);  // pixels: the screen's scale is 2
    EXPECT_EQ(redIn(without, 40, 80, 440, 160), 0);
    EXPECT_GT(redIn(with, 40, 80, 440, 160), 100);
    EXPECT_EQ(redIn(with, 0, 200, 640, 960), 0);  // nothing below the field
}

}  // namespace
}  // namespace velto::test
