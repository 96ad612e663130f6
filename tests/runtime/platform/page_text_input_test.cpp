// A page's input and text-area elements on the running player with the product's script wiring
// and text input: focus opens the native editor where the element sits on the page, keys typed
// on the simulated keyboard come back as "input" events with the element's value, and the end of
// editing (return, a tap on the game, another element's focus) blurs the element.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "port/ui/core/keyboard.h"
#include "port/ui/core/touch.h"
#include "runtime/platform/input_box.h"
#include "runtime/platform/text_input.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using port::ui::Keyboard;
using port::ui::Rect;

// Every element of the page sits in its own box (a div in the body); the page logs the
// elements' events with their values, and every "show" and "notify" the text input sees.
constexpr const char* kTextInputPage = R"JS(
var log = [];
var shown = [];
function assign(target, values) { for (var k in values) target[k] = values[k]; }
function place(name, tag, boxStyle, elementStyle) {
  var box = document.createElement('div');
  document.body.appendChild(box);
  assign(box.style, boxStyle || {});
  var element = document.createElement(tag);
  box.appendChild(element);
  assign(element.style, elementStyle || {});
  ['focus', 'input', 'blur'].forEach(function (type) {
    element.addEventListener(type, function (e) {
      log.push(name + ':' + e.type + (e.type === 'input' ? '=' + e.target.value : ''));
    });
  });
  window[name] = element;
  return element;
}
var textInput = velto_native.textInput;
var show = textInput.show, notify = textInput.notify;
textInput.show = function (kind, id, json) { shown.push(json); return show.apply(this, arguments); };
textInput.notify = function (code, value) { log.push('notify:' + code + ':' + value); return notify.apply(this, arguments); };
)JS";

class PageTextInputTest : public PlatformTest {
protected:
    PageTextInputTest() : PlatformTest(320, 480, 2) {}

    void SetUp() override {
        PlatformTest::SetUp();
        Keyboard::shared().reset();
        RuntimeServices table = productPageServices();
        table.textInput = VeltoNativePlayer_ios::productServices().textInput;
        services = table;
        startPlayer(std::string("<html><body><script>") + kTextInputPage + "</script></body></html>");
        tick(4);
    }
    void TearDown() override {
        Keyboard::shared().reset();
        PlatformTest::TearDown();
    }

    std::string takeLog() { return js("log.splice(0).join(' ')"); }
    // The description of the latest "show", or "none".
    std::string lastShown() { return js("shown.length ? shown[shown.length - 1] : 'none'"); }
    void settle() {
        driver.advance(std::chrono::milliseconds(300));
        driver.runDue();
    }
    InputBoxImp* input() { return static_cast<InputBoxImp*>(context()->textInputService()); }
    VeltoInputBoxIOS* box() { return input()->inputBox(); }
    Rect containerHome() const { return player->rtRootView()->containerViewFrame(); }
};

