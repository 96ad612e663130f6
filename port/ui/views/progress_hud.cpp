/*
 * Covers a view with a touch-catching overlay and takes it off again, at once or after a fade. No
 * separate list of overlays is kept: showing adds one to the view's subviews, and finding or
 * hiding searches those. hiding_ is set once and not reset, so an overlay on its way out is passed
 * over and a second hide does nothing to it.
 */
#include "port/ui/views/progress_hud.h"

#include <cmath>

#include "port/ui/core/animation.h"

namespace velto::port::ui {

ProgressHUD::ProgressHUD() {
    setBackgroundColor(Color::clear());
    bezel_ = std::make_shared<View>(Rect(0, 0, kBezelSize, kBezelSize));
    bezel_->setName("hudBezel");
    bezel_->setBackgroundColor(Color::white(0, 0.8));
    bezel_->layer().cornerRadius = 10;
    bezel_->setUserInteractionEnabled(false);
    addSubview(bezel_);
    indicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    bezel_->addSubview(indicator_);
    indicator_->startAnimating();
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(View& view, bool animated) {
    auto hud = std::make_shared<ProgressHUD>();
    hud->setFrame(view.bounds());
    view.addSubview(hud);
    if (animated) {
        hud->setAlpha(0);
        // Touches are caught from the first frame of the fade on.
        animateWithDuration(kFadeSeconds, 0, AnimationOption::allowUserInteraction, [&] { hud->setAlpha(1); });
    }
    return hud;
}

ProgressHUD* ProgressHUD::HUDForView(View& view) {
    const auto& subs = view.subviews();
    // Walks from the end, where the newest subviews are. Skipping those already hiding lets a
    // second hide call, made during the first one's fade, reach the overlay beneath.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto* hud = dynamic_cast<ProgressHUD*>(it->get()); hud && !hud->hiding_) return hud;
    return nullptr;
}

bool ProgressHUD::hideHUDForView(View& view, bool animated) {
    ProgressHUD* hud = HUDForView(view);
    if (!hud) return false;
    hud->hideAnimated(animated);
    return true;
}

void ProgressHUD::hideAnimated(bool animated) {
    if (hiding_) return;
    hiding_ = true;
    if (!animated) {
        indicator_->stopAnimating();
        // Comes last because the superview may hold the only reference: members must not be used
        // after it.
        removeFromSuperview();
        return;
    }
    // The overlay keeps catching touches until it has gone. The superview holds it; the
    // completion holds it too so that it can leave even if the superview went first.
    std::shared_ptr<View> self;
    if (View* parent = superview())
        for (const auto& sub : parent->subviews())
            if (sub.get() == this) self = sub;
    if (!self) return;
    animateWithDuration(
        kFadeSeconds, 0, AnimationOption::allowUserInteraction, [this] { setAlpha(0); },
        [self, this](bool) {
            indicator_->stopAnimating();
            self->removeFromSuperview();
        });
}

void ProgressHUD::setFrame(const Rect& frame) {
    View::setFrame(frame);
    // Laid out at once, so the box is centred as soon as the frame is set.
    layoutSubviews();
}

void ProgressHUD::layoutSubviews() {
    const Rect b = bounds();
    // Rounded to whole points: in an overlay 375 wide the left edge is 187.5 - 45 = 142.5, which
    // becomes 143.
    bezel_->setFrame(Rect(std::round(b.midX() - kBezelSize / 2), std::round(b.midY() - kBezelSize / 2), kBezelSize,
                          kBezelSize));
    // In the box's own coordinates, not the overlay's.
    indicator_->setCenter({kBezelSize / 2, kBezelSize / 2});
}

View* ProgressHUD::hitTest(Point p, const Event* event) {
    if (isHidden() || !isUserInteractionEnabled() || !pointInside(p, event)) return nullptr;
    return this;
}

std::string ProgressHUD::dumpDetails() const { return hiding_ ? " hiding" : ""; }

}  // namespace velto::port::ui
