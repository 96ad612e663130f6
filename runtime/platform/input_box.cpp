/*
 * Shows one of two reusable native editors in the root view and passes text changes, the end of
 * editing and keyboard movement on. enterEditing parses a JSON description, scales it to view
 * points, configures the chosen editor and makes it first responder; editing_ then points at that
 * editor until exitEditing clears it. Text changes pass through limitEditor and reach the text
 * input as notify(1, text), the end of editing as notify(2, id). Keyboard notifications become an
 * offset for the player, measured against the active editor's frame.
 */
#include "runtime/platform/input_box.h"

#include <cmath>

#include "port/ui/base/font.h"
#include "port/ui/core/application.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/screen.h"
#include "runtime/platform/player.h"
#include "runtime/platform/text_input.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto {

using port::ui::Rect;

// Takes 0xRRGGBB, ignores higher bits and gives full alpha: 0xFF8000 becomes red 1, green 128/255
// (about 0.502), blue 0.
port::ui::Color colorFromRgb(uint32_t rgb) {
    return {double((rgb >> 16) & 0xFF) / 255.0, double((rgb >> 8) & 0xFF) / 255.0, double(rgb & 0xFF) / 255.0, 1};
}

namespace {

port::ui::TextAlignment toAlignment(TextAlign align) {
    switch (align) {
    case TextAlign::Center: return port::ui::TextAlignment::Center;
    case TextAlign::Right: return port::ui::TextAlignment::Right;
    case TextAlign::Left: break;
    }
    return port::ui::TextAlignment::Left;
}

// Writes the cut text back unless an input method is composing: the editor then keeps its
// longer text and only the report is cut.
template <typename Editor>
std::string limitEditor(Editor& editor, int32_t limit) {
    LimitedText limited = applyMaxLength(editor.text(), limit);
    if (limited.cut && !editor.markedTextRange()) editor.setText(limited.text);
    // A member of a local is not moved implicitly on return, so std::move saves a copy of the
    // text.
    return std::move(limited.text);
}

}  // namespace

// ---- one-line editor ----

VeltoSingleLineEdit::VeltoSingleLineEdit(TextInput* textInput) : textInput_(textInput) {
    setDelegate(this);
    setReturnKeyType(port::ui::ReturnKeyType::Done);
    setBackgroundColor(port::ui::Color{1, 1, 1, 1});
}

VeltoSingleLineEdit::~VeltoSingleLineEdit() {
    // The observer's lambda holds a raw this, so it must not outlive the editor.
    if (changeObserver_) port::NotificationCenter::defaultCenter().removeObserver(changeObserver_);
}

void VeltoSingleLineEdit::startEdit(double x, double y, double w, double h, double textSize, uint32_t color,
                                    int32_t maxLength, const std::string&) {
    setBackgroundColor(port::ui::Color::clear());
    setFont(port::ui::Font::systemFont(textSize));
    setTextColor(colorFromRgb(color));
    setAutocorrectionType(port::ui::AutocorrectionType::No);
    setReturnKeyType(port::ui::ReturnKeyType::Done);
    // Never shorter than one line of its font.
    const double fits = sizeThatFits({w, h}).height;
    // The font has to be set before this measurement. With h 20 and a fitting height of 24 the
    // frame becomes 24 high.
    setFrame(Rect(x, y, w, std::fmax(h, fits)));
    maxLength_ = maxLength;
    // A second startEdit must not register again, or each change would be reported twice.
    // willMoveToSuperview zeroes the token, so the next session registers anew.
    if (!changeObserver_) {
        // The observer is registered without naming a sender, so the handler compares the serial
        // in the note with this editor's own.
        const uint64_t mine = serial();
        changeObserver_ = port::NotificationCenter::defaultCenter().addObserver(
            port::ui::kTextFieldTextDidChangeNotification, [this, mine](const port::Notification& note) {
                if (uint64_t(note.userInfo[port::ui::kTextEditorSerialUserInfoKey].asInt()) == mine) reportTextChange();
            });
    }
}

void VeltoSingleLineEdit::setTextAlignment(TextAlign align) { TextField::setTextAlignment(toAlignment(align)); }

void VeltoSingleLineEdit::setInputType(std::string_view type) {
    // Both properties are set on every call because the editor object is reused: a plain field
    // opened after a password field must show its text again.
    setSecureTextEntry(type == "password");
    setKeyboardType(type == "tel" ? port::ui::KeyboardType::DecimalPad : port::ui::KeyboardType::Default);
}

void VeltoSingleLineEdit::reportTextChange() {
    const std::string reported = limitEditor(*this, maxLength_);
    if (textInput_) textInput_->notify(1, reported);
}

bool VeltoSingleLineEdit::textFieldShouldReturn(port::ui::TextField&) {
    if (textInput_) textInput_->exitEditing();
    return false;
}

