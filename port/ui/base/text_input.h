#pragma once
// What text editors share: the keyboard traits a responder asks for, text ranges in UTF-16
// units (as the platform counts text), and the key-input interface through which the
// simulated keyboard (keyboard.h) and the SDL window type into the first responder.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto::port::ui {

class View;

enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad,
                          EmailAddress, DecimalPad };
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done,
                           EmergencyCall, Continue };
enum class AutocorrectionType { Default, No, Yes };
enum class TextAlignment { Left, Center, Right };

struct TextInputTraits {
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    AutocorrectionType autocorrectionType = AutocorrectionType::Default;
    bool secureTextEntry = false;
    // The return key does nothing while the text is empty.
    bool enablesReturnKeyAutomatically = false;
};

// A range of UTF-16 units.
struct TextRange {
    size_t location = 0, length = 0;
    size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

enum class CaretDirection { Left, Right, Up, Down };

// Implemented by the editors (TextField, TextView). Keys from the keyboard reach the first
// responder through it; each call behaves as the key would (delegate questions, notifications,
// the limit the delegate applies). Main thread only.
class KeyInput {
public:
    virtual ~KeyInput() = default;
    virtual bool hasText() const = 0;
    // Replaces the marked text, or else the selection, with text. "\n" is the return key.
    virtual void insertText(std::string_view utf8) = 0;
    // Deletes the marked text, else the selection, else the composed character before the caret.
    virtual void deleteBackward() = 0;
    virtual void pressReturn() = 0;
    // Collapses the selection and moves the caret by one composed character or line.
    virtual void moveCaret(CaretDirection direction) = 0;

    // Composition, as an input method does it: the marked text replaces the current marked
    // text (or the selection) and stays marked; selected is the caret or selection inside it.
    // Empty text removes the marked text. unmarkText commits the marked text as it is.
    virtual void setMarkedText(std::string_view utf8, TextRange selected) = 0;
    virtual void unmarkText() = 0;
    virtual std::optional<TextRange> markedTextRange() const = 0;

    virtual const TextInputTraits& textInputTraits() const = 0;

    // A view shown in place of the system keyboard while this input is first responder
    // (nullptr: the system keyboard).
    virtual std::shared_ptr<View> inputView() const { return nullptr; }
};

// UTF-8 <-> UTF-16 for editors; invalid UTF-8 becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

}  // namespace velto::port::ui
