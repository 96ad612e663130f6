/*
 * Edits UTF-16 text through a caret, a selection and an optional marked range. Typing, deleting,
 * cutting, pasting and marking all go through replace, which asks shouldChangeText, changes the
 * text and moves the caret; the caller then reports textDidChange. setText goes around that path,
 * so neither hook is called from it.
 */
#include "port/ui/views/editable_text.h"

#include <algorithm>

#include "port/base/value.h"
#include "port/dispatch/notification_center.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/base/text_editing.h"
#include "port/ui/core/application.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/view.h"

namespace velto::port::ui {

EditableText::EditableText(View& view, double defaultFontSize)
    : font_(Font::systemFont(defaultFontSize)), view_(view), defaultFontSize_(defaultFontSize) {}

std::string EditableText::text() const { return toUtf8(text_); }

void EditableText::setText(std::string_view utf8) {
    text_ = toUtf16(utf8);
    // Normalizing may change the length, so it comes before the caret is placed at the end.
    normalizeText(text_, false);
    marked_.reset();
    selection_ = {text_.size(), 0};
    textStorageDidChange();
}

void EditableText::setFont(FontRef font) {
    font_ = font ? std::move(font) : Font::systemFont(defaultFontSize_);
    textStorageDidChange();
}

void EditableText::setSelectedRange(TextRange range) {
    selection_ = editing::clampRange(text_, range);
    selectionDidChange();
}

// --- responder ---------------------------------------------------------------------------------

void EditableText::beginEditing(const std::function<void()>& announce) {
    editing_ = true;
    selection_ = {text_.size(), 0};
    Keyboard::shared().editorDidBegin();
    announce();
}

void EditableText::endEditing(const std::function<void()>& announce) {
    // Only the mark goes: the marked characters stay in the text, and textDidChange is not called
    // for them.
    marked_.reset();
    editing_ = false;
    announce();
    Keyboard::shared().editorDidEnd();
}

void EditableText::dropFirstResponderOnDestroy() {
    if (view_.isFirstResponder()) {
        Application::shared().setFirstResponder(nullptr);
        Keyboard::shared().editorDidEnd();
    }
}

void EditableText::postNotification(const char* name) {
    port::Dictionary d;
    d[kTextEditorSerialUserInfoKey] = int64_t(view_.serial());
    port::NotificationCenter::defaultCenter().post(name, port::Value(std::move(d)));
}

// --- editing -----------------------------------------------------------------------------------

bool EditableText::replace(TextRange range, std::u16string_view with, bool ask) {
    // Clamped before asking too, so that the delegate is given a range that fits the text.
    range = editing::clampRange(text_, range);
    if (ask && !shouldChangeText(range, with)) return false;
    // The delegate may have changed the text meanwhile.
    range = editing::clampRange(text_, range);
    editing::replaceRange(text_, range, with);
    // Runs with the new text but the old selection, which is set on the next line.
    textReplaced(range, with);
    selection_ = {range.location + with.size(), 0};
    textStorageDidChange();
    return true;
}

void EditableText::insertText(std::string_view utf8) {
    std::u16string with = toUtf16(utf8);
    normalizeText(with, true);
    // Marked text is replaced as a whole, whatever part of it is selected.
    const TextRange range = marked_ ? *marked_ : selection_;
    marked_.reset();
    if (replace(range, with, true)) textDidChange();
}

void EditableText::deleteBackward() {
    if (marked_) {
        setMarkedText("", {});
        return;
    }
    TextRange range = selection_;
    if (!range.length) {
        if (range.location == 0) return;
        // Steps back to a character boundary, not one unit: with the caret at 5 and the boundary
        // at 3, the range is {3, 2}.
        const size_t start = editing::previousBoundary(text_, range.location);
        range = {start, range.location - start};
    }
    if (replace(range, u"", true)) textDidChange();
}

void EditableText::moveCaret(CaretDirection direction) {
    // Must come before the selection is read, because textDidChange runs inside it and may move
    // the caret.
    if (marked_) unmarkText();
    size_t at = selection_.location;
    if (selection_.length) {
        // A selection collapses to an edge instead of stepping: {2, 3} goes to 2 for left or up,
        // to 5 for right or down.
        at = direction == CaretDirection::Left || direction == CaretDirection::Up ? selection_.location
                                                                                 : selection_.end();
    } else if (direction == CaretDirection::Left) {
        at = editing::previousBoundary(text_, at);
    } else if (direction == CaretDirection::Right) {
        at = editing::nextBoundary(text_, at);
    } else {
        at = caretOneLine(at, direction == CaretDirection::Up);
    }
    selection_ = {at, 0};
    caretDidMove();
}

void EditableText::setMarkedText(std::string_view utf8, TextRange selected) {
    const TextRange range = marked_ ? *marked_ : selection_;
    const std::u16string with = toUtf16(utf8);
    const std::optional<TextRange> before = marked_;
    marked_.reset();
    if (!replace(range, with, true)) {
        // After a refusal the text is as it was, so the earlier mark is put back.
        marked_ = before;
        return;
    }
    if (!with.empty()) {
        // replace may have clamped the range, so the start is counted back from the caret it left:
        // 3 units ending at 8 give {5, 3}.
        const TextRange m{selection_.location - with.size(), with.size()};
        marked_ = m;
        // selected counts from the start of the marked text and is cut to fit it: {2, 5} within 3
        // units at 5 becomes {7, 1}.
        const size_t loc = std::min(selected.location, with.size());
        selection_ = {m.location + loc, std::min(selected.length, with.size() - loc)};
    }
    textDidChange();
}

void EditableText::reloadInputViews() {
    if (view_.isFirstResponder()) Keyboard::shared().reloadInputViews();
}

void EditableText::copy() {
    if (!selection_.length) return;
    Pasteboard::general().setString(toUtf8(std::u16string_view(text_).substr(selection_.location, selection_.length)));
}

void EditableText::cut() {
    if (!selection_.length) return;
    // Comes before replace, which empties the selection; the pasteboard therefore keeps the text
    // even when the delegate refuses the deletion.
    copy();
    if (replace(selection_, u"", true)) textDidChange();
}

void EditableText::paste() {
    std::u16string with = toUtf16(Pasteboard::general().string());
    // An empty pasteboard leaves the selected text in place instead of deleting it.
    if (with.empty()) return;
    normalizeText(with, true);
    const TextRange range = marked_ ? *marked_ : selection_;
    marked_.reset();
    if (replace(range, with, true)) textDidChange();
}

void EditableText::selectAll() { setSelectedRange({0, text_.size()}); }

void EditableText::unmarkText() {
    if (!marked_) return;
    marked_.reset();
    // The committed text is news to whoever limits it: it was only provisional until now.
    textDidChange();
}

}  // namespace velto::port::ui
