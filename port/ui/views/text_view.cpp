/*
 * Lays out, paints and edits multi-line text that is held twice: text_ has the plain UTF-16
 * characters and attributed_ the same characters with their attribute runs, and the two must stay
 * equal. Changes to text, style or width only mark the layout stale. The next reader that needs
 * lines calls layoutText, which rebuilds them, so the caret, scrolling, measuring and painting all
 * work from one cached set. Line rectangles are in content points, and the bounds origin serves as
 * the scroll offset.
 */
#include "port/ui/views/text_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "port/ui/base/text_editing.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/touch.h"

namespace velto::port::ui {

namespace {

// For each byte of the UTF-8 form of text, the UTF-16 index it starts in (and one past the end).
std::vector<size_t> byteToUnit(std::u16string_view text, std::string& utf8) {
    // Surrogate pairs are converted whole, since half a pair is no character. For "é" followed by
    // an emoji the map is 0, 0, 1, 1, 1, 1, 3: two bytes, four bytes, then the end.
    std::vector<size_t> map;
    utf8.clear();
    for (size_t i = 0; i < text.size();) {
        size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF)
                       ? 2
                       : 1;
        std::string piece = toUtf8(text.substr(i, n));
        utf8 += piece;
        map.insert(map.end(), piece.size(), i);
        i += n;
    }
    // This end entry keeps the map from being empty, so layoutText can clamp to size() - 1 even
    // for empty text.
    map.push_back(text.size());
    return map;
}

}  // namespace

TextView::TextView(const Rect& frame) : View(frame), EditableText(*this, 12) {}

// Done here because virtual calls no longer reach this class's overrides once the base destructors
// run.
TextView::~TextView() { dropFirstResponderOnDestroy(); }

// --- attributed text ----------------------------------------------------------------------------

void TextView::setAttributedText(AttributedString text) {
    // Must come before setText: textStorageDidChange compares the two strings and would otherwise
    // replace the new runs with typing attributes.
    attributed_ = std::move(text);
    // setText stores the plain text (and calls textStorageDidChange, which sees the runs fit).
    setText(toUtf8(attributed_.string16()));
    // If the characters changed on the way through setText, the runs no longer fit their
    // positions, so the whole text falls back to the typing attributes.
    if (text_ != attributed_.string16()) attributed_ = AttributedString(text_, typing_);
}

void TextView::textReplaced(TextRange range, std::u16string_view with) {
    // Into an empty text, typing brings the typing attributes; elsewhere the neighbours'.
    if (attributed_.length() == 0) {
        attributed_ = AttributedString(std::u16string(with), typing_);
        return;
    }
    // While this mirrors the edit made to text_, textStorageDidChange finds equal strings and
    // leaves the runs alone.
    attributed_.replaceCharacters(range, with);
}

void TextView::textStorageDidChange() {
    // Set text (not typed) arrives without runs: it takes the typing attributes.
    if (attributed_.string16() != text_) attributed_ = AttributedString(text_, typing_);
    // Needed even when the strings agree: layoutText itself notices only a changed width, not
    // changed text or fonts.
    invalidateLayout();
}

// Returns a reference into attributed_ or font_, so don't keep it across a change to either.
const FontRef& TextView::layoutFont() const {
    if (const FontRef* f = attributed_.attributeAs<FontRef>(kFontAttributeName, 0); f && *f) return *f;
    return font_;
}

// The first character's style replaces the view's style as a whole; single fields are not merged.
ParagraphStyle TextView::layoutParagraph() const {
    if (const ParagraphStyleRef* p = attributed_.attributeAs<ParagraphStyleRef>(kParagraphStyleAttributeName, 0);
        p && *p)
        return **p;
    return paragraph_;
}

void TextView::setTextAlignment(TextAlignment alignment) {
    // Changes the view's own style only; a paragraph style on the first character still wins in
    // layoutParagraph.
    paragraph_.alignment = alignment;
    invalidateLayout();
}

void TextView::setParagraphStyle(const ParagraphStyle& style) {
    paragraph_ = style;
    invalidateLayout();
}

void TextView::selectionDidChange() {
    if (delegate_) delegate_->textViewDidChangeSelection(*this);
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
    containerInset_ = inset;
    invalidateLayout();
}

void TextView::setLineFragmentPadding(double padding) {
    padding_ = padding;
    invalidateLayout();
}

