/*
 * Edits and paints a single line of text, held as UTF-16 so that the caret, the selection and the
 * marked range are plain unit offsets into it. Key input passes through replace, which asks the
 * delegate, changes the text and places the caret; the caller then announces the change through
 * textChanged. Text set by the program skips both steps. Painting derives everything from the
 * text, the ranges and one geometry helper, which the caret rectangle uses too. Delegate calls and
 * actions run in the middle of these methods and may change the field, so state is brought up to
 * date before they run and read again after.
 */
#include "port/ui/text_field.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "port/base/value.h"
#include "port/dispatch/notification_center.h"
#include "port/ui/application.h"
#include "port/ui/drawing.h"
#include "port/ui/keyboard.h"
#include "port/ui/text_editing.h"
#include "port/ui/touch.h"

namespace velto::port::ui {

namespace {

// The platform's caret: two points wide, in the tint colour.
constexpr double kCaretWidth = 2;
const Color kTint{0, 0.478, 1, 1};
const Color kPlaceholder{0.235, 0.235, 0.263, 0.3};
const Color kSelection{0, 0.478, 1, 0.2};

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame), font_(Font::systemFont(17)) {}

TextField::~TextField() {
    // A field that has already resigned told the keyboard in didResignFirstResponder; only one
    // destroyed while still first responder does it here.
    if (isFirstResponder()) {
        Application::shared().setFirstResponder(nullptr);
        Keyboard::shared().editorDidEnd();
    }
}

std::string TextField::text() const { return toUtf8(text_); }

void TextField::setText(std::string_view utf8) {
    text_ = toUtf16(utf8);
    // One line: what would break it is not kept.
    for (char16_t& c : text_)
        if (c == u'\n' || c == u'\r') c = u' ';
    marked_.reset();
    selection_ = {text_.size(), 0};
}

// Null is replaced at once, because measuring and drawing dereference font_ without a check.
void TextField::setFont(FontRef font) { font_ = font ? std::move(font) : Font::systemFont(17); }

void TextField::setSelectedRange(TextRange range) { selection_ = editing::clampRange(text_, range); }

// The string that is measured and painted in place of text_. It has as many UTF-16 units as text_
// even for secure entry, where a character of n units becomes n bullets, so selection_ and marked_
// index it without conversion.
std::u16string TextField::displayText() const {
    if (!traits_.secureTextEntry) return text_;
    // One bullet a composed character, so the caret steps line up with the text's.
    std::u16string out;
    for (size_t i = 0; i < text_.size(); i = editing::nextBoundary(text_, i)) {
        size_t n = editing::nextBoundary(text_, i) - i;
        out.append(n, u'\u2022');
    }
    return out;
}

Size TextField::sizeThatFits(Size) const {
    return {std::ceil(font_->width(toUtf8(displayText()))), std::ceil(font_->lineHeight())};
}

namespace {

// Where the line sits in the view's coordinates. The scroll distance is already taken off x, so
// users of x must not subtract it again.
struct LineGeometry {
    double x = 0, baseline = 0, top = 0, height = 0, scroll = 0;
};

}  // namespace

// Works out the line's place for drawing and for the caret. Both must pass the same shown string
// and caret offset, or the caret would part from the text.
static LineGeometry lineGeometry(const TextField& f, const std::u16string& shown, size_t caret) {
    const Font& font = *f.font();
    const Rect r = f.isEditing() ? f.editingRectForBounds(f.bounds()) : f.textRectForBounds(f.bounds());
    LineGeometry g;
    g.height = font.lineHeight();
    g.top = r.midY() - g.height / 2;
    g.baseline = g.top + font.ascender();
    const double w = font.width(toUtf8(shown));
    switch (f.textAlignment()) {
        case TextAlignment::Left: g.x = r.minX(); break;
        case TextAlignment::Center: g.x = r.midX() - w / 2; break;
        case TextAlignment::Right: g.x = r.maxX() - w - kCaretWidth; break;
    }
    // Text wider than the field scrolls so that the caret stays inside.
    const double caretX = g.x + font.width(toUtf8(shown.substr(0, caret)));
    // In a left-aligned field 100 points wide, a caret at 130 gives a scroll of 130 + 2 - 100 =
    // 32. The text then starts at -32 and the caret covers 98 to 100, just inside the edge.
    if (caretX + kCaretWidth > r.maxX()) g.scroll = caretX + kCaretWidth - r.maxX();
    g.x = std::max(g.x, r.minX()) - g.scroll;
    return g;
}

Rect TextField::caretRect() const {
    if (!editing_ || selection_.length) return Rect();
    const std::u16string shown = displayText();
    LineGeometry g = lineGeometry(*this, shown, selection_.location);
    const double x = g.x + font_->width(toUtf8(std::u16string_view(shown).substr(0, selection_.location)));
    return Rect(x, g.top, kCaretWidth, g.height);
}

void TextField::draw(DrawContext& context) const {
    cairo_t* cr = context.cairo();
    const Rect b = bounds();
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    // Scrolled text begins left of the bounds and may run past their right edge; the clip hides
    // both ends.
    cairo_clip(cr);
    const std::u16string shown = displayText();
    LineGeometry g = lineGeometry(*this, shown, selection_.location);
    if (shown.empty() && !placeholder_.empty() && !marked_) {
        context.drawText(*font_, placeholder_, textRectForBounds(b).minX(), g.baseline, kPlaceholder);
    }
    auto xAt = [&](size_t i) { return g.x + font_->width(toUtf8(std::u16string_view(shown).substr(0, i))); };
    // Filled before the text, so that the glyphs lie on top of the tint.
    if (editing_ && selection_.length) {
        const double x0 = xAt(selection_.location), x1 = xAt(selection_.end());
        context.fillRect(Rect(x0, g.top, x1 - x0, g.height), kSelection);
    }
    context.drawText(*font_, toUtf8(shown), g.x, g.baseline, textColor_);
    if (marked_) {
        // Marked text is underlined while it is composed.
        const double x0 = xAt(marked_->location), x1 = xAt(marked_->end());
        context.fillRect(Rect(x0, g.baseline + 1, x1 - x0, 1), textColor_);
    }
    if (editing_ && !selection_.length) context.fillRect(caretRect(), kTint);
}

// Takes in the state draw depends on, the editing state and both ranges included, since moving the
// caret alone changes the picture. Something new that draw reads belongs here as well.
uint64_t TextField::contentDigest() const {
    Digest d;
    d.add(text_).add(placeholder_).add(uint64_t(uintptr_t(font_.get()))).add(font_->pointSize()).add(textColor_);
    d.add(uint64_t(alignment_)).add(uint64_t(traits_.secureTextEntry)).add(uint64_t(editing_));
    d.add(uint64_t(selection_.location)).add(uint64_t(selection_.length));
    // The location is raised by one to keep 0 for no marked text: a range at 0 of length 3 adds 1
    // and 3, none adds 0 and 0.
    d.add(uint64_t(marked_ ? marked_->location + 1 : 0)).add(uint64_t(marked_ ? marked_->length : 0));
    // Subclasses move the text through these.
    d.add(textRectForBounds(bounds())).add(editingRectForBounds(bounds()));
    return d.value();
}

// --- editing -----------------------------------------------------------------------------------

bool TextField::canBecomeFirstResponder() const {
    if (!isEnabled()) return false;
    auto* self = const_cast<TextField*>(this);
    return !delegate_ || delegate_->textFieldShouldBeginEditing(*self);
}

bool TextField::canResignFirstResponder() const {
    auto* self = const_cast<TextField*>(this);
    return !delegate_ || delegate_->textFieldShouldEndEditing(*self);
}

// The flag and the caret are set first, so the delegate, the actions and the observers, called in
// that order, find the field already editing.
void TextField::didBecomeFirstResponder() {
    editing_ = true;
    selection_ = {text_.size(), 0};
    Keyboard::shared().editorDidBegin();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActions(ControlEvent::EditingDidBegin);
    postNotification(kTextFieldTextDidBeginEditingNotification);
}

void TextField::didResignFirstResponder() {
    // Only the mark goes: the composed characters stay in the text, and no change is announced for
    // them.
    marked_.reset();
    editing_ = false;
    if (delegate_) delegate_->textFieldDidEndEditing(*this, TextFieldDidEndEditingReason::Committed);
    sendActions(ControlEvent::EditingDidEnd);
    postNotification(kTextFieldTextDidEndEditingNotification);
    Keyboard::shared().editorDidEnd();
}

void TextField::postNotification(const char* name) {
    port::Dictionary d;
    d[kTextEditorSerialUserInfoKey] = int64_t(serial());
    port::NotificationCenter::defaultCenter().post(name, port::Value(std::move(d)));
}

// Callers finish updating text, selection and marked range before this, since actions and
// observers may read the field or set its text.
void TextField::textChanged() {
    sendActions(ControlEvent::EditingChanged);
    postNotification(kTextFieldTextDidChangeNotification);
}

// Returns false only when the delegate refuses, and then changes nothing itself. Replacing {1, 3}
// of "hello" with "a" gives "hao" and the caret at 2. It does not announce the change:
// setMarkedText still has ranges to set first.
bool TextField::replace(TextRange range, std::u16string_view with, bool ask) {
    range = editing::clampRange(text_, range);
    if (ask && delegate_ && !delegate_->textFieldShouldChangeCharacters(*this, range, toUtf8(with))) return false;
    // The delegate may have changed the text meanwhile.
    range = editing::clampRange(text_, range);
    editing::replaceRange(text_, range, with);
    selection_ = {range.location + with.size(), 0};
    return true;
}

void TextField::insertText(std::string_view utf8) {
    // Only a break on its own counts as the return key. In longer text, such as a pasted "a\nb",
    // it becomes a space.
    if (utf8 == "\n" || utf8 == "\r") {
        pressReturn();
        return;
    }
    std::u16string with = toUtf16(utf8);
    for (char16_t& c : with)
        if (c == u'\n' || c == u'\r') c = u' ';
    // Typed text takes the place of the whole composition if there is one, otherwise of the
    // selection. The range is copied before the mark is cleared.
    const TextRange range = marked_ ? *marked_ : selection_;
    marked_.reset();
    if (replace(range, with, true)) textChanged();
}

void TextField::deleteBackward() {
    if (marked_) {
        // Deleting during composition removes all of the marked text in one step, not its last
        // character.
        setMarkedText("", {});
        return;
    }
    TextRange range = selection_;
    if (!range.length) {
        if (range.location == 0) return;
        // Steps back a whole composed character: with the caret at 5 and a character of two units
        // before it, the range is {3, 2}. At the start of the text the delegate is not asked.
        const size_t start = editing::previousBoundary(text_, range.location);
        range = {start, range.location - start};
    }
    if (replace(range, u"", true)) textChanged();
}

void TextField::pressReturn() {
    if (traits_.enablesReturnKeyAutomatically && text_.empty()) return;
    // Committed before the delegate's question, so that it sees final text and the change is
    // announced ahead of the return.
    if (marked_) unmarkText();
    if (delegate_ && !delegate_->textFieldShouldReturn(*this)) return;
    // Editing ends here only if an action is registered for this event; otherwise ending it is
    // left to the delegate.
    if (hasActions(ControlEvent::EditingDidEndOnExit)) {
        sendActions(ControlEvent::EditingDidEndOnExit);
        resignFirstResponder();
    }
}

void TextField::moveCaret(CaretDirection direction) {
    if (marked_) unmarkText();
    // Read after unmarkText, whose callbacks may have set new text and moved the selection.
    size_t at = selection_.location;
    // A selection collapses to one of its edges instead of moving: {2, 3} gives 2 for Left and Up,
    // 5 for Right and Down.
    if (selection_.length) {
        at = direction == CaretDirection::Left || direction == CaretDirection::Up ? selection_.location
                                                                                 : selection_.end();
    } else {
        switch (direction) {
            case CaretDirection::Left: at = editing::previousBoundary(text_, at); break;
            case CaretDirection::Right: at = editing::nextBoundary(text_, at); break;
            // With a single line there is none above or below, so Up and Down go to the ends of
            // the text.
            case CaretDirection::Up: at = 0; break;
            case CaretDirection::Down: at = text_.size(); break;
        }
    }
    selection_ = {at, 0};
}

// The selected range counts from the start of the marked text, not of the field. Empty text ends
// the composition and leaves the caret where it stood.
void TextField::setMarkedText(std::string_view utf8, TextRange selected) {
    const TextRange range = marked_ ? *marked_ : selection_;
    const std::u16string with = toUtf16(utf8);
    const std::optional<TextRange> before = marked_;
    marked_.reset();
    if (!replace(range, with, true)) {
        // After a refusal the earlier composition goes on, so its range is put back.
        marked_ = before;
        return;
    }
    if (!with.empty()) {
        // The caret now stands behind the inserted text, so its start is found by going back.
        // Marking "xyz" at the end of "ab" leaves the caret at 5, so the mark is {2, 3}; selected
        // {1, 1} then gives the selection {3, 1}.
        const TextRange m{selection_.location - with.size(), with.size()};
        marked_ = m;
        const size_t loc = std::min(selected.location, with.size());
        selection_ = {m.location + loc, std::min(selected.length, with.size() - loc)};
    }
    textChanged();
}

void TextField::unmarkText() {
    if (!marked_) return;
    marked_.reset();
    // The committed text is news to whoever limits it: it was only provisional until now.
    textChanged();
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    Control::touchesEnded(touches, event);
    // A tap while already editing leaves the selection alone; beginning again would send the caret
    // to the end.
    if (!editing_) becomeFirstResponder();
}

}  // namespace velto::port::ui
