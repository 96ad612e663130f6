#include "channel_sdk/ui/ek_button.h"

#include "channel_sdk/ui/view_extension.h"

namespace velto::channel_sdk {

bool EKButton::pointInside(ui::Point p, const ui::Event* event) const {
    const ui::Rect& b = bounds();
    const ui::EdgeInsets& in = touchInsets_;
    // Not EdgeInsets::inset: that one never grows a rectangle, and negative insets must.
    const double minX = b.origin.x + in.left, maxX = b.origin.x + b.size.width - in.right;
    const double minY = b.origin.y + in.top, maxY = b.origin.y + b.size.height - in.bottom;
    if (p.x >= minX && p.x < maxX && p.y >= minY && p.y < maxY) return true;
    return ui::Button::pointInside(p, event);
}

std::string EKButton::dumpDetails() const {
    std::string details = ui::Button::dumpDetails();
    if (!touchInsets_.isZero()) details += " touchInsets=" + ui::toString(touchInsets_);
    return details;
}

void EKSlideLineButton::setLinePosition(uint64_t position) {
    if (position == linePosition_) return;
    linePosition_ = position;
    setNeedsLayout();
}

void EKSlideLineButton::setLineColor(const ui::Color& color) {
    if (color == lineColor_) return;
    lineColor_ = color;
    setNeedsLayout();
}

void EKSlideLineButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    const double w = bounds().size.width, h = bounds().size.height, p = EKOnePixelWidth();
    // Adding a subview marks the button for layout again: rebuilding lines that would come out
    // the same would keep the layout pass going until its cut-off, every frame.
    const Built now{w, h, linePosition_, lineColor_};
    if (built_ && *built_ == now) return;
    built_ = now;
    for (const auto& line : lineViews_) line->removeFromSuperview();
    lineViews_.clear();
    auto makeLine = [&](double x) {
        auto line = std::make_shared<ui::View>(ui::Rect{x, (h - 22) / 2, p, 22});
        line->setBackgroundColor(lineColor_);
        addSubview(line);
        lineViews_.push_back(line);
    };
    if (linePosition_ == Left || linePosition_ == Both) makeLine(0);
    if (linePosition_ == Right || linePosition_ == Both) makeLine(w - p);
}

}  // namespace velto::channel_sdk
