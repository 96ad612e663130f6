/*
 * Holds multi-line editable text as UTF-16, breaks it into lines, draws it and takes keyboard
 * edits. Callers pass UTF-8, but ranges, the caret and line bounds count UTF-16 units. layoutText
 * fills a cache of lines for one width, and the measuring, scrolling and drawing methods read that
 * cache. Typing, deleting and marked text all go through replace, which asks the delegate and
 * alters the text, and then through changed, which scrolls, posts the notification and tells the
 * delegate. The content offset is the origin of the bounds, so scrolling moves the bounds and
 * leaves the lines where they are.
 */
#include "port/ui/text_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "port/base/value.h"
#include "port/dispatch/notification_center.h"
#include "port/ui/application.h"
#include "port/ui/drawing.h"
#include "port/ui/keyboard.h"
#include "port/ui/text_editing.h"
#include "port/ui/text_field.h"
#include "port/ui/touch.h"

namespace velto::port::ui {

namespace {

constexpr double kCaretWidth = 2;
const Color kTint{0, 0.478, 1, 1};
const Color kSelection{0, 0.478, 1, 0.2};

// For each byte of the UTF-8 form of text, the UTF-16 index it starts in (and one past the end).
std::vector<size_t> byteToUnit(std::u16string_view text, std::string& utf8) {
    // A surrogate pair is converted as one piece, since half a pair has no UTF-8 form. For e-acute
    // followed by an emoji the bytes number 2 and 4, and the map is 0,0,1,1,1,1,3. The last entry
    // lets a line end that lies past the final byte be looked up too, and it means the map is
    // never empty.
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
    map.push_back(text.size());
    return map;
}

}  // namespace

TextView::TextView(const Rect& frame) : View(frame), font_(Font::systemFont(12)) {}

// Only the view that holds first responder touches the shared application and keyboard as it goes
// away.
TextView::~TextView() {
    if (isFirstResponder()) {
        Application::shared().setFirstResponder(nullptr);
        Keyboard::shared().editorDidEnd();
    }
}

std::string TextView::text() const { return toUtf8(text_); }

// Replaces everything without going through replace or changed, so the delegate is not asked and
// no change notification is posted here. Marked text is dropped because its range refers to the
// old string, and the caret goes to the end.
void TextView::setText(std::string_view utf8) {
    text_ = toUtf16(utf8);
    marked_.reset();
    selection_ = {text_.size(), 0};
    invalidateLayout();
}

void TextView::setFont(FontRef font) {
    // A null font falls back to the system font, so layout and drawing use font_ without testing
    // it.
    font_ = font ? std::move(font) : Font::systemFont(12);
    invalidateLayout();
}

void TextView::setTextAlignment(TextAlignment alignment) {
    paragraph_.alignment = alignment;
    invalidateLayout();
}

void TextView::setParagraphStyle(const ParagraphStyle& style) {
    paragraph_ = style;
    invalidateLayout();
}

void TextView::setSelectedRange(TextRange range) {
    // Clamped here because later code slices text_ with this range. The delegate hears of each
    // call, even when the range stays the same.
    selection_ = editing::clampRange(text_, range);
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
    // Only a new width changes where lines break. A new height or origin keeps the cached lines.
    if (b.width() != bounds().width()) invalidateLayout();
    View::setBounds(b);
}

void TextView::setFrame(const Rect& f) {
    if (f.width() != bounds().width()) invalidateLayout();
    View::setFrame(f);
}

void TextView::setContentOffset(Point offset) {
    // Calls View::setBounds directly: only the origin moves, so the lines stay valid while
    // scrolling.
    Rect b = bounds();
    b.origin = offset;
    View::setBounds(b);
}

// --- layout ------------------------------------------------------------------------------------

void TextView::layoutText() const {
    const double width = bounds().width();
    // The width is compared as well as the flag, so lines made for another width are not reused.
    if (layoutValid_ && layoutWidth_ == width) return;
    layoutValid_ = true;
    layoutWidth_ = width;
    lines_.clear();
    std::string utf8;
    const std::vector<size_t> units = byteToUnit(text_, utf8);
    const double left = containerInset_.left + padding_;
    // With width 200, side insets of 8 and padding 5, left is 13 and wrap is 200 - 16 - 10 = 174.
    // The floor of 1 keeps the wrapping width positive when the insets use up the whole view.
    const double wrap = std::max(1.0, width - containerInset_.left - containerInset_.right - 2 * padding_);
    const double lineHeight = font_->lineHeight();
    double y = containerInset_.top;
    for (const Font::Line& l : font_->breakLines(utf8, wrap)) {
        Line line;
        // breakLines reports byte offsets into the UTF-8 copy, and the map turns them into UTF-16
        // units. The min keeps an offset past the end on the map's last entry, which is the text
        // length.
        const size_t s = units[std::min(l.start, units.size() - 1)];
        const size_t e = units[std::min(l.end, units.size() - 1)];
        line.range = {s, e - s};
        double x = left;
        if (paragraph_.alignment == TextAlignment::Center) x = left + (wrap - l.width) / 2;
        if (paragraph_.alignment == TextAlignment::Right) x = left + wrap - l.width;
        line.rect = Rect(x, y, l.width, lineHeight);
        line.baseline = y + font_->ascender();
        lines_.push_back(line);
        y += lineHeight + paragraph_.lineSpacing;
        // A line that ends at a newline closes a paragraph and gets the extra spacing. A line that
        // merely wrapped, or that ends the text, does not.
        if (e < text_.size() && text_[e] == u'\n') y += paragraph_.paragraphSpacing;
    }
}

const std::vector<TextView::Line>& TextView::lines() const {
    layoutText();
    return lines_;
}

Size TextView::contentSize() const {
    layoutText();
    double bottom = containerInset_.top;
    // The last line's rectangle is used rather than a running y, so line and paragraph spacing
    // after the final line do not count towards the height.
    if (!lines_.empty()) bottom = lines_.back().rect.maxY();
    return {bounds().width(), std::max(0.0, bottom + containerInset_.bottom)};
}

// Picks the last line that starts at or before index. An index at a wrap point therefore belongs
// to the lower line, while one on a newline stays on the line it ends. With no lines the result is
// still 0, so it must not be used as an index before checking that lines_ has entries.
size_t TextView::lineOf(size_t index) const {
    layoutText();
    size_t found = 0;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].range.location <= index) found = i;
    return found;
}

