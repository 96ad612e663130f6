#pragma once
// The progress overlay: a view laid over another view's whole bounds that takes every touch on
// it (nothing beneath is reachable while it shows) and draws a dark rounded box with a large
// activity indicator in its middle. Shown and hidden with a fade on the Clock when animated; a
// hidden one leaves its view (at once, or when the fade ends). Several may stack on one view:
// the class calls find the newest that is not already going. Main thread only.
#include <memory>

#include "port/ui/core/view.h"
#include "port/ui/views/activity_indicator.h"

namespace velto::port::ui {

class ProgressHUD : public View {
public:
    // A new overlay over view's bounds, its indicator turning; faded in when animated.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(View& view, bool animated);
    // Hides the newest overlay on view; false when there is none.
    static bool hideHUDForView(View& view, bool animated);
    // The newest overlay on view that is not being hidden, or null.
    static ProgressHUD* HUDForView(View& view);

    ProgressHUD();
    std::string className() const override { return "ProgressHUD"; }

    // Fades out (when animated) and leaves the superview.
    void hideAnimated(bool animated);
    // True from hideAnimated on.
    bool isHiding() const { return hiding_; }

    ActivityIndicatorView& indicator() const { return *indicator_; }
    // The dark box around the indicator, centred in the overlay.
    View& bezel() const { return *bezel_; }

    void layoutSubviews() override;
    void setFrame(const Rect& frame) override;
    // Every point inside takes the touch, whatever lies beneath.
    View* hitTest(Point p, const Event* event) override;
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
    std::string dumpDetails() const override;

    static constexpr double kBezelSize = 90;
    static constexpr double kFadeSeconds = 0.3;

private:
    std::shared_ptr<View> bezel_;
    std::shared_ptr<ActivityIndicatorView> indicator_;
    bool hiding_ = false;
};

}  // namespace velto::port::ui
