/*
 * Draws a ring of spokes whose brightest one moves round with the clock. No timer runs here:
 * startAnimating notes the time, and phase works out the leading spoke from the time elapsed
 * whenever draw or contentDigest asks. Starting and stopping also control whether the view is
 * hidden.
 */
#include "port/ui/views/activity_indicator.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "port/dispatch/clock.h"
#include "port/ui/core/drawing.h"

namespace velto::port::ui {

namespace {

constexpr int kSpokes = 12;

double clockSeconds() {
    return std::chrono::duration<double>(port::Clock::current().now().time_since_epoch()).count();
}

double sideFor(ActivityIndicatorStyle style) { return style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20; }

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : ActivityIndicatorView(style, Rect(0, 0, sideFor(style), sideFor(style))) {}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style, const Rect& frame)
    : View(frame), style_(style) {
    // Matches the default of hiding when stopped, since a new indicator is not animating.
    setHidden(true);
}

Color ActivityIndicatorView::color() const {
    if (color_) return *color_;
    return style_ == ActivityIndicatorStyle::Gray ? Color{0.6, 0.6, 0.6, 1} : Color{1, 1, 1, 1};
}

void ActivityIndicatorView::startAnimating() {
    // A second start while running keeps the old start time, so the ring does not jump back.
    if (!animating_) startedAt_ = clockSeconds();
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    if (!animating_) setHidden(hides);
}

int ActivityIndicatorView::phase() const {
    if (!animating_) return 0;
    // Half a second after the start, 0.5 * 12 gives spoke 6, at six o'clock. The max keeps the
    // phase from going negative if the clock reads earlier than the start.
    const double turns = std::max(0.0, clockSeconds() - startedAt_);
    return int(std::floor(turns * kSpokes)) % kSpokes;
}

Size ActivityIndicatorView::sizeThatFits(Size) const { return {sideFor(style_), sideFor(style_)}; }

void ActivityIndicatorView::draw(DrawContext& context) const {
    const Rect b = bounds();
    const double side = std::min(b.width(), b.height());
    if (!(side > 0)) return;
    // The platform's proportions: spokes from 45 % to 100 % of the radius, a ninth of the side
    // wide, round-capped; brightness falls off behind the leading spoke.
    const double radius = side / 2;
    const double width = side / 9;
    const Color c = color();
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    cairo_translate(cr, b.midX(), b.midY());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    const int lead = phase();
    for (int i = 0; i < kSpokes; ++i) {
        // Counts how far spoke i trails the leader. With the leader at 2, spoke 1 is 1 behind and
        // spoke 3 is 11 behind, which gives 0.94 and 0.3 of the colour's alpha.
        const int behind = (lead - i + kSpokes) % kSpokes;
        const double alpha = c.alpha * (1.0 - 0.7 * behind / (kSpokes - 1));
        const double angle = -M_PI / 2 + 2 * M_PI * i / kSpokes;
        // Round caps add half the width at each end, so the line is shortened to match. For a side
        // of 36 it runs from 10.1 to 16 and paints from 8.1 to 18.
        const double inner = radius * 0.45 + width / 2, outer = radius - width / 2;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, alpha);
        cairo_move_to(cr, std::cos(angle) * inner, std::sin(angle) * inner);
        cairo_line_to(cr, std::cos(angle) * outer, std::sin(angle) * outer);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

uint64_t ActivityIndicatorView::contentDigest() const {
    Digest d;
    // Including the phase changes the digest each time the leading spoke moves.
    d.add(color()).add(uint64_t(phase())).add(uint64_t(animating_));
    return d.value();
}

std::string ActivityIndicatorView::dumpDetails() const {
    // Indexed by the enum's value, so the order must follow ActivityIndicatorStyle.
    static const char* const kStyles[] = {"whiteLarge", "white", "gray"};
    std::string s = std::string(" style=") + kStyles[int(style_)];
    if (animating_) s += " animating";
    if (!hidesWhenStopped_) s += " keepsWhenStopped";
    if (color_) s += " color=" + toString(*color_);
    return s;
}

}  // namespace velto::port::ui