void TextView::setBounds(const Rect& b) {
    // Only the width affects wrapping, so a change of origin or height keeps the lines. Compare
    // before the base call, while bounds() still has the old value.
    if (b.width() != bounds().width()) invalidateLayout();
    View::setBounds(b);
}

void TextView::setFrame(const Rect& f) {
    if (f.width() != bounds().width()) invalidateLayout();
    View::setFrame(f);
}

void TextView::setContentOffset(Point offset) {
    Rect b = bounds();
    b.origin = offset;
    // Goes straight to the base class, as scrolling leaves the width alone. The offset is not
    // clamped to the content.
    View::setBounds(b);
}

// --- layout ------------------------------------------------------------------------------------

void TextView::layoutText() const {
    const double width = bounds().width();
    // Comparing the width as well catches a change that did not pass through the setters here.
    if (layoutValid_ && layoutWidth_ == width) return;
    layoutValid_ = true;
    layoutWidth_ = width;
    lines_.clear();
    std::string utf8;
    const std::vector<size_t> units = byteToUnit(text_, utf8);
    const double left = containerInset_.left + padding_;
    // With width 100, no side insets and padding 5 the text gets 90. The floor of 1 keeps the wrap
    // width positive in a very narrow view.
    const double wrap = std::max(1.0, width - containerInset_.left - containerInset_.right - 2 * padding_);
    const Font& font = *layoutFont();
    const ParagraphStyle paragraph = layoutParagraph();
    const double lineHeight = font.lineHeight();
    double y = containerInset_.top;
    for (const Font::Line& l : font.breakLines(utf8, wrap)) {
        Line line;
        // Font lines are in UTF-8 bytes, while ranges, selection and runs are in UTF-16 units; the
        // map translates between them.
        const size_t s = units[std::min(l.start, units.size() - 1)];
        const size_t e = units[std::min(l.end, units.size() - 1)];
        line.range = {s, e - s};
        double x = left;
        if (paragraph.alignment == TextAlignment::Center) x = left + (wrap - l.width) / 2;
        if (paragraph.alignment == TextAlignment::Right) x = left + wrap - l.width;
        line.rect = Rect(x, y, l.width, lineHeight);
        line.baseline = y + font.ascender();
        lines_.push_back(line);
        y += lineHeight + paragraph.lineSpacing;
        // A line break right after the line marks a paragraph's end; a wrapped line has none
        // there. With line height 14, line spacing 2 and paragraph spacing 6, the next line starts
        // 22 lower after a break, 16 after a wrap.
        if (e < text_.size() && text_[e] == u'\n') y += paragraph.paragraphSpacing;
    }
}

const std::vector<TextView::Line>& TextView::lines() const {
    layoutText();
    return lines_;
}

Size TextView::contentSize() const {
    layoutText();
    double bottom = containerInset_.top;
    // Taken from the last rectangle, so spacing added after the last line is not counted. Two
    // lines of 14 without spacing and the default insets give 8 + 28 + 8 = 44.
    if (!lines_.empty()) bottom = lines_.back().rect.maxY();
    return {bounds().width(), std::max(0.0, bottom + containerInset_.bottom)};
}

// Finds the last line starting at or before index. With lines starting at 0 and 6, index 5 is on
// the first and 6 on the second, so a position at a wrap belongs to the later line. Without lines
// it returns 0, which callers must not use as an index.
size_t TextView::lineOf(size_t index) const {
    layoutText();
    size_t found = 0;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].range.location <= index) found = i;
    return found;
}

double TextView::xOf(const Line& line, size_t index) const {
    // Clamping puts an index outside the line at its nearer end and keeps the subtraction below
    // from going negative.
    index = std::clamp(index, line.range.location, line.range.end());
    return line.rect.minX() +
           layoutFont()->width(toUtf8(std::u16string_view(text_).substr(line.range.location, index - line.range.location)));
}

