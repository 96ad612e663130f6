/*
 * Turns touches, timer ticks and direct calls into changes of the bounds' origin. Each offset
 * change made here goes through setOffsetInternal, which sets the bounds, asks for layout and then
 * tells the refresh controls and the delegate. observeTouch follows one finger from touch down to
 * release, picks where the content should come to rest and hands that target to startMotion. A
 * repeating main-loop timer then calls tick until the target is reached. One motion runs at a
 * time, and a new motion, a touch or an unanimated offset drops it without an end call.
 */
#include "port/ui/views/scroll_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/touch.h"
#include "port/ui/views/refresh_control.h"

namespace velto::port::ui {

namespace {

constexpr double kRefreshSeconds = 1.0 / 60;
// Velocities are measured over the last part of a drag.
constexpr double kVelocityWindow = 0.1;
// A release this fast (points a second) pages on in its direction; slower ones page to the
// nearest page.
constexpr double kFlickVelocity = 300;
// Deceleration runs as far as the release velocity times this, as the platform's normal rate.
constexpr double kDecelerationReach = 0.325;

// Seconds since the clock's epoch. Only differences between two readings are used, for motion
// progress and finger speed.
double nowSeconds() {
    return std::chrono::duration<double>(port::Clock::current().now().time_since_epoch()).count();
}

// Cubic ease-out: halfway through the time (0.5) the result is 1 - 0.125 = 0.875, so most of the
// way is covered early. The slope at the start is 3, and observeTouch relies on that to match the
// finger's speed, so a different curve needs a different factor there.
double easeOut(double x) {
    x = std::clamp(x, 0.0, 1.0);
    const double r = 1 - x;
    return 1 - r * r * r;
}

}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

// The timer's callback holds a plain pointer to this view, so it has to be cancelled here. The
// refresh controls are shared and may outlive the view, so their back pointers are cleared.
ScrollView::~ScrollView() {
    if (timer_) port::MainLoop::main().cancel(timer_);
    if (header_) header_->scroll_ = nullptr;
    if (footer_) footer_->scroll_ = nullptr;
}

void ScrollView::setContentSize(Size size) {
    // Written as negated comparisons so that NaN is refused along with negative sizes.
    if (!(size.width >= 0) || !(size.height >= 0)) return;
    storeContentSize(size);
    setNeedsLayout();
}

// Tells the footer only when the size really differs. The table view calls this in the middle of
// its layout, where asking for another layout would keep the view laying out.
void ScrollView::storeContentSize(Size size) {
    const bool changed = size != contentSize_;
    contentSize_ = size;
    if (changed && footer_) footer_->contentSizeChanged();
}

void ScrollView::setRefreshHeader(std::shared_ptr<RefreshHeader> header) {
    if (header == header_) return;
    // The old header is detached while header_ still holds it, so it is alive for the call.
    if (header_) header_->detached();
    header_ = std::move(header);
    if (header_) header_->attached(this);
}

void ScrollView::setRefreshFooter(std::shared_ptr<AutoRefreshFooter> footer) {
    if (footer == footer_) return;
    if (footer_) footer_->detached();
    footer_ = std::move(footer);
    if (footer_) footer_->attached(this);
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    inset_ = inset;
    setNeedsLayout();
}

// An inset of 20 at the top lets the content rest at y = -20.
Point ScrollView::minContentOffset() const { return {-inset_.left, -inset_.top}; }

// Content 1000 high with a bottom inset of 50 in a view 600 high gives 1000 + 50 - 600 = 450. When
// the content fits, the result is the minimum itself, so the range is never inverted, as
// std::clamp requires.
Point ScrollView::maxContentOffset() const {
    const Point lo = minContentOffset();
    return {std::max(lo.x, contentSize_.width + inset_.right - bounds().width()),
            std::max(lo.y, contentSize_.height + inset_.bottom - bounds().height())};
}

bool ScrollView::canScrollX() const {
    return scrollEnabled_ && (alwaysBounceH_ || maxContentOffset().x > minContentOffset().x);
}

bool ScrollView::canScrollY() const {
    return scrollEnabled_ && (alwaysBounceV_ || maxContentOffset().y > minContentOffset().y);
}

Point ScrollView::clampOffset(Point p) const {
    const Point lo = minContentOffset(), hi = maxContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

// Halves only the part outside the range. With a range of 0 to 400, -60 becomes -30 and 500
// becomes 450, while 200 stays as it is.
Point ScrollView::rubberBand(Point p) const {
    const Point lo = minContentOffset(), hi = maxContentOffset();
    auto band = [](double v, double a, double b) {
        if (v < a) return a - (a - v) / 2;
        if (v > b) return b + (v - b) / 2;
        return v;
    };
    return {band(p.x, lo.x, hi.x), band(p.y, lo.y, hi.y)};
}

// Does not clamp: a drag or a direct call may take the offset out of range. An unchanged offset
// returns early, so a listener that sets the same offset again from its callback does not recurse.
void ScrollView::setOffsetInternal(Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (p == bounds().origin) return;
    setBounds(Rect(p, bounds().size));
    // Subclasses place their content for the new offset in their layout.
    setNeedsLayout();
    if (header_) header_->scrolled();
    if (footer_) footer_->scrolled();
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) {
        stopMotion();
        // A drag goes on from the new offset, as the platform's does: views that recentre their
        // content under the finger (endless pagers) are not thrown back by the next move.
        if (dragging_ && std::isfinite(offset.x) && std::isfinite(offset.y)) {
            // Inside the range, a drag that began at 100 and stands at 160 has moved 60. Setting
            // the offset to 60 shifts the start by -100 to 0, so the same finger position still
            // gives 60.
            offsetStart_.x += offset.x - contentOffset().x;
            offsetStart_.y += offset.y - contentOffset().y;
        }
        setOffsetInternal(offset);
        return;
    }
    startMotion(Motion::Animating, offset, kAnimationSeconds);
}

void ScrollView::startMotion(Motion motion, Point target, double seconds) {
    stopMotion();
    // Nothing to move, so no timer is started, but a caller that asked for animation still gets
    // its end call, here before this method returns.
    if (target == contentOffset()) {
        if (motion == Motion::Animating && delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
        return;
    }
    motion_ = motion;
    from_ = contentOffset();
    to_ = target;
    startTime_ = nowSeconds();
    // At least one refresh long, so tick never divides by zero.
    seconds_ = std::max(seconds, kRefreshSeconds);
    timer_ = port::MainLoop::main().addTimer(
        std::chrono::duration_cast<port::Clock::Duration>(std::chrono::duration<double>(kRefreshSeconds)),
        true, [this] { tick(); });
}

// Makes no delegate calls: whoever stops the motion decides whether an end call is due. A timer_
// of 0 means that none is running.
void ScrollView::stopMotion() {
    if (timer_) port::MainLoop::main().cancel(timer_);
    timer_ = 0;
    motion_ = Motion::None;
}

void ScrollView::tick() {
    // Progress comes from the time passed and not from the number of ticks, so a late tick jumps
    // ahead instead of making the motion longer. Going from 0 to 100 in 0.3 seconds, the offset
    // after 0.15 seconds is 87.5.
    const double x = (nowSeconds() - startTime_) / seconds_;
    if (x < 1) {
        const double e = easeOut(x);
        const Point p{from_.x + (to_.x - from_.x) * e, from_.y + (to_.y - from_.y) * e};
        // A step that rounds onto the target is the last one: ending a tick later would leave
        // the view at rest without its end call, and a layout that reacts to the resting offset
        // (an endless pager recentring) would stop the motion and lose the call.
        if (p != to_) {
            setOffsetInternal(p);
            return;
        }
    }
    // The motion is cleared before the last offset is set and the end call made, so a new motion
    // that a listener starts from either call is not cancelled here.
    const Motion ended = motion_;
    stopMotion();
    setOffsetInternal(to_);
    if (!delegate_) return;
    if (ended == Motion::Decelerating) delegate_->scrollViewDidEndDecelerating(*this);
    if (ended == Motion::Animating) delegate_->scrollViewDidEndScrollingAnimation(*this);
}

// Uses the oldest sample within the window before the last one. A finger going from y = 300 to y =
// 250 in 0.05 seconds gives +1000 points a second.
Point ScrollView::velocity() const {
    if (samples_.size() < 2) return {};
    const Sample& last = samples_.back();
    const Sample* first = &samples_.front();
    for (const Sample& s : samples_)
        if (last.time - s.time <= kVelocityWindow) {
            first = &s;
            break;
        }
    const double dt = last.time - first->time;
    // When the finger rested longer than the window, the loop stops at the last sample itself, the
    // time difference is zero and the release has no speed.
    if (dt <= 0) return {};
    // The content moves against the finger.
    return {-(last.p.x - first->p.x) / dt, -(last.p.y - first->p.y) / dt};
}

bool ScrollView::observeTouch(Touch& touch, const Event&) {
    // Taken relative to no view, because points in this view shift with the very offset that the
    // drag changes.
    const Point loc = touch.locationInView(nullptr);
    const double now = nowSeconds();
    switch (touch.phase()) {
        case TouchPhase::Began: {
            // One finger at a time: further touches are ignored until the followed one ends or is
            // cancelled.
            if (tracking_ || !scrollEnabled_) return false;
            tracking_ = &touch;
            dragging_ = false;
            // A finger on a moving view stops it where it is.
            caught_ = motion_ != Motion::None;
            stopMotion();
            touchStart_ = loc;
            offsetStart_ = contentOffset();
            samples_ = {{now, loc}};
            return false;
        }
        case TouchPhase::Moved: {
            if (&touch != tracking_) return false;
            samples_.push_back({now, loc});
            if (samples_.size() > 32) samples_.erase(samples_.begin());
            if (!dragging_) {
                const double dx = loc.x - touchStart_.x, dy = loc.y - touchStart_.y;
                // Movement along an axis that cannot scroll does not start a drag, so a sideways
                // swipe on a vertical list is not claimed here.
                if (!((canScrollX() && std::fabs(dx) > kDragSlop) || (canScrollY() && std::fabs(dy) > kDragSlop)))
                    return false;
                // The slop is not scrolled: the content starts moving from where it was.
                dragging_ = true;
                // A finger that went from y = 200 to y = 214 has its start moved to 210, so the
                // first step is 4 points and not 14. An axis still within the slop starts from the
                // finger's present place and does not jump.
                if (canScrollX() && std::fabs(dx) > kDragSlop) touchStart_.x += dx > 0 ? kDragSlop : -kDragSlop;
                else touchStart_.x = loc.x;
                if (canScrollY() && std::fabs(dy) > kDragSlop) touchStart_.y += dy > 0 ? kDragSlop : -kDragSlop;
                else touchStart_.y = loc.y;
                offsetStart_ = contentOffset();
                if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
            }
            // Worked out from the start of the drag and not from the last offset, or the halving
            // past an end would be applied again on every move.
            Point raw = offsetStart_;
            if (canScrollX()) raw.x -= loc.x - touchStart_.x;
            if (canScrollY()) raw.y -= loc.y - touchStart_.y;
            setOffsetInternal(bounces_ ? rubberBand(raw) : clampOffset(raw));
            return true;
        }
        case TouchPhase::Ended:
        case TouchPhase::Cancelled: {
            if (&touch != tracking_) return false;
            tracking_ = nullptr;
            if (!dragging_) {
                // The touch that stopped a moving view is not a tap, and neither is a cancelled
                // one.
                if (touch.phase() == TouchPhase::Ended && !caught_) didTap(touch.locationInView(this), touch);
                // A view caught while springing back goes back into range.
                if (clampOffset(contentOffset()) != contentOffset())
                    startMotion(Motion::Decelerating, clampOffset(contentOffset()), 0.4);
                return false;
            }
            // The refresh controls open (changing the insets) before the release settles.
            if (header_) header_->willEndDragging();
            if (footer_) footer_->willEndDragging();
            dragging_ = false;
            samples_.push_back({now, loc});
            // A cancelled drag has no speed: it goes back into range or, with paging, to the
            // nearest page.
            Point v = touch.phase() == TouchPhase::Ended ? velocity() : Point{};
            if (!canScrollX()) v.x = 0;
            if (!canScrollY()) v.y = 0;
            const Point at = contentOffset();
            Point target = at;
            if (paging_) {
                auto page = [](double offset, double start, double speed, double size) {
                    if (!(size > 0)) return offset;
                    // A flick counts from the page where the drag began, so it turns one page
                    // however far the finger went. With pages 320 wide and a drag from 320
                    // released at 400, a speed of 500 goes to 640, and a speed of 100 goes back to
                    // 320.
                    if (std::fabs(speed) >= kFlickVelocity) {
                        const double from = std::round(start / size);
                        return (from + (speed > 0 ? 1 : -1)) * size;
                    }
                    return std::round(offset / size) * size;
                };
                if (canScrollX()) target.x = page(at.x, offsetStart_.x, v.x, bounds().width());
                if (canScrollY()) target.y = page(at.y, offsetStart_.y, v.y, bounds().height());
            } else {
                target = {at.x + v.x * kDecelerationReach, at.y + v.y * kDecelerationReach};
            }
            // This also makes the spring back: released at -30 with no speed and a minimum of 0,
            // the target becomes 0 and a deceleration follows.
            target = clampOffset(target);
            if (delegate_) {
                delegate_->scrollViewWillEndDragging(*this, v, target);
                target = clampOffset(target);
            }
            const bool decelerate = target != at;
            if (delegate_) delegate_->scrollViewDidEndDragging(*this, decelerate);
            if (!decelerate) return false;
            if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
            // Starting at the release speed and easing out: the cubic's start slope is 3.
            const double distance = std::hypot(target.x - at.x, target.y - at.y);
            const double speed = std::hypot(v.x, v.y);
            // A free release at 1000 points a second runs 325 points in 3 * 325 / 1000 = 0.975
            // seconds. A target changed by the range, a page or the delegate gives another time,
            // held within the limits below.
            double seconds = speed > 1 ? 3 * distance / speed : 0.35;
            seconds = std::clamp(seconds, paging_ ? 0.15 : 0.25, paging_ ? 0.5 : 2.5);
            startMotion(Motion::Decelerating, target, seconds);
            return false;
        }
        case TouchPhase::Stationary: return false;
    }
    return false;
}

// Flags appear only when they differ from the defaults, so a plain view at rest prints just its
// content size.
std::string ScrollView::dumpDetails() const {
    std::string out = " content=" + toString(contentSize_);
    if (!inset_.isZero()) out += " inset=" + toString(inset_);
    if (paging_) out += " paging";
    if (!bounces_) out += " noBounce";
    if (!scrollEnabled_) out += " scrollDisabled";
    if (dragging_) out += " dragging";
    if (motion_ == Motion::Decelerating) out += " decelerating";
    if (motion_ == Motion::Animating) out += " animating";
    return out;
}

}  // namespace velto::port::ui
