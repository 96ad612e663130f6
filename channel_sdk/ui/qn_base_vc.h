#pragma once
// The base of the SDK's full-page screens (login window, payment centre, web pay page): a back
// button at the left of the bar, a bold title label made anew on every appearance, an optional
// image-and-text title, and keyboard dismissal (return in a text field, a touch on the view).
// Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "port/ui/core/image_view.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/views/label.h"
#include "port/ui/views/text_field.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNBaseVC : public ui::ViewController, public ui::TextFieldDelegate {
public:
    // The tag of the image-and-text title, so going back can take it off the bar.
    static constexpr int kBarTitleTag = 10001;

    QNBaseVC();
    ~QNBaseVC() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The title label of the current appearance (nullptr before the first).
    ui::Label* titlelable() const { return titlelable_.get(); }

    void hiddenNavBar(bool hidden);
    // Kept as the controller's title too, so the label of the next appearance shows it.
    void setTitle(const std::string& title) override;
    void SetBarTitleViewWithTitle(const std::string& title, std::shared_ptr<ui::Image> image);

    void createLeftItem();
    void hiddenLeftBtn();
    // Back one screen, or the whole navigation controller away from its root.
    virtual void popAction();

    // Return ends editing of that field and inserts nothing.
    bool textFieldShouldChangeCharacters(ui::TextField& field, ui::TextRange range, std::string_view text) override;
    bool textFieldShouldBeginEditing(ui::TextField&) override { return true; }

    // A touch on the view hides the keyboard.
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    std::shared_ptr<ui::Label> titlelable_;
    // Lets the back button's action outlive the controller safely.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Ends editing of the first responder when it is inside view (the keyboard goes).
void endEditingIn(ui::View& view);

}  // namespace velto::channel_sdk