void VeltoSingleLineEdit::willMoveToSuperview(port::ui::View* newSuperview) {
    // A null superview means the editor is being removed; dropping the observer here stops reports
    // from an editor that is no longer shown.
    if (!newSuperview && changeObserver_) {
        port::NotificationCenter::defaultCenter().removeObserver(changeObserver_);
        changeObserver_ = 0;
    }
    TextField::willMoveToSuperview(newSuperview);
}

// ---- multi-line editor ----

VeltoMultiLineEdit::VeltoMultiLineEdit(double, TextInput* textInput) : textInput_(textInput) {
    // scrollToBottom relies on contentSize, which may be just an estimate while the text is laid
    // out in separate pieces.
    allowsNonContiguousLayout = false;
    setDelegate(this);
    TextView::setTextAlignment(port::ui::TextAlignment::Left);
}

void VeltoMultiLineEdit::startEdit(double x, double y, double w, double h, double textSize, uint32_t color,
                                   int32_t maxLength, const std::string&) {
    setFrame(Rect(x, y, w, h));
    setBackgroundColor(port::ui::Color::clear());
    textSize_ = textSize;
    setFont(port::ui::Font::systemFont(textSize));
    textColor1_ = colorFromRgb(color);
    setTextColor(textColor1_);
    setAutocorrectionType(port::ui::AutocorrectionType::No);
    setReturnKeyType(port::ui::ReturnKeyType::Default);
    // Lines packed as tightly as the page's own text area draws them.
    setContentInset({-(textSize / 5 + 8), -5, -100, 0});
    // Starts from the current style so that the settings not changed below keep their values. With
    // textSize 20 both spacings are -4 and the top inset is -12.
    port::ui::ParagraphStyle style = paragraphStyle();
    style.lineSpacing = textSize / -5;
    style.paragraphSpacing = textSize / -5;
    setParagraphStyle(style);
    maxLength_ = maxLength;
}

void VeltoMultiLineEdit::setTextAlignment(TextAlign align) { TextView::setTextAlignment(toAlignment(align)); }

void VeltoMultiLineEdit::setInputType(std::string_view type) {
    setKeyboardType(type == "tel" ? port::ui::KeyboardType::DecimalPad : port::ui::KeyboardType::Default);
}

void VeltoMultiLineEdit::textViewDidChange(port::ui::TextView&) {
    const std::string reported = limitEditor(*this, maxLength_);
    if (textInput_) textInput_->notify(1, reported);
    // Done last because limitEditor may have replaced the text and so changed the content height.
    scrollToBottom();
}

void VeltoMultiLineEdit::scrollToBottom() {
    const double content = contentSize().height, height = frame().height();
    // Content 150 high in a frame of 100 scrolls to offset 50; content that fits is left where it
    // is.
    if (content > height) setContentOffset({contentOffset().x, content - height});
}

void VeltoMultiLineEdit::updateBound(double y, double height) {
    const Rect f = frame();
    setFrame(Rect(f.origin.x, y, f.width(), height));
}

void VeltoMultiLineEdit::updateTextColor(uint32_t color) {
    textColor1_ = colorFromRgb(color);
    setTextColor(textColor1_);
}

// Runs after setEditText when the page replaces the text: shows the end of the new text and
// applies the stored colour to it again.
void VeltoMultiLineEdit::updateConfig() {
    scrollToBottom();
    setTextColor(textColor1_);
}

// ---- the input box ----

bool keyboardFrameIsVisible(const Rect& frame) {
    const double screenBottom = port::ui::Screen::mainScreen().bounds().height();
    // A frame less than one point wide or high counts as hidden, and so does one that starts at or
    // below the screen's bottom edge.
    return std::trunc(frame.width()) >= 1 && std::trunc(frame.height()) >= 1 && frame.origin.y < screenBottom;
}

// Docked means touching both side edges, compared in whole points, and reaching the bottom. On a
// 390 by 844 screen a 390 by 336 frame at x 0, y 508 ends at 844 and is docked; at y 400 it ends
// at 736 and floats.
bool keyboardFrameIsFloating(const Rect& frame) {
    const Rect screen = port::ui::Screen::mainScreen().bounds();
    return std::trunc(frame.origin.x) != 0 || std::trunc(frame.origin.x + frame.width()) != std::trunc(screen.width()) ||
           frame.origin.y + frame.height() < screen.height();
}

VeltoInputBoxIOS::VeltoInputBoxIOS(std::shared_ptr<port::ui::View> rootView, TextInput* textInput,
                                   std::weak_ptr<VeltoNativePlayer_ios> player)
    : textInput_(textInput), rootView_(std::move(rootView)), player_(std::move(player)) {
    singleLineEdit_ = std::make_shared<VeltoSingleLineEdit>(textInput);
    multiLineEdit_ = std::make_shared<VeltoMultiLineEdit>(rootView_ ? rootView_->frame().width() : 0, textInput);
    auto& center = port::NotificationCenter::defaultCenter();
    auto handler = [this](const port::Notification& note) { keyboardFrameChanged(note); };
    willChangeObserver_ = center.addObserver(port::ui::kKeyboardWillChangeFrameNotification, handler);
    didChangeObserver_ = center.addObserver(port::ui::kKeyboardDidChangeFrameNotification, handler);
}

