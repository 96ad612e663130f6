/*
 * Draws and edits a single line of text. Drawing and the caret both start from the displayed
 * string, which is the text itself or its bullets, and measure its prefixes from one shared
 * geometry, so selection, marked text and caret agree on where each character sits. Typed text
 * goes through the inherited editing code, which calls back here to ask the delegate and report
 * changes. Gaining or losing first responder status starts or ends editing, and the delegate,
 * control actions and notifications are told in that order.
 */
#include "port/ui/views/text_field.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "port/ui/base/text_editing.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/touch.h"

namespace velto::port::ui {

namespace {

const Color kPlaceholder{0.235, 0.235, 0.263, 0.3};

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame), EditableText(*this, 17) {}

// Called here because the TextField part still exists; once a base destructor runs, virtual calls
// no longer reach the overrides in this class.
TextField::~TextField() { dropFirstResponderOnDestroy(); }

// Breaks are replaced one for one, so the length and any offsets into the text stay valid.
void TextField::normalizeText(std::u16string& text, bool) const {
    // One line: what would break it is not kept.
    for (char16_t& c : text)
        if (c == u'\n' || c == u'\r') c = u' ';
}

std::u16string TextField::displayText() const {
    if (!traits_.secureTextEntry) return text_;
    // One bullet a composed character, so the caret steps line up with the text's.
    std::u16string out;
    for (size_t i = 0; i < text_.size(); i = editing::nextBoundary(text_, i)) {
        size_t n = editing::nextBoundary(text_, i) - i;
        // n counts UTF-16 units, so the bullets are exactly as long as the text they replace.
        // Selection and marked offsets into text_ can therefore index the displayed string
        // unchanged; a surrogate pair gives two bullets.
        out.append(n, u'\u2022');
    }
    return out;
}

Size TextField::sizeThatFits(Size) const {
    return {std::ceil(font_->width(toUtf8(displayText()))), std::ceil(font_->lineHeight())};
}

namespace {

// On return x has the scroll already taken off, so callers just add the width of a prefix to it.
struct LineGeometry {
    double x = 0, baseline = 0, top = 0, height = 0, scroll = 0;
};

}  // namespace

static LineGeometry lineGeometry(const TextField& f, const std::u16string& shown, size_t caret) {
    const Font& font = *f.font();
    const Rect r = f.isEditing() ? f.editingRectForBounds(f.bounds()) : f.textRectForBounds(f.bounds());
    LineGeometry g;
    g.height = font.lineHeight();
    // Centred vertically: a 20 point line in a rect from 0 to 44 has its top at 22 - 10 = 12.
    g.top = r.midY() - g.height / 2;
    g.baseline = g.top + font.ascender();
    const double w = font.width(toUtf8(shown));
    switch (f.textAlignment()) {
        case TextAlignment::Left: g.x = r.minX(); break;
        case TextAlignment::Center: g.x = r.midX() - w / 2; break;
        // Leaves room for the caret after the last character.
        case TextAlignment::Right: g.x = r.maxX() - w - TextField::kCaretWidth; break;
    }
    // Text wider than the field scrolls so that the caret stays inside.
    const double caretX = g.x + font.width(toUtf8(shown.substr(0, caret)));
    // For left-aligned text in a rect from 0 to 100 with the caret at 120, the scroll is 20 plus
    // the caret width, which puts the caret's right edge at 100.
    if (caretX + TextField::kCaretWidth > r.maxX()) g.scroll = caretX + TextField::kCaretWidth - r.maxX();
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
    cairo_clip(cr);
    const std::u16string shown = displayText();
    LineGeometry g = lineGeometry(*this, shown, selection_.location);
    if (shown.empty() && !placeholder_.empty() && !marked_) {
        context.drawText(*font_, placeholder_, textRectForBounds(b).minX(), g.baseline, kPlaceholder);
    }
    auto xAt = [&](size_t i) { return g.x + font_->width(toUtf8(std::u16string_view(shown).substr(0, i))); };
    // Filled before the text is drawn, so the glyphs stay visible on top of the highlight.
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

uint64_t TextField::contentDigest() const {
    Digest d;
    d.add(text_).add(placeholder_).add(uint64_t(uintptr_t(font_.get()))).add(font_->pointSize()).add(textColor_);
    d.add(uint64_t(alignment_)).add(uint64_t(traits_.secureTextEntry)).add(uint64_t(editing_));
    d.add(uint64_t(selection_.location)).add(uint64_t(selection_.length));
    // The location is shifted by one so that marked text starting at 0 differs from no marked
    // text, which adds 0.
    d.add(uint64_t(marked_ ? marked_->location + 1 : 0)).add(uint64_t(marked_ ? marked_->length : 0));
    // Subclasses move the text through these.
    d.add(textRectForBounds(bounds())).add(editingRectForBounds(bounds()));
    return d.value();
}

// --- editing -----------------------------------------------------------------------------------

bool TextField::canBecomeFirstResponder() const {
    // A disabled field refuses without asking the delegate.
    if (!isEnabled()) return false;
    auto* self = const_cast<TextField*>(this);
    return !delegate_ || delegate_->textFieldShouldBeginEditing(*self);
}

bool TextField::canResignFirstResponder() const {
    auto* self = const_cast<TextField*>(this);
    return !delegate_ || delegate_->textFieldShouldEndEditing(*self);
}

void TextField::didBecomeFirstResponder() {
    beginEditing([this] {
        if (delegate_) delegate_->textFieldDidBeginEditing(*this);
        sendActions(ControlEvent::EditingDidBegin);
        postNotification(kTextFieldTextDidBeginEditingNotification);
    });
}

void TextField::didResignFirstResponder() {
    endEditing([this] {
        if (delegate_) delegate_->textFieldDidEndEditing(*this, TextFieldDidEndEditingReason::Committed);
        sendActions(ControlEvent::EditingDidEnd);
        postNotification(kTextFieldTextDidEndEditingNotification);
    });
}

bool TextField::shouldChangeText(TextRange range, std::u16string_view with) {
    // The range counts UTF-16 units of the text, while the replacement is passed as UTF-8.
    return !delegate_ || delegate_->textFieldShouldChangeCharacters(*this, range, toUtf8(with));
}

void TextField::textDidChange() {
    sendActions(ControlEvent::EditingChanged);
    postNotification(kTextFieldTextDidChangeNotification);
}

void TextField::insertText(std::string_view utf8) {
    // Only a lone break counts as the return key; a longer string such as "a\nb" is inserted as
    // text.
    if (utf8 == "\n" || utf8 == "\r") {
        pressReturn();
        return;
    }
    EditableText::insertText(utf8);
}

void TextField::pressReturn() {
    if (traits_.enablesReturnKeyAutomatically && text_.empty()) return;
    // Composition ends before the delegate is asked, so it sees no marked text pending.
    if (marked_) unmarkText();
    if (delegate_ && !delegate_->textFieldShouldReturn(*this)) return;
    // Without an action for this event the field keeps editing, even when the delegate agrees.
    if (hasActions(ControlEvent::EditingDidEndOnExit)) {
        sendActions(ControlEvent::EditingDidEndOnExit);
        resignFirstResponder();
    }
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    Control::touchesEnded(touches, event);
    // A tap during editing does not ask the delegate again whether editing may begin.
    if (!editing_) becomeFirstResponder();
}

}  // namespace velto::port::ui