double TextView::xOf(const Line& line, size_t index) const {
    // Clamping keeps the substring inside this line. The position is the width of the text before
    // index, added to the line's aligned left edge.
    index = std::clamp(index, line.range.location, line.range.end());
    return line.rect.minX() +
           font_->width(toUtf8(std::u16string_view(text_).substr(line.range.location, index - line.range.location)));
}

// Tries each character boundary on the line, so the caret cannot land inside a composed character.
// With boundaries at x 10, 18 and 26, a target of 23 picks the third. A target of 22 is 4 away
// from both the second and the third, and the strict comparison keeps the earlier one.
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

// The result is relative to the visible area, with the content offset taken off. It is an empty
// rectangle when the view is not editing, when a selection has length or when there are no lines.
Rect TextView::caretRect() const {
    layoutText();
    if (!editing_ || selection_.length || lines_.empty()) return Rect();
    const Line& line = lines_[lineOf(selection_.location)];
    const Point o = contentOffset();
    return Rect(xOf(line, selection_.location) - o.x, line.rect.minY() - o.y, kCaretWidth, line.rect.height());
}

void TextView::scrollRangeToVisible(TextRange range) {
    layoutText();
    if (lines_.empty()) return;
    // Only the line holding the start of the range is brought into view, by the smallest move that
    // shows it. In a view 100 high at offset 0, a line from 110 to 124 scrolls the offset to 24.
    const Rect r = lines_[lineOf(std::min(range.location, text_.size()))].rect;
    Point o = contentOffset();
    const double h = bounds().height();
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
        // Lines wholly above or below the visible part are skipped, which saves measuring and
        // drawing them.
        if (line.rect.maxY() < b.minY() || line.rect.minY() > b.maxY()) continue;
        auto overlap = [&](TextRange r, const Color& c, bool underline) {
            // Cuts the range down to this line: a selection from 15 to 30 on a line from 10 to 20
            // fills 15 to 20.
            const size_t s = std::max(r.location, line.range.location), e = std::min(r.end(), line.range.end());
            if (e <= s && !(r.length && r.location <= line.range.location && r.end() > line.range.end())) return;
            const double x0 = xOf(line, s), x1 = xOf(line, e);
            if (underline) {
                context.fillRect(Rect(x0, line.baseline + 1, x1 - x0, 1), c);
            } else {
                context.fillRect(Rect(x0, line.rect.minY(), x1 - x0, line.rect.height()), c);
            }
        };
        // The selection is filled before the text so that the glyphs lie on top of it; the
        // underline of marked text follows the text.
        if (editing_ && selection_.length) overlap(selection_, kSelection, false);
        context.drawText(*font_, toUtf8(std::u16string_view(text_).substr(line.range.location, line.range.length)),
                         line.rect.minX(), line.baseline, textColor_);
        if (marked_) overlap(*marked_, textColor_, true);
    }
    if (editing_ && !selection_.length && !lines_.empty()) {
        Rect c = caretRect();
        // caretRect took the content offset off, and drawing happens in content points, so it is
        // added back here.
        context.fillRect(c.offsetBy(b.minX(), b.minY()), kTint);
    }
}