VeltoInputBoxIOS::~VeltoInputBoxIOS() {
    // The observers go first, so that the keyboard leaving during exitEditing cannot call into an
    // object under destruction.
    auto& center = port::NotificationCenter::defaultCenter();
    center.removeObserver(willChangeObserver_);
    center.removeObserver(didChangeObserver_);
    textInput_ = nullptr;  // leaving now reports nothing
    exitEditing();
}

void VeltoInputBoxIOS::enterEditing(std::string_view json, int32_t inputId, bool multiLine) {
    // Must come before inputId_ is overwritten, so that the closing notify carries the old
    // editor's id.
    if (editing_) exitEditing();
    inputId_ = inputId;
    VeltoInputEditDelegate* editor = multiLine ? static_cast<VeltoInputEditDelegate*>(multiLineEdit_.get())
                                               : static_cast<VeltoInputEditDelegate*>(singleLineEdit_.get());
    const EditorDescription d = parseEditorDescription(json);
    // Script units are view points; the factors undo only the truncation of the pixel sizes.
    const double scale = port::ui::Screen::mainScreen().scale();
    const float pointW = float(ScreenAdapter::getWindowInnerWidth()), pointH = float(ScreenAdapter::getWindowInnerHeight());
    float sx = 1, sy = 1;
    // Without a known size the factors stay 1. For example, 1241 pixels over 414 points at scale 3
    // gives about 0.9992.
    if (pointW > 0 && pointH > 0 && scale > 0) {
        sx = (float(ScreenAdapter::getViewPixelWidth()) / pointW) / float(scale);
        sy = (float(ScreenAdapter::getViewPixelHeight()) / pointH) / float(scale);
    }
    // Kept for updateBound, whose later y and height arrive in script units too.
    scaleY_ = sy;
    editor->setInputType(d.inputType);
    editor->setTextAlignment(d.textAlign);
    editor->setEditText(d.text);
    editor->startEdit(d.x * sx, d.y * sy, d.w * sx, d.h * sy, d.fontSize * sx, d.fontColor, d.maxLength,
                      d.returnType);
    // Set before becomeFirstResponder, so that a keyboard notification raised by that call is
    // measured against this editor.
    editing_ = editor;
    std::shared_ptr<port::ui::View> view = multiLine ? std::shared_ptr<port::ui::View>(multiLineEdit_)
                                                     : std::shared_ptr<port::ui::View>(singleLineEdit_);
    if (rootView_) rootView_->insertSubview(view, kEditorIndex);
    view->becomeFirstResponder();
}

void VeltoInputBoxIOS::exitEditing() {
    if (!editing_) return;
    port::ui::View& view = editing_->view();
    view.resignFirstResponder();
    view.removeFromSuperview();
    // Cleared before notify, so a handler that calls back in finds no active editor and a repeated
    // exitEditing returns early without a second report.
    editing_ = nullptr;
    if (textInput_) textInput_->notify(2, inputId_);
}

void VeltoInputBoxIOS::setText(std::string_view text, uint32_t color) {
    if (!editing_) return;
    editing_->updateTextColor(color);
    editing_->setEditText(text);
    editing_->updateConfig();
}

void VeltoInputBoxIOS::updateBound(std::string_view json) {
    if (!editing_) return;
    const EditorBound b = parseEditorBound(json);
    editing_->updateBound(b.y * scaleY_, b.height * scaleY_);
}

void VeltoInputBoxIOS::keyboardFrameChanged(const port::Notification& note) {
    const Rect frame = port::ui::rectFromValue(note.userInfo[port::ui::kKeyboardFrameEndUserInfoKey]);
    const double screenHeight = port::ui::Screen::mainScreen().bounds().height();
    const bool floating = keyboardFrameIsFloating(frame);
    // A floating keyboard is treated as covering nothing, so its top is taken to be the screen's
    // bottom edge.
    const double top = floating ? screenHeight : frame.origin.y;
    double bottom = 0;
    if (editing_) {
        // The editor's frame in screen points (the root view may already be moved).
        const Rect f = editing_->view().frame();
        bottom = f.origin.y + f.height() + 5.0;
    }
    const bool visible = editing_ && keyboardFrameIsVisible(frame) && !floating;
    // A negative offset is the overlap, including the 5 point gap: keyboard top 508 and an editor
    // at y 480, 40 high, give 508 - 525 = -17. Without an active editor bottom is 0 and visible is
    // false. The player is held weakly and may already be gone.
    if (auto player = player_.lock()) player->offsetForKeyBoard(float(std::trunc(top)) - float(bottom), visible);
}

}  // namespace velto
