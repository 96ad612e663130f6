/*
 * Feeds hand-made SDL mouse, text and key events into a window opened on SDL's dummy driver and
 * checks what the view tree gets from them. The push helpers only queue events; pollClosed() takes
 * them off SDL's queue and turns them into touches and editing input, and pump() then lets the
 * main loop deliver what is due. The checks on the views therefore come after both calls, in that
 * order. Mouse positions go in as window pixels and come out as points, through the factor given
 * to setTouchTarget().
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "port/ui/desktop/sdl_window.h"
#include "port/ui/views/text_field.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/required_tool.h"

namespace velto::test {
namespace {

// SDL's dummy video driver needs no display, so the mouse-to-touch path runs in CI too.
class UiSdlWindow : public UiTest {
protected:
    // SDL reads this variable when its video subsystem starts, so it must be set before a test
    // opens its window; the 1 replaces a value already in the environment.
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
};

void pushMouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    // SDL copies the event into its queue, so the local may go out of scope here.
    SDL_PushEvent(&e);
}

TEST_F(UiSdlWindow, MouseDragBecomesOneFingersTouchesInPoints) {
    std::string error;
    auto sdl = ui::SdlWindow::open("test", 750, 1334, &error);
    VELTO_REQUIRE_TOOL(sdl != nullptr, "SDL's dummy video driver", error);

    struct Recorder : ui::View {
        using View::View;
        void touchesBegan(const ui::TouchSet& t, const ui::Event&) override { add("began", t); }
        void touchesMoved(const ui::TouchSet& t, const ui::Event&) override { add("moved", t); }
        void touchesEnded(const ui::TouchSet& t, const ui::Event&) override { add("ended", t); }
        void add(const char* what, const ui::TouchSet& t) {
            trace.push_back(std::string(what) + " " + ui::toString(t.at(0)->locationInView(this)));
        }
        std::vector<std::string> trace;
    };
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto view = std::make_shared<Recorder>(ui::Rect(0, 0, 375, 667));
    window->addSubview(view);
    sdl->setTouchTarget(window.get(), 0.5);  // a 2x screen: two window pixels per point

    // pushMouse() marks the left button as held in this motion too, yet no touch may come of it:
    // only a button-down event puts the finger on the screen.
    pushMouse(SDL_MOUSEMOTION, 10, 10);  // hovering: no finger
    pushMouse(SDL_MOUSEBUTTONDOWN, 100, 200);
    pushMouse(SDL_MOUSEMOTION, 120, 260);
    pushMouse(SDL_MOUSEBUTTONUP, 130, 270);
    EXPECT_FALSE(sdl->pollClosed());
    pump();
    EXPECT_EQ(view->trace, (std::vector<std::string>{"began (50 100)", "moved (60 130)",
                                                     "ended (65 135)"}));

    // Frames of any size are shown scaled; bad ones are ignored.
    port::Frame frame{2, 2, std::vector<uint8_t>(16, 255)};
    // 16 bytes are 2 x 2 pixels of four bytes; the second frame claims 4 x 4 but carries none.
    sdl->present(frame);
    sdl->show(port::Frame{4, 4, {}});

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(sdl->pollClosed());
    EXPECT_TRUE(sdl->isClosed());
}

void pushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds a fixed array, so sizeof gives its capacity; longer text is cut and still
    // ends in a null.
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    SDL_PushEvent(&e);
}

void pushEditing(const char* text, int start) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, text, sizeof e.edit.text);
    e.edit.start = start;
    SDL_PushEvent(&e);
}

void pushKey(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

TEST_F(UiSdlWindow, TypingAndATapInOnePollReachTheEditorInOrder) {
    std::string error;
    auto sdl = ui::SdlWindow::open("test", 750, 1334, &error);
    VELTO_REQUIRE_TOOL(sdl != nullptr, "SDL's dummy video driver", error);
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto field = std::make_shared<ui::TextField>(ui::Rect(0, 0, 200, 40));
    window->addSubview(field);
    sdl->setTouchTarget(window.get(), 0.5);

    // The tap that focuses the field comes first, so the text typed after it lands in it.
    pushMouse(SDL_MOUSEBUTTONDOWN, 20, 20);
    pushMouse(SDL_MOUSEBUTTONUP, 20, 20);
    pushText("h\xC3\xA9llo");
    pushKey(SDLK_BACKSPACE);
    pushKey(SDLK_LEFT);
    pushText("X");
    pushEditing("ni", 2);
    EXPECT_FALSE(sdl->pollClosed());
    pump();
    EXPECT_TRUE(field->isEditing());
    // Backspace makes "héll", left puts the caret before the last l, X gives "hélXl". The marked
    // range starts at 4 because é counts as one although it is two bytes.
    EXPECT_EQ(field->text(), "h\xC3\xA9lXnil");  // composing at the caret, after the X
    EXPECT_EQ(field->markedTextRange(), (ui::TextRange{4, 2}));
    // The input method commits with a text event; return ends editing through its action.
    field->addAction(ui::ControlEvent::EditingDidEndOnExit, [](ui::Control&, ui::ControlEvent) {});
    // One character of three bytes; it replaces the marked "ni" instead of joining it.
    pushText("\xE4\xBD\xA0");
    pushKey(SDLK_RETURN);
    sdl->pollClosed();
    pump();
    EXPECT_EQ(field->text(), "h\xC3\xA9lX\xE4\xBD\xA0l");
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
}

}  // namespace
}  // namespace velto::test