uint64_t TextView::contentDigest() const {
    Digest d;
    d.add(text_).add(uint64_t(uintptr_t(font_.get()))).add(font_->pointSize()).add(textColor_);
    d.add(paragraph_.lineSpacing).add(paragraph_.paragraphSpacing).add(uint64_t(paragraph_.alignment));
    d.add(containerInset_.top).add(containerInset_.left).add(containerInset_.bottom).add(containerInset_.right);
    d.add(padding_).add(uint64_t(editing_));
    d.add(uint64_t(selection_.location)).add(uint64_t(selection_.length));
    // The location is stored plus one so that a mark starting at 0 differs from no mark at all.
    d.add(uint64_t(marked_ ? marked_->location + 1 : 0)).add(uint64_t(marked_ ? marked_->length : 0));
    return d.value();
}

// --- editing -----------------------------------------------------------------------------------

bool TextView::canBecomeFirstResponder() const {
    if (!editable_) return false;
    auto* self = const_cast<TextView*>(this);
    return !delegate_ || delegate_->textViewShouldBeginEditing(*self);
}

bool TextView::canResignFirstResponder() const {
    auto* self = const_cast<TextView*>(this);
    return !delegate_ || delegate_->textViewShouldEndEditing(*self);
}

void TextView::didBecomeFirstResponder() {
    // The editing state and the caret are set before the delegate and the observers hear, so they
    // see a view that is already editing with its caret at the end.
    editing_ = true;
    selection_ = {text_.size(), 0};
    Keyboard::shared().editorDidBegin();
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
    postNotification(kTextViewTextDidBeginEditingNotification);
}

void TextView::didResignFirstResponder() {
    // Only the mark is removed; the composed characters stay in the text as ordinary ones.
    marked_.reset();
    editing_ = false;
    if (delegate_) delegate_->textViewDidEndEditing(*this);
    postNotification(kTextViewTextDidEndEditingNotification);
    Keyboard::shared().editorDidEnd();
}

void TextView::postNotification(const char* name) {
    port::Dictionary d;
    d[kTextEditorSerialUserInfoKey] = int64_t(serial());
    port::NotificationCenter::defaultCenter().post(name, port::Value(std::move(d)));
}

// The one place where edits alter text_. It returns false, with nothing changed, when the delegate
// refuses. On success the caret stands just after the inserted text, which setMarkedText relies
// on.
bool TextView::replace(TextRange range, std::u16string_view with, bool ask) {
    range = editing::clampRange(text_, range);
    if (ask && delegate_ && !delegate_->textViewShouldChangeText(*this, range, toUtf8(with))) return false;
    // Clamped a second time because the delegate may have changed the text while it was being
    // asked.
    range = editing::clampRange(text_, range);
    editing::replaceRange(text_, range, with);
    selection_ = {range.location + with.size(), 0};
    invalidateLayout();
    return true;
}

