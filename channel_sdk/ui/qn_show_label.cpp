#include "channel_sdk/ui/qn_show_label.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "channel_sdk/ui/dump_text.h"

namespace velto::channel_sdk {

namespace {

// Heights far past any screen still convert to a defined 32-bit value.
int32_t toInt32(double v) {
    if (std::isnan(v)) return 0;
    return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

}  // namespace

// The frame goes through setFrame, as the platform's initialiser does, so the origin and width
// are remembered from the start.
QNShowLabel::QNShowLabel() : QNShowLabel(ui::Rect()) {}
QNShowLabel::QNShowLabel(const ui::Rect& frame) { setFrame(frame); }

void QNShowLabel::setFrame(const ui::Rect& frame) {
    Label::setFrame(frame);
    x_ = frame.origin.x;
    y_ = frame.origin.y;
    width_ = frame.size.width;
    setNumberOfLines(0);
}

void QNShowLabel::setText(std::string text) {
    Label::setText(std::move(text));
    const double lineHeight = font()->lineHeight();
    setFrame(ui::Rect(x_, y_, width_, lineHeight));
    const double h = sizeThatFits(ui::Size{w_, double(FLT_MAX)}).height;
    maxHeight_ = toInt32(std::ceil(h));
    rows_ = lineHeight > 0 ? toInt32(std::trunc(h / lineHeight)) : 0;
}

std::string QNShowLabel::dumpDetails() const {
    return Label::dumpDetails() + " w=" + dumpNumber(w_) + " rows=" + std::to_string(rows_) +
           " maxHeight=" + std::to_string(maxHeight_);
}

}  // namespace velto::channel_sdk
