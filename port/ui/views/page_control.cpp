/*
 * Keeps a page count and a current page, draws them as a centred row of dots and turns a tap into
 * a step of one page. The setters hold the current page between 0 and the last page, or at 0 when
 * there are none, and send no event; a tap sends one when the page really changes.
 */
#include "port/ui/views/page_control.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "port/ui/core/drawing.h"
#include "port/ui/core/touch.h"

namespace velto::port::ui {

void PageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    // Comes after the new count, which it clamps against: going from 5 pages to 3 moves page 4 to
    // 2. The inner max keeps the upper bound at 0 when there are no pages.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
}

void PageControl::setCurrentPage(int page) { current_ = std::clamp(page, 0, std::max(0, pages_ - 1)); }

Size PageControl::sizeForNumberOfPages(int pages) {
    pages = std::max(0, pages);
    // 3 pages take 3 * 7 + 2 * 9 = 39 points; without the case for zero the width would be -9.
    return {pages ? pages * kDotSize + (pages - 1) * kDotSpacing : 0, 37};
}

Size PageControl::sizeThatFits(Size) const { return sizeForNumberOfPages(pages_); }

Point PageControl::dotCenter(int page) const {
    const Rect b = bounds();
    const double width = sizeForNumberOfPages(pages_).width;
    // In bounds 100 wide, 3 dots are centred at 34, 50 and 66.
    return {b.midX() - width / 2 + kDotSize / 2 + page * (kDotSize + kDotSpacing), b.midY()};
}

void PageControl::touchesEnded(const TouchSet& touches, const Event& event) {
    // Read first, since the base class may change the highlight when the touch ends.
    const bool wasTracking = isHighlighted();
    Control::touchesEnded(touches, event);
    if (!wasTracking || touches.empty() || pages_ < 2) return;
    const Point p = touches.front()->locationInView(this);
    if (!bounds().contains(p)) return;
    const int next = std::clamp(current_ + (p.x < bounds().midX() ? -1 : 1), 0, pages_ - 1);
    if (next == current_) return;
    current_ = next;
    sendActions(ControlEvent::ValueChanged);
}

void PageControl::draw(DrawContext& context) const {
    if (!paintsContent()) return;
    cairo_t* cr = context.cairo();
    for (int i = 0; i < pages_; ++i) {
        const Point c = dotCenter(i);
        const Color& col = i == current_ ? currentDot_ : dot_;
        cairo_set_source_rgba(cr, col.red, col.green, col.blue, std::clamp(col.alpha, 0.0, 1.0));
        cairo_new_sub_path(cr);
        cairo_arc(cr, c.x, c.y, kDotSize / 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

uint64_t PageControl::contentDigest() const {
    Digest d;
    d.add(uint64_t(pages_)).add(uint64_t(current_)).add(uint64_t(hidesSingle_)).add(dot_).add(currentDot_);
    return d.value();
}

std::string PageControl::dumpDetails() const {
    return " page=" + std::to_string(current_) + "/" + std::to_string(pages_);
}

}  // namespace velto::port::ui