// Where the editor opens, as the page placed the element (screen points at scale 1: the editor's
// frame is the description's rectangle).
TEST_F(PageTextInputTest, FocusOpensTheEditorWhereTheElementSits) {
    ASSERT_EQ(js("typeof place"), "function");
    struct Case {
        const char* name;
        const char* setup;  // makes the element `e`
        Rect frame;
        double fontSize;
    };
    const Case cases[] = {
        // Height 30 and padding 4 in a parent of height 100: h 34, middle adds (100 - 34) / 2.
        {"padding and middle", "place('e', 'input', {top: '380px', height: '100px'},"
                               " {width: '200px', height: '30px', padding: '4px', fontSize: '20px'})",
         Rect(0, 413, 200, 34), 20},
        // Without padding or font size: padding 0, font 16.
        {"defaults", "place('e', 'input', {top: '50px', height: '30px'}, {width: '120px', height: '30px'})",
         Rect(0, 50, 120, 30), 16},
        // Of four values the third is the one that counts.
        {"four paddings", "place('e', 'input', {}, {width: '100px', height: '30px', padding: '1px 2px 6px 3px',"
                          " verticalAlign: 'top'})",
         Rect(0, 0, 100, 36), 16},
        // Its own scale applies to its size and font, not to its own offset: x 5 + 10.
        {"scaled", "place('e', 'input', {left: '5px'}, {left: '10px', transform: 'scale(2)', width: '50px',"
                   " height: '20px', fontSize: '10px', verticalAlign: 'top'})",
         Rect(15, 0, 100, 40), 20},
        // Placed by its right edge in a parent of width 200: 200 - 50 - 10.
        {"by the right edge", "place('e', 'input', {width: '200px'}, {right: '10px', width: '50px',"
                              " height: '30px', verticalAlign: 'top'})",
         Rect(140, 0, 50, 30), 16},
        // At the bottom of its parent: 200 + 150 - 30.
        {"bottom", "place('e', 'input', {top: '200px', height: '150px'}, {width: '80px', height: '30px',"
                   " verticalAlign: 'bottom'})",
         Rect(0, 320, 80, 30), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(js(std::string(c.setup) + " && e.focus()"), "undefined");
        auto field = box()->singleLineEdit();
        ASSERT_EQ(box()->editing(), field.get()) << lastShown();
        EXPECT_EQ(field->frame(), c.frame) << lastShown();
        EXPECT_EQ(field->font()->pointSize(), c.fontSize) << lastShown();
        EXPECT_TRUE(field->isFirstResponder());
    }
}

TEST_F(PageTextInputTest, KeysArriveAsInputAndReturnEndsEditing) {
    const Rect home = containerHome();
    js("place('name', 'input', {top: '380px', height: '100px'},"
       " {width: '200px', height: '30px', padding: '4px', fontSize: '20px', color: '#ff0000'})");
    EXPECT_EQ(js("name.style.verticalAlign + ' ' + name.style.textAlign"), "middle left");
    js("name.focus()");
    EXPECT_EQ(lastShown(), R"({"inputType":"text","text":"","maxLength":-1,"x":0,"y":413,"w":200,"h":34,)"
                           R"("font_size":20,"font_color":16711680,"textAlign":"left","verticalAlign":"middle"})");
    auto field = box()->singleLineEdit();
    EXPECT_EQ(field->textColor(), (port::ui::Color{1, 0, 0, 1}));
    settle();
    // The keyboard covers the field's bottom (413 + 34 + 5): the container moves up over it.
    ASSERT_TRUE(Keyboard::shared().isVisible());
    const double top = Keyboard::shared().frame().origin.y;
    ASSERT_LT(top, 452);
    EXPECT_EQ(player->rtRootView()->containerView()->frame(), home.offsetBy(0, std::trunc(top) - 452));

    Keyboard::shared().typeText("h");
    Keyboard::shared().typeText("i");
    EXPECT_EQ(takeLog(), "name:focus notify:1:h name:input=h notify:1:hi name:input=hi");
    EXPECT_EQ(js("name.value"), "hi");
    // Return ends editing: the element blurs, the editor goes, the view comes back.
    Keyboard::shared().pressReturn();
    EXPECT_EQ(takeLog(), "notify:2:1 name:blur");
    EXPECT_EQ(box()->editing(), nullptr);
    settle();
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_EQ(player->rtRootView()->containerView()->frame(), home);
    // Blurring again, and keys without an editor, change nothing.
    js("name.blur()");
    Keyboard::shared().typeText("x");
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(js("name.value"), "hi");
}

TEST_F(PageTextInputTest, ASecondFocusBlursTheFirstElement) {
    js("place('first', 'input', {}, {width: '100px', height: '30px'})");
    js("place('second', 'input', {}, {width: '100px', height: '30px'})");
    js("first.focus()");
    js("second.focus()");
    // The first editor (id 1) reports its end before the second opens.
    EXPECT_EQ(takeLog(), "first:focus notify:2:1 first:blur second:focus");
    EXPECT_EQ(box()->inputId(), 2);
    Keyboard::shared().typeText("z");
    EXPECT_EQ(takeLog(), "notify:1:z second:input=z");
    EXPECT_EQ(js("first.value + '|' + second.value"), "|z");
    // Focusing the focused element again reopens its editor with its text.
    js("second.focus()");
    EXPECT_EQ(takeLog(), "notify:2:2 second:blur second:focus");
    EXPECT_EQ(box()->singleLineEdit()->text(), "z");
}

TEST_F(PageTextInputTest, ATapOnTheGameEndsPageEditing) {
    port::ui::TouchInjector touches(window.get());
    js("place('name', 'input', {}, {width: '100px', height: '30px'})");
    js("name.focus()");
    takeLog();
    touches.tap({160, 300});
    driver.runDue();
    tick();
    EXPECT_EQ(takeLog(), "notify:2:1 name:blur");
    EXPECT_EQ(box()->editing(), nullptr);
}

TEST_F(PageTextInputTest, ValueTypeAndMaxLength) {
    js("place('name', 'input', {}, {width: '100px', height: '30px'})");
    js("name.value = 'abc'");
    js("name.type = 'password'");
    EXPECT_EQ(js("name.value + ' ' + name.type"), "abc password");
    EXPECT_EQ(js("name.maxLength"), "-1");
    js("name.maxLength = 5");
    js("name.maxLength = -2");  // ignored
    EXPECT_EQ(js("name.maxLength + ' ' + name.getAttribute('maxlength')"), "5 5");

    js("name.focus()");
    auto field = box()->singleLineEdit();
    EXPECT_EQ(field->text(), "abc");
    EXPECT_TRUE(field->textInputTraits().secureTextEntry);
    Keyboard::shared().typeText("defg");
    EXPECT_EQ(field->text(), "abcde");
    EXPECT_EQ(js("name.value"), "abcde");
    // Set while focused: the editor shows it, in the style's colour.
    js("name.style.color = 'blue'");
    js("name.value = 'xy'");
    EXPECT_EQ(field->text(), "xy");
    EXPECT_EQ(field->textColor(), (port::ui::Color{0, 0, 1, 1}));
    EXPECT_EQ(js("name.value"), "xy");
}

TEST_F(PageTextInputTest, ATextAreaBreaksLinesAndFollowsItsHeight) {
    // At the bottom of a parent 200 high at 100: the area grows upwards as the page raises its
    // height with each line.
    js("place('area', 'textarea', {top: '100px', height: '200px'},"
       " {width: '150px', height: '80px', fontSize: '20px', verticalAlign: 'bottom'})");
    js("area.addEventListener('input', function () {"
       "  area.style.height = (40 + 40 * area.value.split('\\n').length) + 'px'; })");
    js("area.focus()");
    auto view = box()->multiLineEdit();
    ASSERT_EQ(box()->editing(), view.get());
    EXPECT_EQ(view->frame(), Rect(0, 220, 150, 80));
    Keyboard::shared().typeText("one");
    Keyboard::shared().pressReturn();  // a line break, not the end
    Keyboard::shared().typeText("two");
    EXPECT_EQ(js("JSON.stringify(area.value)"), R"("one\ntwo")");
    EXPECT_GE(view->lines().size(), 2u);
    // Two lines: height 120, still at the parent's bottom.
    EXPECT_EQ(view->frame(), Rect(0, 180, 150, 120));
    EXPECT_EQ(box()->editing(), view.get());
    // A text area that is not focused moves no editor.
    js("place('other', 'textarea', {}, {height: '10px'})");
    js("other.style.height = '300px'");
    EXPECT_EQ(view->frame(), Rect(0, 180, 150, 120));
}

}  // namespace
}  // namespace velto::test
