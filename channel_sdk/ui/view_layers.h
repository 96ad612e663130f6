#pragma once
// The kit's layer helpers: corners rounded one by one through a shape-layer mask, the grey
// shadow of the SDK's cards, and the timer controls (pause, resume) of the screens' countdowns.
// Main thread only.
#include <functional>
#include <memory>

#include "port/dispatch/timer.h"
#include "port/ui/core/layer.h"
#include "port/ui/core/view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

// Rounds only the given corners (a mask of ui::BezierPath::Corner) with radius in both
// directions: a rounded-rectangle path over the current bounds in a new shape layer, framed as
// the bounds, made the layer's mask. Call it once the view has its final size.
void setCornerRadius(ui::View& v, double radius, unsigned corners);

// The cards' shadow: grey (230/255), opacity 0.9, no clipping to the bounds, with the given
// corner radius, shadow radius and offset.
void setShadowWithCornerRadius(ui::View& v, double cornerRadius, double shadowRadius, ui::Size shadowOffset);
// Corner radius r, shadow radius 3, no offset.
void setShadowWithRadius(ui::View& v, double r);
// Corner radius 5, shadow radius 3, no offset.
void setShadow(ui::View& v);

// --- timers -----------------------------------------------------------------------------------
// Each does nothing to a timer that is no longer valid.
// Keeps the timer scheduled but moves its next fire to the distant future.
void pause(port::Timer& timer);
// Fires on the next run-loop pass, then keeps its interval.
void resume(port::Timer& timer);
void resumeWithTimeInterval(port::Timer& timer, double seconds);
// A timer on the main run loop that calls block with itself; it holds no reference to the
// caller, who invalidates it when done.
std::shared_ptr<port::Timer> scheduledBlockTimerWithTimeInterval(double seconds, bool repeats,
                                                                 std::function<void(port::Timer&)> block);

}  // namespace velto::channel_sdk
