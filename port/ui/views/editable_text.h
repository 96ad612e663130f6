#pragma once
// What the text editors (TextField, TextView) have in common: the text in UTF-16 units, the
// selection and the marked text, font, colour and keyboard traits, the editing flag, and the
// key operations that change them. Each editor derives from it next to its view class and
// answers the hooks below with its own delegate, notifications and layout.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "port/ui/base/font.h"
#include "port/ui/base/geometry.h"
#include "port/ui/base/text_input.h"

namespace velto::port::ui {

class View;

// The text editors' notifications carry the sender's serial (View::serial) under this key, so
// that an editor can observe only its own.
inline constexpr const char* kTextEditorSerialUserInfoKey = "VeltoTextEditorSerial";

class EditableText : public KeyInput {
public:
    EditableText(const EditableText&) = delete;
    EditableText& operator=(const EditableText&) = delete;

    std::string text() const;
    const std::u16string& text16() const { return text_; }
    // Replaces the text without asking the delegate, caret at the end, marked text dropped;
    // posts no change notification (as the platform).
    void setText(std::string_view utf8);

    const FontRef& font() const { return font_; }
    void setFont(FontRef font);  // null: the system font of the editor's default size
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }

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

    // KeyInput (pressReturn is the editor's own).
    bool hasText() const override { return !text_.empty(); }
    void insertText(std::string_view utf8) override;
    void deleteBackward() override;
    void moveCaret(CaretDirection direction) override;
    void setMarkedText(std::string_view utf8, TextRange selected) override;
    void unmarkText() override;
    std::optional<TextRange> markedTextRange() const override { return marked_; }

    // The custom input view: set it, then reloadInputViews() swaps it in (or the system
    // keyboard back) while the editor is first responder; becoming first responder shows it.
    std::shared_ptr<View> inputView() const override { return inputView_; }
    void setInputView(std::shared_ptr<View> view) { inputView_ = std::move(view); }
    void reloadInputViews();

    // The edit menu's actions. copy puts the selected text on the general pasteboard (nothing
    // when the selection is empty), cut does that and deletes it, paste replaces the selection
    // with the pasteboard's text as typed text (line breaks kept); each asks the delegate as
    // typing does.
    virtual void copy();
    virtual void cut();
    virtual void paste();
    void selectAll();

    // The platform's caret: two points wide, in the tint colour; selections in a light tint.
    static constexpr double kCaretWidth = 2;
    static constexpr Color kTint{0, 0.478, 1, 1};
    static constexpr Color kSelection{0, 0.478, 1, 0.2};

protected:
    // view: the editor itself (its serial tags the notifications; its responder state is
    // looked at on destruction). defaultFontSize: the system font's size when none is set.
    EditableText(View& view, double defaultFontSize);

    // --- what each editor answers ---
    // Before typed or deleted text replaces range (not before setText): the delegate's say.
    virtual bool shouldChangeText(TextRange range, std::u16string_view with) = 0;
    // After typed, deleted, marked or committed text changed the text (not after setText).
    virtual void textDidChange() = 0;
    // Text stored by setText (typed = false) or typed (typed = true), before it is stored.
    virtual void normalizeText(std::u16string& text, bool typed) const = 0;
    // After any change to the text or the font (what is laid out from them is stale).
    virtual void textStorageDidChange() {}
    // After replace() put with in place of range (before textStorageDidChange).
    virtual void textReplaced(TextRange /*range*/, std::u16string_view /*with*/) {}
    // The caret's place one line up (up) or down from at; one line: the start or the end.
    virtual size_t caretOneLine(size_t at, bool up) const { return up ? 0 : text_.size(); }
    // After the caret stepped (moveCaret) or the selection was set (setSelectedRange).
    virtual void caretDidMove() {}
    virtual void selectionDidChange() {}

    // Responder transitions, called from the editor's did{Become,Resign}FirstResponder.
    // announce tells the delegate and observers; the keyboard shows before it and hides after.
    void beginEditing(const std::function<void()>& announce);
    void endEditing(const std::function<void()>& announce);
    // From the editor's destructor: an editor going away while first responder takes the
    // keyboard with it (no delegate calls, no notifications: the editor is half gone).
    void dropFirstResponderOnDestroy();
    // Posts name with the editor's serial under kTextEditorSerialUserInfoKey.
    void postNotification(const char* name);

    // Replaces range with the text when the delegate allows (ask = true); the caret follows it.
    bool replace(TextRange range, std::u16string_view with, bool ask);

    std::u16string text_;
    FontRef font_;
    Color textColor_ = Color::black();
    TextInputTraits traits_;
    TextRange selection_;
    std::optional<TextRange> marked_;
    bool editing_ = false;

private:
    View& view_;
    double defaultFontSize_;
    std::shared_ptr<View> inputView_;
};

}  // namespace velto::port::ui