// Tries each character boundary, so the caret can't land inside a surrogate pair. With boundaries
// at x 0, 8 and 16, x 11 picks the one at 8; on a tie the earlier one stays.
size_t TextView::indexAtX(const Line& line, double x) const {
    size_t best = line.range.location;
    double bestDistance = std::abs(xOf(line, best) - x);
    for (size_t i = line.range.location; i < line.range.end();) {
        i = editing::nextBoundary(text_, i);
        const double d = std::abs(xOf(line, i) - x);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

Rect TextView::caretRect() const {
    layoutText();
    // There is no caret outside editing or while a range is selected; callers get a default
    // rectangle.
    if (!editing_ || selection_.length || lines_.empty()) return Rect();
    const Line& line = lines_[lineOf(selection_.location)];
    const Point o = contentOffset();
    return Rect(xOf(line, selection_.location) - o.x, line.rect.minY() - o.y, kCaretWidth, line.rect.height());
}

Rect TextView::caretRectForPosition(size_t position) const {
    layoutText();
    position = std::min(position, text_.size());
    // With no lines to measure, the answer is the text's starting corner with zero height.
    if (lines_.empty()) return Rect(containerInset_.left + padding_, containerInset_.top, kCaretWidth, 0);
    const Line& line = lines_[lineOf(position)];
    return Rect(xOf(line, position), line.rect.minY(), kCaretWidth, line.rect.height());
}

Rect TextView::usedRect() const {
    layoutText();
    if (lines_.empty()) return Rect();
    double minX = lines_.front().rect.minX(), maxX = lines_.front().rect.maxX();
    for (const Line& l : lines_) {
        minX = std::min(minX, l.rect.minX());
        maxX = std::max(maxX, l.rect.maxX());
    }
    // Line fragments start at the padding; the used part ends with the widest line's text.
    const double left = std::max(0.0, minX - containerInset_.left - padding_);
    // With no left inset and padding 5, a line from x 30 to 70 gives left 25 and width 50: the
    // text plus the padding on both sides.
    return Rect(left, 0, maxX - containerInset_.left + padding_ - left,
                lines_.back().rect.maxY() - containerInset_.top);
}

void TextView::scrollRangeToVisible(TextRange range) {
    layoutText();
    if (lines_.empty()) return;
    const Rect r = lines_[lineOf(std::min(range.location, text_.size()))].rect;
    Point o = contentOffset();
    const double h = bounds().height();
    // A line above the view is brought to its top edge, one below to its bottom edge: with height
    // 100 and offset 0, a line from 110 to 124 moves the offset to 24.
    if (r.minY() < o.y) {
        o.y = r.minY();
    } else if (r.maxY() > o.y + h) {
        o.y = r.maxY() - h;
    }
    if (o != contentOffset()) setContentOffset(o);
}

void TextView::draw(DrawContext& context) const {
    layoutText();
    cairo_t* cr = context.cairo();
    const Rect b = bounds();
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_clip(cr);
    // Bounds are in content points: the origin is the content offset.
    for (const Line& line : lines_) {
        if (line.rect.maxY() < b.minY() || line.rect.minY() > b.maxY()) continue;
        auto overlap = [&](TextRange r, const Color& c, bool underline) {
            const size_t s = std::max(r.location, line.range.location), e = std::min(r.end(), line.range.end());
            if (e <= s && !(r.length && r.location <= line.range.location && r.end() > line.range.end())) return;
            const double x0 = xOf(line, s), x1 = xOf(line, e);
            if (underline) {
                context.fillRect(Rect(x0, line.baseline + 1, x1 - x0, 1), c);
            } else {
                context.fillRect(Rect(x0, line.rect.minY(), x1 - x0, line.rect.height()), c);
            }
        };
        // Painted before the text so that the glyphs stay on top of the highlight.
        if (editing_ && selection_.length) overlap(selection_, kSelection, false);
        // Each run's colour over its part of the line.
        attributed_.enumerateAttribute(
            kForegroundColorAttributeName, line.range, [&](const AttributeValue* v, TextRange part) {
                const Color* c = v ? std::get_if<Color>(v) : nullptr;
                // Uses the layout font for every run, because xOf measures with that font; another
                // one would drift from the caret and the selection.
                context.drawText(*layoutFont(),
                                 toUtf8(std::u16string_view(text_).substr(part.location, part.length)),
                                 xOf(line, part.location), line.baseline, c ? *c : textColor_);
            });
        if (marked_) overlap(*marked_, textColor_, true);
    }
    if (editing_ && !selection_.length && !lines_.empty()) {
        Rect c = caretRect();
        // caretRect has the scroll offset taken out, while drawing here is in content points, so
        // it is added back.
        context.fillRect(c.offsetBy(b.minX(), b.minY()), kTint);
    }
}

uint64_t TextView::contentDigest() const {
    Digest d;
    const ParagraphStyle paragraph = layoutParagraph();
    // The font enters by identity as well as size. A new property that alters the painting must be
    // added to this digest, or it stays equal while the picture differs.
    d.add(text_).add(uint64_t(uintptr_t(layoutFont().get()))).add(layoutFont()->pointSize()).add(textColor_);
    d.add(paragraph.lineSpacing).add(paragraph.paragraphSpacing).add(uint64_t(paragraph.alignment));
    for (const ColorRun& r : attributed_.runs()) d.add(uint64_t(r.start)).add(uint64_t(r.end)).add(r.color);
    d.add(containerInset_.top).add(containerInset_.left).add(containerInset_.bottom).add(containerInset_.right);
    d.add(padding_).add(uint64_t(editing_));
    d.add(uint64_t(selection_.location)).add(uint64_t(selection_.length));
    // Adding 1 tells a mark at position 0 from no mark, which gives 0.
    d.add(uint64_t(marked_ ? marked_->location + 1 : 0)).add(uint64_t(marked_ ? marked_->length : 0));
    return d.value();
}

std::string TextView::dumpDetails() const {
    std::string out;
    if (!text_.empty()) out += " text=\"" + toUtf8(text_) + "\"";
    if (editing_)
        out += " editing selection=" + std::to_string(selection_.location) + "+" + std::to_string(selection_.length);
    if (const auto& v = inputView()) out += " inputView=" + v->className();
    return out;
}

// --- editing -----------------------------------------------------------------------------------

bool TextView::canBecomeFirstResponder() const {
    // Checked first, so the delegate is not asked about a view that can't be edited.
    if (!editable_) return false;
    auto* self = const_cast<TextView*>(this);
    return !delegate_ || delegate_->textViewShouldBeginEditing(*self);
}

bool TextView::canResignFirstResponder() const {
    auto* self = const_cast<TextView*>(this);
    return !delegate_ || delegate_->textViewShouldEndEditing(*self);
}

void TextView::didBecomeFirstResponder() {
    beginEditing([this] {
        // The delegate hears of the start before the notification's observers; the end of editing
        // keeps the same order.
        if (delegate_) delegate_->textViewDidBeginEditing(*this);
        postNotification(kTextViewTextDidBeginEditingNotification);
    });
}

void TextView::didResignFirstResponder() {
    endEditing([this] {
        if (delegate_) delegate_->textViewDidEndEditing(*this);
        postNotification(kTextViewTextDidEndEditingNotification);
    });
}

bool TextView::shouldChangeText(TextRange range, std::u16string_view with) {
    // Without a delegate every change is allowed. The range counts UTF-16 units although the text
    // is passed as UTF-8.
    return !delegate_ || delegate_->textViewShouldChangeText(*this, range, toUtf8(with));
}

void TextView::textDidChange() {
    // Typing keeps the caret in sight, as the platform's text view scrolls to it.
    scrollRangeToVisible(selection_);
    postNotification(kTextViewTextDidChangeNotification);
    if (delegate_) delegate_->textViewDidChange(*this);
}

void TextView::normalizeText(std::u16string& text, bool typed) const {
    // Set text is kept as it is; a typed carriage return is a line break.
    if (!typed) return;
    // Replaces one unit by one, so the length and any positions in the text stay the same.
    for (char16_t& c : text)
        if (c == u'\r') c = u'\n';
}

void TextView::pressReturn() {
    // With this trait set, return does nothing while the text is empty.
    if (traits_.enablesReturnKeyAutomatically && text_.empty()) return;
    insertText("\n");
}

size_t TextView::caretOneLine(size_t at, bool up) const {
    layoutText();
    const size_t line = lineOf(at);
    // The x comes from the current position on every call, so no column is remembered between
    // moves. Up from the first line goes to the start of the text, down from the last to its end.
    // Needs at least one laid-out line.
    const double x = xOf(lines_[line], at);
    if (up) return line == 0 ? 0 : indexAtX(lines_[line - 1], x);
    return line + 1 >= lines_.size() ? text_.size() : indexAtX(lines_[line + 1], x);
}

void TextView::caretDidMove() {
    scrollRangeToVisible(selection_);
    selectionDidChange();
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event) {
    // A tap on the text begins editing; the touch goes no further.
    (void)event;
    // While editing, a tap changes nothing here, not even the caret.
    if (editing_ || touches.empty()) return;
    becomeFirstResponder();
}

}  // namespace velto::port::ui
