#pragma once
// The input box: hosts a page's editors over the game view (a one-line field for input
// elements, a text view for text areas) in the player's root view, reports their text and the
// end of editing to the text input ("notify"), and tells the player how far the keyboard covers
// the active editor so that the root view can move it clear. Made by InputBoxImp; calls the
// port/ui editors, the keyboard notifications, the screen adapter and the player.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "port/dispatch/notification_center.h"
#include "port/ui/views/text_field.h"
#include "port/ui/views/text_view.h"
#include "runtime/platform/text_input_options.h"

namespace velto {

class TextInput;
class VeltoNativePlayer_ios;

// What the input box asks of either editor.
class VeltoInputEditDelegate {
public:
    virtual ~VeltoInputEditDelegate() = default;
    virtual void startEdit(double x, double y, double w, double h, double textSize, uint32_t color,
                           int32_t maxLength, const std::string& returnType) = 0;
    virtual void setTextAlignment(TextAlign align) = 0;
    virtual void setEditText(std::string_view text) = 0;
    virtual void setInputType(std::string_view type) = 0;
    virtual void updateBound(double y, double height) = 0;
    virtual void updateTextColor(uint32_t color) = 0;
    virtual void updateConfig() = 0;
    virtual port::ui::View& view() = 0;
};

port::ui::Color colorFromRgb(uint32_t rgb);

// The one-line editor: it cuts its text to maxLength and reports every change; the return key
// ends editing.
class VeltoSingleLineEdit final : public port::ui::TextField,
                                  public port::ui::TextFieldDelegate,
                                  public VeltoInputEditDelegate {
public:
    explicit VeltoSingleLineEdit(TextInput* textInput);
    ~VeltoSingleLineEdit() override;

    void startEdit(double x, double y, double w, double h, double textSize, uint32_t color, int32_t maxLength,
                   const std::string& returnType) override;
    void setTextAlignment(TextAlign align) override;
    void setEditText(std::string_view text) override { setText(text); }
    void setInputType(std::string_view type) override;
    void updateBound(double, double) override {}
    void updateTextColor(uint32_t color) override { setTextColor(colorFromRgb(color)); }
    void updateConfig() override {}
    port::ui::View& view() override { return *this; }

    bool textFieldShouldReturn(port::ui::TextField&) override;
    void willMoveToSuperview(port::ui::View* newSuperview) override;

    int32_t maxLength() const { return maxLength_; }

private:
    // Called by the text field's change notification. Not named textDidChange: that would take
    // the text field's own hook, which sends its editing-changed action and that notification.
    void reportTextChange();

    TextInput* textInput_;
    int32_t maxLength_ = 0;
    port::NotificationCenter::Token changeObserver_ = 0;
};

// The multi-line editor: reports every change whole (after the same length limit as the field)
// and keeps its last line in sight; the return key inserts a line break.
class VeltoMultiLineEdit final : public port::ui::TextView,
                                 public port::ui::TextViewDelegate,
                                 public VeltoInputEditDelegate {
public:
    VeltoMultiLineEdit(double width, TextInput* textInput);

    void startEdit(double x, double y, double w, double h, double textSize, uint32_t color, int32_t maxLength,
                   const std::string& returnType) override;
    void setTextAlignment(TextAlign align) override;
    void setEditText(std::string_view text) override { setText(text); }
    void setInputType(std::string_view type) override;
    void updateBound(double y, double height) override;
    void updateTextColor(uint32_t color) override;
    void updateConfig() override;
    port::ui::View& view() override { return *this; }

    void textViewDidChange(port::ui::TextView&) override;

private:
    void scrollToBottom();

    TextInput* textInput_;
    double textSize_ = 0;
    int32_t maxLength_ = -1;
    port::ui::Color textColor1_ = port::ui::Color::black();
};

class VeltoInputBoxIOS {
public:
    // Observes the keyboard's frame changes from now on.
    VeltoInputBoxIOS(std::shared_ptr<port::ui::View> rootView, TextInput* textInput,
                     std::weak_ptr<VeltoNativePlayer_ios> player);
    ~VeltoInputBoxIOS();
    VeltoInputBoxIOS(const VeltoInputBoxIOS&) = delete;
    VeltoInputBoxIOS& operator=(const VeltoInputBoxIOS&) = delete;

    // Ends the active editor first (which reports "notify"(2, its id)).
    void enterEditing(std::string_view json, int32_t inputId, bool multiLine);
    void exitEditing();
    void setText(std::string_view text, uint32_t color);
    void updateBound(std::string_view json);

    VeltoInputEditDelegate* editing() const { return editing_; }
    int32_t inputId() const { return inputId_; }
    const std::shared_ptr<VeltoSingleLineEdit>& singleLineEdit() const { return singleLineEdit_; }
    const std::shared_ptr<VeltoMultiLineEdit>& multiLineEdit() const { return multiLineEdit_; }
    port::ui::View* rootView() const { return rootView_.get(); }

    // Where editors go among the root view's subviews.
    static constexpr size_t kEditorIndex = 5;

private:
    void keyboardFrameChanged(const port::Notification& note);

    std::shared_ptr<VeltoSingleLineEdit> singleLineEdit_;
    std::shared_ptr<VeltoMultiLineEdit> multiLineEdit_;
    TextInput* textInput_;
    VeltoInputEditDelegate* editing_ = nullptr;
    std::shared_ptr<port::ui::View> rootView_;
    std::weak_ptr<VeltoNativePlayer_ios> player_;
    int32_t inputId_ = 0;
    float scaleY_ = 1;
    port::NotificationCenter::Token willChangeObserver_ = 0, didChangeObserver_ = 0;
};

// Keyboard frames, in screen points. Floating: undocked or split (not across the bottom).
bool keyboardFrameIsVisible(const port::ui::Rect& frame);
bool keyboardFrameIsFloating(const port::ui::Rect& frame);

}  // namespace velto
