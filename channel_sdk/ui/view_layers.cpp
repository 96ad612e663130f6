/*
 * Sets corner masks and shadows on view layers, and steers timers through their fire dates. The
 * shadow helpers all end in setShadowWithCornerRadius, which overwrites the same layer fields on
 * each call. Pausing and resuming keep the same timer object, so a countdown can be stopped and
 * continued repeatedly.
 */
#include "channel_sdk/ui/view_layers.h"

#include <utility>

#include "port/dispatch/clock.h"

namespace velto::channel_sdk {

void setCornerRadius(ui::View& v, double radius, unsigned corners) {
    auto mask = std::make_shared<ui::ShapeLayer>();
    // Frame and path copy the bounds of this moment; after a resize the mask keeps the old size
    // until this is called again.
    mask->setFrame(v.bounds());
    mask->path = ui::BezierPath::roundedRect(v.bounds(), corners, {radius, radius});
    v.layer().mask = std::move(mask);
}

void setShadowWithCornerRadius(ui::View& v, double cornerRadius, double shadowRadius, ui::Size shadowOffset) {
    ui::Layer& l = v.layer();
    l.shadowColor = {230 / 255.0, 230 / 255.0, 230 / 255.0, 1};
    // A shadow falls outside the bounds, so clipping to them would cut it off.
    l.masksToBounds = false;
    l.cornerRadius = cornerRadius;
    l.shadowRadius = shadowRadius;
    l.shadowOffset = shadowOffset;
    l.shadowOpacity = 0.9;
}

void setShadowWithRadius(ui::View& v, double r) { setShadowWithCornerRadius(v, r, 3, {0, 0}); }

void setShadow(ui::View& v) { setShadowWithCornerRadius(v, 5, 3, {0, 0}); }

void pause(port::Timer& timer) {
    if (timer.isValid()) timer.setFireDate(port::Timer::distantFuture());
}

void resume(port::Timer& timer) {
    if (timer.isValid()) timer.setFireDate(port::Clock::current().now());
}

void resumeWithTimeInterval(port::Timer& timer, double seconds) {
    if (!timer.isValid()) return;
    // Going through a double duration keeps fractions: 0.5 seconds stays half a second instead of
    // becoming 0.
    timer.setFireDate(port::Clock::current().now() +
                      std::chrono::duration_cast<port::Clock::Duration>(std::chrono::duration<double>(seconds)));
}

std::shared_ptr<port::Timer> scheduledBlockTimerWithTimeInterval(double seconds, bool repeats,
                                                                 std::function<void(port::Timer&)> block) {
    return port::Timer::scheduledTimer(seconds, repeats, [block = std::move(block)](port::Timer& t) {
        // Calling an empty std::function would throw.
        if (block) block(t);
    });
}

}  // namespace velto::channel_sdk
