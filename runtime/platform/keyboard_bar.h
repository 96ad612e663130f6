#pragma once
// The keyboard bar of the mini-game programme: a strip that rides on top of the keyboard with a
// one-line field, or a text view that grows up to a number of lines with a confirm button. It
// reports through the text input's "wxnotify": 1 the keyboard's top once per opening, 2 text
// changes, 3 confirm, 4 completion. Made once by InputBoxImp; calls the port/ui editors and
// the button (its title localised), the keyboard notifications and the text input.
#include <cstdint>
#include <memory>
#include <string>

#include "port/dispatch/notification_center.h"
#include "port/ui/views/control.h"
#include "port/ui/views/text_field.h"
#include "port/ui/views/text_view.h"
#include "runtime/platform/text_input_options.h"

namespace velto {

class TextInput;

class VeltoWXKeyboard final : public port::ui::View,
                              public port::ui::TextFieldDelegate,
                              public port::ui::TextViewDelegate {
public:
    explicit VeltoWXKeyboard(const port::ui::Rect& frame);
    ~VeltoWXKeyboard() override;
    std::string className() const override { return "VeltoWXKeyboard"; }

    // 0 means 10.
    void setTopOrBottomEdge(double edge) { topOrBottomEdge_ = edge == 0 ? 10 : edge; }
    // Below 1 means 3.
    void setMaxLine(int32_t lines) { maxLine_ = lines < 1 ? 3 : lines; }
    // Null: the system font of 18 points.
    void setFont(port::ui::FontRef font);
    // Height from the font's line and the edges, across the bottom of the screen.
    void beginUpdateUI(TextInput* textInput);

    void show(const KeyboardOptions& options);
    // The field or text view resigns (the field then reports completion and closes the bar).
    void endEditing();
    void setText(std::string_view text);

    // Text field delegate.
    bool textFieldShouldReturn(port::ui::TextField& field) override;
    void textFieldDidEndEditing(port::ui::TextField& field, port::ui::TextFieldDidEndEditingReason) override;
    // Text view delegate.
    void textViewDidChange(port::ui::TextView& view) override;

    void onButtonSend();

    bool multiline() const { return multiline_; }
    double keyboardY() const { return keyboardY_; }
    const std::string& text() const { return text_; }
    double lineHeight() const;
    port::ui::TextField* textField() const { return textField_.get(); }
    port::ui::TextView* textView() const { return textView_.get(); }
    port::ui::Button* sendButton() const { return sendBtn_.get(); }
    void setTextInput(TextInput* textInput) { textInput_ = textInput; }

private:
    void setup();
    void keyboardHandleNotify(const port::Notification& note);
    void updateViewPos(double y, double duration, bool visible);
    void resizeTextField();
    void resizeTextView();
    void textFieldTextDidChange();
    std::string cut(std::string_view text) const;
    double screenHeight() const;

    TextInput* textInput_ = nullptr;
    double keyboardY_ = 0;
    bool showEventSend_ = false;
    bool multiline_ = false;
    bool confirmHold_ = false;
    int32_t maxLength_ = -1;
    std::string text_;
    int32_t maxLine_ = 3;
    double topOrBottomEdge_ = 8;
    port::ui::FontRef font_;
    std::shared_ptr<port::ui::TextView> textView_;
    std::shared_ptr<port::ui::TextField> textField_;
    std::shared_ptr<port::ui::Button> sendBtn_;
    std::shared_ptr<port::ui::View> line_;
    double btnH_ = 0;
    port::NotificationCenter::Token willChangeObserver_ = 0, didChangeObserver_ = 0, fieldObserver_ = 0;
};

}  // namespace velto