namespace {

// The last step of each successful edit. Observers of the notification hear of the change before
// the delegate does.
void changed(TextView& v) {
    // Typing keeps the caret in sight, as the platform's text view scrolls to it.
    v.scrollRangeToVisible(v.selectedRange());
    port::Dictionary d;
    d[kTextEditorSerialUserInfoKey] = int64_t(v.serial());
    port::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, port::Value(std::move(d)));
    if (v.delegate()) v.delegate()->textViewDidChange(v);
}

}  // namespace

void TextView::insertText(std::string_view utf8) {
    // Marked text is still provisional, so typed text replaces it; without a mark it replaces the
    // selection or goes in at the caret.
    const TextRange range = marked_ ? *marked_ : selection_;
    marked_.reset();
    std::u16string with = toUtf16(utf8);
    // Layout looks for a line feed at paragraph ends, so carriage returns are turned into line
    // feeds before they are stored.
    for (char16_t& c : with)
        if (c == u'\r') c = u'\n';
    if (replace(range, with, true)) changed(*this);
}

void TextView::deleteBackward() {
    if (marked_) {
        // Backspace during composition removes the whole marked text and leaves no mark.
        setMarkedText("", {});
        return;
    }
    TextRange range = selection_;
    if (!range.length) {
        if (range.location == 0) return;
        // Steps back by a whole character, which may span several UTF-16 units.
        const size_t start = editing::previousBoundary(text_, range.location);
        range = {start, range.location - start};
    }
    if (replace(range, u"", true)) changed(*this);
}

void TextView::pressReturn() {
    if (traits_.enablesReturnKeyAutomatically && text_.empty()) return;
    insertText("\n");
}

void TextView::moveCaret(CaretDirection direction) {
    if (marked_) unmarkText();
    size_t at = selection_.location;
    if (selection_.length) {
        // With a selection the arrow only collapses it: left and up go to its start, right and
        // down to its end.
        at = direction == CaretDirection::Left || direction == CaretDirection::Up ? selection_.location
                                                                                 : selection_.end();
    } else if (direction == CaretDirection::Left) {
        at = editing::previousBoundary(text_, at);
    } else if (direction == CaretDirection::Right) {
        at = editing::nextBoundary(text_, at);
    } else {
        layoutText();
        const size_t line = lineOf(at);
        // The x is measured from the current caret on each move; no column is remembered from one
        // press to the next. Up on the first line goes to the start of the text, and down on the
        // last line goes to its end.
        const double x = xOf(lines_[line], at);
        if (direction == CaretDirection::Up) {
            at = line == 0 ? 0 : indexAtX(lines_[line - 1], x);
        } else {
            at = line + 1 >= lines_.size() ? text_.size() : indexAtX(lines_[line + 1], x);
        }
    }
    selection_ = {at, 0};
    scrollRangeToVisible(selection_);
    if (delegate_) delegate_->textViewDidChangeSelection(*this);
}

void TextView::setMarkedText(std::string_view utf8, TextRange selected) {
    const TextRange range = marked_ ? *marked_ : selection_;
    const std::u16string with = toUtf16(utf8);
    // Kept so that a refusal by the delegate leaves the earlier composition marked.
    const std::optional<TextRange> before = marked_;
    marked_.reset();
    if (!replace(range, with, true)) {
        marked_ = before;
        return;
    }
    if (!with.empty()) {
        // replace left the caret after the new text, so subtracting its length gives the start.
        // Marking three units at 2 puts the caret at 5 and the mark at 2 to 5. A selected range of
        // location 1 and length 1 counts from the mark, so the selection becomes location 3,
        // length 1.
        const TextRange m{selection_.location - with.size(), with.size()};
        marked_ = m;
        const size_t loc = std::min(selected.location, with.size());
        selection_ = {m.location + loc, std::min(selected.length, with.size() - loc)};
    }
    changed(*this);
}

void TextView::unmarkText() {
    if (!marked_) return;
    marked_.reset();
    changed(*this);
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event) {
    // A tap on the text begins editing; the touch goes no further.
    (void)event;
    // Once editing has begun, a tap changes nothing here and does not move the caret.
    if (editing_ || touches.empty()) return;
    becomeFirstResponder();
}

}  // namespace velto::port::ui
