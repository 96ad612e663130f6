/*
 * Keeps an editing strip on the top edge of the on-screen keyboard and turns what the user does in
 * it into numbered events for the text input. beginUpdateUI builds the editors and has to run
 * before show, which dereferences them. show picks the single-line field or the text view; after
 * that, keyboard notifications move the strip, while the editors' callbacks and the button send
 * the events. Both sides meet in keyboardY_: show and the notifications write it, and the resize
 * methods hang the bar's bottom edge from it.
 */
#include "runtime/platform/keyboard_bar.h"

#include <cmath>

#include "port/ui/base/font.h"
#include "port/ui/core/application.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/screen.h"
#include "runtime/platform/alerts.h"
#include "runtime/platform/input_box.h"
#include "runtime/platform/text_input.h"

namespace velto {

using port::ui::Rect;

namespace {

constexpr double kButtonWidth = 60;

port::ui::ReturnKeyType returnKeyFor(int32_t confirmType) {
    switch (confirmType) {
    case 1: return port::ui::ReturnKeyType::Next;
    case 2: return port::ui::ReturnKeyType::Search;
    case 3: return port::ui::ReturnKeyType::Go;
    case 4: return port::ui::ReturnKeyType::Send;
    default: return port::ui::ReturnKeyType::Done;
    }
}

port::ui::Color grey(double level) { return {level / 255, level / 255, level / 255, 1}; }

}  // namespace

VeltoWXKeyboard::VeltoWXKeyboard(const Rect& frame) : View(frame) {
    layer().borderWidth = 1;
    layer().borderColor = grey(165);
    auto& center = port::NotificationCenter::defaultCenter();
    // The handler holds a bare this, so the destructor has to remove both observers.
    auto handler = [this](const port::Notification& note) { keyboardHandleNotify(note); };
    willChangeObserver_ = center.addObserver(port::ui::kKeyboardWillChangeFrameNotification, handler);
    didChangeObserver_ = center.addObserver(port::ui::kKeyboardDidChangeFrameNotification, handler);
    setTopOrBottomEdge(8);
    setFont(nullptr);
    setMaxLine(3);
    keyboardY_ = screenHeight();
}

VeltoWXKeyboard::~VeltoWXKeyboard() {
    auto& center = port::NotificationCenter::defaultCenter();
    center.removeObserver(willChangeObserver_);
    center.removeObserver(didChangeObserver_);
    if (fieldObserver_) center.removeObserver(fieldObserver_);
    // The editors were given the bar as their delegate and are shared, so the pointer is cleared
    // in case one outlives the bar.
    if (textField_) textField_->setDelegate(nullptr);
    if (textView_) textView_->setDelegate(nullptr);
}

// The constructor calls this with null, which sets font_ before lineHeight can dereference it;
// editors made later get the font in setup.
void VeltoWXKeyboard::setFont(port::ui::FontRef font) {
    font_ = font ? std::move(font) : port::ui::Font::systemFont(18);
    if (textField_) textField_->setFont(font_);
    if (textView_) textView_->setFont(font_);
}

double VeltoWXKeyboard::lineHeight() const { return font_->lineHeight(); }

double VeltoWXKeyboard::screenHeight() const { return port::ui::Screen::mainScreen().bounds().height(); }

void VeltoWXKeyboard::beginUpdateUI(TextInput* textInput) {
    textInput_ = textInput;
    const Rect screen = port::ui::Screen::mainScreen().bounds();
    // A line height of 21.5 with edges of 8 gives 22 + 16 = 38. The frame and btnH_ must be set
    // before setup, which takes its sizes from them.
    const double height = std::ceil(lineHeight()) + 2 * topOrBottomEdge_;
    setFrame(Rect(0, screen.height() - height, screen.width(), height));
    btnH_ = height;
    setup();
}

void VeltoWXKeyboard::setup() {
    const double width = frame().width();
    const Rect textFrame(0, topOrBottomEdge_, width - kButtonWidth, std::ceil(lineHeight()));
    if (!textView_) {
        textView_ = std::make_shared<port::ui::TextView>(textFrame);
        textView_->adjustsContentInsetAutomatically = false;
        textView_->setFont(font_);
        textView_->setDelegate(this);
        textView_->allowsNonContiguousLayout = false;
        textView_->setEnablesReturnKeyAutomatically(true);
        textView_->scrollsToTop = false;
        textView_->setTextContainerInset({});
        textView_->setLineFragmentPadding(0);
    }
    if (!sendBtn_) {
        sendBtn_ = std::make_shared<port::ui::Button>(port::ui::ButtonType::Custom,
                                                      Rect(width - kButtonWidth, 0, kButtonWidth, btnH_));
        sendBtn_->setTitle("");
        sendBtn_->setTitleColor(grey(60));
        sendBtn_->setBackgroundColor(port::ui::Color{1, 1, 1, 1});
        sendBtn_->setTitleFont(port::ui::Font::systemFont(14));
        sendBtn_->addAction(port::ui::ControlEvent::TouchUpInside,
                            [this](port::ui::Control&, port::ui::ControlEvent) { onButtonSend(); });
    }
    if (!line_) {
        line_ = std::make_shared<port::ui::View>(Rect(0, 5, 1, btnH_ - 10));
        line_->setBackgroundColor(grey(194));
    }
    if (!textField_) {
        textField_ = std::make_shared<port::ui::TextField>(textFrame);
        textField_->setFont(font_);
        textField_->setDelegate(this);
        textField_->setEnablesReturnKeyAutomatically(true);
        // The observer is not tied to one field, so the serial picks out the bar's own and changes
        // in other text fields are ignored.
        const uint64_t mine = textField_->serial();
        fieldObserver_ = port::NotificationCenter::defaultCenter().addObserver(
            port::ui::kTextFieldTextDidChangeNotification, [this, mine](const port::Notification& note) {
                if (uint64_t(note.userInfo[port::ui::kTextEditorSerialUserInfoKey].asInt()) == mine) {
                    textFieldTextDidChange();
                }
            });
    }
    addSubview(textView_);
    addSubview(sendBtn_);
    sendBtn_->addSubview(line_);
    addSubview(textField_);
}

// A limit below 1 means no limit. show stores maxLength_ before it calls this, or the default
// value would be cut to the previous opening's limit.
std::string VeltoWXKeyboard::cut(std::string_view text) const {
    return maxLength_ >= 1 ? applyMaxLength(text, maxLength_).text : std::string(text);
}

void VeltoWXKeyboard::show(const KeyboardOptions& options) {
    const double screen = screenHeight();
    const Rect f = frame();
    setFrame(Rect(f.origin.x, screen - f.height(), f.width(), f.height()));
    keyboardY_ = screen;
    // Cleared before an editor takes the focus, because a keyboard notification that follows may
    // send the opening event and set the flag.
    showEventSend_ = false;
    multiline_ = options.multiple;
    confirmHold_ = options.confirmHold;
    maxLength_ = options.maxLength;
    text_ = cut(options.defaultValue);
    if (multiline_) {
        textField_->removeFromSuperview();
        sendBtn_->setTitle(localizedString(confirmTitle(options.confirmType)));
        textView_->setText(text_);
        addSubview(textView_);
        addSubview(sendBtn_);
        resizeTextView();
        textView_->becomeFirstResponder();
    } else {
        sendBtn_->removeFromSuperview();
        textView_->removeFromSuperview();
        textField_->setText(text_);
        textField_->setReturnKeyType(returnKeyFor(options.confirmType));
        addSubview(textField_);
        resizeTextField();
        textField_->becomeFirstResponder();
    }
    // If no notification has sent the opening event by now, it goes out here with the screen
    // height stored above, and the flag stops a later notification from sending a second.
    if (!showEventSend_ && textInput_) {
        textInput_->wxnotify(1, int32_t(std::trunc(keyboardY_)));
        showEventSend_ = true;
    }
}

void VeltoWXKeyboard::endEditing() {
    if (textField_ && textField_->isFirstResponder()) textField_->resignFirstResponder();
    if (textView_ && textView_->isFirstResponder()) textView_->resignFirstResponder();
}

void VeltoWXKeyboard::setText(std::string_view text) {
    text_ = cut(text);
    if (multiline_) {
        textView_->setText(text_);
        resizeTextView();
    } else {
        textField_->setText(text_);
    }
}

void VeltoWXKeyboard::keyboardHandleNotify(const port::Notification& note) {
    // A page editor's keyboard is none of the bar's business while the bar is not shown.
    if (!superview()) return;
    const double duration = note.userInfo[port::ui::kKeyboardAnimationDurationUserInfoKey].asReal();
    const Rect frame = port::ui::rectFromValue(note.userInfo[port::ui::kKeyboardFrameEndUserInfoKey]);
    keyboardY_ = frame.origin.y;
    if (!showEventSend_ && textInput_) {
        // The event carries the reported top, before a hidden or floating keyboard is replaced by
        // the screen height below. Clamping to 2e9 either way keeps the conversion within int32_t;
        // a NaN comes out as 2e9.
        textInput_->wxnotify(1, int32_t(std::trunc(std::fmax(-2e9, std::fmin(2e9, frame.origin.y)))));
        showEventSend_ = true;
    }
    const bool visible = keyboardFrameIsVisible(frame);
    const bool floating = keyboardFrameIsFloating(frame);
    // Such a keyboard gives the bar nothing to sit on, so it rests on the bottom of the screen,
    // and later resizes start from there too.
    if (!visible || floating) keyboardY_ = screenHeight();
    updateViewPos(keyboardY_, duration, visible);
}

void VeltoWXKeyboard::updateViewPos(double y, double, bool) {
    // The toolkit has no animations: the bar is where the keyboard's animation ends.
    const Rect f = frame();
    // On an 800 point screen a keyboard top at 500 puts a 38 point bar at 462, and a top at 900
    // counts as 800 and puts it at 762.
    setFrame(Rect(f.origin.x, std::fmin(y, screenHeight()) - f.height(), f.width(), f.height()));
}

void VeltoWXKeyboard::resizeTextField() {
    const double line = lineHeight();
    Rect tf = textField_->frame();
    textField_->setFrame(Rect(tf.origin.x, tf.origin.y, tf.width(), line));
    const double height = line + 2 * topOrBottomEdge_;
    setFrame(Rect(0, keyboardY_ - height, frame().width(), height));
}

void VeltoWXKeyboard::resizeTextView() {
    const port::ui::EdgeInsets inset = textView_->textContainerInset();
    // A 21.5 point line, three lines and no insets give a limit of 65. With edges of 8, content of
    // 43 makes the bar 59 high; content of 86 stops at 65 and the bar at 81.
    const double limit = std::ceil(lineHeight() * maxLine_ + inset.top + inset.bottom);
    const double content = textView_->contentSize().height;
    const double h = content > limit ? limit : content;
    Rect tv = textView_->frame();
    textView_->setFrame(Rect(tv.origin.x, tv.origin.y, tv.width(), h));
    textView_->scrollRangeToVisible({textView_->selectedRange().location, 1});
    const double height = std::ceil(h) + 2 * topOrBottomEdge_;
    setFrame(Rect(0, keyboardY_ - height, frame().width(), height));
    const Rect b = sendBtn_->frame();
    sendBtn_->setFrame(Rect(b.origin.x, b.origin.y, b.width(), height));
    const Rect l = line_->frame();
    line_->setFrame(Rect(l.origin.x, l.origin.y, l.width(), height - 10));
}

void VeltoWXKeyboard::textFieldTextDidChange() {
    LimitedText limited = applyMaxLength(textField_->text(), maxLength_ >= 1 ? maxLength_ : -1);
    // Marked text is an input method's unfinished composition, which replacing the text would
    // break off. Until it ends the field may hold more than the limit, while the event carries the
    // cut text.
    if (limited.cut && !textField_->markedTextRange()) textField_->setText(limited.text);
    if (textInput_) textInput_->wxnotify(2, limited.text);
}

void VeltoWXKeyboard::textViewDidChange(port::ui::TextView& view) {
    LimitedText limited = applyMaxLength(view.text(), maxLength_ >= 1 ? maxLength_ : -1);
    if (limited.cut && !view.markedTextRange()) view.setText(limited.text);
    // Compared before text_ is replaced: a character typed past the limit and cut away again
    // leaves the same text and sends no event.
    if (limited.text != text_ && textInput_) textInput_->wxnotify(2, view.text());
    text_ = std::move(limited.text);
    resizeTextView();
}

bool VeltoWXKeyboard::textFieldShouldReturn(port::ui::TextField& field) {
    if (textInput_) textInput_->wxnotify(3, field.text());
    // With confirmHold_ the field keeps the focus and can confirm again. Otherwise resigning ends
    // the editing, and textFieldDidEndEditing sends the completion.
    if (confirmHold_) return false;
    field.resignFirstResponder();
    return true;
}

void VeltoWXKeyboard::textFieldDidEndEditing(port::ui::TextField& field, port::ui::TextFieldDidEndEditingReason) {
    if (textInput_) {
        textInput_->wxnotify(4, field.text());
        textInput_->exitEditing();
    }
}

void VeltoWXKeyboard::onButtonSend() {
    if (textInput_) textInput_->wxnotify(3, textView_->text());
    if (confirmHold_) return;
    textView_->resignFirstResponder();
    // The class handles no end-of-editing callback for the text view, so completion is sent here,
    // after the confirm event.
    if (textInput_) {
        textInput_->wxnotify(4, textView_->text());
        textInput_->exitEditing();
    }
}

}  // namespace velto
