#pragma once
// The simulated software keyboard of the main screen and its frame notifications, as the
// platform posts them: the text input and the keyboard bar of the runtime observe them to
// move their views; tests (and text editors becoming first responder) show and hide it.
// Frames are in screen points.
#include <cstdint>
#include <memory>
#include <string_view>

#include "port/ui/base/geometry.h"
#include "port/ui/base/text_input.h"

namespace velto::port::ui {

class View;
class Window;

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillChangeFrameNotification =
    "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* kKeyboardDidChangeFrameNotification =
    "UIKeyboardDidChangeFrameNotification";
// User info: begin and end frames as rectangles (rectValue, application.h), the animation
// duration in seconds (real), the curve (integer, 7 as the platform's keyboard uses) and
// whether this app's keyboard it is (true).
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey =
    "UIKeyboardAnimationCurveUserInfoKey";
inline constexpr const char* kKeyboardIsLocalUserInfoKey = "UIKeyboardIsLocalUserInfoKey";

// Main thread only. Showing posts will-change-frame and will-show at once, then did-change-frame
// and did-show when the animation ends (after duration on the current Clock, through the main
// loop; at once for a zero duration). Hiding posts the same with "hide". A floating (undocked or
// split) keyboard posts only the frame-change pair, as it covers nothing the app must avoid.
class Keyboard {
public:
    static Keyboard& shared();

    // A docked keyboard across the bottom of the screen, height points tall (a height below 1
    // hides it). Showing it while shown changes its frame (frame-change and show
    // notifications again, as the platform does when the height changes).
    void show(double height = defaultHeight(), double duration = kDefaultDuration);
    void showFloating(const Rect& frame, double duration = kDefaultDuration);
    // Nothing when hidden.
    void hide(double duration = kDefaultDuration);

    bool isVisible() const { return visible_; }
    bool isFloating() const { return floating_; }
    // Where the keyboard is (or would come from when hidden: just below the screen).
    Rect frame() const;

    // A typical height for the screen's current orientation.
    static double defaultHeight();
    static constexpr double kDefaultDuration = 0.25;

    // Tests: hidden, nothing pending posted later.
    void reset();

    // --- keys ------------------------------------------------------------------------------
    // Typed into the first responder when it takes key input (an editor) and the keyboard is
    // up; false (and nothing happens) otherwise. Tests and the SDL window type this way.
    bool typeText(std::string_view utf8);
    bool pressDelete();
    bool pressReturn();
    bool pressArrow(CaretDirection direction);
    // Composition: marked text set (selected: the caret inside it) and committed.
    bool setMarkedText(std::string_view utf8, TextRange selected);
    bool commitMarkedText();
    // The first responder as key input, or nullptr.
    static KeyInput* keyTarget();

    // Editors becoming first responder show the keyboard (kDefaultDuration, default height, or
    // the height of the editor's input view); the last one resigning hides it.
    void editorDidBegin();
    void editorDidEnd();

    // --- input views ------------------------------------------------------------------------
    // The first responder's input view takes the place of the keys (or the keys come back):
    // the keyboard takes the input view's height (notifications as for a change of height) and
    // the view is shown, as wide as the screen, in the keyboard's own window at the keyboard's
    // frame, above every other window, where it draws and takes touches. Nothing while the
    // keyboard is down.
    void reloadInputViews();
    // The input view on screen, or nullptr (the keys, or no keyboard).
    const std::shared_ptr<View>& inputView() const { return inputView_; }
    // The window holding the input view (created with the first one), or nullptr.
    Window* inputViewWindow() const { return host_.get(); }
    static constexpr double kInputViewWindowLevel = 10000000;

private:
    Keyboard() = default;
    void change(const Rect& to, bool visible, bool floating, double duration);
    // Shows what the first responder asks for: its input view or the keys.
    void present();
    void hostInputView(std::shared_ptr<View> view, const Rect& frame);

    bool visible_ = false;
    bool floating_ = false;
    Rect frame_;
    uint64_t epoch_ = 0;  // bumped by reset()
    std::shared_ptr<View> inputView_;
    std::shared_ptr<Window> host_;
};

}  // namespace velto::port::ui
