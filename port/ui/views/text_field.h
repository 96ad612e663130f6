#pragma once
// The one-line text editor: text, placeholder, font, colour, alignment, keyboard traits, a
// caret, a selection and marked text, its delegate's questions and calls, the control events
// and the text-did-change notifications of the platform. Becoming first responder begins
// editing and shows the keyboard; resigning ends it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "port/ui/views/control.h"
#include "port/ui/views/editable_text.h"

namespace velto::port::ui {

inline constexpr const char* kTextFieldTextDidBeginEditingNotification =
    "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification =
    "UITextFieldTextDidEndEditingNotification";

class TextField;

enum class TextFieldDidEndEditingReason { Committed, Cancelled };

// Every question defaults to yes; calls default to nothing.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&, TextFieldDidEndEditingReason) {}
    // Before typed or deleted text changes the field (not before setText).
    virtual bool textFieldShouldChangeCharacters(TextField&, TextRange, std::string_view) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    // The return key; the field does not end editing by itself.
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control, public EditableText {
public:
    explicit TextField(const Rect& frame = Rect());
    ~TextField() override;
    std::string className() const override { return "TextField"; }

    // The delegate is not held (the platform keeps it weak); it may be the field itself.
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }
    TextFieldDelegate* delegate() const { return delegate_; }

    // Text, font (default: the system font of 17 points), colour, traits, selection and the
    // editing flag are EditableText's; setText keeps the text to one line.
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }

    // Where text is drawn and edited; the bounds unless overridden.
    virtual Rect textRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Rect editingRectForBounds(const Rect& bounds) const { return bounds; }
    // The caret, in the view's points (zero when not editing or with a selection).
    Rect caretRect() const;
    // Wide enough for the text, one line of the font tall.
    Size sizeThatFits(Size size) const override;

    // First responder: begins (ends) editing when the delegate agrees.
    bool canBecomeFirstResponder() const override;
    bool canResignFirstResponder() const override;

    // KeyInput: "\n" and "\r" are the return key; line breaks in typed text become spaces.
    void insertText(std::string_view utf8) override;
    void pressReturn() override;

    // A tap begins editing.
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool shouldChangeText(TextRange range, std::u16string_view with) override;
    void textDidChange() override;
    void normalizeText(std::u16string& text, bool typed) const override;
    std::u16string displayText() const;  // bullets for secure entry

    TextFieldDelegate* delegate_ = nullptr;
    std::string placeholder_;
    TextAlignment alignment_ = TextAlignment::Left;
};

}  // namespace velto::port::ui
