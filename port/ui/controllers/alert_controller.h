#pragma once
// Alert controllers: a controller presented modally over a window that shows a title, a message,
// an alert's text fields and one button per action in a box in the middle of the window (of
// what a docked keyboard leaves of it), over a dimmed backdrop that takes every touch. Tapping
// an action's button dismisses the alert, then runs the action's handler. The runtime's alerts present one from the player's controller; the compositor paints
// it over the game's frames like any view above the game view. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port/ui/base/font.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/views/control.h"
#include "port/ui/views/text_field.h"

namespace velto::port::ui {

enum class AlertControllerStyle : int { ActionSheet = 0, Alert = 1 };
enum class AlertActionStyle : int { Default = 0, Cancel = 1, Destructive = 2 };

class AlertAction {
public:
    using Handler = std::function<void(const AlertAction&)>;
    AlertAction(std::string title, AlertActionStyle style, Handler handler = {})
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    const Handler& handler() const { return handler_; }

private:
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
};

class AlertController : public ViewController, public std::enable_shared_from_this<AlertController> {
public:
    static std::shared_ptr<AlertController> make(std::string title, std::string message,
                                                 AlertControllerStyle style = AlertControllerStyle::Alert);
    ~AlertController() override;

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    AlertControllerStyle preferredStyle() const { return style_; }
    // Actions added after the view was loaded are not shown.
    void addAction(AlertAction action);
    const std::vector<AlertAction>& actions() const { return actions_; }
    // A text field in the box, between the message and the buttons; configure runs on it at
    // once. The first field becomes first responder when the alert is shown, and the fields
    // can be read from an action's handler. Only an alert (not an action sheet) takes fields;
    // fields added after the view was loaded are not shown.
    void addTextFieldWithConfigurationHandler(std::function<void(TextField&)> configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // The backdrop covering the presenting window, with the box in its middle.
    void loadView() override;
    // The box and the action buttons, once the view is loaded (tests find where to tap).
    View* alertBox() const { return box_.get(); }
    Button* actionButton(size_t index) const;

    // What a tap on the action's button does: dismisses the alert from its presenter, then runs
    // the handler. The controller and its views stay alive until the main loop's next pass, so
    // a handler may present the next alert at once.
    void performAction(size_t index);

    // Box metrics in points.
    static constexpr double kBoxWidth = 270;
    static constexpr double kPadding = 16;
    static constexpr double kButtonHeight = 44;
    static constexpr double kTextFieldHeight = 24;

private:
    AlertController(std::string title, std::string message, AlertControllerStyle style);
    // Places the box and its parts in the middle of the view's bounds.
    void layoutBox();
    friend class AlertBackdrop;

    std::string title_;
    std::string message_;
    AlertControllerStyle style_;
    std::vector<AlertAction> actions_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    size_t shownFields_ = 0;  // the fields there were when the view was loaded
    uint64_t keyboardObserver_ = 0;
    std::shared_ptr<View> box_;
    std::shared_ptr<View> titleText_;
    std::shared_ptr<View> messageText_;
    std::vector<std::shared_ptr<View>> separators_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace velto::port::ui
