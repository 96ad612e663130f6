/*
 * Holds a fraction and draws it as two rectangles, the whole track first and the filled part over
 * its left end.
 */
#include "port/ui/views/progress_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "port/ui/core/drawing.h"

namespace velto::port::ui {

void ProgressView::setProgress(float progress) {
    // Tested first because std::clamp would hand a NaN back unchanged.
    progress_ = std::isnan(progress) ? 0.f : std::clamp(progress, 0.f, 1.f);
}

Rect ProgressView::trackRect() const {
    const Rect b = bounds();
    // In bounds 20 high the bar starts 9 points down; bounds lower than kBarHeight get a bar of
    // their own height.
    const double h = std::min(kBarHeight, b.height());
    return Rect(b.minX(), b.minY() + (b.height() - h) / 2, b.width(), h);
}

Rect ProgressView::filledRect() const {
    Rect t = trackRect();
    return Rect(t.minX(), t.minY(), t.width() * double(progress_), t.height());
}

void ProgressView::draw(DrawContext& context) const {
    context.fillRect(trackRect(), trackTint_);
    if (progress_ > 0) context.fillRect(filledRect(), progressTint_);
}

uint64_t ProgressView::contentDigest() const {
    Digest d;
    d.add(double(progress_)).add(progressTint_).add(trackTint_).add(uint64_t(style_));
    return d.value();
}

std::string ProgressView::dumpDetails() const {
    char buf[32];
    // Three significant digits of a value in 0..1 fit the buffer.
    std::snprintf(buf, sizeof buf, " progress=%.3g", double(progress_));
    return buf;
}

}  // namespace velto::port::ui
