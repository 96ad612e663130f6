#pragma once
// The one-line text editor: text, placeholder, font, colour, alignment, keyboard traits, a
// caret, a selection and marked text, its delegate's questions and calls, the control events
// and the text-did-change notifications of the platform. Becoming first responder begins
// editing and shows the keyboard; resigning ends it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "port/ui/control.h"
#include "port/ui/text_input.h"

namespace velto::port::ui {

inline constexpr const char* kTextFieldTextDidBeginEditingNotification =
    "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification =
    "UITextFieldTextDidEndEditingNotification";
// The text editors' notifications carry the sender's serial (View::serial) under this key, so
// that an editor can observe only its own.
inline constexpr const char* kTextEditorSerialUserInfoKey = "VeltoTextEditorSerial";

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

class TextField : public Control, public KeyInput {
public:
    explicit TextField(const Rect& frame = Rect());
    ~TextField() override;
    std::string className() const override { return "TextField"; }

    // The delegate is not held (the platform keeps it weak); it may be the field itself.
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }
    TextFieldDelegate* delegate() const { return delegate_; }

    std::string text() const;
    const std::u16string& text16() const { return text_; }
    // Replaces the text without asking the delegate, caret at the end, marked text dropped;
    // posts no change notification (as the platform).
    void setText(std::string_view utf8);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }

    const FontRef& font() const { return font_; }
    void setFont(FontRef font);  // null: the system font of 17 points
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }

    TextInputTraits& traits() { return traits_; }
    const TextInputTraits& textInputTraits() const override { return traits_; }
    void setSecureTextEntry(bool secure) { traits_.secureTextEntry = secure; }
    void setKeyboardType(KeyboardType type) { traits_.keyboardType = type; }
    void setReturnKeyType(ReturnKeyType type) { traits_.returnKeyType = type; }
    void setAutocorrectionType(AutocorrectionType type) { traits_.autocorrectionType = type; }
    void setEnablesReturnKeyAutomatically(bool on) { traits_.enablesReturnKeyAutomatically = on; }

    bool isEditing() const { return editing_; }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);  // clamped to the text, to composed characters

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

    // KeyInput.
    bool hasText() const override { return !text_.empty(); }
    void insertText(std::string_view utf8) override;
    void deleteBackward() override;
    void pressReturn() override;
    void moveCaret(CaretDirection direction) override;
    void setMarkedText(std::string_view utf8, TextRange selected) override;
    void unmarkText() override;
    std::optional<TextRange> markedTextRange() const override { return marked_; }

    // A tap begins editing.
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    // Replaces range with the text when the delegate allows (ask = true), then notifies.
    bool replace(TextRange range, std::u16string_view with, bool ask);
    void textChanged();
    std::u16string displayText() const;  // bullets for secure entry
    void postNotification(const char* name);

    TextFieldDelegate* delegate_ = nullptr;
    std::u16string text_;
    std::string placeholder_;
    FontRef font_;
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    TextInputTraits traits_;
    TextRange selection_;
    std::optional<TextRange> marked_;
    bool editing_ = false;
};

}  // namespace velto::port::ui
